// The archive engine: TMoxZip opens a ZIP archive held in a file or in a caller's
// seekable stream, lists it, extracts, adds and removes entries in place or by
// rebuilding, and tells listeners about every change through DoZipChange.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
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
class TMoxZipEntries;

// Name conversions. ToZipName: forward slashes, no drive, server, share or leading
// "/". ToDosName: the same with "\". GetFileName/GetFilePath split after the last
// separator ("\", "/" or ":") and keep server and share parts.
std::string ToZipName(const std::string& Name);
std::string ToDosName(const std::string& Name);
std::string GetFileName(const std::string& Name);
std::string GetFilePath(const std::string& Name);
// A new, empty, uniquely named ".tmp" file in the temporary folder; Name is set to
// its full path (or to the current folder when none can be created).
void MakeTempFileName(std::string& Name);

// One entry of the open archive. Every value but ModifiedTime comes from the
// entry's central record.
class TMoxZipEntriesEntry : public TObject {
 public:
  explicit TMoxZipEntriesEntry(TMoxZipEntries* ACollection) : FCollection(ACollection) {}

  TCentralDirectoryFile CentralHeader;
  TLocalFile LocalHeader;  // fixed part, name, extra; signature 0 when missing

  const std::string& FileName() const { return CentralHeader.FileName; }
  const std::string& EntryComment() const { return CentralHeader.FileComment; }
  uint32_t PackedSize() const { return CentralHeader.CompressedSize; }
  uint32_t UnpackedSize() const { return CentralHeader.UncompressedSize; }
  uint32_t CrcValue() const { return CentralHeader.Crc32; }
  uint32_t ExternalAttributes() const { return CentralHeader.ExternalFileAttributes; }
  uint16_t Method() const { return CentralHeader.CompressionMethod; }
  uint32_t HeaderOffset() const { return CentralHeader.RelativeOffsetOfLocalHeader; }
  void SetHeaderOffset(uint32_t Value) { CentralHeader.RelativeOffsetOfLocalHeader = Value; }
  bool Encrypted() const { return FEncrypted; }
  bool Folder() const { return FFolder; }
  TDateTime ModifiedTime() const { return FModifiedTime; }
  TZipCompressionType PackLevel() const { return FPackLevel; }
  // Host byte of "version made by" 3: the upper 16 bits carry a Unix mode.
  bool MadeOnUnix() const { return (CentralHeader.VersionMadeBy >> 8) == 3; }

  // Bytes of the local record on disk: header, name, extra, data, descriptor.
  uint64_t LocalRecordSize() const;
  // Bytes of the central record: 46 plus name, extra and comment.
  uint64_t CentralRecordSize() const;

  TMoxZipEntries* Collection() const { return FCollection; }
  int Index() const;

 private:
  friend class TMoxZip;
  friend class TMoxZipEntries;
  // Derives Encrypted, Folder, ModifiedTime and PackLevel from the central record.
  void DeriveFromCentral();

  TMoxZipEntries* FCollection;
  bool FEncrypted = false;
  bool FFolder = false;
  TDateTime FModifiedTime = 0;
  TZipCompressionType FPackLevel = ctUnknown;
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
  TMoxZip* Owner() const { return FOwner; }

 private:
  friend class TMoxZip;
  friend class TMoxZipEntriesEntry;
  TMoxZipEntriesEntry* Add();
  void Delete(int Index);
  void Clear() { FItems.clear(); }
  // The entry whose stored name is exactly Name (after conversion), or -1.
  int IndexOfExact(const std::string& ZipName) const;

  TMoxZip* FOwner;
  std::vector<std::unique_ptr<TMoxZipEntriesEntry>> FItems;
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
  bool EntriesDamaged() const { return FEntriesDamaged; }
  bool InBatch() const { return FInBatch; }
  // The stream holding the open archive (none when closed). It belongs to the
  // component unless StreamIsExternal.
  TStream* ArchiveStream() const { return FArchiveStream; }
  bool StreamIsExternal() const { return FStreamIsExternal; }
  const TZipEndRecord& EndRecord() const { return FEndRecord; }
  uint32_t EndRecordPos() const { return FEndRecordPos; }
  uint32_t CommentPos() const { return FCommentPos; }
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

  // Extracts entry Index to FileName after the overwrite decision.
  void ExtractToFile(int Index, const std::string& AFileName);
  // Writes entry Index's data at Stream's position, checked against its CRC-32.
  void ExtractToStream(int Index, TStream& Stream);

  // Adds a disk file; none when it does not exist, an error for a folder.
  TMoxZipEntriesEntry* AddFile(const std::string& AFileName);
  TMoxZipEntriesEntry* AddFile(const std::string& AFileName, const std::string& NameInArchive);
  // Adds every file of the list as one batch; false when one failed (the error is
  // swallowed; the files added before it stay).
  bool AddFiles(const TStrings& List);
  // Groups adds: no change notification until EndUpdate, which sends one code 2;
  // fast adds in between write the central directory once, at the end.
  void BeginUpdate();
  void EndUpdate();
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

  void SendChange(TObject* Sender, int ChangeType);
  void OpenArchiveFile(const std::string& AFileName);
  void LoadFromStream(TStream* Stream);
  void CheckWritable() const;

  // Directory reading.
  bool LoadDirectory(TStream& Stream);
  bool FindEndRecord(TStream& Stream);
  bool ReadCentralDirectory(TStream& Stream, int64_t Shift, int64_t End);
  void ReadLocalHeaders(TStream& Stream);
  bool ScanLocalHeaders(TStream& Stream);

  // Extraction.
  void ExtractEntryToFile(TMoxZipEntriesEntry& Entry, const std::string& AFileName);
  std::string ExtractData(TMoxZipEntriesEntry& Entry);

  // Adding.
  std::string ConvertName(const std::string& Name) const;
  TMoxZipEntriesEntry* AddData(const std::string& Name, int Attr, int Mode, const std::string& Data,
                               TDateTime Date);
  TMoxZipEntriesEntry* WriteNewEntry(const std::string& ZipName, int Attr, int Mode, uint32_t Crc,
                                     const std::string& Packed, uint32_t Size, TDateTime Date);
  void CompressData(const std::string& Data, std::string& Packed);
  void AppendFast(TMoxZipEntriesEntry& Entry, const std::string& Packed);
  void WriteTail(uint32_t Start, const TMoxZipEntriesEntry* Added, bool WithDirectory);
  void FlushTail();

  // Removal and rebuilding.
  void RemoveEntry(int Index);
  void CompactInPlace(uint32_t Off, uint32_t Len);
  void Rebuild(TMoxZipEntriesEntry* Added, const std::string* AddedPacked, bool Reread);
  void RebuildInto(TMoxZipEntriesEntry* Added, const std::string* AddedPacked, bool Reread);
  void ReloadAfterFailure();

  std::unique_ptr<TMoxZipEntries> FEntries;
  TStream* FArchiveStream = nullptr;
  bool FStreamIsExternal = false;
  TZipEndRecord FEndRecord;
  std::string FCommentBytes;
  uint32_t FEndRecordPos = 0;
  uint32_t FCommentPos = 0;
  bool FHasEndRecord = false;
  bool FZip64Seen = false;
  bool FIsZipFile = false;
  bool FEntriesDamaged = false;
  std::string FFileName;
  bool FReadOnly = false;
  bool FOpenedReadOnly = false;
  std::unique_ptr<TStrings> FCommentLines;
  std::unique_ptr<TStrings> FFileNames;
  bool FNamesDirty = true;
  bool FInBatch = false;
  bool FTailPending = false;  // local records written, directory not yet
  int FLastChange = -1;
  int64_t FProgressTotal = 0;
  std::atomic<bool> FCancelRequested{false};

  TZipSaveMethod FSaveMethod = FastSave;
  bool FStoreRelativePath = true;
  bool FStoreFolders = true;
  TZipCompressionType FCompressionType = ctMaximum;
  bool FUseTempFiles = false;
  TOverwriteAction FOverwriteAction = oaSkip;
  bool FApplyAtributes = true;
};
