// TMoxBlobStream: the content of one BLOB or memo field of one row. A read stream
// on a stored value reads it in place, in pieces, through the database services'
// value stream (nothing is copied; the stream keeps reading that row's value after
// the dataset moves on, and after a post that replaced it from content naming this
// stream). Otherwise it takes the content from the record buffer (when contents are
// cached, or the line holds unposted changes), from content a post will stream in,
// or whole from the recordset. Writes replace everything from the position on, so
// a stream rewritten in place ends exactly where the last write ended (the stream
// has no size setter of its own). The field's buffer line shows the written
// content, marked modified, whenever the dataset reads it, and the next post sends
// it; appending writes cost O(bytes written), the line is brought up to date once
// per read of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <memory>

#include "platform/ado/ValueStream.h"
#include "platform/db/BlobContent.h"
#include "platform/db/DbTypes.h"
#include "platform/rtl/Streams.h"

class TBlobField;
class TMoxAdoTable;
struct TMoxPendingContent;

class TMoxBlobStream : public TBlobStream {
 public:
  // Raises EDatabaseError "Cannot write to ReadOnly table!" for a write stream on
  // a read-only dataset, and a clear error for one outside edit and insert or on
  // a read-only field.
  TMoxBlobStream(TBlobField* Field, TBlobStreamMode Mode);
  ~TMoxBlobStream() override;

  // 0 outside 0..Size.
  int64_t Read(void* Buffer, int64_t Count) override;
  // Keeps the bytes before the position (zeros fill a gap past the end), appends
  // these and drops the rest. Nothing is written at a negative position.
  int64_t Write(const void* Buffer, int64_t Count) override;
  // No bounds are applied.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // The stored size (a stream reading in place), or answered from the row's buffer
  // line when it holds the content's size: asking for the size alone reads no
  // content.
  int64_t Size() override;
  void Release() override;
  bool FollowsStoredValue() const override { return FStored != nullptr; }

  TBlobStreamMode Mode() const { return FMode; }
  bool Opened() const { return FOpened; }
  bool Modified() const { return FModified; }

 private:
  friend class TMoxAdoTable;
  // Opens the in-place stream over the row's stored value; none when the value is
  // NULL or cannot be read in place.
  void OpenStored();
  // Runs F with the recordset on the buffer's row, and puts it back afterwards.
  template <class Fn>
  void OnBufferRow(Fn&& F);
  void ReadContent();
  // The content is read from the recordset at the first use that needs it, and
  // before the row's buffer is re-read or freed.
  void EnsureLoaded();
  const char* ContentData() const { return FWritten ? FGrow.Data : FData.data(); }
  size_t ContentSize() const { return FWritten ? FGrow.Size : FData.size(); }
  // Moves the content into the growable buffer that writes change.
  void BeginWriting();
  bool Linked() const;
  // The dataset lets go of the stream's buffer (freed, re-read or closed): the
  // stream keeps its content and no longer touches the buffer.
  void ForgetBuffer();
  void DetachFromDataSet();
  // Brings the buffer line up to the stream's content.
  void SyncLine();

  TBlobField* FField;
  TMoxAdoTable* FDataSet = nullptr;
  TRecordBuffer FBuffer = nullptr;
  uint64_t FSerial = 0;
  int FLine = -1;
  TBlobStreamMode FMode;
  bool FOpened = true;
  bool FModified = false;
  bool FLineStale = false;  // the line waits for the content of this stream
  bool FLoaded = true;
  int64_t FKnownSize = -1;  // the size before loading, when the line tells it
  int64_t FPosition = 0;
  // Reading the stored value in place, or content a post will stream in.
  std::unique_ptr<Ado::ValueStream> FStored;
  std::shared_ptr<TMoxPendingContent> FPending;
  // Content read from the row. Once written, the content lives in FGrow instead:
  // a block that grows by reallocation, so that a long run of appends neither
  // copies the bytes written before nor touches fresh memory for them again.
  std::string FData;
  struct TGrowBuffer {
    char* Data = nullptr;
    size_t Size = 0;
    size_t Capacity = 0;
    ~TGrowBuffer();
    void Resize(size_t N);  // new bytes are zeros
    void Append(const char* Bytes, size_t N);
  } FGrow;
  bool FWritten = false;
};
