/*
 * Moves bytes through a common stream interface over growable memory, a string or a POSIX
 * descriptor. The base class builds its helpers on the virtual Read, Write and Seek: those report
 * a short transfer by their count, and ReadBuffer and WriteBuffer turn it into an exception.
 * Reading and writing share one position, which may lie past the end; a write there leaves a gap
 * of zeros. Memory streams load and save files by way of a temporary file stream and the same
 * helpers. A separate function makes a file that has no name and disappears once closed.
 */
#include "platform/rtl/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"

// Measures by seeking to the end and back, so the position is kept; TFileStream relies on this
// version.
int64_t TStream::Size() {
  int64_t pos = Seek(0, soCurrent);
  int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  // Count 0 succeeds without calling Read. After a short read the bytes already fetched are in
  // Buffer and the position has moved.
  if (Count < 0 || (Count != 0 && Read(Buffer, Count) != Count))
    throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count < 0 || (Count != 0 && Write(Buffer, Count) != Count))
    throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  constexpr int64_t kChunk = 1 << 20;
  // At most 1 MiB is held at a time: 2,500,000 bytes go as two blocks of 1,048,576 and one of
  // 402,848. If a block fails, the earlier ones stay written.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min(Count, kChunk)));
  int64_t done = 0;
  while (done < Count) {
    int64_t n = std::min(Count - done, kChunk);
    Source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    done += n;
  }
  return done;
}

std::string TStream::ReadAll() {
  std::string r;
  int64_t rest = Size() - Position();
  if (rest <= 0) return r;
  r.resize(static_cast<size_t>(rest));
  r.resize(static_cast<size_t>(Read(r.data(), rest)));
  return r;
}

// --- TMemoryStream -------------------------------------------------------------

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  int64_t n = std::min(Count, FSize - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition < 0) return 0;
  int64_t end = FPosition + Count;
  if (end > FSize) {
    // With size 4 and position 6, writing two bytes makes end 8, and offsets 4 and 5 are zeroed.
    // Shrinking leaves old bytes in FData, so the gap cannot be assumed to be zero.
    Reserve(end);
    // A gap between the old end and the position reads as zeros.
    if (FPosition > FSize)
      std::memset(FData.data() + FSize, 0, static_cast<size_t>(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  FPosition = SeekTarget(FPosition, Offset, Origin, [this] { return FSize; });
  return FPosition;
}

// Shrinking keeps the capacity; growing clears the added bytes, since they may hold content from
// before a shrink.
void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  int64_t old = FSize;
  Reserve(NewSize);
  if (NewSize > old) std::memset(FData.data() + old, 0, static_cast<size_t>(NewSize - old));
  FSize = NewSize;
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Reserve(int64_t NewCapacity) {
  // Capacity here means FData.size(). From 100 bytes a request for 101 gives 150, and one for 200
  // gives 200. Growth may move the block, so pointers obtained from Memory() do not survive it.
  if (NewCapacity <= static_cast<int64_t>(FData.size())) return;
  // Grow geometrically so that many small writes stay amortised O(1) per byte.
  int64_t cap = std::max<int64_t>(NewCapacity, static_cast<int64_t>(FData.size()) * 3 / 2);
  FData.resize(static_cast<size_t>(cap));
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  int64_t n = Stream.Size();
  SetSize(n);
  // A source that reports size -1 gets here with FSize 0, and ReadBuffer raises on the negative
  // count.
  if (n) Stream.ReadBuffer(FData.data(), n);
  FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& Stream) const {
  // Writes the whole content at the target's current position, whatever FPosition is.
  if (FSize) Stream.WriteBuffer(FData.data(), FSize);
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& FileName) const {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

// --- TFileStream ----------------------------------------------------------------

TFileStream::TFileStream(const std::string& FileName, unsigned Mode) : FFileName(FileName) {
  const std::string path = ToNativePath(FileName);
  // Tested first because fmCreate has zero access bits and would otherwise pass for fmOpenRead.
  if ((Mode & 0xFF00) == fmCreate) {
    FHandle = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0)
      throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(errno));
    return;
  }
  int flags = O_CLOEXEC;
  switch (Mode & 0x3) {
    case fmOpenWrite:
      flags |= O_WRONLY;
      break;
    case fmOpenReadWrite:
      flags |= O_RDWR;
      break;
    default:
      flags |= O_RDONLY;
      break;
  }
  FHandle = ::open(path.c_str(), flags);
  if (FHandle >= 0) {
    // POSIX lets a folder be opened read-only; this check turns that into an open error.
    struct stat st;
    if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(FHandle);
      FHandle = -1;
      // Set after close, which may itself change errno.
      errno = EISDIR;
    }
  }
  if (FHandle < 0)
    throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(errno));
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(Buffer);
  // Goes on until Count bytes, the end of the file or an error; an interrupting signal only
  // repeats the call. End and error look the same to the caller: a short count.
  while (done < Count) {
    ssize_t n = ::read(FHandle, p + done, static_cast<size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  int64_t done = 0;
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (done < Count) {
    ssize_t n = ::write(FHandle, p + done, static_cast<size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == soBeginning ? SEEK_SET : (Origin == soCurrent ? SEEK_CUR : SEEK_END);
  off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

void TFileStream::SetSize(int64_t NewSize) {
  if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0)
    throw EWriteError("Stream write error: " + std::string(std::strerror(errno)));
  // ftruncate leaves the file offset alone, so it is pulled back by hand.
  if (Position() > NewSize) Seek(NewSize, soBeginning);
}

void TFileStream::Reserve(int64_t NewSize) {
  int64_t cur = Size();
  if (NewSize <= cur) return;
  // posix_fallocate returns the error number instead of setting errno. For a 100-byte file and
  // NewSize 400 it allocates 300 bytes from offset 100, and the file grows to 400.
  int rc = ::posix_fallocate(FHandle, static_cast<off_t>(cur), static_cast<off_t>(NewSize - cur));
  if (rc == EOPNOTSUPP || rc == EINVAL) {
    SetSize(NewSize);  // file systems without allocation: at least extend
    return;
  }
  if (rc != 0)
    throw EWriteError("Cannot reserve space in \"" + FFileName + "\". " + std::strerror(rc));
}

void TFileStream::Flush() {
  if (::fsync(FHandle) != 0)
    throw EWriteError("Cannot flush \"" + FFileName + "\". " + std::strerror(errno));
}

// --- TStringStream ----------------------------------------------------------------

int64_t TStringStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition < 0 || FPosition >= Size()) return 0;
  int64_t n = std::min(Count, Size() - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TStringStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition < 0) return 0;
  // A gap before the position is filled with zero characters by resize.
  if (FPosition + Count > Size()) FData.resize(static_cast<size_t>(FPosition + Count));
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition += Count;
  return Count;
}

int64_t TStringStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  FPosition = SeekTarget(FPosition, Offset, Origin, [this] { return Size(); });
  return FPosition;
}

void TStringStream::SetSize(int64_t NewSize) {
  FData.resize(static_cast<size_t>(std::max<int64_t>(NewSize, 0)));
  if (FPosition > NewSize) FPosition = NewSize;
}

std::unique_ptr<TFileStream> OpenUnnamedFile(const std::string& Folder, const char* Prefix) {
  const std::string dir = Folder.empty() ? GetTempDir() : Folder;
#ifdef O_TMPFILE
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    std::unique_ptr<TFileStream> file;
    try {
      // Must run while fd is open, because the /proc link lasts only that long. The stream gets
      // its own descriptor, which keeps the file alive after fd is closed.
      file = std::make_unique<TFileStream>("/proc/self/fd/" + std::to_string(fd), fmOpenReadWrite);
    } catch (const EFOpenError&) {
    }
    ::close(fd);
    if (file) return file;
  }
#endif
  const std::string name = CreateTempFile(Folder, Prefix);
  if (name.empty()) return nullptr;
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(name, fmOpenReadWrite);
  } catch (...) {
    DeleteFile(name);
    throw;
  }
  // On POSIX an open file outlives its name; the data is freed with the last descriptor.
  DeleteFile(name);
  return file;
}
