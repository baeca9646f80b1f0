// Writer and reader of the XML persisted recordset format.
#include "platform/ado/detail/PersistXml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <pugixml.hpp>
#include <unordered_map>
#include <unordered_set>

#include "platform/ado/Persistence.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace Ado {

namespace {

// Converts a recordset to the XML rowset form and back. The writer first settles an attribute name
// for each column, then emits the schema, then one element per row, wrapped by its change state.
// The reader parses the whole document, builds the columns from the schema and only then reads
// rows, since row attributes are looked up by the names the schema gave. Both sides share the type
// table and the text forms of numbers, dates and bytes, so a change to one form has to be made on
// both. A null is an absent attribute, except in an updated row, where absence means unchanged and
// a separate mark stands for null.
constexpr const char* kNsSchema = "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882";
constexpr const char* kNsDataType = "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882";
constexpr const char* kNsRowset = "urn:schemas-microsoft-com:rowset";
constexpr const char* kNsRow = "#RowsetSchema";

// Data types --------------------------------------------------------------------------

struct TypeName {
  DataTypeEnum Type;
  const char* DtType;
  // Entries with a DbType are skipped by the final table search of TypeOfNames, which tells them
  // apart by explicit tests before it.
  const char* DbType;  // nullptr: none
};

// The first entry of a type is what the writer uses.
constexpr TypeName kTypeNames[] = {
    {adSmallInt, "i2", nullptr},
    {adInteger, "i4", nullptr},
    {adTinyInt, "i1", nullptr},
    {adUnsignedTinyInt, "ui1", nullptr},
    {adUnsignedSmallInt, "ui2", nullptr},
    {adUnsignedInt, "ui4", nullptr},
    {adBigInt, "i8", nullptr},
    {adUnsignedBigInt, "ui8", nullptr},
    {adSingle, "r4", nullptr},
    {adDouble, "float", nullptr},
    {adCurrency, "number", "currency"},
    {adNumeric, "number", "numeric"},
    {adDecimal, "number", "decimal"},
    {adVarNumeric, "number", "varnumeric"},
    {adBoolean, "boolean", nullptr},
    {adDate, "dateTime", "variantdate"},
    {adDBTimeStamp, "dateTime", "timestamp"},
    {adFileTime, "dateTime", "filetime"},
    {adDBDate, "date", nullptr},
    {adDBTime, "time", nullptr},
    {adGUID, "uuid", nullptr},
    {adChar, "string", "str"},
    {adVarChar, "string", "str"},
    {adLongVarChar, "string", "str"},
    {adWChar, "string", nullptr},
    {adVarWChar, "string", nullptr},
    {adLongVarWChar, "string", nullptr},
    {adBSTR, "string", "bstr"},
    {adBinary, "bin.base64", nullptr},
    {adVarBinary, "bin.base64", nullptr},
    {adLongVarBinary, "bin.base64", nullptr},
    {adVariant, "string", "variant"},
};

// The table is searched from the top, so for a type with several entries the first would win.
const TypeName& NameOfType(DataTypeEnum T) {
  for (const TypeName& N : kTypeNames)
    if (N.Type == T) return N;
  // Relies on the adVariant entry being the last of the table; a new type belongs above it.
  return kTypeNames[std::size(kTypeNames) - 1];  // anything else is kept as text
}

bool IsIntegerType(DataTypeEnum T) {
  return T == adSmallInt || T == adInteger || T == adTinyInt || T == adUnsignedTinyInt ||
         T == adUnsignedSmallInt || T == adUnsignedInt || T == adBigInt || T == adUnsignedBigInt;
}
// Currency and the decimal types are included because their values are read and written as
// doubles.
bool IsFloatType(DataTypeEnum T) {
  return T == adSingle || T == adDouble || T == adCurrency || T == adNumeric || T == adDecimal ||
         T == adVarNumeric;
}
bool IsDateType(DataTypeEnum T) {
  return T == adDate || T == adDBTimeStamp || T == adFileTime || T == adDBDate || T == adDBTime;
}
bool IsBinaryType(DataTypeEnum T) {
  return T == adBinary || T == adVarBinary || T == adLongVarBinary;
}

// The column type of a dt:type and rs:dbtype pair, with the fixed and long marks
// telling the string and binary variants apart; adEmpty when unknown.
DataTypeEnum TypeOfNames(std::string_view Dt, std::string_view Db, bool Fixed, bool Long) {
  // A column without a dt:type counts as a string.
  if (Dt.empty()) Dt = "string";
  // Tested before the dt:type, because a variant column is written with dt:type "string" and would
  // otherwise become adVarWChar.
  if (Db == "variant") return adVariant;
  if (Dt == "string" || Dt == "char") {
    if (Db == "bstr") return adBSTR;
    bool Ansi = Db == "str";
    // Fixed wins over long. For "string" with "str", the fixed mark gives adChar, the long mark
    // adLongVarChar, and neither gives adVarChar.
    if (Dt == "char" || Fixed) return Ansi ? adChar : adWChar;
    if (Long) return Ansi ? adLongVarChar : adLongVarWChar;
    return Ansi ? adVarChar : adVarWChar;
  }
  if (Dt == "bin.base64" || Dt == "bin.hex")
    return Fixed ? adBinary : Long ? adLongVarBinary : adVarBinary;
  if (Dt == "number" || Dt == "fixed.14.4") {
    if (Db == "currency" || Dt == "fixed.14.4") return adCurrency;
    if (Db == "decimal") return adDecimal;
    if (Db == "varnumeric") return adVarNumeric;
    return adNumeric;
  }
  // Must stand before the "date" test, as "dateTime" begins with "date" too. Comparing just the
  // prefix also accepts forms with a suffix, such as "dateTime.tz".
  if (Dt.substr(0, 8) == "dateTime") {
    if (Db == "variantdate") return adDate;
    if (Db == "filetime") return adFileTime;
    return adDBTimeStamp;
  }
  if (Dt.substr(0, 4) == "date") return adDBDate;
  if (Dt.substr(0, 4) == "time") return adDBTime;
  if (Dt == "int") return adInteger;
  // The writer uses "float" for adDouble; "r8" is accepted as a second name for it.
  if (Dt == "r8") return adDouble;
  // Takes the names that need no rs:dbtype, such as "i4", "ui1", "boolean" or "uuid".
  for (const TypeName& N : kTypeNames)
    if (Dt == N.DtType && !N.DbType) return N.Type;
  return adEmpty;
}

// Text forms of values ------------------------------------------------------------------

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(std::string& Out, std::string_view In) {
  size_t I = 0;
  // Three bytes make 24 bits, cut from the top into four groups of six: "Man" becomes "TWFu".
  for (; I + 3 <= In.size(); I += 3) {
    uint32_t V =
        uint32_t(uint8_t(In[I])) << 16 | uint32_t(uint8_t(In[I + 1])) << 8 | uint8_t(In[I + 2]);
    for (int S = 18; S >= 0; S -= 6) Out.push_back(kBase64[(V >> S) & 63]);
  }
  // One or two bytes are left. A single "M" gives two characters and two signs, "TQ=="; two bytes
  // give three characters and one sign.
  if (I < In.size()) {
    uint32_t V = uint32_t(uint8_t(In[I])) << 16;
    if (I + 1 < In.size()) V |= uint32_t(uint8_t(In[I + 1])) << 8;
    Out.push_back(kBase64[(V >> 18) & 63]);
    Out.push_back(kBase64[(V >> 12) & 63]);
    Out.push_back(I + 1 < In.size() ? kBase64[(V >> 6) & 63] : '=');
    Out.push_back('=');
  }
}

// Collects six bits per character and releases a byte whenever eight are there. White space is
// skipped anywhere, as long values may be wrapped. Padding may be absent: "TQ" decodes like
// "TQ==". On false, Out may hold a part of the bytes.
bool DecodeBase64(std::string_view In, std::string& Out) {
  Out.clear();
  Out.reserve(In.size() / 4 * 3);
  uint32_t Acc = 0;
  int Bits = 0;
  size_t Pad = 0;
  for (char C : In) {
    if (C == ' ' || C == '\t' || C == '\r' || C == '\n') continue;
    if (C == '=') {
      ++Pad;
      continue;
    }
    if (Pad) return false;  // data after padding
    const char* P = std::strchr(kBase64, C);
    // strchr also finds the terminating zero of the table, so a NUL character has to be refused
    // separately.
    if (!P || !C) return false;
    // Older bits run off the top of the 32-bit unsigned value; this does no harm, because just the
    // lowest Bits bits are still needed.
    Acc = (Acc << 6) | uint32_t(P - kBase64);
    Bits += 6;
    if (Bits >= 8) {
      Bits -= 8;
      Out.push_back(static_cast<char>((Acc >> Bits) & 0xFF));
    }
  }
  // The remaining bits are 0, 4 or 2 after a whole group, two or three characters. Six mean a
  // single left-over character, which cannot form a byte.
  return Pad <= 2 && Bits < 6;
}

// Takes either letter case. Spaces and line feeds are dropped at the end only; inside the digits
// they make the text invalid.
bool DecodeHex(std::string_view In, std::string& Out) {
  Out.clear();
  auto Nibble = [](char C) {
    return C >= '0' && C <= '9'   ? C - '0'
           : C >= 'a' && C <= 'f' ? C - 'a' + 10
           : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                  : -1;
  };
  std::string_view T = In;
  while (!T.empty() && (T.back() == ' ' || T.back() == '\n')) T.remove_suffix(1);
  // Two digits make one byte, so an odd length is an error; this also keeps the T[I + 1] below in
  // range.
  if (T.size() % 2) return false;
  Out.reserve(T.size() / 2);
  for (size_t I = 0; I < T.size(); I += 2) {
    int H = Nibble(T[I]), L = Nibble(T[I + 1]);
    if (H < 0 || L < 0) return false;
    Out.push_back(static_cast<char>(H * 16 + L));
  }
  return true;
}

std::string DoubleText(double D) {
  if (std::isnan(D)) return "NaN";
  if (std::isinf(D)) return D > 0 ? "INF" : "-INF";
  char Buf[64];
  // Gives the shortest text that reads back to the same double, 0.1 as "0.1", independent of the
  // locale. It writes no terminating zero, hence the length taken from R.ptr.
  auto R = std::to_chars(Buf, Buf + sizeof Buf, D);
  return std::string(Buf, R.ptr);
}

std::string_view TrimView(std::string_view S) {
  while (!S.empty() &&
         (S.front() == ' ' || S.front() == '\t' || S.front() == '\n' || S.front() == '\r'))
    S.remove_prefix(1);
  while (!S.empty() &&
         (S.back() == ' ' || S.back() == '\t' || S.back() == '\n' || S.back() == '\r'))
    S.remove_suffix(1);
  return S;
}

// Accepts one number with white space around it and nothing else: "12x" fails because the parse
// must reach the end. A value outside the double range fails as well.
bool ParseDouble(std::string_view S, double& D) {
  S = TrimView(S);
  if (S == "INF" || S == "+INF") {
    D = std::numeric_limits<double>::infinity();
    return true;
  }
  if (S == "-INF") {
    D = -std::numeric_limits<double>::infinity();
    return true;
  }
  if (S == "NaN") {
    D = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // from_chars takes no leading plus sign.
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  // from_chars would accept words such as "inf" or "nan" in any letter case; looking at the first
  // character keeps these unsigned words out.
  if (S.empty() || !(std::isdigit(static_cast<unsigned char>(S.front())) || S.front() == '-' ||
                     S.front() == '.'))
    return false;
  auto R = std::from_chars(S.data(), S.data() + S.size(), D);
  return R.ec == std::errc() && R.ptr == S.data() + S.size();
}

// Fails on overflow and on anything after the digits, "1.5" included, so that a caller can try
// another form.
bool ParseInt64(std::string_view S, int64_t& I) {
  S = TrimView(S);
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  auto R = std::from_chars(S.data(), S.data() + S.size(), I);
  return !S.empty() && R.ec == std::errc() && R.ptr == S.data() + S.size();
}

bool ParseInt(std::string_view S, int& I) {
  int64_t V;
  // The range is tested in 64 bits before the value is narrowed.
  if (!ParseInt64(S, V) || V < INT32_MIN || V > INT32_MAX) return false;
  I = static_cast<int>(V);
  return true;
}

// Dates: "YYYY-MM-DD", "hh:mm:ss[.f]" or both joined by "T"; a time zone suffix
// ("Z", "+hh:mm") is accepted and ignored, as the values carry none.

int64_t Pow10(int K) {
  // Callers pass 0 to 9; with 9, a whole day is 86400 * 10^9 units, which fits well into 64 bits.
  int64_t P = 1;
  while (K-- > 0) P *= 10;
  return P;
}

// Walks the text with the position P, which the two lambdas move on only when they match. Value is
// set only on success.
bool ParseIsoDate(std::string_view S, TDateTime& Value) {
  S = TrimView(S);
  size_t P = 0;
  auto Digits = [&](int N, int& Out) {
    if (P + N > S.size()) return false;
    Out = 0;
    for (int I = 0; I < N; ++I) {
      char C = S[P + I];
      if (C < '0' || C > '9') return false;
      Out = Out * 10 + (C - '0');
    }
    P += N;
    return true;
  };
  auto Lit = [&](char C) {
    if (P < S.size() && S[P] == C) {
      ++P;
      return true;
    }
    return false;
  };
  double Date = 0, Time = 0;
  // The dash at index 4 tells a date from a time. The length is tested first, so that S[4] exists.
  bool HasDate = S.size() >= 10 && S[4] == '-';
  if (HasDate) {
    int Y, M, D;
    if (!Digits(4, Y) || !Lit('-') || !Digits(2, M) || !Lit('-') || !Digits(2, D)) return false;
    TDateTime Dt;
    if (!TryEncodeDate(Y, M, D, Dt)) return false;
    Date = Dt;
    // After the date comes the separator of a time, a zone suffix or the end; anything else fails.
    if (P < S.size() && (S[P] == 'T' || S[P] == ' '))
      ++P;
    else if (P < S.size() && S[P] != 'Z' && S[P] != '+' && S[P] != '-')
      return false;
  }
  if (P < S.size() && S[P] >= '0' && S[P] <= '9') {
    int H, Mi, Se = 0;
    if (!Digits(2, H) || !Lit(':') || !Digits(2, Mi)) return false;
    // Seconds may be left out: "08:30" reads as 08:30:00.
    if (Lit(':') && !Digits(2, Se)) return false;
    // The hour 24 and the leap second 60 are refused.
    if (H > 23 || Mi > 59 || Se > 59) return false;
    int64_t Frac = 0;
    int K = 0;
    if (Lit('.')) {
      if (P >= S.size() || S[P] < '0' || S[P] > '9') return false;
      // Nine digits count and further ones are skipped, which keeps Units within 64 bits.
      for (; P < S.size() && S[P] >= '0' && S[P] <= '9'; ++P)
        if (K < 9) {
          Frac = Frac * 10 + (S[P] - '0');
          ++K;
        }
    }
    // Counts the time in whole units of the last digit and divides once, so that rounding happens
    // a single time. "12:00:00.5" gives 432005 units of 864000.
    int64_t Units = ((int64_t(H) * 60 + Mi) * 60 + Se) * Pow10(K) + Frac;
    Time = static_cast<double>(Units) / static_cast<double>(86400 * Pow10(K));
  } else if (!HasDate) {
    return false;
  }
  // The suffix must be well formed and end the text, though its offset is not applied.
  if (P < S.size()) {
    if (S[P] == 'Z' && P + 1 == S.size()) {
      ++P;
    } else if (S[P] == '+' || S[P] == '-') {
      ++P;
      int Zh, Zm;
      if (!Digits(2, Zh) || !Lit(':') || !Digits(2, Zm) || P != S.size()) return false;
    } else {
      return false;
    }
  }
  // Before day 0 the fraction counts away from zero, so day -1 at 06:00 is -1.25 and not -0.75.
  // FormatIsoDate splits values the same way.
  Value = Date >= 0 ? Date + Time : Date - Time;
  return true;
}

// The ISO text of V for a column of type T, with the fewest fraction digits that
// read back to the same value. False when the value is outside the years 1..9999.
bool FormatIsoDate(TDateTime V, DataTypeEnum T, std::string& Out) {
  // NaN and infinity are refused before the value is cut into day and time. The upper bound is the
  // day after 9999-12-31, so that whole last day passes.
  if (!std::isfinite(V) || V < -693593.0 || V >= 2958466.0) return false;
  double Day = std::trunc(V);
  // The absolute value gives the time of day for negative values too: -1.25 is day -1 and 0.25, or
  // 06:00.
  double Frac = std::fabs(V - Day);
  int Y, M, D;
  DecodeDate(Day, Y, M, D);
  // A part is left out only when nothing is lost by it. In an adDBTime column 0.5 is "12:00:00",
  // but 1.5 becomes "1899-12-31T12:00:00".
  bool WithDate = T != adDBTime || Day != 0;
  bool WithTime = T != adDBDate || Frac != 0;
  char DateBuf[16];
  std::snprintf(DateBuf, sizeof DateBuf, "%04d-%02d-%02d", Y, M, D);
  if (!WithTime) {
    Out = DateBuf;
    return true;
  }
  std::string Best;
  // Tries no fraction digits first, then up to nine, and stops at the first text that parses back
  // to V. For 0.5 that is "12:00:00" at K = 0.
  for (int K = 0; K <= 9; ++K) {
    int64_t Scale = Pow10(K);
    int64_t Units = static_cast<int64_t>(std::llround(Frac * 86400.0 * static_cast<double>(Scale)));
    // Rounding can reach the full day, which would print as 24:00:00 and be refused on reading.
    // The last unit of the day is used instead, and the next K comes closer.
    if (Units >= 86400 * Scale) Units = 86400 * Scale - 1;
    int64_t Secs = Units / Scale, Part = Units % Scale;
    char Buf[48];
    int N = std::snprintf(Buf, sizeof Buf, "%02d:%02d:%02d", int(Secs / 3600), int(Secs / 60 % 60),
                          int(Secs % 60));
    // Pads with zeros on the left, without which the value would change: a Part of 5 with K = 3
    // has to be ".005".
    if (K > 0) std::snprintf(Buf + N, sizeof Buf - N, ".%0*lld", K, static_cast<long long>(Part));
    std::string Text = WithDate ? std::string(DateBuf) + "T" + Buf : std::string(Buf);
    TDateTime Back;
    // Kept before the test, so that the text with nine digits remains when none reads back
    // exactly.
    Best = Text;
    if (ParseIsoDate(Text, Back) && Back == V) break;
  }
  Out = Best;
  return true;
}

// XML text ------------------------------------------------------------------------------

// Escapes S for a single-quoted attribute value. Control characters become character
// references so that line ends and tabs survive attribute normalisation.
void AppendEscaped(std::string& Out, std::string_view S) {
  for (char C : S) {
    switch (C) {
      case '&':
        Out += "&amp;";
        break;
      case '<':
        Out += "&lt;";
        break;
      case '>':
        Out += "&gt;";
        break;
      case '\'':
        Out += "&apos;";
        break;
      case '"':
        Out += "&quot;";
        break;
      default:
        // Without the unsigned cast, the bytes of UTF-8 sequences could be negative and be taken
        // for control characters. They are copied as they stand.
        if (static_cast<unsigned char>(C) < 0x20) {
          Out += "&#";
          Out += std::to_string(static_cast<unsigned char>(C));
          Out += ';';
        } else {
          Out += C;
        }
    }
  }
}

// Expects a code point up to 0x10FFFF, which Unescape ensures. 0xE9 gives C3 A9 and 0x20AC gives
// E2 82 AC.
void AppendUtf8(std::string& Out, uint32_t Cp) {
  if (Cp < 0x80) {
    Out += static_cast<char>(Cp);
  } else if (Cp < 0x800) {
    Out += static_cast<char>(0xC0 | (Cp >> 6));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp < 0x10000) {
    Out += static_cast<char>(0xE0 | (Cp >> 12));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Cp >> 18));
    Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  }
}

// Resolves the references of a raw attribute value (the parser leaves them, so that
// "&#0;" written for a NUL byte is not cut short). Malformed references raise.
std::string Unescape(std::string_view S) {
  std::string Out;
  Out.reserve(S.size());
  for (size_t I = 0; I < S.size(); ++I) {
    char C = S[I];
    if (C != '&') {
      Out += C;
      continue;
    }
    size_t End = S.find(';', I);
    // The longest plain form, "&#x10FFFF;", has its semicolon 9 places after the '&'. The limit
    // keeps a stray '&' from pairing with a semicolon far behind it.
    if (End == std::string_view::npos || End - I > 12)
      RaisePersistError("an '&' in an attribute value starts no reference");
    std::string_view Ref = S.substr(I + 1, End - I - 1);
    if (Ref == "amp")
      Out += '&';
    else if (Ref == "lt")
      Out += '<';
    else if (Ref == "gt")
      Out += '>';
    else if (Ref == "apos")
      Out += '\'';
    else if (Ref == "quot")
      Out += '"';
    else if (Ref.size() >= 2 && Ref[0] == '#') {
      bool Hex = Ref[1] == 'x';
      std::string_view Num = Ref.substr(Hex ? 2 : 1);
      uint32_t Cp = 0;
      auto R = std::from_chars(Num.data(), Num.data() + Num.size(), Cp, Hex ? 16 : 10);
      // The whole reference must be a number and a code point. Surrogates are refused because they
      // stand for no character on their own.
      if (Num.empty() || R.ec != std::errc() || R.ptr != Num.data() + Num.size() || Cp > 0x10FFFF ||
          (Cp >= 0xD800 && Cp <= 0xDFFF))
        RaisePersistError("the character reference '&" + std::string(Ref) + ";' is invalid");
      AppendUtf8(Out, Cp);
    } else {
      RaisePersistError("the entity '&" + std::string(Ref) + ";' is unknown");
    }
    // Moves to the semicolon; the loop's own step then passes it.
    I = End;
  }
  return Out;
}

// A name usable as an attribute name: letters, digits, "_", "-", "." and non-ASCII
// bytes, not starting with a digit, "-", "." or "xml".
bool IsXmlName(std::string_view S) {
  if (S.empty()) return false;
  // Takes an unsigned char, as isalpha is undefined for negative values.
  auto Start = [](unsigned char C) { return std::isalpha(C) || C == '_' || C >= 0x80; };
  auto Rest = [&](unsigned char C) { return Start(C) || std::isdigit(C) || C == '-' || C == '.'; };
  if (!Start(static_cast<unsigned char>(S[0]))) return false;
  // A colon does not pass, and it must not: ReadRow takes a name with a colon for a mark of
  // another vocabulary and skips it.
  for (char C : S)
    if (!Rest(static_cast<unsigned char>(C))) return false;
  return !(S.size() >= 3 && SameText(S.substr(0, 3), "xml"));
}

// Writer --------------------------------------------------------------------------------

[[noreturn]] void CannotSave(const std::string& What) {
  throw EOleException(What, adErrDataConversion, "MSPersist");
}

// Holds a reference to the recordset, which must outlive the writer. Run moves the finished text
// out, so each writer serves one Run.
class XmlWriter {
 public:
  // Gives each column a distinct attribute name in two passes. The first lets usable names keep
  // themselves; the second invents "c" and the index for the others. Names differing only in
  // letter case count as the same. "Id", "id", "Unit Price" become "Id", "c1", "c2". The real name
  // goes to rs:name in Column.
  explicit XmlWriter(const RecordsetData& Data) : D(Data) {
    std::unordered_set<std::string> Used;
    Names.resize(D.Columns.size());
    for (size_t I = 0; I < D.Columns.size(); ++I) {
      const std::string& N = D.Columns[I].Name;
      if (IsXmlName(N) && Used.insert(LowerCase(N)).second) Names[I] = N;
    }
    for (size_t I = 0; I < D.Columns.size(); ++I) {
      if (!Names[I].empty()) continue;
      // A real column may already be called this. With the columns "Unit Price" and "c0", the
      // first becomes "c0_", since the first pass has given "c0" to its owner.
      std::string N = "c" + std::to_string(I);
      while (!Used.insert(LowerCase(N)).second) N += "_";
      Names[I] = N;
    }
  }

  std::string Run() {
    Out.reserve(1024 + D.Rows.size() * 64);
    Out += "<xml xmlns:s='";
    Out += kNsSchema;
    Out += "'\n\txmlns:dt='";
    Out += kNsDataType;
    Out += "'\n\txmlns:rs='";
    Out += kNsRowset;
    Out += "'\n\txmlns:z='";
    Out += kNsRow;
    Out += "'>\n<s:Schema id='RowsetSchema'>\n\t<s:ElementType name='row' content='eltOnly'";
    if (std::any_of(D.Columns.begin(), D.Columns.end(),
                    [](const ColumnInfo& C) { return C.Attributes & adFldUpdatable; }))
      Out += " rs:updatable='true'";
    Out += ">\n";
    for (size_t I = 0; I < D.Columns.size(); ++I) Column(I);
    Out += "\t\t<s:extends type='rs:rowbase'/>\n\t</s:ElementType>\n</s:Schema>\n<rs:data>\n";
    for (size_t I = 0; I < D.Rows.size(); ++I) {
      // Value reports the row from here when it cannot save something.
      RowIndex = I;
      const RowData& R = D.Rows[I];
      // An Empty original is a long value never read: the current one stands for it.
      std::vector<Variant> Orig = R.Original;
      // Short originals are filled with Empty first, so that missing ones are replaced by the
      // current value too.
      Orig.resize(std::max(Orig.size(), R.Values.size()));
      for (size_t C = 0; C < R.Values.size(); ++C)
        if (Orig[C].IsEmpty()) Orig[C] = R.Values[C];
      switch (R.State) {
        case RowState::Unchanged:
          Row("\t", R.Values, nullptr);
          break;
        case RowState::Inserted:
          Out += "\t<rs:insert>\n";
          Row("\t\t", R.Values, nullptr);
          Out += "\t</rs:insert>\n";
          break;
        case RowState::Deleted:
          Out += "\t<rs:delete>\n";
          // A deleted row is saved as it was read, not with edits made before the deletion.
          Row("\t\t", Orig, nullptr);
          Out += "\t</rs:delete>\n";
          break;
        case RowState::Modified:
          Out += "\t<rs:update>\n\t\t<rs:original>\n";
          Row("\t\t\t", Orig, nullptr);
          Out += "\t\t</rs:original>\n";
          // Passing the originals switches on the null marks, which the other rows do not need.
          Row("\t\t", R.Values, &Orig);
          Out += "\t</rs:update>\n";
          break;
      }
    }
    Out += "</rs:data>\n</xml>\n";
    return std::move(Out);
  }

 private:
  const RecordsetData& D;
  std::vector<std::string> Names;
  std::string Out;
  size_t RowIndex = 0;

  void Attr(const char* Name, std::string_view Value) {
    Out += ' ';
    Out += Name;
    Out += "='";
    AppendEscaped(Out, Value);
    Out += '\'';
  }
  void Flag(const char* Name, bool On) {
    // Left out when off, which the reader takes as false.
    if (On) Attr(Name, "true");
  }

  void Column(size_t I) {
    const ColumnInfo& C = D.Columns[I];
    int A = C.Attributes;
    Out += "\t\t<s:AttributeType";
    Attr("name", Names[I]);
    // Needed only when the constructor had to invent a name; the reader otherwise takes the
    // attribute name as the column name.
    if (Names[I] != C.Name) Attr("rs:name", C.Name);
    // Counted from 1; the reader sorts by this number and insists on 1 to the number of columns.
    Attr("rs:number", std::to_string(I + 1));
    Flag("rs:nullable", A & adFldIsNullable);
    Flag("rs:maydefer", A & adFldMayDefer);
    Flag("rs:write", A & adFldUpdatable);
    Flag("rs:writeunknown", A & adFldUnknownUpdatable);
    Flag("rs:rowid", A & adFldRowID);
    Flag("rs:rowver", A & adFldRowVersion);
    if (!C.BaseTable.empty()) Attr("rs:basetable", C.BaseTable);
    if (!C.BaseColumn.empty()) Attr("rs:basecolumn", C.BaseColumn);
    // The key mark can be set in either place; the reader sets both from this one attribute.
    Flag("rs:keycolumn", C.Key || (A & adFldKeyColumn));
    Flag("rs:autoincrement", C.AutoIncrement);
    Out += ">\n\t\t\t<s:datatype";
    const TypeName& T = NameOfType(C.Type);
    Attr("dt:type", T.DtType);
    if (T.DbType) Attr("rs:dbtype", T.DbType);
    // Zero is left out, as an absent number is read as 0. The same holds for precision and scale.
    if (C.DefinedSize) Attr("dt:maxLength", std::to_string(C.DefinedSize));
    if (C.Precision) Attr("rs:precision", std::to_string(C.Precision));
    if (C.NumericScale) Attr("rs:scale", std::to_string(C.NumericScale));
    Flag("rs:fixedlength", A & adFldFixed);
    // The one mark whose absence means true, so it is written only when the column cannot be null.
    if (!(A & adFldMayBeNull)) Attr("rs:maybenull", "false");
    Flag("rs:long", A & adFldLong);
    Out += "/>\n\t\t</s:AttributeType>\n";
  }

  // One z:row; with Orig (an update), columns that became null are named in
  // rs:forcenull children, as absent attributes mean "unchanged" there.
  void Row(const char* Indent, const std::vector<Variant>& Values,
           const std::vector<Variant>* Orig) {
    Out += Indent;
    Out += "<z:row";
    // A row may hold fewer values than there are columns; those missing are treated as null.
    size_t N = std::min(Values.size(), D.Columns.size());
    for (size_t C = 0; C < N; ++C) {
      if (Values[C].IsNullOrEmpty()) continue;
      Out += ' ';
      // Needs no escaping, because the constructor lets through only names made of harmless
      // characters.
      Out += Names[C];
      Out += "='";
      Value(C, Values[C]);
      Out += '\'';
    }
    // Columns that had a value originally and have none now. With the originals 1, "a", 5 and the
    // values 1, "a", the third column is listed: left out alone, it would read back as 5.
    std::vector<size_t> Nulls;
    if (Orig)
      for (size_t C = 0; C < D.Columns.size(); ++C)
        if ((C >= Values.size() || Values[C].IsNullOrEmpty()) && C < Orig->size() &&
            !(*Orig)[C].IsNullOrEmpty())
          Nulls.push_back(C);
    if (Nulls.empty()) {
      Out += "/>\n";
      return;
    }
    Out += ">\n";
    for (size_t C : Nulls) {
      Out += Indent;
      Out += "\t<rs:forcenull";
      Attr("name", Names[C]);
      Out += "/>\n";
    }
    Out += Indent;
    Out += "</z:row>\n";
  }

  // The value's text form by its kind; a binary column holds every value as the
  // base64 of its bytes (or of its text form), so that it always reads back.
  void Value(size_t Col, const Variant& V) {
    DataTypeEnum T = D.Columns[Col].Type;
    std::string S;
    // Points to S or to the variant's own bytes, which saves copying long texts.
    const std::string* Text = &S;
    switch (V.GetKind()) {
      case Variant::Kind::Integer:
      case Variant::Kind::BigInt:
        S = std::to_string(V.AsInt64());
        break;
      case Variant::Kind::Double:
      case Variant::Kind::Currency:
        S = DoubleText(V.AsDouble());
        break;
      case Variant::Kind::Boolean:
        S = V.AsBoolean() ? "True" : "False";
        break;
      case Variant::Kind::Date:
        // In a column of another type the full date and time form is used. A date outside the
        // years 1 to 9999 is written as its plain number.
        if (!FormatIsoDate(V.AsDouble(), IsDateType(T) ? T : adDBTimeStamp, S))
          S = DoubleText(V.AsDouble());
        break;
      case Variant::Kind::Text:
      case Variant::Kind::Bytes:
        Text = &V.Bytes();
        break;
      case Variant::Kind::Array:
        // CannotSave does not return, so this case cannot run into the next.
        CannotSave("An array value cannot be saved in XML (row " + std::to_string(RowIndex + 1) +
                   ", column '" + D.Columns[Col].Name + "').");
      case Variant::Kind::Empty:
      case Variant::Kind::Null:
        return;
    }
    // Decided by the column and not by the value: the integer 5 in a binary column is written as
    // "NQ==", the base64 of its text "5".
    if (IsBinaryType(T))
      AppendBase64(Out, *Text);
    else
      AppendEscaped(Out, *Text);
  }
};

// Reader --------------------------------------------------------------------------------

struct QName {
  std::string Uri;
  std::string_view Local;
};

// Resolves the prefix of an element or attribute name through the namespace
// declarations of Node and its ancestors. Unprefixed attributes have no namespace.
QName Resolve(pugi::xml_node Node, std::string_view Name, bool IsAttribute) {
  // For "z:row" the prefix is "z" and the search goes for "xmlns:z". Files may choose other
  // prefixes, so names are compared by namespace and not by prefix.
  size_t Colon = Name.find(':');
  std::string_view Prefix = Colon == std::string_view::npos ? "" : Name.substr(0, Colon);
  QName Q{{}, Colon == std::string_view::npos ? Name : Name.substr(Colon + 1)};
  if (Prefix.empty() && IsAttribute) return Q;
  std::string Decl = Prefix.empty() ? "xmlns" : "xmlns:" + std::string(Prefix);
  // Starts at the node itself and goes outward, so the nearest declaration wins. A prefix declared
  // nowhere leaves Uri empty.
  for (pugi::xml_node N = Node; N && N.type() == pugi::node_element; N = N.parent())
    if (pugi::xml_attribute A = N.attribute(Decl.c_str())) {
      Q.Uri = Unescape(A.value());
      return Q;
    }
  if (Prefix == "xml") Q.Uri = "http://www.w3.org/XML/1998/namespace";
  return Q;
}

bool Is(const QName& Q, const char* Uri, std::string_view Local) {
  return Q.Local == Local && SameText(Q.Uri, Uri);
}
bool IsElement(pugi::xml_node N, const char* Uri, std::string_view Local) {
  return N.type() == pugi::node_element && Is(Resolve(N, N.name(), false), Uri, Local);
}

// The attributes of one schema element by (namespace, local name).
class Attributes {
 public:
  // Called for a column's element and then for its datatype child, gathering both in one list.
  // When both carry the same name, Find returns the first, that of the outer element.
  void Add(pugi::xml_node N) {
    for (pugi::xml_attribute A : N.attributes()) {
      QName Q = Resolve(N, A.name(), true);
      FItems.push_back({std::move(Q.Uri), std::string(Q.Local), Unescape(A.value())});
    }
  }
  // The pointer leads into FItems, so a later Add may invalidate it. Null tells an absent
  // attribute from an empty one.
  const std::string* Find(const char* Uri, std::string_view Local) const {
    for (const Item& I : FItems)
      if (I.Local == Local && SameText(I.Uri, Uri)) return &I.Value;
    return nullptr;
  }
  std::string Get(const char* Uri, std::string_view Local) const {
    const std::string* V = Find(Uri, Local);
    return V ? *V : std::string();
  }
  bool Flag(const char* Uri, std::string_view Local, bool Default = false) const {
    const std::string* V = Find(Uri, Local);
    if (!V) return Default;
    std::string T = LowerCase(std::string(TrimView(*V)));
    if (T == "true" || T == "1") return true;
    // Other words raise below instead of counting as false, as a misread mark could change the
    // column's type.
    if (T == "false" || T == "0") return false;
    RaisePersistError("the schema mark " + std::string(Local) + "='" + *V +
                      "' is not true or false");
  }
  int Int(const char* Uri, std::string_view Local) const {
    const std::string* V = Find(Uri, Local);
    if (!V) return 0;
    int I;
    if (!ParseInt(*V, I))
      RaisePersistError("the schema value " + std::string(Local) + "='" + *V + "' is no number");
    return I;
  }

 private:
  struct Item {
    std::string Uri, Local, Value;
  };
  std::vector<Item> FItems;
};

// Serves one Run, which moves the finished recordset out. Rows depend on the schema through
// ColumnOfName, Hex and D.Columns.
class XmlReader {
 public:
  explicit XmlReader(bool TrimTrailingNulls) { D.TrailingNullsLeftOut = TrimTrailingNulls; }
  RecordsetData Run(std::string_view Content) {
    pugi::xml_document Doc;
    // Resolving references is left out on purpose; Unescape does it later. A literal line end in
    // an attribute becomes a space, whereas one written as "&#10;" survives.
    unsigned Options = pugi::parse_cdata | pugi::parse_wconv_attribute | pugi::parse_eol;
    pugi::xml_parse_result Res =
        Doc.load_buffer(Content.data(), Content.size(), Options, pugi::encoding_auto);
    if (!Res)
      RaisePersistError(std::string("the XML is not well-formed (") + Res.description() +
                        " at byte " + std::to_string(Res.offset) + ")");
    pugi::xml_node Root = Doc.document_element();
    pugi::xml_node Schema, Data;
    // The schema and the data may come in either order; the first of each is taken.
    for (pugi::xml_node N : Root.children()) {
      if (!Schema && IsElement(N, kNsSchema, "Schema")) Schema = N;
      if (!Data && IsElement(N, kNsRowset, "data")) Data = N;
    }
    if (!Schema) RaisePersistError("the XML has no rowset schema");
    if (!Data) RaisePersistError("the XML has no rowset data");
    // Must come first: reading a row needs the columns and their names.
    ReadSchema(Schema);
    ReadData(Data);
    return std::move(D);
  }

 private:
  RecordsetData D;
  // Keyed by the attribute name used in the rows, which may differ from the column's real name,
  // and holding the index after sorting.
  std::unordered_map<std::string, size_t> ColumnOfName;
  std::vector<bool> Hex;  // binary columns written as bin.hex rather than base64
  std::string RowName;    // the qualified name of row elements, once resolved
  size_t RowIndex = 0;

  void ReadSchema(pugi::xml_node Schema) {
    pugi::xml_node Type;
    for (pugi::xml_node N : Schema.children())
      if (IsElement(N, kNsSchema, "ElementType") &&
          std::string_view(N.attribute("name").value()) == "row")
        Type = N;
    if (!Type) RaisePersistError("the schema does not describe the row element");
    std::vector<std::pair<int, ColumnInfo>> Cols;
    std::vector<std::string> XmlNames;
    std::vector<bool> HexOfCol;
    for (pugi::xml_node N : Type.children()) {
      if (!IsElement(N, kNsSchema, "AttributeType")) continue;
      Attributes A;
      A.Add(N);
      for (pugi::xml_node T : N.children())
        if (IsElement(T, kNsSchema, "datatype")) A.Add(T);
      ColumnInfo C;
      // The name without a namespace is the attribute name used in the rows; rs:name, when given,
      // is the real one.
      std::string XmlName = A.Get("", "name");
      if (XmlName.empty()) RaisePersistError("a column of the schema has no name");
      const std::string* Real = A.Find(kNsRowset, "name");
      C.Name = Real ? *Real : XmlName;
      C.Attributes = 0;
      if (A.Flag(kNsRowset, "nullable")) C.Attributes |= adFldIsNullable;
      if (A.Flag(kNsRowset, "maydefer")) C.Attributes |= adFldMayDefer;
      if (A.Flag(kNsRowset, "write")) C.Attributes |= adFldUpdatable;
      if (A.Flag(kNsRowset, "writeunknown")) C.Attributes |= adFldUnknownUpdatable;
      if (A.Flag(kNsRowset, "rowid")) C.Attributes |= adFldRowID;
      if (A.Flag(kNsRowset, "rowver")) C.Attributes |= adFldRowVersion;
      if (A.Flag(kNsRowset, "fixedlength")) C.Attributes |= adFldFixed;
      // The default is true here, matching the writer, which only writes "false".
      if (A.Flag(kNsRowset, "maybenull", true)) C.Attributes |= adFldMayBeNull;
      if (A.Flag(kNsRowset, "long")) C.Attributes |= adFldLong;
      C.Key = A.Flag(kNsRowset, "keycolumn");
      if (C.Key) C.Attributes |= adFldKeyColumn;
      C.AutoIncrement = A.Flag(kNsRowset, "autoincrement");
      C.BaseTable = A.Get(kNsRowset, "basetable");
      C.BaseColumn = A.Get(kNsRowset, "basecolumn");
      std::string Dt = A.Get(kNsDataType, "type"), Db = A.Get(kNsRowset, "dbtype");
      // Uses the fixed and long marks gathered above, so it has to follow them.
      C.Type = TypeOfNames(Dt, Db, C.Attributes & adFldFixed, C.Attributes & adFldLong);
      if (C.Type == adEmpty)
        RaisePersistError("the column '" + C.Name + "' has the unknown type '" + Dt + "'");
      C.DefinedSize = A.Int(kNsDataType, "maxLength");
      C.Precision = A.Int(kNsRowset, "precision");
      C.NumericScale = A.Int(kNsRowset, "scale");
      // A column without a number takes its place in the schema.
      int Number = A.Find(kNsRowset, "number") ? A.Int(kNsRowset, "number")
                                               : static_cast<int>(Cols.size()) + 1;
      Cols.emplace_back(Number, std::move(C));
      XmlNames.push_back(std::move(XmlName));
      HexOfCol.push_back(Dt == "bin.hex");
    }
    // Sorts indices instead of columns, because three lists run in parallel. Numbers 2 and 1 give
    // the order 1, 0, and each list is then read through it.
    std::vector<size_t> Order(Cols.size());
    for (size_t I = 0; I < Order.size(); ++I) Order[I] = I;
    std::stable_sort(Order.begin(), Order.end(),
                     [&](size_t L, size_t R) { return Cols[L].first < Cols[R].first; });
    for (size_t I = 0; I < Order.size(); ++I) {
      // One comparison finds gaps, repeats and wrong starts alike: 1, 1, 3 fails at the second
      // place, where 2 is expected.
      if (Cols[Order[I]].first != static_cast<int>(I) + 1)
        RaisePersistError("the column numbers of the schema are not 1 to " +
                          std::to_string(Cols.size()));
      if (!ColumnOfName.emplace(XmlNames[Order[I]], I).second)
        RaisePersistError("the schema names the column '" + XmlNames[Order[I]] + "' twice");
      D.Columns.push_back(std::move(Cols[Order[I]].second));
      Hex.push_back(HexOfCol[Order[I]]);
    }
  }

  // Resolves namespaces until the first row is found, then compares the qualified name only. This
  // saves a walk through the ancestors for each row and relies on rows keeping one name in the
  // whole file.
  bool IsRow(pugi::xml_node N) {
    if (N.type() != pugi::node_element) return false;
    if (!RowName.empty()) return RowName == N.name();
    if (!Is(Resolve(N, N.name(), false), kNsRow, "row")) return false;
    RowName = N.name();
    return true;
  }

  [[noreturn]] void Fail(const std::string& What) const {
    // RowIndex counts the rows finished so far, so adding 1 names the row being read.
    RaisePersistError(What + " (row " + std::to_string(RowIndex + 1) + ")");
  }

  // Turns an attribute's text into a value of the column's type. Text that does not fit an
  // integer, float, Boolean or date column falls through and stays text: "abc" in an adInteger
  // column is kept as "abc".
  Variant ValueOf(size_t Col, std::string Text) const {
    DataTypeEnum T = D.Columns[Col].Type;
    if (IsIntegerType(T)) {
      int64_t I;
      if (ParseInt64(Text, I)) {
        // Big integer columns keep 64 bits even for small numbers; the others widen only when the
        // value needs it.
        if (T == adBigInt || T == adUnsignedBigInt || I < INT32_MIN || I > INT32_MAX)
          return Variant(I);
        return Variant(static_cast<int>(I));
      }
      // Reached by "1.5" and by numbers past the 64-bit range, which become doubles.
      double F;
      if (ParseDouble(Text, F)) return Variant(F);
    } else if (IsFloatType(T)) {
      double F;
      if (ParseDouble(Text, F)) return T == adCurrency ? Variant::FromCurrency(F) : Variant(F);
    } else if (T == adBoolean) {
      std::string L = LowerCase(std::string(TrimView(Text)));
      // The -1 is the number form of True in Visual Basic.
      if (L == "true" || L == "1" || L == "-1") return Variant(true);
      if (L == "false" || L == "0") return Variant(false);
    } else if (IsDateType(T)) {
      TDateTime Dt;
      if (ParseIsoDate(Text, Dt)) return Variant::FromDate(Dt);
    } else if (IsBinaryType(T)) {
      std::string Bytes;
      // Unlike the other types, binary columns raise here: undecodable text must not pass for the
      // bytes.
      if (Hex[Col] ? !DecodeHex(Text, Bytes) : !DecodeBase64(Text, Bytes))
        Fail("the value of '" + D.Columns[Col].Name + "' is not " +
             (Hex[Col] ? "hexadecimal" : "base64"));
      return Variant::FromBytes(std::move(Bytes));
    }
    return Variant(std::move(Text));  // kept whole rather than lost
  }

  // Reads the values of a row element into Values (which holds the columns' count),
  // leaving absent columns as they are.
  void ReadRow(pugi::xml_node N, std::vector<Variant>& Values, bool AllowForceNull) {
    for (pugi::xml_attribute A : N.attributes()) {
      std::string_view Name = A.name();
      // Tested before the lookup, as such an attribute would otherwise be reported as an unknown
      // column.
      if (Name.find(':') != std::string_view::npos || Name.substr(0, 5) == "xmlns")
        continue;  // marks of other vocabularies
      auto It = ColumnOfName.find(std::string(Name));
      if (It == ColumnOfName.end())
        Fail("the row names the unknown column '" + std::string(Name) + "'");
      Values[It->second] = ValueOf(It->second, Unescape(A.value()));
    }
    // Runs after the attributes, so a null mark wins over a value given for the same column.
    for (pugi::xml_node C : N.children()) {
      if (!IsElement(C, kNsRowset, "forcenull")) continue;
      if (!AllowForceNull) Fail("a null mark stands outside an update");
      auto It = ColumnOfName.find(Unescape(C.attribute("name").value()));
      if (It == ColumnOfName.end()) Fail("a null mark names an unknown column");
      Values[It->second] = Variant::Null();
    }
  }

  void Add(pugi::xml_node N, RowState State) {
    RowData R;
    R.State = State;
    // An attribute that is absent here means null.
    R.Values.assign(D.Columns.size(), Variant::Null());
    ReadRow(N, R.Values, false);
    // Copied while Values still holds each column, before trailing nulls are left out. The file
    // gives a deleted row once, so both lists get the same values.
    if (State == RowState::Deleted) R.Original = R.Values;
    if (D.TrailingNullsLeftOut) LeaveOutTrailingNulls(R);
    D.Rows.push_back(std::move(R));
    ++RowIndex;
  }

  void ReadData(pugi::xml_node Data) {
    for (pugi::xml_node N : Data.children()) {
      // Text and other nodes between the elements are passed over.
      if (N.type() != pugi::node_element) continue;
      if (IsRow(N)) {
        Add(N, RowState::Unchanged);
      } else if (IsElement(N, kNsRowset, "insert") || IsElement(N, kNsRowset, "delete")) {
        RowState State = IsElement(N, kNsRowset, "insert") ? RowState::Inserted : RowState::Deleted;
        // One insert or delete element may hold several rows, and each gets its state from it.
        for (pugi::xml_node C : N.children())
          if (IsRow(C))
            Add(C, State);
          else if (C.type() == pugi::node_element)
            Fail("unexpected element '" + std::string(C.name()) + "' among changed rows");
      } else if (IsElement(N, kNsRowset, "update")) {
        ReadUpdate(N);
      } else {
        Fail("unexpected element '" + std::string(N.name()) + "' in the data");
      }
    }
  }

  // rs:update holds pairs: rs:original with the row as read, then the row with the
  // values that changed.
  void ReadUpdate(pugi::xml_node Update) {
    // True between an original and its updated row. It catches two originals in a row, a row
    // without one and an original left over at the end.
    bool HaveOriginal = false;
    RowData R;
    for (pugi::xml_node C : Update.children()) {
      if (C.type() != pugi::node_element) continue;
      if (IsElement(C, kNsRowset, "original")) {
        if (HaveOriginal) Fail("an update has two original rows");
        pugi::xml_node Row;
        for (pugi::xml_node O : C.children())
          if (IsRow(O)) {
            if (Row) Fail("an original holds more than one row");
            Row = O;
          }
        if (!Row) Fail("an original holds no row");
        // Starts afresh, because the previous pair's row was moved into the recordset.
        R = RowData();
        R.State = RowState::Modified;
        R.Original.assign(D.Columns.size(), Variant::Null());
        ReadRow(Row, R.Original, false);
        HaveOriginal = true;
      } else if (IsRow(C)) {
        if (!HaveOriginal) Fail("an updated row has no original");
        // Starts from the originals, so that absent attributes keep their values: originals 1,
        // "a", 5 and a row giving only "b" for the second column make 1, "b", 5.
        R.Values = R.Original;
        ReadRow(C, R.Values, true);
        D.Rows.push_back(std::move(R));
        ++RowIndex;
        HaveOriginal = false;
      } else {
        Fail("unexpected element '" + std::string(C.name()) + "' in an update");
      }
    }
    if (HaveOriginal) Fail("an original row has no updated row");
  }
};

}  // namespace

std::string SaveRecordsetXml(const RecordsetData& Data) {
  // Raises when a row holds an array, as XML has no form for it here; the binary format does.
  return XmlWriter(Data).Run();
}

RecordsetData LoadRecordsetXml(std::string_view Content, bool TrimTrailingNulls) {
  // Content is needed only during the call, since the recordset returned holds copies of its names
  // and values.
  return XmlReader(TrimTrailingNulls).Run(Content);
}

}  // namespace Ado
