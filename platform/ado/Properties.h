// Named provider properties of a Connection, Recordset, Field or catalog Column.
// Each has a Name, a Value, an ADO data type and attribute bits; writing a property
// that lacks adPropWritable raises EOleException adErrIllegalOperation.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/AdoConsts.h"
#include "platform/ado/Variant.h"

namespace Ado {

class Property {
 public:
  Property(std::string Name, Variant Value, DataTypeEnum Type, int Attributes)
      : FName(std::move(Name)), FValue(std::move(Value)), FType(Type), FAttributes(Attributes) {}
  const std::string& Name() const { return FName; }
  const Variant& Value() const { return FValue; }
  void SetValue(const Variant& Value);
  DataTypeEnum Type() const { return FType; }
  int Attributes() const { return FAttributes; }
  bool Writable() const { return (FAttributes & adPropWritable) != 0; }

  // Owner side: change the value without the writable check, and observe puts.
  void Assign(Variant Value) { FValue = std::move(Value); }
  void SetAttributes(int Attributes) { FAttributes = Attributes; }
  std::function<void(Property&, const Variant& NewValue)> OnPut;  // may raise to refuse

 private:
  std::string FName;
  Variant FValue;
  DataTypeEnum FType;
  int FAttributes;
};

class Properties {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  // By position (0-based) or by name without regard to case; a missing item raises
  // EOleException adErrItemNotFound.
  Property& Item(int Index) const;
  Property& Item(std::string_view Name) const;
  Property& operator[](int Index) const { return Item(Index); }
  Property& operator[](std::string_view Name) const { return Item(Name); }
  // nullptr when absent (case-insensitive).
  Property* Find(std::string_view Name) const;
  bool Contains(std::string_view Name) const { return Find(Name) != nullptr; }
  void Refresh() {}

  // Owner side.
  Property& Add(std::string Name, Variant Value, DataTypeEnum Type, int Attributes);
  void Remove(std::string_view Name);
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<Property>> FItems;
};

}  // namespace Ado
