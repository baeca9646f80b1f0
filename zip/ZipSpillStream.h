// A stream that keeps its bytes in memory up to a limit and moves them into a
// temporary file once it grows past it: the bounded buffer for data that has to
// wait (a packed entry before the archive may change, a backup of bytes about to
// be overwritten). Its file has no name (where the system allows, from the
// start), so that nothing is left behind when the process is killed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/rtl/Streams.h"

class TSpillStream : public TStream {
 public:
  static constexpr size_t DefaultMemoryLimit = 4 << 20;

  // The file goes into Folder (the temporary folder when empty or not writable).
  explicit TSpillStream(std::string Folder = {}, size_t MemoryLimit = DefaultMemoryLimit);
  ~TSpillStream() override;
  TSpillStream(const TSpillStream&) = delete;
  TSpillStream& operator=(const TSpillStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;

  bool Spilled() const { return FFile != nullptr; }
  // Appends Count bytes read from Source at From: straight into memory while
  // they fit (no copy through a buffer, nothing zero-filled first), else through
  // the file. A short read raises EZipError (zeTruncated).
  void AppendFrom(TStream& Source, uint64_t From, uint64_t Count);

 private:
  void Spill();
  // Memory for at least Size bytes, the content kept.
  void Grow(size_t Size);

  std::string FFolder;
  size_t FLimit;
  // The bytes while in memory: the first FLength of FCapacity are content.
  std::unique_ptr<char[]> FMemory;
  size_t FCapacity = 0;
  size_t FLength = 0;
  int64_t FPosition = 0;
  std::unique_ptr<TFileStream> FFile;
};
