// A dataset over rows held in memory, written against the framework's virtual
// operations the way a concrete dataset is: record buffers with a header and a
// value list, bookmarks that are row ids, blob streams, filters and a few
// fault-injection switches for the error paths.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/db/Db.h"

struct TMemColumn {
  TMemColumn(std::string AName, TFieldType AType, int ASize = 0, bool ARequired = false,
             TVariant ADefault = {})
      : Name(std::move(AName)),
        Type(AType),
        Size(ASize),
        Required(ARequired),
        Default(std::move(ADefault)) {}
  std::string Name;
  TFieldType Type;
  int Size = 0;
  bool Required = false;
  TVariant Default;
};

struct TMemRow {
  int64_t Id;
  std::vector<TVariant> Values;
};

class TMemDataSet : public TDataSet {
 public:
  explicit TMemDataSet(TComponent* AOwner = nullptr) : TDataSet(AOwner) {}
  ~TMemDataSet() override;

  void AddColumn(TMemColumn Column) { FColumns.push_back(std::move(Column)); }
  // Appends a row directly (no events); values in column order.
  void AddRow(std::vector<TVariant> Values);
  std::vector<TMemRow>& Rows() { return FRows; }

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }

  // Internal operations and other calls, in order, for event-order tests.
  std::vector<std::string> Log;
  // The next N calls of the operation raise this exception (as made by the factory).
  int FailEdit = 0, FailPost = 0, FailDelete = 0;
  std::function<void()> Fail = [] { throw EDatabaseError("provider refused the change"); };
  // gmCurrent answers grError while set.
  bool FailCurrent = false;
  int GetRecordCalls = 0;

  bool Locate(const std::string& KeyFields, const TVariant& KeyValues,
              TLocateOptions Options) override;
  TVariant Lookup(const std::string& KeyFields, const TVariant& KeyValues,
                  const std::string& ResultFields) override;
  bool BookmarkValid(const TBookmark& Bookmark) override;
  int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
  TStream* CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  bool GetFieldData(TField* Field, void* Buffer) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  void SetRecNo(int Value) override;

  // The value list of a buffer (what the blob stream writes into).
  static std::vector<TVariant>& ValuesOf(TRecordBuffer Buffer);
  TRecordBuffer CurrentBuffer();

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FOpen; }
  void InternalInitFieldDefs() override;
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  int GetRecordSize() const override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  void InternalFirst() override { FCur = -1; }
  void InternalLast() override { FCur = static_cast<int>(FRows.size()); }
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void InternalGotoBookmark(const TBookmark& Bookmark) override;
  void GetBookmarkData(TRecordBuffer Buffer, void* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override { Log.push_back("InternalCancel"); }
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  void InternalRefresh() override { Log.push_back("InternalRefresh"); }
  void InternalInsert() override { Log.push_back("InternalInsert"); }
  bool GetCanModify() override { return !FReadOnly; }
  int GetRecordCount() override;
  int GetRecNo() override;
  void ClearCalcFields(TRecordBuffer Buffer) override;

 private:
  int IndexOfId(int64_t Id) const;
  bool Accept(TRecordBuffer Buffer);
  void Fill(TRecordBuffer Buffer, int Index);

  std::vector<TMemColumn> FColumns;
  std::vector<TMemRow> FRows;
  std::vector<TVariant> FOldValues;
  bool FHasOldValues = false;
  int64_t FNextId = 0;
  int FCur = -1;
  bool FOpen = false;
  bool FReadOnly = false;
  TRecordBuffer FFilterBuffer = nullptr;
};
