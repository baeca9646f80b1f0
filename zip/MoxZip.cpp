// The component's life cycle and the directory reader: opening files and caller
// streams, the end-record search, the central directory, the local-header check,
// the scan that rebuilds a directory from local headers, the comment and the lists.
#include "zip/MoxZip.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/rtl/DebugLog.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "zip/detail/ZipEntryBlock.h"
#include "zip/detail/ZipInternal.h"
#include "zip/detail/ZipPending.h"

namespace {

// How far back the end-record search reaches from the end of the stream: the three
// probe windows of 256, 1,024 and 65,536 bytes, each starting a little before the
// end of the previous one.
constexpr int64_t EndSearchReach = 1046 + 65536 + 3;

bool ReadExact(TStream& Stream, int64_t Offset, std::string& Out, size_t Count) {
  Out.resize(Count);
  return Offset >= 0 && ReadStreamAt(Stream, uint64_t(Offset), Out.data(), Count);
}

}  // namespace

// --- entries -------------------------------------------------------------------

void* TMoxZipEntriesEntry::operator new(size_t Size) {
  return TEntryBlock::Allocate(Size, nullptr);
}

void* TMoxZipEntriesEntry::operator new(size_t Size, TEntryBlock* Block) {
  return TEntryBlock::Allocate(Size, Block);
}

void TMoxZipEntriesEntry::operator delete(void* P) {
  TEntryBlock::Free(P);
}

void TMoxZipEntriesEntry::operator delete(void* P, TEntryBlock*) {
  TEntryBlock::Free(P);
}

TDateTime TMoxZipEntriesEntry::ModifiedTime() const {
  return FTimeGiven ? FGivenTime : DosDateToDateTime(CentralHeader.LastModFileTimeDate);
}

const TLocalFile& TMoxZipEntriesEntry::LocalHeader() const {
  if (!FLocal) FCollection->Owner()->LoadLocalHeader(*this);
  return *FLocal;
}

uint32_t TMoxZipEntriesEntry::UnixMode() const {
  return MadeOnUnix() ? CentralHeader.ExternalFileAttributes >> UnixModeShift : 0;
}

bool TMoxZipEntriesEntry::SymbolicLink() const {
  return (UnixMode() & UnixTypeMask) == UnixSymlink;
}

uint64_t TMoxZipEntriesEntry::LocalRecordSize() const {
  const TCentralDirectoryFile& c = CentralHeader;
  const TLocalFile& l = LocalHeader();
  if (l.LocalFileHeaderSignature == LocalFileHeaderSig)
    return uint64_t(LocalFileHeaderSize) + l.FilenameLength + l.ExtraFieldLength +
           c.CompressedSize + l.DescriptorSize;
  return uint64_t(LocalFileHeaderSize) + c.FilenameLength + c.ExtraFieldLength + c.CompressedSize +
         ((c.GeneralPurposeBitFlag & FlagDescriptor) ? DataDescriptorSize : 0);
}

uint64_t TMoxZipEntriesEntry::CentralRecordSize() const {
  return CentralRecordLength(CentralHeader, CentralHeader.RelativeOffsetOfLocalHeader);
}

int TMoxZipEntriesEntry::Index() const {
  for (int i = 0; i < FCollection->Count(); ++i)
    if (FCollection->FItems[size_t(i)].get() == this) return i;
  return -1;
}

void TMoxZipEntriesEntry::DeriveFromCentral() {
  const TCentralDirectoryFile& c = CentralHeader;
  FTimeGiven = false;
  FEncrypted = (c.GeneralPurposeBitFlag & FlagEncrypted) != 0;
  // Tools that store folders with attributes 0 still end their names with "/".
  FFolder = (c.ExternalFileAttributes & faDirectory) != 0 ||
            (!c.FileName.empty() && c.FileName.back() == '/');
  if (c.CompressionMethod == MethodDeflated || c.CompressionMethod == MethodDeflate64) {
    static const TZipCompressionType levels[4] = {ctNormal, ctMaximum, ctFast, ctSuperFast};
    FPackLevel = levels[(c.GeneralPurposeBitFlag & FlagLevelMask) >> 1];
  } else {
    FPackLevel = ctUnknown;
  }
}

TMoxZipEntriesEntry* TMoxZipEntries::Items(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FItems[size_t(Index)].get();
}

int TMoxZipEntries::IndexOf(const std::string& Name) const {
  std::string wanted = ToZipName(Name);
  for (int i = 0; i < Count(); ++i)
    if (SameText(ToZipName(FItems[size_t(i)]->FileName()), wanted)) return i;
  return -1;
}

int TMoxZipEntries::IndexOfExact(const std::string& ZipName) const {
  // A few lookups scan the list; more build the index (an add to a large
  // archive asks once or twice, a batch of adds thousands of times).
  constexpr int ScansBeforeIndex = 8;
  if (FIndexed == 0 && ++FLookups <= ScansBeforeIndex) {
    for (int i = 0; i < Count(); ++i)
      if (FItems[size_t(i)]->FileName() == ZipName) return i;
    return -1;
  }
  const std::hash<std::string_view> hash;
  if (FIndexed > FItems.size()) Changed();
  if (FIndexed == 0) FByName.reserve(FItems.size());
  for (; FIndexed < FItems.size(); ++FIndexed)
    FByName.emplace(hash(FItems[FIndexed]->FileName()), int(FIndexed));
  int found = -1;
  auto range = FByName.equal_range(hash(ZipName));
  for (auto it = range.first; it != range.second; ++it) {
    const int i = it->second;
    if (size_t(i) < FItems.size() && FItems[size_t(i)]->FileName() == ZipName &&
        (found < 0 || i < found))
      found = i;
  }
  return found;
}

TMoxZipEntriesEntry* TMoxZipEntries::Add(TEntryBlock* Block) {
  FItems.push_back(std::unique_ptr<TMoxZipEntriesEntry>(new (Block) TMoxZipEntriesEntry(this)));
  return FItems.back().get();
}

void TMoxZipEntries::Delete(int Index) {
  Items(Index);
  FItems.erase(FItems.begin() + Index);
  Changed();
}

// --- component -----------------------------------------------------------------

TMoxZip::TMoxZip(TComponent* AOwner)
    : TComponent(AOwner),
      FEntries(std::make_unique<TMoxZipEntries>(this)),
      FCommentLines(std::make_unique<TStrings>()),
      FFileNames(std::make_unique<TStrings>()) {}

TMoxZip::~TMoxZip() {
  try {
    FlushPending();
  } catch (...) {
    // A destructor cannot report: additions whose directory fails to write are dropped.
    DebugLogDropped("writing pending additions on destruction");
  }
  FPending.reset();
  if (!FStreamIsExternal) delete FArchiveStream;
  FArchiveStream = nullptr;
}

void TMoxZip::SetCompressionType(TZipCompressionType Value) {
  FCompressionType = Value == ctUnknown ? ctNormal : Value;
}

void TMoxZip::SetActive(bool Value) {
  if (FFileName.empty()) return;
  if (Value)
    Open(FFileName);
  else
    Close();
}

void TMoxZip::DoZipChange(TObject*, int ChangeType) {
  if (OnZipChange) OnZipChange(this, ChangeType);
}

void TMoxZip::CheckCancel() {
  if (FCancelRequested.exchange(false, std::memory_order_relaxed)) throw EAbort();
}

void TMoxZip::CheckCancelHere() {
  if (!FPastUndo) CheckCancel();
}

void TMoxZip::Progress(int64_t Done, int64_t Total) {
  if (OnProgress) OnProgress(this, Done, Total);
}

std::string TMoxZip::SpillFolder() const {
  if (FArchiveStream && !FFileName.empty() && dynamic_cast<TFileStream*>(FArchiveStream))
    return ExtractFilePath(ExpandFileName(FFileName));
  return {};
}

bool TMoxZip::EntriesDamaged() const {
  if (!FLocalHeadersChecked) LoadLocalHeaders();
  return FEntriesDamaged;
}

void TMoxZip::SendChange(TObject* Sender, int ChangeType) {
  FLastChange = ChangeType;
  DoZipChange(Sender, ChangeType);
}

void TMoxZip::Open(const std::string& AFileName) {
  Close();
  OpenArchiveFile(AFileName);
  FFileName = AFileName;
}

void TMoxZip::OpenArchiveFile(const std::string& AFileName) {
  TSearchRec rec;
  if (!FindFile(AFileName, rec))
    throw EZipError(zeNotFound, "File \"" + AFileName + "\" not found!");
  bool readOnly = (rec.Attr & faReadOnly) != 0;
  auto* stream =
      new TFileStream(AFileName, (readOnly ? fmOpenRead : fmOpenReadWrite) | fmShareDenyNone);
  FReadOnly = readOnly;
  FOpenedReadOnly = readOnly;
  LoadFromStream(stream);
}

void TMoxZip::Open(TStream* Stream) {
  Close();
  if (!Stream) throw Exception("No stream to open");
  try {
    LoadFromStream(Stream);
  } catch (...) {
    FStreamIsExternal = true;
    throw;
  }
  FStreamIsExternal = true;
}

void TMoxZip::LoadFromStream(TStream* Stream) {
  FArchiveStream = Stream;
  std::exception_ptr error;
  bool ok = false;
  try {
    ok = LoadDirectory(*Stream);
  } catch (...) {
    error = std::current_exception();
  }
  FIsZipFile = ok;
  if (!ok) Close();
  FNamesDirty = true;
  SendChange(this, zcLoaded);
  if (error) std::rethrow_exception(error);
}

void TMoxZip::Close() {
  try {
    FlushPending();  // a batch left open still gets its directory
  } catch (...) {
    // Closing must finish: additions whose directory fails to write are dropped.
    DebugLogDropped("writing pending additions on close");
  }
  FPending.reset();
  FBatchCopy.reset();
  FInBatch = false;
  FEntries->Clear();
  if (!FStreamIsExternal) delete FArchiveStream;
  FStreamIsExternal = false;
  FArchiveStream = nullptr;
  FIsZipFile = false;
  FNamesDirty = true;
  FReadOnly = false;
  FOpenedReadOnly = false;
  FEntriesDamaged = false;
  FDirectoryRebuilt = false;
  FLocalHeadersChecked = true;
  FHasEndRecord = false;
  FDirectoryExact = false;
  FEndRecord = {};
  FCommentBytes.clear();
  FCommentLines->Clear();
  SendChange(this, zcClosed);
}

void TMoxZip::CheckWritable() const {
  if (!FArchiveStream || !FIsZipFile) throw EZipError(zeNotFound, "No archive is open");
  if (FOpenedReadOnly)
    throw EZipError(zeReadOnly, "The archive \"" + FFileName + "\" is opened for reading only");
}

// --- directory -----------------------------------------------------------------

bool TMoxZip::LoadDirectory(TStream& Stream) {
  FPending.reset();
  FEntries->Clear();
  FEntriesDamaged = false;
  FDirectoryRebuilt = false;
  FLocalHeadersChecked = true;
  FHasEndRecord = false;
  FDirectoryExact = false;
  FEndRecord = {};
  FCommentBytes.clear();
  FCommentLines->Clear();
  if (FindEndRecord(Stream)) {
    // The local headers are read when something needs them; the events of their
    // check still come, one per entry.
    FLocalHeadersChecked = false;
    const int n = FEntries->Count();
    if (OnZipOpen)
      for (int i = 0; i < n; ++i) OnZipOpen(this, i, n);
    return true;
  }
  if (FHasEndRecord) return false;  // an end record led nowhere: no archive
  if (ScanLocalHeaders(Stream) && FEntries->Count() > 0) {
    FEntriesDamaged = true;
    FDirectoryRebuilt = true;
    return true;
  }
  FEntries->Clear();
  return false;
}

// Searches backwards for an end record that leads to a sound central directory.
// FHasEndRecord tells the caller whether any end-record signature was seen.
bool TMoxZip::FindEndRecord(TStream& Stream) {
  int64_t size = Stream.Size();
  if (size < EndOfCentralDirSize) return false;
  FZip64Missing = false;
  int64_t low = std::max<int64_t>(0, size - EndSearchReach);
  std::string tail;
  if (!ReadExact(Stream, low, tail, size_t(size - low))) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(tail.data());
  bool seen = false;
  // Each candidate costs a directory read: bound how many a hostile tail can offer.
  int candidates = 0;
  for (int64_t p = size - EndOfCentralDirSize; p >= low && candidates < 1024; --p) {
    const uint8_t* b = bytes + (p - low);
    if (b[0] != 'P' || LoadU32(b) != EndOfCentralDirSig) continue;
    seen = true;
    ++candidates;
    TZipEndRecord e = ParseEndRecord(b);
    const bool escaped = e.TotalEntriesOnThisDisk == Zip64Escape16 ||
                         e.SizeOfTheCentralDirectory == Zip64Escape32 ||
                         e.OffsetOfStartOfCentralDirectory == Zip64Escape32;
    // The directory ends right before the end record, or before the Zip64 end
    // record its locator names (found where it says, or right before the
    // locator when data was put before the archive).
    int64_t dirEnd = p;
    bool zip64 = false;
    uint8_t loc[Zip64LocatorSize], rec[Zip64EndRecordSize];
    uint64_t recorded = 0;
    if (p >= Zip64LocatorSize + Zip64EndRecordSize &&
        ReadStreamAt(Stream, uint64_t(p - Zip64LocatorSize), loc, sizeof loc) &&
        ParseZip64Locator(loc, recorded)) {
      for (uint64_t at : {recorded, uint64_t(p - Zip64LocatorSize - Zip64EndRecordSize)}) {
        if (at > uint64_t(p - Zip64LocatorSize - Zip64EndRecordSize) ||
            !ReadStreamAt(Stream, at, rec, sizeof rec))
          continue;
        TZipEndRecord wide = e;
        if (!ParseZip64EndRecord(rec, wide)) continue;
        e = wide;
        dirEnd = int64_t(at);
        zip64 = true;
        break;
      }
    }
    if (escaped && !zip64) FZip64Missing = true;
    std::vector<int64_t> starts;
    if (e.OffsetOfStartOfCentralDirectory <= uint64_t(dirEnd))
      starts.push_back(int64_t(e.OffsetOfStartOfCentralDirectory));
    if (e.SizeOfTheCentralDirectory <= uint64_t(dirEnd))
      starts.push_back(dirEnd - int64_t(e.SizeOfTheCentralDirectory));
    for (int64_t start : starts) {
      int64_t shift = start - int64_t(e.OffsetOfStartOfCentralDirectory);
      FEndRecord = e;
      if (!ReadCentralDirectory(Stream, shift, dirEnd)) continue;
      // Sound: keep it, with the directory where it really is.
      FEndRecord.OffsetOfStartOfCentralDirectory = uint64_t(start);
      FEndRecordPos = uint64_t(p);
      FCommentPos = uint64_t(p + EndOfCentralDirSize);
      size_t avail = size_t(size - FCommentPos);
      FCommentBytes.assign(tail, size_t(FCommentPos - low),
                           std::min<size_t>(e.ZipfileCommentLength, avail));
      FEndRecord.ZipfileCommentLength = uint16_t(FCommentBytes.size());
      FHasEndRecord = true;
      FDirectoryExact = shift == 0;
      return true;
    }
    FEntries->Clear();
  }
  FEndRecord = {};
  FHasEndRecord = seen;
  // Values escaped to Zip64 records that are not there, and nothing else sound.
  if (FZip64Missing)
    throw EZipError(zeZip64Unsupported,
                    "The Zip64 records this archive points to are missing or damaged");
  return false;
}

// Reads the directory the end record in FEndRecord describes, Shift bytes from
// where it claims to be. Nothing is kept unless every record is sound.
bool TMoxZip::ReadCentralDirectory(TStream& Stream, int64_t Shift, int64_t End) {
  FEntries->Clear();
  int64_t start = int64_t(FEndRecord.OffsetOfStartOfCentralDirectory) + Shift;
  const uint64_t count = FEndRecord.TotalEntriesOnThisDisk;
  // The directory lies between its start and the end record at End.
  if (start < 0 || start > End) return false;
  // An empty directory sits right before its end record.
  if (count == 0) return Shift == 0 && start == End && FEndRecord.SizeOfTheCentralDirectory == 0;
  // No more records than the bytes can hold (a hostile count allocates nothing).
  if (count > uint64_t(End - start) / CentralFileHeaderSize || count > uint64_t(INT_MAX))
    return false;
  const int n = int(count);
  uint8_t sig[4];
  if (!ReadStreamAt(Stream, uint64_t(start), sig, 4) || LoadU32(sig) != CentralFileHeaderSig)
    return false;
  // Read through a window that grows only for a record larger than it (at most
  // 46 bytes and three strings of 65,535): memory stays bounded whatever the
  // directory claims. Parsed straight into entries that share one allocation; a
  // record that is not sound clears them all.
  size_t room = 64 << 10;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[room]);
  size_t have = 0, used = 0;
  uint64_t pos = uint64_t(start);
  const uint64_t end = uint64_t(End);
  const size_t fit = size_t(n);
  TEntryBlockHold block(fit, sizeof(TMoxZipEntriesEntry));
  FEntries->FItems.reserve(fit);
  auto refill = [&] {
    // What is left moves to the front; a window the record fills grows.
    std::memmove(buf.get(), buf.get() + used, have - used);
    have -= used;
    used = 0;
    if (have == room) {
      std::unique_ptr<uint8_t[]> bigger(new uint8_t[room * 4]);
      std::memcpy(bigger.get(), buf.get(), have);
      buf = std::move(bigger);
      room *= 4;
    }
    size_t k = size_t(std::min<uint64_t>(room - have, end - pos));
    if (!ReadStreamAt(Stream, pos, buf.get() + have, k)) return false;
    have += k;
    pos += k;
    return true;
  };
  for (int i = 0; i < n; ++i) {
    TCentralDirectoryFile& c = FEntries->Add(block.Block())->CentralHeader;
    size_t len;
    while ((len = ParseCentralHeader(buf.get() + used, have - used, c)) == 0 && pos < end)
      if (!refill()) break;
    bool ok = len > 0 && c.CentralFileHeaderSignature == CentralFileHeaderSig;
    // A record whose escaped values have no Zip64 block to come from.
    if (len == 0 && (c.CompressedSize == Zip64Escape32 || c.UncompressedSize == Zip64Escape32 ||
                     c.RelativeOffsetOfLocalHeader == Zip64Escape32))
      FZip64Missing = true;
    ok = ok && c.RelativeOffsetOfLocalHeader <= uint64_t(INT64_MAX - (Shift > 0 ? Shift : 0));
    const int64_t local = ok ? int64_t(c.RelativeOffsetOfLocalHeader) + Shift : -1;
    if (!ok || local < 0) {
      FEntries->Clear();
      return false;
    }
    c.RelativeOffsetOfLocalHeader = uint64_t(local);
    FEntries->FItems.back()->DeriveFromCentral();
    used += len;
  }
  FDirectoryBytes = pos - (have - used) - uint64_t(start);
  // A directory found away from where the end record says is taken only when the
  // records it points to moved by the same distance (data put before the archive).
  if (Shift != 0) {
    if (!ReadStreamAt(Stream, FEntries->Items(0)->HeaderOffset(), sig, 4) ||
        LoadU32(sig) != LocalFileHeaderSig) {
      FEntries->Clear();
      return false;
    }
  }
  if (OnZipOpen)
    for (int i = 0; i < n; ++i) OnZipOpen(this, i, n);
  return FEntries->Count() == n;
}

void TMoxZip::LoadLocalHeader(const TMoxZipEntriesEntry& Entry) const {
  TLocalFile& h = Entry.SetLocal(TLocalFile());
  if (!FArchiveStream) return;
  h = ReadLocalHeaderIn(*FArchiveStream, FArchiveStream->Size(), Entry.HeaderOffset(), true,
                        &Entry.CentralHeader);
  if (h.LocalFileHeaderSignature != LocalFileHeaderSig) FEntriesDamaged = true;
}

// Reads every local header not yet known, in file order. Each read asks for the
// fixed part, the central record's name and extra lengths and a little room for a
// longer local extra field, so that one read per header is the rule; headers that
// lie close together share one read.
void TMoxZip::LoadLocalHeaders() const {
  FLocalHeadersChecked = true;
  if (!FArchiveStream) return;
  TStream& Stream = *FArchiveStream;
  const int n = FEntries->Count();
  const uint64_t size = uint64_t(std::max<int64_t>(Stream.Size(), 0));
  std::vector<std::pair<uint64_t, int>> order;
  order.reserve(size_t(n));
  for (int i = 0; i < n; ++i)
    if (!FEntries->FItems[size_t(i)]->FLocal)
      order.push_back({FEntries->FItems[size_t(i)]->HeaderOffset(), i});
  std::sort(order.begin(), order.end());
  auto central = [&](size_t k) -> const TCentralDirectoryFile& {
    return FEntries->FItems[size_t(order[k].second)]->CentralHeader;
  };
  auto expected = [&](size_t k) {
    const TCentralDirectoryFile& c = central(k);
    return uint64_t(order[k].first) + LocalFileHeaderSize + c.FilenameLength + c.ExtraFieldLength +
           64;
  };
  constexpr uint64_t MaxWindow = 64 * 1024, MaxGap = 4096;
  std::string window;
  for (size_t k = 0; k < order.size();) {
    uint64_t start = order[k].first, end = expected(k);
    size_t last = k;
    while (last + 1 < order.size() && expected(last + 1) - start <= MaxWindow &&
           order[last + 1].first <= end + MaxGap)
      end = std::max(end, expected(++last));
    end = std::min(end, size);
    bool haveWindow = end > start && ReadExact(Stream, int64_t(start), window, size_t(end - start));
    const auto* w = reinterpret_cast<const uint8_t*>(window.data());
    for (; k <= last; ++k) {
      TMoxZipEntriesEntry* entry = FEntries->FItems[size_t(order[k].second)].get();
      const TCentralDirectoryFile& c = entry->CentralHeader;
      TLocalFile& h = entry->SetLocal(TLocalFile());
      uint64_t at = order[k].first - start;
      // Headers with a data descriptor look past their data, and those whose name
      // and extra field do not fit in the window need more bytes: read those alone.
      const bool done = haveWindow && !(c.GeneralPurposeBitFlag & FlagDescriptor) &&
                        at < window.size() && ParseLocalHeader(w + at, window.size() - at, h);
      if (!done) h = ReadLocalHeaderIn(Stream, int64_t(size), entry->HeaderOffset(), true, &c);
      if (h.LocalFileHeaderSignature != LocalFileHeaderSig) FEntriesDamaged = true;
    }
  }
}

namespace {

// For a local header whose sizes follow its data: finds the descriptor whose
// compressed size matches its distance from DataStart (with sizes of 8 bytes when
// the header has a Zip64 block). False when there is none.
bool FindDescriptor(TStream& Stream, uint64_t DataStart, TLocalFile& H) {
  std::string_view block;
  const bool wide = FindZip64Block(H.ExtraField, block);
  const size_t len = wide ? Zip64DescriptorSize : DataDescriptorSize;
  int64_t size = Stream.Size();
  constexpr size_t chunk = 1 << 16;
  std::string buf;
  uint64_t pos = DataStart;
  while (int64_t(pos + len) <= size) {
    size_t n = size_t(std::min<int64_t>(chunk + len - 1, size - int64_t(pos)));
    if (!ReadExact(Stream, int64_t(pos), buf, n)) return false;
    const auto* b = reinterpret_cast<const uint8_t*>(buf.data());
    for (size_t i = 0; i + len <= n; ++i) {
      if (b[i] != 'P' || LoadU32(b + i) != DataDescriptorSig) continue;
      const uint64_t csize = wide ? LoadU64(b + i + 8) : LoadU32(b + i + 8);
      if (csize != pos + i - DataStart) continue;
      H.Crc32 = LoadU32(b + i + 4);
      H.CompressedSize = csize;
      H.UncompressedSize = wide ? LoadU64(b + i + 16) : LoadU32(b + i + 12);
      H.DescriptorSize = uint32_t(len);
      return true;
    }
    if (n < chunk + len - 1) break;
    pos += chunk;
  }
  return false;
}

}  // namespace

bool TMoxZip::ScanLocalHeaders(TStream& Stream, std::vector<std::string>* CutOff) {
  FEntries->Clear();
  bool found = false;
  uint64_t p = 0, sum = 0;
  int count = 0;
  int64_t size = Stream.Size();
  while (count < INT_MAX) {
    TLocalFile h = ReadLocalHeaderIn(Stream, size, p, true, nullptr);
    if (h.LocalFileHeaderSignature != LocalFileHeaderSig) break;
    found = true;
    uint64_t dataStart = p + LocalFileHeaderSize + h.FilenameLength + h.ExtraFieldLength;
    uint64_t next = 0;
    // Only complete records become entries.
    if (((h.GeneralPurposeBitFlag & FlagDescriptor) && !FindDescriptor(Stream, dataStart, h)) ||
        h.CompressedSize > uint64_t(size) ||
        (next = dataStart + h.CompressedSize + h.DescriptorSize) > uint64_t(size)) {
      if (CutOff) CutOff->push_back(h.FileName);
      break;
    }
    TMoxZipEntriesEntry* entry = FEntries->Add();
    TCentralDirectoryFile& c = entry->CentralHeader;
    c.CentralFileHeaderSignature = CentralFileHeaderSig;
    c.VersionMadeBy = ZipVersion20;
    c.VersionNeededToExtract = h.VersionNeededToExtract;
    c.GeneralPurposeBitFlag = h.GeneralPurposeBitFlag;
    c.CompressionMethod = h.CompressionMethod;
    c.LastModFileTimeDate = h.LastModFileTimeDate;
    c.Crc32 = h.Crc32;
    c.CompressedSize = h.CompressedSize;
    c.UncompressedSize = h.UncompressedSize;
    c.FilenameLength = h.FilenameLength;
    c.InternalFileAttributes = h.VersionNeededToExtract;
    c.ExternalFileAttributes =
        (!h.FileName.empty() && h.FileName.back() == '/') ? faDirectory : faArchive;
    c.RelativeOffsetOfLocalHeader = p;
    c.FileName = h.FileName;
    // The local extra blocks but a Zip64 one: the directory gets its own.
    c.ExtraField = ExtraWithoutZip64(h.ExtraField);
    c.ExtraFieldLength = uint16_t(c.ExtraField.size());
    entry->SetLocal(std::move(h));
    entry->DeriveFromCentral();
    p = next;
    ++count;
    sum += entry->CentralRecordSize();
  }
  FEndRecord = {};
  FEndRecord.EndOfCentralDirSignature = EndOfCentralDirSig;
  FEndRecord.TotalEntriesOnThisDisk = FEndRecord.TotalEntries = uint64_t(count);
  FEndRecord.SizeOfTheCentralDirectory = sum;
  // The directory the scan built belongs where the scan stopped.
  FEndRecord.OffsetOfStartOfCentralDirectory = p;
  FEndRecordPos = p;
  FCommentPos = p;
  FHasEndRecord = false;
  FDirectoryExact = false;
  return found;
}

// --- lists and comment ----------------------------------------------------------

TStrings* TMoxZip::FileNames() {
  if (FNamesDirty) {
    FFileNames->BeginUpdate();
    FFileNames->Clear();
    for (int i = 0; i < FEntries->Count(); ++i) {
      const std::string& n = FEntries->Items(i)->FileName();
      FFileNames->Add(::GetFilePath(n) + ::GetFileName(n));
    }
    FFileNames->EndUpdate();
    FNamesDirty = false;
  }
  return FFileNames.get();
}

TStrings* TMoxZip::Comment() {
  FCommentLines->Clear();
  if (!FIsZipFile || FCommentBytes.empty()) return FCommentLines.get();
  std::string text = FCommentBytes.substr(0, FCommentBytes.find('\0'));
  size_t i = 0;
  while (i < text.size()) {
    size_t e = text.find_first_of("\r\n", i);
    if (e == std::string::npos) {
      FCommentLines->Add(text.substr(i));
      break;
    }
    FCommentLines->Add(text.substr(i, e - i));
    i = e + ((text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ? 2 : 1);
  }
  return FCommentLines.get();
}

void TMoxZip::SetComment(const TStrings& Value) {
  std::string text;
  for (int i = 0; i < Value.Count(); ++i) text += Value[i] + "\r\n";
  if (text == FCommentBytes) return;
  FCommentLines->Clear();
  if (!FArchiveStream || !FIsZipFile) return;
  CheckWritable();
  if (text.size() > MaxZipFieldLength)
    throw EZipError(zeLimit, "The archive comment is longer than 65,535 bytes");
  FlushPending();
  std::string old = FCommentBytes;
  FCommentBytes = text;
  try {
    // A directory that lies on disk as the entries have it stays; one built by
    // the scan, or one whose offsets count from data put before the archive, is
    // written out (a new end record would make readers misplace its records).
    if (FHasEndRecord && FDirectoryExact)
      WriteTail(FEndRecordPos, false);
    else
      WriteTail(FEndRecord.OffsetOfStartOfCentralDirectory, true);
  } catch (...) {
    FCommentBytes = old;
    throw;
  }
}
