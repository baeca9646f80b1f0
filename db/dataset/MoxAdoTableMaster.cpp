// Master/detail: a detail dataset shows the rows whose paired fields equal its
// master's current values, through criteria on its recordset's filter (tested
// by the dataset itself while the filter holds a record group), and new detail
// rows take the master's key.
#include "db/dataset/MoxAdoTable.h"
#include "db/dataset/detail/MoxAdoTableAdo.h"
#include "platform/ado/Recordset.h"
#include "platform/db/DataSource.h"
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
  FDetailFieldNames.Clear();
  FMasterFieldNames.Clear();
  TStringList Lines;
  Lines.SetText(FMasterFields);
  if (Lines.Count() == 1 && Lines[0].find(';') != std::string::npos) {
    for (const std::string& Name : SplitNames(Lines[0])) {
      FDetailFieldNames.Add(Name);
      FMasterFieldNames.Add(Name);
    }
  } else {
    for (int I = 0; I < Lines.Count(); ++I) {
      size_t Arrow = Lines[I].find(" -> ");
      if (Arrow == std::string::npos) continue;
      std::string Detail = Trim(Lines[I].substr(0, Arrow));
      std::string Master = Trim(Lines[I].substr(Arrow + 4));
      if (Detail.empty() || Master.empty()) continue;
      FDetailFieldNames.Add(Detail);
      FMasterFieldNames.Add(Master);
    }
  }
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

namespace {
std::string TwoDigits(int N) {
  return N < 10 ? "0" + std::to_string(N) : std::to_string(N);
}
std::string DateText(TDateTime V) {
  int Y, M, D;
  DecodeDate(V, Y, M, D);
  return TwoDigits(M) + "/" + TwoDigits(D) + "/" + std::to_string(Y);
}
std::string TimeText(TDateTime V) {
  int H, N, S, Ms;
  DecodeTime(V, H, N, S, Ms);
  return TwoDigits(H) + ":" + TwoDigits(N) + ":" + TwoDigits(S);
}

// The comparison of one criteria term for a master field's current value. Text
// values are always quoted with their quotes doubled; only numbers, dates,
// Booleans and well-formed GUIDs are written bare.
std::string MasterComparison(TField* F) {
  TFieldType Type = F->DataType();
  if (Type == ftUnknown || Type == ftVarBytes || Type > ftMemo)
    DatabaseError("Unable to build Master/Detail SQL Relationship!");
  if (F->IsNull()) return "= NULL";
  switch (Type) {
    case ftBoolean:
      if (F->AsString().empty()) return " = NULL";
      return F->AsBoolean() ? " = True" : " = False";
    case ftBytes: {
      std::string V = F->AsString();
      if (F->ValidChars() == FieldChars(MoxAdoTableAdo::GuidChars)) {
        std::string G = V.size() == 16 ? GuidBytesToText(V) : V;
        if (IsGuidText(G)) return " = " + G;
      }
      return " = '" + QuoteSqlString(V) + "'";
    }
    case ftDate:
      return " = #" + DateText(F->AsDateTime()) + "#";
    case ftTime:
      return " = #" + TimeText(F->AsDateTime()) + "#";
    case ftDateTime: {
      TDateTime V = F->AsDateTime();
      return " = #" + DateText(V) + " " + TimeText(V) + "#";
    }
    case ftString:
    case ftBlob:
    case ftMemo:
      return " = '" + QuoteSqlString(F->AsString()) + "'";
    default: {
      std::string V = F->AsString();
      if (V.empty()) return " = NULL";
      return " = " + NormalizeNumberText(V);
    }
  }
}
}  // namespace

std::string TMoxAdoTable::BuildMasterCriteria() {
  if (FDetailFieldNames.Count() != FMasterFieldNames.Count())
    DatabaseError("The number of Master and Detail fields must be equal!");
  TDataSource* Src = MasterSource();
  TDataSet* Master = Src ? Src->DataSet() : nullptr;
  if (!Master) return {};
  std::string S;
  for (int I = 0; I < FDetailFieldNames.Count(); ++I) {
    TField* F = Master->FieldByName(FMasterFieldNames[I]);
    if (I) S += " AND ";
    S += "(" + QuoteName(FDetailFieldNames[I], FUseBracketSigns, FBracketOpen, FBracketClose) +
         " " + MasterComparison(F) + ")";
  }
  return S;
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
      Reopen = true;
    }
  }
  if (Reopen) {
    CloseRecordset();
    OpenRecordset();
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
