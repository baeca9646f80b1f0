// The embedded provider: a session on one SQLite 3 file and its statements. The
// provider answers to "Microsoft.Jet.OLEDB.4.0"; its dialect is the canonical one
// of Sql.h (what the catalog declares is what SQLite keeps).
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/detail/Internal.h"

namespace Ado::Detail {

// Declared by name only, which is enough for the list of pointers that the session keeps.
class SqliteValueStream;

inline constexpr const char* kSqliteSource = "Mox.Ado.SQLite";

class SqliteStatement : public Statement {
 public:
  SqliteStatement(sqlite3* Db, std::string_view Sql);
  ~SqliteStatement() override;
  // The object holds a raw statement handle, and a copy would leave two owners of the same one.
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  void Bind(int Index, const Variant& Value, const ColumnInfo* Column) override;
  void BindText(int Index, std::string_view Text) override;
  void BindInt(int Index, int64_t Value) override;
  void BindNull(int Index) override;
  void BindStreamed(int Index, const StreamedValue& Value, const std::string& Column) override;
  bool Step() override;
  void Reset() override;
  int ColumnCount() override { return sqlite3_column_count(FStmt); }
  ResultColumn Column(int Col) override;
  // Ask this before a reader that converts the column: SQLite leaves the reported type undefined
  // once a value has been converted.
  bool IsNull(int Col) override { return sqlite3_column_type(FStmt, Col) == SQLITE_NULL; }
  // A NULL column reads as 0 here, so only IsNull tells the two apart.
  int64_t Int(int Col) override { return sqlite3_column_int64(FStmt, Col); }
  std::string Text(int Col) override;
  std::string_view Bytes(int Col) override;
  Variant Value(int Col, const ColumnInfo* Column) override;
  // SQLite hands back no handle for text that holds no statement, such as a lone comment, and that
  // counts as read-only. So does COMMIT, which by itself changes no content.
  bool ReadsOnly() override { return !FStmt || sqlite3_stmt_readonly(FStmt) != 0; }
  // The count belongs to the connection, not to this statement: it is that of the last INSERT,
  // UPDATE or DELETE completed on it. Ask right after the step, as a SELECT leaves the old number
  // standing.
  int64_t Changes() override { return sqlite3_changes64(FDb); }
  // Also kept per connection, so another insert on the same session replaces it.
  int64_t NewKey() override { return sqlite3_last_insert_rowid(FDb); }

  sqlite3_stmt* Get() const { return FStmt; }

 private:
  sqlite3* FDb;
  sqlite3_stmt* FStmt = nullptr;
};

class SqliteSession : public Session {
 public:
  ~SqliteSession() override;

  // Null while the session is closed; IsOpen and the value streams test it before they use the
  // connection.
  sqlite3* Db = nullptr;
  // The value that SqliteWriteTransaction puts back after it has shortened the wait for its BEGIN,
  // so it has to match what the connection is set to.
  int BusyTimeoutMs = 30000;
  // The database gives freed pages back to the file system on request.
  bool IncrementalVacuum = false;
  // Read streams over values open on this session; they let go of their read locks
  // before the session writes (ReleaseValueStreams) and before it closes.
  std::vector<SqliteValueStream*> ValueStreams;

  const char* Source() const override { return kSqliteSource; }
  void Close() override;
  bool IsOpen() const override { return Db != nullptr; }
  // SQLite's own state is asked instead of a flag, so a transaction that SQLite rolled back by
  // itself after an error is no longer reported. An open savepoint counts as a transaction too.
  bool InTransaction() override { return Db && !sqlite3_get_autocommit(Db); }
  void SetBusyTimeout(int Ms) override;

  std::unique_ptr<Statement> Prepare(std::string_view Sql) override;
  void RunTransactionControl(const std::string& Sql) override;
  std::unique_ptr<WriteTransaction> BeginWrite(bool Streamed) override;

  std::unique_ptr<SqlDialect> NewDialect(std::string_view) override { return nullptr; }
  ColumnType TypeOfDecl(std::string_view DeclType) override { return ColumnTypeOfDecl(DeclType); }
  std::string DeclOf(DataTypeEnum Type, int DefinedSize, int Precision, int NumericScale) override {
    return DeclOfColumnType(Type, DefinedSize, Precision, NumericScale);
  }
  // INTEGER PRIMARY KEY makes the column an alias of the rowid, which is why NewKey can answer
  // with the last inserted rowid. AUTOINCREMENT keeps the keys of deleted rows from being given
  // out again.
  std::string AutoKeyDecl() override { return "INTEGER PRIMARY KEY AUTOINCREMENT"; }
  std::string SizeExpr(const std::string& QuotedColumn, DataTypeEnum Type) override;
  // With IS two NULLs compare as equal, where = would yield NULL and match no row.
  std::string NullSafeEqual() override { return "IS"; }
  // Nothing is added to the insert, as NewKey takes the key from the connection.
  std::string ReturningKey(const std::string&) override { return {}; }
  // SQLite has no boolean storage class; truth values are kept as the integers 1 and 0.
  std::string BooleanLiteral(bool Value) override { return Value ? "1" : "0"; }

  std::vector<TableEntry> ListTables() override;
  std::string FindTable(std::string_view Name, bool* IsView) override;
  std::vector<TableColumn> TableColumns(const std::string& Table) override;
  TableKey KeyOf(const std::string& Table) override;
  std::vector<IndexEntry> TableIndexes(const std::string& Table) override;
  std::string CatalogTableSql() override;

  std::unique_ptr<ValueStream> OpenValueStream(const std::string& Table, const std::string& Column,
                                               const TableKey& Key, int64_t Row,
                                               DataTypeEnum Type) override;
  Variant ReadLongValue(const std::string& Table, const std::string& Column, const TableKey& Key,
                        int64_t Row, DataTypeEnum Type) override;
  void ReleaseValueStreams() override;
  int64_t ValueLimit() override;
  // SQLite applies its length limit to a whole row as well as to a single string or blob, so the
  // columns of a row share it.
  bool LimitIsPerRow() override { return true; }
  void LowerValueLimit(int64_t Bytes) override;
  void CheckValueVersion(const std::string& Table, const std::string& Column, const TableKey& Key,
                         int64_t Row, const ValueVersion& Expected) override;
  void ReleaseReplacedValue(const std::string& Table, const std::string& Column,
                            const TableKey& Key, int64_t Row) override;
  ValueVersion FinishStreamed(Statement& Stmt, const std::string& Table, const std::string& Column,
                              const TableKey& Key, int64_t Row,
                              const StreamedValue& Value) override;

  // Raises SQLite's current failure, busy and moved-file failures told as
  // kDatabaseBusy / kDatabaseCompacting.
  [[noreturn]] void Fail(int Rc) const;
};

}  // namespace Ado::Detail
