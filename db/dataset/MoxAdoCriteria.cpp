// Key lists, literals and the per-field terms of the locate and key criteria.
#include "db/dataset/MoxAdoCriteria.h"

#include <cmath>

#include "db/dataset/MoxAdoTableText.h"
#include "db/dataset/detail/MoxAdoTableAdo.h"
#include "platform/db/Field.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

// "ID; Name;" gives "ID" and "Name": after the last ";" Start equals the text's size and the loop
// ends, so a trailing separator adds no empty name. Empty text gives an empty list.
std::vector<std::string> SplitKeyFields(std::string_view Text) {
  std::vector<std::string> Names;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t Semi = Text.find(';', Start);
    if (Semi == std::string_view::npos) Semi = Text.size();
    Names.push_back(Trim(Text.substr(Start, Semi - Start)));
    Start = Semi + 1;
  }
  return Names;
}

std::vector<TVariant> KeyValueList(const TVariant& Values) {
  if (Values.IsArray()) return Values.Elements();
  return {Values};
}

// O'Neil becomes 'O''Neil' for cmEqual; 50% becomes '50[%]%' for cmPrefix, where only the last "%"
// is a wildcard. With cmEqual the wildcard characters stay as they are, because "=" compares them
// literally.
std::string CriteriaLiteral(std::string_view Text, TCriteriaMatch Match) {
  std::string R = "'";
  if (Match == cmContains) R += '%';
  for (char C : Text) {
    if (C == '\'') {
      R += "''";
    } else if (Match != cmEqual && (C == '%' || C == '*' || C == '_' || C == '?' || C == '[')) {
      R += '[';
      R += C;
      R += ']';
    } else {
      R += C;
    }
  }
  if (Match != cmEqual) R += '%';
  return R + "'";
}

std::string ContainsCriteria(std::string_view Name, std::string_view Text) {
  return std::string(Name) + " LIKE " + CriteriaLiteral(Text, cmContains);
}

std::string NormalizeDateText(std::string_view S, const TFormatSettings& FS) {
  std::string T(S);
  // This pair must go before the filter below: its second byte is ".", which would be kept
  // wherever the date separator is a dot.
  size_t Year = T.find("\xE3\x2E");
  if (Year != std::string::npos) T.erase(Year, 2);
  // The designator is looked for as a whole word before the other letters go.
  std::string Designator;
  {
    std::string Words = T;
    // Bytes from 0x80 up are kept, so a designator written in UTF-8 letters stays one word.
    for (char& C : Words)
      if (!IsAsciiAlphaNumeric(C) && static_cast<unsigned char>(C) < 0x80) C = ' ';
    std::vector<std::string> Candidates = {FS.TimeAMString, FS.TimePMString, "AM", "PM"};
    size_t I = 0;
    while (I < Words.size() && Designator.empty()) {
      while (I < Words.size() && Words[I] == ' ') ++I;
      size_t E = Words.find(' ', I);
      if (E == std::string::npos) E = Words.size();
      std::string W = Words.substr(I, E - I);
      for (const std::string& C : Candidates)
        if (!C.empty() && SameText(W, C)) Designator = C;
      I = E;
    }
  }
  std::string R;
  for (char C : T) {
    bool Keep =
        (C >= '0' && C <= '9') || C == '/' || C == FS.DateSeparator || C == FS.TimeSeparator;
    char Out = Keep ? C : ' ';
    if (Out == ' ' && (R.empty() || R.back() == ' ')) continue;
    R += Out;
  }
  while (!R.empty() && R.back() == ' ') R.pop_back();
  // With "." and ":" as separators, "31. 12. 2020 10:30" loses the blanks inside the date and
  // keeps the last one before the first ":", giving "31.12.2020 10:30". Without a time every blank
  // goes.
  size_t FirstTime = R.find(FS.TimeSeparator);
  size_t KeepBlank = FirstTime == std::string::npos ? std::string::npos : R.rfind(' ', FirstTime);
  std::string Out;
  for (size_t I = 0; I < R.size(); ++I)
    if (R[I] != ' ' || I == KeepBlank) Out += R[I];
  // A designator without a time is dropped, since it would only spoil a plain date.
  if (!Designator.empty() && FirstTime != std::string::npos) Out += " " + Designator;
  return Out;
}

bool IsCriteriaTextType(TFieldType T) {
  switch (T) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftMemo:
    case ftFmtMemo:
    case ftBlob:
    case ftGraphic:
      return true;
    default:
      return false;
  }
}

namespace {

bool IsNumberLike(TFieldType T) {
  switch (T) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
      return true;
    default:
      return false;
  }
}

std::string NumberText(TField* Field, const TVariant& V, const TFormatSettings& FS) {
  TFormatSettings Inv = InvariantFormatSettings();
  if (V.IsNumeric()) {
    // Written straight from the integer: a double holds whole numbers exactly only up to 2^53, so
    // a large key would change its last digits.
    if (V.VarType() == varInt64) return IntToStr(V.AsInt64());
    double D = V.AsFloat();
    if (!std::isfinite(D)) throw EConvertError("'" + V.AsString() + "' is not a valid number");
    return FloatToStr(D, Inv);
  }
  // Text: thousands separators go and the decimal separator becomes "." in one
  // pass; only the number read from it is written.
  std::string T = Trim(NormalizeNumberText(V.AsString(), FS));
  int64_t I;
  // Integers are tried first for the same reason; a double is only the second choice.
  if (TryStrToInt64(T, I)) return IntToStr(I);
  double D;
  if (!T.empty() && TryStrToFloat(T, D, Inv) && std::isfinite(D)) return FloatToStr(D, Inv);
  throw EConvertError("'" + V.AsString() + "' is not a valid number for field '" +
                      Field->FieldName() + "'");
}

std::string BooleanText(TField* Field, const TVariant& V) {
  if (V.VarType() == varBoolean || V.IsNumeric()) return V.AsBoolean() ? "True" : "False";
  std::string T = Trim(V.AsString());
  // Text has to match one of these spellings; "2" or "on" raises instead of being taken for either
  // value.
  if (SameText(T, "true") || SameText(T, "yes") || T == "-1" || T == "1") return "True";
  if (SameText(T, "false") || SameText(T, "no") || T == "0") return "False";
  throw EConvertError("'" + T + "' is not a valid Boolean value for field '" + Field->FieldName() +
                      "'");
}

TDateTime DateValue(TField* Field, const TVariant& V, const TFormatSettings& FS) {
  // Only text goes through the cleaning and the locale's parser; other variants convert directly.
  if (V.VarType() != varString) return V.AsDateTime();
  std::string T = NormalizeDateText(V.AsString(), FS);
  TDateTime D;
  if (!TryStrToDateTime(T, D, FS))
    throw EConvertError("'" + V.AsString() + "' is not a valid date for field '" +
                        Field->FieldName() + "'");
  return D;
}

// The comparison after the field name; empty when the type has none.
std::string Comparison(TField* Field, const TVariant& V, TLocateOptions Options, TKeyCriteria Kind,
                       const TFormatSettings& FS) {
  TFieldType T = Field->DataType();
  // Null is tested before the type, so a Null key gives a term even for field types that have no
  // comparison below.
  if (V.IsNull()) return " = NULL";
  if (IsCriteriaTextType(T)) {
    std::string Text = V.AsString();
    // Both options count only for kcLocate; key criteria always compare the full text as given.
    if (Kind == kcLocate && (Options & loCaseInsensitive)) Text = LowerCase(Text);
    if (Kind == kcLocate && (Options & loPartialKey))
      return " LIKE " + CriteriaLiteral(Text, cmPrefix);
    return " = " + CriteriaLiteral(Text);
  }
  // Blank text means Null for numbers, Booleans and dates. Text fields have returned by now, so
  // for them an empty string is compared as ''.
  bool EmptyText = V.VarType() == varString && Trim(V.AsString()).empty();
  if (IsNumberLike(T)) return EmptyText ? " = NULL" : " = " + NumberText(Field, V, FS);
  if (T == ftBoolean) return EmptyText ? " = NULL" : " = " + BooleanText(Field, V);
  if (T == ftDate || T == ftTime || T == ftDateTime) {
    if (EmptyText) return " = NULL";
    TDateTime D = DateValue(Field, V, FS);
    // The slashes and colons are quoted inside the pattern so that FormatDateTime does not replace
    // them with the locale's separators: 31 December 2020 in a ftDate field always gives
    // #12/31/2020#.
    const char* Pattern = T == ftDate   ? "'#'mm'/'dd'/'yyyy'#'"
                          : T == ftTime ? "'#'hh':'nn':'ss'#'"
                                        : "'#'mm'/'dd'/'yyyy hh':'nn':'ss'#'";
    return " = " + FormatDateTime(Pattern, D);
  }
  if (T == ftBytes || T == ftVarBytes) {
    std::string Text = V.AsString();
    if (Text.empty()) return " = NULL";
    // GUID columns are known by the valid characters the dataset gives them when it opens. Their
    // value is written without quotes, so it has to pass IsGuidText first.
    if (Field->ValidChars() == FieldChars(MoxAdoTableAdo::GuidChars)) {
      if (!IsGuidText(Text))
        throw EConvertError("'" + Text + "' is not a valid GUID value for field '" +
                            Field->FieldName() + "'");
      return " = " + UpperCase(Text);
    }
    return " = " + CriteriaLiteral(Text);
  }
  // Empty marks an unsupported type, which BuildKeyCriteria turns into an error.
  return {};
}

}  // namespace

std::string BuildKeyCriteria(const std::vector<TField*>& Fields,
                             const std::vector<TVariant>& Values, TLocateOptions Options,
                             TKeyCriteria Kind, const TNameQuoter& Quote,
                             const TFormatSettings& FS) {
  std::string R;
  // The shorter list ends the loop, so fields without a value add no term. With a quoter that adds
  // brackets, ID = 5 and Name = x give ([ID] = 5) AND ([Name] = 'x').
  for (size_t I = 0; I < Fields.size() && I < Values.size(); ++I) {
    std::string C = Comparison(Fields[I], Values[I], Options, Kind, FS);
    if (C.empty())
      DatabaseError(Kind == kcKey ? "Unable to build Key SQL!" : "Unable to build Lookup Key SQL!");
    if (!R.empty()) R += " AND ";
    R += "(" + Quote(Fields[I]->FieldName()) + C + ")";
  }
  return R;
}
