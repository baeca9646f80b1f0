// The spilling buffer stream.
#include "zip/ZipSpillStream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/rtl/FileUtils.h"
#include "zip/ZipErrors.h"
#include "zip/detail/ZipInternal.h"

// Holds a stream's bytes in one heap block until a write, resize or append would carry it past the
// limit, then moves content and position into a file. From then on FFile is set and reads, writes,
// seeks and resizes forward to it; the memory fields count only while FFile is null. The switch is
// never undone, even when the stream shrinks again.
TSpillStream::TSpillStream(std::string Folder, size_t MemoryLimit)
    : FFolder(std::move(Folder)), FLimit(MemoryLimit) {}

TSpillStream::~TSpillStream() = default;

int64_t TSpillStream::Read(void* Buffer, int64_t Count) {
  if (FFile) return FFile->Read(Buffer, Count);
  if (Count <= 0 || FPosition < 0 || uint64_t(FPosition) >= FLength) return 0;
  size_t n = size_t(std::min<uint64_t>(uint64_t(Count), FLength - uint64_t(FPosition)));
  std::memcpy(Buffer, FMemory.get() + FPosition, n);
  FPosition += int64_t(n);
  return int64_t(n);
}

int64_t TSpillStream::Write(const void* Buffer, int64_t Count) {
  // The end of the write decides: with a limit of 100, 10 bytes at position 90 stay in memory, at
  // position 91 they go to the file.
  if (!FFile && FPosition + Count > int64_t(FLimit)) Spill();
  if (FFile) return FFile->Write(Buffer, Count);
  if (Count <= 0 || FPosition < 0) return 0;
  const size_t end = size_t(FPosition + Count);
  if (end > FLength) {
    Grow(end);
    // A gap between the old end and the position reads as zeros.
    if (size_t(FPosition) > FLength) std::memset(FMemory.get() + FLength, 0, FPosition - FLength);
    // Must follow the two steps above: Grow copies the first FLength bytes, and the gap is
    // measured from the old end.
    FLength = end;
  }
  std::memcpy(FMemory.get() + FPosition, Buffer, size_t(Count));
  FPosition = int64_t(end);
  return Count;
}

int64_t TSpillStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (FFile) return FFile->Seek(Offset, Origin);
  FPosition = SeekTarget(FPosition, Offset, Origin, [this] { return int64_t(FLength); });
  return FPosition;
}

int64_t TSpillStream::Size() {
  return FFile ? FFile->Size() : int64_t(FLength);
}

void TSpillStream::SetSize(int64_t NewSize) {
  if (!FFile && NewSize > int64_t(FLimit)) Spill();
  if (FFile) {
    FFile->SetSize(NewSize);
    return;
  }
  const size_t n = size_t(std::max<int64_t>(NewSize, 0));
  if (n > FLength) {
    Grow(n);
    // Memory past FLength is uninitialised, or holds old bytes after a shrink, so the added range
    // is cleared.
    std::memset(FMemory.get() + FLength, 0, n - FLength);
  }
  FLength = n;
  if (FPosition > NewSize) FPosition = NewSize;
}

void TSpillStream::AppendFrom(TStream& Source, uint64_t From, uint64_t Count) {
  if (!FFile && FLength + Count <= FLimit) {
    Grow(size_t(FLength + Count));
    if (!ReadStreamAt(Source, From, FMemory.get() + FLength, size_t(Count)))
      throw EZipError(zeTruncated, "Stream read error");
    // Moves only after a full read, so a failed append leaves the content as it was. FPosition is
    // not touched.
    FLength += size_t(Count);
    return;
  }
  CopyStreamRange(Source, From, *this, uint64_t(Size()), Count);
}

void TSpillStream::Grow(size_t Size) {
  if (Size <= FCapacity) return;
  // Geometric, so that many small writes stay amortised O(1) per byte.
  size_t cap = std::max(Size, FCapacity * 2);
  std::unique_ptr<char[]> bigger(new char[cap]);
  if (FLength) std::memcpy(bigger.get(), FMemory.get(), FLength);
  FMemory = std::move(bigger);
  FCapacity = cap;
}

void TSpillStream::Spill() {
  // Beside the archive keeps large data on its file system; the temporary folder
  // is the fallback.
  std::unique_ptr<TFileStream> file;
  if (!FFolder.empty()) file = OpenUnnamedFile(FFolder, ".moxzip.");
  if (!file) file = OpenUnnamedFile({}, "moxzip");
  if (!file) throw EZipError(zeIO, "Cannot create a temporary file in \"" + GetTempDir() + "\"");
  if (FLength) file->WriteBuffer(FMemory.get(), int64_t(FLength));
  file->SetPosition(FPosition);
  // Set last, so that an exception above leaves the stream in memory with its content whole.
  FFile = std::move(file);
  FMemory.reset();
  FCapacity = FLength = 0;
}
