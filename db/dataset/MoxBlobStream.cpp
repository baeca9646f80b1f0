// Reading, writing and seeking BLOB and memo contents of one row.
#include "db/dataset/MoxBlobStream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "db/dataset/MoxAdoTable.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/db/Field.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/SysUtils.h"

TMoxBlobStream::TMoxBlobStream(TBlobField* Field, TBlobStreamMode Mode)
    : FField(Field), FMode(Mode) {
  FDataSet = dynamic_cast<TMoxAdoTable*>(Field->DataSet());
  if (!FDataSet) DatabaseError("Field '" + Field->FieldName() + "' has no dataset");
  FLine = Field->FieldNo() - 1;
  FBuffer = FDataSet->CurrentRecordBuffer();
  TMoxRecordLines* Lines = FBuffer ? TMoxAdoTable::Header(FBuffer)->FieldValues : nullptr;
  if (!Lines || FLine < 0 || FLine >= static_cast<int>(Lines->size())) {
    FBuffer = nullptr;
    if (Mode == bmWrite && FDataSet->ReadOnly()) DatabaseError("Cannot write to ReadOnly table!");
    return;
  }
  FSerial = TMoxAdoTable::Header(FBuffer)->Serial;
  if (Mode == bmWrite) {
    if (FDataSet->ReadOnly()) DatabaseError("Cannot write to ReadOnly table!");
    if (!IsEditState(FDataSet->State()) || FDataSet->State() == dsSetKey)
      DatabaseError("Dataset not in edit or insert mode");
    if (Field->ReadOnly()) DatabaseError("Field '" + Field->DisplayName() + "' cannot be modified");
  }
  FDataSet->AttachStream(this);
  if (Mode == bmWrite) {
    FDataSet->StreamWritesLine(this);
    TMoxRecordLine& L = (*Lines)[FLine];
    L.Text.clear();
    L.Pending.reset();
    L.Modified = true;
    FModified = true;
    Field->SetModified(true);
    return;
  }
  TMoxRecordHeader* H = TMoxAdoTable::Header(FBuffer);
  const TMoxRecordLine& L = (*Lines)[FLine];
  if (L.Pending) {
    // Content a post will stream in: read from where it is.
    FPending = L.Pending;
    return;
  }
  bool Memo = Field->DataType() == ftMemo || Field->DataType() == ftFmtMemo;
  bool Cached = Memo ? FDataSet->CacheMemos() : FDataSet->CacheBlobs();
  // The stored value as it is: read in place, or (while the line tells the size)
  // not before it is needed, so that asking for the size alone reads no content.
  bool Stored = !Cached && !L.Modified && !Field->Modified() && FDataSet->CanBookmark() &&
                !FDataSet->EncoderReady() && H->RecordNumber != -1 &&
                FDataSet->State() != dsInsert && !(Memo && FDataSet->TrimTextFields());
  int64_t Known = -1;
  if (Stored) {
    if (Mode == bmRead) {
      OpenStored();
      if (FStored) return;
    }
    if (L.Text.empty())
      Known = 0;
    else if (!TryStrToInt64(L.Text, Known) || Known < 0)
      Known = -1;
  }
  if (Known >= 0) {
    FLoaded = false;
    FKnownSize = Known;
  } else {
    ReadContent();
  }
}

template <class Fn>
void TMoxBlobStream::OnBufferRow(Fn&& F) {
  TMoxAdoTable& DS = *FDataSet;
  TMoxRecordHeader* H = TMoxAdoTable::Header(FBuffer);
  Ado::Recordset& Rs = *DS.Recordset();
  double Remembered = 0;
  bool Moved = false;
  if (DS.CanBookmark()) {
    Remembered = DS.BookmarkAsDouble(Rs);
    // Moving would also end a provider edit of the row: only move when needed.
    if (H->Bookmark > 0 && H->Bookmark != Remembered) {
      DS.GotoRecordsetBookmark(H->Bookmark);
      Moved = true;
    }
  } else {
    if (Rs.IsBOF())
      Rs.MoveFirst();
    else if (Rs.IsEOF())
      Rs.MoveLast();
    DS.InternalSetToRecord(FBuffer);
  }
  auto Restore = [&] {
    if (Moved && Remembered > 0) {
      try {
        DS.GotoRecordsetBookmark(Remembered);
      } catch (const Exception&) {
        // The stream's read is done; failing to go back only leaves the cursor elsewhere.
        DebugLogDropped("returning the cursor after a read");
      }
    }
  };
  try {
    F(Rs);
  } catch (...) {
    Restore();
    throw;
  }
  Restore();
}

void TMoxBlobStream::OpenStored() {
  try {
    OnBufferRow([&](Ado::Recordset& Rs) { FStored = Rs.Fields().Item(FLine).OpenValueStream(); });
  } catch (const Exception&) {
    // The row cannot be read in place now (gone, locked): read it whole, which
    // reports what is wrong the way it always has.
    DebugLogDropped("opening a stored value in place");
    FStored.reset();
  }
}

void TMoxBlobStream::Release() {
  if (FStored) FStored->Release();
}

void TMoxBlobStream::EnsureLoaded() {
  if (FLoaded) return;
  FLoaded = true;
  if (Linked()) ReadContent();
}

int64_t TMoxBlobStream::Size() {
  if (FStored) return FStored->Size();
  if (FPending) return FPending->Size;
  if (!FLoaded) return FKnownSize;
  return static_cast<int64_t>(ContentSize());
}

TMoxBlobStream::~TMoxBlobStream() {
  try {
    if (FModified && Linked()) {
      SyncLine();
      FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
    }
  } catch (const std::exception& E) {
    if (FDataSet) FDataSet->InternalHandleException(E);
  }
  if (FDataSet) FDataSet->DetachStream(this);
  FOpened = false;
}

bool TMoxBlobStream::Linked() const {
  return FDataSet && FBuffer && FDataSet->OwnsBuffer(FBuffer, FSerial);
}

void TMoxBlobStream::ForgetBuffer() {
  EnsureLoaded();
  FBuffer = nullptr;
  FLineStale = false;
}

void TMoxBlobStream::DetachFromDataSet() {
  ForgetBuffer();
  FDataSet = nullptr;
  FField = nullptr;
}

void TMoxBlobStream::SyncLine() {
  if (!FLineStale) return;
  FLineStale = false;
  if (!Linked()) return;
  TMoxRecordLine& L = (*TMoxAdoTable::Header(FBuffer)->FieldValues)[FLine];
  L.Text.assign(ContentData(), ContentSize());
  L.Modified = true;
  L.Pending.reset();
}

void TMoxBlobStream::ReadContent() {
  TMoxAdoTable& DS = *FDataSet;
  DS.SyncStreamLines();
  TMoxRecordHeader* H = TMoxAdoTable::Header(FBuffer);
  TMoxRecordLine& L = (*H->FieldValues)[FLine];
  bool Memo = FField->DataType() == ftMemo || FField->DataType() == ftFmtMemo;
  bool Cached = Memo ? DS.CacheMemos() : DS.CacheBlobs();
  if (L.Pending) {
    FData = L.Pending->ReadAll();
  } else if (L.Modified || FField->Modified()) {
    // Unposted contents: saving the field now must see them.
    FData = L.Text;
  } else if (Cached) {
    FData = L.Text;
    if (H->RecordNumber == -1 && FData.empty()) FData = DS.ColumnDefault(FLine);
  } else {
    try {
      OnBufferRow([&](Ado::Recordset& Rs) {
        if (DS.State() == dsInsert && H->RecordNumber == -1) {
          FData = L.Text.empty() ? DS.ColumnDefault(FLine) : L.Text;
          return;
        }
        Ado::Field& F = Rs.Fields().Item(FLine);
        Ado::Variant V = F.Value();
        if (V.IsNullOrEmpty()) {
          FData.clear();
        } else {
          FData = Memo ? V.AsString() : V.TakeBytes();
          if (DS.EncoderReady()) FData = DS.Encode(FData, true);
        }
      });
    } catch (const Exception&) {
      // A value that cannot be read shows as empty; the resync below says whether the row is gone.
      DebugLogDropped("reading a long value whole");
      FData.clear();
      if (!DS.NoBackward()) {
        try {
          DS.ResyncRecordset();
        } catch (const Exception&) {
          // The row stays as it was read: the next navigation reports what is wrong.
          DebugLogDropped("resyncing after a failed read");
        }
      }
    }
  }
  if (Memo && DS.TrimTextFields()) {
    size_t End = FData.find_last_not_of(' ');
    FData.erase(End == std::string::npos ? 0 : End + 1);
  }
}

TMoxBlobStream::TGrowBuffer::~TGrowBuffer() {
  std::free(Data);
}

void TMoxBlobStream::TGrowBuffer::Resize(size_t N) {
  if (N > Capacity) {
    size_t Want = std::max({N, Capacity * 2, size_t(4096)});
    void* P = std::realloc(Data, Want);
    if (!P) throw std::bad_alloc();
    Data = static_cast<char*>(P);
    Capacity = Want;
  }
  if (N > Size) std::memset(Data + Size, 0, N - Size);
  Size = N;
}

void TMoxBlobStream::TGrowBuffer::Append(const char* Bytes, size_t N) {
  size_t At = Size;
  Resize(Size + N);
  if (N) std::memcpy(Data + At, Bytes, N);
}

void TMoxBlobStream::BeginWriting() {
  if (FWritten) return;
  FGrow.Size = 0;
  FGrow.Append(FData.data(), FData.size());
  FData = std::string();
  FWritten = true;
}

int64_t TMoxBlobStream::Read(void* Buffer, int64_t Count) {
  if (!FOpened || Count <= 0) return 0;
  if (FStored || FPending) {
    TStream& From = FStored ? static_cast<TStream&>(*FStored) : *FPending->Content.Source;
    if (FPosition < 0 || FPosition >= Size()) return 0;
    From.SetPosition(FPosition);
    int64_t N;
    try {
      N = From.Read(Buffer, std::min(Count, Size() - FPosition));
    } catch (const EOleException& E) {
      // Told in the dataset's words, as a post that meets it tells it.
      if (Ado::IsRowChanged(E)) throw ERowChanged();
      throw;
    }
    if (N > 0) FPosition += N;
    return N;
  }
  EnsureLoaded();
  int64_t Size = static_cast<int64_t>(ContentSize());
  if (FPosition < 0 || FPosition >= Size) return 0;
  int64_t N = std::min(Count, Size - FPosition);
  std::memcpy(Buffer, ContentData() + FPosition, static_cast<size_t>(N));
  FPosition += N;
  return N;
}

int64_t TMoxBlobStream::Write(const void* Buffer, int64_t Count) {
  if (!FOpened || Count < 0 || FPosition < 0) return 0;
  // Writing makes the content the stream's own, in memory.
  if (FPending) {
    FData = FPending->ReadAll();
    FPending.reset();
  } else if (FStored) {
    FData.resize(static_cast<size_t>(FStored->Size()));
    FStored->SetPosition(0);
    FStored->ReadBuffer(FData.data(), static_cast<int64_t>(FData.size()));
    FStored.reset();
  }
  EnsureLoaded();
  BeginWriting();
  // Keep the bytes before the position (zeros fill a gap past the end), drop the
  // rest, append these.
  size_t Pos = static_cast<size_t>(FPosition);
  if (Pos > FGrow.Size)
    FGrow.Resize(Pos);
  else
    FGrow.Size = Pos;
  FGrow.Append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
  FPosition += Count;
  FModified = true;
  if (Linked()) {
    FDataSet->StreamWritesLine(this);
    (*TMoxAdoTable::Header(FBuffer)->FieldValues)[FLine].Modified = true;
    FLineStale = true;
    if (FField) FField->SetModified(true);
  }
  return Count;
}

int64_t TMoxBlobStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  FPosition = SeekTarget(FPosition, Offset, Origin, [this] {
    if (FStored || FPending) return Size();
    EnsureLoaded();
    return static_cast<int64_t>(ContentSize());
  });
  return FPosition;
}
