// Text and number routines: conversions with and without failure, case folding
// (ASCII letters only, so UTF-8 bytes pass unchanged), locale comparisons,
// trimming, 1-based positions and a small Format.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/FormatSettings.h"

// Integers ------------------------------------------------------------------
std::string IntToStr(int64_t Value);
std::string IntToHex(uint64_t Value, int Digits);
// Decimal, or hexadecimal with a leading "$" or "0x"; blanks around are refused.
// Failures raise EConvertError "'<text>' is not a valid integer value".
int StrToInt(std::string_view S);
int64_t StrToInt64(std::string_view S);
bool TryStrToInt(std::string_view S, int& Value);
bool TryStrToInt64(std::string_view S, int64_t& Value);
int StrToIntDef(std::string_view S, int Default);
int64_t StrToInt64Def(std::string_view S, int64_t Default);

// Floating point ----------------------------------------------------------------
// Up to 15 significant digits, fixed form unless the exponent calls for E form,
// with the settings' decimal separator.
std::string FloatToStr(double Value, const TFormatSettings& S = FormatSettings());
// Fixed form with Digits decimals (and thousands separators when Thousands).
std::string FloatToStrFixed(double Value, int Digits, bool Thousands = false,
                            const TFormatSettings& S = FormatSettings());
// Accepts the settings' decimal separator, an optional sign and exponent, and
// blanks around; raises EConvertError
// "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view S, const TFormatSettings& FS = FormatSettings());
bool TryStrToFloat(std::string_view S, double& Value, const TFormatSettings& FS = FormatSettings());
double StrToFloatDef(std::string_view S, double Default,
                     const TFormatSettings& FS = FormatSettings());

std::string BoolToStr(bool B, bool UseBoolStrs = false);

// Case and comparison -------------------------------------------------------------
std::string UpperCase(std::string_view S);
std::string LowerCase(std::string_view S);
inline std::string AnsiUpperCase(std::string_view S) {
  return UpperCase(S);
}
inline std::string AnsiLowerCase(std::string_view S) {
  return LowerCase(S);
}
int CompareStr(std::string_view S1, std::string_view S2);   // bytes
int CompareText(std::string_view S1, std::string_view S2);  // bytes, ASCII case folded
bool SameText(std::string_view S1, std::string_view S2);
int AnsiCompareStr(std::string_view S1, std::string_view S2);   // strcoll
int AnsiCompareText(std::string_view S1, std::string_view S2);  // folded, then strcoll
inline bool AnsiSameText(std::string_view S1, std::string_view S2) {
  return SameText(S1, S2);
}
bool StartsText(std::string_view SubText, std::string_view Text);
bool EndsText(std::string_view SubText, std::string_view Text);
bool StartsStr(std::string_view SubText, std::string_view Text);
bool EndsStr(std::string_view SubText, std::string_view Text);
bool IsAsciiAlphaNumeric(char C);

// Pieces of text ------------------------------------------------------------------
// Trimming removes control characters and blanks (everything up to ' ').
std::string Trim(std::string_view S);
std::string TrimLeft(std::string_view S);
std::string TrimRight(std::string_view S);
// 1-based position of SubStr in S, 0 when absent; PosEx starts at Offset.
int Pos(std::string_view SubStr, std::string_view S);
int PosEx(std::string_view SubStr, std::string_view S, int Offset);
// Count characters from the 1-based Index, clipped to the text.
std::string Copy(std::string_view S, int Index, int Count);
enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
std::string StringReplace(std::string_view S, std::string_view OldPattern,
                          std::string_view NewPattern, unsigned Flags);
std::string StringOfChar(char C, int Count);
// 'text' with every quote doubled, and the reverse (text without quotes returns
// unchanged).
std::string QuotedStr(std::string_view S, char Quote = '\'');
std::string DequotedStr(std::string_view S, char Quote = '\'');

// Format ----------------------------------------------------------------------------
// One argument of Format: an integer, a floating-point number or a text.
struct TFormatArg {
  enum Kind { kInt, kUInt, kFloat, kText } K;
  int64_t I = 0;
  uint64_t U = 0;
  double F = 0;
  std::string_view T;
  TFormatArg(int V) : K(kInt), I(V) {}
  TFormatArg(long V) : K(kInt), I(V) {}
  TFormatArg(long long V) : K(kInt), I(V) {}
  TFormatArg(unsigned V) : K(kUInt), U(V) {}
  TFormatArg(unsigned long V) : K(kUInt), U(V) {}
  TFormatArg(unsigned long long V) : K(kUInt), U(V) {}
  TFormatArg(double V) : K(kFloat), F(V) {}
  TFormatArg(const char* V) : K(kText), T(V) {}
  TFormatArg(const std::string& V) : K(kText), T(V) {}
  TFormatArg(std::string_view V) : K(kText), T(V) {}
};

// Directives: %[index:][-][width][.precision]type with type d, u, x, X, s, f, g,
// e, n (fixed with thousands), and %% for a percent sign. A directive that does not
// fit its argument raises EConvertError "Format '<fmt>' invalid or incompatible
// with argument".
std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args);
