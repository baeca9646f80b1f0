// A small dataset over rows held in memory, for exercising components that follow
// a dataset (data links, BLOB streams, edit and post) without a database. Rows
// live in a TMemStore that several TMemTable instances may share, as two
// connections share one table. Values are held as text (NULL: no value).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Db.h"

struct TMemColumn {
  std::string Name;
  TFieldType Type;
  int Size;
};

struct TMemRow {
  int64_t Id;  // key and bookmark
  std::vector<std::optional<std::string>> Values;
};

struct TMemStore {
  std::vector<TMemColumn> Columns;
  std::vector<TMemRow> Rows;
  int64_t NextId = 1;
  // When set, a post fails with this message and stores nothing.
  std::string RefusePost;
  int Posts = 0;

  // Appends a row; column 0 is the ftAutoInc key and gets the next id.
  int64_t AddRow(std::vector<std::optional<std::string>> Values);
  int IndexOfId(int64_t Id) const;
};

class TMemTable : public TDataSet {
 public:
  explicit TMemTable(std::shared_ptr<TMemStore> Store, TComponent* AOwner = nullptr);
  ~TMemTable() override;

  TMemStore& Store() { return *FStore; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }

  bool GetFieldData(TField* Field, void* Buffer) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  TStream* CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;

  // The value of Field in the buffer streams work on.
  std::optional<std::string>* ValueSlot(TField* Field);

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FOpen; }
  void InternalInitFieldDefs() override;
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  int GetRecordSize() const override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  void InternalFirst() override { FCursor = -1; }
  void InternalLast() override { FCursor = static_cast<int>(FStore->Rows.size()); }
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void InternalGotoBookmark(const TBookmark& Bookmark) override;
  void GetBookmarkData(TRecordBuffer Buffer, void* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void InternalPost() override;
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  void InternalDelete() override;
  void InternalEdit() override;
  bool GetCanModify() override { return !FReadOnly; }
  int GetRecordCount() override { return static_cast<int>(FStore->Rows.size()); }
  int GetRecNo() override;

 public:
  struct TRec;

 private:
  TRec* CurrentRec();
  void StoreRec(TRec& Rec);

  std::shared_ptr<TMemStore> FStore;
  bool FOpen = false;
  bool FReadOnly = false;
  int FCursor = -1;
};
