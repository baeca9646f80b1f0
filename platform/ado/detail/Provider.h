// Private to the layer: the interface between the provider-neutral services
// (connection, recordset and its client cursor, command, catalog, schema rowsets)
// and a database provider. A provider opens a Session; the session prepares
// Statements, runs write transactions, knows the database's catalog and dialect,
// and reads and writes long values in pieces. Everything provider-specific (the
// embedded SQLite file, the PostgreSQL server) lives behind these classes.
//
// SQL given to Prepare is the neutral form the services write: names quoted with
// QuoteIdentifier, parameters as ?1, ?2 ... Text that callers of the services write
// (Jet-style statements) goes through TranslateSql or ParseQuery with the session's
// dialect first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/AdoConsts.h"
#include "platform/ado/RecordsetData.h"
#include "platform/ado/Sql.h"
#include "platform/ado/ValueStream.h"
#include "platform/ado/Variant.h"

namespace Ado {

class Connection;
class Properties;

namespace Detail {

// The provider-neutral catalog table: stored queries, table dates, index flags.
inline constexpr const char* kCatalogTable = "mox_catalog";

// A result column as the statement describes it: its name and, when it reads a
// column of a table as it stands, that table and column.
struct ResultColumn {
  std::string Name;
  std::string DeclType;  // the provider's type words; empty: the values decide
  std::string BaseTable, BaseColumn;
};

// A prepared statement. Bindings are 1-based and hold their values until the
// statement runs; Step runs it on its first call and answers whether a row is
// current; Reset makes it ready to run again with new bindings.
class Statement {
 public:
  virtual ~Statement() = default;

  // A value for a column of the given type (nullptr: by the value's own kind).
  // Raises DB_E_CANTCONVERTVALUE naming the column when the value does not fit,
  // and DB_E_DATAOVERFLOW when it is longer than the database can hold.
  virtual void Bind(int Index, const Variant& Value, const ColumnInfo* Column) = 0;
  virtual void BindText(int Index, std::string_view Text) = 0;
  virtual void BindInt(int Index, int64_t Value) = 0;
  virtual void BindNull(int Index) = 0;
  // A value that the statement stores from Value.Source; Session::FinishStreamed
  // completes it once the statement has run.
  virtual void BindStreamed(int Index, const StreamedValue& Value, const std::string& Column) = 0;

  // True while a row is current; false when the statement is done. Failures raise.
  virtual bool Step() = 0;
  virtual void Reset() = 0;

  virtual int ColumnCount() = 0;
  virtual ResultColumn Column(int Col) = 0;
  virtual bool IsNull(int Col) = 0;
  virtual int64_t Int(int Col) = 0;
  virtual std::string Text(int Col) = 0;
  // The bytes of a text or binary value in place, valid until the next Step.
  virtual std::string_view Bytes(int Col) = 0;
  // The value as one of the column's type (nullptr: by the stored value).
  virtual Variant Value(int Col, const ColumnInfo* Column) = 0;

  // The statement changes nothing in the database.
  virtual bool ReadsOnly() = 0;
  // Rows changed by the last run.
  virtual int64_t Changes() = 0;
  // The key of the row that the last run inserted (see Session::ReturningKey).
  virtual int64_t NewKey() = 0;
};

// A write transaction: what is not committed is rolled back when it goes.
class WriteTransaction {
 public:
  virtual ~WriteTransaction() = default;
  virtual void Commit() = 0;
};

// A table or view of the database.
struct TableEntry {
  std::string Name;
  std::string Type;  // "TABLE", "VIEW" or "SYSTEM TABLE"
  std::string Sql;   // a view's statement (its body, after AS); tables: empty
};

// A column of a table with its ADO type.
struct TableColumn {
  ColumnInfo Info;
  std::string DeclType;
  std::string DefaultSql;  // as the database keeps it; empty when none
  bool HasDefault = false;
  bool NotNull = false;
  int PrimaryKeyOrder = 0;
  bool RowIdAlias = false;  // the column is the row key
  bool Long = false;        // read on demand
};

// Fills C's type, size and attributes from T, C being a column of Table.
void SetColumnType(TableColumn& C, const ColumnType& T, const std::string& Table);

// An index of a table: its columns in order, each with its descending mark. The
// table's key counts as the index "PrimaryKey" when it has no name of its own.
struct IndexEntry {
  std::string Name;
  bool Primary = false, Unique = false;
  bool Declared = true;  // made by CREATE INDEX: it can be dropped on its own
  std::vector<std::pair<std::string, bool>> Columns;
};

// How rows of a table are found again: the key expression (quoted) and the name of
// the key column when the key is one (empty when it is the provider's own row id).
struct TableKey {
  bool Keyed = false;
  std::string KeyExpr;
  std::string KeyColumn;
};

// An open session on one database.
class Session : public std::enable_shared_from_this<Session> {
 public:
  virtual ~Session() = default;

  std::string DataSourceName;  // the file's full path or the server's database
  bool ReadOnly = false;
  Connection* Owner = nullptr;  // for error recording; cleared when the connection goes
  int TransactionLevel = 0;
  bool OuterLevelIsSavepoint = false;  // see BeginLevel

  virtual const char* Source() const = 0;  // the provider's name in errors
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // How long a statement waits for locks other sessions hold.
  virtual void SetBusyTimeout(int Ms) = 0;

  // Statements ------------------------------------------------------------------------
  virtual std::unique_ptr<Statement> Prepare(std::string_view Sql) = 0;
  void Exec(std::string_view Sql);
  // Opens, commits or rolls back one transaction level: level 1 is the
  // transaction, deeper levels are savepoints. Level 1 is a savepoint too when it
  // begins inside a write the provider began itself (statements that join a
  // write, such as a row's history), so that it never ends that write.
  void BeginLevel(int Level);
  void CommitLevel(int Level);
  void RollbackLevel(int Level);
  // Whether the database has a transaction open on this session, whoever began it.
  virtual bool InTransaction() = 0;
  // Streamed: the write stores values from streams (large writes).
  virtual std::unique_ptr<WriteTransaction> BeginWrite(bool Streamed) = 0;

  // Runs a transaction control statement (BEGIN, COMMIT, SAVEPOINT...).
  virtual void RunTransactionControl(const std::string& Sql) = 0;

  // Dialect ---------------------------------------------------------------------------
  // How this database writes what Jet-style text names (nullptr: as SQLite does);
  // made afresh for Sql, the statement it is to translate, as it may read the
  // catalog's spelling of the names Sql holds.
  virtual std::unique_ptr<SqlDialect> NewDialect(std::string_view Sql) = 0;
  // A statement as callers write it (Jet-style DDL, [names], #dates#) in the
  // database's dialect.
  std::string TranslateSql(std::string_view Sql);
  // The ADO type of a column the database declares with these words.
  virtual ColumnType TypeOfDecl(std::string_view DeclType) = 0;
  virtual std::string DeclOf(DataTypeEnum Type, int DefinedSize, int Precision,
                             int NumericScale) = 0;
  // The declared type of a counter column that is the table's key.
  virtual std::string AutoKeyDecl() = 0;
  // The byte size of a long value without reading it.
  virtual std::string SizeExpr(const std::string& QuotedColumn, DataTypeEnum Type) = 0;
  // "A <op> B" is true when both are NULL or both equal.
  virtual std::string NullSafeEqual() = 0;
  // What an INSERT needs at its end for NewKey to answer (empty when nothing).
  virtual std::string ReturningKey(const std::string& KeyExpr) = 0;
  virtual std::string BooleanLiteral(bool Value) = 0;

  // Catalog ---------------------------------------------------------------------------
  // Tables and views in name order; the provider's own tables are system tables.
  virtual std::vector<TableEntry> ListTables() = 0;
  // The name a table or view has in the database (found without regard to case),
  // empty when there is none.
  virtual std::string FindTable(std::string_view Name, bool* IsView = nullptr) = 0;
  bool TableExists(std::string_view Name) { return !FindTable(Name).empty(); }
  virtual std::vector<TableColumn> TableColumns(const std::string& Table) = 0;
  virtual TableKey KeyOf(const std::string& Table) = 0;
  virtual std::vector<IndexEntry> TableIndexes(const std::string& Table) = 0;
  // Whether this session's user may change rows of the table (a server's rights).
  virtual bool MayWrite(const std::string& /*Table*/) { return true; }
  // The definition of the provider's catalog table (stored queries, dates).
  virtual std::string CatalogTableSql() = 0;
  bool CatalogExists() { return TableExists(kCatalogTable); }
  void EnsureCatalog();

  // Long values -----------------------------------------------------------------------
  // A read stream over the value of Column in the row whose key is Row; nullptr
  // when this provider cannot read such a value in place (it is read whole then).
  virtual std::unique_ptr<ValueStream> OpenValueStream(const std::string& Table,
                                                       const std::string& Column,
                                                       const TableKey& Key, int64_t Row,
                                                       DataTypeEnum Type) = 0;
  // The whole value; Null when the row holds none, DB_E_DELETEDROW when it is gone.
  virtual Variant ReadLongValue(const std::string& Table, const std::string& Column,
                                const TableKey& Key, int64_t Row, DataTypeEnum Type) = 0;
  // Read streams let go of what they hold before this session writes or closes.
  virtual void ReleaseValueStreams() = 0;
  // The most bytes one value may hold; with LimitIsPerRow, one row as a whole.
  virtual int64_t ValueLimit() = 0;
  virtual bool LimitIsPerRow() = 0;
  // Lowers ValueLimit (the database's own limit stays when it is lower).
  virtual void LowerValueLimit(int64_t Bytes) = 0;
  // Inside a write transaction: raises kRowChanged (DB_E_CONCURRENCYVIOLATION)
  // unless the row holds a value of Expected's version, and keeps others from
  // changing the row until the transaction ends.
  virtual void CheckValueVersion(const std::string& Table, const std::string& Column,
                                 const TableKey& Key, int64_t Row,
                                 const ValueVersion& Expected) = 0;
  // Inside a write transaction, before the statement that streams a new value into
  // Column of row Row: the provider may give up the old value's room first, so that
  // the new value can take it in order rather than be moved into it afterwards.
  virtual void ReleaseReplacedValue(const std::string& /*Table*/, const std::string& /*Column*/,
                                    const TableKey& /*Key*/, int64_t /*Row*/) {}
  // After the statement that bound Value (BindStreamed) has run for the row Row:
  // completes the value and answers the version of what was written.
  virtual ValueVersion FinishStreamed(Statement& Stmt, const std::string& Table,
                                      const std::string& Column, const TableKey& Key, int64_t Row,
                                      const StreamedValue& Value) = 0;
};

// Raises adErrObjectClosed when the session is missing or closed.
Session& CheckSession(const std::shared_ptr<Session>& S);

// What opening a session is given.
struct OpenRequest {
  Connection* Owner = nullptr;
  Ado::Properties* Properties = nullptr;  // the provider's properties, filled in
  std::string UserID, Password;           // override the properties when not empty
  ConnectModeEnum Mode = adModeUnknown;
  int CommandTimeout = 30;  // seconds
  int ConnectionTimeout = 15;
};

// One provider of sessions.
struct ProviderOps {
  const char* Name;  // the ProgID
  // Adds the provider's initialisation properties.
  void (*InitProperties)(Ado::Properties& Props, ConnectModeEnum Mode);
  // Opens a session and adds the informational properties ("DBMS Name", ...).
  // Failures raise with the provider's message.
  std::shared_ptr<Session> (*Open)(const OpenRequest& Request);
  // Creates a new database for a connection string; "Database already exists."
  // when there is one.
  void (*CreateDatabase)(const std::string& ConnectionString);
};

// The provider of a registered data provider's name; nullptr for others.
const ProviderOps* FindProviderOps(const std::string& Name);

}  // namespace Detail
}  // namespace Ado
