// A stream that keeps its bytes in memory up to a limit and moves them into a
// temporary file once it grows past it: the bounded buffer for data that has to
// wait (a packed entry before the archive may change, a backup of bytes about to
// be overwritten). Its file is deleted with the stream.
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

 private:
  TStream& Current() { return FFile ? static_cast<TStream&>(*FFile) : FMemory; }
  void Spill();

  std::string FFolder;
  size_t FLimit;
  TMemoryStream FMemory;
  std::unique_ptr<TFileStream> FFile;
  std::string FFileName;
};
