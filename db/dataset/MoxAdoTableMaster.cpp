// Master/detail: a detail dataset shows the rows whose paired fields equal its
// master's current values, through criteria on its recordset's filter (tested
// by the dataset itself while the filter holds a record group), and new detail
// rows take the master's key.
#include "db/dataset/MoxAdoTable.h"
#include "db/dataset/MoxMasterCriteria.h"
#include "db/dataset/detail/MoxAdoTableAdo.h"
#include "db/dataset/detail/MoxRecordsetSource.h"
#include "platform/ado/Recordset.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/SysUtils.h"

void TMoxAdoTable::InitOrdering() {
  SetIndexDefs(std::make_unique<TMoxAdoIndexDefs>(this));
  FMasterLink = std::make_unique<TMasterDataLink>(this);
  FMasterLink->OnMasterChange = [this](TObject*) { MasterChanged(); };
  FMasterLink->OnMasterDisable = [this](TObject*) { MasterDisabled(); };
}

TDataSource* TMoxAdoTable::MasterSource() const {
  return FMasterLink ? FMasterLink->DataSource() : nullptr;
}

void TMoxAdoTable::SetMasterSource(TDataSource* Value) {
  if (Value && IsLinkedTo(Value)) DatabaseError("Circular links not allowed!");
  if (!Value) FMasterFields.clear();
  {
    // The reopen below applies the new link; its own notifications would only
    // refresh the rows of the old one.
    TQuietMaster Quiet(*this);
    FMasterLink->SetDataSource(Value);
  }
  ReopenOrClose();
}

void TMoxAdoTable::SetMasterFields(const std::string& Value) {
  FMasterFields = Value;
  ReopenOrClose();
}

void TMoxAdoTable::ParseMasterFields() {
  MoxMasterCriteria::ParsePairs(FMasterFields, FDetailFieldNames, FMasterFieldNames);
  std::string Names;
  for (int I = 0; I < FMasterFieldNames.Count(); ++I) {
    if (I) Names += ";";
    Names += FMasterFieldNames[I];
  }
  TQuietMaster Quiet(*this);
  FMasterLink->SetFieldNames(Names);
}

bool TMoxAdoTable::MasterPairsInForce() {
  TDataSource* Src = MasterSource();
  if (!Src || !FMasterLink->Active() || !Src->Enabled()) return false;
  ParseMasterFields();
  return FDetailFieldNames.Count() > 0;
}

std::string TMoxAdoTable::WithMasterCriteria(const std::string& UserFilter) const {
  // Parsing refreshes the pair lists and the link's field names: state the
  // filter text depends on, not part of what the text says.
  auto* Self = const_cast<TMoxAdoTable*>(this);
  if (!Self->MasterPairsInForce()) return UserFilter;
  std::string Master = Self->BuildMasterCriteria();
  if (UserFilter.empty()) return Master;
  return "(" + Master + ") AND (" + UserFilter + ")";
}

std::string TMoxAdoTable::BuildMasterCriteria() {
  if (FDetailFieldNames.Count() != FMasterFieldNames.Count())
    DatabaseError("The number of Master and Detail fields must be equal!");
  TDataSource* Src = MasterSource();
  TDataSet* Master = Src ? Src->DataSet() : nullptr;
  if (!Master) return {};
  return MoxMasterCriteria::Build(
      FDetailFieldNames, FMasterFieldNames, *Master, [this](const std::string& Name) {
        return QuoteName(Name, FUseBracketSigns, FBracketOpen, FBracketClose);
      });
}

void TMoxAdoTable::SettleMasterLink() {
  TDataSource* Src = MasterSource();
  if (!Src || !Src->DataSet()) {
    FMasterLinkInactive = true;
    return;
  }
  FMasterLinkInactive = !FMasterLink->Active();
  TDataSet* Master = Src->DataSet();
  if (!Master->Active() && FMasterAutoActivate) {
    TQuietMaster Quiet(*this);
    try {
      Master->Open();
    } catch (...) {
      FMasterLinkInactive = !FMasterLink->Active();
      throw;
    }
    FMasterLinkInactive = !FMasterLink->Active();
  }
  // The link learns its field names even while its master is closed, so that
  // opening the master later restricts the rows.
  ParseMasterFields();
}

void TMoxAdoTable::MasterChanged() {
  if (FMasterQuiet || !Active()) return;
  CheckBrowseMode();
  if (!FMasterLink->Active() || FMasterLink->Fields().empty()) return;
  if (FSQL.Count() > 0) ApplyMasterParams();
  RefreshDetail();
}

void TMoxAdoTable::ApplyMasterParams() {
  TDataSet* Master = FMasterLink->DataSet();
  if (!Master || !Master->Active() || Master->State() == dsSetKey || !FParamCheck ||
      FParams.Count() == 0)
    return;
  // The values reach the statement as literals of BuildSqlText, never as text.
  for (int I = 0; I < FParams.Count(); ++I) {
    TParam* P = FParams[I];
    TField* F = Master->FindField(P->Name());
    if (!F) continue;
    if (P->DataType() == ftUnknown) P->SetDataType(F->DataType());
    P->SetValue(F->Value());
  }
}

void TMoxAdoTable::RefreshDetail() {
  if (!IsDestroying()) FMasterLinkInactive = !FMasterLink->Active();
  TDataSource* Src = MasterSource();
  TDataSet* Master = Src ? Src->DataSet() : nullptr;
  if (!Master || ControlsDisabled() || Master->ControlsDisabled() || FMasterLinkInactive ||
      !Src->Enabled() || Master->State() == dsEdit)
    return;
  ParseMasterFields();
  if (FDetailFieldNames.Count() == 0) return;
  CheckBrowseMode();
  ClearBuffers();
  ++FRowGeneration;
  bool Reopen = FSQL.Count() > 0;
  if (!Reopen) {
    try {
      PutRecordsetFilter(*FRecordset);
      MarkCountDirty();
      GetRecordCount();
    } catch (const Exception&) {
      // The detail opens anew instead, which reports what is wrong.
      DebugLogDropped("filtering the detail in place");
      Reopen = true;
    }
  }
  if (Reopen) {
    FSource->Close();
    FSource->Open();
  }
  ActivateBuffers();
  First();
}

void TMoxAdoTable::MasterDisabled() {
  if (FMasterQuiet || !Active()) return;
  CheckBrowseMode();
  FMasterLinkInactive = !FMasterLink->Active();
}

void TMoxAdoTable::CopyMasterValues() {
  const std::vector<TField*>& MasterFields = FMasterLink->Fields();
  int N = std::min(FDetailFieldNames.Count(), static_cast<int>(MasterFields.size()));
  for (int I = 0; I < N; ++I) FieldByName(FDetailFieldNames[I])->SetValue(MasterFields[I]->Value());
}

void TMoxAdoTable::DoOnNewRecord() {
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) CopyMasterValues();
  TDataSet::DoOnNewRecord();
}
