// The dataset's construction, settings, open and close, and field definitions.
// The recordset's own open steps are in MoxRecordsetSource.cpp, row reading and
// navigation in MoxAdoTableRows.cpp, editing in MoxAdoTableEdit.cpp.
#include "db/dataset/MoxAdoTable.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "db/connection/MoxAdoUtils.h"
#include "db/dataset/MoxBlobStream.h"
#include "db/dataset/detail/MoxAdoTableAdo.h"
#include "db/dataset/detail/MoxRecordsetSource.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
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
  // Each edit of the statement rebuilds the parameter list; setters that only want the text gone
  // take this handler off first.
  FSQL.OnChange = [this](TObject*) { SQLChanged(); };
  FRecordset = std::make_shared<Ado::Recordset>();
  FSource = std::make_unique<TMoxRecordsetSource>(*this);
  InitOrdering();
}

TMoxAdoTable::~TMoxAdoTable() {
  // Marks the component before closing, so that InternalClose can tell this close from an ordinary
  // one through IsDestroying.
  Destroying();
  try {
    Close();
  } catch (const std::exception& E) {
    // An exception must not leave a destructor; it is reported here and the releases below still
    // run.
    InternalHandleException(E);
  }
  // Streams that outlive the dataset keep their own copy and never come back here.
  for (TMoxBlobStream* S : std::vector<TMoxBlobStream*>(FStreams.begin(), FStreams.end()))
    S->DetachFromDataSet();
  FStreams.clear();
  FreeOldValues();
  // Both components would otherwise still hold this dataset in their notification lists and call
  // it after its end.
  if (FDatabase) FDatabase->RemoveFreeNotification(this);
  if (FEncrypter) FEncrypter->RemoveFreeNotification(this);
}

// --- Settings -----------------------------------------------------------------------------

void TMoxAdoTable::CheckInactiveSetting(const char* Message) const {
  if (Active()) DatabaseError(Message);
}

void TMoxAdoTable::SetDatabase(TMoxAdoDatabase* Value) {
  // The check comes before the comparison, so even assigning the present database raises while the
  // dataset is active.
  CheckInactiveSetting("Cannot set Database while Table is Active!");
  if (Value == FDatabase) return;
  if (FDatabase) FDatabase->RemoveFreeNotification(this);
  FDatabase = Value;
  if (FDatabase) {
    FDatabase->FreeNotification(this);
    if (FDatabase->Connected()) {
      try {
        // The recordset is detached from the old connection before it gets the new one.
        FRecordset->SetActiveConnection(nullptr);
        FRecordset->SetActiveConnection(FDatabase->Connection());
      } catch (const Exception&) {
        // A recordset that will not change connection is opened anew by the next open.
        DebugLogDropped("moving the recordset to the new connection");
      }
    }
  }
}

// Table name, SQL text and stored query are alternatives: setting one clears the other two with
// the sort order, index and definitions that belonged to them. An empty name only blanks the name
// and leaves the rest alone.
void TMoxAdoTable::SetTableName(const std::string& Value) {
  CheckInactiveSetting("Cannot set TableName while Table is active!");
  FTableName = Value;
  if (Value.empty()) return;
  FIndexName.clear();
  // Without this the Clear would run SQLChanged, which would rebuild FParams from an empty
  // statement and lose the parameters.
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

// Unlike the table and stored-query setters this one is allowed while active. An empty statement
// leaves the table or query name in place.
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

// Parses the statement into a fresh list and carries over the values of parameters that kept their
// names: if :P1 held 5 and the new text uses :P1 and :P2, P1 is still 5 and P2 starts without a
// value.
void TMoxAdoTable::SQLChanged() {
  if (IsLoading()) return;
  // With ParamCheck off the list stays as the program set it, except in the designer.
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
  // Without a connection the name is still accepted, but neither the query's text nor the table
  // type below is refreshed.
  if (Connected) {
    try {
      FQueryDefSQLText.SetText(FDatabase->GetQueryDefSQL(Value));
    } catch (const Exception&) {
      // The query's text is shown for information; a query without one still opens.
      DebugLogDropped("reading a stored query's text");
    }
  }
  FQueryDefName = Value;
  // A query with parameters has to run as a procedure to receive them; one without can be opened
  // like a table.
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
  // The old master link names fields of the previous source, so it is dropped together with
  // FMasterFields.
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
  // An index name goes with direct table access and a sort list with the other types, so each
  // switch clears the setting that no longer applies.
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
  // Sort lists are kept only for client-side cursors.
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
  // A read-only connection overrides a request for write access.
  if (FDatabase && FDatabase->Connected() && FDatabase->ReadOnly()) Value = true;
  FReadOnly = Value;
  // During loading the lock type is left untouched, so this setting does not override a stored
  // one.
  if (!IsLoading()) {
    if (Value)
      FLockType = adLockReadOnly;
    else if (FLockType == adLockReadOnly)
      FLockType = adLockOptimistic;
  }
  // The lock type takes effect only when a recordset opens, hence the reopen.
  if (Active()) ReopenRecordset();
}

void TMoxAdoTable::SetLockType(TLckType Value) {
  FLockType = Value;
  // ReadOnly and LockType mirror each other; this setter derives the flag from the lock,
  // SetReadOnly the lock from the flag.
  FReadOnly = Value == adLockReadOnly;
  if (Active()) ReopenRecordset();
}

void TMoxAdoTable::SetMaxRecords(int Value) {
  FMaxRecords = Value;
  if (Active()) ReopenRecordset();
}

void TMoxAdoTable::SetCacheSize(int Value) {
  // At least one row is cached: 0 or -5 becomes 1.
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
  // Only the low four bits are kept, so 17 becomes 1.
  FUpdateResync = Value & 15;
  if (Active() && FCursorLocation == adUseClient) {
    if (Ado::Property* P = FRecordset->Properties().Find("Update Resync"))
      P->SetValue(Ado::Variant(static_cast<int>(FUpdateResync)));
  }
}

// Runs a full Close and Open, because these settings are applied while fields and buffers are
// built. ReopenRecordset is the lighter way, which renews only the recordset and keeps the fields.
// While loading or closed, the stored value simply waits for the next open.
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
  // Returning early spares an open dataset a pointless reopen.
  if (Value == FEncrypter) return;
  if (FEncrypter) FEncrypter->RemoveFreeNotification(this);
  FEncrypter = Value;
  if (FEncrypter) FEncrypter->FreeNotification(this);
  ReopenInPlace();
}

void TMoxAdoTable::SetUnique(std::string& Setting, const char* Property, const std::string& Value) {
  // While a table name is set the value is forced to empty, so SetUniqueTable("Orders") on a
  // dataset with a table name stores "". The comparison below uses this adjusted value.
  std::string V = FTableName.empty() ? Value : std::string();
  if (V == Setting) return;
  Setting = V;
  if (FCursorOpen && FCursorLocation == adUseClient)
    TMoxRecordsetSource::PutUnique(*FRecordset, Property, V);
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
  FSupportsMask = FSource->ReadSupportsMask();
  return FSupportsMask;
}

// Items are joined with ", " and one blank follows the last: "Name" and "City DESC" give "Name,
// City DESC ".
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
      // BOF and EOF together mean an empty result. A stored query may be listed among the tables
      // rather than the procedures, so the name is looked up there as well.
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
        // Tells InternalClose not to unregister from a connection that is itself going away.
        FClosingByDatabase = true;
        Close();
      } catch (const std::exception& E) {
        InternalHandleException(E);
      }
    }
    // Reached even when the close raised, so no pointer to the removed connection remains.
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
  // InternalClose resets the flag when it really closes; this covers a dataset that was already
  // closed, which would otherwise skip unregistering at its next close.
  FClosingByDatabase = false;
}

// Sets the two members directly, because SetReadOnly would reopen an active recordset.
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

// Either output pointer may be null. When nothing can be read, the caller gets the values of a
// newly made record.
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

const std::vector<TMoxAdoField>& TMoxAdoTable::FieldInfo() const {
  return FSource->FieldInfo();
}

bool TMoxAdoTable::FieldWritable(int Index) const {
  const std::vector<bool>& W = FSource->Writable();
  // An index outside the list counts as not writable.
  return Index >= 0 && Index < (int)W.size() && W[Index];
}

const std::string& TMoxAdoTable::ColumnDefault(int Index) const {
  return FSource->ColumnDefault(Index);
}

// Swaps the recordset under live fields. The pending edit is settled and the state saved while the
// old recordset is still open, buffers are dropped before their rows go, and the cursor ends on
// the first row rather than the previous one.
void TMoxAdoTable::ReopenRecordset() {
  CheckBrowseMode();
  SaveBeforeReopen();
  ClearBuffers();
  FSource->Close();
  FSource->Open();
  ActivateBuffers();
  First();
}

void TMoxAdoTable::InternalInitFieldDefs() {
  FieldDefs().Clear();
  bool OpenedHere = false;
  // During InternalOpen the source is already open and is used as it is; called on a closed
  // dataset, the method opens it for the definitions alone and closes it again on both exits.
  if (!FInOpen && !FCursorOpen) {
    FSource->Open();
    OpenedHere = true;
  }
  try {
    Ado::Fields& Fs = FRecordset->Fields();
    bool AtRow = !FRecordset->IsBOF() && !FRecordset->IsEOF();
    for (int I = 0; I < Fs.Count(); ++I) {
      Ado::Field& F = Fs.Item(I);
      int Size = AdoTypeSize(F.Type(), F.DefinedSize());
      TFieldType Type = AdoTypeToFieldType(F.Type());
      // Text of up to 255 characters stays a string field; 256 or more becomes a memo, which
      // carries no size.
      if (Type == ftString && Size > 255) {
        Type = ftMemo;
        Size = 0;
      }
      if (Type == ftDate) {
        Type = ftDateTime;
        // Jet has one type for dates and times, so the current row's value serves as a sample;
        // without a row the column stays a date and time.
        if (IsJet() && AtRow) {
          try {
            Ado::Variant V = F.Value();
            if (!V.IsNullOrEmpty()) {
              TTimeStamp Stamp = DateTimeToTimeStamp(V.AsDateTime());
              // DateDelta is day zero, so 0.5 has no date part and makes the column a time, while
              // 44000.0 has no time part and makes it a date. A value of 0 passes both tests, and
              // the second one decides for a date.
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
      const TMoxAdoField* Info =
          I < static_cast<int>(FSource->FieldInfo().size()) ? &FSource->FieldInfo()[I] : nullptr;
      if (Info && Info->IsAutoIncrement && Type == ftInteger) {
        Type = ftAutoInc;
        // The provider assigns these numbers, so the column is taken out of the writable ones.
        if (I < static_cast<int>(FSource->Writable().size())) FSource->Writable()[I] = false;
      }
      std::string Name = F.Name();
      int N = 0;
      // Definitions need unique, non-empty names: three columns called ID become ID, ID_1 and
      // ID_2, and an unnamed column becomes COLUMN1 or the next free number.
      while (Name.empty() || FieldDefs().IndexOf(Name) >= 0) {
        ++N;
        Name = F.Name().empty() ? Format("COLUMN%d", {N}) : Format("%s_%d", {F.Name(), N});
      }
      bool Required =
          I < static_cast<int>(FSource->Required().size()) ? FSource->Required()[I] : true;
      TFieldDef* Def = FieldDefs().Add(Name, Type, Size, Required);
      if (Type == ftBlob && I < static_cast<int>(FSource->Defaults().size()))
        FSource->Defaults()[I].clear();
      if (Info) {
        Def->SetPrecision(Info->Precision);
        TFieldAttributes A = Def->Attributes();
        if (Info->Attributes & Ado::adFldFixed) A |= faFixed;
        if (!(Info->Attributes & Ado::adFldIsNullable)) A |= faRequired;
        if (Info->Attributes & Ado::adFldRowID) A |= faHiddenCol;
        // A column with neither updatable bit becomes read-only and loses the required flag set
        // just above; otherwise a post would demand a value nobody can enter.
        if (!(Info->Attributes & (Ado::adFldUnknownUpdatable | Ado::adFldUpdatable))) {
          A &= ~faRequired;
          A |= faReadonly;
        }
        Def->SetAttributes(A);
      }
      // GuidPrecision is a marker, not a real precision: InternalOpen recognises GUID columns by
      // it. It must come after the provider's precision is set, which would overwrite it.
      if (F.Type() == Ado::adGUID) Def->SetPrecision(GuidPrecision);
    }
  } catch (...) {
    if (OpenedHere) FSource->Close();
    throw;
  }
  if (OpenedHere) FSource->Close();
}

void TMoxAdoTable::GetFieldNames(std::vector<std::string>& List) {
  List.clear();
  bool OpenedHere = false;
  try {
    if (!Active()) {
      Open();
      // Set only after Open has returned, so a failed open is not followed by a close.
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

// Picks the writable non-BLOB column with the smallest size as the one edits touch to take an
// early lock; on a tie the first wins. Sizes 50, 0 and 10 select the second column. -1 means there
// is none, as in a read-only dataset.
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

// Opens the source, then builds definitions, fields, bindings and per-field settings in that
// order, each step reading what the one before it made. Any failure after the source has opened
// unwinds all of it.
void TMoxAdoTable::InternalOpen() {
  FSource->Open();
  try {
    // The connection registers datasets by name, so an unnamed one needs a generated name. The
    // remainder stays below 1000000000 and therefore fits an int.
    if (Name().empty()) {
      static std::mt19937 Gen(std::random_device{}());
      auto Ticks =
          std::chrono::steady_clock::now().time_since_epoch() / std::chrono::milliseconds(1);
      int N = std::abs(static_cast<int>((Gen() % 10000 + Ticks) % 1000000000));
      SetName("MoxAdoTable_" + IntToStr(N));
    }
    // Tells InternalInitFieldDefs to use the source opened above instead of opening and closing it
    // itself.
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
    // Maps each definition's index to its data field; columns without such a field keep a null
    // entry.
    FDefFields.assign(FieldDefs().Count(), nullptr);
    for (int I = 0; I < FieldDefs().Count(); ++I) {
      TField* F = FindField(FieldDefs()[I]->Name());
      if (F && F->FieldKind() == fkData) FDefFields[I] = F;
    }
    ChooseTouchField();
    FRowIndex = -1;
    FRecalcRecNo = false;
    FBookmarkRows.clear();
    // A size of 0 tells the base class that this recordset has no bookmarks.
    SetBookmarkSize(FCanBookmark ? MoxBookmark::Size : 0);
    if (GetRecordSize() >= 65536) DatabaseError("Record size is out of range");
    FAllFieldNames.Clear();
    for (int I = 0; I < FieldDefs().Count(); ++I) {
      TFieldDef* Def = FieldDefs()[I];
      TField* F = FindField(Def->Name());
      if (!F) continue;
      // Read-only is only ever added here; a field the program made read-only stays so even when
      // its column is writable.
      if (!FieldWritable(I)) F->SetReadOnly(true);
      // The field's own default replaces the one read from the column, without its single quotes:
      // 'abc' is stored as abc.
      if (!F->DefaultExpression().empty())
        FSource->Defaults()[I] = StripQuotes(F->DefaultExpression());
      FAllFieldNames.Add(Def->Name());
      if (F->DataType() == ftDateTime && DefaultFields() && F->DisplayWidth() < 20)
        F->SetDisplayWidth(20);
      if (F->DataType() == ftMemo && FCacheMemos) {
        if (DefaultFields() && F->DisplayWidth() < 30) F->SetDisplayWidth(30);
        F->OnGetText = [this](TField* Sender, std::string& Text, bool) {
          TMoxRecordLines* L = CurrentLines();
          Text.clear();
          // FieldNo counts from 1 and the record lines from 0; calculated fields have no line and
          // show empty text.
          if (!L || Sender->FieldNo() < 1 || Sender->FieldNo() > (int)L->size()) return;
          const std::string& S = (*L)[Sender->FieldNo() - 1].Text;
          // Shows the first line of the memo only: "one" CR LF "two" displays as "one". Without a
          // CR, find gives npos and substr returns the whole text.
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
            // 38 characters are the 36 of a GUID plus its braces; input of any other length is
            // ignored and the field keeps its value.
            if (Text.size() == 38) Sender->SetAsString(GuidTextToBytes(Text));
          };
        }
      }
    }
    FreeOldValues();
    FEncoderReady = false;
    if (FEncrypter) {
      std::string Probe;
      // The encrypter is used only through these two string properties; a component lacking either
      // one leaves the encoder not ready.
      FEncoderReady = FEncrypter->GetStrProp("EncodedString", Probe) &&
                      FEncrypter->GetStrProp("DecodedString", Probe);
    }
    FCursorOpen = true;
    InternalFirst();
    // Registration comes last, so a failure in the steps above leaves no entry for this dataset in
    // the connection's list.
    RegisterWithDatabase();
  } catch (...) {
    FCursorOpen = false;
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FSource->Close();
    throw;
  }
}

void TMoxAdoTable::DoBeforeClose() {
  TDataSet::DoBeforeClose();
  // The file is saved here, while the rows are still available.
  SavePersistentFile(false);
}

void TMoxAdoTable::InternalClose() {
  // A second call, or one after a failed open, finds nothing to do.
  if (!FCursorOpen) return;
  try {
    if (FRecordset->State() != Ado::adStateClosed && FRecordset->EditMode() != Ado::adEditNone)
      FRecordset->CancelUpdate();
  } catch (const Exception&) {
    // Closing must finish: the recordset drops a pending edit with itself.
    DebugLogDropped("cancelling the provider's edit on close");
  }
  // The destructor's close is recognised here, and the file has to be written before the source
  // closes below.
  if (IsDestroying()) SavePersistentFile(false);
  FCursorOpen = false;
  // Streams still open keep their content but let go of this dataset's rows.
  for (TMoxBlobStream* S : std::vector<TMoxBlobStream*>(FStreams.begin(), FStreams.end())) {
    // The stream has to be brought up to date before it is detached, since afterwards it can no
    // longer reach the row.
    S->SyncLine();
    S->DetachFromDataSet();
  }
  FStreams.clear();
  FDefFields.clear();
  // Fields are unbound before they are destroyed and before the source closes, so none refers to a
  // column that is gone.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FSource->Close();
  // When the connection started the close, it looks after its own list of datasets, so the flag is
  // used up here and nothing is unregistered.
  if (FClosingByDatabase)
    FClosingByDatabase = false;
  else if (FDatabase)
    FDatabase->UnregisterDataset(this);
  FProperties.Clear();
  FreeOldValues();
  FBookmarkRows.clear();
}
