// Raw records: an entry copied out of an archive exactly as stored (its local
// record and its central record) and such a record added back unchanged, so that
// an entry can leave an archive and return with the same bytes, CRC-32, dates,
// attributes and comment, without being decompressed or packed again. The add
// goes through the same steps as any other (fast adds keep the archive sound
// while they write; a failure or cancel leaves the archive as it was).
#include <algorithm>
#include <functional>
#include <utility>

#include "zip/MoxZip.h"
#include "zip/detail/ZipInternal.h"
#include "zip/detail/ZipPending.h"

namespace {

[[noreturn]] void BadRecord(const std::string& Name, const std::string& Why) {
  throw EZipError(zeDamaged, "Cannot add the record of " + Name + ": " + Why);
}

// The central record in Bytes, which must hold exactly one.
TCentralDirectoryFile ParseRawCentral(const std::string& Bytes) {
  TCentralDirectoryFile c;
  const auto* b = reinterpret_cast<const uint8_t*>(Bytes.data());
  if (ParseCentralHeader(b, Bytes.size(), c) != Bytes.size() ||
      c.CentralFileHeaderSignature != CentralFileHeaderSig)
    BadRecord("an entry", "its central record is damaged");
  if (c.FileName.empty()) BadRecord("an entry", "its stored name is empty");
  return c;
}

// The local header at the start of the Size bytes of Record (from its position),
// checked against the central record; its DescriptorSize is what follows the data.
TLocalFile ParseRawLocal(TStream& Record, int64_t Size, const TCentralDirectoryFile& C) {
  uint8_t fixed[LocalFileHeaderSize];
  TLocalFile l;
  if (Size < LocalFileHeaderSize ||
      Record.Read(fixed, LocalFileHeaderSize) != LocalFileHeaderSize || !ParseLocalFixed(fixed, l))
    BadRecord(C.FileName, "its local header is missing");
  const uint64_t head = uint64_t(LocalFileHeaderSize) + l.FilenameLength + l.ExtraFieldLength;
  if (head > uint64_t(Size)) BadRecord(C.FileName, "its local header is cut off");
  l.FileName.resize(l.FilenameLength);
  l.ExtraField.resize(l.ExtraFieldLength);
  Record.ReadBuffer(l.FileName.data(), l.FilenameLength);
  Record.ReadBuffer(l.ExtraField.data(), l.ExtraFieldLength);
  if (l.FileName != C.FileName) BadRecord(C.FileName, "its two records name different entries");
  if (l.CompressionMethod != C.CompressionMethod ||
      (l.GeneralPurposeBitFlag & FlagDescriptor) != (C.GeneralPurposeBitFlag & FlagDescriptor))
    BadRecord(C.FileName, "its two records disagree");
  const uint64_t data = head + C.CompressedSize;
  if (data > uint64_t(Size)) BadRecord(C.FileName, "its data is cut off");
  const uint64_t rest = uint64_t(Size) - data;
  const bool descriptor = (C.GeneralPurposeBitFlag & FlagDescriptor) != 0;
  if (descriptor ? (rest != 12 && rest != 16 && rest != 24) : rest != 0)
    BadRecord(C.FileName, "its size does not match its data");
  l.DescriptorSize = uint32_t(rest);
  return l;
}

}  // namespace

void TMoxZip::CopyRawRecord(int Index, TStream& Local, std::string& Central) {
  if (!FArchiveStream || !FIsZipFile) throw EZipError(zeNotFound, "No archive is open");
  TMoxZipEntriesEntry& e = *FEntries->Items(Index);
  if (e.LocalHeader().LocalFileHeaderSignature != LocalFileHeaderSig)
    throw EZipError(zeDamaged, "The local record of " + e.FileName() + " is missing");
  const uint64_t off = e.HeaderOffset(), len = e.LocalRecordSize();
  if (off + len > uint64_t(std::max<int64_t>(FArchiveStream->Size(), 0)))
    throw EZipError(zeTruncated,
                    "The data of " + e.FileName() + " runs past the end of the archive");
  std::string piece;
  for (uint64_t done = 0; done < len;) {
    const size_t n = size_t(std::min<uint64_t>(CopyChunk, len - done));
    piece.resize(n);
    if (!ReadStreamAt(*FArchiveStream, off + done, piece.data(), n))
      throw EZipError(zeTruncated, "Stream read error");
    Local.WriteBuffer(piece.data(), int64_t(n));
    done += n;
  }
  TByteWriter w;
  AppendCentralHeader(w, e.CentralHeader);
  Central = std::move(w.Data());
}

TMoxZipEntriesEntry* TMoxZip::AddRawRecord(TStream& Local, int64_t Size,
                                           const std::string& Central) {
  CheckWritable();
  CheckCancelHere();
  const int64_t start = Local.Position();
  TCentralDirectoryFile c = ParseRawCentral(Central);
  TLocalFile local = ParseRawLocal(Local, Size, c);
  const std::string name = c.FileName;
  const int replaced = FEntries->IndexOfExact(name);
  auto entry = std::make_unique<TMoxZipEntriesEntry>(FEntries.get());
  entry->CentralHeader = c;
  entry->DeriveFromCentral();
  FProgressTotal = Size;
  // Hands the record's bytes from From on to Write in pieces, between which a
  // cancel may stop it.
  auto copy = [&](int64_t From, const std::function<void(const std::string&)>& Write) {
    Local.SetPosition(start + From);
    std::string piece;
    for (int64_t done = From; done < Size;) {
      const size_t n = size_t(std::min<int64_t>(int64_t(CopyChunk), Size - done));
      piece.resize(n);
      Local.ReadBuffer(piece.data(), int64_t(n));
      Write(piece);
      done += int64_t(n);
      Progress(done, Size);
      CheckCancelHere();
    }
  };

  TMoxZipEntriesEntry* added = nullptr;
  if (FSaveMethod == FastSave) {
    // As a fast add: the record goes where the directory began, behind the guard.
    const TFastAddMark mark = BeginFastAdd();
    try {
      const uint64_t off = FPending->Next;
      entry->SetHeaderOffset(off);
      FPending->ExpectEnd = off + uint64_t(Size) + 1024;
      FPending->Written = true;
      uint64_t at = off;
      copy(0, [&](const std::string& Piece) {
        GuardRoom(at + Piece.size());
        WriteStreamAt(*FArchiveStream, at, Piece);
        at += Piece.size();
      });
      FPending->Next = off + uint64_t(Size);
      entry->SetLocal(std::move(local));
      FPending->RecordBytes += entry->CentralRecordSize();
      FEntries->FItems.push_back(std::move(entry));
      added = FEntries->FItems.back().get();
      TMoxZipEntriesEntry* old = replaced >= 0 ? FEntries->Items(replaced) : nullptr;
      CheckArchiveSize(PendingSize(old));
      if (old) MovePendingHole(replaced);
      if (mark.Own) CommitPending(false);
    } catch (...) {
      UndoFastAdd(mark);
      throw;
    }
  } else {
    // As a rebuilding add: the record's data waits in a spill until the archive
    // is written anew; the header is written from what was read, byte for byte.
    FlushPending();
    TSpillStream data(SpillFolder());
    const int64_t head = LocalFileHeaderSize + local.FilenameLength + local.ExtraFieldLength;
    copy(head,
         [&](const std::string& Piece) { data.WriteBuffer(Piece.data(), int64_t(Piece.size())); });
    // The header is written again from its fields, which add the Zip64 block
    // itself where the sizes need it: the stored one must not be there twice.
    if (std::string_view block; FindZip64Block(local.ExtraField, block)) {
      local.ExtraField = ExtraWithoutZip64(local.ExtraField);
      local.ExtraFieldLength = uint16_t(local.ExtraField.size());
      local.Zip64 = true;
      local.CompressedSize = c.CompressedSize;
      local.UncompressedSize = c.UncompressedSize;
    }
    entry->SetLocal(std::move(local));
    CheckArchiveSize(RebuiltSize(replaced, uint64_t(Size), entry->CentralRecordSize(), 1));
    FPastUndo = true;
    try {
      if (replaced >= 0) {
        const bool batch = std::exchange(FInBatch, true);
        try {
          RemoveEntry(replaced);
        } catch (...) {
          FInBatch = batch;
          throw;
        }
        FInBatch = batch;
      }
      data.SetPosition(0);
      Rebuild(entry.get(), &data, false);
    } catch (...) {
      FPastUndo = false;
      FNamesDirty = true;
      if (replaced >= 0 && !FInBatch) SendChange(this, zcAdded);
      throw;
    }
    FPastUndo = false;
    FEntries->FItems.push_back(std::move(entry));
    added = FEntries->FItems.back().get();
  }
  // Read again from the archive when next asked for, as after opening it.
  added->FLocal.reset();
  FNamesDirty = true;
  if (!FInBatch) SendChange(this, zcAdded);
  if (OnAddItem) OnAddItem(this, name);
  return added;
}
