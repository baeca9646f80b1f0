// Adding: files, folders and streams, read in pieces through the compressor.
// Fast adds write their records where the directory began and keep the archive
// sound while they run (see TPendingAppend); rebuilding adds pack the data first
// and then write a whole new archive. Either way a failed or cancelled add leaves
// the archive as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>

#include "platform/rtl/DebugLog.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "zip/MoxZip.h"
#include "zip/detail/ZipInternal.h"
#include "zip/detail/ZipPackPool.h"
#include "zip/detail/ZipPending.h"
#include "zip/detail/ZipTail.h"

namespace {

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

// A source file opened by its name exactly as given, so that a "\" in it stays
// a name character; reads in pieces and reports a failed read as an error.
class TSourceFile : public TStream {
 public:
  TSourceFile(int Fd, const std::string& Name) : FFd(Fd), FName(Name) {}
  ~TSourceFile() override { ::close(FFd); }
  TSourceFile(const TSourceFile&) = delete;
  TSourceFile& operator=(const TSourceFile&) = delete;
  int64_t Read(void* Buffer, int64_t Count) override {
    int64_t done = 0;
    while (done < Count) {
      ssize_t n = ::read(FFd, static_cast<char*>(Buffer) + done, size_t(Count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EZipError(zeIO, "Cannot read \"" + FName + "\": " + std::strerror(errno));
      if (n == 0) break;
      done += n;
    }
    return done;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    int whence = Origin == soBeginning ? SEEK_SET : (Origin == soCurrent ? SEEK_CUR : SEEK_END);
    off_t r = ::lseek(FFd, off_t(Offset), whence);
    return r < 0 ? -1 : int64_t(r);
  }

 private:
  int FFd;
  std::string FName;
};

}  // namespace

// Opens Path as given, else with "\" taken as a separator; false when neither
// exists. Pipes and devices are refused rather than read forever.
bool OpenSource(const std::string& Path, TSource& S) {
  std::string native = ToNativePath(Path);
  std::string name = Path;
  int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  S.Raw = fd >= 0 && native != Path;
  if (fd < 0 && errno == ENOENT && native != Path) {
    name = native;
    fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw EFOpenError("Cannot open file \"" + Path + "\". " + std::strerror(errno));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    ::close(fd);
    throw EFOpenError("Cannot open file \"" + Path + "\". Not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  S.File = std::make_unique<TSourceFile>(fd, Path);
  size_t slash = name.find_last_of('/');
  S.Rec.Name = slash == std::string::npos ? name : name.substr(slash + 1);
  S.Rec.Size = int64_t(st.st_size);
  S.Rec.Time = UnixToDateTime(st.st_mtim.tv_sec);
  S.Rec.Mode = int(st.st_mode);
  S.Rec.Attr = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
  if (!(st.st_mode & S_IWUSR)) S.Rec.Attr |= faReadOnly;
  if (!S.Rec.Name.empty() && S.Rec.Name[0] == '.') S.Rec.Attr |= faHidden;
  return true;
}

namespace {

// Runs F with the batch flag forced on, restoring it afterwards.
template <class F>
void Quietly(bool& InBatch, F&& Body) {
  bool saved = InBatch;
  InBatch = true;
  try {
    Body();
  } catch (...) {
    InBatch = saved;
    throw;
  }
  InBatch = saved;
}

}  // namespace

bool NeedsUtf8Flag(const std::string& S) {
  bool wide = false;
  for (size_t i = 0; i < S.size();) {
    unsigned char c = (unsigned char)S[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    wide = true;
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > S.size()) return false;
    uint32_t cp = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = (unsigned char)S[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return wide;
}

// --- the tail --------------------------------------------------------------------

std::vector<TMoxZipEntriesEntry*> TMoxZip::EntryList() const {
  std::vector<TMoxZipEntriesEntry*> list;
  list.reserve(FEntries->FItems.size());
  for (const auto& e : FEntries->FItems) list.push_back(e.get());
  return list;
}

void TMoxZip::WriteTail(uint64_t Start, bool WithDirectory) {
  TStream& s = *FArchiveStream;
  const std::vector<TMoxZipEntriesEntry*> entries =
      WithDirectory ? EntryList() : std::vector<TMoxZipEntriesEntry*>();
  const TTailPlan plan{entries, nullptr, Start, FEndRecord, FCommentBytes};
  TZipEndRecord e = FEndRecord;
  std::string ends;
  if (!WithDirectory) {
    // Everything before the end record stays as it is.
    e.ZipfileCommentLength = uint16_t(FCommentBytes.size());
    TByteWriter w;
    AppendEndRecord(w, e);
    ends = w.Data() + FCommentBytes;
  }
  const uint64_t end = Start + (WithDirectory ? TailSize(plan) : ends.size());
  CheckArchiveSize(end);
  const uint64_t oldSize = uint64_t(s.Size());
  TSpillStream old(SpillFolder());
  if (oldSize > Start) old.AppendFrom(s, Start, oldSize - Start);
  try {
    if (WithDirectory)
      WriteTailAt(s, Start, plan, e);
    else
      WriteStreamAt(s, Start, ends);
    SetStreamSize(s, end);
  } catch (...) {
    try {
      if (oldSize > Start) CopyStreamRange(old, 0, s, Start, oldSize - Start);
      SetStreamSize(s, oldSize);
    } catch (...) {
      // The write's own failure is the one to report; putting back the old end is best effort.
      DebugLogDropped("restoring the archive's end");
    }
    throw;
  }
  if (WithDirectory) {
    TailWritten(e, end);
  } else {
    FEndRecord = e;
    FCommentPos = FEndRecordPos + EndOfCentralDirSize;
  }
}

void TMoxZip::TailWritten(const TZipEndRecord& End, uint64_t StreamEnd) {
  FEndRecord = End;
  FEndRecordPos = StreamEnd - EndOfCentralDirSize - FCommentBytes.size();
  FCommentPos = FEndRecordPos + EndOfCentralDirSize;
  FHasEndRecord = true;
  FDirectoryExact = true;
  FDirectoryBytes = End.SizeOfTheCentralDirectory;
}

// --- names -------------------------------------------------------------------------

std::string TMoxZip::ConvertName(const std::string& Name, bool KeepBackslashes) const {
  std::string n = Name;
  if (!FStoreRelativePath) {
    size_t p = n.find_last_of(KeepBackslashes ? "/" : "\\/:");
    if (p != std::string::npos) n = n.substr(p + 1);
  }
  return KeepBackslashes ? PathToZipName(n) : ToZipName(n);
}

// --- the public adds -----------------------------------------------------------------

TMoxZipEntriesEntry* TMoxZip::AddFile(const std::string& AFileName) {
  return AddFile(AFileName, AFileName);
}

TMoxZipEntriesEntry* TMoxZip::AddFile(const std::string& AFileName,
                                      const std::string& NameInArchive) {
  CheckWritable();
  TSource src;
  if (!OpenAddSource(AFileName, src)) return nullptr;
  if (src.Rec.Attr & faDirectory)
    throw EFOpenError("Cannot open file \"" + AFileName + "\". Is a folder");
  // A name found on disk only with its "\" characters keeps them as characters
  // when it is also the stored name.
  const bool keep = src.Raw && NameInArchive == AFileName;
  TDateTime date = DosDateToDateTime(DateTimeToDosDate(src.Rec.Time));
  FProgressTotal = src.Rec.Size;
  TMoxZipEntriesEntry* entry = AddSource(NameInArchive, ConvertName(NameInArchive, keep),
                                         src.Rec.Attr, src.Rec.Mode, src.File.get(), date);
  if (OnAddItem) OnAddItem(this, NameInArchive);
  return entry;
}

TMoxZipEntriesEntry* TMoxZip::AddPath(const std::string& Path, const std::string& StoredName) {
  CheckWritable();
  TSource src;
  if (!OpenAddSource(Path, src)) return nullptr;
  const bool folder = (src.Rec.Attr & faDirectory) != 0;
  std::string name = StoredName;
  if (folder && (name.empty() || name.back() != '/')) name += '/';
  TDateTime date = DosDateToDateTime(DateTimeToDosDate(src.Rec.Time));
  FProgressTotal = folder ? 0 : src.Rec.Size;
  TMoxZipEntriesEntry* entry = AddSource(name, ConvertName(name, true), src.Rec.Attr, src.Rec.Mode,
                                         folder ? nullptr : src.File.get(), date);
  if (OnAddItem) OnAddItem(this, StoredName);
  return entry;
}

TMoxZipEntriesEntry* TMoxZip::AddStream(const std::string& Name, int Attr, TStream& Stream,
                                        TDateTime Date, int Mode) {
  CheckWritable();
  const int64_t size = Stream.Size(), pos = Stream.Position();
  // A stream that cannot tell its size (one that does not seek) may hold any.
  FProgressTotal = size >= 0 && pos >= 0 ? std::max<int64_t>(size - pos, 0) : 0;
  FSourceSizeUnknown = size < 0 || pos < 0;
  TMoxZipEntriesEntry* entry;
  try {
    entry = AddSource(Name, ConvertName(Name, false), Attr, Mode, &Stream, Date);
  } catch (...) {
    FSourceSizeUnknown = false;
    throw;
  }
  FSourceSizeUnknown = false;
  if (OnAddItem) OnAddItem(this, Name);
  return entry;
}

bool TMoxZip::AddFiles(const TStrings& List) {
  BeginUpdate();
  bool ok = true;
  try {
    std::vector<std::string> paths;
    for (int i = 0; i < List.Count(); ++i) paths.push_back(List[i]);
    AddEach(paths, [&](size_t i) { AddFile(paths[i]); });
  } catch (const EAbort&) {
    CancelUpdate();
    throw;
  } catch (const std::exception&) {
    ok = false;
  }
  try {
    EndUpdate();
  } catch (const std::exception&) {
    ok = false;
  }
  return ok;
}

void TMoxZip::BeginUpdate() {
  FInBatch = true;
}

void TMoxZip::EndUpdate() {
  FInBatch = false;
  FBatchCopy.reset();
  try {
    CommitPending(true);
  } catch (...) {
    FNamesDirty = true;
    SendChange(this, zcAdded);
    throw;
  }
  SendChange(this, zcAdded);
}

void TMoxZip::CancelUpdate() {
  FInBatch = false;
  RollbackPending();
  if (std::unique_ptr<TSpillStream> copy = std::move(FBatchCopy)) {
    try {
      CopyStreamRange(*copy, 0, *FArchiveStream, 0, uint64_t(copy->Size()));
      SetStreamSize(*FArchiveStream, uint64_t(copy->Size()));
    } catch (...) {
      ReloadAfterFailure();
      throw;
    }
    FIsZipFile = LoadDirectory(*FArchiveStream);
    FNamesDirty = true;
  }
}

void TMoxZip::FlushPending() {
  CommitPending(true);
}

// --- one add -------------------------------------------------------------------------

TMoxZipEntriesEntry* TMoxZip::AddSource(const std::string& Name, const std::string& ZipName,
                                        int Attr, int Mode, TStream* Source, TDateTime Date) {
  CheckWritable();
  CheckCancelHere();
  if (ZipName.empty())
    throw EZipError(zeLimit, "Cannot add \"" + Name + "\": the stored name is empty");
  if (ZipName.size() > MaxZipFieldLength)
    throw EZipError(zeLimit, "Cannot add " + Name + ": names are limited to 65,535 bytes");
  // Folder entries the name needs and the entry it replaces, all known up front so
  // that the limits are checked before anything is written.
  std::vector<std::string> folders;
  if (FStoreFolders && FStoreRelativePath) {
    for (size_t p = ZipName.find('/'); p != std::string::npos; p = ZipName.find('/', p + 1)) {
      std::string prefix = ZipName.substr(0, p + 1);
      if (prefix == ZipName) break;
      if (FEntries->IndexOfExact(prefix) < 0) folders.push_back(prefix);
    }
  }
  int replaced = FEntries->IndexOfExact(ZipName);
  if (uint64_t(FEntries->Count()) - (replaced >= 0 ? 1 : 0) + folders.size() + 1 >
      uint64_t(INT_MAX))
    throw EZipError(zeLimit, "Cannot add " + Name + ": an archive holds at most " +
                                 std::to_string(INT_MAX) + " entries here");
  if (FSaveMethod == FastSave)
    return AddFast(Name, ZipName, folders, replaced, Attr, Mode, Source, Date);
  return AddRebuilding(Name, ZipName, folders, replaced, Attr, Mode, Source, Date);
}

std::unique_ptr<TMoxZipEntriesEntry> TMoxZip::NewEntry(const std::string& ZipName, int Attr,
                                                       int Mode, TDateTime Date) const {
  auto entry = std::make_unique<TMoxZipEntriesEntry>(FEntries.get());
  if (Mode < 0) {
    if (Attr & faDirectory)
      Mode = int(UnixDirectory | 0755);
    else
      Mode = int(UnixRegular | ((Attr & faReadOnly) ? 0444 : 0644));
  }
  TCentralDirectoryFile& c = entry->CentralHeader;
  c.CentralFileHeaderSignature = CentralFileHeaderSig;
  c.VersionMadeBy = VersionMadeByUnix;  // the mode travels in the upper bits
  c.VersionNeededToExtract = ZipVersion20;
  c.GeneralPurposeBitFlag = NeedsUtf8Flag(ZipName) ? FlagUtf8 : 0;
  c.CompressionMethod = MethodStored;  // until data comes
  c.LastModFileTimeDate = DateTimeToDosDate(Date);
  c.FilenameLength = uint16_t(ZipName.size());
  c.ExternalFileAttributes =
      uint32_t(Mode & 0xFFFF) << UnixModeShift | (uint32_t(Attr) & DosAttributeMask);
  c.FileName = ZipName;
  entry->SetLocal(LocalHeaderFor(c));
  entry->DeriveFromCentral();
  entry->SetGivenTime(Date);
  return entry;
}

// Sets what packing found into both headers of Entry.
static void SetPacked(TMoxZipEntriesEntry& Entry, TLocalFile& Local, const TPackResult& R) {
  TCentralDirectoryFile& c = Entry.CentralHeader;
  c.CompressionMethod = Local.CompressionMethod = R.Method;
  c.Crc32 = Local.Crc32 = R.Crc;
  c.CompressedSize = Local.CompressedSize = R.PackedSize;
  c.UncompressedSize = Local.UncompressedSize = R.Size;
}

TPackResult TMoxZip::Pack(TStream& Source, TStream& Sink, uint64_t MaxSize) {
  TCodecHooks hooks;
  hooks.BetweenPieces = [this] { CheckCancelHere(); };
  hooks.OnPiece = [this](uint64_t Done) { Progress(int64_t(Done), FProgressTotal); };
  hooks.OnOutputBuffer = [this](uint64_t In) {
    if (!OnCompressFile) return;
    int current, total;
    ScaleProgress(In, uint64_t(std::max<int64_t>(FProgressTotal, 0)), current, total);
    OnCompressFile(this, current, total);
  };
  // A file a worker of the batch packs: the same hook calls, made here in order.
  if (auto* ahead = dynamic_cast<TPackedSource*>(&Source);
      ahead && ahead->Replays(FCompressionType))
    return ahead->Replay(Sink, hooks);
  return PackStream(Source, Sink, ZlibLevel(FCompressionType), MaxSize, hooks);
}

std::function<TPackResult(TStream&, TStream&, const TCodecHooks&)> TMoxZip::Packer() const {
  // Workers take only files within the batch's budget, far below 4 GiB, whose
  // headers have no Zip64 room: the cap is the one the writer sets for them.
  return [level = ZlibLevel(FCompressionType)](TStream& Source, TStream& Sink,
                                               const TCodecHooks& Hooks) {
    return PackStream(Source, Sink, level, uint64_t(Zip64Escape32) - 1, Hooks);
  };
}

TMoxZipEntriesEntry* TMoxZip::AddFast(const std::string& Name, const std::string& ZipName,
                                      const std::vector<std::string>& Folders, int Replaced,
                                      int Attr, int Mode, TStream* Source, TDateTime Date) {
  const TFastAddMark mark = BeginFastAdd();
  TMoxZipEntriesEntry* entry = nullptr;
  try {
    try {
      for (const std::string& folder : Folders)
        AppendEntry(NewEntry(folder, faDirectory, int(UnixDirectory | 0755), Now()), nullptr);
      entry = AppendEntry(NewEntry(ZipName, Attr, Mode, Date), Source);
    } catch (const EZipError& e) {
      if (e.Code() != zeIO && e.Code() != zeLimit) throw;
      throw EZipError(e.Code(), "Cannot add " + Name + ": " + e.what());
    }
    TMoxZipEntriesEntry* old = Replaced >= 0 ? FEntries->Items(Replaced) : nullptr;
    CheckArchiveSize(PendingSize(old));
    if (old) MovePendingHole(Replaced);
    if (mark.Own) {
      try {
        CommitPending(false);
      } catch (const EZipError& e) {
        if (e.Code() != zeIO) throw;
        throw EZipError(e.Code(), "Cannot add " + Name + ": " + e.what());
      }
    }
  } catch (...) {
    UndoFastAdd(mark);
    throw;
  }
  FNamesDirty = true;
  if (!FInBatch) {
    for (size_t i = 0; i < Folders.size(); ++i) SendChange(this, zcAdded);
    SendChange(this, zcAdded);
  }
  return entry;
}

TMoxZipEntriesEntry* TMoxZip::AddRebuilding(const std::string& Name, const std::string& ZipName,
                                            const std::vector<std::string>& Folders, int Replaced,
                                            int Attr, int Mode, TStream* Source, TDateTime Date) {
  FlushPending();
  // A batch of rebuilding adds keeps a copy of the archive as it was, to be put
  // back when the batch is cancelled.
  if (FInBatch && !FBatchCopy) {
    auto copy = std::make_unique<TSpillStream>(SpillFolder());
    CopyStreamRange(*FArchiveStream, 0, *copy, 0, uint64_t(FArchiveStream->Size()));
    FBatchCopy = std::move(copy);
  }
  // The data is packed before anything changes, so that a failure or a cancel
  // while reading costs nothing.
  auto fresh = NewEntry(ZipName, Attr, Mode, Date);
  TSpillStream packed(SpillFolder());
  if (Source) {
    TPackResult r;
    try {
      r = Pack(*Source, packed, UINT64_MAX);
    } catch (const EZipError& e) {
      if (e.Code() != zeIO && e.Code() != zeLimit) throw;
      throw EZipError(e.Code(), "Cannot add " + Name + ": " + e.what());
    }
    SetPacked(*fresh, *fresh->FLocal, r);
    fresh->DeriveFromCentral();
  }
  // The archive the add ends with must be allowed before its first step.
  uint64_t records = LocalHeaderLength(*fresh->FLocal) + fresh->PackedSize(), central = 0;
  central += fresh->CentralRecordSize();
  for (const std::string& f : Folders) {
    records += LocalFileHeaderSize + f.size();
    central += CentralFileHeaderSize + f.size();
  }
  CheckArchiveSize(RebuiltSize(Replaced, records, central, Folders.size() + 1));
  // Past this point the steps are committed one by one: no cancel any more.
  FPastUndo = true;
  bool changed = false;
  try {
    for (const std::string& folder : Folders) {
      auto f = NewEntry(folder, faDirectory, int(UnixDirectory | 0755), Now());
      Rebuild(f.get(), nullptr, false);
      f->FTimeGiven = false;  // the rebuilt archive's DOS date-time
      FEntries->FItems.push_back(std::move(f));
      FNamesDirty = true;
      if (!FInBatch) SendChange(this, zcAdded);
    }
    if (Replaced >= 0) {
      changed = true;
      Quietly(FInBatch, [&] { RemoveEntry(Replaced); });
    }
    packed.SetPosition(0);
    Rebuild(fresh.get(), &packed, false);
  } catch (...) {
    FPastUndo = false;
    FNamesDirty = true;
    if (changed && !FInBatch) SendChange(this, zcAdded);
    throw;
  }
  FPastUndo = false;
  fresh->FTimeGiven = false;
  FEntries->FItems.push_back(std::move(fresh));
  FNamesDirty = true;
  if (!FInBatch) SendChange(this, zcAdded);
  return FEntries->FItems.back().get();
}

// --- the pending append -----------------------------------------------------------------

// The sink packing writes into: the archive stream from a position on, keeping
// the guard ahead of what it writes.
class TMoxZip::TAppender : public TStream {
 public:
  TAppender(TMoxZip& Zip, uint64_t Pos) : FZip(Zip), FPos(Pos) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    FZip.GuardRoom(FPos + uint64_t(Count));
    WriteStreamAt(*FZip.FArchiveStream, FPos, Buffer, size_t(Count));
    FPos += uint64_t(Count);
    return Count;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    return Origin == soCurrent && Offset == 0 ? int64_t(FPos) : -1;
  }

 private:
  TMoxZip& FZip;
  uint64_t FPos;
};

void TMoxZip::BeginPending() {
  TStream& s = *FArchiveStream;
  auto p = std::make_unique<TPendingAppend>(SpillFolder());
  p->Start = p->Next = FEndRecord.OffsetOfStartOfCentralDirectory;
  p->OldSize = uint64_t(std::max<int64_t>(s.Size(), 0));
  p->Before = EntryList();
  // Only a file outlives a killed process; other streams need no guard.
  p->Guarded = dynamic_cast<TFileStream*>(&s) != nullptr;
  // A directory that lies on disk as the entries say is copied as it is, by the
  // system, and comes back from that copy on an undo; only what follows it is
  // kept here. Any other directory is written from the entries.
  if (p->Guarded && FHasEndRecord && FDirectoryExact && p->Start + FDirectoryBytes <= p->OldSize) {
    p->RawGuard = true;
    p->DirBytes = p->RecordBytes = FDirectoryBytes;
  } else {
    for (const TMoxZipEntriesEntry* e : p->Before) p->RecordBytes += e->CentralRecordSize();
  }
  // Room for the end records wherever the guard goes (past 4 GiB they are Zip64).
  if (p->Guarded)
    p->GuardSize = p->RecordBytes + Zip64EndRecordSize + Zip64LocatorSize + EndOfCentralDirSize +
                   FCommentBytes.size();
  p->OldTailFrom = p->Start + p->DirBytes;
  if (p->OldSize > p->OldTailFrom)
    p->OldTail.AppendFrom(s, p->OldTailFrom, p->OldSize - p->OldTailFrom);
  FPending = std::move(p);
}

// Before data reaches End, makes sure a copy of the directory as it was lies past
// it: written first beyond the old end (the old directory stays in use until the
// copy is written), and moved further out when the data catches up with it. The
// space in between stays a hole in the file until data fills it. Positioned
// writes in this order are enough: a killed process loses none of the writes it
// completed, so no flush to the disk is needed between the steps.
void TMoxZip::GuardRoom(uint64_t End) {
  TPendingAppend& p = *FPending;
  if (!p.Guarded || (p.GuardPos != 0 && End <= p.GuardPos)) return;
  const uint64_t slack = std::max<uint64_t>(8 << 20, 4 * p.GuardSize);
  const uint64_t low = std::max(End, p.GuardPos ? p.GuardPos + p.GuardSize : p.OldSize);
  const uint64_t pos = std::max(low, std::max(End, p.ExpectEnd) + slack);
  TStream& s = *FArchiveStream;
  TZipEndRecord e;
  if (p.RawGuard) {
    // From where the directory is now: its place, or the guard before this one.
    CopyStreamRange(s, p.GuardPos ? p.GuardPos : p.Start, s, pos, p.DirBytes);
    WriteStreamAt(s, pos + p.DirBytes,
                  EndRecords(FEndRecord, p.Before.size(), p.DirBytes, pos, FCommentBytes, e));
  } else {
    WriteTailAt(s, pos, {p.Before, nullptr, pos, FEndRecord, FCommentBytes}, e);
  }
  p.GuardPos = pos;
}

TMoxZipEntriesEntry* TMoxZip::AppendEntry(std::unique_ptr<TMoxZipEntriesEntry> Entry,
                                          TStream* Source) {
  TPendingAppend& p = *FPending;
  const uint64_t off = p.Next;
  Entry->SetHeaderOffset(off);
  TLocalFile& local = *Entry->FLocal;
  const uint64_t hint = Source ? uint64_t(std::max<int64_t>(FProgressTotal, 0)) : 0;
  // The CRC and sizes go into the header once the data is written, over the same
  // bytes: a source whose data may reach 4 GiB (packed data can be a little
  // larger than its source), or whose size is not known, gets the room of a
  // Zip64 block now, so that no data has to move afterwards.
  local.Zip64 = (Source && FSourceSizeUnknown) || NeedsZip64(hint + (hint >> 10) + 1024);
  if (local.Zip64)
    local.VersionNeededToExtract = Entry->CentralHeader.VersionNeededToExtract = ZipVersion45;
  TByteWriter w;
  AppendLocalHeader(w, local);
  p.ExpectEnd = off + w.Data().size() + hint + hint / 256 + 1024;
  TAppender out(*this, off);
  p.Written = true;
  out.Write(w.Data().data(), int64_t(w.Data().size()));
  if (Source) {
    // Without that room, data that grew to 4 GiB while it was read is refused.
    TPackResult r;
    try {
      r = Pack(*Source, out, local.Zip64 ? UINT64_MAX : uint64_t(Zip64Escape32) - 1);
    } catch (const EZipError& e) {
      if (e.Code() != zeLimit) throw;
      throw EZipError(zeLimit, "the source grew to 4 GiB or more while it was read");
    }
    SetPacked(*Entry, local, r);
    if (r.Size > 0) {
      w.Data().clear();
      AppendLocalHeader(w, local);  // the same length as before
      WriteStreamAt(*FArchiveStream, off, w.Data());
    }
    const TDateTime given = Entry->FGivenTime;  // the fast path keeps it unrounded
    Entry->DeriveFromCentral();
    Entry->SetGivenTime(given);
  }
  // From now on the header is what lies on disk (its Zip64 block in the extra).
  TLocalFile written;
  ParseLocalHeader(reinterpret_cast<const uint8_t*>(w.Data().data()), w.Data().size(), written);
  p.Next = off + w.Data().size() + Entry->PackedSize();
  Entry->SetLocal(std::move(written));
  p.RecordBytes += Entry->CentralRecordSize();
  FEntries->FItems.push_back(std::move(Entry));
  return FEntries->FItems.back().get();
}

void TMoxZip::MovePendingHole(int Index) {
  TPendingAppend& p = *FPending;
  TMoxZipEntriesEntry* old = FEntries->Items(Index);
  p.Holes.push_back({old->HeaderOffset(), old->LocalRecordSize()});
  p.HoleBytes += old->LocalRecordSize();
  p.RecordBytes -= old->CentralRecordSize();
  p.Removed.push_back(std::move(FEntries->FItems[size_t(Index)]));
  FEntries->FItems.erase(FEntries->FItems.begin() + Index);
  FEntries->Changed();
}

TMoxZip::TFastAddMark TMoxZip::BeginFastAdd() {
  const bool own = !FInBatch;
  if (!FPending) BeginPending();
  return {own, FPending->Next, FEntries->FItems.size(), FReloads};
}

void TMoxZip::UndoFastAdd(const TFastAddMark& Mark) {
  if (Mark.Own) {
    RollbackPending();
  } else if (FPending) {
    // Only this add goes: what it wrote past the mark is overwritten or cut, or,
    // when the batch holds nothing else, the old bytes come back now.
    TPendingAppend& p = *FPending;
    p.Next = Mark.Next;
    for (size_t i = Mark.Count; i < FEntries->FItems.size(); ++i)
      p.RecordBytes -= FEntries->FItems[i]->CentralRecordSize();
    FEntries->FItems.resize(Mark.Count);
    FEntries->Changed();
    if (FEntries->FItems.size() == p.Before.size() && p.Holes.empty()) RollbackPending();
  }
  FNamesDirty = true;
  // A stream that refused the undo was read again: its listing changed.
  if (FReloads != Mark.Reloads && !FInBatch) SendChange(this, zcAdded);
}

uint64_t TMoxZip::PendingSize(const TMoxZipEntriesEntry* AlsoRemoved) const {
  const TPendingAppend& p = *FPending;
  uint64_t start = p.Next - p.HoleBytes, records = p.RecordBytes, count = FEntries->FItems.size();
  if (AlsoRemoved) {
    start -= AlsoRemoved->LocalRecordSize();
    records -= AlsoRemoved->CentralRecordSize();
    --count;
  }
  return start + records + EndRecordsSize(FEndRecord, count, records, start, FCommentBytes);
}

void TMoxZip::CommitPending(bool CheckSize) {
  if (!FPending) return;
  TPendingAppend& p = *FPending;
  try {
    if (FEntries->FItems.size() == p.Before.size() && p.Holes.empty()) {
      RollbackPending();  // nothing was added: the old bytes, not a new directory
      return;
    }
    if (CheckSize) CheckArchiveSize(PendingSize(nullptr));
    TStream& s = *FArchiveStream;
    if (!p.Holes.empty()) {
      bool inPlace = true;
      for (const auto& removed : p.Removed) inPlace = inPlace && Compactable(*removed, p.Next);
      if (inPlace)
        Compact(p.Holes, p.Next, false);
      else
        Rebuild(nullptr, nullptr, false);
    } else if (p.RawGuard && p.GuardPos) {
      // The old records are on disk as they were: copied from the guard by the
      // system, the new ones after them.
      std::vector<TMoxZipEntriesEntry*> added;
      for (size_t i = p.Before.size(); i < FEntries->FItems.size(); ++i)
        added.push_back(FEntries->FItems[i].get());
      const TTailPlan plan{added, nullptr, p.Next, FEndRecord, FCommentBytes};
      const uint64_t dirSize = p.DirBytes + RecordsSize(plan);
      TZipEndRecord e;
      const std::string ends =
          EndRecords(FEndRecord, FEntries->FItems.size(), dirSize, p.Next, FCommentBytes, e);
      const uint64_t end = p.Next + dirSize + ends.size();
      // The new directory must not cover the guard while the guard is in use.
      p.ExpectEnd = end;
      GuardRoom(end);
      CopyStreamRange(s, p.GuardPos, s, p.Next, p.DirBytes);
      WriteRecordsAt(s, p.Next + p.DirBytes, plan);
      WriteStreamAt(s, p.Next + dirSize, ends);
      SetStreamSize(s, end);
      TailWritten(e, end);
    } else {
      const TTailPlan plan{EntryList(), nullptr, p.Next, FEndRecord, FCommentBytes};
      const uint64_t end = p.Next + TailSize(plan);
      p.ExpectEnd = end;
      GuardRoom(end);
      TZipEndRecord e;
      WriteTailAt(s, p.Next, plan, e);
      SetStreamSize(s, end);
      TailWritten(e, end);
    }
    FPending.reset();
  } catch (...) {
    RollbackPending();
    throw;
  }
}

void TMoxZip::RollbackPending() {
  if (!FPending) return;
  std::unique_ptr<TPendingAppend> p = std::move(FPending);
  // The entries as they were, in their order; the added ones go.
  std::map<TMoxZipEntriesEntry*, std::unique_ptr<TMoxZipEntriesEntry>> owned;
  for (auto& e : FEntries->FItems) owned[e.get()] = std::move(e);
  for (auto& e : p->Removed) owned[e.get()] = std::move(e);
  FEntries->Clear();
  for (TMoxZipEntriesEntry* e : p->Before) FEntries->FItems.push_back(std::move(owned[e]));
  FNamesDirty = true;
  if (!p->Written) return;
  try {
    // The guard, past the old end, stays the archive's directory until the cut.
    TStream& s = *FArchiveStream;
    if (p->RawGuard && p->GuardPos) CopyStreamRange(s, p->GuardPos, s, p->Start, p->DirBytes);
    if (p->OldSize > p->OldTailFrom)
      CopyStreamRange(p->OldTail, 0, s, p->OldTailFrom, p->OldSize - p->OldTailFrom);
    SetStreamSize(s, p->OldSize);
  } catch (...) {
    // Putting back the old end is best effort; the directory is read again instead.
    DebugLogDropped("restoring the archive's end");
    ReloadAfterFailure();
  }
}
