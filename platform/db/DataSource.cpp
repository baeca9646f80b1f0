/*
 * Relays a dataset's state and data events to the links attached to a data source, and from each
 * link to its control. A source mirrors its dataset's state, or dsInactive while disabled, and
 * passes other events on only while it is not inactive. Each link derives its active and editing
 * flags from that state and keeps a window, starting at FFirstRecord, over the dataset's shared
 * ring of record buffers. Edits travel the other way: a link asks its source, the source asks the
 * dataset, and the resulting state change comes back as deUpdateState. Field links narrow this to
 * one field, and master links drive a detail dataset.
 */
#include "platform/db/DataSource.h"

#include <algorithm>

#include "platform/db/DataSet.h"

// --- TDataSource ---------------------------------------------------------------------

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
  // Marks the source as going away first, so the SetState calls below still tell links but skip
  // OnStateChange and OnDataChange.
  Destroying();
  while (!FDataLinks.empty()) FDataLinks.back()->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  if (Value && IsLinkedTo(Value)) DatabaseError("Circular datalinks are not allowed");
  if (FDataSet) FDataSet->RemoveDataSource(this);
  FDataSet = Value;
  if (FDataSet) FDataSet->AddDataSource(this);
  UpdateState();
}

void TDataSource::SetEnabled(bool Value) {
  FEnabled = Value;
  UpdateState();
}

void TDataSource::UpdateState() {
  SetState(FEnabled && FDataSet && FDataSet->Active() ? FDataSet->State() : dsInactive);
}

// FState is stored before the links are told because they read it back through State(). Leaving
// dsInactive also fires OnDataChange with no field, since a whole record has just become visible.
void TDataSource::SetState(TDataSetState Value) {
  if (FState == Value) return;
  TDataSetState prior = FState;
  FState = Value;
  NotifyDataLinks(deUpdateState, 0);
  if (IsDestroying()) return;
  if (OnStateChange) OnStateChange(this);
  if (prior == dsInactive && OnDataChange) OnDataChange(this, nullptr);
}

void TDataSource::Edit() {
  if (FAutoEdit && FState == dsBrowse && FDataSet) FDataSet->Edit();
}

// Climbs from DataSet to its master source, then to that source's dataset, until it meets this
// source (true) or a dataset without a master (false).
bool TDataSource::IsLinkedTo(TDataSet* DataSet) const {
  std::vector<const TDataSet*> seen;  // an existing loop elsewhere must not hang us
  while (DataSet && std::find(seen.begin(), seen.end(), DataSet) == seen.end()) {
    seen.push_back(DataSet);
    TDataSource* ds = DataSet->GetDataSource();
    if (!ds) return false;
    if (ds == this) return true;
    DataSet = ds->DataSet();
  }
  return false;
}

// Walks a copy from the newest link to the oldest and rechecks membership before each call, so a
// link detached by an earlier one is skipped and one that joins meanwhile waits for the next
// event.
void TDataSource::NotifyDataLinks(TDataEvent Event, intptr_t Info) {
  // A link may leave (or others join) while it is being told.
  std::vector<TDataLink*> links = FDataLinks;
  for (auto it = links.rbegin(); it != links.rend(); ++it)
    if (std::find(FDataLinks.begin(), FDataLinks.end(), *it) != FDataLinks.end())
      (*it)->DataEvent(Event, Info);
}

void TDataSource::DataEvent(TDataEvent Event, intptr_t Info) {
  // Handled ahead of the inactive check, because this event is how the source leaves dsInactive.
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  if (FState == dsInactive) return;
  NotifyDataLinks(Event, Info);
  switch (Event) {
    case deFieldChange:
      if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(Info));
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

// --- TDataLink -----------------------------------------------------------------------

TDataLink::~TDataLink() {
  SetDataSource(nullptr);
}

TDataSet* TDataLink::DataSet() const {
  return FDataSource ? FDataSource->DataSet() : nullptr;
}

// When detaching, the link leaves the list and clears its pointer before UpdateState, which
// therefore turns it inactive. When attaching, the dataset's buffer count is updated first, so
// UpdateRange works with the new count when the link becomes active.
void TDataLink::SetDataSource(TDataSource* Value) {
  if (Value == FDataSource) return;
  if (FDataSource) {
    TDataSource* old = FDataSource;
    auto& links = old->FDataLinks;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
    FDataSource = nullptr;
    UpdateState();
    if (old->DataSet()) old->DataSet()->UpdateBufferCount();
  }
  if (Value) {
    Value->FDataLinks.push_back(this);
    FDataSource = Value;
    if (Value->DataSet()) Value->DataSet()->UpdateBufferCount();
    UpdateState();
  }
}

void TDataLink::SetReadOnly(bool Value) {
  if (FReadOnly == Value) return;
  FReadOnly = Value;
  UpdateState();
}

void TDataLink::UpdateState() {
  SetActive(FDataSource && FDataSource->State() != dsInactive);
  SetEditing(FDataSource && IsEditState(FDataSource->State()) && !FReadOnly);
}

// The window is placed before ActiveChanged runs, so overrides already see valid row positions.
void TDataLink::SetActive(bool Value) {
  if (FActive == Value) return;
  FActive = Value;
  if (Value)
    UpdateRange();
  else
    FFirstRecord = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
  if (FEditing == Value) return;
  FEditing = Value;
  EditingChanged();
}

// Moves the window as little as needed to contain the active row and stay inside the ring. With 10
// ring buffers, a link of 4 and active row 6, lo is 3 and hi is 6, so a first row of 0 becomes 3
// and the window covers 3 to 6.
void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  int lo = std::max(0, ds->FActiveRecord - FBufferCount + 1);
  int hi = std::min(std::max(0, ds->FBufferCount - FBufferCount), ds->FActiveRecord);
  FFirstRecord = std::clamp(FFirstRecord, lo, std::max(lo, hi));
  if (FFirstRecord != 0 && ds->FActiveRecord < FFirstRecord) FFirstRecord = 0;
}

void TDataLink::SetBufferCount(int Value) {
  if (Value < 1) Value = 1;
  if (FBufferCount == Value) return;
  FBufferCount = Value;
  if (FActive) {
    DataSet()->UpdateBufferCount();
    UpdateRange();
  }
}

int TDataLink::ActiveRecord() const {
  if (!FActive) return 0;
  return DataSet()->FActiveRecord - FFirstRecord;
}

// Value counts from the window's first row; a row outside the buffered ones is ignored. This
// changes the dataset's own active index without any event, so other links on that dataset see the
// change too.
void TDataLink::SetActiveRecord(int Value) {
  if (!FActive) return;
  TDataSet* ds = DataSet();
  int i = Value + FFirstRecord;
  if (i >= 0 && i < ds->FRecordCount) ds->FActiveRecord = i;
}

// Rows of the window that hold records: with 5 buffered records, a first row of 3 and a link of 4,
// the answer is 2.
int TDataLink::RecordCount() const {
  if (!FActive) return 0;
  return std::clamp(DataSet()->FRecordCount - FFirstRecord, 0, FBufferCount);
}

// The answer is the flag as it stands after the source's state change has come back through
// UpdateState; it stays false if the source did not enter an edit state.
bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource) FDataSource->Edit();
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // While set, DataEvent holds back RecordChanged, so values written by UpdateData do not reload
  // the control halfway. It is reset on an exception too, or the link would stay deaf to later
  // changes.
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

int TDataLink::MoveBy(int Distance) {
  return DataSet()->MoveBy(Distance);
}

void TDataLink::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (Event) {
    case deFieldChange:
    case deRecordChange:
      if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(Info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      int count = 0;
      TDataSet* ds = DataSet();
      if (FDataSource->State() != dsSetKey) {
        int active = ds->FActiveRecord;
        // A scroll first shifts the window by Info, then count is what is still missing to reach
        // the active row. Window 3 to 6 with Info -1 becomes 2 to 5; with active row 6, count is 1
        // and the first row returns to 3. DataSetScrolled receives this count, not Info.
        int first = FFirstRecord + (Event == deDataSetScroll ? static_cast<int>(Info) : 0);
        int last = first + FBufferCount - 1;
        if (active > last)
          count = active - last;
        else if (active < first)
          count = active - first;
        FFirstRecord = std::max(0, first + count);
      }
      if (Event == deDataSetChange)
        DataSetChanged();
      else if (Event == deDataSetScroll)
        DataSetScrolled(count);
      else
        LayoutChanged();
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField*>(Info));
      break;
    default:
      break;
  }
}

// --- TFieldDataLink ------------------------------------------------------------------

void TFieldDataLink::SetFieldName(const std::string& Value) {
  if (FFieldName == Value) return;
  FFieldName = Value;
  UpdateField();
}

void TFieldDataLink::UpdateField() {
  TField* f = nullptr;
  // FindField is used rather than FieldByName, so an unknown name leaves the link without a field
  // instead of raising.
  if (Active() && !FFieldName.empty()) f = DataSet()->FindField(FFieldName);
  SetField(f);
}

void TFieldDataLink::SetField(TField* Value) {
  if (FField == Value) return;
  FField = Value;
  // Editing is re-evaluated first because CanModify depends on the new field; the null argument
  // then reloads the control whatever the field is.
  EditingChanged();
  RecordChanged(nullptr);
}

bool TFieldDataLink::CanModify() {
  return !ReadOnly() && (!FField || FField->CanModify());
}

bool TFieldDataLink::Edit() {
  if (CanModify()) TDataLink::Edit();
  return FFieldEditing;
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange(this);
}

void TFieldDataLink::EditingChanged() {
  SetFieldEditing(TDataLink::Editing() && CanModify());
}

// The modified mark is dropped both on entering and on leaving editing, before the handler runs.
void TFieldDataLink::SetFieldEditing(bool Value) {
  if (FFieldEditing == Value) return;
  FFieldEditing = Value;
  FModified = false;
  if (OnEditingChange) OnEditingChange(this);
}

void TFieldDataLink::LayoutChanged() {
  UpdateField();
}

void TFieldDataLink::RecordChanged(TField* Field) {
  if (Field && Field != FField) return;
  if (OnDataChange) OnDataChange(this);
  // Cleared after the handler, so a mark set while the control reloads does not count as a user's
  // change.
  FModified = false;
}

// If the handler raises, FModified stays set and the value is still pending for the next attempt.
void TFieldDataLink::UpdateData() {
  if (!FModified) return;
  if (FField && OnUpdateData) OnUpdateData(this);
  FModified = false;
}

// --- TMasterDataLink -------------------------------------------------------------------

void TMasterDataLink::SetFieldNames(const std::string& Value) {
  if (FFieldNames == Value) return;
  FFieldNames = Value;
  ActiveChanged();
}

// Resolves the master fields anew, leaving the list empty rather than partly filled on failure. An
// open detail then gets OnMasterChange if there are fields to follow, otherwise OnMasterDisable;
// clearing the field names therefore takes the second path.
void TMasterDataLink::ActiveChanged() {
  FFields.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      FFields.clear();
      throw;
    }
  }
  if (!FDetailDataSet->Active() || FDetailDataSet->IsDestroying()) return;
  if (Active() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange(this);
  } else if (OnMasterDisable) {
    OnMasterDisable(this);
  }
}

// Passes the master's browse check down, so a pending detail edit is posted or cancelled as well.
void TMasterDataLink::CheckBrowseMode() {
  if (FDetailDataSet->Active()) FDetailDataSet->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* Field) {
  if (DataSource()->State() == dsSetKey || !FDetailDataSet->Active() || FFields.empty()) return;
  // A null Field means the whole record changed; a single field matters only if it is one of the
  // linking fields.
  if (Field && std::find(FFields.begin(), FFields.end(), Field) == FFields.end()) return;
  if (OnMasterChange) OnMasterChange(this);
}
