// Reading a row's archive in place and copying it only when it is about to change.
#include "dbzip/RowArchiveStream.h"

#include <algorithm>
#include <vector>

#include "platform/db/BlobContent.h"
#include "platform/rtl/FileUtils.h"

namespace {

// Sends each read and write to whichever stream holds the archive now: the stored value until the
// first Write or SetSize, the private file from then on. The caller's place is kept in FPosition
// alone, and the stream in use is positioned from it before each transfer, so the change from one
// to the other loses nothing. MakeCopy is the one step between the two.
constexpr int64_t CopyPiece = 1 << 20;

}  // namespace

TRowArchiveStream::TRowArchiveStream(std::unique_ptr<TStream> Stored)
    : FStored(std::move(Stored)) {}

int64_t TRowArchiveStream::Read(void* Buffer, int64_t Count) {
  TStream& S = Current();
  S.SetPosition(FPosition);
  int64_t N = S.Read(Buffer, Count);
  if (N > 0) FPosition += N;
  return N;
}

int64_t TRowArchiveStream::Write(const void* Buffer, int64_t Count) {
  MakeCopy();
  FCopy->SetPosition(FPosition);
  int64_t N = FCopy->Write(Buffer, Count);
  if (N > 0) FPosition += N;
  return N;
}

int64_t TRowArchiveStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  FPosition = SeekTarget(FPosition, Offset, Origin, [this] { return Size(); });
  return FPosition;
}

int64_t TRowArchiveStream::Size() {
  return Current().Size();
}

void TRowArchiveStream::SetSize(int64_t NewSize) {
  MakeCopy();
  FCopy->SetSize(NewSize);
}

bool TRowArchiveStream::StoredFollowsCopy() const {
  auto* Blob = dynamic_cast<TBlobStream*>(FStored.get());
  return Blob && Blob->FollowsStoredValue();
}

void TRowArchiveStream::Release() {
  if (auto* Blob = dynamic_cast<TBlobStream*>(FStored.get())) Blob->Release();
}

void TRowArchiveStream::MakeCopy() {
  if (FCopy) return;
  std::shared_ptr<TFileStream> File = OpenUnnamedFile({}, "moxdbzip");
  if (!File) throw EFCreateError("Cannot create a working copy of the archive in " + GetTempDir());
  const int64_t Size = FStored->Size();
  File->Reserve(Size);
  // At least one byte, also for an empty value, and no more than the value needs when that is
  // under CopyPiece.
  std::vector<char> Piece(static_cast<size_t>(std::min(CopyPiece, std::max<int64_t>(Size, 1))));
  FStored->SetPosition(0);
  for (int64_t Done = 0; Done < Size;) {
    int64_t N = std::min<int64_t>(static_cast<int64_t>(Piece.size()), Size - Done);
    FStored->ReadBuffer(Piece.data(), N);
    File->WriteBuffer(Piece.data(), N);
    Done += N;
  }
  Release();  // the copy is taken: nothing needs the row's read lock now
  // Set last: if reading or writing fails above, FCopy stays empty and reads still go to the
  // stored value.
  FCopy = std::move(File);
}
