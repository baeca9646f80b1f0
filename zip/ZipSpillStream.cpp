// The spilling buffer stream.
#include "zip/ZipSpillStream.h"

#include "platform/rtl/FileUtils.h"
#include "zip/ZipErrors.h"

TSpillStream::TSpillStream(std::string Folder, size_t MemoryLimit)
    : FFolder(std::move(Folder)), FLimit(MemoryLimit) {}

TSpillStream::~TSpillStream() {
  FFile.reset();
  if (!FFileName.empty()) DeleteFile(FFileName);
}

int64_t TSpillStream::Read(void* Buffer, int64_t Count) {
  return Current().Read(Buffer, Count);
}

int64_t TSpillStream::Write(const void* Buffer, int64_t Count) {
  if (!FFile && FMemory.Position() + Count > int64_t(FLimit)) Spill();
  return Current().Write(Buffer, Count);
}

int64_t TSpillStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  return Current().Seek(Offset, Origin);
}

int64_t TSpillStream::Size() {
  return Current().Size();
}

void TSpillStream::SetSize(int64_t NewSize) {
  if (!FFile && NewSize > int64_t(FLimit)) Spill();
  Current().SetSize(NewSize);
}

void TSpillStream::Spill() {
  // A hidden name beside the archive keeps large data on its file system; the
  // temporary folder is the fallback.
  if (!FFolder.empty()) FFileName = CreateTempFile(FFolder, ".moxzip.");
  if (FFileName.empty()) FFileName = CreateTempFile({}, "moxzip");
  if (FFileName.empty())
    throw EZipError(zeIO, "Cannot create a temporary file in \"" + GetTempDir() + "\"");
  FFile = std::make_unique<TFileStream>(FFileName, fmOpenReadWrite);
  const int64_t pos = FMemory.Position();
  FFile->WriteBuffer(FMemory.Memory(), FMemory.Size());
  FFile->SetPosition(pos);
  FMemory.Clear();
}
