// Field objects: the columns of an open recordset, on its current row.
#include "platform/ado/Field.h"

#include "platform/ado/detail/Cursor.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/SysUtils.h"

namespace Ado {

// Forwards column reads and writes to the cursor that owns the recordset's rows. A Field keeps a
// cursor pointer and a column index but no value, so the same object gives a different result once
// the cursor moves. Access goes through Owner(), which raises after DetachAll has cleared the
// pointer. Fields shares its objects with callers of ItemPtr, so DetachAll must run before the
// cursor is destroyed.
Field::Field(Detail::Cursor* Owner, int Index) : FOwner(Owner), FIndex(Index) {}

Detail::Cursor& Field::Owner() const {
  if (!FOwner) Raise(adErrObjectClosed, Detail::kObjectClosed);
  return *FOwner;
}

const std::string& Field::Name() const {
  return Owner().S->Columns[FIndex].Name;
}
DataTypeEnum Field::Type() const {
  return Owner().S->Columns[FIndex].Type;
}
int Field::DefinedSize() const {
  return Owner().S->Columns[FIndex].DefinedSize;
}
int Field::Precision() const {
  return Owner().S->Columns[FIndex].Precision;
}
int Field::NumericScale() const {
  return Owner().S->Columns[FIndex].NumericScale;
}
int Field::Attributes() const {
  return Owner().S->Columns[FIndex].Attributes;
}

int Field::Status() const {
  Detail::Cursor& C = Owner();
  // A record being added may have no current row, yet its values can still be tested for Null.
  if (!C.HasCurrent() && C.Edit != adEditAdd) return adFieldOK;
  try {
    return C.ValueIsNull(FIndex) ? adFieldIsNull : adFieldOK;
  } catch (...) {
    // A row gone meanwhile has no status of its own to report.
    DebugLogDropped("a field's status");
    return adFieldOK;
  }
}

int64_t Field::ActualSize() const {
  Detail::Cursor& C = Owner();
  C.CheckOpen();
  return C.ActualSize(FIndex);
}

Variant Field::Value() const {
  Detail::Cursor& C = Owner();
  C.CheckOpen();
  return C.FieldValue(FIndex);
}

void Field::SetValue(Variant Value) {
  Owner().SetFieldValue(FIndex, std::move(Value));
}

Variant Field::OriginalValue() const {
  Detail::Cursor& C = Owner();
  C.CheckOpen();
  Detail::Row& R = C.CurrentRow();
  // Original is empty when no earlier values were set aside; the row's own value is then the
  // original.
  if (!R.Original.empty()) return R.Original[static_cast<size_t>(FIndex)];
  return C.ValueOf(R, FIndex);
}

std::unique_ptr<ValueStream> Field::OpenValueStream() const {
  return Owner().OpenValueStream(FIndex);
}

void Field::SetValueFromStream(StreamedValue Value) {
  // Size 0 passes, so an empty value can be streamed.
  if (!Value.Source || Value.Size < 0) Raise(adErrInvalidArgument, Detail::kBadArgument);
  Owner().SetFieldStream(FIndex, std::move(Value));
}

ValueVersion Field::WrittenVersion() const {
  const auto& W = Owner().WrittenVersions;
  // The list may be shorter than the column count: with an empty list, column 0 gives a default
  // version.
  return static_cast<size_t>(FIndex) < W.size() ? W[FIndex] : ValueVersion();
}

int64_t Field::ValueLimit() const {
  return Owner().ValueRoom(FIndex);
}

Field& Fields::Item(int Index) const {
  if (Index < 0 || Index >= Count())
    Raise(adErrItemNotFound,
          "Item cannot be found in the collection corresponding to the requested name or "
          "ordinal.");
  return *FItems[static_cast<size_t>(Index)];
}

Field& Fields::Item(std::string_view Name) const {
  if (Field* F = Find(Name)) return *F;
  Raise(adErrItemNotFound,
        "Item cannot be found in the collection corresponding to the requested name or "
        "ordinal.");
}

std::shared_ptr<Field> Fields::ItemPtr(int Index) const {
  // Called only for its range check, which raises before the unchecked indexing below.
  Item(Index);
  return FItems[static_cast<size_t>(Index)];
}

Field* Fields::Find(std::string_view Name) const {
  // The first match wins; a later column with the same name is reachable only by position.
  for (auto& F : FItems)
    if (SameText(F->Name(), Name)) return F.get();
  return nullptr;
}

void Fields::DetachAll() {
  // Clearing alone would leave Fields kept through ItemPtr with a dangling cursor pointer.
  for (auto& F : FItems) F->Detach();
  FItems.clear();
}

}  // namespace Ado
