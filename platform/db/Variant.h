// A small variant for field and parameter values: empty, null, Boolean, 64-bit
// integer, double, currency, date-time, text (also raw bytes) and arrays of
// variants (several key values or several results at once).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/rtl/DateTime.h"

enum TVarType {
  varEmpty,
  varNull,
  varBoolean,
  varInt64,
  varDouble,
  varCurrency,
  varDate,
  varString,
  varArray
};

class TVariant {
 public:
  TVariant() = default;  // empty (unassigned)
  TVariant(bool V) : FType(varBoolean), FValue(V) {}
  TVariant(int V) : FType(varInt64), FValue(int64_t{V}) {}
  TVariant(int64_t V) : FType(varInt64), FValue(V) {}
  TVariant(double V) : FType(varDouble), FValue(V) {}
  TVariant(const char* V) : FType(varString), FValue(std::string(V)) {}
  TVariant(std::string V) : FType(varString), FValue(std::move(V)) {}
  TVariant(std::vector<TVariant> V) : FType(varArray), FValue(std::move(V)) {}

  static TVariant Null();
  static TVariant FromDateTime(TDateTime V);
  static TVariant FromCurrency(double V);

  TVarType VarType() const { return FType; }
  bool IsEmpty() const { return FType == varEmpty; }
  // Null and empty both count as "no value".
  bool IsNull() const { return FType == varEmpty || FType == varNull; }
  bool IsArray() const { return FType == varArray; }
  bool IsNumeric() const { return FType == varInt64 || FType == varDouble || FType == varCurrency; }

  // Conversions raise EConvertError when the value has no such form; a null
  // value converts to "" / 0 / false.
  std::string AsString() const;
  int64_t AsInt64() const;
  int AsInteger() const;  // also raises when the value does not fit 32 bits
  double AsFloat() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;

  const std::vector<TVariant>& Elements() const;  // raises unless an array
  int ElementCount() const { return IsArray() ? static_cast<int>(Elements().size()) : 0; }

  // Same type class and value; null equals null; numbers compare by value.
  bool operator==(const TVariant& Other) const;
  bool operator!=(const TVariant& Other) const { return !(*this == Other); }

 private:
  TVarType FType = varEmpty;
  std::variant<std::monostate, bool, int64_t, double, std::string, std::vector<TVariant>> FValue;
};

// Text of a variant with null as "".
inline std::string VarToStr(const TVariant& V) {
  return V.AsString();
}
