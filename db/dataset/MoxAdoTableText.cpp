// Quoting, GUID and stamp text, and parameter substitution for the dataset.
#include "db/dataset/MoxAdoTableText.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/rtl/DebugLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/SysUtils.h"

// Turns names, GUIDs, time stamps, numbers and parameter values into the text the dataset stores
// or sends, and reads several of those forms back. BuildSqlText scans a statement once and hands
// the parameters it resolves to ParamLiteral, which picks a writer by data type: numbers are
// parsed and written anew, dates are formatted between # signs, and text passes through
// QuoteSqlString. The character set built here is handed to BuildSqlText, where it decides where
// an unquoted parameter name ends. Bad input is reported as false, as empty text or as
// EConvertError, depending on the function.
TIdentChars MakeIdentChars() {
  TIdentChars C;
  C.set('_');
  for (int I = 32; I < 256; ++I)
    if (I >= 128 || IsAsciiAlphaNumeric(static_cast<char>(I))) C.set(I);
  return C;
}

std::string EscapeNamePart(std::string_view Part, std::string_view Close) {
  // An empty Close would match at every position and advance by nothing, so the loop below would
  // never end.
  if (Close.empty()) return std::string(Part);
  std::string R;
  R.reserve(Part.size() + 2);
  size_t I = 0;
  while (I < Part.size()) {
    if (Part.compare(I, Close.size(), Close) == 0) {
      R.append(Close).append(Close);
      I += Close.size();
    } else {
      R += Part[I++];
    }
  }
  return R;
}

std::string QuoteName(std::string_view Name, bool UseBrackets, std::string_view Open,
                      std::string_view Close) {
  if (!UseBrackets) return std::string(Name);
  std::string R;
  size_t Start = 0;
  // The last part is handled before the loop stops, so empty parts are kept: with square brackets
  // "dbo." becomes "[dbo].[]" and an empty name becomes "[]".
  while (true) {
    size_t Dot = Name.find('.', Start);
    std::string_view Part =
        Name.substr(Start, Dot == std::string_view::npos ? std::string_view::npos : Dot - Start);
    // R can still be empty after the first part when that part and both signs are empty; Start > 0
    // keeps the dot in that case.
    if (!R.empty() || Start > 0) R += '.';
    R.append(Open).append(EscapeNamePart(Part, Close)).append(Close);
    if (Dot == std::string_view::npos) break;
    Start = Dot + 1;
  }
  return R;
}

std::string DoubleQuoteName(std::string_view Name) {
  return QuotedStr(Name, '"');
}

// --- GUIDs ---------------------------------------------------------------------------

namespace {

const char* const HexDigits = "0123456789ABCDEF";

void AppendHex(std::string& S, uint8_t B) {
  S += HexDigits[B >> 4];
  S += HexDigits[B & 15];
}

// Returns -1 for a character that is no hex digit; IsGuidText relies on the negative result.
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// Memory order of the bytes written at each text position of a GUID.
const int GuidOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace

std::string GuidBytesToText(std::string_view Bytes) {
  if (Bytes.size() != 16) return {};
  bool AllZero = true;
  for (char C : Bytes) AllZero = AllZero && C == 0;
  if (AllZero) return {};
  std::string S = "{";
  for (int I = 0; I < 16; ++I) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
    if (I == 4 || I == 6 || I == 8 || I == 10) S += '-';
    AppendHex(S, static_cast<uint8_t>(Bytes[GuidOrder[I]]));
  }
  S += '}';
  return S;
}

bool IsGuidText(std::string_view Text) {
  if (Text.size() != 38 || Text.front() != '{' || Text.back() != '}') return false;
  for (size_t I = 1; I < 37; ++I) {
    // Counted with the opening brace at 0: eight digits fill 1 to 8, so the first dash is at 9.
    bool Dash = I == 9 || I == 14 || I == 19 || I == 24;
    if (Dash ? Text[I] != '-' : HexValue(Text[I]) < 0) return false;
  }
  return true;
}

std::string GuidTextToBytes(std::string_view Text) {
  // The loop below does no checks of its own: this test guarantees 16 digit pairs, which keeps N
  // within GuidOrder and the HexValue results non-negative.
  if (!IsGuidText(Text))
    throw EConvertError("'" + std::string(Text) + "' is not a valid GUID value");
  std::string Bytes(16, '\0');
  int N = 0;
  for (size_t I = 1; I < 37; I += 2) {
    // Each group has an even number of digits, so a dash is only met at the start of a pair: at 9
    // the index moves to 10, reads 10 and 11, and goes on at 12.
    if (Text[I] == '-') ++I;
    Bytes[GuidOrder[N++]] = static_cast<char>(HexValue(Text[I]) * 16 + HexValue(Text[I + 1]));
  }
  return Bytes;
}

// --- Stamp text ------------------------------------------------------------------------

std::string TimeStampToText(const TTimeStamp& Stamp) {
  return IntToStr(Stamp.Date) + " " + IntToStr(Stamp.Time);
}

std::string DateTimeToStampText(TDateTime Value) {
  return TimeStampToText(DateTimeToTimeStamp(Value));
}

bool StampTextToTimeStamp(std::string_view Text, TTimeStamp& Stamp) {
  size_t Blank = Text.find(' ');
  if (Blank == std::string_view::npos) return false;
  int D = 0, T = 0;
  if (!TryStrToInt(Text.substr(0, Blank), D) || !TryStrToInt(Text.substr(Blank + 1), T))
    return false;
  // Stamp is assigned only after both numbers have parsed, so a failed call leaves the caller's
  // value untouched.
  Stamp.Date = D;
  Stamp.Time = T;
  return true;
}

bool StampTextToDateTime(std::string_view Text, TDateTime& Value) {
  TTimeStamp Stamp;
  if (!StampTextToTimeStamp(Text, Stamp)) return false;
  // The time must lie within one day; this also covers the day 0 branch, which does no further
  // check.
  if (Stamp.Time < 0 || Stamp.Time >= MSecsPerDay) return false;
  // Day 0 is what a time written on a non-Jet connection carries: a time of day
  // on no date.
  if (Stamp.Date == 0) {
    // The result is a fraction of a day: 21600000 milliseconds, six hours, gives 0.25.
    Value = static_cast<double>(Stamp.Time) / MSecsPerDay;
    return true;
  }
  try {
    Value = TimeStampToDateTime(Stamp);
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

std::string DefaultDateToStampText(std::string_view Text) {
  try {
    std::string S = Trim(Text);
    size_t Blank = S.find(' ');
    std::string DatePart = S.substr(0, Blank);
    std::string TimePart = Blank == std::string::npos ? std::string() : Trim(S.substr(Blank + 1));
    int Parts[3] = {0, 0, 0};
    // Fills Out from the left and fails on a fourth piece. Missing or empty pieces count as 0, so
    // "12:30" gives 12, 30, 0. A piece that is no number raises, which the outer handler turns
    // into an empty result.
    auto Split = [](const std::string& P, char Sep, int(&Out)[3]) {
      int N = 0;
      size_t Start = 0;
      while (Start <= P.size()) {
        size_t End = P.find(Sep, Start);
        std::string Piece =
            P.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
        if (N >= 3) return false;
        Out[N++] = Piece.empty() ? 0 : StrToInt(Piece);
        if (End == std::string::npos) break;
        Start = End + 1;
      }
      return true;
    };
    if (!Split(DatePart, '/', Parts)) return {};
    // The text is month first, so "3/15/2020" is split into 3, 15, 2020 and passed on as year,
    // month, day.
    TDateTime D = EncodeDate(Parts[2], Parts[0], Parts[1]);
    if (!TimePart.empty()) {
      int T[3] = {0, 0, 0};
      if (!Split(TimePart, ':', T)) return {};
      D = ComposeDateTime(D, EncodeTime(T[0], T[1], T[2], 0));
    }
    return DateTimeToStampText(D);
  } catch (const Exception&) {
    // A default that is no date has no stamp text.
    DebugLogDropped("converting a default date");
    return {};
  }
}

// --- Numbers and SQL text -----------------------------------------------------------------

std::string FloatToBufferText(double Value) {
  std::string Text = FloatToStr(Value);
  double Back = 0;
  // Infinities and NaN leave here, since they have no digits to refine. The sum 0.1 + 0.2 prints
  // as "0.3", which reads back as a different double, so it goes on to the longer form
  // "0.30000000000000004".
  if (!std::isfinite(Value) || (TryStrToFloat(Text, Back) && Back == Value)) return Text;
  // The shortest form of a double needs at most 24 characters, so the conversion cannot run out of
  // room and its error code is not examined.
  char Buf[64];
  char* End = std::to_chars(Buf, Buf + sizeof Buf, Value).ptr;
  // FloatToStr's forms: the decimal separator, "E", no "+" and no leading zeros in
  // the exponent.
  std::string Out;
  const char* P = Buf;
  for (; P != End && *P != 'e'; ++P) Out += *P == '.' ? FormatSettings().DecimalSeparator : *P;
  // An exponent "e-07" becomes "E-7" and "e+20" becomes "E20"; the zero skipping stops before the
  // last digit so that at least one remains.
  if (P != End) {
    Out += 'E';
    ++P;
    if (*P == '-') Out += '-';
    if (*P == '+' || *P == '-') ++P;
    while (*P == '0' && P + 1 != End) ++P;
    Out.append(P, static_cast<size_t>(End - P));
  }
  return Out;
}

// Only the inner quotes are handled here; the caller adds the enclosing pair.
std::string QuoteSqlString(std::string_view S) {
  return StringReplace(S, "'", "''", rfReplaceAll);
}

std::string NormalizeNumberText(std::string_view S, const TFormatSettings& FS) {
  std::string R;
  R.reserve(S.size());
  for (char C : S) {
    // Each input character is judged once, so a "." written for the decimal separator is not
    // dropped as a thousands sign: with "," as decimal and "." as thousands separator, "1.234,5"
    // becomes "1234.5".
    if (C == FS.DecimalSeparator)
      R += '.';
    else if (C != FS.ThousandSeparator)
      R += C;
  }
  return R;
}

namespace {

[[noreturn]] void ParamConvertError(const TParam& Param, const std::string& Text,
                                    const char* What) {
  throw EConvertError("'" + Text + "' is not a valid " + What + " value for parameter '" +
                      Param.Name() + "'");
}

// A negative number is parenthesised so that it cannot join a "-" before it into a
// comment marker.
std::string SignSafe(std::string Text) {
  if (!Text.empty() && Text[0] == '-') return "(" + Text + ")";
  return Text;
}

std::string IntegerLiteral(const TParam& Param) {
  const TVariant& V = Param.Value();
  int64_t N = 0;
  if (V.VarType() == varString) {
    std::string T = Trim(V.AsString());
    // Only the parsed number is written, never the text itself.
    if (!TryStrToInt64(T, N)) ParamConvertError(Param, V.AsString(), "integer");
  } else if (V.VarType() == varDouble || V.VarType() == varCurrency) {
    double D = V.AsFloat();
    // Fractions are refused rather than rounded. The limit of 9.0e18 lies below the largest
    // int64_t, about 9.22e18, so the cast that follows stays defined.
    if (!std::isfinite(D) || D != std::floor(D) || std::fabs(D) > 9.0e18)
      ParamConvertError(Param, V.AsString(), "integer");
    N = static_cast<int64_t>(D);
  } else {
    N = V.AsInt64();
  }
  return SignSafe(IntToStr(N));
}

std::string FloatLiteral(const TParam& Param) {
  const TVariant& V = Param.Value();
  double D = 0;
  if (V.VarType() == varString) {
    // The text is first brought from the process's number format to the invariant one, so parsing
    // and the literal written below both use "." whatever the locale.
    std::string T = Trim(NormalizeNumberText(V.AsString()));
    if (!TryStrToFloat(T, D, InvariantFormatSettings()) || T.empty())
      ParamConvertError(Param, V.AsString(), "floating point");
  } else {
    D = V.AsFloat();
  }
  if (!std::isfinite(D)) ParamConvertError(Param, V.AsString(), "floating point");
  return SignSafe(FloatToStr(D, InvariantFormatSettings()));
}

TDateTime DateValue(const TParam& Param) {
  const TVariant& V = Param.Value();
  if (V.VarType() == varString) {
    TDateTime D;
    if (!TryStrToDateTime(V.AsString(), D)) ParamConvertError(Param, V.AsString(), "date");
    return D;
  }
  return V.AsDateTime();
}

}  // namespace

std::string ParamLiteral(const TParam& Param) {
  // Null is settled before the type is looked at, so the writers below can count on a value.
  if (Param.IsNull()) return "NULL";
  const TVariant& V = Param.Value();
  switch (Param.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      return IntegerLiteral(Param);
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      return FloatLiteral(Param);
    case ftBoolean:
      return V.AsBoolean() ? "True" : "False";
    case ftDate:
      // The quoted slashes and # signs are literal, so the locale's date separator plays no part:
      // 15 March 2020 is written as #03/15/2020#.
      return FormatDateTime("'#'mm'/'dd'/'yyyy'#'", DateValue(Param));
    case ftTime:
      // Minutes are "nn", because "mm" stands for the month.
      return FormatDateTime("'#'hh':'nn':'ss'#'", DateValue(Param));
    case ftDateTime:
      return FormatDateTime("'#'mm'/'dd'/'yyyy hh':'nn':'ss'#'", DateValue(Param));
    case ftBytes:
    case ftVarBytes: {
      std::string Bytes = V.AsString();
      if (Bytes.size() != 16) ParamConvertError(Param, Bytes, "GUID");
      std::string G = GuidBytesToText(Bytes);
      // The length is already checked, so empty text here means sixteen zero bytes, and that value
      // is written as NULL.
      return G.empty() ? "NULL" : G;
    }
    default:
      // Text, memo, BLOB and every other kind: a quoted literal.
      return "'" + QuoteSqlString(V.AsString()) + "'";
  }
}

// The statement is read once from left to right and substituted values go straight to the result,
// so a colon or quote inside a value is never scanned as statement text. With Id = 5, "WHERE
// Id=:Id" becomes "WHERE Id=5".
std::string BuildSqlText(const std::string& Sql, const TParams& Params, bool ParamCheck,
                         const TIdentChars& IdentChars) {
  // Without the cast, a byte from 128 up could be a negative char and index outside the set.
  auto IsIdent = [&](char C) { return IdentChars[static_cast<unsigned char>(C)]; };
  std::string R;
  R.reserve(Sql.size());
  const size_t N = Sql.size();
  size_t I = 0;
  // Copies a quoted section (literal, quoted name, comment) verbatim up to its end,
  // collapsing "::" as the rest of the statement text does.
  auto CopyUntil = [&](size_t From, size_t End) {
    for (size_t K = From; K < End; ++K) {
      R += Sql[K];
      if (Sql[K] == ':' && K + 1 < End && Sql[K + 1] == ':') ++K;
    }
  };
  while (I < N) {
    char C = Sql[I];
    if (C == '\'' || C == '"' || C == '[' || C == '`') {
      char CloseC = C == '[' ? ']' : C;
      size_t J = I + 1;
      while (J < N) {
        if (Sql[J] == CloseC) {
          // A doubled quote or backtick belongs to the content: 'it''s :x' is one section, and its
          // :x is left alone.
          if (J + 1 < N && Sql[J + 1] == CloseC && CloseC != ']') {
            J += 2;
            continue;
          }
          break;
        }
        ++J;
      }
      // A section that is never closed runs to the end of the statement, so nothing in it is
      // substituted.
      size_t End = J < N ? J + 1 : N;
      CopyUntil(I, End);
      I = End;
      continue;
    }
    if (C == '-' && I + 1 < N && Sql[I + 1] == '-') {
      size_t J = Sql.find('\n', I);
      // The section stops before the line break, which the next pass copies as ordinary text.
      size_t End = J == std::string::npos ? N : J;
      CopyUntil(I, End);
      I = End;
      continue;
    }
    if (C == '/' && I + 1 < N && Sql[I + 1] == '*') {
      size_t J = Sql.find("*/", I + 2);
      size_t End = J == std::string::npos ? N : J + 2;
      CopyUntil(I, End);
      I = End;
      continue;
    }
    if (C == ':') {
      // A doubled colon stands for one literal colon and is tested before any parameter, so "::x"
      // gives ":x" even when x is a parameter. This applies with ParamCheck off as well.
      if (I + 1 < N && Sql[I + 1] == ':') {
        R += ':';
        I += 2;
        continue;
      }
      // A colon directly after an identifier character starts no parameter, as in "a:b".
      bool Before = I > 0 && IsIdent(Sql[I - 1]);
      if (ParamCheck && !Before && I + 1 < N) {
        size_t J = I + 1;
        std::string Name;
        // The quoted form allows names with blanks, such as :"Order Id". Without a closing quote
        // Name stays empty and the colon is copied as it is.
        if (Sql[J] == '"') {
          size_t Q = Sql.find('"', J + 1);
          if (Q != std::string::npos) {
            Name = Sql.substr(J + 1, Q - J - 1);
            J = Q + 1;
          }
        } else {
          while (J < N && IsIdent(Sql[J])) ++J;
          Name = Sql.substr(I + 1, J - I - 1);
        }
        if (!Name.empty()) {
          // An unknown name raises nothing: the colon is copied below and scanning resumes right
          // after it, so the name passes through as ordinary text.
          if (TParam* P = Params.FindParam(Name)) {
            R += ParamLiteral(*P);
            I = J;
            continue;
          }
        }
      }
    }
    R += C;
    ++I;
  }
  return R;
}
