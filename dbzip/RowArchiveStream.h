// The archive stream of a database-bound archive. Reads go to the row's stored
// value, in place, until the engine first writes; the value is then copied once
// into a private temporary file (it has no name, and goes when the stream does),
// which takes every later read and write. Once the row holds what the copy holds,
// the copy can be dropped and reads go to the stored value again.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/rtl/Streams.h"

class TRowArchiveStream : public TStream {
 public:
  explicit TRowArchiveStream(std::unique_ptr<TStream> Stored);

  int64_t Read(void* Buffer, int64_t Count) override;
  // The first write (or size change) makes the private copy; a row that another
  // user changed since it was read raises ERowChanged then (from the stored stream).
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;

  // The stream over the row's stored value.
  TStream* Stored() const { return FStored.get(); }
  // The private copy, shared with a post that streams it into the row; made now
  // when there is none yet.
  std::shared_ptr<TStream> Copy() {
    MakeCopy();
    return FCopy;
  }
  bool HasCopy() const { return FCopy != nullptr; }
  // The stored stream now reads what the copy holds (a post stored it there).
  bool StoredFollowsCopy() const;
  void DropCopy() { FCopy.reset(); }
  // Lets go of the stored stream's read lock until the next read.
  void Release();

 private:
  void MakeCopy();
  TStream& Current() { return FCopy ? static_cast<TStream&>(*FCopy) : *FStored; }

  std::unique_ptr<TStream> FStored;
  std::shared_ptr<TStream> FCopy;
  int64_t FPosition = 0;
};
