// The archive engine: TMoxZip opens a ZIP archive held in a file or in a caller's
// seekable stream, lists it, extracts, adds and removes entries in place or by
// rebuilding, and tells listeners about every change through DoZipChange.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "zip/ZipCodec.h"
#include "zip/ZipErrors.h"
#include "zip/ZipRecords.h"

enum TZipSaveMethod { FastSave, RebuildAll };
enum TZipCompressionType { ctNormal, ctMaximum, ctFast, ctSuperFast, ctNone, ctUnknown };
enum TOverwriteAction { oaSkip, oaSkipAll, oaOverwrite, oaOverwriteAll };

// Change codes sent through DoZipChange.
constexpr int zcClosed = 0;
constexpr int zcLoaded = 1;
constexpr int zcAdded = 2;
constexpr int zcRemoved = 3;

using TOnDecompressFile = std::function<void(TObject* Sender, int Current, int Total)>;
using TOnCompressFile = std::function<void(TObject* Sender, int Current, int Total)>;
using TOnZipOpen = std::function<void(TObject* Sender, int Current, int Total)>;
using TOnZipChange = std::function<void(TObject* Sender, int ChangeType)>;
using TOnAddItem = std::function<void(TObject* Sender, const std::string& ItemName)>;
using TOnRebuildZip = std::function<void(TObject* Sender, int Current, int Total)>;
using TOnRemoveItems = std::function<void(TObject* Sender, int Current, int Total)>;
// Bytes of the running operation processed so far, of Total (0 when not known):
// source bytes read for adds, entry bytes written for extraction and tests, record
// bytes moved for rebuilds and removals. Fired once per piece of data, so that a
// bar can move within one large entry.
using TOnZipProgress = std::function<void(TObject* Sender, int64_t Done, int64_t Total)>;
using TOnOverwriteFile =
    std::function<void(TObject* Sender, std::string& FileName, TOverwriteAction& Action)>;

class TMoxZip;
class TPackPool;
struct TSource;
class TMoxZipEntries;
class TTargetFolder;
class TSpillStream;
class TEntryBlock;

// Name conversions. ToZipName: forward slashes, no drive, server, share or leading
// "/". ToDosName: the same with "\". GetFileName/GetFilePath split after the last
// separator ("\", "/" or ":") and keep server and share parts.
std::string ToZipName(const std::string& Name);
std::string ToDosName(const std::string& Name);
std::string GetFileName(const std::string& Name);
std::string GetFilePath(const std::string& Name);
// ToZipName for a name whose "\" characters belong to its names (a path found on
// disk as given): only "/" separates folders.
std::string PathToZipName(const std::string& Name);
// The stored name as a path below a target folder: separators of either kind, no
// empty, "." or ".." parts, no drive, no NUL. Empty when nothing is left.
std::string SafeRelativePath(const std::string& Stored);
// A new, empty, uniquely named ".tmp" file in the temporary folder; Name is set to
// its full path (or to the current folder when none can be created).
void MakeTempFileName(std::string& Name);

// One entry of the open archive. Every value but ModifiedTime comes from the
// entry's central record.
class TMoxZipEntriesEntry : public TObject {
 public:
  explicit TMoxZipEntriesEntry(TMoxZipEntries* ACollection) : FCollection(ACollection) {}

  // The entries of a directory read share one allocation (ZipEntryBlock.h).
  static void* operator new(size_t Size);
  static void* operator new(size_t Size, TEntryBlock* Block);
  static void operator delete(void* P);
  static void operator delete(void* P, TEntryBlock* Block);

  TCentralDirectoryFile CentralHeader;
  // The local header: fixed part, name and extra field; signature 0 when there is
  // none. Read from the archive the first time it is asked for.
  const TLocalFile& LocalHeader() const;

  const std::string& FileName() const { return CentralHeader.FileName; }
  const std::string& EntryComment() const { return CentralHeader.FileComment; }
  uint64_t PackedSize() const { return CentralHeader.CompressedSize; }
  uint64_t UnpackedSize() const { return CentralHeader.UncompressedSize; }
  uint32_t CrcValue() const { return CentralHeader.Crc32; }
  uint32_t ExternalAttributes() const { return CentralHeader.ExternalFileAttributes; }
  uint16_t Method() const { return CentralHeader.CompressionMethod; }
  uint64_t HeaderOffset() const { return CentralHeader.RelativeOffsetOfLocalHeader; }
  void SetHeaderOffset(uint64_t Value) { CentralHeader.RelativeOffsetOfLocalHeader = Value; }
  bool Encrypted() const { return FEncrypted; }
  bool Folder() const { return FFolder; }
  // The date-time an add was given, else the stored DOS date-time.
  TDateTime ModifiedTime() const;
  TZipCompressionType PackLevel() const { return FPackLevel; }
  // Host byte of "version made by" 3: the upper 16 bits carry a Unix mode.
  bool MadeOnUnix() const { return (CentralHeader.VersionMadeBy >> 8) == HostUnix; }
  // The Unix mode of the external attributes (0 when the entry carries none).
  uint32_t UnixMode() const;
  // A symbolic link (Unix file type 0120000): its data is the link's target.
  bool SymbolicLink() const;

  // Bytes of the local record on disk: header, name, extra, data, descriptor.
  uint64_t LocalRecordSize() const;
  // Bytes of the central record as written: 46 plus name, extra, comment and the
  // Zip64 block its values need.
  uint64_t CentralRecordSize() const;

  TMoxZipEntries* Collection() const { return FCollection; }
  int Index() const;

 private:
  friend class TMoxZip;
  friend class TMoxZipEntries;
  // Derives Encrypted, Folder and PackLevel from the central record; the time
  // is the stored one again.
  void DeriveFromCentral();
  // The modification time as an add was given it (finer than the DOS form).
  void SetGivenTime(TDateTime Time) {
    FGivenTime = Time;
    FTimeGiven = true;
  }

  TMoxZipEntries* FCollection;
  // The local header once read (none while unknown: most entries never need it).
  mutable std::unique_ptr<TLocalFile> FLocal;
  TLocalFile& SetLocal(TLocalFile Header) const {
    FLocal = std::make_unique<TLocalFile>(std::move(Header));
    return *FLocal;
  }
  bool FEncrypted = false;
  bool FFolder = false;
  bool FTimeGiven = false;
  TZipCompressionType FPackLevel = ctUnknown;
  TDateTime FGivenTime = 0;
};

// The directory of the open archive, in directory order; owned by its TMoxZip.
class TMoxZipEntries : public TObject {
 public:
  explicit TMoxZipEntries(TMoxZip* AOwner) : FOwner(AOwner) {}
  TMoxZipEntries(const TMoxZipEntries&) = delete;
  TMoxZipEntries& operator=(const TMoxZipEntries&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EListError for an index outside 0 .. Count - 1.
  TMoxZipEntriesEntry* Items(int Index) const;
  TMoxZipEntriesEntry* operator[](int Index) const { return Items(Index); }
  // The first entry whose stored name equals ToZipName(Name), letter case ignored;
  // -1 when none does.
  int IndexOf(const std::string& Name) const;
  // The first entry whose stored name is exactly ZipName, or -1. Repeated
  // lookups in a large directory go through an index of the names.
  int IndexOfExact(const std::string& ZipName) const;
  TMoxZip* Owner() const { return FOwner; }

 private:
  friend class TMoxZip;
  friend class TMoxZipEntriesEntry;
  // A new entry at the end, in Block when it has room.
  TMoxZipEntriesEntry* Add(TEntryBlock* Block = nullptr);
  void Delete(int Index);
  void Clear() {
    FItems.clear();
    Changed();
  }
  // After any change of the list but entries appended at its end.
  void Changed() const {
    FByName.clear();
    FIndexed = 0;
    FLookups = 0;
  }

  TMoxZip* FOwner;
  std::vector<std::unique_ptr<TMoxZipEntriesEntry>> FItems;
  // Hashes of the names of the entries [0, FIndexed) to their indexes; built
  // once lookups repeat, extended as entries are appended. Every hit is checked
  // against the entry's name.
  mutable std::unordered_multimap<size_t, int> FByName;
  mutable size_t FIndexed = 0;
  mutable int FLookups = 0;  // since the last change
};

// One entry of an extraction of several, and where it goes: a path below the
// target folder ("/" or "\" separate folders; no "..").
struct TExtractItem {
  int Index = 0;
  std::string Path;
};

enum TExtractOutcome { eoWritten, eoSkipped, eoFailed };

// One disk file or folder of a batch add and the name it is stored under, in
// which only "/" separates folders (see AddPath).
struct TAddItem {
  std::string Path;
  std::string StoredName;
  // For a folder met on a walk: an entry of its name already there (letter case
  // ignored) is kept as it is instead of being replaced.
  bool KeepExisting = false;
};

// What an extraction of several entries did; filled as it goes, so that it also
// tells what happened before a cancel.
struct TExtractReport {
  int Written = 0;
  int Skipped = 0;  // left alone by the overwrite decision
  std::vector<TZipFailure> Failures;
  // After each item, on the calling thread.
  std::function<void(const TExtractItem& Item, TExtractOutcome Outcome)> OnItem;
};

class TMoxZip : public TComponent {
 public:
  explicit TMoxZip(TComponent* AOwner = nullptr);
  ~TMoxZip() override;

  // Published properties, in their streaming order.
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  bool IsZipFile() const { return FIsZipFile; }
  void SetIsZipFile(bool) {}
  TZipSaveMethod SaveMethod() const { return FSaveMethod; }
  void SetSaveMethod(TZipSaveMethod Value) { FSaveMethod = Value; }
  bool StoreRelativePath() const { return FStoreRelativePath; }
  void SetStoreRelativePath(bool Value) { FStoreRelativePath = Value; }
  bool StoreFolders() const { return FStoreFolders; }
  void SetStoreFolders(bool Value) { FStoreFolders = Value; }
  TZipCompressionType CompressionType() const { return FCompressionType; }
  void SetCompressionType(TZipCompressionType Value);
  // The archive comment as lines; the list belongs to the component.
  TStrings* Comment();
  // Rewrites the archive comment (each line followed by CR LF).
  void SetComment(const TStrings& Value);
  // One line per entry: path with "\" separators; the list belongs to the component.
  TStrings* FileNames();
  void SetFileNames(const TStrings&) {}
  bool UseTempFiles() const { return FUseTempFiles; }
  void SetUseTempFiles(bool Value) { FUseTempFiles = Value; }
  TOverwriteAction OverwriteAction() const { return FOverwriteAction; }
  void SetOverwriteAction(TOverwriteAction Value) { FOverwriteAction = Value; }
  std::string ComponentVersion() const { return "2.0"; }
  void SetComponentVersion(const std::string&) {}
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool ApplyAtributes() const { return FApplyAtributes; }
  void SetApplyAtributes(bool Value) { FApplyAtributes = Value; }
  // Threads that read and pack the files of a batch add (AddFiles, AddPaths,
  // AddTree) while the calling thread writes them in order: one per core, at
  // most this many (0: no limit; 1: the calling thread alone). The archive
  // written and the events sent are the same whatever the number.
  int MaxThreads() const { return FMaxThreads; }
  void SetMaxThreads(int Value) { FMaxThreads = Value < 0 ? 0 : Value; }

  TOnDecompressFile OnDecompressFile;
  TOnCompressFile OnCompressFile;
  TOnZipChange OnZipChange;
  TOnZipOpen OnZipOpen;
  TOnAddItem OnAddItem;
  TOnRebuildZip OnRebuildZip;
  TOnRemoveItems OnRemoveItems;
  TOnOverwriteFile OnOverwriteFile;
  TOnZipProgress OnProgress;

  bool Active() const { return FIsZipFile; }
  void SetActive(bool Value);

  // Public state.
  TMoxZipEntries* Entries() const { return FEntries.get(); }
  // True when the directory came from a scan of local headers or an entry's local
  // header is missing. The first call checks the local headers (one pass over
  // the archive); opening reads only the directory.
  bool EntriesDamaged() const;
  // True when the archive's own directory was missing or unreadable and the
  // entries come from a scan of the local records. Known from opening, without
  // reading anything: what a listing or a row change can afford to show.
  bool DirectoryRebuilt() const { return FDirectoryRebuilt; }
  bool InBatch() const { return FInBatch; }
  // The stream holding the open archive (none when closed). It belongs to the
  // component unless StreamIsExternal.
  TStream* ArchiveStream() const { return FArchiveStream; }
  bool StreamIsExternal() const { return FStreamIsExternal; }
  const TZipEndRecord& EndRecord() const { return FEndRecord; }
  uint64_t EndRecordPos() const { return FEndRecordPos; }
  uint64_t CommentPos() const { return FCommentPos; }
  // The archive comment exactly as stored.
  const std::string& CommentBytes() const { return FCommentBytes; }
  // The code of the last change notification sent (-1 before the first).
  int LastChange() const { return FLastChange; }

  // Opens the named file (read-only files for reading only). Raises
  // 'File "<name>" not found!' when it does not exist.
  void Open(const std::string& AFileName);
  // Opens the archive in a caller's stream. A stream that holds an archive stays
  // the caller's; one that does not is freed by the component and must not be
  // used afterwards.
  void Open(TStream* Stream);
  void Close();

  // Extracts entry Index to FileName after the overwrite decision. The data goes
  // into the file only once it is complete and its CRC-32 matches: a failure
  // leaves an existing file as it was and no new file behind.
  void ExtractToFile(int Index, const std::string& AFileName);
  // Writes entry Index's data at Stream's position in pieces; the CRC-32 is
  // checked at the end (a mismatch raises after the data was written).
  void ExtractToStream(int Index, TStream& Stream);
  // Extracts entry Index to Path below Folder (after the overwrite decision, with
  // the full name): the folders on the way are opened or created without
  // following symbolic links, so nothing is written outside Folder; a link in the
  // way raises EZipError (zeUnsafe). Symbolic-link entries become links only when
  // they stay inside Folder. False when the overwrite decision skipped it.
  bool ExtractToFolder(int Index, const std::string& Folder, const std::string& Path);
  // ExtractToFolder for every item in order. An entry that fails does not stop
  // the others: at the end one EZipExtractError names every failed entry. A
  // cancel stops at once (EAbort); the files already written stay.
  void ExtractItems(const std::vector<TExtractItem>& Items, const std::string& Folder,
                    TExtractReport* Report = nullptr);

  // Adds a disk file; none when it does not exist, an error for a folder.
  TMoxZipEntriesEntry* AddFile(const std::string& AFileName);
  TMoxZipEntriesEntry* AddFile(const std::string& AFileName, const std::string& NameInArchive);
  // Adds the file at Path under StoredName, a stored name in which only "/"
  // separates folders; a folder at Path gives its folder entry alone.
  TMoxZipEntriesEntry* AddPath(const std::string& Path, const std::string& StoredName);
  // Adds every file of the list as one batch; false when one failed (the error is
  // swallowed; the files added before it stay). A cancel undoes the whole batch
  // and raises EAbort.
  bool AddFiles(const TStrings& List);
  // AddPath for every item in order, as one call: files are read and packed
  // ahead by up to MaxThreads threads, the archive and the events stay those of
  // one AddPath after the other. The first error stops the call and is raised;
  // the items before it stay added (outside BeginUpdate they are written with
  // their directory first, and one change code 2 is sent). A cancel raises
  // EAbort and, outside BeginUpdate, undoes the whole call. Answers the paths
  // that were not found.
  std::vector<std::string> AddPaths(const std::vector<TAddItem>& Items);
  // AddPaths of ListTree(Path, StoredName, Skipped): a file, or a folder with
  // everything below it.
  std::vector<std::string> AddTree(const std::string& Path, const std::string& StoredName,
                                   std::vector<std::string>* Skipped = nullptr);
  // Groups adds: no change notification until EndUpdate, which sends one code 2;
  // fast adds in between write the central directory once, at the end.
  // CancelUpdate ends the group instead, undoing every add made since
  // BeginUpdate (the archive is as it was, byte for byte) and sending nothing.
  void BeginUpdate();
  void EndUpdate();
  void CancelUpdate();
  // Adds the bytes of Stream from its position to its end as Name. Attr is the DOS
  // attribute word; Mode the Unix mode (-1: a default by Attr).
  TMoxZipEntriesEntry* AddStream(const std::string& Name, int Attr, TStream& Stream, TDateTime Date,
                                 int Mode = -1);

  // Gives entries new stored names as one change: Renames holds (index, new name)
  // pairs, each name converted as ToZipName does. The names are rewritten in the
  // local and the central records, in place when every new name keeps its old
  // length (FastSave), else by rebuilding the archive. Refused with nothing changed
  // when an index is out of range or named twice, or a new name is empty, longer
  // than 65,535 bytes, gains or loses the "/" that ends a folder's name, or is
  // another entry's name after the change (letter case ignored). Sends change code
  // 2 once (none in a batch, nor when no name changes); a failure sends none.
  void Rename(const std::vector<std::pair<int, std::string>>& Renames);

  // Removes the entries whose indexes are in List (sorted in place).
  void Remove(std::vector<int>& List);
  void Remove(int Index);

  // Rewrites the central directory and end record of the archive file from a
  // scan of its local records, for an archive whose directory is lost or wrong
  // (what a readable old directory knows of attributes and comments is kept).
  // A record whose data is cut off is dropped; answers the dropped names. The
  // archive is open afterwards.
  std::vector<std::string> Repair(const std::string& AFileName);

  // Raw records (MoxZipRawRecords.cpp). CopyRawRecord writes entry Index's local
  // record (header, name, extra field, data, descriptor) byte for byte at Local's
  // position and gives its central record. AddRawRecord adds the Size bytes of such
  // a record (from Local's position) with its central record as one add, unchanged
  // (same data, CRC-32, dates, attributes, comment), in place of an entry of the
  // same stored name; records that do not agree raise EZipError (zeDamaged).
  void CopyRawRecord(int Index, TStream& Local, std::string& Central);
  TMoxZipEntriesEntry* AddRawRecord(TStream& Local, int64_t Size, const std::string& Central);

  // Asks the running operation to stop; safe to call from any thread. The engine
  // checks the request between pieces of data and ends the operation with EAbort,
  // leaving the archive as it was before that operation (an extraction keeps the
  // files it finished). The request stays pending until an operation ends because
  // of it or ResetCancel is called.
  void Cancel() { FCancelRequested.store(true, std::memory_order_relaxed); }
  bool CancelRequested() const { return FCancelRequested.load(std::memory_order_relaxed); }
  void ResetCancel() { FCancelRequested.store(false, std::memory_order_relaxed); }

  void MakeTempFileName(std::string& Name) const { ::MakeTempFileName(Name); }
  std::string GetFileName(const std::string& Name) const { return ::GetFileName(Name); }
  std::string GetFilePath(const std::string& Name) const { return ::GetFilePath(Name); }

 protected:
  // The change notification: fires OnZipChange with the component as Sender.
  virtual void DoZipChange(TObject* Sender, int ChangeType);
  // Raises EAbort (clearing the request) when Cancel was called.
  void CheckCancel();
  // Called by every edit once the size the archive will have is known and before
  // the change becomes part of the archive; an exception from it ends the edit
  // with the archive as it was. A holder with a size limit overrides it.
  virtual void CheckArchiveSize(uint64_t NewSize) { (void)NewSize; }

 private:
  friend class TMoxZipEntries;
  friend class TMoxZipEntriesEntry;
  struct TPendingAppend;
  class TAppender;
  struct THole {
    uint64_t Start, Length;
  };

  void SendChange(TObject* Sender, int ChangeType);
  void OpenArchiveFile(const std::string& AFileName);
  void LoadFromStream(TStream* Stream);
  void CheckWritable() const;
  // Where spill files go: beside an archive file, else the temporary folder.
  std::string SpillFolder() const;
  // CheckCancel unless an edit has passed the point where it can be undone.
  void CheckCancelHere();

  // Directory reading.
  bool LoadDirectory(TStream& Stream);
  bool FindEndRecord(TStream& Stream);
  bool ReadCentralDirectory(TStream& Stream, int64_t Shift, int64_t End);
  void LoadLocalHeader(const TMoxZipEntriesEntry& Entry) const;
  void LoadLocalHeaders() const;
  bool ScanLocalHeaders(TStream& Stream, std::vector<std::string>* CutOff = nullptr);

  // Extraction.
  bool ExtractBelow(TTargetFolder& Root, int Index, const std::string& Path);
  bool ExtractEntryTo(TMoxZipEntriesEntry& Entry, int DirFd, const std::string& Name,
                      const std::string& FullName, size_t Depth);
  uint32_t UnpackEntry(TMoxZipEntriesEntry& Entry,
                       const std::function<void(const char*, size_t)>& Out);
  bool DecideOverwrite(std::string& Target, bool Exists);

  // Adding.
  // Runs Add(i) for each path in order; with more than one thread allowed, a pool
  // opens and packs the files ahead, and OpenAddSource hands Add their results.
  void AddEach(const std::vector<std::string>& Paths, const std::function<void(size_t)>& Add);
  unsigned ThreadsFor(size_t Files) const;
  bool OpenAddSource(const std::string& Path, TSource& Source);
  // Packing as the settings ask, callable on any thread.
  std::function<TPackResult(TStream&, TStream&, const TCodecHooks&)> Packer() const;
  std::string ConvertName(const std::string& Name, bool KeepBackslashes) const;
  TMoxZipEntriesEntry* AddSource(const std::string& Name, const std::string& ZipName, int Attr,
                                 int Mode, TStream* Source, TDateTime Date);
  TMoxZipEntriesEntry* AddFast(const std::string& Name, const std::string& ZipName,
                               const std::vector<std::string>& Folders, int Replaced, int Attr,
                               int Mode, TStream* Source, TDateTime Date);
  TMoxZipEntriesEntry* AddRebuilding(const std::string& Name, const std::string& ZipName,
                                     const std::vector<std::string>& Folders, int Replaced,
                                     int Attr, int Mode, TStream* Source, TDateTime Date);
  std::unique_ptr<TMoxZipEntriesEntry> NewEntry(const std::string& ZipName, int Attr, int Mode,
                                                TDateTime Date) const;
  // Packs Source into Sink; more than MaxSize bytes read or written raise
  // EZipError (zeLimit).
  TPackResult Pack(TStream& Source, TStream& Sink, uint64_t MaxSize);
  void BeginPending();
  TMoxZipEntriesEntry* AppendEntry(std::unique_ptr<TMoxZipEntriesEntry> Entry, TStream* Source);
  void GuardRoom(uint64_t End);
  uint64_t PendingSize(const TMoxZipEntriesEntry* AlsoRemoved) const;
  // The entry at Index leaves the listing; its record becomes a hole of the
  // pending append.
  void MovePendingHole(int Index);
  // Where one fast add began: what undoing it goes back to.
  struct TFastAddMark {
    bool Own;       // a single add commits itself; a batch at its end
    uint64_t Next;  // the pending append's next offset
    size_t Count;   // entries listed
    int Reloads;    // reloads of the directory so far
  };
  // Begins the pending append unless a batch has, and marks where this add starts.
  TFastAddMark BeginFastAdd();
  // Undoes a fast add that failed: the whole pending append when the add owns it,
  // else only what it appended since Mark.
  void UndoFastAdd(const TFastAddMark& Mark);
  void CommitPending(bool CheckSize);
  void RollbackPending();
  void FlushPending();
  std::vector<TMoxZipEntriesEntry*> EntryList() const;
  // The size of the archive rebuilt without entry Without (-1: all of them) and
  // with AddedCount more records, AddedRecords and AddedCentral bytes of them.
  uint64_t RebuiltSize(int Without, uint64_t AddedRecords, uint64_t AddedCentral,
                       uint64_t AddedCount) const;
  // Writes at Start the central directory (WithDirectory) or only the end record,
  // then the comment, and ends the stream there; on failure the old bytes are put
  // back.
  void WriteTail(uint64_t Start, bool WithDirectory);
  // After the tail ending the stream at StreamEnd was written from the entries.
  void TailWritten(const TZipEndRecord& End, uint64_t StreamEnd);

  // Removal and rebuilding.
  void RemoveEntry(int Index);
  bool Compactable(const TMoxZipEntriesEntry& Removed, uint64_t RegionEnd) const;
  void Compact(std::vector<THole> Holes, uint64_t RegionEnd, bool KeepTail);
  // NewNames (by entry position; empty: unchanged) gives entries new names in
  // their local records; their central records hold the new names already.
  void Rebuild(TMoxZipEntriesEntry* Added, TStream* AddedData, bool Reread,
               const std::vector<std::string>* NewNames = nullptr);
  void RebuildInto(TMoxZipEntriesEntry* Added, TStream* AddedData, bool Reread, bool& Touched,
                   const std::vector<std::string>* NewNames = nullptr);
  void ReloadAfterFailure();
  void Progress(int64_t Done, int64_t Total);

  std::unique_ptr<TMoxZipEntries> FEntries;
  TStream* FArchiveStream = nullptr;
  bool FStreamIsExternal = false;
  TZipEndRecord FEndRecord;
  std::string FCommentBytes;
  uint64_t FEndRecordPos = 0;
  uint64_t FCommentPos = 0;
  bool FHasEndRecord = false;
  // The directory lies on disk as the entries have it: FDirectoryBytes from the
  // end record's directory offset, the same records with the same offsets.
  bool FDirectoryExact = false;
  uint64_t FDirectoryBytes = 0;
  bool FZip64Missing = false;  // escaped values whose Zip64 records were not found
  bool FIsZipFile = false;
  mutable bool FEntriesDamaged = false;
  bool FDirectoryRebuilt = false;
  mutable bool FLocalHeadersChecked = true;
  std::string FFileName;
  bool FReadOnly = false;
  bool FOpenedReadOnly = false;
  std::unique_ptr<TStrings> FCommentLines;
  std::unique_ptr<TStrings> FFileNames;
  bool FNamesDirty = true;
  bool FInBatch = false;
  std::unique_ptr<TPendingAppend> FPending;  // fast adds not yet in the directory
  std::unique_ptr<TSpillStream> FBatchCopy;  // the archive before a rebuilding batch
  int FLastChange = -1;
  int64_t FProgressTotal = 0;
  bool FSourceSizeUnknown = false;  // the add running reads a stream of unknown size
  std::atomic<bool> FCancelRequested{false};
  bool FPastUndo = false;  // the running edit can no longer be undone
  int FReloads = 0;        // directory re-reads after failures, so far

  TZipSaveMethod FSaveMethod = FastSave;
  bool FStoreRelativePath = true;
  bool FStoreFolders = true;
  TZipCompressionType FCompressionType = ctMaximum;
  bool FUseTempFiles = false;
  TOverwriteAction FOverwriteAction = oaSkip;
  bool FApplyAtributes = true;
  int FMaxThreads = 0;
  TPackPool* FPackPool = nullptr;  // packs the running batch ahead
  size_t FPackIndex = 0;           // the file of that batch being added
};
