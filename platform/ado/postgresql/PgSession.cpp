// The server provider's session and statements: connecting with the connection
// string's items as libpq's parameters (never as one text, so no value can change
// what the others say), running statements with their parameters apart from the
// text, reading their results, transactions and the server's failures.
#include "platform/ado/postgresql/PgSession.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/ado/Connection.h"
#include "platform/ado/Properties.h"
#include "platform/ado/Providers.h"
#include "platform/ado/postgresql/PgProvider.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace Ado::Detail {

namespace {

// Type ids of the server's built-in types.
constexpr Oid kBoolOid = 16, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kOidOid = 26,
              kFloat4Oid = 700, kFloat8Oid = 701, kBpcharOid = 1042, kVarcharOid = 1043,
              kDateOid = 1082, kTimeOid = 1083, kTimestampOid = 1114, kTimestampTzOid = 1184,
              kNumericOid = 1700, kUuidOid = 2950, kTextOid = 25;

// The ADO type a value of a server type is read as when no column says.
DataTypeEnum TypeOfOid(Oid T) {
  // Used where no column is at hand, as for computed results. Numeric is read as a double, a time
  // or a date as a full timestamp, and a type not listed as text.
  switch (T) {
    case kInt2Oid:
    case kInt4Oid:
    case kOidOid:
      return adInteger;
    case kInt8Oid:
      return adBigInt;
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
      return adDouble;
    case kBoolOid:
      return adBoolean;
    case kByteaOid:
      return adLongVarBinary;
    case kDateOid:
    case kTimeOid:
    case kTimestampOid:
    case kTimestampTzOid:
      return adDBTimeStamp;
    case kUuidOid:
      return adGUID;
    default:
      return adVarWChar;
  }
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// The bytes of bytea's text form ("\x0a1b..."; the older escape form too).
std::string DecodeBytea(const char* P, size_t N) {
  // In the hex form two digits make one byte: \x0a1b has 6 characters, of which 4 are digits, and
  // gives the 2 bytes 0x0a and 0x1b.
  std::string Out;
  if (N >= 2 && P[0] == '\\' && P[1] == 'x') {
    Out.reserve((N - 2) / 2);
    for (size_t I = 2; I + 1 < N; I += 2)
      Out += static_cast<char>(HexDigit(P[I]) * 16 + HexDigit(P[I + 1]));
    return Out;
  }
  // In the escape form a doubled backslash is one backslash, and a backslash with three octal
  // digits is one byte: \101 gives 1*64 + 0*8 + 1 = 65, the letter A.
  for (size_t I = 0; I < N; ++I) {
    if (P[I] != '\\') {
      Out += P[I];
    } else if (I + 1 < N && P[I + 1] == '\\') {
      Out += '\\';
      ++I;
    } else if (I + 3 < N) {
      Out += static_cast<char>((P[I + 1] - '0') * 64 + (P[I + 2] - '0') * 8 + (P[I + 3] - '0'));
      I += 3;
    }
  }
  return Out;
}

// Seventeen significant digits are enough to read the same double back, at the price of texts such
// as 0.10000000000000001 for 0.1. The words for NaN and the infinities are those the server
// accepts as input.
std::string FormatDouble(double D) {
  if (std::isnan(D)) return "NaN";
  if (std::isinf(D)) return D > 0 ? "Infinity" : "-Infinity";
  char Buf[40];
  std::snprintf(Buf, sizeof Buf, "%.17g", D);
  return Buf;
}

// The statement's first word, upper case.
std::string FirstWord(std::string_view Sql) {
  for (const Token& T : Tokenize(Sql))
    if (T.K == Token::Word) return UpperCase(T.Text);
  return {};
}

// Neutral markers (?1, ?2 ...) as the server's ($1, $2 ...), outside strings, quoted
// names and comments.
std::string ServerMarkers(std::string_view Sql) {
  std::string Out;
  Out.reserve(Sql.size());
  size_t I = 0, N = Sql.size();
  // Each turn copies one quoted stretch, one line comment or one character. Only the question mark
  // of a marker is replaced; its digits are copied by the following turns, so ?12 becomes $12.
  while (I < N) {
    char C = Sql[I];
    if (C == '\'' || C == '"') {
      size_t J = I + 1;
      while (J < N) {
        // A doubled quote belongs to the text and does not end it: 'it''s ?1' is copied as one
        // stretch, and its ?1 stays as it is.
        if (Sql[J] == C) {
          if (J + 1 < N && Sql[J + 1] == C) {
            J += 2;
            continue;
          }
          break;
        }
        ++J;
      }
      // Takes in the closing quote. A text that is never closed is copied up to the end, and the
      // server then reports it.
      J = J < N ? J + 1 : N;
      Out.append(Sql.substr(I, J - I));
      I = J;
    } else if (C == '-' && I + 1 < N && Sql[I + 1] == '-') {
      size_t J = Sql.find('\n', I);
      J = J == std::string_view::npos ? N : J;
      Out.append(Sql.substr(I, J - I));
      // A question mark without a digit after it is no marker and passes unchanged, as the server
      // has operators written with it.
      I = J;
    } else if (C == '?' && I + 1 < N && Sql[I + 1] >= '0' && Sql[I + 1] <= '9') {
      Out += '$';
      ++I;
    } else {
      Out += C;
      ++I;
    }
  }
  return Out;
}

// A connection failure as one line: the server's own words when it gave some.
std::string TidyMessage(const char* Text) {
  // The search runs from the end, so when several connection attempts are reported in one text,
  // the words of the last one remain. Without either mark the whole text is kept. Line breaks and
  // tabs turn into blanks and runs of blanks into one.
  std::string T = Text ? Text : "";
  for (const char* Mark : {"FATAL:  ", "ERROR:  "}) {
    size_t P = T.rfind(Mark);
    if (P != std::string::npos) {
      T = T.substr(P + std::strlen(Mark));
      break;
    }
  }
  std::string Out;
  for (char C : T) {
    if (C == '\n' || C == '\t' || C == '\r') C = ' ';
    if (C == ' ' && (Out.empty() || Out.back() == ' ')) continue;
    Out += C;
  }
  return Trim(Out);
}

}  // namespace

// Frees the result held so far before taking over the other one. Without the self test an
// assignment to itself would free the result it is about to keep; clearing O makes sure that one
// owner is left to free it.
PgResult& PgResult::operator=(PgResult&& O) noexcept {
  if (this != &O) {
    PQclear(R);
    R = O.R;
    O.R = nullptr;
  }
  return *this;
}

// Gives the type in words like those of format_type, from the id and modifier that come with a
// result, without asking the server. Lengths are stored with 4 added: varchar(20) arrives as 24.
// Numeric packs both numbers: numeric(10,2) arrives as 10 * 65536 + 2 + 4 = 655366. A modifier of
// -1 means none was declared.
std::string PgTypeWords(Oid Type, int Modifier) {
  switch (Type) {
    case kBoolOid:
      return "boolean";
    case kByteaOid:
      return "bytea";
    case kInt8Oid:
      return "bigint";
    case kInt2Oid:
      return "smallint";
    case kInt4Oid:
    case kOidOid:
      return "integer";
    case kTextOid:
      return "text";
    case kFloat4Oid:
      return "real";
    case kFloat8Oid:
      return "double precision";
    case kBpcharOid:
      return Modifier > 4 ? "character(" + IntToStr(Modifier - 4) + ")" : "character(1)";
    case kVarcharOid:
      return Modifier > 4 ? "character varying(" + IntToStr(Modifier - 4) + ")"
                          : "character varying";
    case kDateOid:
      return "date";
    case kTimeOid:
      return "time without time zone";
    case kTimestampOid:
      return "timestamp without time zone";
    case kTimestampTzOid:
      return "timestamp with time zone";
    case kNumericOid:
      if (Modifier >= 4)
        return "numeric(" + IntToStr(((Modifier - 4) >> 16) & 0xffff) + "," +
               IntToStr((Modifier - 4) & 0xffff) + ")";
      return "numeric";
    case kUuidOid:
      return "uuid";
    default:
      return {};  // the values decide
  }
}

// Statements -----------------------------------------------------------------------------

PgStatement::PgStatement(PgSession& S, std::string_view Sql)
    : FSession(S), FSql(ServerMarkers(Sql)) {}

// Numbers count from 1, and 65535 is the most parameters the protocol can carry. The list grows up
// to the number asked for; slots skipped on the way hold no value, and Run sends them as NULL.
PgStatement::Param& PgStatement::Slot(int Index) {
  if (Index < 1 || Index > 65535)
    throw EOleException("Parameter " + IntToStr(Index) + " does not exist in the statement.",
                        DB_E_ERRORSINCOMMAND, kPgSource);
  if (FParams.size() < static_cast<size_t>(Index)) FParams.resize(static_cast<size_t>(Index));
  return FParams[static_cast<size_t>(Index - 1)];
}

// Turns the value into the text the server reads for the column's type; bytes alone are sent as
// they are. Without a column the value's own kind decides. A conversion error of the value is
// reported as one that names the column.
void PgStatement::Bind(int Index, const Variant& Value, const ColumnInfo* Column) {
  Param& P = Slot(Index);
  // Clears what an earlier binding left, including its Binary mark. A null or empty value returns
  // right after this and so is sent as NULL.
  P = {};
  if (Value.IsNullOrEmpty()) return;
  DataTypeEnum T = Column ? Column->Type : adVariant;
  try {
    if (IsIntegerType(T)) {
      int64_t I;
      // Text that is a whole number is taken exactly, without the detour through a double that
      // would cost digits beyond 2^53. Other numeric text is rounded; in the default rounding mode
      // a tie goes to the even number, so 2.5 gives 2 and 3.5 gives 4.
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
      P.Value = std::to_string(I);
    } else if (T == adBoolean) {
      P.Value = Value.AsBoolean() ? "true" : "false";
    } else if (IsFloatType(T)) {
      double D = Value.IsText() ? TextToDouble(Column, Value) : Value.AsDouble();
      // Currency has four decimals: 1.23456 becomes 12345.6, is rounded to 12346 and sent as
      // 1.2346.
      if (T == adCurrency) D = std::round(D * 10000.0) / 10000.0;
      P.Value = FormatDouble(D);
    } else if (IsDateType(T)) {
      TDateTime D;
      if (Value.IsText()) {
        // The order of the attempts decides how an ambiguous text is read: ISO form first, then
        // the general date reader, then the US form.
        if (!IsoToDate(Value.Bytes(), D) && !TryStrToDateTime(Value.Bytes(), D) &&
            !ParseUsDate(Value.Bytes(), D))
          CannotConvert(Column, Value);
      } else {
        D = Value.AsDateTime();
      }
      P.Value = DateToIso(D, T == adDBDate || T == adDBTime ? T : adDBTimeStamp);
    } else if (T == adGUID) {
      P.Value = NormalizeGuid(Column, Value);
    } else if (IsBinaryType(T) || (!Column && Value.IsBytes())) {
      if (Value.GetKind() == Variant::Kind::Array) CannotConvert(Column, Value);
      // Sent in binary format, so zero bytes and backslashes need no escaping.
      P.Value = Value.IsBytes() || Value.IsText() ? Value.Bytes() : Value.AsString();
      P.Binary = true;
    } else if (!Column) {
      switch (Value.GetKind()) {
        case Variant::Kind::Integer:
        case Variant::Kind::BigInt:
          P.Value = std::to_string(Value.AsInt64());
          break;
        case Variant::Kind::Boolean:
          P.Value = Value.AsBoolean() ? "true" : "false";
          break;
        case Variant::Kind::Double:
        case Variant::Kind::Currency:
          P.Value = FormatDouble(Value.AsDouble());
          break;
        case Variant::Kind::Date:
          P.Value = DateToIso(Value.AsDateTime(), adDBTimeStamp);
          break;
        default:
          P.Value = Value.Bytes();
      }
    } else {
      P.Value = Value.IsText() ? Value.Bytes() : Value.AsString();
    }
  } catch (const EConvertError&) {
    CannotConvert(Column, Value);
  }
  // Each path that gets here has set a value, as nulls returned earlier. The size is counted in
  // bytes of what is sent, not in characters.
  int64_t Size = static_cast<int64_t>(P.Value->size());
  if (Size > FSession.ValueLimit())
    RaiseTooBig(Column ? Column->Name : "?" + IntToStr(Index), Size, FSession.ValueLimit());
}

// Sent without a type, so the server infers one from where the parameter stands in the statement.
void PgStatement::BindText(int Index, std::string_view Text) {
  Param& P = Slot(Index);
  P = {};
  P.Value = std::string(Text);
}

void PgStatement::BindInt(int Index, int64_t Value) {
  Param& P = Slot(Index);
  P = {};
  P.Value = std::to_string(Value);
}

void PgStatement::BindNull(int Index) {
  // A slot without a value becomes a null pointer in Run, which libpq sends as NULL.
  Slot(Index) = {};
}

// The size is tested before anything is allocated, so a value over the limit costs no memory.
void PgStatement::BindStreamed(int Index, const StreamedValue& Value, const std::string& Column) {
  if (Value.Size > FSession.ValueLimit()) RaiseTooBig(Column, Value.Size, FSession.ValueLimit());
  // The server takes a value as one parameter: it is read into memory once, in
  // bounded pieces so that a cancel is seen, and sent as it is.
  Param& P = Slot(Index);
  P = {};
  P.Binary = true;
  std::string Bytes(static_cast<size_t>(Value.Size), '\0');
  TStream& Source = *Value.Source;
  // The stream may have been read before; the value is its whole content, so reading starts at the
  // beginning.
  Source.SetPosition(0);
  constexpr int64_t kPiece = 1 << 20;
  // Pieces are 1 MiB: a value of 2.5 MiB takes three reads of 1, 1 and 0.5 MiB, with the cancel
  // callback asked before each one and once more after the last.
  for (int64_t Done = 0; Done < Value.Size;) {
    if (Value.CheckCancel) Value.CheckCancel();
    int64_t N = std::min(kPiece, Value.Size - Done);
    Source.ReadBuffer(Bytes.data() + Done, N);
    Done += N;
  }
  if (Value.CheckCancel) Value.CheckCancel();
  TStringStream Whole(Bytes);
  // The version is taken from the bytes actually sent and kept under the stream's address, where
  // StreamedVersion finds it. This has to come before the move below, which gives the bytes away.
  FStreamed[Value.Source.get()] = VersionOf(Whole);
  P.Value = std::move(Bytes);
}

// Answers an empty version when the stream was not bound to this statement since its last Reset.
ValueVersion PgStatement::StreamedVersion(const TStream* Source) const {
  auto It = FStreamed.find(Source);
  return It == FStreamed.end() ? ValueVersion() : It->second;
}

// Sends the statement and all its parameters in one call and receives the complete result. Guarded
// raises on failure, so FRan stays false then and the next Step tries again.
void PgStatement::Run() {
  PGconn* C = FSession.Conn;
  if (!C) Raise(adErrObjectClosed, kObjectClosed);
  size_t N = FParams.size();
  std::vector<const char*> Values(N);
  std::vector<int> Lengths(N), Formats(N);
  std::vector<Oid> Types(N);
  for (size_t I = 0; I < N; ++I) {
    const Param& P = FParams[I];
    Values[I] = P.Value ? P.Value->data() : nullptr;
    Lengths[I] = P.Value ? static_cast<int>(P.Value->size()) : 0;
    Formats[I] = P.Binary ? 1 : 0;
    // Raw bytes are declared as bytea, or the server might take them for the binary form of some
    // other type. Type 0 leaves the choice to the server.
    Types[I] = P.Binary ? kByteaOid : 0;
  }
  FResult = FSession.Guarded([&] {
    return PQexecParams(C, FSql.c_str(), static_cast<int>(N), Types.data(), Values.data(),
                        Lengths.data(), Formats.data(), FBinary ? 1 : 0);
  });
  FRan = true;
  FRow = -1;
  std::string W = FirstWord(FSql);
  // Reached only after the statement has succeeded, so AfterDdl finds the table as it now is.
  if (W == "CREATE" || W == "ALTER" || W == "DROP") FSession.AfterDdl(FSql);
}

// The first call runs the statement; after that only the row number moves, as the rows are already
// in memory. It starts at -1 and stops at the row count, so further calls past the end keep
// answering false without running anything again. Decoded bytes belong to the previous row and are
// dropped, which ends the views that Bytes gave out.
bool PgStatement::Step() {
  if (!FRan) Run();
  FDecoded.clear();
  if (FRow < PQntuples(FResult)) ++FRow;
  return FRow < PQntuples(FResult);
}

// Bindings are dropped along with the result, so the caller has to bind each parameter again.
// FDescription stays, since the statement's text is the same.
void PgStatement::Reset() {
  FResult = PgResult();
  FRan = false;
  FRow = -1;
  FDecoded.clear();
  FParams.clear();
  FStreamed.clear();
}

// Lets a caller ask for columns before the first Step without running the statement. Once there is
// a result it describes itself; until then the server prepares the text and describes it, and the
// answer is kept for later calls. The caller gets a borrowed pointer and must not clear it.
PGresult* PgStatement::Described() {
  if (FResult) return FResult;
  if (!FDescription) {
    PGconn* C = FSession.Conn;
    if (!C) Raise(adErrObjectClosed, kObjectClosed);
    // Under one guard: inside a caller's transaction the guard's own statements
    // replace the unnamed statement, which must be described before that.
    FDescription = FSession.Guarded([&] {
      // A failed result is handed to Guarded, which raises from it and frees it. A successful one
      // is of no further use and is cleared here.
      PGresult* Prepared = PQprepare(C, "", FSql.c_str(), 0, nullptr);
      if (PQresultStatus(Prepared) != PGRES_COMMAND_OK) return Prepared;
      PQclear(Prepared);
      return PQdescribePrepared(C, "");
    });
  }
  return FDescription;
}

int PgStatement::ColumnCount() {
  return PQnfields(Described());
}

ResultColumn PgStatement::Column(int Col) {
  PGresult* R = Described();
  ResultColumn C;
  C.Name = PQfname(R, Col) ? PQfname(R, Col) : "";
  if (C.Name == "?column?") C.Name.clear();  // the server's word for an unnamed column
  C.DeclType = PgTypeWords(PQftype(R, Col), PQfmod(R, Col));
  Oid Table = PQftable(R, Col);
  int Number = PQftablecol(R, Col);
  // A computed column has no table and number 0. The base names are given together or not at all:
  // a table outside the current schema has an empty RelationName, and the column then counts as
  // one without a base.
  if (Table != InvalidOid && Number > 0) {
    C.BaseTable = FSession.RelationName(Table);
    if (!C.BaseTable.empty()) C.BaseColumn = FSession.AttributeName(Table, Number);
    if (C.BaseColumn.empty()) C.BaseTable.clear();
  }
  return C;
}

// The readers of a row go through this check first, as libpq itself would only warn about a row or
// column out of range. For NULL the pointer leads to an empty text, so NULL has to be told apart
// with PQgetisnull.
const char* PgStatement::Cell(int Col) const {
  if (!FResult || FRow < 0 || FRow >= PQntuples(FResult) || Col < 0 || Col >= PQnfields(FResult))
    Raise(adErrNoCurrentRecord, "There is no current row.");
  return PQgetvalue(FResult, FRow, Col);
}

bool PgStatement::IsNull(int Col) {
  Cell(Col);
  return PQgetisnull(FResult, FRow, Col) != 0;
}

int64_t PgStatement::Int(int Col) {
  const char* P = Cell(Col);
  if (PQgetisnull(FResult, FRow, Col)) return 0;
  if (PQftype(FResult, Col) == kBoolOid) return P[0] == 't' ? 1 : 0;
  return std::strtoll(P, nullptr, 10);
}

std::string PgStatement::Text(int Col) {
  std::string_view B = Bytes(Col);
  return std::string(B);
}

// The view points into the result itself where it can. Only bytea in text form needs decoding,
// which is done once per row and column and kept in FDecoded, so that asking again for a long
// value costs nothing.
std::string_view PgStatement::Bytes(int Col) {
  const char* P = Cell(Col);
  size_t N = static_cast<size_t>(PQgetlength(FResult, FRow, Col));
  if (PQgetisnull(FResult, FRow, Col)) return {};
  if (FBinary || PQftype(FResult, Col) != kByteaOid) return std::string_view(P, N);
  auto It = FDecoded.find(Col);
  if (It == FDecoded.end()) It = FDecoded.emplace(Col, DecodeBytea(P, N)).first;
  return It->second;
}

// Converts the server's text to the column's type, or to the type of the result's own id when
// there is no column. A value that does not read as that type is returned in the form it has,
// usually as text, instead of raising.
Variant PgStatement::Value(int Col, const ColumnInfo* Column) {
  if (IsNull(Col)) return Variant::Null();
  Oid Ty = PQftype(FResult, Col);
  DataTypeEnum T = Column ? Column->Type : TypeOfOid(Ty);
  std::string_view B = Bytes(Col);
  std::string S(B);
  if (Ty == kByteaOid || IsBinaryType(T)) return Variant::FromBytes(std::move(S));
  if (IsIntegerType(T)) {
    int64_t V;
    if (Ty == kBoolOid) return Variant(S == "t" ? 1 : 0);
    // Text that is no whole number, such as 12.5, is returned as a double if it reads as one, and
    // as text if not.
    if (!TryStrToInt64(S, V)) {
      double D;
      if (TryStrToFloat(S, D, InvariantFormatSettings())) return Variant(D);
      return Variant(S);
    }
    // A column declared as big integer keeps 64 bits even for small values. Otherwise the size
    // decides: a count(*) of 7 without a column becomes an int, while 3000000000 stays 64 bits
    // wide.
    if (T == adBigInt && Column) return Variant(V);
    if (V < INT32_MIN || V > INT32_MAX) return Variant(V);
    return Variant(static_cast<int>(V));
  }
  if (T == adBoolean) {
    if (Ty == kBoolOid) return Variant(S == "t");
    Variant V(S);
    try {
      return Variant(V.AsBoolean());
    } catch (const EConvertError&) {
      return V;
    }
  }
  if (IsFloatType(T)) {
    double D;
    if (!TryStrToFloat(S, D, InvariantFormatSettings())) return Variant(S);
    return T == adCurrency ? Variant::FromCurrency(D) : Variant(D);
  }
  if (IsDateType(T)) {
    TDateTime D;
    if (IsoToDate(S, D) || ParseUsDate(S, D)) return Variant::FromDate(D);
    return Variant(S);  // kept whole rather than lost
  }
  // A text that NormalizeGuid refuses is returned unchanged.
  if (T == adGUID || Ty == kUuidOid) {
    try {
      return Variant(NormalizeGuid(Column, Variant(S)));
    } catch (const EOleException&) {
      return Variant(S);
    }
  }
  return Variant(std::move(S));
}

// Judged by the words of the text, with a first word not listed here counting as a change. TABLE
// is the server's short form of SELECT * FROM. A WITH statement may hold a changing part anywhere,
// so its other words are looked at too; a quoted name such as "update" is a different kind of
// token and does not count.
bool PgStatement::ReadsOnly() {
  std::string W = FirstWord(FSql);
  if (W == "SELECT" || W == "VALUES" || W == "SHOW" || W == "TABLE") return true;
  if (W != "WITH") return false;
  for (const Token& T : Tokenize(FSql))
    if (T.K == Token::Word && (SameText(T.Text, "INSERT") || SameText(T.Text, "UPDATE") ||
                               SameText(T.Text, "DELETE") || SameText(T.Text, "MERGE")))
      return false;
  return true;
}

// Statements without a row count, such as CREATE TABLE, give an empty text here, which reads as 0.
int64_t PgStatement::Changes() {
  if (!FResult) return 0;
  return std::strtoll(PQcmdTuples(FResult), nullptr, 10);
}

// Reads the first column of the first row, where a RETURNING clause puts the key. It does not
// depend on the current row, and is 0 when the statement returned nothing.
int64_t PgStatement::NewKey() {
  if (!FResult || PQntuples(FResult) < 1 || PQnfields(FResult) < 1) return 0;
  return std::strtoll(PQgetvalue(FResult, 0, 0), nullptr, 10);
}

// The session ----------------------------------------------------------------------------

PgSession::~PgSession() {
  if (Conn) Close();
}

void PgSession::Close() {
  // Makes a second call harmless, as from the destructor after an explicit Close.
  if (!Conn) return;
  if (FReader) PQfinish(FReader);
  FReader = nullptr;
  FInSnapshot = false;
  PQfinish(Conn);  // what was not committed is rolled back by the server
  Conn = nullptr;
  TransactionLevel = 0;
  Owner = nullptr;
}

// The value is kept as well as sent, because PgWriteTransaction compares its own limit with it.
// The false makes the setting last for the session and not just for one transaction.
void PgSession::SetBusyTimeout(int Ms) {
  LockTimeoutMs = Ms;
  if (Conn) Query("SELECT set_config('lock_timeout', $1, false)", {IntToStr(Ms)});
}

// Runs one statement on the main connection as it stands, without the savepoint of Guarded and
// without AfterDdl. Parameters are sent as text up to their first zero byte, so this is not the
// way for binary values. A failure raises through Fail; otherwise the caller owns the result.
PgResult PgSession::Query(const std::string& Sql, const std::vector<std::string>& Params,
                          bool Binary) {
  if (!Conn) Raise(adErrObjectClosed, kObjectClosed);
  std::vector<const char*> Values;
  for (const std::string& P : Params) Values.push_back(P.c_str());
  PgResult R(PQexecParams(Conn, Sql.c_str(), static_cast<int>(Values.size()), nullptr,
                          Values.data(), nullptr, nullptr, Binary ? 1 : 0));
  ExecStatusType St = PQresultStatus(R);
  if (St != PGRES_COMMAND_OK && St != PGRES_TUPLES_OK) Fail(R);
  return R;
}

// Runs Exec and takes ownership of the result it returns. There is no savepoint outside a
// transaction, where a failure undoes just the statement itself, nor inside a PgWriteTransaction,
// which is undone as a whole when it fails.
PgResult PgSession::Guarded(const std::function<PGresult*()>& Exec) {
  // Inside a caller's transaction a failing statement must not end it (the server
  // would refuse everything until a rollback): each runs under a savepoint.
  bool Guard = TransactionLevel > 0 && WriteDepth == 0;
  if (Guard) Query("SAVEPOINT mox_statement");
  PgResult R(Exec());
  ExecStatusType St = PQresultStatus(R);
  if (St != PGRES_COMMAND_OK && St != PGRES_TUPLES_OK) {
    // Rolling back to a savepoint leaves it in place, so it is released as well; otherwise one
    // more would pile up with each failure. R still holds the error afterwards, which Fail needs.
    if (Guard) {
      try {
        Query("ROLLBACK TO SAVEPOINT mox_statement");
        Query("RELEASE SAVEPOINT mox_statement");
      } catch (const Exception&) {
        // The statement's own failure is the one to report.
        DebugLogDropped("rolling back a failed statement's savepoint");
      }
    }
    Fail(R);
  }
  if (Guard) Query("RELEASE SAVEPOINT mox_statement");
  return R;
}

// Turns the server's failure into an exception and does not return. The five-character SQLSTATE
// decides the number: its first two characters name the class. Without a result, or without a
// message in it, the connection's own message is used.
void PgSession::Fail(PGresult* R) const {
  const char* State = R ? PQresultErrorField(R, PG_DIAG_SQLSTATE) : nullptr;
  const char* Primary = R ? PQresultErrorField(R, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string Code = State ? State : "";
  std::string Msg = Primary ? Primary : TidyMessage(Conn ? PQerrorMessage(Conn) : nullptr);
  if (Msg.empty()) Msg = "The server did not answer.";
  // Single codes are tested before their class: 42P01, a missing table, before the rest of 42, and
  // 22001, a text too long, before the rest of 22. 42501, a missing right, is kept out of the
  // syntax errors and stays E_FAIL_.
  int32_t Number = E_FAIL_;
  if (Code == "42P01")
    Number = DB_E_NOTABLE;
  else if (Code.rfind("42", 0) == 0 && Code != "42501")
    Number = DB_E_ERRORSINCOMMAND;
  else if (Code == "22001" || Code == "54000")
    Number = DB_E_DATAOVERFLOW;
  else if (Code.rfind("22", 0) == 0)
    Number = DB_E_CANTCONVERTVALUE;
  else if (Code.rfind("23", 0) == 0)
    Number = DB_E_INTEGRITYVIOLATION;
  else if (Code.rfind("28", 0) == 0)
    Number = DB_SEC_E_AUTH_FAILED;
  // A lock not granted in time, a deadlock and a serialization failure all mean that another
  // session was in the way, so they share one number and message.
  if (Code == "55P03" || Code == "40P01" || Code == "40001") {
    Number = DB_E_RESOURCELOCKED;
    Msg = kDatabaseBusy;
  }
  if (Code == "25006") Msg = kReadOnlyDatabase;
  // With an Owner the connection gets the error and its SQLSTATE to record. The throw below serves
  // sessions that have none, such as those of CreateDatabase.
  if (Owner) Owner->Fail(Number, Msg, kPgSource, 0, Code);
  throw EOleException(Msg, Number, kPgSource);
}

// Nothing is sent to the server yet: a mistake in the text shows up at the first Step or when the
// columns are asked for.
std::unique_ptr<Statement> PgSession::Prepare(std::string_view Sql) {
  if (!Conn) Raise(adErrObjectClosed, kObjectClosed);
  return std::make_unique<PgStatement>(*this, Sql);
}

// libpq keeps this state itself, so the question costs no round trip. A transaction that has
// failed and waits for its rollback counts as open too.
bool PgSession::InTransaction() {
  return Conn && PQtransactionStatus(Conn) != PQTRANS_IDLE;
}

void PgSession::RunTransactionControl(const std::string& Sql) {
  // Not run through Guarded, whose own savepoint would get between the control statement and the
  // transaction it is meant for.
  Query(Sql);
}

namespace {

// A write transaction: a transaction of its own, or a savepoint inside the
// caller's. A lock another writer holds is waited for kWriteLockWaitMs at most.
class PgWriteTransaction : public WriteTransaction {
 public:
  explicit PgWriteTransaction(PgSession& S) : FSession(S) {
    // Has to be read before the next line, which opens a transaction itself and would make the
    // answer true.
    FSavepoint = PQtransactionStatus(S.Conn) != PQTRANS_IDLE;
    S.Query(FSavepoint ? "SAVEPOINT mox_write" : "BEGIN");
    // While this is above zero, Guarded sets no savepoints of its own.
    ++S.WriteDepth;
    // The true limits the setting to this transaction, so the session's own value returns by
    // itself. With a session limit of 30000 ms the write waits 5000 ms, with one of 1000 ms it
    // stays at 1000. Inside a caller's transaction the limit is left alone, as it would outlast
    // the released savepoint.
    if (!FSavepoint)
      S.Query("SELECT set_config('lock_timeout', $1, true)",
              {IntToStr(std::min(S.LockTimeoutMs, kWriteLockWaitMs))});
  }
  // Undoes the write unless Commit has succeeded or the session has been closed meanwhile. It uses
  // PQexec, which takes both statements in one text, and ignores the result, because Query could
  // throw out of a destructor.
  ~PgWriteTransaction() override {
    --FSession.WriteDepth;
    if (FDone || !FSession.Conn) return;
    const char* Undo =
        FSavepoint ? "ROLLBACK TO SAVEPOINT mox_write; RELEASE SAVEPOINT mox_write" : "ROLLBACK";
    PQclear(PQexec(FSession.Conn, Undo));
  }
  PgWriteTransaction(const PgWriteTransaction&) = delete;
  PgWriteTransaction& operator=(const PgWriteTransaction&) = delete;
  void Commit() override {
    FSession.Query(FSavepoint ? "RELEASE SAVEPOINT mox_write" : "COMMIT");
    // Set only after the server has accepted the commit, so a commit that raises still leads to
    // the rollback in the destructor.
    FDone = true;
  }

 private:
  static constexpr int kWriteLockWaitMs = 5000;
  PgSession& FSession;
  bool FSavepoint = false;
  bool FDone = false;
};

}  // namespace

// The flag for streamed writes makes no difference here, since BindStreamed sends a long value as
// an ordinary parameter.
std::unique_ptr<WriteTransaction> PgSession::BeginWrite(bool) {
  if (!Conn) Raise(adErrObjectClosed, kObjectClosed);
  // What the readers read next is read after this write.
  EndReadSnapshot();
  return std::make_unique<PgWriteTransaction>(*this);
}

void PgSession::LowerValueLimit(int64_t Bytes) {
  // The limit can only go down; a negative or higher value is ignored.
  if (Bytes >= 0 && Bytes < FValueLimit) FValueLimit = Bytes;
}

// Results name their tables by oid, so the names are cached by it. An empty name is cached as
// well, for relations outside the current schema, and saves asking again.
std::string PgSession::RelationName(Oid Relation) {
  auto It = FRelationNames.find(Relation);
  if (It != FRelationNames.end()) return It->second;
  PgResult R = Query(
      "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
      "WHERE c.oid = $1::oid AND n.nspname = current_schema()",
      {std::to_string(Relation)});
  std::string Name = PQntuples(R) ? PQgetvalue(R, 0, 0) : "";
  FRelationNames[Relation] = Name;
  return Name;
}

std::string PgSession::AttributeName(Oid Relation, int Number) {
  auto Key = std::make_pair(Relation, Number);
  auto It = FAttributeNames.find(Key);
  if (It != FAttributeNames.end()) return It->second;
  // A result names its columns one by one: the relation's names are read at once,
  // so that a result of N columns costs one round trip, not N.
  PgResult R = Query(
      "SELECT attnum, attname FROM pg_attribute WHERE attrelid = $1::oid AND attnum > 0 AND NOT "
      "attisdropped",
      {std::to_string(Relation)});
  for (int I = 0; I < PQntuples(R); ++I)
    FAttributeNames[{Relation, std::atoi(PQgetvalue(R, I, 0))}] = PQgetvalue(R, I, 1);
  return FAttributeNames[Key];  // "" when the relation has no such column
}

// A rename keeps the oid and the column number, so the caches would go on giving the old names
// after it.
void PgSession::CatalogChanged() {
  FRelationNames.clear();
  FAttributeNames.clear();
}

// Opening and creating ---------------------------------------------------------------------

namespace {

// Properties for opening can be written by the caller; those that describe the open connection can
// only be read.
constexpr int kInit = adPropRead | adPropWrite | adPropWritable | adPropOptional;
constexpr int kInfo = adPropRead;

// The texts start empty, and ConnectParams::Set passes no empty value on, so a property that is
// not set leaves libpq to its own default. A "Connect Timeout" of 0 gives way to the connection's
// timeout in ParamsOf.
void InitProperties(Properties& P, ConnectModeEnum Mode) {
  P.Add("Data Source", Variant(""), adBSTR, kInit);
  P.Add("Initial Catalog", Variant(""), adBSTR, kInit);
  P.Add("User ID", Variant(""), adBSTR, kInit);
  P.Add("Password", Variant(""), adBSTR, kInit);
  P.Add("Mode", Variant(static_cast<int>(Mode)), adInteger, kInit);
  P.Add("SSL Mode", Variant(""), adBSTR, kInit);
  P.Add("Connect Timeout", Variant(0), adInteger, kInit);
  P.Add("Application Name", Variant(""), adBSTR, kInit);
  P.Add("Persist Security Info", Variant(false), adBoolean, kInit);
  P.Add("Extended Properties", Variant(""), adBSTR, kInit);
  P.Add("Prompt", Variant(4), adSmallInt, kInit);
}

struct ConnectParams {
  std::vector<std::pair<std::string, std::string>> Items;
  // An empty value is left out instead of being sent as empty, so libpq falls back to its
  // environment variables and defaults.
  void Set(const char* Key, const std::string& Value) {
    if (!Value.empty()) Items.emplace_back(Key, Value);
  }
};

// libpq's parameters for the properties; Database replaces "Initial Catalog" when
// given.
ConnectParams ParamsOf(const Properties& P, const std::string& UserID, const std::string& Password,
                       ConnectModeEnum Mode, int CommandTimeout, int ConnectionTimeout,
                       const std::string* Database = nullptr) {
  auto Text = [&](const char* Name) -> std::string {
    Property* X = P.Find(Name);
    return X && !X->Value().IsNullOrEmpty() ? X->Value().AsString() : std::string();
  };
  ConnectParams C;
  // "Data Source": host, host:port, [v6]:port, or a socket folder (optionally :port).
  std::string Source = Trim(Text("Data Source"));
  std::string Host = Source, Port;
  // The tail counts as a port only when it is all digits: db1:5433 gives host db1 and port 5433,
  // while db1:x stays whole as the host.
  auto SplitPort = [&](size_t Colon) {
    std::string Tail = Source.substr(Colon + 1);
    if (!Tail.empty() && Tail.find_first_not_of("0123456789") == std::string::npos) {
      Host = Source.substr(0, Colon);
      Port = Tail;
    }
  };
  if (!Source.empty() && Source[0] == '[') {
    size_t Close = Source.find(']');
    if (Close != std::string::npos) {
      // The brackets keep the address's own colons apart from the one before the port: [::1]:5433
      // gives host ::1 and port 5433.
      Host = Source.substr(1, Close - 1);
      if (Close + 1 < Source.size() && Source[Close + 1] == ':') Port = Source.substr(Close + 2);
    }
  } else if (!Source.empty() && Source[0] == '/') {
    size_t Colon = Source.rfind(':');
    if (Colon != std::string::npos) SplitPort(Colon);
  } else if (std::count(Source.begin(), Source.end(), ':') == 1) {
    // Reached with exactly one colon. An IPv6 address without brackets has at least two and is
    // passed whole as the host.
    SplitPort(Source.find(':'));
  }
  C.Set("host", Host);
  C.Set("port", Port);
  C.Set("dbname", Database ? *Database : Text("Initial Catalog"));
  C.Set("user", UserID.empty() ? Text("User ID") : UserID);
  C.Set("password", Password.empty() ? Text("Password") : Password);
  C.Set("sslmode", Trim(Text("SSL Mode")));
  int Timeout = StrToIntDef(Text("Connect Timeout"), 0);
  C.Set("connect_timeout", IntToStr(Timeout > 0 ? Timeout : ConnectionTimeout));
  std::string App = Text("Application Name");
  C.Set("application_name", App.empty() ? std::string("moxdbzip") : App);
  C.Set("client_encoding", "UTF8");
  // Given as start options, so they hold from the first statement on. ISO is the date form that
  // reading the results relies on. The lock timeout is in milliseconds: 30 seconds become 30000,
  // and 0 or less becomes 1000.
  std::string Options = "-c datestyle=ISO,MDY -c lock_timeout=" +
                        IntToStr(CommandTimeout > 0 ? CommandTimeout * 1000 : 1000);
  // The mask keeps the read and write bits: read alone makes transactions read-only on the server,
  // while read and write together do not.
  if ((Mode & 3) == adModeRead) Options += " -c default_transaction_read_only=on";
  C.Set("options", Options);
  return C;
}

// The arrays point into the texts of C, which has to live until the call returns, and end with a
// null pointer as libpq requires. On success the caller owns the connection; on failure it is
// finished here before the error is raised.
PGconn* Connect(const ConnectParams& C, Connection* Owner) {
  std::vector<const char*> Keys, Values;
  for (auto& [K, V] : C.Items) {
    Keys.push_back(K.c_str());
    Values.push_back(V.c_str());
  }
  Keys.push_back(nullptr);
  Values.push_back(nullptr);
  // expand_dbname 0: a database name is a name, never a connection string.
  PGconn* Conn = PQconnectdbParams(Keys.data(), Values.data(), 0);
  if (!Conn) Raise(E_FAIL_, "Out of memory while connecting to the server.", Owner, kPgSource);
  if (PQstatus(Conn) == CONNECTION_OK)
    // The server's notices (warnings of a vacuum, ...) are not for the user's terminal.
    PQsetNoticeProcessor(
        Conn, [](void*, const char*) {}, nullptr);
  if (PQstatus(Conn) != CONNECTION_OK) {
    // Both answers come out of the connection object, so they are fetched before PQfinish frees
    // it. The authentication error is raised when the server wanted a password and none was given.
    std::string Msg = TidyMessage(PQerrorMessage(Conn));
    bool NeedsPassword = PQconnectionNeedsPassword(Conn) != 0;
    PQfinish(Conn);
    Raise(NeedsPassword ? DB_SEC_E_AUTH_FAILED : E_FAIL_, Msg, Owner, kPgSource);
  }
  return Conn;
}

std::shared_ptr<Session> Open(const OpenRequest& R) {
  Properties& P = *R.Properties;
  PGconn* Conn = Connect(
      ParamsOf(P, R.UserID, R.Password, R.Mode, R.CommandTimeout, R.ConnectionTimeout), R.Owner);
  auto S = std::make_shared<PgSession>();
  ConnectParams Params =
      ParamsOf(P, R.UserID, R.Password, R.Mode, R.CommandTimeout, R.ConnectionTimeout);
  // From here on the session owns the connection, and its destructor closes it if a later step
  // raises.
  S->Conn = Conn;
  // Kept so that ReadQuery can open its second connection with the same parameters.
  S->ConnectItems = Params.Items;
  S->Owner = R.Owner;
  S->LockTimeoutMs = R.CommandTimeout > 0 ? R.CommandTimeout * 1000 : 1000;
  // The third column is true on a standby server as well as when transactions are read-only by
  // default, and becomes ReadOnly.
  PgResult Info = S->Query(
      "SELECT current_database(), current_setting('server_version'), "
      "pg_is_in_recovery() OR current_setting('transaction_read_only') = 'on', "
      "current_user, inet_server_addr()::text, inet_server_port()::text");
  std::string Database = PQgetvalue(Info, 0, 0);
  S->ReadOnly = std::string(PQgetvalue(Info, 0, 2)) == "t";
  // The server's address is NULL over a local socket; the host that libpq connected to is shown
  // instead.
  std::string Host = PQgetisnull(Info, 0, 4) ? std::string(PQhost(Conn)) : PQgetvalue(Info, 0, 4);
  S->DataSourceName = Host + ":" + PQport(Conn) + "/" + Database;
  const ProviderInfo* Provider = FindProvider("PostgreSQL");
  P.Add("Current Catalog", Variant(Database), adBSTR, kInfo);
  P.Add("Data Source Name", Variant(S->DataSourceName), adBSTR, kInfo);
  P.Add("DBMS Name", Variant("PostgreSQL"), adBSTR, kInfo);
  P.Add("DBMS Version", Variant(std::string(PQgetvalue(Info, 0, 1))), adBSTR, kInfo);
  P.Add("Provider Friendly Name", Variant(Provider->Description), adBSTR, kInfo);
  P.Add("Provider Name", Variant(Provider->Name), adBSTR, kInfo);
  P.Add("Provider Version", Variant(IntToStr(PQlibVersion())), adBSTR, kInfo);
  P.Add("Read-Only Data Source", Variant(S->ReadOnly), adBoolean, kInfo);
  P.Add("Schema Term", Variant("schema"), adBSTR, kInfo);
  P.Add("Catalog Term", Variant("database"), adBSTR, kInfo);
  P.Add("Procedure Term", Variant("STORED QUERY"), adBSTR, kInfo);
  P.Add("Table Term", Variant("table"), adBSTR, kInfo);
  P.Add("User Name", Variant(std::string(PQgetvalue(Info, 0, 3))), adBSTR, kInfo);
  P.Add("Identifier Case Sensitivity", Variant(8), adInteger, kInfo);
  P.Add("Transaction DDL", Variant(8), adInteger, kInfo);
  P.Add("Multiple Results", Variant(0), adInteger, kInfo);
  return S;
}

// Works in two connections: one to a maintenance database, which checks for the name and creates
// the database, and then one to the new database itself, which creates the catalog table there.
void CreateDatabase(const std::string& ConnectionString) {
  Connection Settings;  // only to read the items into the provider's properties
  Settings.SetConnectionString(ConnectionString);
  Properties& P = Settings.Properties();
  std::string Name = Trim(P.Item("Initial Catalog").Value().AsString());
  if (Name.empty())
    Raise(E_FAIL_, "The new database is not named: 'Initial Catalog' is empty.", nullptr,
          kPgSource);
  // The server creates databases from a session on another one.
  PGconn* Conn = nullptr;
  for (const char* Maintenance : {"postgres", "template1"}) {
    std::string Db = Maintenance;
    try {
      Conn = Connect(ParamsOf(P, {}, {}, adModeUnknown, 30, 15, &Db), nullptr);
      break;
    } catch (const EOleException& E) {
      // Missing credentials would fail on the second database too, so that error is passed on at
      // once. Any other failure leads to template1, and its failure is the one the caller sees.
      if (E.ErrorCode() == DB_SEC_E_AUTH_FAILED || std::string(Maintenance) == "template1") throw;
    }
  }
  PgSession S;
  S.Conn = Conn;
  // The comparison respects case, as the name is quoted when the database is created: Sales and
  // sales are two databases.
  PgResult Exists = S.Query("SELECT 1 FROM pg_database WHERE datname = $1", {Name});
  if (PQntuples(Exists) > 0)
    Raise(adErrDatabaseExists, "Database already exists.", nullptr, kPgSource);
  // The statement takes no parameters, so the name is quoted into the text. The server refuses it
  // inside a transaction, which is why it runs through Query on its own.
  S.Query("CREATE DATABASE " + QuoteIdentifier(Name));
  S.Close();
  // The new database gets the catalog table at once, as a new file does.
  auto New = std::make_shared<PgSession>();
  // Without the Database argument ParamsOf takes "Initial Catalog", which is now the new database.
  New->Conn = Connect(ParamsOf(P, {}, {}, adModeUnknown, 30, 15), nullptr);
  New->Exec(New->CatalogTableSql());
}

}  // namespace

// Reads over a second connection, opened at the first call. Its transaction keeps one snapshot, so
// reads that follow each other see the same state of the data while the main connection goes on
// working. Changes the main connection has not committed are not seen here.
PgResult PgSession::ReadQuery(const std::string& Sql, const std::vector<std::string>& Params,
                              bool Binary) {
  if (!Conn) Raise(adErrObjectClosed, kObjectClosed);
  if (!FReader) {
    ConnectParams C;
    C.Items = ConnectItems;
    FReader = Connect(C, Owner);
  }
  auto Run = [&](const std::string& Text, const std::vector<std::string>& Values) {
    std::vector<const char*> V;
    for (const std::string& P : Values) V.push_back(P.c_str());
    PgResult R(PQexecParams(FReader, Text.c_str(), static_cast<int>(V.size()), nullptr, V.data(),
                            nullptr, nullptr, Binary ? 1 : 0));
    ExecStatusType St = PQresultStatus(R);
    if (St != PGRES_COMMAND_OK && St != PGRES_TUPLES_OK) {
      // A failed statement spoils the reader's transaction, so it is rolled back and the next call
      // begins a new snapshot. R keeps the error for Fail meanwhile.
      FInSnapshot = false;
      PQclear(PQexec(FReader, "ROLLBACK"));
      Fail(R);
    }
    return R;
  };
  if (!FInSnapshot) {
    Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {});
    // Set only once BEGIN has succeeded; if it raises, the next call tries again.
    FInSnapshot = true;
  }
  return Run(Sql, Params);
}

// Ends the reader's transaction so that the next ReadQuery takes a fresh snapshot; the connection
// itself stays open. It does nothing when there is no snapshot. The transaction only reads, so the
// result of the COMMIT is not looked at.
void PgSession::EndReadSnapshot() {
  if (!FInSnapshot || !FReader) return;
  FInSnapshot = false;
  PQclear(PQexec(FReader, "COMMIT"));
}

const ProviderOps kPostgresProvider = {"PostgreSQL", InitProperties, Open, CreateDatabase};

}  // namespace Ado::Detail
