// TDataSet: the navigable record set that data sources, data links and fields
// work against. It keeps a ring of record buffers (the rows around the current
// one that controls show), the state machine (browse, edit, insert, ...), the
// before/after events and the data events sent to data sources. Everything it
// knows about rows it learns through the virtual operations a concrete dataset
// overrides: fetch a record into a buffer (GetRecord), put the cursor on a
// buffer's row (InternalSetToRecord), read and write field values
// (GetFieldData / SetFieldData), post, cancel, delete, bookmarks.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/BlobContent.h"
#include "platform/db/DbTypes.h"
#include "platform/db/Field.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Variant.h"
#include "platform/rtl/Component.h"

class TDataSource;
class TStream;

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;
// E is the exception the operation raised; Action starts as daFail: daFail
// re-raises it, daAbort ends the operation silently (EAbort), daRetry runs the
// operation again.
using TDataSetErrorEvent =
    std::function<void(TDataSet* DataSet, Exception& E, TDataAction& Action)>;

// The names of a ";"-separated list of fields, trimmed; empty names are skipped.
std::vector<std::string> SplitNames(const std::string& Names);

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* AOwner = nullptr);
  // A concrete dataset's destructor must call Destroying() and Close() itself:
  // closing needs its overrides, which are gone by the time this one runs.
  ~TDataSet() override;

  // --- Opening and closing -----------------------------------------------------
  // Open: BeforeOpen, InternalOpen, buffers filled from the cursor, dsBrowse,
  // AfterOpen, AfterScroll (when not empty). A failing InternalOpen leaves the
  // dataset closed (InternalClose runs). Close: BeforeClose, dsInactive,
  // InternalClose, AfterClose.
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return FState != dsInactive; }
  void SetActive(bool Value);
  TDataSetState State() const { return FState; }

  // --- Navigation --------------------------------------------------------------
  // Each runs CheckBrowseMode first (posting or cancelling an edit), fires
  // BeforeScroll and AfterScroll, and tells the data sources.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Returns the distance actually moved.
  int MoveBy(int Distance);
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  bool IsEmpty() const { return FRecordCount == 0 && FState != dsInsert; }
  // 1-based number of the current row; -1 when unknown (GetRecNo).
  int RecNo() { return GetRecNo(); }
  // Makes row Value (1-based) current; the base does nothing.
  virtual void SetRecNo(int Value) { (void)Value; }
  // Number of rows (GetRecordCount); -1 when unknown.
  int RecordCount() { return GetRecordCount(); }
  // Re-reads the rows (InternalRefresh), keeping the current one.
  void Refresh();
  // Posts (when modified) or cancels a pending edit or insert.
  void CheckBrowseMode();
  // Re-reads the buffers around the cursor's row. rmExact: raise "Record not
  // found" when that row is gone (else the nearest row is taken); rmCenter: the
  // row goes to the middle of the ring (else it keeps its ring position).
  virtual void Resync(TResyncMode Mode);
  // Puts the cursor on the active buffer's row, if it is not there already.
  void UpdateCursorPos();
  // The cursor may stand elsewhere than on the buffers' rows now.
  void CursorPosChanged() { FCurrentRecord = -1; }

  // --- Controls ---------------------------------------------------------------
  // While disabled, data sources hear nothing; enabling sends one catch-up event.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount != 0; }

  // --- Editing ----------------------------------------------------------------
  // InternalEdit, InternalPost (InternalAddRecord) and InternalDelete run under
  // OnEditError, OnPostError and OnDeleteError: an EDatabaseError they raise goes
  // to the event; any other exception passes straight to the caller, so a
  // dataset that routes its provider's failures to the events itself is not
  // routed twice. Post and Delete end with Resync(0) in dsBrowse.
  void Edit();
  void Insert();
  void Append();
  // The concrete dataset may add steps after a post (it runs the base first).
  virtual void Post();
  void Cancel();
  void Delete();
  // Insert or append a row with these values (in field order; empty values are
  // skipped) and post it through InternalAddRecord.
  void InsertRecord(const std::vector<TVariant>& Values);
  void AppendRecord(const std::vector<TVariant>& Values);
  // Assigns values to the fields in field order; an empty variant skips a field.
  void SetFields(const std::vector<TVariant>& Values);
  // Sends deUpdateRecord so that data links write their pending control values.
  void UpdateRecord();
  void ClearFields();
  bool Modified() const { return FModified; }
  bool CanModify() { return GetCanModify(); }

  // --- Bookmarks ----------------------------------------------------------------
  // Empty when the current row has none (empty dataset, a new row).
  TBookmarkStr Bookmark() { return GetBookmarkStr(); }
  void SetBookmark(const TBookmarkStr& Value) { SetBookmarkStr(Value); }
  TBookmark GetBookmark();
  // Browse check, BeforeScroll, InternalGotoBookmark, Resync(exact, centre),
  // AfterScroll. An empty bookmark does nothing.
  void GotoBookmark(const TBookmark& Bookmark);
  bool BookmarkAvailable();
  int BookmarkSize() const { return FBookmarkSize; }
  virtual int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);
  virtual bool BookmarkValid(const TBookmark& Bookmark);

  // --- Fields ----------------------------------------------------------------------
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  // Raises EListError for an index outside 0..FieldCount()-1.
  TField* Fields(int Index) const;
  const std::vector<TField*>& FieldList() const { return FFields; }
  // Names compare without regard to case. FieldByName raises EDatabaseError
  // "Field 'X' not found".
  TField* FindField(const std::string& FieldName) const;
  TField* FieldByName(const std::string& FieldName) const;
  TField* FieldByNumber(int FieldNo) const;
  // The fields named in a ";"-separated list, in that order.
  void GetFieldList(std::vector<TField*>& List, const std::string& FieldNames) const;
  virtual void GetFieldNames(std::vector<std::string>& List);
  // One field's value, or an array of values for several names.
  TVariant FieldValues(const std::string& FieldNames) const;
  void SetFieldValues(const std::string& FieldNames, const TVariant& Value);
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  const TFieldDefs& FieldDefs() const { return FFieldDefs; }
  TIndexDefs& IndexDefs() { return *FIndexDefs; }
  // True when the fields were made from FieldDefs at open (no persistent fields).
  bool DefaultFields() const { return FDefaultFields; }
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }
  // Bytes of the calc area that GetRecordSize must add for calculated and lookup
  // fields (known after BindFields).
  int CalcFieldsSize() const { return FCalcFieldsSize; }

  // Copies the current record (the whole buffer block) into Buffer; false when
  // there is none. The base has no way to and answers false.
  virtual bool GetCurrentRecord(TRecordBuffer Buffer) {
    (void)Buffer;
    return false;
  }
  // Character-set translation of field text (ToOem: towards the OEM set). The
  // base copies Src and answers its length.
  virtual int Translate(const std::string& Src, std::string& Dest, bool ToOem);
  // Brings IndexDefs up to date with the data source; the base does nothing.
  virtual void UpdateIndexDefs() {}

  // --- Blobs -------------------------------------------------------------------------
  // A stream on the current record's contents of a BLOB or memo field; the caller
  // owns it. The base has none and raises.
  virtual TStream* CreateBlobStream(TField* Field, TBlobStreamMode Mode);
  // Replaces the contents of a BLOB or memo field of the record being edited or
  // inserted with Content (BlobContent.h) and marks the field modified. The base
  // copies Content.Source through a write stream now, without a Replaces check.
  virtual void SetBlobContent(TField* Field, TBlobContent Content);
  // The most bytes a value of Field may have on the current record; the base knows
  // no limit.
  virtual int64_t BlobSizeLimit(TField* Field);

  // --- Search and filter ---------------------------------------------------------
  virtual bool Locate(const std::string& KeyFields, const TVariant& KeyValues,
                      TLocateOptions Options);
  // Null when no row matches (a concrete dataset may answer otherwise).
  virtual TVariant Lookup(const std::string& KeyFields, const TVariant& KeyValues,
                          const std::string& ResultFields);
  virtual bool FindRecord(bool Restart, bool GoForward);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  const std::string& Filter() const { return FFilterText; }
  void SetFilter(const std::string& Value) { SetFilterText(Value); }
  bool Filtered() const { return FFiltered; }
  // The base only stores these; a concrete dataset applies them.
  virtual void SetFiltered(bool Value) { FFiltered = Value; }
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(TFilterRecordEvent Value) { FOnFilterRecord = std::move(Value); }

  // dsBlockRead while Value > 0 (controls are not told about moves).
  int BlockReadSize() const { return FBlockReadSize; }
  void SetBlockReadSize(int Value);

  // --- Events ----------------------------------------------------------------------
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

  // --- For fields, data sources and data links ---------------------------------------
  // Native field access (see TNativeKind in Field.h); Buffer null: GetFieldData
  // answers whether the value is not null, SetFieldData writes null.
  virtual bool GetFieldData(TField* Field, void* Buffer) = 0;
  virtual void SetFieldData(TField* Field, const void* Buffer) = 0;
  // Tells the data sources (and reacts itself: deFieldChange marks the record
  // modified and recomputes calculated fields).
  virtual void DataEvent(TDataEvent Event, intptr_t Info);
  // Enters a temporary state (dsCalcFields, dsFilter, dsOldValue, ...) without
  // telling anyone; RestoreState goes back.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  // The ring: BufferCount buffers, of which BufferedRecords() hold rows;
  // ActiveRecord is the current one's index.
  int BufferCount() const { return FBufferCount; }
  int ActiveRecord() const { return FActiveRecord; }
  int BufferedRecords() const { return FRecordCount; }
  TRecordBuffer ActiveBuffer() const;
  TRecordBuffer Buffers(int Index) const { return FBuffers.at(Index); }
  // The buffer being calculated while in dsCalcFields.
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  // The data source this dataset follows as a detail (master/detail); none here.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // Whether following DataSource's dataset up through its masters reaches this
  // dataset (making DataSource this dataset's master would close a loop).
  bool IsLinkedTo(TDataSource* DataSource) const;
  int DataSourceCount() const { return static_cast<int>(FDataSources.size()); }

  // Raises unless open / closed.
  void CheckActive() const;
  void CheckInactive() const;

  // Opens a dataset whose Active was set while loading.
  void Loaded() override;

 protected:
  // --- Cursor (must override) -------------------------------------------------------
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
  virtual int GetRecordSize() const = 0;
  // Reads the row at the cursor (gmCurrent), after it (gmNext) or before it
  // (gmPrior) into Buffer and moves the cursor there. grBOF / grEOF: no such row;
  // grError: the row could not be read (DoCheck: the caller wants an exception).
  // After grOK the framework computes the buffer's calculated fields itself.
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
  // Before the first row / after the last.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  // Cursor onto the row Buffer was read from (its bookmark flag is bfCurrent or
  // bfInserted).
  virtual void InternalSetToRecord(TRecordBuffer Buffer) = 0;
  virtual void InternalGotoBookmark(const TBookmark& Bookmark) = 0;
  // BookmarkSize bytes.
  virtual void GetBookmarkData(TRecordBuffer Buffer, void* Data) = 0;
  virtual void SetBookmarkData(TRecordBuffer Buffer, const void* Data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) = 0;
  // A new, empty row in Buffer (defaults applied).
  virtual void InternalInitRecord(TRecordBuffer Buffer) = 0;
  // Writes the active buffer's row: changes in dsEdit, a new row in dsInsert.
  virtual void InternalPost();
  // Buffer holds a new row (dsInsert): store it, at the end when Append.
  virtual void InternalAddRecord(TRecordBuffer Buffer, bool Append) = 0;
  virtual void InternalDelete() = 0;

  // --- Optional overrides -------------------------------------------------------------
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  // Exceptions an operation must not let escape (a blob stream's destructor).
  virtual void InternalHandleException(const std::exception& E);
  virtual bool GetCanModify() { return true; }
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual TBookmarkStr GetBookmarkStr();
  virtual void SetBookmarkStr(const TBookmarkStr& Value) { GotoBookmark(Value); }
  // Zero-fills the calc area of Buffer.
  virtual void ClearCalcFields(TRecordBuffer Buffer) { (void)Buffer; }
  // In dsCalcFields with CalcBuffer() = Buffer: ClearCalcFields, lookup values,
  // OnCalcFields. The framework calls it after every fetched record.
  virtual void GetCalcFields(TRecordBuffer Buffer);
  virtual void CalculateFields(TRecordBuffer Buffer);
  virtual void SetFilterText(const std::string& Value) { FFilterText = Value; }
  void SetIndexDefs(std::unique_ptr<TIndexDefs> Value) { FIndexDefs = std::move(Value); }

  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }

  // --- Helpers for InternalOpen / InternalClose ----------------------------------------
  // Fields from FieldDefs (one per definition; faHiddenCol ones only with
  // FieldDefs().HiddenFields()).
  void CreateFields();
  // Destroys the fields this dataset made itself (the default fields).
  void DestroyFields();
  // Binding: data fields find their definition (FieldNo; "Field 'X' not found"
  // when absent), calculated and lookup fields get their calc-area offsets and
  // CalcFieldsSize is summed. Unbinding forgets both.
  void BindFields(bool Binding);
  void SetBookmarkSize(int Value) { FBookmarkSize = Value; }
  // Builds FieldDefs through InternalInitFieldDefs.
  void InitFieldDefs();
  void SetState(TDataSetState Value);
  void SetModified(bool Value) { FModified = Value; }
  // Fields required, writable, of kind data and still null: "Field 'X' must have
  // a value". The base InternalPost runs it.
  void CheckRequiredFields();
  void CheckCanModify();
  // Re-reads the buffers: ClearBuffers empties the ring; ActivateBuffers makes
  // the first buffer the only (and active) row.
  void ClearBuffers();
  void ActivateBuffers();
  // Fill the ring after / before the last / first buffered row; return how many.
  int GetNextRecords();
  int GetPriorRecords();
  bool GetNextRecord();
  bool GetPriorRecord();

 private:
  friend class TField;
  friend class TDataSource;
  friend class TDataLink;
  friend class TFieldDefs;
  friend class TIndexDefs;

  void Fire(const TDataSetNotifyEvent& E) {
    if (E) E(this);
  }
  void OpenCursor();
  void CloseCursor();
  void SetBufferCount(int Value);
  void UpdateBufferCount();
  void SetCurrentRecord(int Index);
  void MoveBuffer(int CurIndex, int NewIndex);
  TGetResult FetchInto(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck);
  void BeginInsertAppend();
  void EndInsertAppend();
  void AddRecord(const std::vector<TVariant>& Values, bool Append);
  void CheckOperation(void (TDataSet::*Operation)(), const TDataSetErrorEvent& ErrorEvent);
  void RunInternalEdit() { InternalEdit(); }
  void RunInternalPost() { InternalPost(); }
  void RunInternalDelete() { InternalDelete(); }
  void RunInternalAddRecord();
  void FreeFieldBuffers();
  void UpdateCalcFields();
  void AddField(TField* Field);
  void RemoveField(TField* Field);
  void AddDataSource(TDataSource* DataSource);
  void RemoveDataSource(TDataSource* DataSource);

  TDataSetState FState = dsInactive;
  std::vector<TRecordBuffer> FBuffers;  // FBufferCount + 1: the last one is a spare
  int FBufferCount = 0;
  int FRecordCount = 0;
  int FActiveRecord = 0;
  int FCurrentRecord = -1;
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FDefaultFields = false;
  bool FInternalOpenComplete = false;
  bool FAutoCalcFields = true;
  int FBookmarkSize = 0;
  int FCalcFieldsSize = 0;
  TRecordBuffer FCalcBuffer = nullptr;
  int FDisableCount = 0;
  TDataSetState FDisableState = dsInactive;
  TDataEvent FEnableEvent = deDataSetChange;
  int FBlockReadSize = 0;
  bool FAppendPending = false;
  bool FStreamedActive = false;
  bool FStateChangedWhileDisabled = false;
  std::vector<TField*> FFields;
  TFieldDefs FFieldDefs{this};
  std::unique_ptr<TIndexDefs> FIndexDefs;
  std::vector<TDataSource*> FDataSources;
  std::string FFilterText;
  bool FFiltered = false;
  TFilterRecordEvent FOnFilterRecord;
};
