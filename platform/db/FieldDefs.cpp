/*
 * Keeps the lists of column and index descriptions and turns a column description into a live
 * field. The lists own their entries, so a pointer from Add, Items or Find dies when the list is
 * cleared or, for indexes, when the entry is deleted or the list reassigned. Name searches are
 * linear, ignore case and return the first match; Add accepts duplicates. Update leaves the refill
 * to the attached dataset and does nothing without one.
 */
#include "platform/db/FieldDefs.h"

#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/rtl/SysUtils.h"

// --- TFieldDef -------------------------------------------------------------------

TFieldDef::TFieldDef(std::string Name, TFieldType DataType, int Size, bool Required, int FieldNo)
    : FName(std::move(Name)), FDataType(DataType), FSize(Size), FFieldNo(FieldNo) {
  SetRequired(Required);
}

void TFieldDef::SetRequired(bool Value) {
  if (Value)
    FAttributes |= faRequired;
  else
    FAttributes &= ~faRequired;
}

TField* TFieldDef::CreateField(TComponent* Owner, TDataSet* DataSet) const {
  TField* f = CreateFieldOfType(FDataType, Owner);
  try {
    f->SetFieldName(FName);
    // A text or byte column with size 0 keeps the size its field class starts with, 20 for
    // TStringField; other types take FSize even when it is 0.
    if (FSize > 0 || NativeKindOf(FDataType) != nkString) f->SetSize(FSize);
    f->SetRequired(Required());
    f->SetReadOnly((FAttributes & faReadonly) != 0);
    if (auto* ff = dynamic_cast<TFloatField*>(f); ff && FPrecision > 0)
      ff->SetPrecision(FPrecision);
    // Joining comes last, so the dataset receives a field whose name, size and flags are already
    // set.
    if (DataSet) f->SetDataSet(DataSet);
  } catch (...) {
    delete f;
    throw;
  }
  return f;
}

// --- TFieldDefs ------------------------------------------------------------------

TFieldDef* TFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size, bool Required) {
  // Count() is read before the push, so the first definition gets FieldNo 1 and the third gets 3.
  FItems.push_back(std::make_unique<TFieldDef>(Name, DataType, Size, Required, Count() + 1));
  return FItems.back().get();
}

TFieldDef* TFieldDefs::Items(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  return FItems[Index].get();
}

int TFieldDefs::IndexOf(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(FItems[i]->Name(), Name)) return i;
  return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& Name) const {
  int i = IndexOf(Name);
  if (i < 0) DatabaseError("Field '" + Name + "' not found");
  return FItems[i].get();
}

void TFieldDefs::Clear() {
  FItems.clear();
  FUpdated = false;
}

void TFieldDefs::Update() {
  if (FDataSet) FDataSet->InitFieldDefs();
}

// --- TIndexDefs --------------------------------------------------------------------

TIndexDef* TIndexDefs::Add(const std::string& Name, const std::string& Fields,
                           TIndexOptions Options) {
  FItems.push_back(std::make_unique<TIndexDef>(Name, Fields, Options));
  return FItems.back().get();
}

TIndexDef* TIndexDefs::Items(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  return FItems[Index].get();
}

int TIndexDefs::IndexOf(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(FItems[i]->Name(), Name)) return i;
  return -1;
}

TIndexDef* TIndexDefs::Find(const std::string& Name) const {
  int i = IndexOf(Name);
  if (i < 0) DatabaseError("Index '" + Name + "' not found");
  return FItems[i].get();
}

// Compares the whole field list as one text, so order counts: "A;B" finds neither "B;A" nor "A".
TIndexDef* TIndexDefs::FindIndexForFields(const std::string& Fields) const {
  for (const auto& d : FItems)
    if (SameText(d->Fields(), Fields)) return d.get();
  return nullptr;
}

void TIndexDefs::Delete(int Index) {
  // Called only for its range check, which throws before erase could get a bad iterator.
  Items(Index);
  FItems.erase(FItems.begin() + Index);
}

void TIndexDefs::Assign(const TIndexDefs& Source) {
  // Without this, self-assignment would clear the source before copying it.
  if (&Source == this) return;
  FItems.clear();
  for (const auto& d : Source.FItems) FItems.push_back(std::make_unique<TIndexDef>(*d));
}

void TIndexDefs::Update() {
  if (FDataSet) FDataSet->UpdateIndexDefs();
}
