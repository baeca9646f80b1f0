// Byte streams: the abstract TStream with buffer helpers that raise on short
// transfers, a growable memory stream and a file stream over a POSIX descriptor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Object.h"

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Where a seek by Offset from Origin lands for a stream at Position; EndOf answers
// the stream's size and is asked only for soEnd (for some streams it costs a read).
template <class TEndOf>
int64_t SeekTarget(int64_t Position, int64_t Offset, TSeekOrigin Origin, TEndOf&& EndOf) {
  switch (Origin) {
    case soBeginning:
      return Offset;
    case soCurrent:
      return Position + Offset;
    case soEnd:
      return EndOf() + Offset;
  }
  return Position;
}

class TStream : public TObject {
 public:
  // Read and Write return the number of bytes transferred, which may be short.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
  virtual int64_t Size();
  // The base stream cannot change its size: this does nothing.
  virtual void SetSize(int64_t NewSize);

  // Raise EReadError "Stream read error" / EWriteError "Stream write error" when
  // fewer bytes than asked are transferred.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  void WriteString(const std::string& S) { WriteBuffer(S.data(), static_cast<int64_t>(S.size())); }
  // Copies Count bytes from Source's position; Count 0 copies all of Source from
  // its beginning. Returns the bytes copied.
  int64_t CopyFrom(TStream& Source, int64_t Count);
  // Reads everything from the current position to the end.
  std::string ReadAll();
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FSize; }
  void SetSize(int64_t NewSize) override;

  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  std::string DataString() const { return std::string(FData.begin(), FData.begin() + FSize); }
  void Clear();
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;

 private:
  void Reserve(int64_t NewCapacity);
  std::vector<uint8_t> FData;  // capacity; bytes past FSize are not content
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// Open modes: one access word, optionally or-ed with one share word (share modes
// are accepted and have no effect on this platform).
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareCompat = 0x0000;
constexpr unsigned fmShareExclusive = 0x0010;
constexpr unsigned fmShareDenyWrite = 0x0020;
constexpr unsigned fmShareDenyRead = 0x0030;
constexpr unsigned fmShareDenyNone = 0x0040;
constexpr unsigned fmCreate = 0xFF00;

class TFileStream : public TStream {
 public:
  // fmCreate creates or truncates; failures raise EFCreateError / EFOpenError
  // naming the file and the system's reason.
  TFileStream(const std::string& FileName, unsigned Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  // Allocates disk space up to NewSize so that a later write cannot fail for lack
  // of space; raises EWriteError when the space is not there.
  void Reserve(int64_t NewSize);
  // Writes the file's data to the disk.
  void Flush();

  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

 private:
  std::string FFileName;
  int FHandle = -1;
};

// A new file without a name in Folder (the temporary folder when empty), open for
// reading and writing, that goes when it is closed; nullptr when none can be made
// there. A file made unnamed (O_TMPFILE) is opened again through its descriptor's
// link in /proc; where either is missing, a named file "<Prefix><unique>" loses
// its name right after it is opened.
std::unique_ptr<TFileStream> OpenUnnamedFile(const std::string& Folder, const char* Prefix);

// A stream over a string held by the caller's object.
class TStringStream : public TStream {
 public:
  explicit TStringStream(std::string Data = {}) : FData(std::move(Data)) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t NewSize) override;
  const std::string& DataString() const { return FData; }

 private:
  std::string FData;
  int64_t FPosition = 0;
};
