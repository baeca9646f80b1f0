// Parameters of an SQL statement: named values with a data type and a null
// state, found in the statement text as ":name" references.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/DbTypes.h"
#include "platform/db/Variant.h"
#include "platform/rtl/DateTime.h"

class TField;

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
 public:
  explicit TParam(std::string Name = {}, TFieldType DataType = ftUnknown,
                  TParamType ParamType = ptUnknown)
      : FName(std::move(Name)), FDataType(DataType), FParamType(ParamType) {}

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value) { FDataType = Value; }
  TParamType ParamType() const { return FParamType; }
  void SetParamType(TParamType Value) { FParamType = Value; }
  // Set by every assignment of a value, null included; Clear keeps it.
  bool Bound() const { return FBound; }
  void SetBound(bool Value) { FBound = Value; }

  bool IsNull() const { return FValue.IsNull(); }
  void Clear() { FValue = TVariant::Null(); }
  const TVariant& Value() const { return FValue; }
  // Sets the value; a parameter without a data type takes one from the value.
  void SetValue(const TVariant& Value);

  // Each As... setter also sets DataType (AsString → ftString, AsInteger →
  // ftInteger, ...). Reading converts the value (null as "" / 0 / false).
  std::string AsString() const { return FValue.AsString(); }
  void SetAsString(const std::string& Value) { Assign(ftString, Value); }
  void SetAsMemo(const std::string& Value) { Assign(ftMemo, Value); }
  void SetAsBlob(const std::string& Value) { Assign(ftBlob, Value); }
  void SetAsBytes(const std::string& Value) { Assign(ftBytes, Value); }
  int AsInteger() const { return FValue.AsInteger(); }
  void SetAsInteger(int Value) { Assign(ftInteger, Value); }
  void SetAsSmallInt(int Value) { Assign(ftSmallint, Value); }
  void SetAsWord(int Value) { Assign(ftWord, Value); }
  int64_t AsLargeInt() const { return FValue.AsInt64(); }
  void SetAsLargeInt(int64_t Value) { Assign(ftLargeint, Value); }
  double AsFloat() const { return FValue.AsFloat(); }
  void SetAsFloat(double Value) { Assign(ftFloat, Value); }
  double AsCurrency() const { return FValue.AsFloat(); }
  void SetAsCurrency(double Value) { Assign(ftCurrency, TVariant::FromCurrency(Value)); }
  void SetAsBCD(double Value) { Assign(ftBCD, Value); }
  bool AsBoolean() const { return FValue.AsBoolean(); }
  void SetAsBoolean(bool Value) { Assign(ftBoolean, Value); }
  TDateTime AsDateTime() const { return FValue.AsDateTime(); }
  void SetAsDateTime(TDateTime Value) { Assign(ftDateTime, TVariant::FromDateTime(Value)); }
  void SetAsDate(TDateTime Value) { Assign(ftDate, TVariant::FromDateTime(Value)); }
  void SetAsTime(TDateTime Value) { Assign(ftTime, TVariant::FromDateTime(Value)); }

  // Takes the field's value, and its data type when this parameter has none.
  void AssignField(TField* Field);
  void AssignFieldValue(TField* Field, const TVariant& Value);
  // Copies name, types, value and bound state.
  void Assign(const TParam& Source);

 private:
  void Assign(TFieldType Type, const TVariant& Value);

  std::string FName;
  TFieldType FDataType;
  TParamType FParamType;
  TVariant FValue = TVariant::Null();
  bool FBound = false;
};

class TParams {
 public:
  TParams() = default;
  TParams(const TParams& Other) { Assign(Other); }
  TParams& operator=(const TParams& Other) {
    if (this != &Other) Assign(Other);
    return *this;
  }

  int Count() const { return static_cast<int>(FItems.size()); }
  TParam* Items(int Index) const;
  TParam* operator[](int Index) const { return Items(Index); }
  TParam* CreateParam(TFieldType DataType, const std::string& Name, TParamType ParamType);
  TParam* Add(const std::string& Name) { return CreateParam(ftUnknown, Name, ptUnknown); }
  // Names compare without regard to case. ParamByName raises EDatabaseError
  // "Parameter 'X' not found".
  TParam* FindParam(const std::string& Name) const;
  TParam* ParamByName(const std::string& Name) const;
  void Delete(int Index);
  void Clear() { FItems.clear(); }
  // Replaces every parameter with a copy of Source's.
  void Assign(const TParams& Source);
  // Copies the values (and types) of Source's parameters into same-named ones.
  void AssignValues(const TParams& Source);
  bool IsEqual(const TParams& Other) const;

  // Finds the ":name" references of an SQL text, outside quoted literals ('...',
  // "...") — a name is a run of letters, digits, "_" and non-ASCII bytes that
  // does not start with a digit (so 10:30 is no reference), or any text in double
  // quotes right after the colon (:"a b"). "::" stands for one
  // colon and is no reference. With DoCreate the parameters are replaced by one
  // per distinct name (first use order; names compare without regard to case).
  // Returns the text with every reference replaced by "?" and "::" by ":".
  std::string ParseSQL(const std::string& SQL, bool DoCreate);

 private:
  std::vector<std::unique_ptr<TParam>> FItems;
};
