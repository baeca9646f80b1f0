// Property collections and the error collection.
#include "platform/ado/Properties.h"

#include "platform/ado/Errors.h"
#include "platform/ado/detail/Internal.h"
#include "platform/rtl/SysUtils.h"

namespace Ado {

// Guards writes to provider properties and looks up properties and errors by position or name. A
// put passes the writable check, then the OnPut observer, and is stored last, so an exception from
// either leaves the old value in place. Name lookups go through a linear, case-insensitive Find.
void Property::SetValue(const Variant& Value) {
  if (!Writable()) Raise(adErrIllegalOperation, "Property '" + FName + "' is read-only.");
  if (OnPut) OnPut(*this, Value);
  FValue = Value;
}

Property& Properties::Item(int Index) const {
  if (Index < 0 || Index >= Count())
    Raise(adErrItemNotFound,
          "Item cannot be found in the collection corresponding to the requested name or "
          "ordinal.");
  return *FItems[Index];
}

Property& Properties::Item(std::string_view Name) const {
  if (Property* P = Find(Name)) return *P;
  Raise(adErrItemNotFound,
        "Item cannot be found in the collection corresponding to the requested name or "
        "ordinal.");
}

Property* Properties::Find(std::string_view Name) const {
  for (auto& P : FItems)
    if (SameText(P->Name(), Name)) return P.get();
  return nullptr;
}

// An existing name is updated in place: it keeps its Type, spelling and OnPut, and the Type
// argument is ignored.
Property& Properties::Add(std::string Name, Variant Value, DataTypeEnum Type, int Attributes) {
  if (Property* P = Find(Name)) {
    P->Assign(std::move(Value));
    P->SetAttributes(Attributes);
    return *P;
  }
  // Each property has its own heap allocation, so references handed out earlier survive growth of
  // the vector.
  FItems.push_back(std::make_unique<Property>(std::move(Name), std::move(Value), Type, Attributes));
  return *FItems.back();
}

void Properties::Remove(std::string_view Name) {
  for (auto It = FItems.begin(); It != FItems.end(); ++It)
    if (SameText((*It)->Name(), Name)) {
      // Destroys the property, so references to it dangle; erase also invalidates It, hence the
      // immediate return.
      FItems.erase(It);
      return;
    }
}

const Error& Errors::Item(int Index) const {
  if (Index < 0 || Index >= Count())
    Raise(adErrItemNotFound,
          "Item cannot be found in the collection corresponding to the requested name or "
          "ordinal.");
  return FItems[Index];
}

}  // namespace Ado
