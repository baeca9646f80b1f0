/*
 * Implements the behaviour datasets share on top of a record cursor: opening and closing, a window
 * of buffered rows, navigation, editing, calculated fields, bookmarks and field lists. The
 * concrete dataset moves the cursor and fetches rows through GetRecord and the Internal methods;
 * the code here decides when to call them and in what order. FBuffers holds the window,
 * FActiveRecord is the index of the user's row in it, and FCurrentRecord is the index the cursor
 * stands on, or -1 when unknown. Edits end in Resync, which rebuilds the window around the cursor,
 * and changes reach the data sources through DataEvent.
 */
#include "platform/db/DataSet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/db/DataSource.h"
#include "platform/rtl/SysUtils.h"

TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner), FIndexDefs(std::make_unique<TIndexDefs>(this)) {}

TDataSet::~TDataSet() {
  Destroying();
  // Closing belongs to the concrete dataset's destructor; what is left to do here
  // is to let go of the data sources and the fields.
  // No virtual calls from here on: the derived part is gone.
  std::vector<TDataSource*> sources;
  sources.swap(FDataSources);
  // FDataSources is already empty here, so nothing that UpdateState sets off can come back to this
  // dataset through its own list.
  for (TDataSource* s : sources) {
    s->FDataSet = nullptr;
    s->UpdateState();
  }
  while (!FFields.empty()) delete FFields.back();  // a field removes itself
}

// An Active value read while the component was loading is applied only now, when loading has
// finished; SetActive just records it until then.
void TDataSet::Loaded() {
  TComponent::Loaded();
  if (FStreamedActive) {
    FStreamedActive = false;
    SetActive(true);
  }
}

// --- Opening and closing ---------------------------------------------------------

void TDataSet::SetActive(bool Value) {
  if (IsLoading()) {
    FStreamedActive = Value;
    return;
  }
  if (Active() == Value) return;
  if (Value) {
    DoBeforeOpen();
    try {
      // The state is still dsInactive while the cursor opens. SetBufferCount recognises the first
      // fill by that, and links hear of the dataset only once rows are buffered.
      OpenCursor();
    } catch (...) {
      SetState(dsInactive);
      // This also runs when InternalOpen itself raised, so InternalClose must cope with a cursor
      // that was only partly opened.
      CloseCursor();
      throw;
    }
    SetState(dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (!IsDestroying()) DoBeforeClose();
    // The state changes before the buffers go, so that links drop their fields while the memory
    // behind them still exists. DataEvent passes this change on even while controls are disabled.
    SetState(dsInactive);
    CloseCursor();
    if (!IsDestroying()) DoAfterClose();
  }
}

void TDataSet::OpenCursor() {
  // Fields present before the open were made by the user; with none, the field list counts as
  // default. This must be noted before InternalOpen, which may create fields.
  FDefaultFields = FFields.empty();
  InternalOpen();
  FInternalOpenComplete = true;
  UpdateBufferCount();
  FBOF = true;
}

// The order matters: ClearBuffers sets the row count to 0, so SetBufferCount(0) neither shifts nor
// fetches rows, and the record buffers are freed while the cursor is still open. The count of 0
// also makes the next open see a change and fill the window.
void TDataSet::CloseCursor() {
  FBlockReadSize = 0;
  FInternalOpenComplete = false;
  FreeFieldBuffers();
  ClearBuffers();
  SetBufferCount(0);
  InternalClose();
  for (TField* f : FFields) f->FLookupListValid = false;
}

void TDataSet::CheckActive() const {
  if (FState == dsInactive) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
  if (FState != dsInactive) DatabaseError("Cannot perform this operation on an open dataset");
}

// Each real change of state clears FModified, so a new edit starts unmodified and code that wants
// the flag must read it first.
void TDataSet::SetState(TDataSetState Value) {
  if (FState == Value) return;
  FState = Value;
  FModified = false;
  DataEvent(deUpdateState, 0);
}

// Changes the state without an event and without touching FModified, and silences notifications by
// raising FDisableCount. Each call needs a RestoreState with the returned value, on the exception
// path too.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  TDataSetState old = FState;
  FState = Value;
  ++FDisableCount;
  return old;
}

void TDataSet::RestoreState(TDataSetState Value) {
  FState = Value;
  --FDisableCount;
}

void TDataSet::SetBlockReadSize(int Value) {
  if (Value > 0) {
    CheckActive();
    FBlockReadSize = Value;
    if (FState == dsBrowse) SetState(dsBlockRead);
  } else {
    FBlockReadSize = 0;
    if (FState == dsBlockRead) {
      SetState(dsBrowse);
      // Data sources got no events during the block read, so they are told to reread everything.
      DataEvent(deDataSetChange, 0);
    }
  }
}

// --- The buffer ring -----------------------------------------------------------------

TRecordBuffer TDataSet::ActiveBuffer() const {
  return FBuffers.empty() ? nullptr : FBuffers[FActiveRecord];
}

// The window is as large as the largest link asks for, and at least one row, so a dataset without
// controls still has an active row.
void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int wanted = 1;
  for (TDataSource* ds : FDataSources)
    for (TDataLink* l : ds->FDataLinks) wanted = std::max(wanted, l->BufferCount());
  SetBufferCount(wanted);
}

// Resizes the window while keeping the active row inside it. Shrinking from 10 full rows to 5 with
// row 7 active gives delta = 7 - 4 = 3: three rows leave at the front, the active row becomes
// index 4 and the row count min(10 - 3, 5) = 5.
void TDataSet::SetBufferCount(int Value) {
  if (Value == FBufferCount) return;
  int delta = 0;
  if (Value < FBufferCount && FRecordCount > Value) {
    // Keep the active row: drop rows from the front until it fits, then the tail.
    delta = std::max(0, FActiveRecord - (Value - 1));
    std::rotate(FBuffers.begin(), FBuffers.begin() + delta, FBuffers.end());
    FActiveRecord -= delta;
    FRecordCount = std::min(FRecordCount - delta, Value);
    FCurrentRecord = FCurrentRecord >= delta ? FCurrentRecord - delta : -1;
    // The row the cursor stood on may have been cut off; -1 makes the next SetCurrentRecord
    // position it again.
    if (FCurrentRecord >= FRecordCount) FCurrentRecord = -1;
  }
  // One buffer more than the window is kept as a spare. FBuffers[FRecordCount] is thus a free
  // buffer to fetch into, even when the window is full.
  size_t want = Value > 0 ? static_cast<size_t>(Value) + 1 : 0;
  while (FBuffers.size() > want) {
    TRecordBuffer b = FBuffers.back();
    FBuffers.pop_back();
    FreeRecordBuffer(b);
  }
  while (FBuffers.size() < want) FBuffers.push_back(AllocRecordBuffer());
  FBufferCount = Value;
  // Rows moved down by delta, so each active link's first visible row moves with them, but not
  // below 0.
  if (delta != 0)
    for (TDataSource* ds : FDataSources)
      for (TDataLink* l : ds->FDataLinks)
        if (l->Active()) l->FFirstRecord = std::max(0, l->FFirstRecord - delta);
  if (Value > 0 && FRecordCount > 0) {
    // New room is filled from below first; only what the end of the data leaves empty is filled
    // from above.
    GetNextRecords();
    GetPriorRecords();
  } else if (Value > 0 && FState == dsInactive) {
    GetNextRecords();  // the first fill at open
  }
}

// With no rows both BOF and EOF hold. First, Last and Append rely on this as their starting point.
void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

// Moves one buffer to NewIndex and shifts those between by one place. Only pointers rotate, so no
// record is copied.
void TDataSet::MoveBuffer(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  auto b = FBuffers.begin();
  if (CurIndex < NewIndex)
    std::rotate(b + CurIndex, b + CurIndex + 1, b + NewIndex + 1);
  else
    std::rotate(b + NewIndex, b + CurIndex, b + CurIndex + 1);
}

// Puts the cursor on the row of a buffer, and does nothing when it is already there. Code that
// moves the cursor by other means must therefore reset FCurrentRecord. The switch covers new rows
// as well: one flagged bfBOF or bfEOF has no stored row to go to and stands for an end of the
// data.
void TDataSet::SetCurrentRecord(int Index) {
  if (FCurrentRecord == Index) return;
  TRecordBuffer b = FBuffers[Index];
  switch (GetBookmarkFlag(b)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(b);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

// Calculated fields are filled in before the row enters the window, so a buffered row is complete.
TGetResult TDataSet::FetchInto(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck) {
  TGetResult r = GetRecord(Buffer, Mode, DoCheck);
  if (r == grOK) GetCalcFields(Buffer);
  return r;
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (FRecordCount > 0) {
    SetCurrentRecord(FRecordCount - 1);
    if (FState == dsInsert && FCurrentRecord == FActiveRecord &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  // The fetch goes into the spare buffer, so a failed one leaves the window's rows as they were.
  bool ok = FetchInto(FBuffers[FRecordCount], mode, true) == grOK;
  if (ok) {
    if (FRecordCount == 0)
      ActivateBuffers();
    else if (FRecordCount < FBufferCount)
      ++FRecordCount;
    else
      MoveBuffer(0, FRecordCount);
    FCurrentRecord = FRecordCount - 1;
  } else {
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  bool ok = FetchInto(FBuffers[FRecordCount], gmPrior, true) == grOK;
  if (ok) {
    if (FRecordCount == 0) {
      ActivateBuffers();
    } else {
      // The spare moves to the front and the rows shift down. While there is room the active row's
      // index rises with them; in a full window the last row becomes the spare instead.
      MoveBuffer(FRecordCount, 0);
      if (FRecordCount < FBufferCount) {
        ++FRecordCount;
        ++FActiveRecord;
      }
    }
    FCurrentRecord = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++n;
  return n;
}

// Rebuilds the window around the row at the cursor. With rmExact that row must still exist,
// otherwise an error is raised. Without it the next row and then the prior one will do, which is
// how the window recovers after a delete; when all three fail the dataset counts as empty.
void TDataSet::Resync(TResyncMode Mode) {
  if (FBufferCount == 0) return;
  TRecordBuffer spare = FBuffers[FRecordCount];
  if (Mode & rmExact) {
    CursorPosChanged();
    if (FetchInto(spare, gmCurrent, true) != grOK) DatabaseError("Record not found");
  } else if (FetchInto(spare, gmCurrent, false) != grOK &&
             FetchInto(spare, gmNext, false) != grOK && FetchInto(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // Rows wanted above the active one, taken before ActivateBuffers resets FActiveRecord. Centred
  // in a window of 10 this is (10 - 1) / 2 = 4 rows above, leaving 5 below; otherwise the active
  // row keeps its old place if enough rows precede it.
  int count = (Mode & rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    // Near the end of the data the rows below run out, so the remaining room is filled with more
    // rows from above.
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

// --- Navigation -------------------------------------------------------------------

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    FBOF = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // ActivateBuffers cleared the flag when the first row arrived, so it is set again. On an empty
  // dataset FEOF is still true from ClearBuffers.
  FBOF = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    FEOF = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  FEOF = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// Moves inside the window first and fetches only at its edges. Returns the signed number of rows
// really moved, which is smaller than asked for when an end is reached.
int TDataSet::MoveBy(int Distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if ((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF)) {
    FBOF = false;
    FEOF = false;
    int oldCount = FRecordCount;
    // Counts how far a full window slid. With 5 full buffers and row 3 active, MoveBy(3) takes one
    // step inside the window and two fetches: scroll is -2 and the result 3. If the window grew
    // instead, links get a full change event.
    int scroll = 0;
    auto notify = [&] {
      if (FRecordCount != oldCount)
        DataEvent(deDataSetChange, 0);
      else
        DataEvent(deDataSetScroll, scroll);
    };
    try {
      while (Distance > 0) {
        if (FActiveRecord < FRecordCount - 1) {
          ++FActiveRecord;
        } else {
          bool full = FRecordCount >= FBufferCount;
          if (!GetNextRecord()) {
            FEOF = true;
            break;
          }
          if (full) --scroll;
          FActiveRecord = FRecordCount - 1;
        }
        --Distance;
        ++moved;
      }
      while (Distance < 0) {
        if (FActiveRecord > 0) {
          --FActiveRecord;
        } else {
          bool full = FRecordCount >= FBufferCount;
          if (!GetPriorRecord()) {
            FBOF = true;
            break;
          }
          if (full) ++scroll;
          FActiveRecord = 0;
        }
        ++Distance;
        --moved;
      }
    } catch (...) {
      // Some steps may have been taken before the failure, so links must still learn the new
      // position.
      notify();
      throw;
    }
    notify();
    DoAfterScroll();
  }
  return moved;
}

void TDataSet::Refresh() {
  DoBeforeRefresh();
  CheckBrowseMode();
  UpdateCursorPos();
  try {
    InternalRefresh();
  } catch (...) {
    // The window is rebuilt even when the refresh failed, since the cursor may have moved.
    Resync(0);
    throw;
  }
  Resync(0);
  DoAfterRefresh();
}

// Ends any pending edit before an operation that needs browse mode: a modified row is posted, an
// untouched one cancelled. Post may raise, and then the caller's operation does not take place.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      // Links write their pending input into the fields here, which can set FModified, so this has
      // to come before the test.
      UpdateRecord();
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      SetState(dsBrowse);
      break;
    default:
      break;
  }
}

// --- Controls --------------------------------------------------------------------

void TDataSet::DisableControls() {
  // Calls nest; only the outermost one records the state that EnableControls compares with.
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = deDataSetChange;
    FStateChangedWhileDisabled = false;
  }
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount != 0) return;
  if (FDisableState != FState || FStateChangedWhileDisabled) DataEvent(deUpdateState, 0);
  FStateChangedWhileDisabled = false;
  // A dataset that was closed at either end of the disabled period needs only the state event
  // above.
  if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent, 0);
}

void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
  bool notify = !(ControlsDisabled() || FState == dsBlockRead);
  switch (Event) {
    case deFieldChange: {
      auto* f = reinterpret_cast<TField*>(Info);
      // Only stored and internally calculated fields make the row modified; a change to a
      // calculated or lookup field does not. This and OnChange work with controls disabled as
      // well.
      if (f && (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc)) FModified = true;
      UpdateCalcFields();
      if (f && f->OnChange) f->OnChange(f);
      break;
    }
    case deLayoutChange:
      if (ControlsDisabled()) FEnableEvent = deLayoutChange;
      break;
    case deUpdateState:
      if (ControlsDisabled()) {
        // Links must drop their fields at once when the dataset closes; other
        // state changes wait for EnableControls.
        FStateChangedWhileDisabled = true;
        FEnableEvent = deLayoutChange;
        notify = FState == dsInactive;
      }
      break;
    default:
      break;
  }
  if (!notify) return;
  // Handlers may add or remove data sources while being notified, so the loop runs over a copy and
  // skips sources no longer registered.
  std::vector<TDataSource*> sources = FDataSources;
  for (TDataSource* ds : sources)
    if (std::find(FDataSources.begin(), FDataSources.end(), ds) != FDataSources.end())
      ds->DataEvent(Event, Info);
}

void TDataSet::AddDataSource(TDataSource* DataSource) {
  FDataSources.push_back(DataSource);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* DataSource) {
  FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), DataSource),
                     FDataSources.end());
  UpdateBufferCount();
}

// Follows the chain from a data source to its dataset and on to that dataset's own source, looking
// for this dataset. The list of visited sources ends the walk when the chain is a loop that does
// not include it.
bool TDataSet::IsLinkedTo(TDataSource* DataSource) const {
  std::vector<const TDataSource*> seen;
  while (DataSource && std::find(seen.begin(), seen.end(), DataSource) == seen.end()) {
    seen.push_back(DataSource);
    TDataSet* ds = DataSource->DataSet();
    if (!ds) return false;
    if (ds == this) return true;
    DataSource = ds->GetDataSource();
  }
  return false;
}

// --- Editing -------------------------------------------------------------------------

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError("Cannot modify a read-only dataset");
}

// Runs one edit, post or delete step and lets the error event choose the outcome: daFail passes
// the error on, daAbort turns it into a silent EAbort, and another action tries again. The cursor
// is positioned anew at each attempt. Only EDatabaseError, and so ERowChanged too, gets this
// treatment.
void TDataSet::CheckOperation(void (TDataSet::*Operation)(), const TDataSetErrorEvent& ErrorEvent) {
  for (;;) {
    try {
      UpdateCursorPos();
      (this->*Operation)();
      return;
    } catch (EDatabaseError& E) {
      TDataAction action = daFail;
      if (ErrorEvent) ErrorEvent(this, E, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort();
    }
  }
}

void TDataSet::InternalPost() {
  CheckRequiredFields();
}

void TDataSet::InternalHandleException(const std::exception&) {}

// Read-only and auto-increment fields are exempt, since the user cannot be expected to supply
// their values.
void TDataSet::CheckRequiredFields() {
  for (TField* f : FFields)
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->DataType() != ftAutoInc &&
        f->IsNull())
      DatabaseError("Field '" + f->DisplayName() + "' must have a value");
}

void TDataSet::FreeFieldBuffers() {
  for (TField* f : FFields) f->FreeBuffers();
}

void TDataSet::UpdateRecord() {
  if (!IsEditState(FState)) DatabaseError("Dataset not in edit or insert mode");
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  // The state changes only after this succeeds, so a failed edit leaves the dataset browsing.
  CheckOperation(&TDataSet::RunInternalEdit, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    // The handler usually sets default values. FModified is cleared afterwards, so a new row
    // holding only defaults is cancelled, not posted, when the user moves away.
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  FModified = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Taken after any pending edit was posted and before the buffers move, because ActiveBuffer is
  // the new row from then on.
  TBookmarkStr oldCurrent = Bookmark();
  // The spare becomes the new row at the active place and the rows from there on shift down; in a
  // full window the last one drops out.
  MoveBuffer(FRecordCount, FActiveRecord);
  TRecordBuffer b = ActiveBuffer();
  InternalInitRecord(b);
  ClearCalcFields(b);
  SetBookmarkFlag(b, bfInserted);
  if (FRecordCount == 0)
    SetBookmarkFlag(b, bfBOF);
  else if (FBookmarkSize > 0 && static_cast<int>(oldCurrent.size()) == FBookmarkSize)
    SetBookmarkData(b, oldCurrent.data());
  if (FRecordCount < FBufferCount) ++FRecordCount;
  FCurrentRecord = -1;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer b = FBuffers[0];
  InternalInitRecord(b);
  ClearCalcFields(b);
  // This flag sends the cursor to the end of the data, so GetPriorRecords fetches the last rows
  // above the new one. With 5 buffers and enough data they fill places 0 to 3 and the new row ends
  // at 4.
  SetBookmarkFlag(b, bfEOF);
  FRecordCount = 1;
  FBOF = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Post() {
  UpdateRecord();
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  // If this raises, the state and the field buffers are untouched, so the user can correct the row
  // and post again.
  CheckOperation(&TDataSet::RunInternalPost, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  bool scrolls = FState == dsInsert;
  if (scrolls) DoBeforeScroll();
  // For an inserted row this goes back to the row whose bookmark it borrowed, so Resync shows the
  // place where the insert began.
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterCancel();
  if (scrolls) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // A row still being inserted is not stored yet, so deleting it means cancelling it. In dsEdit
  // the stored row is deleted and the pending changes are dropped without a post.
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError("Cannot perform this operation on an empty dataset");
  CheckCanModify();
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(&TDataSet::RunInternalDelete, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::RunInternalAddRecord() {
  InternalAddRecord(ActiveBuffer(), FAppendPending);
}

void TDataSet::AddRecord(const std::vector<TVariant>& Values, bool Append) {
  if (Append)
    this->Append();
  else
    Insert();
  try {
    SetFields(Values);
  } catch (...) {
    Cancel();
    throw;
  }
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  // CheckOperation takes a method without parameters, so the choice between insert and append
  // reaches RunInternalAddRecord through this member.
  FAppendPending = Append;
  CheckOperation(&TDataSet::RunInternalAddRecord, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterPost();
}

void TDataSet::InsertRecord(const std::vector<TVariant>& Values) {
  AddRecord(Values, false);
}
void TDataSet::AppendRecord(const std::vector<TVariant>& Values) {
  AddRecord(Values, true);
}

// Values are matched to fields by position. An empty variant leaves its field as it is, and
// surplus values are ignored.
void TDataSet::SetFields(const std::vector<TVariant>& Values) {
  int n = std::min(static_cast<int>(Values.size()), FieldCount());
  for (int i = 0; i < n; ++i)
    if (!Values[i].IsEmpty()) FFields[i]->SetValue(Values[i]);
}

void TDataSet::ClearFields() {
  if (!IsEditState(FState)) DatabaseError("Dataset not in edit or insert mode");
  for (TField* f : FFields)
    if (f->FieldKind() == fkData && !f->ReadOnly()) f->Clear();
}

// --- Calculated fields -------------------------------------------------------------

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  if (FCalcFieldsSize == 0 || !Buffer) return;
  TRecordBuffer saved = FCalcBuffer;
  // Field changes made while calculating send no events to the data sources, and because the state
  // is neither dsEdit nor dsInsert, UpdateCalcFields does not start a second calculation from
  // inside this one.
  TDataSetState state = SetTempState(dsCalcFields);
  try {
    FCalcBuffer = Buffer;
    ClearCalcFields(Buffer);
    CalculateFields(Buffer);
  } catch (...) {
    RestoreState(state);
    FCalcBuffer = saved;
    throw;
  }
  RestoreState(state);
  FCalcBuffer = saved;
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
  FCalcBuffer = Buffer;
  if (FState != dsInternalCalc)
    for (TField* f : FFields)
      if (f->FieldKind() == fkLookup) f->CalcLookupValue();
  DoOnCalcFields();
}

void TDataSet::UpdateCalcFields() {
  if ((FState == dsEdit || FState == dsInsert) && FAutoCalcFields && FCalcFieldsSize > 0)
    GetCalcFields(ActiveBuffer());
}

// --- Bookmarks ---------------------------------------------------------------------

bool TDataSet::BookmarkAvailable() {
  // A row being inserted has no bookmark of its own yet, so only one flagged bfCurrent qualifies.
  return (FState == dsBrowse || FState == dsEdit || FState == dsInsert) && FBookmarkSize > 0 &&
         FRecordCount > 0 && GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmarkStr TDataSet::GetBookmarkStr() {
  if (!BookmarkAvailable()) return {};
  TBookmarkStr s(static_cast<size_t>(FBookmarkSize), '\0');
  GetBookmarkData(ActiveBuffer(), s.data());
  return s;
}

TBookmark TDataSet::GetBookmark() {
  return GetBookmarkStr();
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  if (Bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(Bookmark);
  // Raises an error if the bookmarked row is gone, instead of settling on a neighbour.
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

int TDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.empty() && Bookmark2.empty()) return 0;
  // An empty bookmark sorts after one with contents. The others are compared as plain strings,
  // which need not match the order of the rows.
  if (Bookmark2.empty()) return -1;
  if (Bookmark1.empty()) return 1;
  int c = Bookmark1.compare(Bookmark2);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool TDataSet::BookmarkValid(const TBookmark&) {
  return false;
}

// --- Fields ------------------------------------------------------------------------

TField* TDataSet::Fields(int Index) const {
  if (Index < 0 || Index >= FieldCount())
    throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  return FFields[Index];
}

TField* TDataSet::FindField(const std::string& FieldName) const {
  for (TField* f : FFields)
    if (SameText(f->FieldName(), FieldName)) return f;
  return nullptr;
}

TField* TDataSet::FieldByName(const std::string& FieldName) const {
  TField* f = FindField(FieldName);
  if (!f) DatabaseError("Field '" + FieldName + "' not found");
  return f;
}

TField* TDataSet::FieldByNumber(int FieldNo) const {
  for (TField* f : FFields)
    if (f->FieldNo() == FieldNo) return f;
  return nullptr;
}

std::vector<std::string> SplitNames(const std::string& Names) {
  std::vector<std::string> r;
  size_t start = 0;
  // Blank parts are dropped: "ID; Name;" gives "ID" and "Name", and the empty part after the last
  // semicolon is skipped.
  while (start <= Names.size()) {
    size_t end = Names.find(';', start);
    if (end == std::string::npos) end = Names.size();
    std::string n = Trim(std::string_view(Names).substr(start, end - start));
    if (!n.empty()) r.push_back(n);
    start = end + 1;
  }
  return r;
}

void TDataSet::GetFieldList(std::vector<TField*>& List, const std::string& FieldNames) const {
  for (const std::string& n : SplitNames(FieldNames)) List.push_back(FieldByName(n));
}

void TDataSet::GetFieldNames(std::vector<std::string>& List) {
  List.clear();
  if (!FFields.empty()) {
    for (TField* f : FFields) List.push_back(f->FieldName());
    return;
  }
  FFieldDefs.Update();
  for (int i = 0; i < FFieldDefs.Count(); ++i) List.push_back(FFieldDefs[i]->Name());
}

TVariant TDataSet::FieldValues(const std::string& FieldNames) const {
  std::vector<TField*> list;
  GetFieldList(list, FieldNames);
  // One name gives the plain value; several give an array in the order of the names.
  if (list.size() == 1) return list[0]->Value();
  std::vector<TVariant> values;
  for (TField* f : list) values.push_back(f->Value());
  return TVariant(std::move(values));
}

void TDataSet::SetFieldValues(const std::string& FieldNames, const TVariant& Value) {
  std::vector<TField*> list;
  GetFieldList(list, FieldNames);
  if (list.size() == 1 && !Value.IsArray()) {
    list[0]->SetValue(Value);
    return;
  }
  const std::vector<TVariant>& v = Value.Elements();
  // Checked before the first assignment, so a wrong count changes no field.
  if (v.size() != list.size()) DatabaseError("Number of values does not match number of fields");
  for (size_t i = 0; i < list.size(); ++i) list[i]->SetValue(v[i]);
}

void TDataSet::AddField(TField* Field) {
  // Fields can be added only while the dataset is closed, since BindFields lays out their numbers
  // and offsets for the open cursor.
  CheckInactive();
  if (!Field->FieldName().empty() && FindField(Field->FieldName()))
    DatabaseError("Duplicate field name '" + Field->FieldName() + "'");
  FFields.push_back(Field);
}

void TDataSet::RemoveField(TField* Field) {
  FFields.erase(std::remove(FFields.begin(), FFields.end(), Field), FFields.end());
  // Links holding the field must let go of it.
  if (FState != dsInactive) DataEvent(deLayoutChange, 0);
}

void TDataSet::CreateFields() {
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    TFieldDef* d = FFieldDefs[i];
    if (d->DataType() == ftUnknown) continue;
    if ((d->Attributes() & faHiddenCol) && !FFieldDefs.HiddenFields()) continue;
    d->CreateField(this, this);
  }
}

void TDataSet::DestroyFields() {
  // Default fields are the ones this dataset owns.
  std::vector<TField*> own;
  for (TField* f : FFields)
    if (f->Owner() == this) own.push_back(f);
  // Each deleted field removes itself from FFields, which is why the fields were collected in a
  // separate list first.
  for (TField* f : own) delete f;
}

// Binding ties stored fields to their definitions by name and lays calculated and lookup fields
// out one after another, each taking its data size plus one byte. Sizes 4 and 20 give offsets 0
// and 5 and a total of 26. A total of 0 lets GetCalcFields return at once.
void TDataSet::BindFields(bool Binding) {
  FCalcFieldsSize = 0;
  for (TField* f : FFields) {
    if (!Binding) {
      f->FFieldNo = 0;
      f->FOffset = 0;
      f->FLookupListValid = false;
      continue;
    }
    if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
      f->FFieldNo = -1;
      f->FOffset = FCalcFieldsSize;
      FCalcFieldsSize += f->DataSize() + 1;
    } else {
      int i = FFieldDefs.IndexOf(f->FieldName());
      if (i < 0) DatabaseError("Field '" + f->FieldName() + "' not found");
      f->FFieldNo = FFieldDefs[i]->FieldNo();
    }
  }
}

void TDataSet::InitFieldDefs() {
  InternalInitFieldDefs();
  FFieldDefs.SetUpdated(true);
}

// --- Blobs, search and filters: nothing in the base ------------------------------

TStream* TDataSet::CreateBlobStream(TField* Field, TBlobStreamMode) {
  DatabaseError("Field '" + (Field ? Field->DisplayName() : std::string()) +
                "' has no blob stream");
}

// The fallback for datasets that cannot stream into the row: the source is copied into the field
// right away, not by the post. Replaces, CheckCancel and WithinWrite are not used here.
void TDataSet::SetBlobContent(TField* Field, TBlobContent Content) {
  auto* Blob = dynamic_cast<TBlobField*>(Field);
  if (!Blob) DatabaseError("Field '" + Field->DisplayName() + "' is not a BLOB field");
  Content.Source->SetPosition(0);
  Blob->LoadFromStream(*Content.Source);
}

int64_t TDataSet::BlobSizeLimit(TField*) {
  // The largest value stands for no limit.
  return INT64_MAX;
}

bool TDataSet::Locate(const std::string&, const TVariant&, TLocateOptions) {
  return false;
}

TVariant TDataSet::Lookup(const std::string&, const TVariant&, const std::string&) {
  return TVariant::Null();
}

bool TDataSet::FindRecord(bool, bool) {
  return false;
}

int TDataSet::Translate(const std::string& Src, std::string& Dest, bool) {
  // Src and Dest may be the same string, in which case there is nothing to copy.
  if (&Src != &Dest) Dest = Src;
  return static_cast<int>(Dest.size());
}
