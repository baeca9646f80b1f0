// Conversions of the value type.
#include "platform/ado/Variant.h"

#include <cmath>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace Ado {

namespace {
// Converts a tagged value between its kinds and compares values of different kinds. FKind says
// what the value means and FValue holds it, with several kinds sharing one storage type: Integer,
// BigInt and Boolean an int64_t, Double, Currency and Date a double, Text and Bytes a string. Code
// that changes one must keep the other in step, because std::get throws on a mismatch. AsInteger
// narrows AsInt64, AsBoolean and AsDateTime fall back on AsDouble, and equality builds on these
// conversions. The two constants here let accessors return a reference when there is nothing to
// refer to.
const std::string kEmptyText;
const std::vector<Variant> kNoItems;

// Being noreturn, it can end a switch case without a break or a return value.
[[noreturn]] void CannotConvert(const Variant& V, const char* To) {
  throw EConvertError("Could not convert variant of type (" + std::to_string(V.VarType()) +
                      ") into type (" + To + ")");
}
}  // namespace

Variant Variant::FromDate(TDateTime V) {
  // The private constructor sets only the kind, so the payload must follow before the value is
  // read.
  Variant R(Kind::Date);
  R.FValue = V;
  return R;
}

Variant Variant::FromCurrency(double V) {
  Variant R(Kind::Currency);
  // Keeps four decimals, halves rounded away from zero: 1.23456 becomes 12345.6, then 12346, then
  // 1.2346.
  R.FValue = std::round(V * 10000.0) / 10000.0;
  return R;
}

Variant Variant::FromBytes(std::string Bytes) {
  Variant R(Kind::Bytes);
  R.FValue = std::move(Bytes);
  return R;
}

Variant Variant::FromArray(std::vector<Variant> Items) {
  Variant R(Kind::Array);
  R.FValue = std::move(Items);
  return R;
}

Variant VarArrayOf(std::vector<Variant> Items) {
  return Variant::FromArray(std::move(Items));
}

int Variant::VarType() const {
  switch (FKind) {
    case Kind::Empty:
      return varEmpty;
    case Kind::Null:
      return varNull;
    case Kind::Integer:
      return varInteger;
    case Kind::BigInt:
      return varInt64;
    case Kind::Double:
      return varDouble;
    case Kind::Currency:
      return varCurrency;
    case Kind::Boolean:
      return varBoolean;
    case Kind::Text:
      return varOleStr;
    case Kind::Bytes:
      return varArray | varByte;
    case Kind::Date:
      return varDate;
    case Kind::Array:
      return varArray | varVariant;
  }
  return varEmpty;
}

bool Variant::IsNumeric() const {
  // Boolean counts as a number because it is stored as 0 or 1; Date does not, though it holds a
  // double.
  return FKind == Kind::Integer || FKind == Kind::BigInt || FKind == Kind::Double ||
         FKind == Kind::Currency || FKind == Kind::Boolean;
}

int64_t Variant::AsInt64() const {
  switch (FKind) {
    case Kind::Empty:
      return 0;
    case Kind::Integer:
    case Kind::BigInt:
    case Kind::Boolean:
      return std::get<int64_t>(FValue);
    case Kind::Double:
    case Kind::Currency:
    case Kind::Date: {
      double D = std::get<double>(FValue);
      // The limit lies just below 2^63 (about 9.223e18), since casting a double outside the
      // int64_t range is undefined. NaN would pass both comparisons, hence the isfinite test.
      if (!std::isfinite(D) || D > 9.2e18 || D < -9.2e18) CannotConvert(*this, "Int64");
      // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
      return static_cast<int64_t>(std::nearbyint(D));
    }
    case Kind::Text: {
      const std::string& S = std::get<std::string>(FValue);
      int64_t I;
      // Tried before the floating-point route, which would lose digits of integers beyond 2^53.
      if (TryStrToInt64(Trim(S), I)) return I;
      double D;
      if (TryStrToFloat(S, D) || TryStrToFloat(S, D, InvariantFormatSettings()))
        return static_cast<int64_t>(std::nearbyint(D));
      throw EConvertError("Could not convert variant of type (String) into type (Int64)");
    }
    default:
      CannotConvert(*this, "Int64");
  }
}

int Variant::AsInteger() const {
  int64_t V = AsInt64();
  // Checked before the cast, so 3000000000 raises instead of wrapping to a negative number.
  if (V < std::numeric_limits<int>::min() || V > std::numeric_limits<int>::max())
    CannotConvert(*this, "Integer");
  return static_cast<int>(V);
}

double Variant::AsDouble() const {
  switch (FKind) {
    case Kind::Empty:
      return 0;
    case Kind::Integer:
    case Kind::BigInt:
    case Kind::Boolean:
      return static_cast<double>(std::get<int64_t>(FValue));
    case Kind::Double:
    case Kind::Currency:
    case Kind::Date:
      return std::get<double>(FValue);
    case Kind::Text: {
      const std::string& S = std::get<std::string>(FValue);
      double D;
      // The default format settings win; the invariant ones are tried only when those reject the
      // text.
      if (TryStrToFloat(S, D) || TryStrToFloat(S, D, InvariantFormatSettings())) return D;
      throw EConvertError("Could not convert variant of type (String) into type (Double)");
    }
    default:
      CannotConvert(*this, "Double");
  }
}

bool Variant::AsBoolean() const {
  switch (FKind) {
    case Kind::Empty:
      return false;
    case Kind::Text: {
      std::string S = LowerCase(Trim(std::get<std::string>(FValue)));
      if (S == "true" || S == "yes" || S == "on") return true;
      // Blank text is False here and never reaches the number parser, which handles the rest: "0"
      // is False, "2" is True.
      if (S == "false" || S == "no" || S == "off" || S.empty()) return false;
      return AsDouble() != 0;
    }
    // Listed apart from the default so that the error names Boolean; AsDouble would raise it
    // naming Double.
    case Kind::Null:
    case Kind::Bytes:
    case Kind::Array:
      CannotConvert(*this, "Boolean");
    default:
      return AsDouble() != 0;
  }
}

TDateTime Variant::AsDateTime() const {
  switch (FKind) {
    case Kind::Text: {
      const std::string& S = std::get<std::string>(FValue);
      TDateTime D;
      if (TryStrToDateTime(S, D)) return D;
      if (TryStrToDateTime(S, D, InvariantFormatSettings())) return D;
      throw EConvertError("Could not convert variant of type (String) into type (Date)");
    }
    case Kind::Null:
    case Kind::Bytes:
    case Kind::Array:
      CannotConvert(*this, "Date");
    default:
      // Numbers are taken as date-time values unchanged, and Empty gives 0.
      return AsDouble();
  }
}

std::string Variant::AsString() const {
  switch (FKind) {
    case Kind::Empty:
    case Kind::Null:
      return {};
    case Kind::Integer:
    case Kind::BigInt:
      return IntToStr(std::get<int64_t>(FValue));
    case Kind::Boolean:
      return std::get<int64_t>(FValue) ? "True" : "False";
    case Kind::Double:
    case Kind::Currency:
      return FloatToStr(std::get<double>(FValue));
    case Kind::Date:
      return DateTimeToStr(std::get<double>(FValue));
    case Kind::Text:
    case Kind::Bytes:
      return std::get<std::string>(FValue);
    case Kind::Array:
      CannotConvert(*this, "String");
  }
  return {};
}

const std::string& Variant::Bytes() const {
  // Tests the stored type, so Text and Bytes both match; any other kind yields the shared empty
  // string. The reference is good only while this value is neither changed nor destroyed.
  if (auto* S = std::get_if<std::string>(&FValue)) return *S;
  return kEmptyText;
}

std::string Variant::TakeBytes() {
  std::string R;
  if (auto* S = std::get_if<std::string>(&FValue))
    R = std::move(*S);
  else
    R = AsString();
  // Kind and payload are reset together; otherwise a moved-from string would still pass as text.
  FKind = Kind::Empty;
  FValue = std::monostate{};
  return R;
}

void Variant::AssignText(std::string_view Text, bool AsBytes) {
  if (auto* S = std::get_if<std::string>(&FValue))
    S->assign(Text.data(), Text.size());
  else
    FValue = std::string(Text);
  FKind = AsBytes ? Kind::Bytes : Kind::Text;
}

int Variant::ArrayHighBound() const {
  // Empty contents give -1, which makes ArrayCount 0.
  if (FKind == Kind::Bytes) return static_cast<int>(std::get<std::string>(FValue).size()) - 1;
  if (FKind == Kind::Array)
    return static_cast<int>(std::get<std::vector<Variant>>(FValue).size()) - 1;
  throw EConvertError("Variant is not an array");
}

Variant Variant::ArrayItem(int Index) const {
  // ArrayHighBound also rejects kinds that are not arrays, though a negative index raises the
  // bounds error first.
  if (Index < 0 || Index > ArrayHighBound())
    throw EConvertError("Variant array index out of bounds");
  if (FKind == Kind::Bytes)
    return Variant(
        static_cast<int>(static_cast<unsigned char>(std::get<std::string>(FValue)[Index])));
  return std::get<std::vector<Variant>>(FValue)[Index];
}

const std::vector<Variant>& Variant::Items() const {
  if (auto* V = std::get_if<std::vector<Variant>>(&FValue)) return *V;
  return kNoItems;
}

bool Variant::operator==(const Variant& Other) const {
  // Null equals Null and Empty equals Empty, but the two differ from each other and from every
  // real value.
  if (IsNullOrEmpty() || Other.IsNullOrEmpty()) return FKind == Other.FKind;
  if (IsNumeric() && Other.IsNumeric()) return AsDouble() == Other.AsDouble();
  // The other side is converted to a date, so text is parsed; one that cannot convert makes the
  // values unequal rather than raising.
  if (FKind == Kind::Date || Other.FKind == Kind::Date) {
    try {
      return AsDateTime() == Other.AsDateTime();
    } catch (const EConvertError&) {
      return false;
    }
  }
  if (FKind == Kind::Array || Other.FKind == Kind::Array) {
    if (FKind != Other.FKind) return false;
    // Compares lengths, then elements through this same operator, so nested arrays recurse and
    // Integer 1 matches Double 1.0.
    return Items() == Other.Items();
  }
  if ((FKind == Kind::Text || FKind == Kind::Bytes) &&
      (Other.FKind == Kind::Text || Other.FKind == Kind::Bytes))
    return Bytes() == Other.Bytes();
  // What remains is a number against text or bytes, compared as written: Integer 5 equals "5" but
  // not "05".
  try {
    return AsString() == Other.AsString();
  } catch (const EConvertError&) {
    return false;
  }
}

}  // namespace Ado
