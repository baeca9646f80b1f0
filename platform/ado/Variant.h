// The value type of the database services: empty, null, 32- and 64-bit integers,
// double, currency, Boolean, text, bytes, date-time and arrays of values, with the
// conversions the data layer uses. Text and bytes are held by value and moved, so
// a large BLOB passes through a Field with one copy at each end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/rtl/DateTime.h"

namespace Ado {

// Kind codes of VarType(): the classic variant type words.
enum VarTypeCode : int {
  varEmpty = 0,
  varNull = 1,
  varSmallint = 2,
  varInteger = 3,
  varSingle = 4,
  varDouble = 5,
  varCurrency = 6,
  varDate = 7,
  varOleStr = 8,
  varBoolean = 11,
  varVariant = 12,
  varByte = 17,
  varInt64 = 20,
  varArray = 0x2000,
};

class Variant {
 public:
  enum class Kind {
    Empty,
    Null,
    Integer,
    BigInt,
    Double,
    Currency,
    Boolean,
    Text,
    Bytes,
    Date,
    Array
  };

  Variant() = default;  // Empty (unassigned)
  Variant(int V) : FKind(Kind::Integer), FValue(int64_t(V)) {}
  Variant(int64_t V) : FKind(Kind::BigInt), FValue(V) {}
  template <class T>
  requires(std::is_same_v<T, long long> && !std::is_same_v<long long, int64_t>) Variant(T V)
      : FKind(Kind::BigInt), FValue(int64_t(V)) {}
  Variant(double V) : FKind(Kind::Double), FValue(V) {}
  Variant(bool V) : FKind(Kind::Boolean), FValue(int64_t(V)) {}
  Variant(const char* V) : FKind(Kind::Text), FValue(std::string(V)) {}
  Variant(std::string V) : FKind(Kind::Text), FValue(std::move(V)) {}
  Variant(std::string_view V) : FKind(Kind::Text), FValue(std::string(V)) {}

  static Variant Null() { return Variant(Kind::Null); }
  static Variant FromDate(TDateTime V);
  static Variant FromCurrency(double V);
  // A byte array (variant array of bytes, indexes 0 .. length-1).
  static Variant FromBytes(std::string Bytes);
  static Variant FromArray(std::vector<Variant> Items);

  Kind GetKind() const { return FKind; }
  // The classic type word: varNull, varInteger, varOleStr, varArray | varByte ...
  int VarType() const;
  bool IsEmpty() const { return FKind == Kind::Empty; }
  bool IsNull() const { return FKind == Kind::Null; }
  // Empty or Null: no value at all.
  bool IsNullOrEmpty() const { return FKind == Kind::Empty || FKind == Kind::Null; }
  bool IsArray() const { return FKind == Kind::Array || FKind == Kind::Bytes; }
  bool IsBytes() const { return FKind == Kind::Bytes; }
  bool IsText() const { return FKind == Kind::Text; }
  bool IsNumeric() const;

  // Conversions raise EConvertError for a value that cannot be converted (text that
  // is no number, Null to a number). Empty converts to 0, False or "".
  int AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  // Text form: numbers in the locale's format, Booleans "True"/"False", dates by
  // DateTimeToStr, bytes as one character per byte, Null and Empty as "".
  std::string AsString() const;
  // The raw bytes of a byte array or text; other kinds give their text form.
  const std::string& Bytes() const;
  std::string TakeBytes();  // moves the bytes out, leaving the value Empty
  // Makes the value this text (or byte array), reusing the buffer it already has.
  void AssignText(std::string_view Text, bool AsBytes = false);

  // Array access (byte arrays count bytes).
  int ArrayLowBound() const { return 0; }
  int ArrayHighBound() const;
  int ArrayCount() const { return ArrayHighBound() + 1; }
  Variant ArrayItem(int Index) const;
  const std::vector<Variant>& Items() const;

  // Equality of kind-compatible values: numbers by value, text by bytes.
  bool operator==(const Variant& Other) const;
  bool operator!=(const Variant& Other) const { return !(*this == Other); }

 private:
  explicit Variant(Kind K) : FKind(K) {}
  Kind FKind = Kind::Empty;
  std::variant<std::monostate, int64_t, double, std::string, std::vector<Variant>> FValue;
};

// A variant array of the given values, as key lists and restrictions are passed.
Variant VarArrayOf(std::vector<Variant> Items);

}  // namespace Ado
