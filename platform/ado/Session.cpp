// The provider-neutral parts of a session: errors, statements run to their end,
// the catalog table (stored queries, dates, index flags), date texts and the value
// conversions every provider shares.
#include <cmath>
#include <cstdio>

#include "platform/ado/Connection.h"
#include "platform/ado/detail/Internal.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace Ado {

// Throws on every path, so callers need no return after it. With a Conn the error is recorded
// there first, with Source as passed; only the exception replaces an empty Source by the
// provider's own.
void Raise(int32_t Number, const std::string& Description, Connection* Conn,
           const std::string& Source, int32_t NativeError) {
  if (Conn) Conn->Fail(Number, Description, Source, NativeError);
  throw EOleException(Description, Number, Source.empty() ? Detail::kProviderSource : Source);
}

namespace Detail {

// Steps until no row is left and discards the rows, so a statement that returns some still runs to
// its end.
void Session::Exec(std::string_view Sql) {
  auto S = Prepare(Sql);
  while (S->Step()) {
  }
}

std::string Session::TranslateSql(std::string_view Sql) {
  // The dialect is made for this one text and must stay alive until the translation returns, as
  // only a plain pointer to it is handed on.
  auto D = NewDialect(Sql);
  return Ado::TranslateSql(Sql, D.get());
}

void Session::EnsureCatalog() {
  if (!CatalogExists()) Exec(CatalogTableSql());
}

static std::string SavepointName(int Level) {
  return "mox_" + IntToStr(Level);
}

void Session::BeginLevel(int Level) {
  // Level 1 becomes a savepoint when a transaction is already open on this session, since a second
  // BEGIN inside it would not nest. CommitLevel and RollbackLevel read the flag later, so it is
  // set only here and must hold until level 1 ends.
  if (Level == 1) OuterLevelIsSavepoint = InTransaction();
  const bool Savepoint = Level > 1 || OuterLevelIsSavepoint;
  RunTransactionControl(Savepoint ? "SAVEPOINT " + SavepointName(Level) : std::string("BEGIN"));
}

void Session::CommitLevel(int Level) {
  const bool Savepoint = Level > 1 || OuterLevelIsSavepoint;
  // Has to choose by the same test as BeginLevel. Releasing a savepoint at level 1 leaves the
  // transaction that was open before it still open.
  RunTransactionControl(Savepoint ? "RELEASE SAVEPOINT " + SavepointName(Level)
                                  : std::string("COMMIT"));
}

void Session::RollbackLevel(int Level) {
  if (Level == 1 && !OuterLevelIsSavepoint) {
    RunTransactionControl("ROLLBACK");
    return;
  }
  // ROLLBACK TO undoes the work but keeps the savepoint itself, so a RELEASE must follow. Without
  // it the name would stay on the stack after the level has ended.
  RunTransactionControl("ROLLBACK TO SAVEPOINT " + SavepointName(Level));
  RunTransactionControl("RELEASE SAVEPOINT " + SavepointName(Level));
}

// Reads the column's name, NotNull and PrimaryKeyOrder, so these must be filled in before the
// call. Attributes are built anew and replace what was there.
void SetColumnType(TableColumn& C, const ColumnType& T, const std::string& Table) {
  C.Info.Type = T.Type;
  C.Info.DefinedSize = T.DefinedSize;
  C.Info.Precision = T.Precision;
  C.Info.NumericScale = T.NumericScale;
  C.Long = T.Long;
  C.Info.BaseTable = Table;
  C.Info.BaseColumn = C.Info.Name;
  int A = adFldUpdatable;
  // A key column counts as not nullable even when its declaration lacks NOT NULL.
  if (!C.NotNull && !C.PrimaryKeyOrder) A |= adFldIsNullable | adFldMayBeNull;
  if (T.Fixed) A |= adFldFixed;
  if (T.Long) A |= adFldLong | adFldMayDefer;
  C.Info.Attributes = A;
}

Session& CheckSession(const std::shared_ptr<Session>& S) {
  // Raise throws, so the dereference below is reached only with a session that exists and is open.
  if (!S || !S->IsOpen()) Raise(adErrObjectClosed, Detail::kObjectClosed);
  return *S;
}

std::string GroupedNumber(int64_t Value) {
  std::string Digits = std::to_string(Value < 0 ? -Value : Value);
  std::string Out;
  for (size_t I = 0; I < Digits.size(); ++I) {
    if (I && (Digits.size() - I) % 3 == 0) Out += ',';
    Out += Digits[I];
  }
  return Value < 0 ? "-" + Out : Out;
}

void RaiseTooBig(const std::string& Column, int64_t Size, int64_t Room) {
  // A negative Room is shown as 0 bytes.
  Raise(DB_E_DATAOVERFLOW, "The value of field '" + Column + "' (" + GroupedNumber(Size) +
                               " bytes) is larger than this database can hold in one value (" +
                               GroupedNumber(std::max<int64_t>(Room, 0)) + " bytes)");
}

// Dates ------------------------------------------------------------------------------

std::string DateToIso(TDateTime Value, DataTypeEnum Type) {
  int Y, M, D, H, N, S, Ms;
  DecodeDateTime(Value, Y, M, D, H, N, S, Ms);
  char Buf[40];
  // The type decides which parts are written: adDBDate drops the time, adDBTime drops the date,
  // and other types get both. Milliseconds appear only when they are not zero, so whole seconds
  // keep the shorter form.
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
      // Scales a short fraction to milliseconds: ".5" reads F = 5 from one digit and is multiplied
      // twice to 500. Digits after the third are skipped, not rounded.
      for (size_t K = I - St; K < 3; ++K) F *= 10;
      Ms = F;
      while (I < T.size() && T[I] >= '0' && T[I] <= '9') ++I;
    }
  }
  while (I < T.size() && T[I] == ' ') ++I;
  if (I < T.size()) {
    std::string Rest = UpperCase(T.substr(I));
    if (Rest == "PM" || Rest == "P") {
      // Twelve is the special hour: 12:30 PM stays 12 and 12:30 AM becomes 0, while 1:15 PM
      // becomes 13.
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

// Takes a date, a date with a time after a blank or "T", or a time alone. Value is assigned only
// on success, which lets ParseUsDate go on to its own forms after a failure here.
bool IsoToDate(std::string_view Text, TDateTime& Value) {
  std::string_view T = Text;
  while (!T.empty() && T.front() == ' ') T.remove_prefix(1);
  while (!T.empty() && T.back() == ' ') T.remove_suffix(1);
  size_t I = 0;
  int Y, M, D;
  TDateTime Date = 0, Time = 0;
  size_t Save = I;
  // Four digits and a dash settle that this is a date, and from there a mistake returns false at
  // once. Text such as "12:30" yields only two digits and falls through to the time-only attempt,
  // which starts again from the first character.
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
    // A time alone has no day part, so Value is just the fraction of a day.
    Value = Time;
    return true;
  }
  return false;
}

bool ParseUsDate(std::string_view Text, TDateTime& Value) {
  // ISO forms go first, so "2024-03-05" is never tried as month, day, year.
  if (IsoToDate(Text, Value)) return true;
  std::string_view T = Text;
  while (!T.empty() && T.front() == ' ') T.remove_prefix(1);
  while (!T.empty() && T.back() == ' ') T.remove_suffix(1);
  size_t I = 0;
  int M, D, Y;
  TDateTime Date = 0, Time = 0;
  if (!ReadNum(T, I, M, 2) || I >= T.size() || (T[I] != '/' && T[I] != '-' && T[I] != '.'))
    return false;
  // The second separator must equal the first: "3/5/2024" passes and "3/5-2024" does not.
  char Sep = T[I++];
  if (!ReadNum(T, I, D, 2) || I >= T.size() || T[I] != Sep) return false;
  ++I;
  size_t YStart = I;
  if (!ReadNum(T, I, Y, 4)) return false;
  // Years of one or two digits get a century: 29 becomes 2029 and 30 becomes 1930. The digit count
  // decides, not the value, so "0029" stays the year 29.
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

void CannotConvert(const ColumnInfo* C, const Variant& V) {
  std::string Text;
  try {
    // Bytes are named rather than printed, which keeps raw binary out of the message.
    Text = V.IsBytes() ? std::string("binary data") : V.AsString();
  } catch (...) {
    // Only the message needs the value's text; an array has none.
    DebugLogDropped("the text of a value that does not convert");
    Text = "array";
  }
  if (Text.size() > 40) Text = Text.substr(0, 40) + "...";
  // Leaves by the exception from Raise. TextToDouble and NormalizeGuid rely on this, as they have
  // no result to return after calling it. C may be null, and the field then shows as "?".
  Raise(DB_E_CANTCONVERTVALUE, "Data type mismatch: the value '" + Text + "' does not fit field '" +
                                   (C ? C->Name : std::string("?")) + "'.");
}

bool IsIntegerType(DataTypeEnum T) {
  return T == adInteger || T == adSmallInt || T == adTinyInt || T == adUnsignedTinyInt ||
         T == adUnsignedSmallInt || T == adUnsignedInt || T == adBigInt || T == adUnsignedBigInt;
}
bool IsFloatType(DataTypeEnum T) {
  // Currency and the exact decimal types count as floats here, next to the binary ones.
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
  // The invariant format is tried first, so "1.5" reads the same under every locale. Only text it
  // rejects is read again with the current settings.
  if (TryStrToFloat(S, D, InvariantFormatSettings()) || TryStrToFloat(S, D)) return D;
  CannotConvert(C, V);
}

// Both inputs, 16 raw bytes or text with or without braces, end in one form: braces and upper
// case, 38 characters. Results can therefore be compared as plain text.
std::string NormalizeGuid(const ColumnInfo* C, const Variant& V) {
  std::string S = UpperCase(Trim(V.AsString()));
  if (V.IsBytes() && V.Bytes().size() == 16) {
    const unsigned char* B = reinterpret_cast<const unsigned char*>(V.Bytes().data());
    char Buf[40];
    // The first three groups are stored low byte first and are turned round: bytes 78 56 34 12
    // print as 12345678. The last eight bytes keep their order.
    std::snprintf(Buf, sizeof Buf,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", B[3],
                  B[2], B[1], B[0], B[5], B[4], B[7], B[6], B[8], B[9], B[10], B[11], B[12], B[13],
                  B[14], B[15]);
    return Buf;
  }
  if (S.size() == 36) S = "{" + S + "}";
  bool Ok = S.size() == 38 && S[0] == '{' && S[37] == '}';
  for (size_t I = 1; Ok && I < 37; ++I) {
    // Positions count the opening brace as 0, so groups of 8, 4, 4 and 4 digits put the dashes at
    // 9, 14, 19 and 24.
    bool Dash = I == 9 || I == 14 || I == 19 || I == 24;
    Ok = Dash ? S[I] == '-' : std::isxdigit(static_cast<unsigned char>(S[I])) != 0;
  }
  if (!Ok) CannotConvert(C, V);
  return S;
}

// Defaults and the catalog table --------------------------------------------------------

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
        // Builds a Jet date literal with the month first: '2024-03-05 14:07:09' becomes #3/5/2024
        // 14:07:09#. A time of midnight is left out.
        std::string Out = "#" + IntToStr(M) + "/" + IntToStr(Dd) + "/" + IntToStr(Y);
        if (H || N || S) {
          char Buf[16];
          std::snprintf(Buf, sizeof Buf, " %d:%02d:%02d", H, N, S);
          Out += Buf;
        }
        return Out + "#";
      }
    }
    // Also reached by a date column whose text does not parse, which is then shown as an ordinary
    // quoted string.
    return "\"" + Inner + "\"";
  }
  if (SameText(D, "CURRENT_TIMESTAMP")) return "Now()";
  if (SameText(D, "CURRENT_DATE")) return "Date()";
  if (SameText(D, "CURRENT_TIME")) return "Time()";
  return D;
}

namespace {
// QueryOf reads these columns by position, so their order must match its indexes and the field
// order of StoredQuery.
constexpr const char* kEntryColumns = "Name, Definition, DateCreated, DateModified";
StoredQuery QueryOf(Statement& Q) {
  return {Q.Text(0), Q.Text(1), Q.Text(2), Q.Text(3)};
}
}  // namespace

std::vector<StoredQuery> ReadStoredQueries(Session& S) {
  std::vector<StoredQuery> R;
  // Reading does not create the catalog; without one there are simply no stored queries.
  if (!S.CatalogExists()) return R;
  auto Q = S.Prepare(std::string("SELECT ") + kEntryColumns + " FROM " + kCatalogTable +
                     " WHERE Kind = 'P' ORDER BY Name");
  while (Q->Step()) R.push_back(QueryOf(*Q));
  return R;
}

bool FindStoredQuery(Session& S, std::string_view Name, StoredQuery* Query) {
  if (!S.CatalogExists()) return false;
  auto Q = S.Prepare(std::string("SELECT ") + kEntryColumns + " FROM " + kCatalogTable +
                     " WHERE Kind = 'P' AND lower(Name) = lower(?1)");
  Q->BindText(1, Name);
  if (!Q->Step()) return false;
  // Query may be null when only existence matters, and it is left untouched when nothing matches.
  if (Query) *Query = QueryOf(*Q);
  return true;
}

void ForgetCatalogEntry(Session& S, const char* Kind, const std::string& Name,
                        const std::string& Parent) {
  if (S.ReadOnly || !S.CatalogExists()) return;
  auto Q = S.Prepare(std::string("DELETE FROM ") + kCatalogTable +
                     " WHERE Kind = ?1 AND lower(Name) = lower(?2)" +
                     (Parent.empty() ? "" : " AND lower(Parent) = lower(?3)"));
  Q->BindText(1, Kind);
  Q->BindText(2, Name);
  if (!Parent.empty()) Q->BindText(3, Parent);
  Q->Step();
}

void WriteCatalogEntry(Session& S, const char* Kind, const std::string& Parent,
                       const std::string& Name, const std::string* Definition, int Flags,
                       bool Created) {
  S.EnsureCatalog();
  std::string Now = NowIso();
  std::string Was;
  const std::string Entry =
      std::string(kCatalogTable) +
      " WHERE Kind = ?1 AND lower(Parent) = lower(?2) AND lower(Name) = lower(?3)";
  auto OnEntry = [&](const char* Verb) {
    auto Q = S.Prepare(Verb + Entry);
    Q->BindText(1, Kind);
    Q->BindText(2, Parent);
    Q->BindText(3, Name);
    return Q;
  };
  // The old creation date has to be read before the DELETE removes its row. The statement lives
  // only inside this if, so it is gone before the next one runs.
  if (auto Q = OnEntry("SELECT DateCreated FROM "); Q->Step()) Was = Q->Text(0);
  OnEntry("DELETE FROM ")->Step();
  auto Q = S.Prepare(std::string("INSERT INTO ") + kCatalogTable +
                     " (Kind, Parent, Name, Definition, Flags, DateCreated, DateModified) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  Q->BindText(1, Kind);
  Q->BindText(2, Parent);
  Q->BindText(3, Name);
  if (Definition)
    Q->BindText(4, *Definition);
  else
    Q->BindNull(4);
  Q->BindInt(5, Flags);
  // A rewritten entry keeps its first creation date unless the caller says the object is new or
  // there was no earlier entry.
  Q->BindText(6, Created || Was.empty() ? Now : Was);
  Q->BindText(7, Now);
  Q->Step();
}

void TouchTable(Session& S, const std::string& Name, bool Create) {
  if (S.ReadOnly) return;
  if (Create) {
    WriteCatalogEntry(S, "T", "", Name, nullptr, 0, true);
    return;
  }
  S.EnsureCatalog();
  // An UPDATE changes only an entry that exists, so a table without one stays without one. The
  // numbered parameters make the order of binding independent of their order in the text.
  auto Q = S.Prepare(std::string("UPDATE ") + kCatalogTable +
                     " SET DateModified = ?2 WHERE Kind = 'T' AND lower(Name) = lower(?1)");
  Q->BindText(1, Name);
  Q->BindText(2, NowIso());
  Q->Step();
}

}  // namespace Detail
}  // namespace Ado
