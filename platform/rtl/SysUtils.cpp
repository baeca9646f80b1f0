/*
 * Converts numbers to and from text, compares, searches and cuts strings, and expands format
 * templates. Numeric parsing goes through the Try functions, which report bad input by returning
 * false; the throwing forms turn that into EConvertError and the Def forms into the caller's
 * default. The case-insensitive routines rest on two ASCII folders that never change the length of
 * a text, so offsets and sizes stay valid after folding. Format parses its directives itself and
 * hands hexadecimal, fixed and general number output to the converters defined above it.
 */
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace {

char FoldUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
char FoldLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string Quote(std::string_view S) {
  return "'" + std::string(S) + "'";
}

// Reads an optional sign, then an optional base prefix, then digits up to the very end, so "-$10"
// gives -16. The digits are collected in the unsigned type, for which from_chars takes no sign, so
// "--5" fails. Value is written only on success.
template <typename T>
bool ParseInteger(std::string_view S, T& Value) {
  if (S.empty()) return false;
  bool neg = false;
  size_t i = 0;
  if (S[0] == '-' || S[0] == '+') {
    neg = S[0] == '-';
    i = 1;
  }
  int base = 10;
  if (i < S.size() && S[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < S.size() && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digits after it, such as "-" or "$", is refused here.
  if (i >= S.size()) return false;
  using U = std::make_unsigned_t<T>;
  U mag = 0;
  auto [p, ec] = std::from_chars(S.data() + i, S.data() + S.size(), mag, base);
  // Stopping short of the end means a stray character, such as the blank in "12 "; ec also reports
  // digits too large even for the unsigned type.
  if (ec != std::errc() || p != S.data() + S.size()) return false;
  // The negative range reaches one further than the positive: for a 32-bit int the limit is
  // 2147483648 after a minus and 2147483647 otherwise.
  const U limit = neg ? static_cast<U>(std::numeric_limits<T>::max()) + 1
                      : static_cast<U>(std::numeric_limits<T>::max());
  if (mag > limit) {
    // Hexadecimal text may spell a negative value's bit pattern ($FFFFFFFF).
    if (base == 16 && !neg) {
      Value = static_cast<T>(mag);
      return true;
    }
    return false;
  }
  // Subtracting 1 before negating and again afterwards keeps the lowest value in range: 2147483648
  // becomes 2147483647, then -2147483647, then -2147483648. For "-0" the unsigned wrap gives -1,
  // which negates to 1 and ends at 0.
  Value =
      neg ? static_cast<T>(-static_cast<std::make_signed_t<U>>(mag - 1) - 1) : static_cast<T>(mag);
  return true;
}

}  // namespace

std::string IntToStr(int64_t Value) {
  return std::to_string(Value);
}

std::string IntToHex(uint64_t Value, int Digits) {
  char buf[32];
  // Digits is a minimum filled with zeros, so 255 with 4 digits gives "00FF", while a value
  // needing more digits than asked is written in full.
  std::snprintf(buf, sizeof buf, "%0*llX", std::max(Digits, 1),
                static_cast<unsigned long long>(Value));
  return buf;
}

bool TryStrToInt(std::string_view S, int& Value) {
  return ParseInteger(S, Value);
}
bool TryStrToInt64(std::string_view S, int64_t& Value) {
  return ParseInteger(S, Value);
}

int StrToInt(std::string_view S) {
  int v = 0;
  if (!TryStrToInt(S, v)) throw EConvertError(Quote(S) + " is not a valid integer value");
  return v;
}

int64_t StrToInt64(std::string_view S) {
  int64_t v = 0;
  if (!TryStrToInt64(S, v)) throw EConvertError(Quote(S) + " is not a valid integer value");
  return v;
}

// Default stands in for out-of-range numbers as well as for malformed text.
int StrToIntDef(std::string_view S, int Default) {
  int v = 0;
  return TryStrToInt(S, v) ? v : Default;
}

int64_t StrToInt64Def(std::string_view S, int64_t Default) {
  int64_t v = 0;
  return TryStrToInt64(S, v) ? v : Default;
}

std::string FloatToStr(double Value, const TFormatSettings& S) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  char buf[64];
  // %G drops trailing zeros and switches to E form when the exponent is below -4 or at least 15,
  // so 1e14 prints all its digits and 1e15 arrives here as "1E+15".
  std::snprintf(buf, sizeof buf, "%.15G", Value);
  std::string out;
  const char* p = buf;
  for (; *p && *p != 'E'; ++p) out += (*p == '.') ? S.DecimalSeparator : *p;
  if (*p == 'E') {
    // "1.5E-05" becomes "1.5E-5", "1E+20" becomes "1E20".
    ++p;
    out += 'E';
    if (*p == '-') out += *p;
    // A minus was copied just above and a plus is dropped; both are stepped over so that the zero
    // skipping starts at the exponent's digits. It leaves the last digit in place.
    if (*p == '+' || *p == '-') ++p;
    while (*p == '0' && p[1]) ++p;
    out += p;
  }
  return out;
}

std::string FloatToStrFixed(double Value, int Digits, bool Thousands, const TFormatSettings& S) {
  // The largest double has 309 integer digits; with a sign, a point and the 18 decimals that the
  // clamp allows, it still fits. Raising the clamp means checking this size again.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", std::clamp(Digits, 0, 18), Value);
  std::string raw = buf;
  std::string intPart = raw, frac;
  if (auto dot = raw.find('.'); dot != std::string::npos) {
    intPart = raw.substr(0, dot);
    frac = raw.substr(dot + 1);
  }
  // The sign is set aside so that grouping counts digits only; otherwise "-123456" would come out
  // as "-,123,456".
  std::string sign;
  if (!intPart.empty() && intPart[0] == '-') {
    sign = "-";
    intPart.erase(0, 1);
  }
  if (Thousands) {
    std::string grouped;
    int n = static_cast<int>(intPart.size());
    for (int i = 0; i < n; ++i) {
      grouped += intPart[i];
      // rest is the number of digits still to come. In 1234567 it is 6 after the 1 and 3 after the
      // 4, which gives 1,234,567; requiring rest > 0 prevents a trailing separator.
      int rest = n - 1 - i;
      if (rest > 0 && rest % 3 == 0) grouped += S.ThousandSeparator;
    }
    intPart = grouped;
  }
  std::string out = sign + intPart;
  if (!frac.empty()) out += S.DecimalSeparator + frac;
  return out;
}

bool TryStrToFloat(std::string_view S, double& Value, const TFormatSettings& FS) {
  std::string t = Trim(S);
  if (t.empty()) return false;
  std::string norm;
  norm.reserve(t.size());
  // Rewrites the text with the '.' that from_chars expects. When the separator is another
  // character, a literal '.' is refused instead of being read as a decimal point. Thousands
  // separators are not removed, so grouped numbers fail.
  for (char c : t) {
    if (c == FS.DecimalSeparator)
      norm += '.';
    else if (c == '.' && FS.DecimalSeparator != '.')
      return false;
    else
      norm += c;
  }
  const char* b = norm.data();
  const char* e = b + norm.size();
  // from_chars does not accept a leading plus.
  if (*b == '+') ++b;
  if (b == e) return false;
  // from_chars accepts "inf" and "nan"; the platform's conversion does not.
  if (!(std::isdigit(static_cast<unsigned char>(*b)) || *b == '.' || *b == '-')) return false;
  double v = 0;
  auto [p, ec] = std::from_chars(b, e, v, std::chars_format::general);
  // Both leftover characters and a number outside the range of double, such as "1E999", count as
  // failure, and Value keeps its old content.
  if (ec != std::errc() || p != e) return false;
  Value = v;
  return true;
}

double StrToFloat(std::string_view S, const TFormatSettings& FS) {
  double v = 0;
  if (!TryStrToFloat(S, v, FS))
    throw EConvertError(Quote(S) + " is not a valid floating point value");
  return v;
}

double StrToFloatDef(std::string_view S, double Default, const TFormatSettings& FS) {
  double v = 0;
  return TryStrToFloat(S, v, FS) ? v : Default;
}

std::string BoolToStr(bool B, bool UseBoolStrs) {
  if (UseBoolStrs) return B ? "True" : "False";
  return B ? "-1" : "0";
}

std::string UpperCase(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = FoldUpper(c);
  return r;
}

std::string LowerCase(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = FoldLower(c);
  return r;
}

int CompareStr(std::string_view S1, std::string_view S2) {
  int r = S1.compare(S2);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Folds to upper case, so '_' sorts after the letters, whereas AnsiCompareText folds to lower case
// before collating. The two orders can differ, so a list sorted by one must not be binary searched
// with the other. Bytes compare as unsigned, placing non-ASCII bytes after ASCII; when one text is
// a prefix of the other, the shorter comes first.
int CompareText(std::string_view S1, std::string_view S2) {
  size_t n = std::min(S1.size(), S2.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(FoldUpper(S1[i]));
    unsigned char b = static_cast<unsigned char>(FoldUpper(S2[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  if (S1.size() == S2.size()) return 0;
  return S1.size() < S2.size() ? -1 : 1;
}

bool SameText(std::string_view S1, std::string_view S2) {
  return S1.size() == S2.size() && CompareText(S1, S2) == 0;
}

int AnsiCompareStr(std::string_view S1, std::string_view S2) {
  // strcoll needs terminated strings; an embedded NUL ends the comparison there,
  // so fall back to bytes to keep the order total.
  std::string a(S1), b(S2);
  int r = std::strcoll(a.c_str(), b.c_str());
  if (r == 0) r = CompareStr(S1, S2);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int AnsiCompareText(std::string_view S1, std::string_view S2) {
  std::string a = LowerCase(S1), b = LowerCase(S2);
  int r = std::strcoll(a.c_str(), b.c_str());
  // Texts that collate as equal are separated by their folded bytes, so the result is 0 exactly
  // when SameText would return true.
  if (r == 0) r = CompareText(S1, S2);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool StartsText(std::string_view SubText, std::string_view Text) {
  return Text.size() >= SubText.size() && SameText(Text.substr(0, SubText.size()), SubText);
}
bool EndsText(std::string_view SubText, std::string_view Text) {
  // The size test must come first: the subtraction is unsigned and would wrap for a longer
  // SubText, making substr throw. An empty SubText matches any text.
  return Text.size() >= SubText.size() &&
         SameText(Text.substr(Text.size() - SubText.size()), SubText);
}
// No size test is needed, because substr clips to the text and a shorter piece cannot equal
// SubText.
bool StartsStr(std::string_view SubText, std::string_view Text) {
  return Text.substr(0, SubText.size()) == SubText;
}
bool EndsStr(std::string_view SubText, std::string_view Text) {
  return Text.size() >= SubText.size() && Text.substr(Text.size() - SubText.size()) == SubText;
}

bool IsAsciiAlphaNumeric(char C) {
  return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}

std::string Trim(std::string_view S) {
  // TrimLeft views the temporary returned by TrimRight, which lives until the end of this
  // statement, and returns its own copy.
  return TrimLeft(TrimRight(S));
}

// The unsigned cast matters where char is signed: bytes of 0x80 and above would be negative there
// and be trimmed as if they were blanks.
std::string TrimLeft(std::string_view S) {
  size_t i = 0;
  while (i < S.size() && static_cast<unsigned char>(S[i]) <= ' ') ++i;
  return std::string(S.substr(i));
}

std::string TrimRight(std::string_view S) {
  size_t n = S.size();
  while (n > 0 && static_cast<unsigned char>(S[n - 1]) <= ' ') --n;
  return std::string(S.substr(0, n));
}

int Pos(std::string_view SubStr, std::string_view S) {
  return PosEx(SubStr, S, 1);
}

// The result counts from the start of S, not from Offset: "a" in "banana" from offset 3 gives 4.
// An empty SubStr, or an Offset below 1 or past the end, gives 0.
int PosEx(std::string_view SubStr, std::string_view S, int Offset) {
  if (SubStr.empty() || Offset < 1 || static_cast<size_t>(Offset) > S.size()) return 0;
  size_t p = S.find(SubStr, static_cast<size_t>(Offset - 1));
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

std::string Copy(std::string_view S, int Index, int Count) {
  // Count is not reduced when Index is raised, so index 0 with count 2 on "abcdef" yields "ab".
  if (Index < 1) Index = 1;
  if (Count <= 0 || static_cast<size_t>(Index) > S.size()) return {};
  return std::string(S.substr(static_cast<size_t>(Index - 1), static_cast<size_t>(Count)));
}

std::string StringReplace(std::string_view S, std::string_view OldPattern,
                          std::string_view NewPattern, unsigned Flags) {
  // An empty pattern would match without advancing, and replacing all would never end.
  if (OldPattern.empty()) return std::string(S);
  const bool ignoreCase = Flags & rfIgnoreCase;
  // Only the search uses the folded copies. Output is cut from S at the same offsets, so text
  // outside the matches keeps its case.
  std::string hay = ignoreCase ? UpperCase(S) : std::string(S);
  std::string needle = ignoreCase ? UpperCase(OldPattern) : std::string(OldPattern);
  std::string out;
  size_t from = 0;
  while (true) {
    size_t p = hay.find(needle, from);
    if (p == std::string::npos) break;
    out.append(S.substr(from, p - from));
    out.append(NewPattern);
    // The search resumes after the match in the source, so inserted text is never searched again
    // and replacing "a" with "aa" ends.
    from = p + needle.size();
    if (!(Flags & rfReplaceAll)) break;
  }
  out.append(S.substr(from));
  return out;
}

std::string StringOfChar(char C, int Count) {
  return Count > 0 ? std::string(static_cast<size_t>(Count), C) : std::string();
}

std::string QuotedStr(std::string_view S, char Quote) {
  std::string r(1, Quote);
  for (char c : S) {
    r += c;
    if (c == Quote) r += c;
  }
  r += Quote;
  return r;
}

std::string DequotedStr(std::string_view S, char Quote) {
  if (S.size() < 2 || S.front() != Quote || S.back() != Quote) return std::string(S);
  std::string r;
  for (size_t i = 1; i + 1 < S.size(); ++i) {
    r += S[i];
    // Skips the second quote of a doubled pair, turning 'it''s' into it's; a single inner quote is
    // kept.
    if (S[i] == Quote && i + 2 < S.size() && S[i + 1] == Quote) ++i;
  }
  return r;
}

std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args) {
  std::vector<TFormatArg> args(Args);
  auto bad = [&]() {
    return EConvertError("Format '" + std::string(Fmt) + "' invalid or incompatible with argument");
  };
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < Fmt.size(); ++i) {
    char c = Fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= Fmt.size()) throw bad();
    if (Fmt[i] == '%') {
      out += '%';
      continue;
    }
    // [index:]
    size_t j = i;
    // Leading digits may be an argument index or a width. They are scanned with j, and i moves
    // only if a colon follows; otherwise the same digits are read again below as the width.
    int num = 0;
    bool haveNum = false;
    while (j < Fmt.size() && std::isdigit(static_cast<unsigned char>(Fmt[j]))) {
      num = num * 10 + (Fmt[j] - '0');
      haveNum = true;
      ++j;
    }
    if (haveNum && j < Fmt.size() && Fmt[j] == ':') {
      // The index is zero-based and also moves the running position, so "%1:s %s" takes arguments
      // 1 and 2.
      next = static_cast<size_t>(num);
      i = j + 1;
    }
    bool left = false;
    if (i < Fmt.size() && Fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0;
    while (i < Fmt.size() && std::isdigit(static_cast<unsigned char>(Fmt[i])))
      width = width * 10 + (Fmt[i++] - '0');
    // -1 marks an absent precision, which differs from ".0": for text the first keeps everything
    // and the second leaves nothing.
    int prec = -1;
    if (i < Fmt.size() && Fmt[i] == '.') {
      ++i;
      prec = 0;
      while (i < Fmt.size() && std::isdigit(static_cast<unsigned char>(Fmt[i])))
        prec = prec * 10 + (Fmt[i++] - '0');
    }
    // Catches a directive that ends before its type letter as well as one without a matching
    // argument.
    if (i >= Fmt.size() || next >= args.size()) throw bad();
    const TFormatArg& a = args[next++];
    char type = FoldLower(Fmt[i]);
    std::string piece;
    // Unsigned arguments pass through int64_t with their bits kept; the u and x cases cast back,
    // so -1 under %u prints 18446744073709551615.
    auto asInt = [&](int64_t& v) {
      if (a.K == TFormatArg::kInt)
        v = a.I;
      else if (a.K == TFormatArg::kUInt)
        v = static_cast<int64_t>(a.U);
      else
        throw bad();
    };
    switch (type) {
      case 'd': {
        int64_t v;
        asInt(v);
        piece = std::to_string(v < 0 ? -v : v);
        // Precision is a minimum digit count and the sign is added afterwards, so -42 under %.5d
        // gives "-00042".
        if (prec > 0 && static_cast<int>(piece.size()) < prec)
          piece.insert(0, static_cast<size_t>(prec) - piece.size(), '0');
        if (v < 0) piece.insert(0, "-");
        break;
      }
      case 'u': {
        int64_t v;
        asInt(v);
        piece = std::to_string(static_cast<uint64_t>(v));
        break;
      }
      case 'x': {
        int64_t v;
        asInt(v);
        piece = IntToHex(static_cast<uint64_t>(v), prec > 0 ? prec : 1);
        if (Fmt[i] == 'x') piece = LowerCase(piece);
        break;
      }
      case 's':
        if (a.K != TFormatArg::kText) throw bad();
        piece = std::string(a.T);
        if (prec >= 0 && static_cast<size_t>(prec) < piece.size()) piece.resize(prec);
        break;
      case 'f':
      case 'n':
      case 'g':
      case 'e': {
        double v;
        if (a.K == TFormatArg::kFloat)
          v = a.F;
        else if (a.K == TFormatArg::kInt)
          v = static_cast<double>(a.I);
        else if (a.K == TFormatArg::kUInt)
          v = static_cast<double>(a.U);
        else
          throw bad();
        if (type == 'f' || type == 'n') {
          piece = FloatToStrFixed(v, prec < 0 ? 2 : prec, type == 'n');
        } else if (type == 'g') {
          piece = FloatToStr(v);
        } else {
          char buf[64];
          // Precision counts significant digits including the one before the point, hence the
          // minus 1: 1234.5 under %.3e gives "1.23E+03". Without a precision there are 15
          // significant digits.
          std::snprintf(buf, sizeof buf, "%.*E", prec < 0 ? 14 : std::max(prec - 1, 0), v);
          piece = buf;
          for (char& ch : piece)
            if (ch == '.') ch = FormatSettings().DecimalSeparator;
        }
        break;
      }
      default:
        throw bad();
    }
    // Width only pads, with blanks; a longer piece is never cut.
    if (static_cast<int>(piece.size()) < width) {
      std::string pad(static_cast<size_t>(width) - piece.size(), ' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}
