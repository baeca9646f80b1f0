/*
 * A dataset over rows held in memory, with the table contents in a TMemStore that several datasets
 * may share. The TDataSet base drives it through the overrides here: GetRecord moves FCursor and
 * copies a row into a record buffer, field access works on that copy, and StoreRec writes it back
 * on post. Values are kept as optional strings, numbers included, with an empty optional for NULL.
 * Buffers and bookmarks remember a row by its Id, since positions shift when rows are deleted.
 */
#include "MemTable.h"

#include <cstring>

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

// The first column is the ID: whatever the caller put there is replaced by the next number.
// Missing values become NULL and surplus ones are cut off. The store needs at least one column.
int64_t TMemStore::AddRow(std::vector<std::optional<std::string>> Values) {
  Values.resize(Columns.size());
  const int64_t id = NextId++;
  Values[0] = std::to_string(id);
  Rows.push_back({id, std::move(Values)});
  return id;
}

// Searches from the start and gives -1 for a row that is gone. The position holds until a row
// before it is deleted.
int TMemStore::IndexOfId(int64_t Id) const {
  for (size_t i = 0; i < Rows.size(); ++i)
    if (Rows[i].Id == Id) return static_cast<int>(i);
  return -1;
}

// What a TRecordBuffer really points to: a private copy of one row, so edits stay out of the store
// until they are posted.
struct TMemTable::TRec {
  int64_t Id = 0;
  TBookmarkFlag Flag = bfCurrent;
  std::vector<std::optional<std::string>> Values;
};

namespace {

TMemTable::TRec* AsRec(TRecordBuffer Buffer) {
  return reinterpret_cast<TMemTable::TRec*>(Buffer);
}

// The content of one field of one record buffer. A read stream works on a copy
// taken at creation; a write stream on the buffer's value itself.
class TMemBlobStream : public TStream {
 public:
  TMemBlobStream(TMemTable* DataSet, TField* Field, TBlobStreamMode Mode)
      : FDataSet(DataSet), FField(Field) {
    // Points into the current record's buffer, so a writing stream must be gone before that buffer
    // is freed or filled with another row. Null when there is no such record or column.
    FSlot = DataSet->ValueSlot(Field);
    if (Mode == bmWrite) {
      if (!IsEditState(DataSet->State())) DatabaseError("Dataset not in edit or insert mode");
      // Opening for writing empties the value at once, and counts as a change even if nothing is
      // written afterwards.
      if (FSlot) *FSlot = std::string();
      FModified = true;
      FWriting = true;
    } else if (FSlot && *FSlot) {
      FData = **FSlot;
    }
  }
  // The change is announced once, when the stream is destroyed, so listeners see the finished
  // value and not each partial write.
  ~TMemBlobStream() override {
    if (!FModified) return;
    if (auto* blob = dynamic_cast<TBlobField*>(FField)) blob->SetModified(true);
    FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
  }
  int64_t Read(void* Buffer, int64_t Count) override {
    const std::string& d = Content();
    if (FPos < 0 || FPos >= int64_t(d.size()) || Count <= 0) return 0;
    // Near the end less is returned than asked: at position 8 of 10 bytes, a request for 5 gives
    // 2.
    int64_t n = std::min<int64_t>(Count, int64_t(d.size()) - FPos);
    std::memcpy(Buffer, d.data() + FPos, size_t(n));
    FPos += n;
    return n;
  }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (Count <= 0 || FPos < 0) return 0;
    std::string& d = Content();
    // Writing past the end fills the gap with zero bytes: 2 bytes at position 5 of a 3-byte value
    // make it 7 long, with bytes 3 and 4 zero.
    if (int64_t(d.size()) < FPos + Count) d.resize(size_t(FPos + Count));
    std::memcpy(d.data() + FPos, Buffer, size_t(Count));
    FPos += Count;
    FModified = true;
    return Count;
  }
  // The position is not clamped. A negative one makes Read and Write return 0, one past the end
  // gives nothing to read.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (Origin == soBeginning)
      FPos = Offset;
    else if (Origin == soCurrent)
      FPos += Offset;
    else
      FPos = int64_t(Content().size()) + Offset;
    return FPos;
  }
  int64_t Size() override { return int64_t(Content().size()); }

 private:
  // When writing, relies on the constructor having put a string into the slot.
  std::string& Content() { return FWriting && FSlot ? **FSlot : FData; }

  TMemTable* FDataSet;
  TField* FField;
  std::optional<std::string>* FSlot = nullptr;
  std::string FData;
  int64_t FPos = 0;
  bool FModified = false;
  bool FWriting = false;
};

}  // namespace

TMemTable::TMemTable(std::shared_ptr<TMemStore> Store, TComponent* AOwner)
    : TDataSet(AOwner), FStore(std::move(Store)) {}

// Closed here and not left to the base class: once this destructor has ended, virtual calls no
// longer reach InternalClose and FreeRecordBuffer of this class.
TMemTable::~TMemTable() {
  Destroying();
  Close();
}

void TMemTable::InternalInitFieldDefs() {
  FieldDefs().Clear();
  // Definitions follow the column order, which is what lets ValueSlot turn a field number into a
  // column index.
  for (const TMemColumn& c : FStore->Columns) FieldDefs().Add(c.Name, c.Type, c.Size);
}

void TMemTable::InternalOpen() {
  InitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetBookmarkSize(sizeof(int64_t));
  // Before the first row, so that the first gmNext lands on row 0.
  FCursor = -1;
  FOpen = true;
}

void TMemTable::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FOpen = false;
}

TRecordBuffer TMemTable::AllocRecordBuffer() {
  auto* r = new TRec;
  r->Values.resize(FStore->Columns.size());
  return reinterpret_cast<TRecordBuffer>(r);
}

void TMemTable::FreeRecordBuffer(TRecordBuffer& Buffer) {
  // Deleted as a TRec so that the strings it owns are destroyed too.
  delete AsRec(Buffer);
  Buffer = nullptr;
}

// The size of the struct alone; the text its strings own is not counted, so a buffer cannot be
// copied byte by byte.
int TMemTable::GetRecordSize() const {
  return sizeof(TRec);
}

// FCursor runs from -1, before the first row, to n, after the last, and stops at both. With 3
// rows, gmNext from 2 gives 3 and grEOF, and a gmPrior then returns to row 2. The buffer is filled
// on grOK alone.
TGetResult TMemTable::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool) {
  const int n = static_cast<int>(FStore->Rows.size());
  switch (GetMode) {
    case gmNext:
      if (FCursor < n) ++FCursor;
      break;
    case gmPrior:
      if (FCursor >= 0) --FCursor;
      break;
    case gmCurrent:
      break;
  }
  if (FCursor < 0) return grBOF;
  if (FCursor >= n) return grEOF;
  TRec* r = AsRec(Buffer);
  r->Id = FStore->Rows[size_t(FCursor)].Id;
  r->Flag = bfCurrent;
  r->Values = FStore->Rows[size_t(FCursor)].Values;
  return grOK;
}

void TMemTable::InternalSetToRecord(TRecordBuffer Buffer) {
  int i = FStore->IndexOfId(AsRec(Buffer)->Id);
  // If the row has been deleted meanwhile, the cursor stays where it was; InternalGotoBookmark
  // raises an error instead.
  if (i >= 0) FCursor = i;
}

void TMemTable::InternalGotoBookmark(const TBookmark& Bookmark) {
  int64_t id = 0;
  // Copies no more than the bookmark holds; a shorter one leaves the remaining bytes zero.
  std::memcpy(&id, Bookmark.data(), std::min(Bookmark.size(), sizeof id));
  int i = FStore->IndexOfId(id);
  if (i < 0) DatabaseError("Record not found");
  FCursor = i;
}

void TMemTable::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
  std::memcpy(Data, &AsRec(Buffer)->Id, sizeof(int64_t));
}

void TMemTable::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  std::memcpy(&AsRec(Buffer)->Id, Data, sizeof(int64_t));
}

TBookmarkFlag TMemTable::GetBookmarkFlag(TRecordBuffer Buffer) {
  return AsRec(Buffer)->Flag;
}

void TMemTable::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  AsRec(Buffer)->Flag = Value;
}

void TMemTable::InternalInitRecord(TRecordBuffer Buffer) {
  TRec* r = AsRec(Buffer);
  r->Id = 0;
  // One NULL per column, so a reused buffer carries nothing over from its former row.
  r->Values.assign(FStore->Columns.size(), std::nullopt);
}

// While calculated fields are being worked out, the record in question is in CalcBuffer, not in
// the active buffer. Null when no records are buffered.
TMemTable::TRec* TMemTable::CurrentRec() {
  if (State() == dsCalcFields) return AsRec(CalcBuffer());
  if (BufferedRecords() == 0) return nullptr;
  return AsRec(ActiveBuffer());
}

std::optional<std::string>* TMemTable::ValueSlot(TField* Field) {
  TRec* r = CurrentRec();
  // Field numbers start at 1 and columns at 0. A field with no column behind it gives null, which
  // GetFieldData reports as no value.
  if (!r || Field->FieldNo() < 1 || size_t(Field->FieldNo()) > r->Values.size()) return nullptr;
  return &r->Values[size_t(Field->FieldNo() - 1)];
}

bool TMemTable::GetFieldData(TField* Field, void* Buffer) {
  std::optional<std::string>* v = ValueSlot(Field);
  if (!v || !*v) return false;
  // A null Buffer just asks whether the field has a value.
  if (!Buffer) return true;
  switch (Field->NativeKind()) {
    case nkInt32:
      *static_cast<int32_t*>(Buffer) = StrToInt(**v);
      break;
    case nkInt64:
      *static_cast<int64_t*>(Buffer) = StrToInt64(**v);
      break;
    default:
      *static_cast<std::string*>(Buffer) = **v;
      break;
  }
  return true;
}

void TMemTable::SetFieldData(TField* Field, const void* Buffer) {
  std::optional<std::string>* v = ValueSlot(Field);
  if (!v) DatabaseError("No current record");
  // A null Buffer sets the field to NULL, which differs from storing an empty string.
  if (!Buffer) {
    v->reset();
  } else {
    switch (Field->NativeKind()) {
      case nkInt32:
        *v = std::to_string(*static_cast<const int32_t*>(Buffer));
        break;
      case nkInt64:
        *v = std::to_string(*static_cast<const int64_t*>(Buffer));
        break;
      default:
        *v = *static_cast<const std::string*>(Buffer);
        break;
    }
  }
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

TStream* TMemTable::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  return new TMemBlobStream(this, Field, Mode);
}

void TMemTable::InternalEdit() {
  // Start from the row as stored now.
  TRec* r = CurrentRec();
  int i = r ? FStore->IndexOfId(r->Id) : -1;
  // The row may have been deleted through the shared store since it was read.
  if (i < 0) DatabaseError("Record not found");
  r->Values = FStore->Rows[size_t(i)].Values;
}

void TMemTable::StoreRec(TRec& Rec) {
  TDataSet::InternalPost();
  // Checked before anything is counted or written, so a refused post leaves the store as it was.
  if (!FStore->RefusePost.empty()) DatabaseError(FStore->RefusePost);
  ++FStore->Posts;
  if (State() == dsEdit) {
    int i = FStore->IndexOfId(Rec.Id);
    if (i < 0) DatabaseError("Record not found");
    // The whole row is replaced, so the last post wins over changes made to it since InternalEdit.
    FStore->Rows[size_t(i)].Values = Rec.Values;
    FCursor = i;
    return;
  }
  Rec.Id = FStore->AddRow(Rec.Values);
  // AddRow worked on its own copy, so the new ID has to be put into the buffer as well. New rows
  // go to the end, wherever the cursor was.
  Rec.Values[0] = std::to_string(Rec.Id);
  Rec.Flag = bfCurrent;
  FCursor = static_cast<int>(FStore->Rows.size()) - 1;
}

void TMemTable::InternalPost() {
  StoreRec(*CurrentRec());
}

void TMemTable::InternalAddRecord(TRecordBuffer Buffer, bool) {
  StoreRec(*AsRec(Buffer));
}

void TMemTable::InternalDelete() {
  if (FCursor < 0 || FCursor >= static_cast<int>(FStore->Rows.size())) return;
  // The cursor keeps its number and so now stands on the row that followed, or past the end.
  FStore->Rows.erase(FStore->Rows.begin() + FCursor);
}

int TMemTable::GetRecNo() {
  TRec* r = CurrentRec();
  // Counts from 1. A record not in the store, such as one still being inserted, gives 0, and no
  // record at all gives -1.
  return r ? FStore->IndexOfId(r->Id) + 1 : -1;
}
