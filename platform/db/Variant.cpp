/*
 * Carries one value with a type tag and converts it on request. The tag, not the alternative held
 * in FValue, decides how a value is read: double, currency and date share the double alternative
 * and differ only by tag. Each conversion switches on the tag, gives an empty or null value a
 * neutral result and raises EConvertError for an array, while the comparison uses those
 * conversions to bring unlike kinds together.
 */
#include "platform/db/Variant.h"

#include <cmath>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

TVariant TVariant::Null() {
  TVariant v;
  v.FType = varNull;
  return v;
}

TVariant TVariant::FromDateTime(TDateTime V) {
  // The double constructor tags the value varDouble, so the tag is replaced afterwards.
  TVariant v(V);
  v.FType = varDate;
  return v;
}

TVariant TVariant::FromCurrency(double V) {
  TVariant v(V);
  v.FType = varCurrency;
  return v;
}

namespace {
[[noreturn]] void CannotConvert(const char* To) {
  throw EConvertError(std::string("Could not convert variant to type (") + To + ")");
}
}  // namespace

std::string TVariant::AsString() const {
  switch (FType) {
    case varEmpty:
    case varNull:
      return {};
    case varBoolean:
      return std::get<bool>(FValue) ? "True" : "False";
    case varInt64:
      return IntToStr(std::get<int64_t>(FValue));
    case varDouble:
    case varCurrency:
      return FloatToStr(std::get<double>(FValue));
    case varDate: {
      return DateTimeToStr(std::get<double>(FValue));
    }
    case varString:
      return std::get<std::string>(FValue);
    case varArray:
      break;
  }
  CannotConvert("String");
}

int64_t TVariant::AsInt64() const {
  switch (FType) {
    case varEmpty:
    case varNull:
      return 0;
    case varBoolean:
      // True converts to -1, not 1; AsFloat does the same.
      return std::get<bool>(FValue) ? -1 : 0;
    case varInt64:
      return std::get<int64_t>(FValue);
    case varDouble:
    case varCurrency:
    case varDate: {
      // Rounds to the nearest whole number; in the default rounding mode a half goes to the even
      // side, so 2.5 gives 2 and 3.5 gives 4.
      double d = std::nearbyint(std::get<double>(FValue));
      // The upper bound is exclusive because it is 2^63, one more than int64_t holds; casting NaN
      // or a double out of range would be undefined.
      if (!std::isfinite(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
        CannotConvert("Int64");
      return static_cast<int64_t>(d);
    }
    case varString: {
      int64_t v;
      // Integer parsing comes first because going through a double would lose digits above 2^53.
      // Text such as "2.5" falls through to the float path and is rounded to 2.
      if (TryStrToInt64(Trim(std::get<std::string>(FValue)), v)) return v;
      double d;
      if (TryStrToFloat(std::get<std::string>(FValue), d)) return TVariant(d).AsInt64();
      throw EConvertError("'" + std::get<std::string>(FValue) + "' is not a valid integer value");
    }
    case varArray:
      break;
  }
  CannotConvert("Int64");
}

int TVariant::AsInteger() const {
  int64_t v = AsInt64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw EConvertError(IntToStr(v) + " is out of the range of an Integer");
  return static_cast<int>(v);
}

double TVariant::AsFloat() const {
  switch (FType) {
    case varEmpty:
    case varNull:
      return 0;
    case varBoolean:
      return std::get<bool>(FValue) ? -1 : 0;
    case varInt64:
      return static_cast<double>(std::get<int64_t>(FValue));
    case varDouble:
    case varCurrency:
    case varDate:
      return std::get<double>(FValue);
    case varString:
      return StrToFloat(std::get<std::string>(FValue));
    case varArray:
      break;
  }
  CannotConvert("Double");
}

bool TVariant::AsBoolean() const {
  switch (FType) {
    case varEmpty:
    case varNull:
      return false;
    case varBoolean:
      return std::get<bool>(FValue);
    case varInt64:
      return std::get<int64_t>(FValue) != 0;
    case varDouble:
    case varCurrency:
    case varDate:
      return std::get<double>(FValue) != 0;
    case varString: {
      const std::string& s = std::get<std::string>(FValue);
      if (SameText(s, "True")) return true;
      if (SameText(s, "False")) return false;
      int64_t v;
      if (TryStrToInt64(s, v)) return v != 0;
      throw EConvertError("'" + s + "' is not a valid boolean value");
    }
    case varArray:
      break;
  }
  CannotConvert("Boolean");
}

TDateTime TVariant::AsDateTime() const {
  switch (FType) {
    case varString:
      return StrToDateTime(std::get<std::string>(FValue));
    case varArray:
      CannotConvert("Date");
    default:
      // Numbers count as days, and a null value gives 0.
      return AsFloat();
  }
}

const std::vector<TVariant>& TVariant::Elements() const {
  if (FType != varArray) CannotConvert("Array");
  return std::get<std::vector<TVariant>>(FValue);
}

bool TVariant::operator==(const TVariant& Other) const {
  // Nulls are settled first, so the conversions below never see one.
  if (IsNull() || Other.IsNull()) return IsNull() && Other.IsNull();
  if (FType == varArray || Other.FType == varArray)
    return FType == Other.FType && Elements() == Other.Elements();
  if (FType == varString || Other.FType == varString) {
    // Text is never converted here: "1" and 1 are unequal.
    if (FType != Other.FType) return false;
    return std::get<std::string>(FValue) == std::get<std::string>(Other.FValue);
  }
  // With one Boolean the other side is reduced to zero or non-zero, so 5 equals true; comparing as
  // numbers would set 5 against -1.
  if (FType == varBoolean || Other.FType == varBoolean) return AsBoolean() == Other.AsBoolean();
  // Two integers compare as integers, since neighbours above 2^53 can become the same double.
  if (FType == varInt64 && Other.FType == varInt64)
    return std::get<int64_t>(FValue) == std::get<int64_t>(Other.FValue);
  return AsFloat() == Other.AsFloat();
}
