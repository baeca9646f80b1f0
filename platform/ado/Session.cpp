// The SQLite session and the value conversions between the provider's types and
// SQLite's storage classes.
#include <cmath>
#include <cstdio>

#include "platform/ado/Connection.h"
#include "platform/ado/Internal.h"
#include "platform/ado/SqliteValues.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace Ado {

void Raise(int32_t Number, const std::string& Description, Connection* Conn,
           const std::string& Source, int32_t NativeError) {
  if (Conn) Conn->Fail(Number, Description, Source, NativeError);
  throw EOleException(Description, Number, Source.empty() ? Detail::kProviderSource : Source);
}

namespace Detail {

Statement::Statement(sqlite3* Db, std::string_view Sql) : FDb(Db) {
  if (sqlite3_prepare_v2(Db, Sql.data(), static_cast<int>(Sql.size()), &FStmt, nullptr) !=
      SQLITE_OK) {
    std::string Msg = sqlite3_errmsg(Db);
    int Code = sqlite3_extended_errcode(Db);
    sqlite3_finalize(FStmt);
    FStmt = nullptr;
    int32_t Number = DB_E_ERRORSINCOMMAND;
    if (Msg.rfind("no such table", 0) == 0) Number = DB_E_NOTABLE;
    throw EOleException(Msg, Number, kProviderSource);
    (void)Code;
  }
}

Statement::~Statement() {
  sqlite3_finalize(FStmt);
}

bool Statement::Step() {
  int Rc = sqlite3_step(FStmt);
  if (Rc == SQLITE_ROW) return true;
  if (Rc == SQLITE_DONE) return false;
  int Ext = sqlite3_extended_errcode(FDb);
  std::string Msg = sqlite3_errmsg(FDb);
  sqlite3_reset(FStmt);
  int32_t Number = E_FAIL_;
  if ((Ext & 0xff) == SQLITE_CONSTRAINT) Number = DB_E_INTEGRITYVIOLATION;
  if ((Ext & 0xff) == SQLITE_READONLY) Msg = "Cannot update. Database or object is read-only.";
  if ((Ext & 0xff) == SQLITE_BUSY || (Ext & 0xff) == SQLITE_LOCKED ||
      Ext == SQLITE_READONLY_DBMOVED) {
    RaiseSqliteFailure(FDb, Ext);
  }
  throw EOleException(Msg, Number, kProviderSource);
}

void Statement::Reset() {
  // A failed step raised (and reset) already; what reset answers now is new.
  int Rc = sqlite3_reset(FStmt);
  sqlite3_clear_bindings(FStmt);
  if (Rc != SQLITE_OK) {
    std::string Msg = sqlite3_errmsg(FDb);
    throw EOleException(Msg, E_FAIL_, kProviderSource);
  }
}

namespace {
// Raises a failed bind of a value of Size bytes (0 for numbers) to parameter Index.
void CheckBind(sqlite3* Db, int Rc, int Index, int64_t Size, const ColumnInfo* Column) {
  if (Rc == SQLITE_OK) return;
  if (Rc == SQLITE_TOOBIG)
    RaiseTooBig(Column ? Column->Name : "?" + IntToStr(Index), Size,
                sqlite3_limit(Db, SQLITE_LIMIT_LENGTH, -1));
  if (Rc == SQLITE_RANGE)
    throw EOleException("Parameter " + IntToStr(Index) + " does not exist in the statement.",
                        DB_E_ERRORSINCOMMAND, kProviderSource);
  throw EOleException(sqlite3_errstr(Rc), E_FAIL_, kProviderSource);
}
}  // namespace

void Statement::BindText(int Index, std::string_view Text) {
  CheckBind(
      FDb,
      sqlite3_bind_text64(FStmt, Index, Text.data(), Text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
      Index, static_cast<int64_t>(Text.size()), nullptr);
}
void Statement::BindInt(int Index, int64_t Value) {
  CheckBind(FDb, sqlite3_bind_int64(FStmt, Index, Value), Index, 0, nullptr);
}
void Statement::BindNull(int Index) {
  CheckBind(FDb, sqlite3_bind_null(FStmt, Index), Index, 0, nullptr);
}

std::string Statement::Text(int Column) const {
  const unsigned char* P = sqlite3_column_text(FStmt, Column);
  int N = sqlite3_column_bytes(FStmt, Column);
  return P ? std::string(reinterpret_cast<const char*>(P), static_cast<size_t>(N)) : std::string();
}

void Session::Fail(const std::string& Context) const {
  std::string Msg = Db ? sqlite3_errmsg(Db) : Detail::kObjectClosed;
  throw EOleException(Context.empty() ? Msg : Context + ": " + Msg, E_FAIL_, kProviderSource);
}

void Session::ReleaseValueStreams() const {
  for (SqliteValueStream* S : ValueStreams) S->Release();
}

void Session::SetBusyTimeout(int Ms) {
  BusyTimeoutMs = Ms;
  if (Db) sqlite3_busy_timeout(Db, Ms);
}

void Session::Exec(std::string_view Sql) const {
  Statement S(Db, Sql);
  while (S.Step()) {
  }
}

bool Session::TableExists(std::string_view Name) const {
  Statement S(
      Db,
      "SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE");
  S.BindText(1, Name);
  return S.Step();
}

bool Session::CatalogExists() const {
  return TableExists(kCatalogTable);
}

void Session::EnsureCatalog() const {
  if (CatalogExists()) return;
  Exec(std::string("CREATE TABLE ") + kCatalogTable +
       " (Kind TEXT NOT NULL, Parent TEXT NOT NULL DEFAULT '', Name TEXT NOT NULL COLLATE NOCASE,"
       " Definition TEXT, Flags INTEGER NOT NULL DEFAULT 0, DateCreated TEXT, DateModified TEXT,"
       " PRIMARY KEY (Kind, Parent, Name))");
}

Session& CheckSession(const std::shared_ptr<Session>& S) {
  if (!S || !S->Db) Raise(adErrObjectClosed, Detail::kObjectClosed);
  return *S;
}

// Dates ------------------------------------------------------------------------------

std::string DateToIso(TDateTime Value, DataTypeEnum Type) {
  int Y, M, D, H, N, S, Ms;
  DecodeDateTime(Value, Y, M, D, H, N, S, Ms);
  char Buf[40];
  if (Type == adDBDate) {
    std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d", Y, M, D);
  } else if (Type == adDBTime) {
    if (Ms)
      std::snprintf(Buf, sizeof Buf, "%02d:%02d:%02d.%03d", H, N, S, Ms);
    else
      std::snprintf(Buf, sizeof Buf, "%02d:%02d:%02d", H, N, S);
  } else if (Ms) {
    std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", Y, M, D, H, N, S, Ms);
  } else {
    std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d %02d:%02d:%02d", Y, M, D, H, N, S);
  }
  return Buf;
}

namespace {
// Reads up to MaxDigits digits.
bool ReadNum(std::string_view T, size_t& I, int& V, int MaxDigits = 4) {
  size_t Start = I;
  V = 0;
  while (I < T.size() && I - Start < static_cast<size_t>(MaxDigits) && T[I] >= '0' && T[I] <= '9')
    V = V * 10 + (T[I++] - '0');
  return I > Start;
}

bool ReadTime(std::string_view T, size_t& I, TDateTime& Time) {
  int H = 0, N = 0, S = 0, Ms = 0;
  if (!ReadNum(T, I, H, 2) || I >= T.size() || T[I] != ':') return false;
  ++I;
  if (!ReadNum(T, I, N, 2)) return false;
  if (I < T.size() && T[I] == ':') {
    ++I;
    if (!ReadNum(T, I, S, 2)) return false;
    if (I < T.size() && T[I] == '.') {
      ++I;
      size_t St = I;
      int F = 0;
      ReadNum(T, I, F, 3);
      for (size_t K = I - St; K < 3; ++K) F *= 10;
      Ms = F;
      while (I < T.size() && T[I] >= '0' && T[I] <= '9') ++I;
    }
  }
  while (I < T.size() && T[I] == ' ') ++I;
  if (I < T.size()) {
    std::string Rest = UpperCase(T.substr(I));
    if (Rest == "PM" || Rest == "P") {
      if (H < 12) H += 12;
      I = T.size();
    } else if (Rest == "AM" || Rest == "A") {
      if (H == 12) H = 0;
      I = T.size();
    }
  }
  return TryEncodeTime(H, N, S, Ms, Time);
}
}  // namespace

bool IsoToDate(std::string_view Text, TDateTime& Value) {
  std::string_view T = Text;
  while (!T.empty() && T.front() == ' ') T.remove_prefix(1);
  while (!T.empty() && T.back() == ' ') T.remove_suffix(1);
  size_t I = 0;
  int Y, M, D;
  TDateTime Date = 0, Time = 0;
  size_t Save = I;
  if (ReadNum(T, I, Y, 4) && I - Save == 4 && I < T.size() && T[I] == '-') {
    ++I;
    if (!ReadNum(T, I, M, 2) || I >= T.size() || T[I] != '-') return false;
    ++I;
    if (!ReadNum(T, I, D, 2) || !TryEncodeDate(Y, M, D, Date)) return false;
    if (I < T.size() && (T[I] == ' ' || T[I] == 'T')) {
      ++I;
      if (!ReadTime(T, I, Time)) return false;
    }
    if (I != T.size()) return false;
    Value = ComposeDateTime(Date, Time);
    return true;
  }
  I = 0;
  if (ReadTime(T, I, Time) && I == T.size()) {
    Value = Time;
    return true;
  }
  return false;
}

bool ParseUsDate(std::string_view Text, TDateTime& Value) {
  if (IsoToDate(Text, Value)) return true;
  std::string_view T = Text;
  while (!T.empty() && T.front() == ' ') T.remove_prefix(1);
  while (!T.empty() && T.back() == ' ') T.remove_suffix(1);
  size_t I = 0;
  int M, D, Y;
  TDateTime Date = 0, Time = 0;
  if (!ReadNum(T, I, M, 2) || I >= T.size() || (T[I] != '/' && T[I] != '-' && T[I] != '.'))
    return false;
  char Sep = T[I++];
  if (!ReadNum(T, I, D, 2) || I >= T.size() || T[I] != Sep) return false;
  ++I;
  size_t YStart = I;
  if (!ReadNum(T, I, Y, 4)) return false;
  if (I - YStart <= 2) Y += Y < 30 ? 2000 : 1900;
  if (!TryEncodeDate(Y, M, D, Date)) return false;
  while (I < T.size() && T[I] == ' ') ++I;
  if (I < T.size() && !ReadTime(T, I, Time)) return false;
  if (I != T.size()) return false;
  Value = ComposeDateTime(Date, Time);
  return true;
}

std::string NowIso() {
  return DateToIso(Now(), adDBTimeStamp);
}

// Values ------------------------------------------------------------------------------

namespace {
[[noreturn]] void CannotConvert(const ColumnInfo* C, const Variant& V) {
  std::string Text;
  try {
    Text = V.IsBytes() ? std::string("binary data") : V.AsString();
  } catch (...) {
    Text = "array";
  }
  if (Text.size() > 40) Text = Text.substr(0, 40) + "...";
  Raise(DB_E_CANTCONVERTVALUE, "Data type mismatch: the value '" + Text + "' does not fit field '" +
                                   (C ? C->Name : std::string("?")) + "'.");
}

bool IsIntegerType(DataTypeEnum T) {
  return T == adInteger || T == adSmallInt || T == adTinyInt || T == adUnsignedTinyInt ||
         T == adUnsignedSmallInt || T == adUnsignedInt || T == adBigInt || T == adUnsignedBigInt;
}
bool IsFloatType(DataTypeEnum T) {
  return T == adDouble || T == adSingle || T == adCurrency || T == adNumeric || T == adDecimal ||
         T == adVarNumeric;
}
bool IsDateType(DataTypeEnum T) {
  return T == adDate || T == adDBDate || T == adDBTime || T == adDBTimeStamp || T == adFileTime;
}
bool IsBinaryType(DataTypeEnum T) {
  return T == adBinary || T == adVarBinary || T == adLongVarBinary;
}

double TextToDouble(const ColumnInfo* C, const Variant& V) {
  const std::string& S = V.Bytes();
  double D;
  if (TryStrToFloat(S, D, InvariantFormatSettings()) || TryStrToFloat(S, D)) return D;
  CannotConvert(C, V);
}

std::string NormalizeGuid(const ColumnInfo* C, const Variant& V) {
  std::string S = UpperCase(Trim(V.AsString()));
  if (V.IsBytes() && V.Bytes().size() == 16) {
    const unsigned char* B = reinterpret_cast<const unsigned char*>(V.Bytes().data());
    char Buf[40];
    std::snprintf(Buf, sizeof Buf,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", B[3],
                  B[2], B[1], B[0], B[5], B[4], B[7], B[6], B[8], B[9], B[10], B[11], B[12], B[13],
                  B[14], B[15]);
    return Buf;
  }
  if (S.size() == 36) S = "{" + S + "}";
  bool Ok = S.size() == 38 && S[0] == '{' && S[37] == '}';
  for (size_t I = 1; Ok && I < 37; ++I) {
    bool Dash = I == 9 || I == 14 || I == 19 || I == 24;
    Ok = Dash ? S[I] == '-' : std::isxdigit(static_cast<unsigned char>(S[I])) != 0;
  }
  if (!Ok) CannotConvert(C, V);
  return S;
}
}  // namespace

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

void BindValue(sqlite3_stmt* Stmt, int Index, const Variant& Value, const ColumnInfo* Column) {
  sqlite3* Db = sqlite3_db_handle(Stmt);
  if (Value.IsNullOrEmpty()) {
    CheckBind(Db, sqlite3_bind_null(Stmt, Index), Index, 0, Column);
    return;
  }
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
      if (T == adCurrency) D = std::round(D * 10000.0) / 10000.0;
      Rc = sqlite3_bind_double(Stmt, Index, D);
    } else if (IsDateType(T)) {
      TDateTime D;
      if (Value.IsText()) {
        if (!IsoToDate(Value.Bytes(), D) && !TryStrToDateTime(Value.Bytes(), D) &&
            !ParseUsDate(Value.Bytes(), D))
          CannotConvert(Column, Value);
      } else {
        D = Value.AsDateTime();
      }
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
    CannotConvert(Column, Value);
  }
  CheckBind(Db, Rc, Index, Size, Column);
}

Variant ReadValue(sqlite3_stmt* Stmt, int Col, const ColumnInfo* Column) {
  int St = sqlite3_column_type(Stmt, Col);
  if (St == SQLITE_NULL) return Variant::Null();
  DataTypeEnum T = Column ? Column->Type : TypeOfStorageClass(St);
  auto Text = [&] {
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
      if (T == adBigInt || T == adUnsignedBigInt || V < INT32_MIN || V > INT32_MAX)
        return Variant(V);
      return Variant(static_cast<int>(V));
    }
    if (St == SQLITE_FLOAT) return Variant(sqlite3_column_double(Stmt, Col));
    return Variant(Text());
  }
  if (T == adBoolean) {
    if (St == SQLITE_INTEGER || St == SQLITE_FLOAT)
      return Variant(sqlite3_column_double(Stmt, Col) != 0);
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

// Tables ------------------------------------------------------------------------------

bool TableHasRowId(const Session& S, const std::string& Table, std::string* RowIdColumn) {
  Statement Q(S.Db,
              "SELECT sql, type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE AND type IN "
              "('table','view')");
  Q.BindText(1, Table);
  if (!Q.Step()) return false;
  if (Q.Text(1) != "table") return false;
  std::string Sql = UpperCase(Q.Text(0));
  if (Sql.find("WITHOUT ROWID") != std::string::npos) return false;
  if (RowIdColumn) {
    RowIdColumn->clear();
    for (auto& C : ReadTableColumns(S, Table))
      if (C.RowIdAlias) *RowIdColumn = C.Info.Name;
  }
  return true;
}

std::vector<TableColumn> ReadTableColumns(const Session& S, const std::string& Table) {
  std::vector<TableColumn> R;
  std::string TableSql;
  {
    Statement Q(S.Db, "SELECT sql FROM sqlite_master WHERE name = ?1 COLLATE NOCASE");
    Q.BindText(1, Table);
    if (Q.Step()) TableSql = UpperCase(Q.Text(0));
  }
  Statement Q(S.Db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
  Q.BindText(1, Table);
  int PkCount = 0;
  while (Q.Step()) {
    TableColumn C;
    C.Info.Name = Q.Text(0);
    C.DeclType = Q.Text(1);
    C.NotNull = Q.Int(2) != 0;
    C.HasDefault = !Q.IsNull(3);
    C.DefaultSql = Q.Text(3);
    C.PrimaryKeyOrder = static_cast<int>(Q.Int(4));
    if (C.PrimaryKeyOrder) ++PkCount;
    ColumnType T = ColumnTypeOfDecl(C.DeclType);
    C.Info.Type = T.Type;
    C.Info.DefinedSize = T.DefinedSize;
    C.Info.Precision = T.Precision;
    C.Info.NumericScale = T.NumericScale;
    C.Long = T.Long;
    C.Info.BaseTable = Table;
    C.Info.BaseColumn = C.Info.Name;
    int A = adFldUpdatable;
    if (!C.NotNull && !C.PrimaryKeyOrder) A |= adFldIsNullable | adFldMayBeNull;
    if (T.Fixed) A |= adFldFixed;
    if (T.Long) A |= adFldLong | adFldMayDefer;
    C.Info.Attributes = A;
    R.push_back(C);
  }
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
  if (Table.size() && R.empty()) {
    // Table names reach pragma_table_info as values, so an unknown name gives no rows.
  }
  return R;
}

std::string JetDefaultText(const TableColumn& C) {
  if (!C.HasDefault) return {};
  std::string D = Trim(C.DefaultSql);
  if (SameText(D, "NULL")) return {};
  // Parenthesised expressions: one level.
  if (D.size() >= 2 && D.front() == '(' && D.back() == ')') D = Trim(D.substr(1, D.size() - 2));
  if (D.size() >= 2 && D.front() == '\'' && D.back() == '\'') {
    std::string Inner = DequotedStr(D, '\'');
    DataTypeEnum T = C.Info.Type;
    if (T == adDBTimeStamp || T == adDBDate || T == adDBTime || T == adDate) {
      TDateTime V;
      if (IsoToDate(Inner, V)) {
        int Y, M, Dd, H, N, S, Ms;
        DecodeDateTime(V, Y, M, Dd, H, N, S, Ms);
        std::string Out = "#" + IntToStr(M) + "/" + IntToStr(Dd) + "/" + IntToStr(Y);
        if (H || N || S) {
          char Buf[16];
          std::snprintf(Buf, sizeof Buf, " %d:%02d:%02d", H, N, S);
          Out += Buf;
        }
        return Out + "#";
      }
    }
    return "\"" + Inner + "\"";
  }
  if (SameText(D, "CURRENT_TIMESTAMP")) return "Now()";
  if (SameText(D, "CURRENT_DATE")) return "Date()";
  if (SameText(D, "CURRENT_TIME")) return "Time()";
  return D;
}

std::vector<StoredQuery> ReadStoredQueries(const Session& S) {
  std::vector<StoredQuery> R;
  if (!S.CatalogExists()) return R;
  Statement Q(S.Db, std::string("SELECT Name, Definition, DateCreated, DateModified FROM ") +
                        kCatalogTable + " WHERE Kind = 'P' ORDER BY Name");
  while (Q.Step()) R.push_back({Q.Text(0), Q.Text(1), Q.Text(2), Q.Text(3)});
  return R;
}

bool FindStoredQuery(const Session& S, std::string_view Name, StoredQuery* Query) {
  if (!S.CatalogExists()) return false;
  Statement Q(S.Db, std::string("SELECT Name, Definition, DateCreated, DateModified FROM ") +
                        kCatalogTable + " WHERE Kind = 'P' AND Name = ?1 COLLATE NOCASE");
  Q.BindText(1, Name);
  if (!Q.Step()) return false;
  if (Query) *Query = {Q.Text(0), Q.Text(1), Q.Text(2), Q.Text(3)};
  return true;
}

}  // namespace Detail
}  // namespace Ado
