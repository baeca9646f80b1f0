/*
 * Serves rows held in a vector to the dataset framework and takes its edits back. GetRecord moves
 * the cursor FCur and copies a row into a record buffer; GetFieldData and SetFieldData work on
 * whichever buffer CurrentBuffer picks for the present state, and InternalPost copies the active
 * buffer back into FRows. Bookmarks and buffers know a row by its id, not its index, so positions
 * are looked up afresh after inserts and deletes. Navigation, counts and record numbers share
 * Accept, which runs the filter handler on a candidate buffer.
 */
#include "MemDataSet.h"

#include <cmath>
#include <cstring>

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

namespace {
// Sits at the front of each record buffer, with the calculated-field bytes right behind it. The
// values are held by pointer because the buffer is a raw byte block in which no constructors run.
struct Header {
  std::vector<TVariant>* Values;
  int64_t Id;  // the bookmark; 0 for a new row
  TBookmarkFlag Flag;
};

Header* H(TRecordBuffer B) {
  return reinterpret_cast<Header*>(B);
}

// Writes a non-null value in the layout the field's native kind calls for, which FromNative must
// mirror. A string is assigned to an existing std::string; numbers are copied bytewise, so Buffer
// needs no alignment for them.
void ToNative(TField* F, const TVariant& V, void* Buffer) {
  switch (F->NativeKind()) {
    case nkString:
      *static_cast<std::string*>(Buffer) = V.AsString();
      break;
    case nkInt16:
    case nkBool16: {
      int16_t x =
          F->NativeKind() == nkBool16 ? (V.AsBoolean() ? 1 : 0) : static_cast<int16_t>(V.AsInt64());
      std::memcpy(Buffer, &x, 2);
      break;
    }
    case nkUInt16: {
      uint16_t x = static_cast<uint16_t>(V.AsInt64());
      std::memcpy(Buffer, &x, 2);
      break;
    }
    case nkInt32: {
      int32_t x;
      // Date fields travel as a day number and time fields as milliseconds since midnight.
      if (F->DataType() == ftDate)
        x = DateTimeToTimeStamp(V.AsDateTime()).Date;
      else if (F->DataType() == ftTime)
        x = DateTimeToTimeStamp(V.AsDateTime()).Time;
      else
        x = static_cast<int32_t>(V.AsInt64());
      std::memcpy(Buffer, &x, 4);
      break;
    }
    case nkInt64: {
      int64_t x = V.AsInt64();
      std::memcpy(Buffer, &x, 8);
      break;
    }
    case nkDouble: {
      // Date-times travel as a count of milliseconds held in a double.
      double x = F->DataType() == ftDateTime
                     ? static_cast<double>(TimeStampToMSecs(DateTimeToTimeStamp(V.AsDateTime())))
                     : V.AsFloat();
      std::memcpy(Buffer, &x, 8);
      break;
    }
    case nkNone:
      break;
  }
}

TVariant FromNative(TField* F, const void* Buffer) {
  switch (F->NativeKind()) {
    case nkString:
      return *static_cast<const std::string*>(Buffer);
    case nkInt16: {
      int16_t x;
      std::memcpy(&x, Buffer, 2);
      return int64_t{x};
    }
    case nkBool16: {
      int16_t x;
      std::memcpy(&x, Buffer, 2);
      return x != 0;
    }
    case nkUInt16: {
      uint16_t x;
      std::memcpy(&x, Buffer, 2);
      return int64_t{x};
    }
    case nkInt32: {
      int32_t x;
      std::memcpy(&x, Buffer, 4);
      if (F->DataType() == ftDate) return TVariant::FromDateTime(TimeStampToDateTime({0, x}));
      // Giving DateDelta as the day makes the date part zero, so just the time of day remains.
      if (F->DataType() == ftTime)
        return TVariant::FromDateTime(TimeStampToDateTime({x, DateDelta}));
      return int64_t{x};
    }
    case nkInt64: {
      int64_t x;
      std::memcpy(&x, Buffer, 8);
      return x;
    }
    case nkDouble: {
      double x;
      std::memcpy(&x, Buffer, 8);
      // Rounding comes before the cast because the cast alone would cut 999.9999 down to 999
      // instead of giving 1000.
      if (F->DataType() == ftDateTime)
        return TVariant::FromDateTime(
            TimeStampToDateTime(MSecsToTimeStamp(static_cast<int64_t>(std::nearbyint(x)))));
      return x;
    }
    case nkNone:
      break;
  }
  return TVariant::Null();
}

// The whole content in memory; written back into the record buffer when freed.
class TMemBlobStream : public TMemoryStream {
 public:
  // The buffer is picked once, here, so the stream stays with that record even if the dataset's
  // state changes later. Without a buffer the stream starts empty and nothing is written back.
  TMemBlobStream(TMemDataSet* DataSet, TField* Field, TBlobStreamMode Mode)
      : FDataSet(DataSet), FField(Field), FBuffer(DataSet->CurrentBuffer()) {
    if (!FBuffer) return;
    // Write mode counts as modified from the start: freeing the stream without writing a byte sets
    // the field to null.
    if (Mode == bmWrite) {
      FModified = true;
      return;
    }
    const TVariant& v = TMemDataSet::ValuesOf(FBuffer)[Field->FieldNo() - 1];
    std::string s = v.AsString();
    // Calling the base Write directly keeps the initial load from setting FModified; otherwise
    // merely reading a blob would store it again and announce a change.
    TMemoryStream::Write(s.data(), static_cast<int64_t>(s.size()));
    SetPosition(0);
  }
  // The value is stored when the stream is freed, so the record buffer has to outlive the stream.
  // Empty content is stored as null.
  ~TMemBlobStream() override {
    if (!FModified || !FBuffer) return;
    std::string s = DataString();
    TMemDataSet::ValuesOf(FBuffer)[FField->FieldNo() - 1] =
        s.empty() ? TVariant::Null() : TVariant(s);
    static_cast<TBlobField*>(FField)->SetModified(true);
    FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
  }
  int64_t Write(const void* Buffer, int64_t Count) override {
    FModified = true;
    return TMemoryStream::Write(Buffer, Count);
  }

 private:
  TMemDataSet* FDataSet;
  TField* FField;
  TRecordBuffer FBuffer;
  bool FModified = false;
};
}  // namespace

// Close has to run here, while InternalClose and FreeRecordBuffer still resolve to this class; in
// the base destructor these overrides are gone.
TMemDataSet::~TMemDataSet() {
  Destroying();
  Close();
}

// Columns must be added first: the list is padded or cut to their number so that it can be indexed
// by FieldNo() - 1. Ids start at 1 and are not reused, which leaves 0 free for new rows and keeps
// a deleted row's bookmark from matching a later row.
void TMemDataSet::AddRow(std::vector<TVariant> Values) {
  Values.resize(FColumns.size());
  FRows.push_back({++FNextId, std::move(Values)});
}

std::vector<TVariant>& TMemDataSet::ValuesOf(TRecordBuffer Buffer) {
  return *H(Buffer)->Values;
}

void TMemDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  for (const TMemColumn& c : FColumns) FieldDefs().Add(c.Name, c.Type, c.Size, c.Required);
}

// Definitions come first because default fields are created from them, and binding needs the
// fields to exist. The cursor starts at -1, so the first gmNext lands on index 0.
void TMemDataSet::InternalOpen() {
  Log.push_back("InternalOpen");
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetBookmarkSize(8);
  FCur = -1;
  FOpen = true;
}

// Fields are unbound before the default ones are destroyed, the reverse of the order in
// InternalOpen.
void TMemDataSet::InternalClose() {
  Log.push_back("InternalClose");
  FOpen = false;
  BindFields(false);
  if (DefaultFields()) DestroyFields();
}

int TMemDataSet::GetRecordSize() const {
  return static_cast<int>(sizeof(Header)) + CalcFieldsSize();
}

// The trailing parentheses zero the block, so the id starts at 0 and the calculated area is clear.
// The value list is a separate allocation, which FreeRecordBuffer deletes while the block still
// points to it.
TRecordBuffer TMemDataSet::AllocRecordBuffer() {
  auto* b = new uint8_t[GetRecordSize()]();
  H(b)->Values = new std::vector<TVariant>(FColumns.size());
  return b;
}

void TMemDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  if (!Buffer) return;
  delete H(Buffer)->Values;
  delete[] Buffer;
  Buffer = nullptr;
}

void TMemDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  std::memset(Buffer + sizeof(Header), 0, static_cast<size_t>(CalcFieldsSize()));
}

// Copies the row, so edits in the buffer don't touch FRows until InternalPost. The calculated
// bytes stay as they were.
void TMemDataSet::Fill(TRecordBuffer Buffer, int Index) {
  *H(Buffer)->Values = FRows[Index].Values;
  H(Buffer)->Id = FRows[Index].Id;
  H(Buffer)->Flag = bfCurrent;
}

// Switching to dsFilter makes CurrentBuffer return the candidate, so the handler's field reads see
// the row under test and not the active one. The old state is put back after an exception too.
bool TMemDataSet::Accept(TRecordBuffer Buffer) {
  if (!Filtered() || !OnFilterRecord()) return true;
  TDataSetState saved = SetTempState(dsFilter);
  FFilterBuffer = Buffer;
  bool accept = true;
  try {
    OnFilterRecord()(this, accept);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return accept;
}

// gmNext and gmPrior step past rejected rows until one is accepted or an end is reached; gmCurrent
// cannot step, so a rejected row gives grError. A cursor of -1 stands before the first row and one
// equal to the row count stands after the last.
TGetResult TMemDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool) {
  ++GetRecordCalls;
  int n = static_cast<int>(FRows.size());
  for (;;) {
    switch (GetMode) {
      case gmCurrent:
        if (FCur < 0) return grBOF;
        if (FCur >= n) return grEOF;
        if (FailCurrent) return grError;
        break;
      case gmNext:
        if (FCur >= n) return grEOF;
        if (++FCur >= n) return grEOF;
        break;
      case gmPrior:
        // With the cursor at 3 and the table cut to two rows, FCur becomes 2 and the step back
        // reads index 1, the last row left.
        if (FCur > n) FCur = n;  // rows may have gone since the cursor moved
        if (FCur < 0) return grBOF;
        if (--FCur < 0) return grBOF;
        break;
    }
    Fill(Buffer, FCur);
    if (Accept(Buffer)) return grOK;
    if (GetMode == gmCurrent) return grError;
  }
}

int TMemDataSet::IndexOfId(int64_t Id) const {
  for (size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].Id == Id) return static_cast<int>(i);
  return -1;
}

// An unknown id leaves the cursor where it was, unlike InternalGotoBookmark, which throws.
void TMemDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  int i = IndexOfId(H(Buffer)->Id);
  if (i >= 0) FCur = i;
}

void TMemDataSet::InternalGotoBookmark(const TBookmark& Bookmark) {
  if (Bookmark.size() != 8) DatabaseError("Invalid bookmark");
  int64_t id;
  std::memcpy(&id, Bookmark.data(), 8);
  int i = IndexOfId(id);
  if (i < 0) DatabaseError("Record not found");
  FCur = i;
}

void TMemDataSet::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
  std::memcpy(Data, &H(Buffer)->Id, 8);
}

void TMemDataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  std::memcpy(&H(Buffer)->Id, Data, 8);
}

TBookmarkFlag TMemDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  return H(Buffer)->Flag;
}

void TMemDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  H(Buffer)->Flag = Value;
}

bool TMemDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (!Active() || Bookmark.size() != 8) return false;
  int64_t id;
  std::memcpy(&id, Bookmark.data(), 8);
  return IndexOfId(id) >= 0;
}

// Compares positions, not ids: a row inserted in front of row 2 of a ten-row table gets id 11 yet
// sorts before it.
int TMemDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.size() != 8 || Bookmark2.size() != 8)
    return TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
  int64_t a, b;
  std::memcpy(&a, Bookmark1.data(), 8);
  std::memcpy(&b, Bookmark2.data(), 8);
  int ia = IndexOfId(a), ib = IndexOfId(b);
  return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

void TMemDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  Log.push_back("InternalInitRecord");
  std::vector<TVariant>& v = *H(Buffer)->Values;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    // The column default is set first, then a field's default expression, stripped of its quotes,
    // replaces it.
    v[i] = FColumns[i].Default.IsEmpty() ? TVariant::Null() : FColumns[i].Default;
    TField* f = FindField(FColumns[i].Name);
    if (f && !f->DefaultExpression().empty()) v[i] = DequotedStr(f->DefaultExpression());
  }
  H(Buffer)->Id = 0;
  H(Buffer)->Flag = bfInserted;
}

void TMemDataSet::InternalEdit() {
  Log.push_back("InternalEdit");
  // Counted down before the call because Fail throws by default. FailPost and FailDelete work the
  // same way, and each check comes before the stored rows are changed.
  if (FailEdit > 0) {
    --FailEdit;
    Fail();
  }
  // Snapshot for reads in dsOldValue; GetFieldData uses it until InternalPost drops it.
  FOldValues = *H(ActiveBuffer())->Values;
  FHasOldValues = true;
}

void TMemDataSet::InternalPost() {
  Log.push_back("InternalPost");
  TDataSet::InternalPost();
  if (FailPost > 0) {
    --FailPost;
    Fail();
  }
  TRecordBuffer b = ActiveBuffer();
  if (State() == dsEdit) {
    int i = IndexOfId(H(b)->Id);
    if (i < 0) DatabaseError("Record not found");
    FRows[i].Values = *H(b)->Values;
    FCur = i;
  } else {
    // A new row goes to the end unless its buffer carries the id of a stored row, in which case it
    // goes in front of that row. With ids 1 to 10 stored and id 2 in the buffer, it lands at index
    // 1 and gets id 11.
    int at = static_cast<int>(FRows.size());
    if (H(b)->Flag != bfEOF && H(b)->Id != 0 && IndexOfId(H(b)->Id) >= 0) at = IndexOfId(H(b)->Id);
    FRows.insert(FRows.begin() + at, {++FNextId, *H(b)->Values});
    // The buffer takes the new id so that later lookups find the stored row.
    H(b)->Id = FNextId;
    FCur = at;
  }
  FHasOldValues = false;
}

// Buffer has to be the active buffer, since InternalPost takes its row and flag from there; bfEOF
// then sends the row to the end.
void TMemDataSet::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
  Log.push_back(Append ? "InternalAddRecord(append)" : "InternalAddRecord(insert)");
  if (Append) {
    InternalLast();
    SetBookmarkFlag(Buffer, bfEOF);
  }
  InternalPost();
}

void TMemDataSet::InternalDelete() {
  Log.push_back("InternalDelete");
  if (FailDelete > 0) {
    --FailDelete;
    Fail();
  }
  int i = IndexOfId(H(ActiveBuffer())->Id);
  if (i < 0) DatabaseError("Record not found");
  FRows.erase(FRows.begin() + i);
  // The index now names the row that followed, or equals the row count when the last row went.
  FCur = i;
}

// A null result means there is no record to work on: GetFieldData then answers false and
// SetFieldData does nothing.
TRecordBuffer TMemDataSet::CurrentBuffer() {
  switch (State()) {
    case dsCalcFields:
      return CalcBuffer();
    case dsFilter:
      return FFilterBuffer;
    case dsBrowse:
    case dsBlockRead:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
    case dsCurValue:
    case dsOldValue:
      return ActiveBuffer();
    default:
      return nullptr;
  }
}

bool TMemDataSet::GetFieldData(TField* Field, void* Buffer) {
  TRecordBuffer b = CurrentBuffer();
  if (!b) return false;
  if (Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup)
    return Field->ReadCalcValue(b + sizeof(Header), Buffer);
  const std::vector<TVariant>& values =
      State() == dsOldValue && FHasOldValues ? FOldValues : *H(b)->Values;
  const TVariant& v = values[Field->FieldNo() - 1];
  if (v.IsNull()) return false;
  if (Buffer) ToNative(Field, v, Buffer);
  return true;
}

void TMemDataSet::SetFieldData(TField* Field, const void* Buffer) {
  TRecordBuffer b = CurrentBuffer();
  if (!b) return;
  if (Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup) {
    Field->WriteCalcValue(b + sizeof(Header), Buffer);
  } else {
    // Validate runs before the store, so an exception from it leaves the old value in place. A
    // null Buffer stores null.
    Field->Validate(Buffer);
    if (Field->ReadOnly()) return;
    (*H(b)->Values)[Field->FieldNo() - 1] = Buffer ? FromNative(Field, Buffer) : TVariant::Null();
  }
  if (State() != dsCalcFields && State() != dsFilter)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

// The caller has to free the stream for a write to reach the record.
TStream* TMemDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  if (Mode != bmRead && FReadOnly) DatabaseError("Cannot write to ReadOnly table!");
  return new TMemBlobStream(this, Field, Mode);
}

int TMemDataSet::GetRecordCount() {
  if (!Filtered() || !OnFilterRecord()) return static_cast<int>(FRows.size());
  TRecordBuffer spare = AllocRecordBuffer();
  int n = 0;
  for (size_t i = 0; i < FRows.size(); ++i) {
    Fill(spare, static_cast<int>(i));
    if (Accept(spare)) ++n;
  }
  FreeRecordBuffer(spare);
  return n;
}

// Counts the accepted rows up to and including the current one. With a filter that keeps even ids,
// id 4 sits at index 3 but its number is 2. An empty table or a new row gives -1.
int TMemDataSet::GetRecNo() {
  UpdateCursorPos();
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return -1;
  int target = IndexOfId(H(ActiveBuffer())->Id);
  TRecordBuffer spare = AllocRecordBuffer();
  int n = 0;
  for (int i = 0; i <= target; ++i) {
    Fill(spare, i);
    if (Accept(spare)) ++n;
  }
  FreeRecordBuffer(spare);
  return n;
}

void TMemDataSet::SetRecNo(int Value) {
  CheckBrowseMode();
  TRecordBuffer spare = AllocRecordBuffer();
  int n = 0, found = -1;
  for (size_t i = 0; i < FRows.size() && found < 0; ++i) {
    Fill(spare, static_cast<int>(i));
    if (Accept(spare) && ++n == Value) found = static_cast<int>(i);
  }
  FreeRecordBuffer(spare);
  // A number outside the accepted rows ends here, with no move and no scroll events.
  if (found < 0) return;
  DoBeforeScroll();
  FCur = found;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

// Compares keys as text and stops at the first match in stored order. A single value counts as a
// list of one, and scroll events are sent only once a match is found.
bool TMemDataSet::Locate(const std::string& KeyFields, const TVariant& KeyValues,
                         TLocateOptions Options) {
  CheckBrowseMode();
  std::vector<TField*> keys;
  GetFieldList(keys, KeyFields);
  std::vector<TVariant> want =
      KeyValues.IsArray() ? KeyValues.Elements() : std::vector<TVariant>{KeyValues};
  if (want.size() != keys.size()) DatabaseError("Key count mismatch");
  for (size_t r = 0; r < FRows.size(); ++r) {
    bool match = true;
    for (size_t k = 0; k < keys.size() && match; ++k) {
      std::string have = FRows[r].Values[keys[k]->FieldNo() - 1].AsString();
      std::string key = want[k].AsString();
      if (Options & loCaseInsensitive) {
        have = LowerCase(have);
        key = LowerCase(key);
      }
      // A partial match asks whether the stored text begins with the key, so "ro" finds "row3".
      match = (Options & loPartialKey) ? StartsStr(key, have) : have == key;
    }
    if (!match) continue;
    DoBeforeScroll();
    FCur = static_cast<int>(r);
    Resync(rmExact | rmCenter);
    DoAfterScroll();
    return true;
  }
  return false;
}

// Reads straight from the rows, so neither the cursor nor the events are involved. Unlike Locate
// it compares variants rather than text, and a wrong number of keys gives null instead of an
// exception. One result field returns a plain value, several return an array.
TVariant TMemDataSet::Lookup(const std::string& KeyFields, const TVariant& KeyValues,
                             const std::string& ResultFields) {
  std::vector<TField*> keys, results;
  GetFieldList(keys, KeyFields);
  GetFieldList(results, ResultFields);
  std::vector<TVariant> want =
      KeyValues.IsArray() ? KeyValues.Elements() : std::vector<TVariant>{KeyValues};
  for (const TMemRow& row : FRows) {
    bool match = want.size() == keys.size();
    for (size_t k = 0; k < keys.size() && match; ++k)
      match = row.Values[keys[k]->FieldNo() - 1] == want[k];
    if (!match) continue;
    if (results.size() == 1) return row.Values[results[0]->FieldNo() - 1];
    std::vector<TVariant> out;
    for (TField* f : results) out.push_back(row.Values[f->FieldNo() - 1]);
    return TVariant(std::move(out));
  }
  return TVariant::Null();
}
