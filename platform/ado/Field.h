// One column of an open Recordset, read and written on the recordset's current
// row. Field objects stay valid (and the same objects) for the life of one open of
// their recordset; after Close, or when the recordset is gone, they raise
// adErrObjectClosed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/AdoConsts.h"
#include "platform/ado/Properties.h"
#include "platform/ado/ValueStream.h"
#include "platform/ado/Variant.h"

namespace Ado {

namespace Detail {
struct Cursor;
}

class Field {
 public:
  Field(Detail::Cursor* Owner, int Index);
  const std::string& Name() const;
  DataTypeEnum Type() const;
  int DefinedSize() const;
  int Precision() const;
  int NumericScale() const;
  int Attributes() const;  // FieldAttributeEnum bits
  int Status() const;      // FieldStatusEnum
  // Bytes of a BLOB or text value on the current row (fetched on demand without
  // the value itself), 0 for Null; the data size for other types.
  int64_t ActualSize() const;
  // The value on the current row. BLOB and long-text values not yet in memory are
  // read from the file now by the row's key (one copy). No current row raises
  // adErrNoCurrentRecord; a row another connection deleted raises DB_E_DELETEDROW.
  Variant Value() const;
  // Writes the value into the current row's edit buffer (starting an edit); it
  // reaches the file at Update. Non-updatable fields raise adErrIllegalOperation.
  void SetValue(Variant Value);
  // The value as read from the file before this edit.
  Variant OriginalValue() const;

  // Long values in pieces (ValueStream.h). OpenValueStream: a read stream over the
  // current row's stored BLOB or long-text value, read in place; nullptr when the
  // value is NULL, not stored yet, or kept where it cannot be read in place (Value
  // gives it then). The stream stays valid after the recordset moves on.
  std::unique_ptr<ValueStream> OpenValueStream() const;
  // Like SetValue, with a value that Update writes from Value.Source.
  void SetValueFromStream(StreamedValue Value);
  // After an Update that wrote this field from a stream: the version of what it
  // wrote (unknown otherwise).
  ValueVersion WrittenVersion() const;
  // The most bytes a value of this field may have on the current row: the
  // database's limit less what the row's other values take.
  int64_t ValueLimit() const;
  // BASETABLENAME, BASECOLUMNNAME, BASESCHEMANAME, BASECATALOGNAME, ISAUTOINCREMENT,
  // KEYCOLUMN, OPTIMIZE.
  Ado::Properties& Properties() { return FProperties; }

  // Owner side.
  void Detach() { FOwner = nullptr; }
  int Index() const { return FIndex; }

 private:
  Detail::Cursor& Owner() const;
  Detail::Cursor* FOwner;
  int FIndex;
  Ado::Properties FProperties;
};

class Fields {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  // By 0-based position or by name without regard to case; a missing one raises
  // EOleException adErrItemNotFound.
  Field& Item(int Index) const;
  Field& Item(std::string_view Name) const;
  Field& operator[](int Index) const { return Item(Index); }
  Field& operator[](std::string_view Name) const { return Item(Name); }
  // A shared reference that may be kept like a field object is kept.
  std::shared_ptr<Field> ItemPtr(int Index) const;
  Field* Find(std::string_view Name) const;
  void Refresh() {}

  // Owner side.
  void Add(std::shared_ptr<Field> F) { FItems.push_back(std::move(F)); }
  void DetachAll();

 private:
  std::vector<std::shared_ptr<Field>> FItems;
};

}  // namespace Ado
