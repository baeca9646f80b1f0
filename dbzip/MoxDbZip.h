// The database-bound archive: a TMoxZip whose archive is the BLOB field of a
// dataset's current row. It opens the row's field on every row change and writes
// the whole archive back into the field after every add and removal.
//
// The row's archive is read in place (listing reads the directory, extraction the
// entries asked for); it is copied to a private file only when the engine is about
// to change it, since the engine grows, truncates and slides data within its
// stream. The write-back streams that copy into the field in pieces, together with
// the archive's file list (FileListField), in the dataset's one post; the post
// fails with ERowChanged, storing nothing, when another user changed the row since
// it was read, and the archive then shows the row as stored. With a history
// (RowHistory.h), each write-back also keeps what the change took away, in the
// same write.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "dbzip/RowArchiveStream.h"
#include "dbzip/RowHistory.h"
#include "platform/db/Db.h"
#include "zip/MoxZip.h"

class TMoxDbZip : public TMoxZip {
 public:
  explicit TMoxDbZip(TComponent* AOwner = nullptr);
  ~TMoxDbZip() override;

  // Published properties added to those of the engine.
  bool AutoPost() const { return FAutoPost; }
  void SetAutoPost(bool Value) { FAutoPost = Value; }
  std::string DataField() const;
  void SetDataField(const std::string& Value);
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  std::string ComponentVersion() const { return "2.0"; }
  void SetComponentVersion(const std::string&) {}
  // The text field that receives the archive's file list (FileListText) in every
  // write-back and by PutArchiveFile; none when empty.
  const std::string& FileListField() const { return FFileListField; }
  void SetFileListField(const std::string& Value) { FFileListField = Value; }

  // One line per entry, as FileNames, each ended by CR LF; CR and LF within a
  // stored name are shown as the control pictures U+240D and U+240A, so that every
  // line names an entry.
  static std::string FileListText(TMoxZip& Zip);
  // Puts the file FileName, byte for byte, into the linked field of the row being
  // edited or inserted, and its file list into FileListField (empty when the file
  // holds no archive). The next post streams the file into the row in pieces and
  // in one write with the row's other values (a Cancel rolls that write back); the
  // file must stay as it is until then. A file larger than the field can hold is
  // refused here.
  void PutArchiveFile(const std::string& FileName);
  // The same with an archive (or any bytes) in a stream, read from its beginning.
  void PutArchive(std::shared_ptr<TStream> Archive);
  // Lets go of the read lock that reading the row's archive in place holds, until
  // the next read. Done after every row load, write-back and extraction through
  // this class; callers that read the archive through the engine's own interface
  // call it when they are done.
  void ReleaseRow();
  // Loads the row's archive again as the database holds it: for a caller whose
  // own step (a read through the engine's interface) met ERowChanged. The changes
  // of this class do it themselves.
  void ShowStoredRow();
  // The engine's changes. Through this class, a change that finds the row changed
  // by another user (ERowChanged) leaves the archive showing the row as it is
  // stored; AddFiles raises a failed write-back, where the engine's batch only
  // answers false, and AddPaths and AddTree raise it in place of the failure of
  // a file (the files before it are then not stored either). A batch outside
  // BeginUpdate writes the row once.
  TMoxZipEntriesEntry* AddFile(const std::string& AFileName);
  TMoxZipEntriesEntry* AddFile(const std::string& AFileName, const std::string& NameInArchive);
  TMoxZipEntriesEntry* AddPath(const std::string& Path, const std::string& StoredName);
  std::vector<std::string> AddPaths(const std::vector<TAddItem>& Items);
  std::vector<std::string> AddTree(const std::string& Path, const std::string& StoredName,
                                   std::vector<std::string>* Skipped = nullptr);
  TMoxZipEntriesEntry* AddStream(const std::string& Name, int Attr, TStream& Stream, TDateTime Date,
                                 int Mode = -1);
  TMoxZipEntriesEntry* AddRawRecord(TStream& Local, int64_t Size, const std::string& Central);
  bool AddFiles(const TStrings& List);
  void Remove(std::vector<int>& List);
  void Remove(int Index);
  void ExtractToFile(int Index, const std::string& AFileName);
  void ExtractToStream(int Index, TStream& Stream);

  // History (MoxDbZipHistory.cpp). When a history is set, every write-back keeps
  // what the change took away from the row's archive and the names it added, and
  // PutArchive over a row's archive keeps the archive it replaces, in the row's own
  // write. The history must work on the dataset's connection.
  TRowHistory* History() const { return FHistory; }
  void SetHistory(TRowHistory* Value) { FHistory = Value; }
  // The name the next change goes by in the history ("Restore", "Undo"); without
  // one a change is named by what it did.
  void SetChangeOperation(const std::string& Operation) { FChangeOperation = Operation; }
  // Makes the changes until EndChange one change of the row: one write-back, one
  // change in the history. CancelChange drops them instead (nothing was written)
  // and shows the row as stored.
  void BeginChange();
  void EndChange();
  void CancelChange();

  // The change code last passed to DoZipChange; -1 after every completed row load.
  int LastChange() const { return FLastChange; }
  bool InFieldRead() const { return FInFieldRead; }
  bool InFieldWrite() const { return FInFieldWrite; }
  bool InLoaded() const { return FInLoaded; }

  void Loaded() override;

 protected:
  // Codes 2 and 3 (added, removed) write the archive back into the field once
  // OnZipChange has run.
  void DoZipChange(TObject* Sender, int ChangeType) override;
  // An archive larger than the linked field can hold is refused before it is made.
  void CheckArchiveSize(uint64_t NewSize) override;

 private:
  void FieldDataChanged(TObject* Sender);
  void FieldEditingChanged(TObject* Sender);
  void FieldActiveChanged(TObject* Sender);
  // A data source with an active dataset, a field name and the field found.
  bool LinkUsable() const;
  TDataSet* LinkDataSet() const;
  // Closes, then opens the current row's field as the archive (closed when the
  // field is NULL, empty or holds no archive).
  void LoadField();
  void LoadRow();
  void OpenRowStream(TRowArchiveStream* Stream);
  void SaveToField();
  // Refuses an archive of Size bytes that the linked field cannot hold.
  void CheckFits(int64_t Size);
  // Sets the file list field of the row being edited, when there is one.
  void PutFileList(TDataSet& DataSet, const std::string& List);
  // Restores the view of what the database holds after a failed write-back.
  void RecoverFromFailedSave(bool EditIsOurs);
  // Runs a change of the engine; when it meets a row another user changed, the
  // archive is loaded again as the row holds it.
  template <class Fn>
  auto Changing(Fn&& Change) -> decltype(Change());
  bool IsSourceRow() const;
  // What the pending write-back (or PutArchive) leaves to the history; none when
  // there is no history or nothing to keep.
  struct TKeptChange;
  std::shared_ptr<TKeptChange> ChangeForHistory();
  std::shared_ptr<TKeptChange> ReplacedArchiveForHistory(TDataSet& DataSet, TField& Field);
  static void WithHistory(TBlobContent& Content, const std::shared_ptr<TKeptChange>& Kept);
  static void KeptAfterPost(const std::shared_ptr<TKeptChange>& Kept);

  std::unique_ptr<TFieldDataLink> FDataLink;
  // The row's archive while the engine holds it; the engine treats it as external,
  // so the component frees it.
  std::unique_ptr<TRowArchiveStream> FRowStream;
  std::string FFileListField;
  // Bookmark of the row the archive was loaded from.
  TBookmark FSourceRow;
  bool FAutoPost = false;
  bool FInLoaded = false;
  bool FInFieldRead = false;
  bool FInFieldWrite = false;
  bool FDeferHandlerErrors = false;
  // The first error an OnZipChange handler raised while a row was being loaded.
  std::exception_ptr FHandlerError;
  // The failure of the last write-back, kept for the batches.
  std::exception_ptr FWriteBackError;
  bool FRecovered = false;  // the row was loaded again after a failed change
  TRowHistory* FHistory = nullptr;
  std::string FChangeOperation;
  int FChangeDepth = 0;            // BeginChange nesting
  bool FWriteBackPending = false;  // a change within BeginChange awaits its write-back
  // The row's archive that PutArchive replaces, read until the post checks that the
  // row still holds it.
  std::unique_ptr<TStream> FReplacedArchive;
  int FLastChange = -1;
};
