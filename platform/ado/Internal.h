// Private to the layer: the SQLite session behind a Connection, statement helpers,
// error raising, value binding and reading, and the provider's own catalog table.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/AdoConsts.h"
#include "platform/ado/RecordsetData.h"
#include "platform/ado/Sql.h"
#include "platform/ado/Variant.h"

namespace Ado {

class Connection;

// Raises EOleException; when Conn is given the failure is recorded in its Errors.
[[noreturn]] void Raise(int32_t Number, const std::string& Description, Connection* Conn = nullptr,
                        const std::string& Source = {}, int32_t NativeError = 0);

namespace Detail {

class SqliteValueStream;

inline constexpr const char* kProviderSource = "Mox.Ado.SQLite";
inline constexpr const char* kCatalogTable = "mox_catalog";
inline constexpr const char* kBadArgument =
    "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one "
    "another.";
inline constexpr const char* kObjectClosed = "Operation is not allowed when the object is closed.";
inline constexpr const char* kObjectOpen = "Operation is not allowed when the object is open.";

// A prepared statement that is finalized when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* Db, std::string_view Sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* Get() const { return FStmt; }
  // SQLITE_ROW true, SQLITE_DONE false, anything else raises.
  bool Step();
  void Reset();
  // Binding failures (a value past the length limit, an index out of range) raise.
  void BindText(int Index, std::string_view Text);
  void BindInt(int Index, int64_t Value);
  void BindNull(int Index);
  int ColumnCount() const { return sqlite3_column_count(FStmt); }
  std::string Text(int Column) const;
  int64_t Int(int Column) const { return sqlite3_column_int64(FStmt, Column); }
  bool IsNull(int Column) const { return sqlite3_column_type(FStmt, Column) == SQLITE_NULL; }

 private:
  sqlite3* FDb;
  sqlite3_stmt* FStmt = nullptr;
};

struct Session {
  sqlite3* Db = nullptr;
  std::string FileName;  // full path
  bool ReadOnly = false;
  Connection* Owner = nullptr;  // for error recording; cleared when the connection goes
  int TransactionLevel = 0;
  int BusyTimeoutMs = 30000;
  // The database gives freed pages back to the file system on request.
  bool IncrementalVacuum = false;
  // Read streams over values open on this session; they let go of their read locks
  // before the session writes (ReleaseValueStreams) and before it closes.
  std::vector<SqliteValueStream*> ValueStreams;
  void ReleaseValueStreams() const;
  void SetBusyTimeout(int Ms);
  // Raises a SQLite failure as the matching provider error.
  [[noreturn]] void Fail(const std::string& Context = {}) const;
  void Exec(std::string_view Sql) const;
  bool TableExists(std::string_view Name) const;  // tables and views
  bool CatalogExists() const;
  void EnsureCatalog() const;  // creates the provider's catalog table when missing
};

// Raises adErrObjectClosed when the session is missing or closed.
Session& CheckSession(const std::shared_ptr<Session>& S);

// Binds a value for a column of the given type (conversions as the provider
// stores: dates as ISO text, Booleans 0/1, GUIDs as text, bytes as BLOBs). Raises
// DB_E_CANTCONVERTVALUE naming the column when the value does not fit, and
// DB_E_DATAOVERFLOW when it is longer than the database can hold.
void BindValue(sqlite3_stmt* Stmt, int Index, const Variant& Value, const ColumnInfo* Column);
// Reads column Col of the current row of Stmt as a value of the column's type
// (nullptr: by the storage class).
Variant ReadValue(sqlite3_stmt* Stmt, int Col, const ColumnInfo* Column);
// Value for a column type from SQLite's text of a literal default.
DataTypeEnum TypeOfStorageClass(int SqliteType);

// ISO date text and back ("yyyy-mm-dd hh:nn:ss[.zzz]", date or time alone).
std::string DateToIso(TDateTime Value, DataTypeEnum Type);
bool IsoToDate(std::string_view Text, TDateTime& Value);
// Month/day/year text with an optional time (criteria and Jet SQL #dates#).
bool ParseUsDate(std::string_view Text, TDateTime& Value);

// Columns of a table (PRAGMA table_info) with their ADO types.
struct TableColumn {
  ColumnInfo Info;
  std::string DeclType;
  std::string DefaultSql;  // as SQLite keeps it; empty when none
  bool HasDefault = false;
  bool NotNull = false;
  int PrimaryKeyOrder = 0;
  bool RowIdAlias = false;
  bool Long = false;
};
std::vector<TableColumn> ReadTableColumns(const Session& S, const std::string& Table);
// The default in the provider's form: text in double quotes, numbers as they are,
// dates #m/d/yyyy h:nn:ss#; empty for NULL or none.
std::string JetDefaultText(const TableColumn& C);
// The table's key: true when rows have a rowid; RowIdColumn is the alias column
// name when there is one, else empty.
bool TableHasRowId(const Session& S, const std::string& Table, std::string* RowIdColumn);

// Stored queries of the provider's catalog.
struct StoredQuery {
  std::string Name;
  std::string Sql;  // as given, with its PARAMETERS clause
  std::string DateCreated, DateModified;
};
std::vector<StoredQuery> ReadStoredQueries(const Session& S);
bool FindStoredQuery(const Session& S, std::string_view Name, StoredQuery* Query);

// A query text split into its parameter declarations and the statement, with the
// references to the parameters rewritten to SQLite's numbered form (?1, ?2 ...).
struct ParsedQuery {
  struct Param {
    std::string Name;
    ColumnType Type;
  };
  std::vector<Param> Params;
  std::string Sql;  // SQLite dialect
};
ParsedQuery ParseQuery(std::string_view Text);

// name=value items of a connection string, split at ";" outside quoted values; a
// value quoted with " or ' is given without its quotes, doubled quotes made single.
std::vector<std::pair<std::string, std::string>> SplitConnectionString(const std::string& S);
std::string ConnectionItem(const std::string& ConnectionString, std::string_view Name);
// A value quoted as needed for a connection string.
std::string QuoteConnectionItem(const std::string& Value);

// Current local time as ISO text, for the catalog's dates.
std::string NowIso();

}  // namespace Detail
}  // namespace Ado
