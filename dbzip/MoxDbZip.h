// The database-bound archive: a TMoxZip whose archive is the BLOB field of a
// dataset's current row. It loads the row's field on every row change and writes
// the whole archive back into the field after every add and removal.
//
// The archive is edited in a copy of the field, not in the dataset's BLOB
// stream: the engine grows, truncates and slides data within its stream, while a
// BLOB stream drops everything after each write and cannot change its size. The
// BLOB stream is freed as soon as it has been read.
#pragma once

#include <exception>
#include <memory>
#include <string>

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
  void OpenRowStream(TStream* Stream);
  void SaveToField();
  // Replaces the field's content with the archive.
  void StoreArchive(TDataSet& DataSet, TBlobField& Field);
  // Restores the view of what the database holds after a failed write-back.
  void RecoverFromFailedSave(bool EditIsOurs);
  bool IsSourceRow() const;

  std::unique_ptr<TFieldDataLink> FDataLink;
  // The copy of the row's field (in memory, or in a temporary file for a large
  // archive) while the engine holds it as its archive; the engine treats it as
  // external, so the component frees it.
  std::unique_ptr<TStream> FRowStream;
  // Bookmark of the row the archive was loaded from.
  TBookmark FSourceRow;
  bool FAutoPost = false;
  bool FInLoaded = false;
  bool FInFieldRead = false;
  bool FInFieldWrite = false;
  bool FDeferHandlerErrors = false;
  // The first error an OnZipChange handler raised while a row was being loaded.
  std::exception_ptr FHandlerError;
  int FLastChange = -1;
};
