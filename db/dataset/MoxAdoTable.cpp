// The dataset's construction, settings, open and close, and field definitions.
// Row reading and navigation are in MoxAdoTableRows.cpp, editing in
// MoxAdoTableEdit.cpp.
#include "db/dataset/MoxAdoTable.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "db/connection/MoxAdoUtils.h"
#include "db/dataset/MoxBlobStream.h"
#include "db/dataset/detail/MoxAdoTableAdo.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Sql.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/AppException.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/SysUtils.h"

using namespace MoxAdoTableAdo;

const char* CmdTypeName(int AdoCommandType) {
  switch (AdoCommandType) {
    case -1:
      return "adCmdUnspecified";
    case 1:
      return "adCmdText";
    case 2:
      return "adCmdTable";
    case 4:
      return "adCmdStoredProc";
    case 256:
      return "adCmdFile";
    case 512:
      return "adCmdTableDirect";
    default:
      return "adCmdUnknown";
  }
}

TMoxAdoTable::TMoxAdoTable(TComponent* AOwner) : TDataSet(AOwner) {
  FIdentChars = MakeIdentChars();
  FSQL.OnChange = [this](TObject*) { SQLChanged(); };
  FRecordset = std::make_shared<Ado::Recordset>();
  InitOrdering();
}

TMoxAdoTable::~TMoxAdoTable() {
  Destroying();
  try {
    Close();
  } catch (const std::exception& E) {
    InternalHandleException(E);
  }
  // Streams that outlive the dataset keep their own copy and never come back here.
  for (TMoxBlobStream* S : std::vector<TMoxBlobStream*>(FStreams.begin(), FStreams.end()))
    S->DetachFromDataSet();
  FStreams.clear();
  FreeOldValues();
  if (FDatabase) FDatabase->RemoveFreeNotification(this);
  if (FEncrypter) FEncrypter->RemoveFreeNotification(this);
}

// --- Settings -----------------------------------------------------------------------------

void TMoxAdoTable::CheckInactiveSetting(const char* Message) const {
  if (Active()) DatabaseError(Message);
}

void TMoxAdoTable::SetDatabase(TMoxAdoDatabase* Value) {
  CheckInactiveSetting("Cannot set Database while Table is Active!");
  if (Value == FDatabase) return;
  if (FDatabase) FDatabase->RemoveFreeNotification(this);
  FDatabase = Value;
  if (FDatabase) {
    FDatabase->FreeNotification(this);
    if (FDatabase->Connected()) {
      try {
        FRecordset->SetActiveConnection(nullptr);
        FRecordset->SetActiveConnection(FDatabase->Connection());
      } catch (const Exception&) {
        // A recordset that will not change connection is opened anew by the next open.
        DebugLogDropped("moving the recordset to the new connection");
      }
    }
  }
}

void TMoxAdoTable::SetTableName(const std::string& Value) {
  CheckInactiveSetting("Cannot set TableName while Table is active!");
  FTableName = Value;
  if (Value.empty()) return;
  FIndexName.clear();
  FSQL.OnChange = nullptr;
  FSQL.Clear();
  FSQL.OnChange = [this](TObject*) { SQLChanged(); };
  FQueryDefName.clear();
  FQueryDefSQLText.Clear();
  FQueryDefParameters.Clear();
  FSortedBy.Clear();
  FieldDefs().Clear();
  IndexDefs().Clear();
  FUniqueTable.clear();
  FUniqueSchema.clear();
  FUniqueCatalog.clear();
}

void TMoxAdoTable::SetSQL(const TStrings& Value) {
  // An open dataset keeps its fields and definitions; the statement applies at
  // the next open.
  FSQL.Assign(Value);
  if (FSQL.Text().empty()) return;
  FQueryDefParameters.Clear();
  FQueryDefSQLText.Clear();
  FQueryDefName.clear();
  FIndexName.clear();
  FTableName.clear();
  if (!Active()) {
    FieldDefs().Clear();
    IndexDefs().Clear();
  }
}

void TMoxAdoTable::SQLChanged() {
  if (IsLoading()) return;
  if (!FParamCheck && !IsDesigning()) return;
  TParams Fresh;
  Fresh.ParseSQL(FSQL.Text(), true);
  Fresh.AssignValues(FParams);
  FParams.Assign(Fresh);
}

void TMoxAdoTable::SetQueryDefName(const std::string& Value) {
  CheckInactiveSetting(
      "TMoxADOTable.F_Set_QueryDefName: Cannot set QueryDefName property while Table is Active!");
  bool Connected = FDatabase && FDatabase->Connected();
  if (Connected) {
    try {
      FQueryDefSQLText.SetText(FDatabase->GetQueryDefSQL(Value));
    } catch (const Exception&) {
      // The query's text is shown for information; a query without one still opens.
      DebugLogDropped("reading a stored query's text");
    }
  }
  FQueryDefName = Value;
  if (!Value.empty() && Connected)
    FTableType = FDatabase->GetQueryDefParamCount(Value) > 0 ? adCmdStoredProc : adCmdTable;
  FIndexName.clear();
  FTableName.clear();
  FieldDefs().Clear();
  IndexDefs().Clear();
  FSQL.OnChange = nullptr;
  FSQL.Clear();
  FSQL.OnChange = [this](TObject*) { SQLChanged(); };
  FQueryDefParameters.Clear();
  FMasterFields.clear();
  FMasterLink->SetDataSource(nullptr);
}

void TMoxAdoTable::SetQueryDefNamedParameters(bool Value) {
  CheckInactiveSetting(
      "TMoxADOTable.F_Set_QueryDefNamedParameters : Cannot set QueryDefNamedParameters property "
      "while Table is Active!");
  FQueryDefNamedParameters = Value;
}

std::string TMoxAdoTable::QueryDefType() {
  if (!FDatabase || !FDatabase->Connected() || FQueryDefName.empty()) return "adCmdUnknown";
  try {
    return CmdTypeName(FDatabase->GetQueryDefType(FQueryDefName));
  } catch (const Exception&) {
    // A query the connection cannot describe is of unknown kind.
    DebugLogDropped("reading a stored query's kind");
    return "adCmdUnknown";
  }
}

void TMoxAdoTable::SetTableType(TCmdType Value) {
  CheckInactiveSetting("Cannot set TableType while Table is active!");
  FTableType = Value;
  if (Value == adCmdTableDirect) {
    FSortedBy.Clear();
  } else {
    FIndexName.clear();
    IndexDefs().Clear();
  }
  if (FCursorType == adOpenForwardOnly) FSortedBy.Clear();
}

void TMoxAdoTable::SetCursorType(TCurType Value) {
  CheckInactiveSetting("Cannot set CursorType property while Table is Active");
  FCursorType = Value;
}

void TMoxAdoTable::SetCursorLocation(TCursorLocations Value) {
  CheckInactiveSetting("Cannot set CursorLocation property  while Table is Active!");
  FCursorLocation = Value;
  if (Value != adUseClient) FSortedBy.Clear();
}

void TMoxAdoTable::SetExecutionType(TExeType Value) {
  CheckInactiveSetting("Cannot set ExecutionType property while Table is Active!");
  FExecutionType = Value;
}

void TMoxAdoTable::SetTrimTextFields(bool Value) {
  CheckInactiveSetting("Cannot set TrimTextFields while Table is active!");
  FTrimTextFields = Value;
}

void TMoxAdoTable::SetReadOnly(bool Value) {
  if (FDatabase && FDatabase->Connected() && FDatabase->ReadOnly()) Value = true;
  FReadOnly = Value;
  if (!IsLoading()) {
    if (Value)
      FLockType = adLockReadOnly;
    else if (FLockType == adLockReadOnly)
      FLockType = adLockOptimistic;
  }
  if (Active()) ReopenRecordset();
}

void TMoxAdoTable::SetLockType(TLckType Value) {
  FLockType = Value;
  FReadOnly = Value == adLockReadOnly;
  if (Active()) ReopenRecordset();
}

void TMoxAdoTable::SetMaxRecords(int Value) {
  FMaxRecords = Value;
  if (Active()) ReopenRecordset();
}

void TMoxAdoTable::SetCacheSize(int Value) {
  FCacheSize = std::max(1, Value);
  if (Active() && !IsLoading()) {
    try {
      FRecordset->SetCacheSize(FCacheSize);
    } catch (const Exception&) {
      // The cache size is a hint; a provider that refuses it reads row by row.
      DebugLogDropped("setting the cache size");
    }
  }
}

void TMoxAdoTable::SetMarshalOptions(TMarshal Value) {
  FMarshalOptions = Value;
  if (Active() && !IsLoading() && FCursorLocation == adUseClient)
    FRecordset->SetMarshalOptions(static_cast<Ado::MarshalOptionsEnum>(Value));
}

void TMoxAdoTable::SetUpdateResync(TUpdateResync Value) {
  FUpdateResync = Value & 15;
  if (Active() && FCursorLocation == adUseClient) {
    if (Ado::Property* P = FRecordset->Properties().Find("Update Resync"))
      P->SetValue(Ado::Variant(static_cast<int>(FUpdateResync)));
  }
}

void TMoxAdoTable::ReopenInPlace() {
  if (Active() && !IsLoading()) {
    Close();
    Open();
  }
}

void TMoxAdoTable::SetCacheBlobs(bool Value) {
  FCacheBlobs = Value;
  ReopenInPlace();
}
void TMoxAdoTable::SetCacheMemos(bool Value) {
  FCacheMemos = Value;
  ReopenInPlace();
}
void TMoxAdoTable::SetCacheLookups(bool Value) {
  FCacheLookups = Value;
  ReopenInPlace();
}
void TMoxAdoTable::SetShowGUID(bool Value) {
  FShowGUID = Value;
  ReopenInPlace();
}

void TMoxAdoTable::SetEncrypter(TComponent* Value) {
  if (Value == FEncrypter) return;
  if (FEncrypter) FEncrypter->RemoveFreeNotification(this);
  FEncrypter = Value;
  if (FEncrypter) FEncrypter->FreeNotification(this);
  ReopenInPlace();
}

namespace {
void PutUnique(Ado::Recordset& Rs, const char* Name, const std::string& Value) {
  try {
    Rs.Properties().Item(Name).SetValue(Value.empty() ? Ado::Variant() : Ado::Variant(Value));
  } catch (const Exception&) {
    // Providers without the property have no unique table to name.
    DebugLogDropped("setting a unique table property");
  }
}
}  // namespace

void TMoxAdoTable::SetUnique(std::string& Setting, const char* Property, const std::string& Value) {
  std::string V = FTableName.empty() ? Value : std::string();
  if (V == Setting) return;
  Setting = V;
  if (FCursorOpen && FCursorLocation == adUseClient) PutUnique(*FRecordset, Property, V);
}
void TMoxAdoTable::SetUniqueTable(const std::string& Value) {
  SetUnique(FUniqueTable, "Unique Table", Value);
}
void TMoxAdoTable::SetUniqueSchema(const std::string& Value) {
  SetUnique(FUniqueSchema, "Unique Schema", Value);
}
void TMoxAdoTable::SetUniqueCatalog(const std::string& Value) {
  SetUnique(FUniqueCatalog, "Unique Catalog", Value);
}

TSupports TMoxAdoTable::Supports() {
  if (!Active() || !FUseAdoProperties) return 0;
  FSupportsMask = ReadSupportsMask();
  return FSupportsMask;
}

std::string TMoxAdoTable::SortedByText() const {
  std::string S;
  for (int I = 0; I < FSortedBy.Count(); ++I) {
    S += FSortedBy[I];
    if (I + 1 < FSortedBy.Count()) S += ",";
    S += " ";
  }
  return S;
}

std::string TMoxAdoTable::TableDate(const char* Column) {
  try {
    if (!FDatabase || !FDatabase->Connected() || !FDatabase->SupportsSchema()) return {};
    auto Conn = FDatabase->Connection();
    std::shared_ptr<Ado::Recordset> Rs;
    auto Restricted = [&](Ado::SchemaEnum Schema, const std::string& Name) {
      // Restriction columns: catalog, schema, name (tables); the same for procedures.
      return Conn->OpenSchema(
          Schema, Ado::VarArrayOf({Ado::Variant(), Ado::Variant(), Ado::Variant(Name)}));
    };
    if (!FTableName.empty()) {
      Rs = Restricted(Ado::adSchemaTables, FTableName);
    } else if (!FQueryDefName.empty()) {
      Rs = Restricted(Ado::adSchemaProcedures, FQueryDefName);
      if (Rs->IsBOF() && Rs->IsEOF()) Rs = Restricted(Ado::adSchemaTables, FQueryDefName);
    } else {
      return {};
    }
    if (Rs->IsBOF() && Rs->IsEOF()) return {};
    Ado::Variant V = Rs->Fields().Item(Column).Value();
    return V.IsNullOrEmpty() ? std::string() : V.AsString();
  } catch (const Exception&) {
    // The date is shown for information; a provider may not keep it.
    DebugLogDropped("reading a table's date");
    return {};
  }
}

// --- Notifications -----------------------------------------------------------------------

void TMoxAdoTable::Notification(TComponent* AComponent, TOperation Operation) {
  TDataSet::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FDatabase) {
    if (Active()) {
      try {
        FClosingByDatabase = true;
        Close();
      } catch (const std::exception& E) {
        InternalHandleException(E);
      }
    }
    FDatabase = nullptr;
  }
  if (AComponent == FXMLHTTP) FXMLHTTP = nullptr;
  if (AComponent == FEncrypter) {
    if (Active()) Close();
    FEncoderReady = false;
    FEncrypter = nullptr;
  }
}

void TMoxAdoTable::CloseByDatabase() {
  FClosingByDatabase = true;
  try {
    SetActive(false);
  } catch (...) {
    FClosingByDatabase = false;
    // The connection keeps a dataset that raised as still open; one that did
    // close (an after-close handler failed) leaves the list itself.
    if (!Active() && FDatabase) FDatabase->UnregisterDataset(this);
    throw;
  }
  FClosingByDatabase = false;
}

void TMoxAdoTable::SetReadOnlyByDatabase() {
  FReadOnly = true;
  FLockType = adLockReadOnly;
}

void TMoxAdoTable::Loaded() {
  try {
    TDataSet::Loaded();
  } catch (const std::exception& E) {
    InternalHandleException(E);
  }
}

void TMoxAdoTable::InternalHandleException(const std::exception& E) {
  TDataSet::InternalHandleException(E);
  ApplicationHandleException(E);
}

// --- Open ---------------------------------------------------------------------------------

bool TMoxAdoTable::IsJet() const {
  return FDatabase && FDatabase->IsJet();
}

void TMoxAdoTable::RefreshJetCache() {
  if (FDatabase && FDatabase->Connected()) FDatabase->RefreshJetCache();
}

int TMoxAdoTable::LastErrorNumber(std::string* Description, int* HelpContext) {
  TAdoErrRec Rec;
  if (FDatabase && FDatabase->Connected()) {
    try {
      FDatabase->GetLastAdoError(Rec);
    } catch (const Exception&) {
      // The number is for the error message; a connection that cannot tell gives none.
      DebugLogDropped("reading the provider's last error");
    }
  }
  if (Description) *Description = Rec.Description;
  if (HelpContext) *HelpContext = Rec.HelpContext;
  return Rec.Number;
}

bool TMoxAdoTable::HasRecordsetProperty(const std::string& Name) {
  return FRecordset->Properties().Find(Name) != nullptr;
}

TSupports TMoxAdoTable::ReadSupportsMask() {
  TSupports Mask = 0;
  for (int I = adHoldRecords; I <= adIndex; ++I) {
    try {
      if (FRecordset->Supports(SuppoToAdo(static_cast<TSuppo>(I))))
        Mask |= SupportsBit(static_cast<TSuppo>(I));
    } catch (const Exception&) {
      // A capability the provider cannot report is taken as missing.
      DebugLogDropped("asking the recordset what it supports");
    }
  }
  return Mask;
}

void TMoxAdoTable::ReadRecordsetProperties() {
  FProperties.Clear();
  Ado::Properties& P = FRecordset->Properties();
  for (int I = 0; I < P.Count(); ++I) {
    const Ado::Property& Item = P.Item(I);
    if (Item.Name().empty()) continue;
    std::string V = Item.Value().IsNullOrEmpty() ? std::string() : Item.Value().AsString();
    FProperties.AddData(Item.Name() + "=" + V, Item.Type());
  }
}

void TMoxAdoTable::OpenRecordset() {
  if (!FDatabase) DatabaseError("Missing Database Property");
  if (FTableName.empty() && FSQL.Count() == 0 && FQueryDefName.empty())
    DatabaseError("Missing TableName or QueryDefName, or SQL is empty!");
  if (!FDatabase->Connected()) {
    if (!FDatabaseAutoActivate) DatabaseError("Database is NOT connected");
    FDatabase->SetConnected(true);
    if (!FDatabase->Connected()) DatabaseError("Database is NOT connected");
  }
  std::shared_ptr<Ado::Connection> Conn = FDatabase->Connection();
  if (FTableType == adCmdSchema && !FDatabase->SupportsSchema())
    DatabaseError("Connection does not support schemas!");
  FPersistentChanged = false;
  if (FRecordset->State() != Ado::adStateClosed || FTableType == adCmdSchema)
    FRecordset = std::make_shared<Ado::Recordset>();
  try {
    FRecordset->SetActiveConnection(nullptr);
    FRecordset->SetActiveConnection(Conn);
  } catch (const Exception&) {
    // The open below reports a connection the recordset cannot use.
    DebugLogDropped("moving the recordset to the connection");
  }

  int CursorType = CurTypeToAdo(FCursorType);
  int LockType = LckTypeToAdo(FLockType);
  int CommandType = CmdTypeToAdo(FTableType);
  FRecordset->SetCursorLocation(static_cast<Ado::CursorLocationEnum>(AdoValue(FCursorLocation)));
  if (FCursorType == adOpenForwardOnly || FLockType == adLockReadOnly) FReadOnly = true;
  if (FReadOnly) LockType = Ado::adLockReadOnly;
  FRecordset->SetMaxRecords(FMaxRecords);
  for (const char* Name : {"Preserve On Commit", "Preserve On Abort"}) {
    try {
      Ado::Property* P = FRecordset->Properties().Find(Name);
      if (P && (P->Attributes() & Ado::adPropWritable)) P->SetValue(Ado::Variant(true));
    } catch (const Exception&) {
      // Keeping rows across transactions is optional.
      DebugLogDropped("setting a preserve property");
    }
  }
  for (int I = 0; I < FPropertiesBeforeOpen.Count(); ++I) {
    try {
      std::string Name = FPropertiesBeforeOpen.Names(I);
      if (HasRecordsetProperty(Name))
        FRecordset->Properties().Item(Name).SetValue(
            Ado::Variant(FPropertiesBeforeOpen.ValueFromIndex(I)));
    } catch (const Exception&) {
      // Properties before open are optional: one the provider refuses is skipped.
      DebugLogDropped("setting a property before open");
    }
  }
  int Options = CommandType;
  if (FExecutionType != adOptionUnspecified) Options |= ExeTypeToAdo(FExecutionType);

  std::string SourceText = FTableName;
  bool IsSql = false;
  if (FSQL.Count() > 0) {
    if (MasterSource()) ApplyMasterParams();
    std::string Joined;
    for (int I = 0; I < FSQL.Count(); ++I) {
      if (I) Joined += "\r\n";
      Joined += FSQL[I];
    }
    SourceText = BuildSqlText(Joined, FParams, FParamCheck, FIdentChars);
    IsSql = true;
  }

  if (FTableType == adCmdSchema) {
    FEnchancedForwardOnly = false;
    Ado::Variant Restrictions;
    if (FSchemaDetails.Count() > 0) {
      std::vector<Ado::Variant> Items;
      for (int I = 0; I < FSchemaDetails.Count(); ++I)
        Items.push_back(FSchemaDetails[I].empty() ? Ado::Variant()
                                                  : Ado::Variant(FSchemaDetails[I]));
      Restrictions = Ado::VarArrayOf(std::move(Items));
    }
    FRecordset = Conn->OpenSchema(SchemaFromName(FTableName), Restrictions);
    RefreshJetCache();
  } else if (!FQueryDefName.empty() && FDatabase->GetQueryDefParamCount(FQueryDefName) > 0) {
    FEnchancedForwardOnly = false;
    FTableType = adCmdStoredProc;
    if (FQueryDefParameters.Count() == 0)
      DatabaseError("This Query requires parameters but they are not set!");
    FQueryCommand = FDatabase->GetQueryDefCommand(FQueryDefName);
    if (!FQueryCommand) DatabaseError("Cannot open query " + FQueryDefName);
    FQueryCommand->SetNamedParameters(FQueryDefNamedParameters);
    FQueryCommand->SetPrepared(true);
    FQueryCommand->SetCommandText(FQueryDefName);
    FQueryCommand->SetCommandType(Ado::adCmdStoredProc);
    std::string Bare = StripBrackets(FQueryDefName);
    FQueryCommand->SetCommandText(FUseBracketSigns
                                      ? QuoteName(Bare, true, FBracketOpen, FBracketClose)
                                      : DoubleQuoteName(Bare));
    Ado::Parameters& Ps = FQueryCommand->Parameters();
    int N = 0;
    for (int I = 0; I < Ps.Count(); ++I) {
      Ado::Parameter& P = Ps.Item(I);
      if (P.Direction() != Ado::adParamInput && P.Direction() != Ado::adParamInputOutput) continue;
      if (N >= FQueryDefParameters.Count())
        DatabaseError("This Query requires parameters but they are not set!");
      const std::string& Text = FQueryDefParameters[N];
      Ado::Variant V = Text == "NULL" ? Ado::Variant::Null() : Ado::Variant(Text);
      std::string Target = N < FQueryDefParamNames.Count() ? FQueryDefParamNames[N] : std::string();
      if (Target.empty())
        P.SetValue(std::move(V));
      else
        Ps.Item(Target).SetValue(std::move(V));
      ++N;
    }
    FRecordset->SetLockType(static_cast<Ado::LockTypeEnum>(LockType));
    FRecordset->SetCursorType(static_cast<Ado::CursorTypeEnum>(CursorType));
    FRecordset->Open(*FQueryCommand, static_cast<Ado::CursorTypeEnum>(CursorType),
                     static_cast<Ado::LockTypeEnum>(LockType), Options);
    RefreshJetCache();
  } else {
    if (!FQueryDefName.empty()) {
      SourceText =
          QuoteName(StripBrackets(FQueryDefName), FUseBracketSigns, FBracketOpen, FBracketClose);
    } else if (!IsSql && FTableType != adCmdFile) {  // a file's path is never quoted
      bool Direct = FUseBracketSigns && SourceText.find(' ') != std::string::npos &&
                    FTableType == adCmdTableDirect && IsJet();
      if (!Direct)
        SourceText = QuoteName(SourceText, FUseBracketSigns, FBracketOpen, FBracketClose);
    }
    FRecordset->Open(SourceText, nullptr, static_cast<Ado::CursorTypeEnum>(CursorType),
                     static_cast<Ado::LockTypeEnum>(LockType), Options);
    FSourceText = SourceText;
    RefreshJetCache();
  }

  // From here on the recordset is open: a failure closes it again so that the
  // next open starts clean.
  try {
    AfterRecordsetOpen();
  } catch (...) {
    CloseRecordset();
    throw;
  }
}

void TMoxAdoTable::AfterRecordsetOpen() {
  Ado::Recordset& Rs = *FRecordset;
  FSupportsMask = ReadSupportsMask();
  FCanBookmark = (FSupportsMask & SupportsBit(adBookmark)) != 0;
  FCanResync = (FSupportsMask & SupportsBit(adResync)) != 0 && FTableType != adCmdFile;
  FNoBackward = FCursorType == adOpenForwardOnly ||
                CurTypeFromAdo(Rs.CursorType()) == adOpenForwardOnly ||
                (FSupportsMask & SupportsBit(adMovePrevious)) == 0;
  FReadOnly = (FSupportsMask & (SupportsBit(adUpdate) | SupportsBit(adUpdateBatch))) == 0;

  if (FCacheSize != 1) Rs.SetCacheSize(FCacheSize);
  FCursorType = CurTypeFromAdo(Rs.CursorType());
  FLockType = LckTypeFromAdo(Rs.LockType());

  if (!FIndexName.empty()) {
    if ((FSupportsMask & SupportsBit(adIndex)) && (FSupportsMask & SupportsBit(adSeek))) {
      try {
        Rs.SetIndex(FIndexName);
      } catch (const EOleException& E) {
        // A provider without indexes is an error; an index the table lacks only
        // leaves the rows in their stored order.
        if (E.ErrorCode() == Ado::adErrFeatureNotAvailable) throw;
        DebugLogDropped("the index to order the table by");
      } catch (const Exception&) {
        DebugLogDropped("the index to order the table by");
      }
    } else {
      FIndexName.clear();
    }
  }

  int Count = Rs.Fields().Count();
  CollectFieldInfo();
  FFieldWritable.assign(Count, true);
  FFieldDefaults.assign(Count, std::string());
  FFieldRequired.assign(Count, true);

  FQueryIsJoin = false;
  for (size_t I = 1; I < FFieldInfo.size(); ++I)
    if (FFieldInfo[I].BaseTableName != FFieldInfo[0].BaseTableName) FQueryIsJoin = true;

  if (!FReadOnly && FUseAdoProperties) {
    if (FTableType != adCmdSchema) ReadColumnDefaults();
    for (int I = 0; I < Count; ++I) {
      const TMoxAdoField& F = FFieldInfo[I];
      bool W = (F.Attributes & (Ado::adFldUpdatable | Ado::adFldUnknownUpdatable)) != 0 &&
               (F.Attributes & (Ado::adFldRowID | Ado::adFldRowVersion)) == 0;
      if (FTableType != adCmdFile && FTableType != adCmdSchema && F.BaseTableName.empty() &&
          F.BaseColumnName.empty())
        W = false;
      FFieldWritable[I] = W;
      std::string& D = FFieldDefaults[I];
      switch (F.DataType) {
        case Ado::adBSTR:
        case Ado::adChar:
        case Ado::adWChar:
        case Ado::adVarChar:
        case Ado::adLongVarChar:
        case Ado::adVarWChar:
        case Ado::adLongVarWChar:
          if (D.size() > 1 && D.front() == '"' && D.back() == '"') D = D.substr(1, D.size() - 2);
          break;
        case Ado::adDate:
          if (D.size() > 1 && D.front() == '#' && D.back() == '#')
            D = DefaultDateToStampText(D.substr(1, D.size() - 2));
          else
            D.clear();
          break;
        default:
          break;
      }
      if (SameText(D, "Null")) D.clear();
    }
  }

  if (FTableType == adCmdFile) AfterPersistentOpen();

  if (!FUniqueTable.empty()) PutUnique(Rs, "Unique Table", FUniqueTable);
  if (!FUniqueSchema.empty()) PutUnique(Rs, "Unique Schema", FUniqueSchema);
  if (!FUniqueCatalog.empty()) PutUnique(Rs, "Unique Catalog", FUniqueCatalog);
  if (FQueryIsJoin) {
    auto ReadBack = [&](const char* Name, std::string& Out) {
      try {
        if (Ado::Property* P = Rs.Properties().Find(Name))
          Out = P->Value().IsNullOrEmpty() ? std::string() : P->Value().AsString();
      } catch (const Exception&) {
        // Properties are shown for information; one that cannot be read stays empty.
        DebugLogDropped("reading a recordset property");
      }
    };
    ReadBack("Unique Table", FUniqueTable);
    ReadBack("Unique Schema", FUniqueSchema);
    ReadBack("Unique Catalog", FUniqueCatalog);
  }

  if (FTableType != adCmdSchema) {
    Rs.SetSort("");
    if (FSortedBy.Count() > 0) Rs.SetSort(SortedByText());
  }

  // Filter: the user's, joined by the master/detail criteria.
  if (FTableType != adCmdSchema) {
    SettleMasterLink();
    PutRecordsetFilter(Rs);
  }

  if (FCursorLocation == adUseClient && FTableType != adCmdSchema) {
    try {
      Rs.SetMarshalOptions(static_cast<Ado::MarshalOptionsEnum>(FMarshalOptions));
      Rs.SetPageSize(10);
      if (!Rs.IsBOF() && !Rs.IsEOF()) Rs.SetAbsolutePage(1);
    } catch (const Exception&) {
      // Marshalling and paging are hints; a provider without them reads all rows.
      DebugLogDropped("setting marshalling and paging");
    }
    if (Ado::Property* P = Rs.Properties().Find("Update Resync")) {
      try {
        P->SetValue(Ado::Variant(static_cast<int>(FUpdateResync & 15)));
      } catch (const Exception&) {
        // A provider that refuses the setting resyncs as it does by default.
        DebugLogDropped("setting the update resync");
      }
    }
  }

  for (int I = 0; I < FPropertiesAfterOpen.Count(); ++I) {
    try {
      Rs.Properties()
          .Item(FPropertiesAfterOpen.Names(I))
          .SetValue(Ado::Variant(FPropertiesAfterOpen.ValueFromIndex(I)));
    } catch (const Exception&) {
      // Properties after open are optional: one the provider refuses is skipped.
      DebugLogDropped("setting a property after open");
    }
  }

  FFieldObjects.clear();
  for (int I = 0; I < Count; ++I) FFieldObjects.push_back(Rs.Fields().ItemPtr(I));
  if (FUseAdoProperties) ReadRecordsetProperties();
  MarkCountDirty();
  FCachedRecordCount = -1;
}

void TMoxAdoTable::ReadColumnDefaults() {
  auto Apply = [&](const std::string& Column, const std::string& Default, bool Required) {
    for (size_t I = 0; I < FFieldInfo.size(); ++I) {
      const TMoxAdoField& F = FFieldInfo[I];
      const std::string& Base = F.BaseColumnName.empty() ? F.Name : F.BaseColumnName;
      if (SameText(Base, Column)) {
        FFieldDefaults[I] = Default;
        FFieldRequired[I] = Required;
      }
    }
  };
  try {
    std::shared_ptr<Ado::Connection> Conn = FDatabase->Connection();
    if (IsJet()) {
      std::vector<std::string> Tables;
      if (!FTableName.empty()) {
        Tables.push_back(Ado::UnquoteName(FTableName));
      } else {
        for (const TMoxAdoField& F : FFieldInfo)
          if (!F.BaseTableName.empty() &&
              std::find(Tables.begin(), Tables.end(), F.BaseTableName) == Tables.end())
            Tables.push_back(F.BaseTableName);
      }
      Ado::Catalog Cat;
      Cat.SetActiveConnection(Conn);
      for (const std::string& T : Tables) {
        // This table alone, not the whole catalog.
        std::shared_ptr<Ado::Table> Tab = Cat.ReadTable(T);
        if (!Tab) continue;
        for (int I = 0; I < Tab->Columns().Count(); ++I) {
          Ado::Column& C = Tab->Columns().Item(I);
          std::string Default;
          bool Required = true;
          try {
            if (Ado::Property* P = C.Properties().Find("Default"))
              Default = P->Value().IsNullOrEmpty() ? std::string() : P->Value().AsString();
          } catch (const Exception&) {
            // A column without a readable default gets none.
            DebugLogDropped("reading a column's default");
            Default.clear();
          }
          try {
            if (Ado::Property* P = C.Properties().Find("Nullable"))
              Required = !P->Value().AsBoolean();
          } catch (const Exception&) {
            // A column whose nullability cannot be read is not required.
            DebugLogDropped("reading a column's nullability");
          }
          Apply(C.Name(), Default, Required);
        }
      }
    } else if (!FTableName.empty()) {
      auto Rs = Conn->OpenSchema(
          Ado::adSchemaColumns,
          Ado::VarArrayOf({Ado::Variant(), Ado::Variant(), Ado::Variant(FTableName)}));
      for (; !Rs->IsEOF(); Rs->MoveNext()) {
        std::string Name = Rs->Fields().Item("COLUMN_NAME").Value().AsString();
        // The required mark follows the column, as it does on Jet connections:
        // left True, every NULL would be refused before it reached the database.
        Ado::Variant Nullable = Rs->Fields().Item("IS_NULLABLE").Value();
        if (!Nullable.IsNullOrEmpty())
          for (size_t I = 0; I < FFieldInfo.size(); ++I)
            if (SameText(FFieldInfo[I].Name, Name)) FFieldRequired[I] = !Nullable.AsBoolean();
        Ado::Variant Has = Rs->Fields().Item("COLUMN_HASDEFAULT").Value();
        if (Has.IsNullOrEmpty() || !Has.AsBoolean()) continue;
        Ado::Variant D = Rs->Fields().Item("COLUMN_DEFAULT").Value();
        for (size_t I = 0; I < FFieldInfo.size(); ++I)
          if (SameText(FFieldInfo[I].Name, Name))
            FFieldDefaults[I] = D.IsNullOrEmpty() ? std::string() : D.AsString();
      }
    }
  } catch (const Exception&) {
    // Defaults are a convenience: a provider that cannot list them opens anyway.
    DebugLogDropped("listing the columns' defaults");
  }
}

void TMoxAdoTable::CollectFieldInfo() {
  FFieldInfo.clear();
  FFieldInfoNames.Clear();
  Ado::Fields& Fs = FRecordset->Fields();
  for (int I = 0; I < Fs.Count(); ++I) {
    TMoxAdoField Info;
    try {
      Ado::Field& F = Fs.Item(I);
      Info.Attributes = F.Attributes();
      Info.DefinedSize = F.DefinedSize();
      Info.Name = F.Name();
      Info.DataType = F.Type();
      Info.NumericScale = static_cast<uint8_t>(F.NumericScale());
      Info.Precision = static_cast<uint8_t>(F.Precision());
      Info.Status = F.Status();
      Ado::Properties& P = F.Properties();
      for (int K = 0; K < P.Count(); ++K) {
        const Ado::Property& Prop = P.Item(K);
        const Ado::Variant& V = Prop.Value();
        std::string Text = V.IsNullOrEmpty() ? std::string() : V.AsString();
        if (Prop.Name() == "BASETABLENAME")
          Info.BaseTableName = Text;
        else if (Prop.Name() == "BASESCHEMANAME")
          Info.BaseSchemaName = Text;
        else if (Prop.Name() == "BASECATALOGNAME")
          Info.BaseCatalogName = Text;
        else if (Prop.Name() == "BASECOLUMNNAME")
          Info.BaseColumnName = Text;
        else if (Prop.Name() == "ISAUTOINCREMENT")
          Info.IsAutoIncrement = !V.IsNullOrEmpty() && V.AsBoolean();
      }
    } catch (const Exception&) {
      // The record is used as far as it got.
      DebugLogDropped("reading a field's properties");
    }
    FFieldInfoNames.Add(Info.Name);
    FFieldInfo.push_back(std::move(Info));
  }
}

const TMoxAdoField* TMoxAdoTable::FindFieldInfo(const std::string& Name) const {
  for (const TMoxAdoField& F : FFieldInfo)
    if (F.Name == Name) return &F;
  return nullptr;
}

const std::string& TMoxAdoTable::ColumnDefault(int Index) const {
  static const std::string Empty;
  return Index >= 0 && Index < static_cast<int>(FFieldDefaults.size()) ? FFieldDefaults[Index]
                                                                       : Empty;
}

void TMoxAdoTable::CloseRecordset() {
  FGroupMasterCriteria.reset();
  for (auto& F : FFieldObjects) F.reset();
  FFieldObjects.clear();
  try {
    if (FRecordset->State() != Ado::adStateClosed) {
      if (FRecordset->EditMode() != Ado::adEditNone) FRecordset->CancelUpdate();
      FRecordset->Close();
    }
  } catch (const Exception&) {
    // Closing must finish: a recordset that fails to close is dropped with the dataset.
    DebugLogDropped("closing the recordset");
  }
  FQueryCommand.reset();
}

void TMoxAdoTable::ReopenRecordset() {
  CheckBrowseMode();
  SaveBeforeReopen();
  ClearBuffers();
  CloseRecordset();
  OpenRecordset();
  ActivateBuffers();
  First();
}

void TMoxAdoTable::InternalInitFieldDefs() {
  FieldDefs().Clear();
  bool OpenedHere = false;
  if (!FInOpen && !FCursorOpen) {
    OpenRecordset();
    OpenedHere = true;
  }
  try {
    Ado::Fields& Fs = FRecordset->Fields();
    bool AtRow = !FRecordset->IsBOF() && !FRecordset->IsEOF();
    for (int I = 0; I < Fs.Count(); ++I) {
      Ado::Field& F = Fs.Item(I);
      int Size = AdoTypeSize(F.Type(), F.DefinedSize());
      TFieldType Type = AdoTypeToFieldType(F.Type());
      if (Type == ftString && Size > 255) {
        Type = ftMemo;
        Size = 0;
      }
      if (Type == ftDate) {
        Type = ftDateTime;
        if (IsJet() && AtRow) {
          try {
            Ado::Variant V = F.Value();
            if (!V.IsNullOrEmpty()) {
              TTimeStamp Stamp = DateTimeToTimeStamp(V.AsDateTime());
              if (Stamp.Date == DateDelta) Type = ftTime;
              if (Stamp.Time == 0) Type = ftDate;
            }
          } catch (const Exception&) {
            // A value that is no date of either kind leaves the column a date and time.
            DebugLogDropped("telling dates from times");
            Type = ftDateTime;
          }
        }
      }
      const TMoxAdoField* Info = I < static_cast<int>(FFieldInfo.size()) ? &FFieldInfo[I] : nullptr;
      if (Info && Info->IsAutoIncrement && Type == ftInteger) {
        Type = ftAutoInc;
        if (I < static_cast<int>(FFieldWritable.size())) FFieldWritable[I] = false;
      }
      std::string Name = F.Name();
      int N = 0;
      while (Name.empty() || FieldDefs().IndexOf(Name) >= 0) {
        ++N;
        Name = F.Name().empty() ? Format("COLUMN%d", {N}) : Format("%s_%d", {F.Name(), N});
      }
      bool Required = I < static_cast<int>(FFieldRequired.size()) ? FFieldRequired[I] : true;
      TFieldDef* Def = FieldDefs().Add(Name, Type, Size, Required);
      if (Type == ftBlob && I < static_cast<int>(FFieldDefaults.size())) FFieldDefaults[I].clear();
      if (Info) {
        Def->SetPrecision(Info->Precision);
        TFieldAttributes A = Def->Attributes();
        if (Info->Attributes & Ado::adFldFixed) A |= faFixed;
        if (!(Info->Attributes & Ado::adFldIsNullable)) A |= faRequired;
        if (Info->Attributes & Ado::adFldRowID) A |= faHiddenCol;
        if (!(Info->Attributes & (Ado::adFldUnknownUpdatable | Ado::adFldUpdatable))) {
          A &= ~faRequired;
          A |= faReadonly;
        }
        Def->SetAttributes(A);
      }
      if (F.Type() == Ado::adGUID) Def->SetPrecision(GuidPrecision);
    }
  } catch (...) {
    if (OpenedHere) CloseRecordset();
    throw;
  }
  if (OpenedHere) CloseRecordset();
}

void TMoxAdoTable::GetFieldNames(std::vector<std::string>& List) {
  List.clear();
  bool OpenedHere = false;
  try {
    if (!Active()) {
      Open();
      OpenedHere = true;
    }
    for (int I = 0; I < FieldCount(); ++I) List.push_back(Fields(I)->FieldName());
  } catch (const Exception&) {
    // The list holds the names read so far; the caller asked only for names.
    DebugLogDropped("listing the field names");
  }
  if (OpenedHere) {
    try {
      Close();
    } catch (const Exception&) {
      // The names are read; the dataset opened only to list them.
      DebugLogDropped("closing after listing the field names");
    }
  }
}

void TMoxAdoTable::ChooseTouchField() {
  FTouchField = -1;
  if (FReadOnly) return;
  try {
    int Best = -1;
    int BestSize = 0;
    for (int I = 0; I < FieldDefs().Count(); ++I) {
      if (!FieldWritable(I)) continue;
      TField* F = FindField(FieldDefs()[I]->Name());
      if (!F || F->IsBlob()) continue;
      if (Best < 0 || F->Size() < BestSize) {
        Best = I;
        BestSize = F->Size();
      }
    }
    FTouchField = Best;
  } catch (const Exception&) {
    // Without a column to touch, edits take no early lock.
    DebugLogDropped("choosing the column to touch");
    FTouchField = -1;
  }
}

void TMoxAdoTable::RegisterWithDatabase() {
  FDatabase->RegisterDataset(Name(), this);
  if (FDatabase->TrackTransactions() && FDatabase->TransactionLevel() > 0) {
    TStringList& Levels = FDatabase->TransactionTables();
    int Level = FDatabase->TransactionLevel() - 1;
    while (Levels.Count() <= Level) Levels.Add("");
    TStringList Names;
    Names.SetCommaText(Levels[Level]);
    Names.SetValues(Name(), "1");
    Levels.SetStrings(Level, Names.CommaText());
  }
}

void TMoxAdoTable::InternalOpen() {
  OpenRecordset();
  try {
    if (Name().empty()) {
      static std::mt19937 Gen(std::random_device{}());
      auto Ticks =
          std::chrono::steady_clock::now().time_since_epoch() / std::chrono::milliseconds(1);
      int N = std::abs(static_cast<int>((Gen() % 10000 + Ticks) % 1000000000));
      SetName("MoxAdoTable_" + IntToStr(N));
    }
    FInOpen = true;
    try {
      InitFieldDefs();
    } catch (...) {
      FInOpen = false;
      throw;
    }
    FInOpen = false;
    if (FieldCount() == 0 || DefaultFields()) CreateFields();
    if (FCacheLookups)
      for (int I = 0; I < FieldCount(); ++I)
        if (Fields(I)->Lookup()) Fields(I)->SetLookupCache(true);
    BindFields(true);
    FDefFields.assign(FieldDefs().Count(), nullptr);
    for (int I = 0; I < FieldDefs().Count(); ++I) {
      TField* F = FindField(FieldDefs()[I]->Name());
      if (F && F->FieldKind() == fkData) FDefFields[I] = F;
    }
    ChooseTouchField();
    FRowIndex = -1;
    FRecalcRecNo = false;
    FBookmarkRows.clear();
    SetBookmarkSize(FCanBookmark ? MoxBookmark::Size : 0);
    if (GetRecordSize() >= 65536) DatabaseError("Record size is out of range");
    FAllFieldNames.Clear();
    for (int I = 0; I < FieldDefs().Count(); ++I) {
      TFieldDef* Def = FieldDefs()[I];
      TField* F = FindField(Def->Name());
      if (!F) continue;
      if (!FieldWritable(I)) F->SetReadOnly(true);
      if (!F->DefaultExpression().empty()) FFieldDefaults[I] = StripQuotes(F->DefaultExpression());
      FAllFieldNames.Add(Def->Name());
      if (F->DataType() == ftDateTime && DefaultFields() && F->DisplayWidth() < 20)
        F->SetDisplayWidth(20);
      if (F->DataType() == ftMemo && FCacheMemos) {
        if (DefaultFields() && F->DisplayWidth() < 30) F->SetDisplayWidth(30);
        F->OnGetText = [this](TField* Sender, std::string& Text, bool) {
          TMoxRecordLines* L = CurrentLines();
          Text.clear();
          if (!L || Sender->FieldNo() < 1 || Sender->FieldNo() > (int)L->size()) return;
          const std::string& S = (*L)[Sender->FieldNo() - 1].Text;
          Text = S.substr(0, S.find('\r'));
        };
      }
      if (Def->Precision() == GuidPrecision) {
        F->SetValidChars(FieldChars(GuidChars));
        if (FShowGUID) {
          if (DefaultFields() && F->DisplayWidth() < 38) F->SetDisplayWidth(38);
          F->OnGetText = [this](TField* Sender, std::string& Text, bool) {
            TMoxRecordLines* L = CurrentLines();
            Text = L && Sender->FieldNo() >= 1 && Sender->FieldNo() <= (int)L->size()
                       ? (*L)[Sender->FieldNo() - 1].Text
                       : std::string();
          };
          F->OnSetText = [](TField* Sender, const std::string& Text) {
            if (Text.size() == 38) Sender->SetAsString(GuidTextToBytes(Text));
          };
        }
      }
    }
    FreeOldValues();
    FEncoderReady = false;
    if (FEncrypter) {
      std::string Probe;
      FEncoderReady = FEncrypter->GetStrProp("EncodedString", Probe) &&
                      FEncrypter->GetStrProp("DecodedString", Probe);
    }
    FCursorOpen = true;
    InternalFirst();
    RegisterWithDatabase();
  } catch (...) {
    FCursorOpen = false;
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    CloseRecordset();
    throw;
  }
}

void TMoxAdoTable::DoBeforeClose() {
  TDataSet::DoBeforeClose();
  SavePersistentFile(false);
}

void TMoxAdoTable::InternalClose() {
  if (!FCursorOpen) return;
  try {
    if (FRecordset->State() != Ado::adStateClosed && FRecordset->EditMode() != Ado::adEditNone)
      FRecordset->CancelUpdate();
  } catch (const Exception&) {
    // Closing must finish: the recordset drops a pending edit with itself.
    DebugLogDropped("cancelling the provider's edit on close");
  }
  if (IsDestroying()) SavePersistentFile(false);
  FCursorOpen = false;
  // Streams still open keep their content but let go of this dataset's rows.
  for (TMoxBlobStream* S : std::vector<TMoxBlobStream*>(FStreams.begin(), FStreams.end())) {
    S->SyncLine();
    S->DetachFromDataSet();
  }
  FStreams.clear();
  FDefFields.clear();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  CloseRecordset();
  if (FClosingByDatabase)
    FClosingByDatabase = false;
  else if (FDatabase)
    FDatabase->UnregisterDataset(this);
  FProperties.Clear();
  FreeOldValues();
  FBookmarkRows.clear();
}
