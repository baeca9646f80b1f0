// The embedded provider: statements over sqlite3_stmt, the values they bind and
// read, the catalog read from SQLite's own schema, opening a file (never creating
// one) and creating a new database file.
#include "platform/ado/sqlite/SqliteSession.h"

#include "platform/ado/sqlite/SqliteProvider.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/ado/Connection.h"
#include "platform/ado/Properties.h"
#include "platform/ado/Providers.h"
#include "platform/ado/sqlite/SqliteValues.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

namespace Ado::Detail {

namespace {

// Raises a failed bind of a value of Size bytes (0 for numbers) to parameter Index.
void CheckBind(sqlite3* Db, int Rc, int Index, int64_t Size, const ColumnInfo* Column) {
  if (Rc == SQLITE_OK) return;
  // Asking sqlite3_limit with -1 reads the limit without changing it, so the error can show the
  // size of the value beside the size allowed.
  if (Rc == SQLITE_TOOBIG)
    RaiseTooBig(Column ? Column->Name : "?" + IntToStr(Index), Size,
                sqlite3_limit(Db, SQLITE_LIMIT_LENGTH, -1));
  if (Rc == SQLITE_RANGE)
    throw EOleException("Parameter " + IntToStr(Index) + " does not exist in the statement.",
                        DB_E_ERRORSINCOMMAND, kSqliteSource);
  throw EOleException(sqlite3_errstr(Rc), E_FAIL_, kSqliteSource);
}

// ReadValue falls back on this when a result column has no ColumnInfo, as for an expression. NULL
// never gets here from there, so the default case means text.
DataTypeEnum TypeOfStorageClass(int SqliteType) {
  switch (SqliteType) {
    case SQLITE_INTEGER:
      return adInteger;
    case SQLITE_FLOAT:
      return adDouble;
    case SQLITE_BLOB:
      return adLongVarBinary;
    default:
      return adVarWChar;
  }
}

// The column's type picks the stored form; without a column the value's own kind does. Branches
// that set Rc end at the common check at the bottom, while those that go through BindTextCopy have
// been checked there and return at once.
void BindValue(sqlite3_stmt* Stmt, int Index, const Variant& Value, const ColumnInfo* Column) {
  sqlite3* Db = sqlite3_db_handle(Stmt);
  if (Value.IsNullOrEmpty()) {
    CheckBind(Db, sqlite3_bind_null(Stmt, Index), Index, 0, Column);
    return;
  }
  // For strings built inside this function: SQLITE_TRANSIENT makes SQLite copy the bytes, since
  // the string is gone before the statement runs.
  auto BindTextCopy = [&](const std::string& S) {
    CheckBind(Db,
              sqlite3_bind_text64(Stmt, Index, S.data(), S.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
              Index, static_cast<int64_t>(S.size()), Column);
  };
  DataTypeEnum T = Column ? Column->Type : adVariant;
  int Rc = SQLITE_OK;
  int64_t Size = 0;
  try {
    if (IsIntegerType(T)) {
      int64_t I;
      if (Value.IsText()) {
        std::string S = Trim(Value.Bytes());
        // Text that is no whole number is read as a double and rounded. In the default rounding
        // mode nearbyint takes halves to the even neighbour: "2.5" is stored as 2 and "3.5" as 4.
        if (!TryStrToInt64(S, I))
          I = static_cast<int64_t>(std::nearbyint(TextToDouble(Column, Value)));
      } else if (Value.GetKind() == Variant::Kind::Double ||
                 Value.GetKind() == Variant::Kind::Currency) {
        I = static_cast<int64_t>(std::nearbyint(Value.AsDouble()));
      } else {
        I = Value.AsInt64();
      }
      Rc = sqlite3_bind_int64(Stmt, Index, I);
    } else if (T == adBoolean) {
      Rc = sqlite3_bind_int64(Stmt, Index, Value.AsBoolean() ? 1 : 0);
    } else if (IsFloatType(T)) {
      double D = Value.IsText() ? TextToDouble(Column, Value) : Value.AsDouble();
      // Currency keeps four decimals: 1.23456 becomes 12345.6, rounds to 12346 and is bound as
      // 1.2346.
      if (T == adCurrency) D = std::round(D * 10000.0) / 10000.0;
      Rc = sqlite3_bind_double(Stmt, Index, D);
    } else if (IsDateType(T)) {
      TDateTime D;
      if (Value.IsText()) {
        // The first parser that succeeds wins, so text that fits several forms takes the meaning
        // of the earliest one: ISO before TryStrToDateTime, and ParseUsDate last.
        if (!IsoToDate(Value.Bytes(), D) && !TryStrToDateTime(Value.Bytes(), D) &&
            !ParseUsDate(Value.Bytes(), D))
          CannotConvert(Column, Value);
      } else {
        D = Value.AsDateTime();
      }
      // Pure dates and pure times keep their own text form; the remaining date types are written
      // as a full timestamp.
      BindTextCopy(DateToIso(D, T == adDBDate || T == adDBTime ? T : adDBTimeStamp));
      return;
    } else if (T == adGUID) {
      BindTextCopy(NormalizeGuid(Column, Value));
      return;
    } else if (IsBinaryType(T) || Value.IsBytes()) {
      if (Value.GetKind() == Variant::Kind::Array) CannotConvert(Column, Value);
      // Bytes and text are bound in place (the caller keeps the value until the
      // statement runs); other values are converted and copied by SQLite.
      bool InPlace = Value.IsBytes() || Value.IsText();
      std::string Converted = InPlace ? std::string() : Value.AsString();
      const std::string& B = InPlace ? Value.Bytes() : Converted;
      auto Keep = InPlace ? SQLITE_STATIC : SQLITE_TRANSIENT;
      Size = static_cast<int64_t>(B.size());
      // SQLite stores what is bound, so bytes meant for a text column are bound as text to get
      // that storage class. A blob is bound for a binary column, or when no column is known.
      if (IsBinaryType(T) || !Column)
        Rc = sqlite3_bind_blob64(Stmt, Index, B.data(), B.size(), Keep);
      else
        Rc = sqlite3_bind_text64(Stmt, Index, B.data(), B.size(), Keep, SQLITE_UTF8);
    } else if (!Column) {
      switch (Value.GetKind()) {
        case Variant::Kind::Integer:
        case Variant::Kind::BigInt:
        case Variant::Kind::Boolean:
          Rc = sqlite3_bind_int64(Stmt, Index, Value.AsInt64());
          break;
        case Variant::Kind::Double:
        case Variant::Kind::Currency:
          Rc = sqlite3_bind_double(Stmt, Index, Value.AsDouble());
          break;
        case Variant::Kind::Date:
          BindTextCopy(DateToIso(Value.AsDateTime(), adDBTimeStamp));
          return;
        default: {
          // The remaining kinds are bound in place too, so the caller's Value must stay alive and
          // unchanged until the statement has run.
          const std::string& S = Value.Bytes();
          Size = static_cast<int64_t>(S.size());
          Rc = sqlite3_bind_text64(Stmt, Index, S.data(), S.size(), SQLITE_STATIC, SQLITE_UTF8);
        }
      }
    } else {
      // Text: the value's text form, kept as given (no trimming or conversion).
      if (Value.IsText()) {
        const std::string& S = Value.Bytes();
        Size = static_cast<int64_t>(S.size());
        Rc = sqlite3_bind_text64(Stmt, Index, S.data(), S.size(), SQLITE_STATIC, SQLITE_UTF8);
      } else {
        BindTextCopy(Value.AsString());
        return;
      }
    }
  } catch (const EConvertError&) {
    // A failed conversion in the branches above ends here, so callers see one kind of error,
    // raised with the column and the value.
    CannotConvert(Column, Value);
  }
  CheckBind(Db, Rc, Index, Size, Column);
}

// SQLite lets a column hold a value of another storage class than its declaration says. The
// branches therefore look at the stored class as well as the type, and a value that does not fit
// its type comes back in its stored form or as text instead of failing the read.
Variant ReadValue(sqlite3_stmt* Stmt, int Col, const ColumnInfo* Column) {
  // The class must be asked for before the value is fetched: sqlite3_column_text and
  // sqlite3_column_blob may convert the value, after which its type is undefined.
  int St = sqlite3_column_type(Stmt, Col);
  if (St == SQLITE_NULL) return Variant::Null();
  DataTypeEnum T = Column ? Column->Type : TypeOfStorageClass(St);
  auto Text = [&] {
    // The order matters: sqlite3_column_text converts the value to UTF-8 first, and
    // sqlite3_column_bytes then gives the length of that form.
    const unsigned char* P = sqlite3_column_text(Stmt, Col);
    int N = sqlite3_column_bytes(Stmt, Col);
    return std::string(reinterpret_cast<const char*>(P), static_cast<size_t>(N));
  };
  if (IsBinaryType(T)) {
    const void* P = sqlite3_column_blob(Stmt, Col);
    int64_t N = sqlite3_column_bytes(Stmt, Col);
    return Variant::FromBytes(std::string(static_cast<const char*>(P), static_cast<size_t>(N)));
  }
  if (IsIntegerType(T)) {
    if (St == SQLITE_INTEGER) {
      int64_t V = sqlite3_column_int64(Stmt, Col);
      // The 64-bit types keep their width whatever the value. Others narrow to int when they can:
      // 2147483647 comes back as an int, 2147483648 as a 64-bit value.
      if (T == adBigInt || T == adUnsignedBigInt || V < INT32_MIN || V > INT32_MAX)
        return Variant(V);
      return Variant(static_cast<int>(V));
    }
    // A fraction stored in an integer column is returned as it is, so 2.5 is neither rounded nor
    // lost.
    if (St == SQLITE_FLOAT) return Variant(sqlite3_column_double(Stmt, Col));
    return Variant(Text());
  }
  if (T == adBoolean) {
    if (St == SQLITE_INTEGER || St == SQLITE_FLOAT)
      return Variant(sqlite3_column_double(Stmt, Col) != 0);
    // Text is tried as a boolean; when it does not convert, the caller gets the text itself and no
    // exception.
    Variant V(Text());
    try {
      return Variant(V.AsBoolean());
    } catch (const EConvertError&) {
      return V;
    }
  }
  if (IsFloatType(T)) {
    if (St == SQLITE_INTEGER || St == SQLITE_FLOAT) {
      double D = sqlite3_column_double(Stmt, Col);
      return T == adCurrency ? Variant::FromCurrency(D) : Variant(D);
    }
    return Variant(Text());
  }
  if (IsDateType(T)) {
    // A number in a date column is taken as a TDateTime, which counts days and holds the time as
    // the fraction: .5 is noon.
    if (St == SQLITE_INTEGER || St == SQLITE_FLOAT)
      return Variant::FromDate(sqlite3_column_double(Stmt, Col));
    std::string S = Text();
    TDateTime D;
    if (IsoToDate(S, D) || ParseUsDate(S, D)) return Variant::FromDate(D);
    return Variant(S);  // kept whole rather than lost
  }
  if (St == SQLITE_BLOB && !Column) {
    const void* P = sqlite3_column_blob(Stmt, Col);
    int64_t N = sqlite3_column_bytes(Stmt, Col);
    return Variant::FromBytes(std::string(static_cast<const char*>(P), static_cast<size_t>(N)));
  }
  if (!Column) {
    if (St == SQLITE_INTEGER) {
      int64_t V = sqlite3_column_int64(Stmt, Col);
      if (V < INT32_MIN || V > INT32_MAX) return Variant(V);
      return Variant(static_cast<int>(V));
    }
    if (St == SQLITE_FLOAT) return Variant(sqlite3_column_double(Stmt, Col));
  }
  return Variant(Text());
}

}  // namespace

// Statements ---------------------------------------------------------------------------

SqliteStatement::SqliteStatement(sqlite3* Db, std::string_view Sql) : FDb(Db) {
  const char* Tail = nullptr;
  // The length is passed because a string_view need not end with a zero. Tail is left just past
  // the first statement, which the check below relies on.
  if (sqlite3_prepare_v2(Db, Sql.data(), static_cast<int>(Sql.size()), &FStmt, &Tail) !=
      SQLITE_OK) {
    std::string Msg = sqlite3_errmsg(Db);
    sqlite3_finalize(FStmt);
    FStmt = nullptr;
    int32_t Number = DB_E_ERRORSINCOMMAND;
    // SQLite has no code of its own for a missing table, only the general error, so the case is
    // told by the start of the message.
    if (Msg.rfind("no such table", 0) == 0) Number = DB_E_NOTABLE;
    throw EOleException(Msg, Number, kSqliteSource);
  }
  // One statement at a time: what follows it would silently not run.
  std::string_view Rest = Tail ? Sql.substr(static_cast<size_t>(Tail - Sql.data())) : "";
  // "DELETE FROM a; DELETE FROM b" leaves " DELETE FROM b" and is refused, whereas "SELECT 1; ;"
  // leaves a lone semicolon and passes. A comment after the first semicolon counts as leftover
  // text too.
  if (!Trim(Rest).empty() && Trim(Rest) != ";") {
    // The destructor does not run for an object whose constructor throws, so the statement has to
    // be finalized here.
    sqlite3_finalize(FStmt);
    FStmt = nullptr;
    throw EOleException("Characters found after end of SQL statement.", DB_E_ERRORSINCOMMAND,
                        kSqliteSource);
  }
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(FStmt);
}

// Text and bytes may be bound without a copy, so Value must outlive the steps of the statement, up
// to Reset or destruction.
void SqliteStatement::Bind(int Index, const Variant& Value, const ColumnInfo* Column) {
  BindValue(FStmt, Index, Value, Column);
}

// Unlike Bind, this copies the text, so a temporary string may be passed.
void SqliteStatement::BindText(int Index, std::string_view Text) {
  CheckBind(
      FDb,
      sqlite3_bind_text64(FStmt, Index, Text.data(), Text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
      Index, static_cast<int64_t>(Text.size()), nullptr);
}
void SqliteStatement::BindInt(int Index, int64_t Value) {
  CheckBind(FDb, sqlite3_bind_int64(FStmt, Index, Value), Index, 0, nullptr);
}
void SqliteStatement::BindNull(int Index) {
  CheckBind(FDb, sqlite3_bind_null(FStmt, Index), Index, 0, nullptr);
}

// This is the first half of a streamed write. After the step has stored the row, the session's
// FinishStreamed is given the same StreamedValue and supplies the contents; until then the column
// holds Value.Size zero bytes.
void SqliteStatement::BindStreamed(int Index, const StreamedValue& Value,
                                   const std::string& Column) {
  // The value's room is reserved now and filled in pieces once the row exists.
  if (sqlite3_bind_zeroblob64(FStmt, Index, static_cast<sqlite3_uint64>(Value.Size)) != SQLITE_OK)
    RaiseTooBig(Column, Value.Size, sqlite3_limit(FDb, SQLITE_LIMIT_LENGTH, -1));
}

bool SqliteStatement::Step() {
  if (!FStmt) return false;  // a text without a statement (blanks, comments)
  int Rc = sqlite3_step(FStmt);
  if (Rc == SQLITE_ROW) return true;
  if (Rc == SQLITE_DONE) return false;
  // The error is read before the reset below, which is a further call on the connection. That
  // reset ends the failed run, so the statement no longer holds its locks and a later Reset does
  // not report the same failure twice.
  int Ext = sqlite3_extended_errcode(FDb);
  std::string Msg = sqlite3_errmsg(FDb);
  sqlite3_reset(FStmt);
  int32_t Number = E_FAIL_;
  if ((Ext & 0xff) == SQLITE_CONSTRAINT) Number = DB_E_INTEGRITYVIOLATION;
  if ((Ext & 0xff) == SQLITE_READONLY) Msg = kReadOnlyDatabase;
  // Masking catches the extended variants as well: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff is 5,
  // SQLITE_BUSY. SQLITE_READONLY_DBMOVED is compared whole, because its low byte is plain
  // SQLITE_READONLY, which only gets the message set above.
  if ((Ext & 0xff) == SQLITE_BUSY || (Ext & 0xff) == SQLITE_LOCKED ||
      Ext == SQLITE_READONLY_DBMOVED) {
    RaiseSqliteFailure(FDb, Ext);
  }
  throw EOleException(Msg, Number, kSqliteSource);
}

void SqliteStatement::Reset() {
  if (!FStmt) return;
  // A failed step raised (and reset) already; what reset answers now is new.
  int Rc = sqlite3_reset(FStmt);
  // Bindings are cleared before an error is raised, so pointers to values bound in place are
  // dropped in either case.
  sqlite3_clear_bindings(FStmt);
  if (Rc != SQLITE_OK) throw EOleException(sqlite3_errmsg(FDb), E_FAIL_, kSqliteSource);
}

ResultColumn SqliteStatement::Column(int Col) {
  ResultColumn R;
  // SQLite answers with a null pointer where there is nothing to tell, for example the declared
  // type of count(*); it becomes an empty string.
  auto Text = [](const char* P) { return P ? std::string(P) : std::string(); };
  R.Name = Text(sqlite3_column_name(FStmt, Col));
  R.DeclType = Text(sqlite3_column_decltype(FStmt, Col));
  // Only columns of this file's own tables are columns of a base table.
  const char* Db = sqlite3_column_database_name(FStmt, Col);
  // Columns of temporary or attached tables carry another database name, and expressions carry
  // none, so BaseTable and BaseColumn stay empty for them.
  if (Db && std::string(Db) == "main") {
    R.BaseTable = Text(sqlite3_column_table_name(FStmt, Col));
    R.BaseColumn = Text(sqlite3_column_origin_name(FStmt, Col));
  }
  return R;
}

// NULL and an empty string both come back empty; a caller that must tell them apart has to ask
// IsNull.
std::string SqliteStatement::Text(int Col) {
  const unsigned char* P = sqlite3_column_text(FStmt, Col);
  int N = sqlite3_column_bytes(FStmt, Col);
  return P ? std::string(reinterpret_cast<const char*>(P), static_cast<size_t>(N)) : std::string();
}

// The view points into SQLite's own memory. It holds only until the next step, reset or finalize,
// or until another call converts the same column, so contents needed longer must be copied.
std::string_view SqliteStatement::Bytes(int Col) {
  int St = sqlite3_column_type(FStmt, Col);
  const char* P = St == SQLITE_BLOB
                      ? static_cast<const char*>(sqlite3_column_blob(FStmt, Col))
                      : reinterpret_cast<const char*>(sqlite3_column_text(FStmt, Col));
  size_t N = static_cast<size_t>(sqlite3_column_bytes(FStmt, Col));
  return P ? std::string_view(P, N) : std::string_view();
}

Variant SqliteStatement::Value(int Col, const ColumnInfo* Column) {
  return ReadValue(FStmt, Col, Column);
}

// The session ----------------------------------------------------------------------------

SqliteSession::~SqliteSession() {
  if (Db) Close();
}

void SqliteSession::Close() {
  // The destructor and an explicit call can both arrive here; a null Db makes the second one do
  // nothing.
  if (!Db) return;
  ReleaseValueStreams();  // a value stream's handle would keep the file open
  if (TransactionLevel > 0) sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
  TransactionLevel = 0;
  // sqlite3_close_v2 accepts a connection whose statements are still open and frees it when the
  // last one is finalized, so a SqliteStatement that outlives the session can still be destroyed.
  sqlite3_close_v2(Db);
  Db = nullptr;
  Owner = nullptr;
}

void SqliteSession::SetBusyTimeout(int Ms) {
  BusyTimeoutMs = Ms;
  if (Db) sqlite3_busy_timeout(Db, Ms);
}

void SqliteSession::Fail(int Rc) const {
  RaiseSqliteFailure(Db, Rc);
}

std::unique_ptr<Statement> SqliteSession::Prepare(std::string_view Sql) {
  if (!Db) Raise(adErrObjectClosed, kObjectClosed);
  return std::make_unique<SqliteStatement>(Db, Sql);
}

void SqliteSession::RunTransactionControl(const std::string& Sql) {
  Exec(Sql);
}

std::unique_ptr<WriteTransaction> SqliteSession::BeginWrite(bool Streamed) {
  return std::make_unique<SqliteWriteTransaction>(*this, Streamed);
}

// length counts characters in text but bytes in a blob, hence the cast: in a UTF-8 database "é"
// has length 1 and a size of 2 through the cast.
std::string SqliteSession::SizeExpr(const std::string& Quoted, DataTypeEnum Type) {
  return Type == adLongVarBinary ? "length(" + Quoted + ")"
                                 : "length(CAST(" + Quoted + " AS BLOB))";
}

// Name ignores case, so "Orders" and "orders" cannot both exist under the same Kind and Parent.
// Parent has no such collation, which is why TableIndexes adds COLLATE NOCASE when it compares it.
std::string SqliteSession::CatalogTableSql() {
  return std::string("CREATE TABLE ") + kCatalogTable +
         " (Kind TEXT NOT NULL, Parent TEXT NOT NULL DEFAULT '', Name TEXT NOT NULL COLLATE NOCASE,"
         " Definition TEXT, Flags INTEGER NOT NULL DEFAULT 0, DateCreated TEXT, DateModified TEXT,"
         " PRIMARY KEY (Kind, Parent, Name))";
}

// Catalog ----------------------------------------------------------------------------------

namespace {
// "CREATE VIEW name AS body": the text after the first AS that follows the name.
std::string ViewBody(const std::string& CreateSql) {
  // The search runs on an upper-case copy and the cut is made in the original, so positions in
  // both must agree.
  std::string U = UpperCase(CreateSql);
  size_t P = 0;
  while ((P = U.find("AS", P)) != std::string::npos) {
    // Blanks are required on both sides, so that letters within a word do not count: in "CREATE
    // VIEW Cast AS SELECT 1" the AS inside Cast is skipped and "SELECT 1" is returned.
    bool Before = P > 0 && std::isspace(static_cast<unsigned char>(U[P - 1]));
    bool After = P + 2 < U.size() && std::isspace(static_cast<unsigned char>(U[P + 2]));
    if (Before && After) return Trim(CreateSql.substr(P + 2));
    P += 2;
  }
  return CreateSql;
}
}  // namespace

std::vector<TableEntry> SqliteSession::ListTables() {
  std::vector<TableEntry> R;
  auto Q = Prepare(
      "SELECT name, type, sql FROM sqlite_master WHERE type IN ('table','view') ORDER BY name");
  while (Q->Step()) {
    std::string N = Q->Text(0);
    bool View = Q->Text(1) == "view";
    std::string T = View ? "VIEW" : "TABLE";
    // SQLite's own tables and the provider's catalog table stay in the list but are marked, so the
    // type tells them from the user's tables.
    if (StartsText("sqlite_", N) || SameText(N, kCatalogTable)) T = "SYSTEM TABLE";
    std::string Sql = Q->Text(2);
    if (View) Sql = ViewBody(Sql);
    R.push_back({N, T, View ? Sql : std::string()});
  }
  return R;
}

// Returns the name as it was spelled at creation, whatever case was asked for, or an empty string
// when there is none. IsView is written only when a table or view is found.
std::string SqliteSession::FindTable(std::string_view Name, bool* IsView) {
  auto Q = Prepare(
      "SELECT name, type FROM sqlite_master WHERE type IN ('table','view') AND name = ?1 COLLATE "
      "NOCASE");
  Q->BindText(1, Name);
  if (!Q->Step()) return {};
  if (IsView) *IsView = Q->Text(1) == "view";
  return Q->Text(0);
}

std::vector<TableColumn> SqliteSession::TableColumns(const std::string& Table) {
  std::vector<TableColumn> R;
  std::string TableSql;
  {
    auto Q = Prepare("SELECT sql FROM sqlite_master WHERE name = ?1 COLLATE NOCASE");
    Q->BindText(1, Table);
    if (Q->Step()) TableSql = UpperCase(Q->Text(0));
  }
  auto Q = Prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
  Q->BindText(1, Table);
  int PkCount = 0;
  while (Q->Step()) {
    TableColumn C;
    C.Info.Name = Q->Text(0);
    C.DeclType = Q->Text(1);
    C.NotNull = Q->Int(2) != 0;
    C.HasDefault = !Q->IsNull(3);
    C.DefaultSql = Q->Text(3);
    // This is 0 for a column outside the primary key, otherwise its place in the key counted from
    // 1, so a key of two columns gives 1 and 2.
    C.PrimaryKeyOrder = static_cast<int>(Q->Int(4));
    if (C.PrimaryKeyOrder) ++PkCount;
    SetColumnType(C, ColumnTypeOfDecl(C.DeclType), Table);
    R.push_back(C);
  }
  // In SQLite a lone key column declared INTEGER is another name for the row id. "INT PRIMARY
  // KEY", a key of several columns and a WITHOUT ROWID table do not qualify, and their columns are
  // left as read.
  if (PkCount == 1)
    for (auto& C : R)
      if (C.PrimaryKeyOrder == 1 && SameText(Trim(C.DeclType), "INTEGER") &&
          TableSql.find("WITHOUT ROWID") == std::string::npos) {
        C.RowIdAlias = true;
        C.Info.Key = true;
        C.Info.AutoIncrement = TableSql.find("AUTOINCREMENT") != std::string::npos;
        C.Info.Attributes |= adFldKeyColumn;
        C.Info.Attributes &= ~(adFldIsNullable | adFldMayBeNull);
      }
  return R;
}

// Finds the expression that addresses one row by its 64-bit row id. Views, unknown names and
// WITHOUT ROWID tables have none and return the key as constructed. KeyExpr goes into SQL text as
// it stands, so an alias column is quoted here.
TableKey SqliteSession::KeyOf(const std::string& Table) {
  TableKey K;
  auto Q = Prepare(
      "SELECT sql, type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE AND type IN "
      "('table','view')");
  Q->BindText(1, Table);
  if (!Q->Step() || Q->Text(1) != "table") return K;
  if (UpperCase(Q->Text(0)).find("WITHOUT ROWID") != std::string::npos) return K;
  K.Keyed = true;
  for (auto& C : TableColumns(Table))
    if (C.RowIdAlias) K.KeyColumn = C.Info.Name;
  // Without an alias column the rows are found by SQLite's own row id.
  K.KeyExpr = K.KeyColumn.empty() ? std::string("_rowid_") : QuoteIdentifier(K.KeyColumn);
  return K;
}

std::vector<IndexEntry> SqliteSession::TableIndexes(const std::string& Table) {
  std::vector<IndexEntry> R;
  std::map<std::string, int> PrimaryFlags;
  // The catalog is read first because SQLite cannot say that an index made by CREATE INDEX serves
  // as the primary one; bit 0 of Flags does. Names are upper-cased here and at the lookup, so case
  // does not matter.
  if (CatalogExists()) {
    auto Q = Prepare(std::string("SELECT Name, Flags FROM ") + kCatalogTable +
                     " WHERE Kind = 'I' AND Parent = ?1 COLLATE NOCASE");
    Q->BindText(1, Table);
    while (Q->Step()) PrimaryFlags[UpperCase(Q->Text(0))] = static_cast<int>(Q->Int(1));
  }
  for (auto& C : TableColumns(Table))
    if (C.RowIdAlias) {
      IndexEntry E;
      E.Name = "PrimaryKey";
      E.Primary = E.Unique = true;
      E.Declared = false;
      E.Columns.push_back({C.Info.Name, false});
      R.push_back(E);
    }
  // Indexes that SQLite builds for a PRIMARY KEY or UNIQUE constraint have no SQL text of their
  // own, so the fourth column is 0 for them and Declared becomes false. The LEFT JOIN keeps an
  // index even without a matching row.
  auto Q = Prepare(
      "SELECT l.name, l.\"unique\", l.origin, m.sql IS NOT NULL FROM pragma_index_list(?1) l "
      "LEFT JOIN sqlite_master m ON m.type = 'index' AND m.name = l.name ORDER BY l.name");
  Q->BindText(1, Table);
  while (Q->Step()) {
    IndexEntry E;
    std::string Real = Q->Text(0);
    E.Unique = Q->Int(1) != 0;
    // An origin of "pk" or the flag is enough: Flags of 3 has bit 0 set and counts as primary,
    // Flags of 2 does not.
    E.Primary = Q->Text(2) == "pk" ||
                (PrimaryFlags.count(UpperCase(Real)) && PrimaryFlags[UpperCase(Real)] & 1);
    // Only the reported name is replaced; the column query below still needs the real one.
    E.Name = Q->Text(2) == "pk" ? std::string("PrimaryKey") : Real;
    E.Declared = Q->Int(3) != 0;
    // An index also stores columns that only lead back to the row, such as the row id; key = 1
    // leaves these out, and seqno gives the order within the index.
    auto X =
        Prepare("SELECT name, \"desc\" FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno");
    X->BindText(1, Real);
    while (X->Step()) E.Columns.push_back({X->Text(0), X->Int(1) != 0});
    R.push_back(E);
  }
  return R;
}

// Long values ----------------------------------------------------------------------------

std::unique_ptr<ValueStream> SqliteSession::OpenValueStream(const std::string& Table,
                                                            const std::string& Column,
                                                            const TableKey&, int64_t Row,
                                                            DataTypeEnum) {
  // shared_from_this needs a session that is already owned by a shared_ptr, as Open creates it.
  return std::make_unique<SqliteValueStream>(
      std::static_pointer_cast<SqliteSession>(shared_from_this()), Table, Column, Row);
}

Variant SqliteSession::ReadLongValue(const std::string& Table, const std::string& Column,
                                     const TableKey& Key, int64_t Row, DataTypeEnum Type) {
  // Straight from the pages into the value's own buffer: one copy of the contents.
  sqlite3_blob* Blob = nullptr;
  // The blob interface opens text and blobs only. A NULL, a number, a missing row or a table
  // without row ids makes it fail, and the query below settles those cases.
  if (sqlite3_blob_open(Db, "main", Table.c_str(), Column.c_str(), Row, 0, &Blob) == SQLITE_OK) {
    std::string Data(static_cast<size_t>(sqlite3_blob_bytes(Blob)), '\0');
    int Rc = Data.empty() ? SQLITE_OK
                          : sqlite3_blob_read(Blob, Data.data(), static_cast<int>(Data.size()), 0);
    sqlite3_blob_close(Blob);
    // When the read fails, control falls through to the query as well, so an error is raised only
    // if that fails too.
    if (Rc == SQLITE_OK)
      return IsBinaryType(Type) ? Variant::FromBytes(std::move(Data)) : Variant(std::move(Data));
  } else if (Blob) {
    sqlite3_blob_close(Blob);
  }
  auto Q = Prepare("SELECT " + QuoteIdentifier(Column) + " FROM " + QuoteIdentifier(Table) +
                   " WHERE " + Key.KeyExpr + " = ?1");
  Q->BindInt(1, Row);
  // Only here is it certain that the row is gone, since a failed blob open can have other reasons.
  if (!Q->Step()) Raise(DB_E_DELETEDROW, kDeletedRow, Owner);
  // Name and type are filled in so that the value is converted by the rules for its column and not
  // by its storage class alone.
  ColumnInfo Ci;
  Ci.Name = Column;
  Ci.Type = Type;
  return Q->Value(0, &Ci);
}

void SqliteSession::ReleaseValueStreams() {
  // The list is being walked, so Release must not add or remove entries in it.
  for (SqliteValueStream* S : ValueStreams) S->Release();
}

int64_t SqliteSession::ValueLimit() {
  return SqliteLengthLimit(*this);
}

void SqliteSession::LowerValueLimit(int64_t Bytes) {
  // The limit can only go down: with 1000000 in force a call with 500000 takes effect, and a later
  // one with 800000 changes nothing. Negative values and a closed session are ignored.
  if (Db && Bytes >= 0 && Bytes < SqliteLengthLimit(*this))
    sqlite3_limit(Db, SQLITE_LIMIT_LENGTH, static_cast<int>(Bytes));
}

void SqliteSession::CheckValueVersion(const std::string& Table, const std::string& Column,
                                      const TableKey&, int64_t Row, const ValueVersion& Expected) {
  CheckSqliteValueVersion(*this, Table, Column, Row, Expected);
}

void SqliteSession::ReleaseReplacedValue(const std::string& Table, const std::string& Column,
                                         const TableKey& Key, int64_t Row) {
  // Without a key expression the row cannot be addressed, and the old value simply stays until it
  // is overwritten.
  if (Key.KeyExpr.empty()) return;
  // A new value set over the old one gets its pages at the end of the file, and the
  // incremental vacuum then moves them into the old pages last page first: the
  // value ends up in reverse order, and every later read of its tail walks all of
  // its pages one by one. Freed first, its pages are taken again in order.
  auto Q = Prepare("UPDATE " + QuoteIdentifier(Table) + " SET " + QuoteIdentifier(Column) +
                   " = NULL WHERE " + Key.KeyExpr + " = ?1");
  Q->BindInt(1, Row);
  // From this step on the row holds NULL, so it belongs in the same transaction as the write of
  // the new value; otherwise a failure between the two would lose the old contents.
  Q->Step();
}

ValueVersion SqliteSession::FinishStreamed(Statement&, const std::string& Table,
                                           const std::string& Column, const TableKey&, int64_t Row,
                                           const StreamedValue& Value) {
  return StreamIntoValue(*this, Table, Column, Row, Value);
}

// Opening and creating ----------------------------------------------------------------------

namespace {

// kInit marks settings that a caller may change, kInfo facts that are only reported, which Open
// adds once the file has been opened.
constexpr int kInit = adPropRead | adPropWrite | adPropWritable | adPropOptional;
constexpr int kInfo = adPropRead;

// Open reads four of these back: the data source, the user, the password and the database
// password. The default user with an empty password is an account it accepts.
void InitProperties(Properties& P, ConnectModeEnum Mode) {
  P.Add("Data Source", Variant(""), adBSTR, kInit);
  P.Add("User ID", Variant("Admin"), adBSTR, kInit);
  P.Add("Password", Variant(""), adBSTR, kInit);
  P.Add("Mode", Variant(static_cast<int>(Mode)), adInteger, kInit);
  P.Add("Extended Properties", Variant(""), adBSTR, kInit);
  P.Add("Locale Identifier", Variant(1033), adInteger, kInit);
  P.Add("Persist Security Info", Variant(true), adBoolean, kInit);
  P.Add("Prompt", Variant(4), adSmallInt, kInit);
  P.Add("Jet OLEDB:Engine Type", Variant(5), adInteger, kInit);
  P.Add("Jet OLEDB:System database", Variant(""), adBSTR, kInit);
  P.Add("Jet OLEDB:Registry Path", Variant(""), adBSTR, kInit);
  P.Add("Jet OLEDB:Database Password", Variant(""), adBSTR, kInit);
  P.Add("Jet OLEDB:Database Locking Mode", Variant(1), adInteger, kInit);
  P.Add("Jet OLEDB:Encrypt Database", Variant(false), adBoolean, kInit);
  P.Add("Jet OLEDB:Create System Database", Variant(false), adBoolean, kInit);
}

// The checks go from account to file to contents, so a wrong password is reported before a missing
// file. The session is returned only after a first query has succeeded.
std::shared_ptr<Session> Open(const OpenRequest& R) {
  Properties& P = *R.Properties;
  Connection* Conn = R.Owner;
  auto Text = [&](const char* Name) { return P.Item(Name).Value().AsString(); };
  if (!Text("Jet OLEDB:Database Password").empty())
    Raise(DB_SEC_E_AUTH_FAILED,
          "Database passwords are not supported: this provider does not encrypt, so a password "
          "would protect nothing.",
          Conn);
  // A name or password given with the request takes precedence over the property of the same
  // purpose.
  std::string User = R.UserID.empty() ? Text("User ID") : R.UserID;
  std::string Pass = R.Password.empty() ? Text("Password") : R.Password;
  if ((!User.empty() && !SameText(User, "Admin")) || !Pass.empty())
    Raise(DB_SEC_E_AUTH_FAILED, "Not a valid account name or password.", Conn);
  std::string Source = Text("Data Source");
  std::string Path = Source.empty() ? std::string() : ExpandFileName(ToNativePath(Source));
  if (Path.empty() || !FileExists(Path)) Raise(E_FAIL_, "Could not find file '" + Path + "'", Conn);
  // The low two bits of Mode are the read and write flags: 1 is reading alone, 3 is both. A file
  // that this process may not write is opened for reading instead of being refused.
  bool ReadOnly = (R.Mode & 3) == adModeRead || access(Path.c_str(), W_OK) != 0;
  if (FileSize(Path) == 0) Raise(E_FAIL_, "Unrecognized database format '" + Path + "'", Conn);

  auto S = std::make_shared<SqliteSession>();
  S->DataSourceName = Path;
  S->ReadOnly = ReadOnly;
  S->Owner = Conn;
  // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the connection, so two threads must not
  // use this session at the same time.
  int Flags = (ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  int Rc = sqlite3_open_v2(Path.c_str(), &S->Db, Flags, nullptr);
  if (Rc != SQLITE_OK) {
    std::string Msg = S->Db ? sqlite3_errmsg(S->Db) : "out of memory";
    sqlite3_close_v2(S->Db);
    // The session's destructor closes a handle that is still set, so it is cleared here to avoid
    // closing it twice when Raise throws.
    S->Db = nullptr;
    Raise(E_FAIL_, "Could not open file '" + Path + "': " + Msg, Conn);
  }
  sqlite3_extended_result_codes(S->Db, 1);
  // Seconds become milliseconds: 30 gives 30000, while 0 gives one second of waiting for a lock
  // and not an endless wait.
  S->SetBusyTimeout(R.CommandTimeout ? R.CommandTimeout * 1000 : 1000);
  // sqlite3_open_v2 does not read the file yet, so this first query is what reveals a file that is
  // no database or cannot be read.
  Rc = sqlite3_exec(S->Db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  if (Rc != SQLITE_OK) {
    int Code = sqlite3_extended_errcode(S->Db);
    std::string Msg = sqlite3_errmsg(S->Db);
    sqlite3_close_v2(S->Db);
    S->Db = nullptr;
    if ((Code & 0xff) == SQLITE_NOTADB || (Code & 0xff) == SQLITE_CORRUPT)
      Raise(E_FAIL_, "Unrecognized database format '" + Path + "'", Conn, {}, Code);
    Raise(E_FAIL_, "Could not open file '" + Path + "': " + Msg, Conn, {}, Code);
  }
  try {
    auto Q = S->Prepare("PRAGMA auto_vacuum");
    S->IncrementalVacuum = Q->Step() && Q->Int(0) == 2;
  } catch (const EOleException& E) {
    sqlite3_close_v2(S->Db);
    S->Db = nullptr;
    Raise(E_FAIL_, "Could not open file '" + Path + "': " + E.Message(), Conn);
  }
  const ProviderInfo* Info = FindProvider("Microsoft.Jet.OLEDB.4.0");
  P.Add("Current Catalog", Variant("main"), adBSTR, kInfo);
  P.Add("Data Source Name", Variant(Path), adBSTR, kInfo);
  P.Add("DBMS Name", Variant("SQLite"), adBSTR, kInfo);
  P.Add("DBMS Version", Variant(std::string(sqlite3_libversion())), adBSTR, kInfo);
  P.Add("Provider Friendly Name", Variant(Info->Description), adBSTR, kInfo);
  P.Add("Provider Name", Variant(Info->Name), adBSTR, kInfo);
  P.Add("Provider Version", Variant("04.00.0000"), adBSTR, kInfo);
  P.Add("OLE DB Version", Variant("02.60"), adBSTR, kInfo);
  // Tells what was really opened, which can differ from the Mode asked for when the file is
  // write-protected.
  P.Add("Read-Only Data Source", Variant(ReadOnly), adBoolean, kInfo);
  P.Add("Schema Term", Variant("Schema"), adBSTR, kInfo);
  P.Add("Catalog Term", Variant("Database"), adBSTR, kInfo);
  P.Add("Procedure Term", Variant("STORED QUERY"), adBSTR, kInfo);
  P.Add("Table Term", Variant("Table"), adBSTR, kInfo);
  P.Add("Identifier Case Sensitivity", Variant(8), adInteger, kInfo);
  P.Add("Transaction DDL", Variant(8), adInteger, kInfo);
  P.Add("Multiple Results", Variant(0), adInteger, kInfo);
  P.Add("Active Sessions", Variant(128), adInteger, kInfo);
  return S;
}

void CreateDatabase(const std::string& ConnectionString) {
  std::string Source = ConnectionItem(ConnectionString, "Data Source");
  if (!ConnectionItem(ConnectionString, "Jet OLEDB:Database Password").empty() ||
      SameText(Trim(ConnectionItem(ConnectionString, "Jet OLEDB:Encrypt Database")), "True"))
    Raise(E_FAIL_,
          "Database passwords and encryption are not supported: this provider does not encrypt.");
  std::string Path = Source.empty() ? std::string() : ExpandFileName(ToNativePath(Source));
  if (Path.empty()) Raise(E_FAIL_, "The new database is not named: 'Data Source' is empty.");
  if (FileExists(Path) || DirectoryExists(Path)) Raise(E_FAIL_, "Database already exists.");
  sqlite3* Db = nullptr;
  int Rc =
      sqlite3_open_v2(Path.c_str(), &Db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, nullptr);
  std::string Msg = Db ? sqlite3_errmsg(Db) : "out of memory";
  if (Rc == SQLITE_OK) {
    // The file exists on the disk from here on: an empty database is written.
    SqliteSession Probe;
    std::string Sql =
        "PRAGMA page_size = 65536; PRAGMA auto_vacuum = INCREMENTAL; " + Probe.CatalogTableSql();
    Rc = sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, nullptr);
    if (Rc != SQLITE_OK) Msg = sqlite3_errmsg(Db);
  }
  sqlite3_close_v2(Db);
  if (Rc != SQLITE_OK) {
    // Removes the partial file after the handle is closed, so that another attempt is not refused
    // because the database already exists.
    DeleteFile(Path);
    Raise(E_FAIL_, "Could not create the database '" + Path + "': " + Msg);
  }
}

}  // namespace

const ProviderOps kSqliteProvider = {"Microsoft.Jet.OLEDB.4.0", InitProperties, Open,
                                     CreateDatabase};

}  // namespace Ado::Detail
