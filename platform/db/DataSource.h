// Data sources and data links: how controls and components follow a dataset. A
// dataset tells each of its data sources about every change (data events); a
// data source passes them to its links, which turn them into the notifications a
// control needs (record changed, editing changed, active changed, ...).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/db/DbTypes.h"
#include "platform/rtl/Component.h"

class TDataSet;
class TDataLink;
class TField;

using TDataChangeEvent = std::function<void(TObject* Sender, TField* Field)>;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* AOwner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value);
  // A disabled source tells its links nothing and they read as inactive.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // Edit() puts a browsing dataset into edit state only with AutoEdit.
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool Value) { FAutoEdit = Value; }
  // The dataset's state as last told (dsInactive when disabled or unlinked).
  TDataSetState State() const { return FState; }
  void Edit();
  // Whether DataSet is reached from this source through master links.
  bool IsLinkedTo(TDataSet* DataSet) const;

  // Field: the changed field for a field change, else null.
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnStateChange;
  TNotifyEvent OnUpdateData;

  void DataEvent(TDataEvent Event, intptr_t Info);

 private:
  friend class TDataLink;
  friend class TDataSet;
  void SetState(TDataSetState Value);
  void UpdateState();
  void NotifyDataLinks(TDataEvent Event, intptr_t Info);

  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  bool FAutoEdit = true;
  TDataSetState FState = dsInactive;
  std::vector<TDataLink*> FDataLinks;
};

class TDataLink : public TObject {
 public:
  TDataLink() = default;
  ~TDataLink() override;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* Value);
  TDataSet* DataSet() const;
  // Linked to an enabled source whose dataset is open.
  bool Active() const { return FActive; }
  // The dataset is in an edit state (dsEdit, dsInsert, dsSetKey).
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // How many rows this link shows (a grid: its visible rows). The dataset keeps
  // at least as many buffers as its largest link asks for.
  int BufferCount() const { return FBufferCount; }
  void SetBufferCount(int Value);
  // The current row's index among this link's rows, and how many it has.
  int ActiveRecord() const;
  void SetActiveRecord(int Value);
  int RecordCount() const;
  // Puts the dataset into edit state through the source; answers Editing().
  bool Edit();
  // Asks the link to write its control's value (UpdateData), guarded against the
  // record-change notification that writing causes.
  void UpdateRecord();
  // Moves the dataset; answers the distance moved.
  int MoveBy(int Distance);

  void DataEvent(TDataEvent Event, intptr_t Info);

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int Distance) {
    (void)Distance;
    DataSetChanged();
  }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* Field) { (void)Field; }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* Field) { (void)Field; }
  virtual void UpdateData() {}
  void SetEditing(bool Value);

 private:
  friend class TDataSource;
  friend class TDataSet;
  void SetActive(bool Value);
  void UpdateState();
  void UpdateRange();

  TDataSource* FDataSource = nullptr;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
  int FBufferCount = 1;
  int FFirstRecord = 0;
};

using TLinkNotifyEvent = std::function<void(TObject* Sender)>;

// The link a single-field control (or component) uses: it finds FieldName in the
// dataset and reports only changes that concern that field.
class TFieldDataLink : public TDataLink {
 public:
  TFieldDataLink() = default;

  TField* Field() const { return FField; }
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& Value);
  // The component the link serves (its Sender in the notifications' sense).
  TComponent* Control() const { return FControl; }
  void SetControl(TComponent* Value) { FControl = Value; }
  // Not read-only, and the field (when found) can be modified.
  bool CanModify();
  // Marks the control's value changed; UpdateRecord then calls OnUpdateData.
  void Modified() { FModified = true; }
  bool IsModified() const { return FModified; }
  // Repeats the data-change notification, dropping a pending modification.
  void Reset() { RecordChanged(nullptr); }
  // The dataset is in an edit state and the field can be modified.
  bool Editing() const { return FFieldEditing; }
  // Puts the dataset into edit state when the field can be modified; answers
  // Editing().
  bool Edit();

  // The current row, the linked field or the whole dataset changed.
  TLinkNotifyEvent OnDataChange;
  // Editing() changed (the dataset entered or left an edit state).
  TLinkNotifyEvent OnEditingChange;
  // The dataset is about to post: write the control's value into the field.
  TLinkNotifyEvent OnUpdateData;
  // Active() changed.
  TLinkNotifyEvent OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* Field) override;
  void UpdateData() override;

 private:
  void UpdateField();
  void SetField(TField* Value);
  void SetFieldEditing(bool Value);

  TField* FField = nullptr;
  std::string FFieldName;
  TComponent* FControl = nullptr;
  bool FModified = false;
  bool FFieldEditing = false;
};

// The link a detail dataset keeps to its master: it resolves FieldNames (";"-
// separated) in the master and reports master row changes that concern them.
class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet* DetailDataSet) : FDetailDataSet(DetailDataSet) {}

  TDataSet* DetailDataSet() const { return FDetailDataSet; }
  const std::string& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const std::string& Value);
  // The master's fields named by FieldNames (filled while active).
  const std::vector<TField*>& Fields() const { return FFields; }

  // The master's current row (or one of the linked fields) changed.
  TLinkNotifyEvent OnMasterChange;
  // The link lost its master (inactive, or no fields).
  TLinkNotifyEvent OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* Field) override;

 private:
  TDataSet* FDetailDataSet;
  std::string FFieldNames;
  std::vector<TField*> FFields;
};
