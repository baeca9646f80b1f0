// Editing: adding entries (in place or by rebuilding), removing them (compaction in
// place or rebuilding), and the rebuild that writes a complete new archive into a
// temporary file or memory and copies it over the archive stream.
#include <zlib.h>

#include <algorithm>
#include <numeric>

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "zip/MoxZip.h"
#include "zip/ZipInternal.h"

namespace {

// Upper bound of the buffer in CopyRange, so copying a large archive never holds more than 1 MiB
// at a time.
constexpr size_t CopyChunk = 1 << 20;
// Size of the stack buffer in CompressData, and so also the amount of packed output between two
// OnCompressFile events.
constexpr size_t OutputChunk = 64 * 1024;

// ctNone still yields a deflate stream, one of stored blocks, so method 8 in WriteNewEntry holds
// for each level chosen here.
int ZlibLevel(TZipCompressionType T) {
  switch (T) {
    case ctMaximum:
      return Z_BEST_COMPRESSION;
    case ctFast:
    case ctSuperFast:
      return Z_BEST_SPEED;
    case ctNone:
      return Z_NO_COMPRESSION;
    default:
      return Z_DEFAULT_COMPRESSION;
  }
}

bool IsAscii(const std::string& S) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be negative
  // and pass as ASCII.
  return std::all_of(S.begin(), S.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// Grows Stream to NewSize before anything is overwritten, so that a full disk
// fails here.
void GrowStream(TStream& Stream, int64_t NewSize) {
  // File streams go through Reserve; other streams are only ever lengthened here, so a NewSize
  // below the current size changes nothing.
  if (auto* f = dynamic_cast<TFileStream*>(&Stream))
    f->Reserve(NewSize);
  else if (NewSize > Stream.Size())
    Stream.SetSize(NewSize);
  // Catches a stream that stayed too short without throwing, before the caller overwrites
  // anything.
  if (Stream.Size() < NewSize) throw EWriteError("Cannot grow the archive stream");
}

// Copies Count bytes from Source at From to Target at To, chunk by chunk in
// ascending order (safe for moving data down within one stream).
void CopyRange(TStream& Source, uint64_t From, TStream& Target, int64_t To, uint64_t Count) {
  std::string buf;
  uint64_t done = 0;
  // Each chunk is read in full before it is written. With 2.5 MiB to copy the turns take 1 MiB, 1
  // MiB and 0.5 MiB.
  while (done < Count) {
    size_t n = size_t(std::min<uint64_t>(CopyChunk, Count - done));
    buf.resize(n);
    // The position is set anew on each turn because Source and Target may be the same stream,
    // where the last write has moved it.
    Source.SetPosition(int64_t(From + done));
    Source.ReadBuffer(buf.data(), int64_t(n));
    // A negative To means writing on from the target's current position, which is how RebuildInto
    // appends records.
    if (To >= 0) Target.SetPosition(To + int64_t(done));
    Target.WriteBuffer(buf.data(), int64_t(n));
    done += n;
  }
}

}  // namespace

// Without relative paths only the part after the last slash, backslash or colon is kept:
// "C:\docs\a.txt" becomes "a.txt". A name that ends in a separator leaves nothing, and AddData
// refuses an empty stored name.
std::string TMoxZip::ConvertName(const std::string& Name) const {
  std::string n = Name;
  if (!FStoreRelativePath) {
    size_t p = n.find_last_of("\\/:");
    if (p != std::string::npos) n = n.substr(p + 1);
  }
  return ToZipName(n);
}

// Packs Data in one go into a raw deflate stream. AddData checks the size first, which the
// narrowing to zlib's 32-bit input count relies on, and does not call this for empty data.
void TMoxZip::CompressData(const std::string& Data, std::string& Packed) {
  Packed.clear();
  z_stream zs{};
  // Negative window bits leave out zlib's own header and checksum; a zip record carries bare
  // deflate data and keeps its CRC-32 in the headers.
  if (deflateInit2(&zs, ZlibLevel(FCompressionType), Z_DEFLATED, -MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    throw Exception("Cannot start the compressor");
  // Only a first guess that saves reallocations; append still grows the string if the output turns
  // out longer.
  Packed.reserve(std::min<size_t>(deflateBound(&zs, uLong(Data.size())), Data.size() + 1024));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
  zs.avail_in = uInt(Data.size());
  const int total = int(std::min<size_t>(Data.size(), 0x7FFFFFFF));
  char out[OutputChunk];
  int rc;
  // All input is handed over at once, so Z_FINISH is right from the first call. A full output
  // buffer merely means another turn, until Z_STREAM_END.
  do {
    zs.next_out = reinterpret_cast<Bytef*>(out);
    zs.avail_out = sizeof out;
    rc = deflate(&zs, Z_FINISH);
    if (rc == Z_STREAM_ERROR) {
      deflateEnd(&zs);
      throw Exception("Compression failed");
    }
    size_t n = sizeof out - zs.avail_out;
    Packed.append(out, n);
    // The event reports input consumed, not output made, and fires only when a buffer came back
    // full. Output of 150,000 bytes fills two buffers of 65,536, so it gives two events; a small
    // file gives none. Both figures are capped to fit an int.
    if (n == sizeof out && OnCompressFile)
      OnCompressFile(this, int(std::min<uLong>(zs.total_in, 0x7FFFFFFF)), total);
  } while (rc != Z_STREAM_END);
  deflateEnd(&zs);
}

// --- adding --------------------------------------------------------------------

TMoxZipEntriesEntry* TMoxZip::AddFile(const std::string& AFileName) {
  return AddFile(AFileName, AFileName);
}

// A file that is not found gives nullptr and leaves the archive alone, while a folder or an
// oversized file throws. The size is checked before opening because AddStream reads the whole file
// into memory.
TMoxZipEntriesEntry* TMoxZip::AddFile(const std::string& AFileName,
                                      const std::string& NameInArchive) {
  CheckWritable();
  TSearchRec rec;
  if (!FindFile(AFileName, rec)) return nullptr;
  if (rec.Attr & faDirectory)
    throw EFOpenError("Cannot open file \"" + AFileName + "\". Is a folder");
  if (uint64_t(rec.Size) > MaxZipOffset)
    throw Exception("Cannot add " + AFileName + ": files of 4 GiB or more are not supported");
  TFileStream f(AFileName, fmOpenRead | fmShareDenyNone);
  f.SetPosition(0);
  // The trip through the DOS format drops what a zip header cannot hold, such as odd seconds, so
  // the entry's time in memory agrees with the stored one.
  TDateTime date = DosDateToDateTime(DateTimeToDosDate(rec.Time));
  return AddStream(NameInArchive, rec.Attr, f, date, rec.Mode);
}

// The first exception ends the loop, so later files are not tried and the result is false. A file
// that AddFile does not find only returns nullptr there and does not count as a failure.
bool TMoxZip::AddFiles(const TStrings& List) {
  BeginUpdate();
  bool ok = true;
  try {
    for (int i = 0; i < List.Count(); ++i) AddFile(List[i]);
  } catch (const std::exception&) {
    ok = false;
  }
  // Runs after a failed add as well, because the files added before it still need their directory
  // written.
  try {
    EndUpdate();
  } catch (const std::exception&) {
    ok = false;
  }
  return ok;
}

// A plain flag, not a counter: the first EndUpdate ends the batch however often this was called.
void TMoxZip::BeginUpdate() {
  FInBatch = true;
}

void TMoxZip::EndUpdate() {
  // Cleared before the flush, so the object is out of the batch even when writing the directory
  // throws. Listeners get one change event for the whole batch either way.
  FInBatch = false;
  try {
    FlushTail();
  } catch (...) {
    SendChange(this, zcAdded);
    throw;
  }
  SendChange(this, zcAdded);
}

// Writes the directory that batched fast adds left out.
void TMoxZip::FlushTail() {
  if (!FTailPending || !FArchiveStream) return;
  try {
    // The offset already points past the last batched record, as AppendFast moves it on with each
    // one.
    WriteTail(FEndRecord.OffsetOfStartOfCentralDirectory, nullptr, true);
  } catch (...) {
    // Cleared before re-reading, since the list is about to be taken from the stream and there is
    // no longer a batch directory to write.
    FTailPending = false;
    ReloadAfterFailure();
    throw;
  }
  FTailPending = false;
}

TMoxZipEntriesEntry* TMoxZip::AddStream(const std::string& Name, int Attr, TStream& Stream,
                                        TDateTime Date, int Mode) {
  CheckWritable();
  std::string data = Stream.ReadAll();
  TMoxZipEntriesEntry* entry = AddData(Name, Attr, Mode, data, Date);
  // The event carries the name as the caller gave it, not the converted one, and comes after the
  // entry is in the archive.
  if (OnAddItem) OnAddItem(this, Name);
  return entry;
}

TMoxZipEntriesEntry* TMoxZip::AddData(const std::string& Name, int Attr, int Mode,
                                      const std::string& Data, TDateTime Date) {
  CheckWritable();
  std::string zipName = ConvertName(Name);
  if (zipName.empty()) throw Exception("Cannot add \"" + Name + "\": the stored name is empty");
  if (zipName.size() > MaxZipFieldLength)
    throw Exception("Cannot add " + Name + ": names are limited to 65,535 bytes");
  if (Data.size() > MaxZipOffset)
    throw Exception("Cannot add " + Name + ": entries of 4 GiB or more are not supported");
  // Folder entries the name needs and the entry it replaces, all known up front so
  // that the limits are checked before anything is written.
  std::vector<std::string> folders;
  if (FStoreFolders && FStoreRelativePath) {
    std::string path = ToZipName(Name);
    // For "a/b/c.txt" this yields "a/" and then "a/b/", parents first. When the name is itself the
    // folder "a/b/", the loop stops there so that it is not added twice.
    for (size_t p = path.find('/'); p != std::string::npos; p = path.find('/', p + 1)) {
      std::string prefix = path.substr(0, p + 1);
      if (prefix == zipName) break;
      if (FEntries->IndexOfExact(prefix) < 0) folders.push_back(prefix);
    }
  }
  int replaced = FEntries->IndexOfExact(zipName);
  // A replaced entry frees its place: with 65,535 entries, replacing one without new folders gives
  // 65,535 - 1 + 0 + 1, which still fits.
  if (uint64_t(FEntries->Count()) - (replaced >= 0 ? 1 : 0) + folders.size() + 1 > MaxZipEntries)
    throw Exception("Cannot add " + Name + ": an archive holds at most 65,535 entries");

  // The checksum covers the unpacked bytes, so it is taken from Data and not from the packed
  // result.
  uint32_t crc = StringCrc32(Data);
  FProgressTotal = int64_t(Data.size());
  std::string packed;
  if (!Data.empty()) CompressData(Data, packed);
  // Checked again after packing because data that does not compress comes out slightly larger than
  // it went in.
  if (packed.size() > MaxZipOffset)
    throw Exception("Cannot add " + Name + ": entries of 4 GiB or more are not supported");

  // From here on the archive changes: whatever fails, listeners hear of it.
  bool changed = false;
  TMoxZipEntriesEntry* entry;
  try {
    // New folders go to the end of the list, so the index in replaced still names the same entry
    // afterwards.
    for (const std::string& folder : folders) {
      WriteNewEntry(folder, faDirectory, 040755, 0, std::string(), 0, Now());
      FNamesDirty = true;
      if (!FInBatch) SendChange(this, zcAdded);
    }
    if (replaced >= 0) {
      bool saved = FInBatch;
      // Posing as a batch keeps RemoveEntry from sending its own event, so a replacement reaches
      // listeners as a single zcAdded. The previous value is put back on both ways out.
      FInBatch = true;
      try {
        // Set before the call, since RemoveEntry drops the entry from the list before it touches
        // the stream and may fail after that.
        changed = true;
        RemoveEntry(replaced);
      } catch (...) {
        FInBatch = saved;
        throw;
      }
      FInBatch = saved;
    }
    entry = WriteNewEntry(zipName, Attr, Mode, crc, packed, uint32_t(Data.size()), Date);
  } catch (...) {
    FNamesDirty = true;
    if (changed && !FInBatch) SendChange(this, zcAdded);
    throw;
  }
  FNamesDirty = true;
  if (!FInBatch) SendChange(this, zcAdded);
  return entry;
}

// Builds the headers, writes the record, and puts the entry in the list only once the writing has
// succeeded. Until then AppendFast and Rebuild get it as a separate argument and count it on top
// of the list.
TMoxZipEntriesEntry* TMoxZip::WriteNewEntry(const std::string& ZipName, int Attr, int Mode,
                                            uint32_t Crc, const std::string& Packed, uint32_t Size,
                                            TDateTime Date) {
  auto entry = std::make_unique<TMoxZipEntriesEntry>(FEntries.get());
  // Empty content is marked as stored, in step with AddData, which leaves the packed data empty in
  // that case.
  uint16_t method = Size > 0 ? 8 : 0;
  uint16_t flag = IsAscii(ZipName) ? 0 : 0x0800;  // names are UTF-8 on this platform
  uint32_t dosDate = DateTimeToDosDate(Date);
  // A negative Mode means the caller has none, so plain permissions are derived from the
  // attributes.
  if (Mode < 0) {
    if (Attr & faDirectory)
      Mode = 040755;
    else
      Mode = (Attr & faReadOnly) ? 0100444 : 0100644;
  }
  TCentralDirectoryFile& c = entry->CentralHeader;
  c.CentralFileHeaderSignature = CentralFileHeaderSig;
  c.VersionMadeBy = (3 << 8) | 20;  // Unix host: the mode travels in the upper bits
  c.VersionNeededToExtract = 20;
  c.GeneralPurposeBitFlag = flag;
  c.CompressionMethod = method;
  c.LastModFileTimeDate = dosDate;
  c.Crc32 = Crc;
  c.CompressedSize = uint32_t(Packed.size());
  c.UncompressedSize = Size;
  c.FilenameLength = uint16_t(ZipName.size());
  // The Unix mode fills the upper 16 bits and the DOS attributes the lower: mode 0100644 (0x81A4)
  // with Attr 0x20 gives 0x81A40020.
  c.ExternalFileAttributes = uint32_t(Mode & 0xFFFF) << 16 | uint32_t(Attr & 0xFFFF);
  c.FileName = ZipName;
  // Derived from the finished central header so that both agree; fields set on c after this would
  // be missing from the local record.
  entry->LocalHeader = LocalHeaderFor(c);
  entry->DeriveFromCentral();
  entry->FPackLevel = method == 8 ? ctNormal : ctUnknown;

  if (FSaveMethod == FastSave) {
    AppendFast(*entry, Packed);
    entry->FModifiedTime = Date;
  } else {
    Rebuild(entry.get(), &Packed, false);
    entry->FModifiedTime = DosDateToDateTime(dosDate);
  }
  // The list owns the entry from here on. The returned pointer survives later additions, as
  // growing the list moves only the owning pointers.
  FEntries->FItems.push_back(std::move(entry));
  return FEntries->FItems.back().get();
}

// Writes Entry's local record where the central directory starts, then a complete
// directory, end record and comment after it. On failure the old tail is put back.
void TMoxZip::AppendFast(TMoxZipEntriesEntry& Entry, const std::string& Packed) {
  TStream& s = *FArchiveStream;
  const uint32_t start = FEndRecord.OffsetOfStartOfCentralDirectory;
  const int64_t oldSize = s.Size();
  uint64_t localSize = LocalFileHeaderSize + uint64_t(Entry.FileName().size()) + Packed.size();
  // The directory is counted even within a batch that does not write it yet, so a batch cannot
  // grow past what FlushTail is able to finish.
  uint64_t dirSize = Entry.CentralRecordSize();
  for (int i = 0; i < FEntries->Count(); ++i) dirSize += FEntries->Items(i)->CentralRecordSize();
  uint64_t end = start + localSize + dirSize + EndOfCentralDirSize + FCommentBytes.size();
  if (end > MaxZipOffset)
    throw Exception("Cannot add " + Entry.FileName() + ": archives are limited to 4 GiB");
  // Has to come before WriteTail, which writes the entry's central header into the directory.
  Entry.SetHeaderOffset(start);
  if (FInBatch) {
    // Within a batch only the local record is written; FlushTail writes the
    // directory once for all of them.
    FTailPending = true;  // even a failed write needs the directory rewritten
    // The new record overwrites the old directory, so from here the stream has no valid end record
    // until FlushTail.
    FHasEndRecord = false;
    GrowStream(s, int64_t(start + localSize));
    s.SetPosition(start);
    TLocalFile l = Entry.LocalHeader;
    l.CompressedData = Packed;
    WriteLocalHeader(s, l, true);
    // The next batched record starts here. With start 1000, a 5-byte name and 95 packed bytes, the
    // record takes 30 + 5 + 95 = 130 bytes and the next one begins at 1130.
    FEndRecord.OffsetOfStartOfCentralDirectory = uint32_t(start + localSize);
    FHasEndRecord = false;
    FTailPending = true;
    return;
  }
  // Holds the old directory, end record and comment, all of which the new record is about to
  // overwrite.
  std::string oldTail;
  if (oldSize > int64_t(start)) {
    oldTail.resize(size_t(oldSize - start));
    if (!ReadStreamAt(s, start, oldTail.data(), oldTail.size()))
      throw EReadError("Stream read error");
  }
  TZipEndRecord savedEnd = FEndRecord;
  uint32_t savedEndPos = FEndRecordPos, savedCommentPos = FCommentPos;
  bool savedHas = FHasEndRecord;
  try {
    GrowStream(s, int64_t(end));
    s.SetPosition(start);
    TLocalFile l = Entry.LocalHeader;
    l.CompressedData = Packed;
    WriteLocalHeader(s, l, true);
    WriteTail(uint32_t(start + localSize), &Entry, true);
  } catch (...) {
    try {
      s.SetPosition(start);
      s.WriteString(oldTail);
      // Needed besides writing the tail back, as the stream may already have grown.
      s.SetSize(oldSize);
    } catch (...) {
    }
    FEndRecord = savedEnd;
    FEndRecordPos = savedEndPos;
    FCommentPos = savedCommentPos;
    FHasEndRecord = savedHas;
    throw;
  }
}

// Writes at Start the central directory (when WithDirectory; Added is appended to
// it) or only the end record, then the comment, and ends the stream there. The
// in-memory end record and positions follow only when all was written.
void TMoxZip::WriteTail(uint32_t Start, const TMoxZipEntriesEntry* Added, bool WithDirectory) {
  TStream& s = *FArchiveStream;
  // Changes are made on a copy, so a throw further down leaves FEndRecord describing the old
  // state.
  TZipEndRecord e = FEndRecord;
  TByteWriter w;
  if (WithDirectory) {
    size_t bytes = EndOfCentralDirSize + FCommentBytes.size();
    for (const auto& entry : FEntries->FItems) bytes += size_t(entry->CentralRecordSize());
    if (Added) bytes += size_t(Added->CentralRecordSize());
    w.Data().reserve(bytes);
    for (int i = 0; i < FEntries->Count(); ++i)
      AppendCentralHeader(w, FEntries->Items(i)->CentralHeader);
    if (Added) AppendCentralHeader(w, Added->CentralHeader);
    uint64_t n = uint64_t(FEntries->Count()) + (Added ? 1 : 0);
    if (n > MaxZipEntries) throw Exception("An archive holds at most 65,535 entries");
    e.EndOfCentralDirSignature = EndOfCentralDirSig;
    e.TotalEntriesOnThisDisk = e.TotalEntries = uint16_t(n);
    e.OffsetOfStartOfCentralDirectory = Start;
    e.SizeOfTheCentralDirectory = uint32_t(w.Data().size());
  }
  // Without a directory w is still empty, so the end record lands at Start itself. With Start 1130
  // and a 200-byte directory it lands at 1330, and the comment follows 22 bytes later at 1352.
  uint64_t endPos = uint64_t(Start) + w.Data().size();
  e.ZipfileCommentLength = uint16_t(FCommentBytes.size());
  AppendEndRecord(w, e);
  w.Data() += FCommentBytes;
  uint64_t end = uint64_t(Start) + w.Data().size();
  if (end > MaxZipOffset) throw Exception("Archives are limited to 4 GiB");
  GrowStream(s, int64_t(end));
  s.SetPosition(Start);
  s.WriteString(w.Data());
  // Cuts off what is left of a longer earlier tail, which matters after CompactInPlace has moved
  // the directory down.
  s.SetSize(int64_t(end));
  FEndRecord = e;
  FEndRecordPos = uint32_t(endPos);
  FCommentPos = uint32_t(endPos + EndOfCentralDirSize);
  FHasEndRecord = true;
  // The directory just written covers the whole list, including records batched so far, so nothing
  // is left for FlushTail.
  if (WithDirectory) FTailPending = false;
}

// --- removing ------------------------------------------------------------------

void TMoxZip::Remove(int Index) {
  std::vector<int> list{Index};
  Remove(list);
}

// One index goes through RemoveEntry, which can often compact in place; any other count leads to a
// full rebuild, even an empty list. The caller's list is left sorted.
void TMoxZip::Remove(std::vector<int>& List) {
  if (List.size() == 1) {
    CheckWritable();
    RemoveEntry(List[0]);
    return;
  }
  // Comparing as unsigned puts negative indexes last: {-1, 2, 0} becomes {0, 2, -1}.
  std::sort(List.begin(), List.end(), [](int a, int b) { return uint32_t(a) < uint32_t(b); });
  FInBatch = true;
  try {
    CheckWritable();
    // The same index twice names one entry.
    std::vector<int> unique(List);
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    // The results are dropped on purpose: an index that Items rejects throws here, before the
    // first erase.
    for (int i : unique) FEntries->Items(i);
    std::vector<std::unique_ptr<TMoxZipEntriesEntry>> removed;
    // Goes from the highest index down so that the lower ones stay valid. Erasing 1 before 3 would
    // shift the entry meant by 3 to position 2.
    for (size_t j = unique.size(); j-- > 0;) {
      FEntries->FItems.erase(FEntries->FItems.begin() + unique[j]);
      if (OnRemoveItems) OnRemoveItems(this, int(unique.size() - j), int(unique.size()));
    }
    // Writes what the list still holds. If this fails, Rebuild reloads the list from the stream.
    Rebuild(nullptr, nullptr, true);
  } catch (...) {
    FInBatch = false;
    FNamesDirty = true;
    SendChange(FEntries.get(), zcRemoved);
    throw;
  }
  FInBatch = false;
  FNamesDirty = true;
  SendChange(FEntries.get(), zcRemoved);
}

void TMoxZip::RemoveEntry(int Index) {
  CheckWritable();
  TMoxZipEntriesEntry* entry = FEntries->Items(Index);
  // Offset and length are taken now because the entry is not to be used after Delete.
  const uint32_t off = entry->HeaderOffset();
  const uint64_t len = entry->LocalRecordSize();
  const bool present = entry->LocalHeader.LocalFileHeaderSignature == LocalFileHeaderSig;
  const uint32_t dirStart = FEndRecord.OffsetOfStartOfCentralDirectory;
  // Comes before the stream work because both ways below write the directory from the list.
  FEntries->Delete(Index);
  // Compacting in place is only safe when the record lies wholly before the
  // directory and no other entry's record starts inside it.
  bool inPlace = FSaveMethod == FastSave && FEntries->Count() > 0 && present &&
                 uint64_t(off) + len <= dirStart;
  for (int i = 0; inPlace && i < FEntries->Count(); ++i) {
    uint32_t other = FEntries->Items(i)->HeaderOffset();
    // A record at 100 with length 50 covers 100 to 149: another entry starting at 120 forces a
    // rebuild, one starting at 150 does not.
    if (other >= off && uint64_t(other) < uint64_t(off) + len) inPlace = false;
  }
  try {
    if (!inPlace)
      Rebuild(nullptr, nullptr, true);
    else
      CompactInPlace(off, uint32_t(len));
  } catch (...) {
    FNamesDirty = true;
    if (!FInBatch) SendChange(this, zcRemoved);
    throw;
  }
  FNamesDirty = true;
  if (!FInBatch) SendChange(this, zcRemoved);
}

// Slides everything between the removed record and the central directory down over
// it and writes the directory at its old offset minus the removed length.
void TMoxZip::CompactInPlace(uint32_t Off, uint32_t Len) {
  TStream& s = *FArchiveStream;
  const uint32_t dirStart = FEndRecord.OffsetOfStartOfCentralDirectory;
  try {
    // With Off 100, Len 50 and the directory at 1000, the 850 bytes from 150 on move to 100, an
    // entry at 400 is then found at 350, and the directory goes to 950.
    CopyRange(s, uint64_t(Off) + Len, s, Off, dirStart - (uint64_t(Off) + Len));
    for (int i = 0; i < FEntries->Count(); ++i) {
      TMoxZipEntriesEntry* e = FEntries->Items(i);
      if (e->HeaderOffset() > Off) e->SetHeaderOffset(e->HeaderOffset() - Len);
    }
    WriteTail(dirStart - Len, nullptr, true);
  } catch (...) {
    // The moved bytes cannot be put back, so the list is taken again from whatever the stream now
    // holds.
    ReloadAfterFailure();
    throw;
  }
}

// --- rebuilding ----------------------------------------------------------------

// Writes every entry (and Added, with AddedPacked as its data) into a new archive,
// copies it over the archive stream, then re-reads the directory (Reread) or
// brings the entries up to date from the new offsets. On failure the directory is
// re-read so that it matches the stream again.
void TMoxZip::Rebuild(TMoxZipEntriesEntry* Added, const std::string* AddedPacked, bool Reread) {
  try {
    RebuildInto(Added, AddedPacked, Reread);
  } catch (...) {
    ReloadAfterFailure();
    throw;
  }
}

void TMoxZip::RebuildInto(TMoxZipEntriesEntry* Added, const std::string* AddedPacked, bool Reread) {
  TStream& s = *FArchiveStream;
  const int n = FEntries->Count();
  const int total = n + (Added ? 1 : 0);
  if (uint64_t(total) > MaxZipEntries) throw Exception("An archive holds at most 65,535 entries");
  // Sizes first: the limits hold before anything is written.
  uint64_t sum = 0;
  for (int i = 0; i < n; ++i) {
    const TMoxZipEntriesEntry* e = FEntries->Items(i);
    bool present = e->LocalHeader.LocalFileHeaderSignature == LocalFileHeaderSig;
    // An entry without a local header counts as a bare header, matching the zero-filled one
    // written for it below.
    sum += (present ? e->LocalRecordSize() : LocalFileHeaderSize) + e->CentralRecordSize();
    if (!FUseTempFiles && OnRemoveItems) OnRemoveItems(this, i, n - 1);
  }
  if (Added)
    sum += LocalFileHeaderSize + uint64_t(Added->FileName().size()) + AddedPacked->size() +
           Added->CentralRecordSize();
  sum += EndOfCentralDirSize + FCommentBytes.size();
  // This bound also keeps the offsets cast to 32 bits further down from losing bits.
  if (sum > MaxZipOffset) throw Exception("Archives are limited to 4 GiB");

  std::string tempName;
  std::unique_ptr<TStream> target;
  try {
    if (FUseTempFiles) {
      MakeTempFileName(tempName);
      target = std::make_unique<TFileStream>(tempName, fmCreate);
    } else {
      target = std::make_unique<TMemoryStream>();
    }
    TStream& t = *target;
    const int64_t size = s.Size();
    std::vector<uint32_t> offsets(size_t(total) + 1);
    for (int i = 0; i < n; ++i) {
      const TMoxZipEntriesEntry* e = FEntries->Items(i);
      // New offsets are kept aside and reach the entries only after the copy back, because the
      // loop still needs the old ones to find the data in s.
      offsets[size_t(i)] = uint32_t(t.Position());
      if (e->LocalHeader.LocalFileHeaderSignature == LocalFileHeaderSig) {
        uint64_t len = e->LocalRecordSize();
        // Fails while only the temporary target has been written, so the archive stream is still
        // untouched.
        if (uint64_t(e->HeaderOffset()) + len > uint64_t(size))
          throw Exception("Cannot rebuild the archive: the data of " + e->FileName() +
                          " runs past the end of the archive");
        CopyRange(s, e->HeaderOffset(), t, -1, len);
      } else {
        std::string zeros(LocalFileHeaderSize, '\0');
        t.WriteString(zeros);
      }
      if (OnRebuildZip) OnRebuildZip(this, i, n - 1);
    }
    if (Added) {
      offsets[size_t(n)] = uint32_t(t.Position());
      TLocalFile l = Added->LocalHeader;
      l.CompressedData = *AddedPacked;
      WriteLocalHeader(t, l, true);
    }
    TZipEndRecord e = FEndRecord;
    e.EndOfCentralDirSignature = EndOfCentralDirSig;
    e.TotalEntriesOnThisDisk = e.TotalEntries = uint16_t(total);
    e.OffsetOfStartOfCentralDirectory = uint32_t(t.Position());
    TByteWriter w;
    for (int i = 0; i < total; ++i) {
      // Works on a copy of each header, leaving the entries with their old offsets until the
      // archive is replaced.
      TCentralDirectoryFile c = i < n ? FEntries->Items(i)->CentralHeader : Added->CentralHeader;
      c.RelativeOffsetOfLocalHeader = offsets[size_t(i)];
      AppendCentralHeader(w, c);
      if (OnRebuildZip) OnRebuildZip(this, i, total - 1);
    }
    e.SizeOfTheCentralDirectory = uint32_t(w.Data().size());
    const uint32_t endPos = uint32_t(t.Position() + int64_t(w.Data().size()));
    e.ZipfileCommentLength = uint16_t(FCommentBytes.size());
    AppendEndRecord(w, e);
    w.Data() += FCommentBytes;
    t.WriteString(w.Data());
    if (OnRebuildZip) OnRebuildZip(this, 100, 100);

    // Copy back. A failure at the grow leaves the archive as it was; one after the
    // copy began keeps the rebuilt copy and names it.
    const int64_t newSize = t.Size();
    const int64_t oldSize = s.Size();
    try {
      GrowStream(s, newSize);
    } catch (...) {
      try {
        // Takes back a partial growth; if that fails too, the first error is still the one thrown.
        s.SetSize(oldSize);
      } catch (...) {
      }
      throw;
    }
    try {
      CopyRange(t, 0, s, 0, uint64_t(newSize));
      s.SetSize(newSize);
    } catch (const std::exception& ex) {
      // The archive is now partly overwritten, so the rebuilt copy is worth keeping. One held in
      // memory is saved to a file first; a temporary file is only closed.
      if (!FUseTempFiles) {
        tempName = CreateTempFile({}, "moxzip");
        if (!tempName.empty()) {
          try {
            static_cast<TMemoryStream&>(t).SaveToFile(tempName);
          } catch (...) {
            DeleteFile(tempName);
            tempName.clear();
          }
        }
      } else {
        target.reset();
      }
      std::string keep = tempName;
      // The outer handler deletes the file named by tempName, so emptying it is what keeps the
      // copy from being removed by the throw below.
      tempName.clear();  // kept: not deleted below
      throw Exception("Cannot write the rebuilt archive (" + std::string(ex.what()) + ")" +
                      (keep.empty() ? std::string() : "; a copy is kept in \"" + keep + "\""));
    }
    target.reset();
    if (!tempName.empty()) DeleteFile(tempName);
    tempName.clear();
    FTailPending = false;
    // Removals ask for the re-read. An add must not: the new entry would come in from the stream
    // and then be pushed a second time by WriteNewEntry.
    if (Reread) {
      FIsZipFile = LoadDirectory(s);
      return;
    }
    for (int i = 0; i < n; ++i) FEntries->Items(i)->SetHeaderOffset(offsets[size_t(i)]);
    if (Added) Added->SetHeaderOffset(offsets[size_t(n)]);
    FEndRecord = e;
    FEndRecordPos = endPos;
    FCommentPos = endPos + EndOfCentralDirSize;
    FHasEndRecord = true;
  } catch (...) {
    // The stream is closed before its file is deleted.
    target.reset();
    if (!tempName.empty()) DeleteFile(tempName);
    throw;
  }
}

// Swallows its own errors so that callers can rethrow the one that brought them here. If the
// directory cannot be read, the list ends up empty instead of describing data that may be gone.
void TMoxZip::ReloadAfterFailure() {
  if (!FArchiveStream) return;
  try {
    FIsZipFile = LoadDirectory(*FArchiveStream);
  } catch (...) {
    FIsZipFile = false;
    FEntries->Clear();
  }
  FNamesDirty = true;
}
