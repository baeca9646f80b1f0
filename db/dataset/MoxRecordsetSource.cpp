// The open steps of a TMoxAdoTable's recordset and what the open recordset offers.
#include "db/dataset/detail/MoxRecordsetSource.h"

#include <algorithm>

#include "db/connection/MoxAdoUtils.h"
#include "db/dataset/detail/MoxAdoTableAdo.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Sql.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/SysUtils.h"

using namespace MoxAdoTableAdo;

// Sets one recordset property by name. An empty Value is sent as an empty variant, not as an empty
// string, and a failure is logged and passed over so that the open continues.
void TMoxRecordsetSource::PutUnique(Ado::Recordset& Rs, const char* Name,
                                    const std::string& Value) {
  try {
    Rs.Properties().Item(Name).SetValue(Value.empty() ? Ado::Variant() : Ado::Variant(Value));
  } catch (const Exception&) {
    // Providers without the property have no unique table to name.
    DebugLogDropped("setting a unique table property");
  }
}

bool TMoxRecordsetSource::HasRecordsetProperty(const std::string& Name) {
  return T.FRecordset->Properties().Find(Name) != nullptr;
}

TSupports TMoxRecordsetSource::ReadSupportsMask() {
  TSupports Mask = 0;
  // The loop relies on the TSuppo values from adHoldRecords to adIndex following one another. The
  // try sits inside it so that one failing question costs only its own bit.
  for (int I = adHoldRecords; I <= adIndex; ++I) {
    try {
      if (T.FRecordset->Supports(SuppoToAdo(static_cast<TSuppo>(I))))
        Mask |= SupportsBit(static_cast<TSuppo>(I));
    } catch (const Exception&) {
      // A capability the provider cannot report is taken as missing.
      DebugLogDropped("asking the recordset what it supports");
    }
  }
  return Mask;
}

void TMoxRecordsetSource::ReadRecordsetProperties() {
  T.FProperties.Clear();
  Ado::Properties& P = T.FRecordset->Properties();
  for (int I = 0; I < P.Count(); ++I) {
    const Ado::Property& Item = P.Item(I);
    if (Item.Name().empty()) continue;
    std::string V = Item.Value().IsNullOrEmpty() ? std::string() : Item.Value().AsString();
    // Each entry is "Name=Value" with the property's type attached as its data; a property without
    // a value is kept as "Name=".
    T.FProperties.AddData(Item.Name() + "=" + V, Item.Type());
  }
}

// Checks the settings, connects if allowed, prepares a closed recordset and then opens it in one
// of three ways: as a schema, as a stored query with parameters, or from a source text. AfterOpen
// then reads back what was granted. The checks come first, so a missing database or source raises
// before the recordset is touched.
void TMoxRecordsetSource::Open() {
  if (!T.FDatabase) DatabaseError("Missing Database Property");
  if (T.FTableName.empty() && T.FSQL.Count() == 0 && T.FQueryDefName.empty())
    DatabaseError("Missing TableName or QueryDefName, or SQL is empty!");
  if (!T.FDatabase->Connected()) {
    if (!T.FDatabaseAutoActivate) DatabaseError("Database is NOT connected");
    T.FDatabase->SetConnected(true);
    // Asked again after connecting, because the open may go on only with a database that reports
    // itself connected.
    if (!T.FDatabase->Connected()) DatabaseError("Database is NOT connected");
  }
  std::shared_ptr<Ado::Connection> Conn = T.FDatabase->Connection();
  if (T.FTableType == adCmdSchema && !T.FDatabase->SupportsSchema())
    DatabaseError("Connection does not support schemas!");
  T.FPersistentChanged = false;
  // A recordset that is still open is replaced by a new object instead of being reopened.
  // References held elsewhere to the old one therefore do not see the new rows.
  if (T.FRecordset->State() != Ado::adStateClosed || T.FTableType == adCmdSchema)
    T.FRecordset = std::make_shared<Ado::Recordset>();
  try {
    T.FRecordset->SetActiveConnection(nullptr);
    T.FRecordset->SetActiveConnection(Conn);
  } catch (const Exception&) {
    // The open below reports a connection the recordset cannot use.
    DebugLogDropped("moving the recordset to the connection");
  }

  int CursorType = CurTypeToAdo(T.FCursorType);
  int LockType = LckTypeToAdo(T.FLockType);
  int CommandType = CmdTypeToAdo(T.FTableType);
  // ADO takes the cursor location only while the recordset is closed, so this has to come before
  // the open.
  T.FRecordset->SetCursorLocation(
      static_cast<Ado::CursorLocationEnum>(AdoValue(T.FCursorLocation)));
  // A forward-only cursor or a read-only lock makes the dataset read-only, and a read-only dataset
  // in turn asks for a read-only lock whatever FLockType says. AfterOpen sets FReadOnly again from
  // what the open recordset supports.
  if (T.FCursorType == adOpenForwardOnly || T.FLockType == adLockReadOnly) T.FReadOnly = true;
  if (T.FReadOnly) LockType = Ado::adLockReadOnly;
  T.FRecordset->SetMaxRecords(T.FMaxRecords);
  for (const char* Name : {"Preserve On Commit", "Preserve On Abort"}) {
    try {
      Ado::Property* P = T.FRecordset->Properties().Find(Name);
      // A provider may lack the property or offer it as read-only; both cases are passed over
      // without raising.
      if (P && (P->Attributes() & Ado::adPropWritable)) P->SetValue(Ado::Variant(true));
    } catch (const Exception&) {
      // Keeping rows across transactions is optional.
      DebugLogDropped("setting a preserve property");
    }
  }
  for (int I = 0; I < T.FPropertiesBeforeOpen.Count(); ++I) {
    try {
      // Each line is "Name=Value". A name the recordset does not have is skipped silently, while
      // one whose value is refused reaches the handler below and is logged.
      std::string Name = T.FPropertiesBeforeOpen.Names(I);
      if (HasRecordsetProperty(Name))
        T.FRecordset->Properties().Item(Name).SetValue(
            Ado::Variant(T.FPropertiesBeforeOpen.ValueFromIndex(I)));
    } catch (const Exception&) {
      // Properties before open are optional: one the provider refuses is skipped.
      DebugLogDropped("setting a property before open");
    }
  }
  int Options = CommandType;
  if (T.FExecutionType != adOptionUnspecified) Options |= ExeTypeToAdo(T.FExecutionType);

  // When several sources are set, a schema request comes first, then FQueryDefName, then the SQL
  // text, and last the table name.
  std::string SourceText = T.FTableName;
  bool IsSql = false;
  if (T.FSQL.Count() > 0) {
    // The master's values have to be in FParams before BuildSqlText reads them below.
    if (T.MasterSource()) T.ApplyMasterParams();
    std::string Joined;
    for (int I = 0; I < T.FSQL.Count(); ++I) {
      // The break goes between lines only. Without it "SELECT A" and "FROM T" would run together
      // as "SELECT AFROM T".
      if (I) Joined += "\r\n";
      Joined += T.FSQL[I];
    }
    SourceText = BuildSqlText(Joined, T.FParams, T.FParamCheck, T.FIdentChars);
    IsSql = true;
  }

  if (T.FTableType == adCmdSchema) {
    T.FEnchancedForwardOnly = false;
    Ado::Variant Restrictions;
    if (T.FSchemaDetails.Count() > 0) {
      std::vector<Ado::Variant> Items;
      // Restrictions go by position, so an empty line still takes its place as an empty variant
      // that restricts nothing. The lines "", "" and "Orders" put the name in third place, which
      // is the table name in a columns schema.
      for (int I = 0; I < T.FSchemaDetails.Count(); ++I)
        Items.push_back(T.FSchemaDetails[I].empty() ? Ado::Variant()
                                                    : Ado::Variant(T.FSchemaDetails[I]));
      Restrictions = Ado::VarArrayOf(std::move(Items));
    }
    // FTableName holds the schema's name here. The recordset returned replaces the one prepared
    // above, so the cursor, lock and property settings made on that one do not carry over.
    T.FRecordset = Conn->OpenSchema(SchemaFromName(T.FTableName), Restrictions);
    T.RefreshJetCache();
  } else if (!T.FQueryDefName.empty() && T.FDatabase->GetQueryDefParamCount(T.FQueryDefName) > 0) {
    // Only a stored query that has parameters comes this way; one without them is opened by its
    // quoted name in the last branch. FTableType stays changed to a stored procedure after the
    // open.
    T.FEnchancedForwardOnly = false;
    T.FTableType = adCmdStoredProc;
    if (T.FQueryDefParameters.Count() == 0)
      DatabaseError("This Query requires parameters but they are not set!");
    // The command is held in FQueryCommand while the recordset opened from it is in use, and Close
    // releases it.
    FQueryCommand = T.FDatabase->GetQueryDefCommand(T.FQueryDefName);
    if (!FQueryCommand) DatabaseError("Cannot open query " + T.FQueryDefName);
    FQueryCommand->SetNamedParameters(T.FQueryDefNamedParameters);
    FQueryCommand->SetPrepared(true);
    FQueryCommand->SetCommandText(T.FQueryDefName);
    FQueryCommand->SetCommandType(Ado::adCmdStoredProc);
    // Stripping first keeps a name that already has brackets from being quoted twice: "[My Query]"
    // becomes "My Query" and then gets a single pair of signs.
    std::string Bare = StripBrackets(T.FQueryDefName);
    FQueryCommand->SetCommandText(T.FUseBracketSigns
                                      ? QuoteName(Bare, true, T.FBracketOpen, T.FBracketClose)
                                      : DoubleQuoteName(Bare));
    Ado::Parameters& Ps = FQueryCommand->Parameters();
    int N = 0;
    for (int I = 0; I < Ps.Count(); ++I) {
      Ado::Parameter& P = Ps.Item(I);
      if (P.Direction() != Ado::adParamInput && P.Direction() != Ado::adParamInputOutput) continue;
      // Too few values raise; values beyond the last input parameter are left unused.
      if (N >= T.FQueryDefParameters.Count())
        DatabaseError("This Query requires parameters but they are not set!");
      const std::string& Text = T.FQueryDefParameters[N];
      // Only the exact text "NULL" in capitals stands for a null; "null" is passed as text.
      Ado::Variant V = Text == "NULL" ? Ado::Variant::Null() : Ado::Variant(Text);
      // A name at the same position sends the value to the parameter of that name instead of the
      // one the loop is at. Names may therefore be given in another order than the command's
      // parameters, or left out at the end of the list.
      std::string Target =
          N < T.FQueryDefParamNames.Count() ? T.FQueryDefParamNames[N] : std::string();
      if (Target.empty())
        P.SetValue(std::move(V));
      else
        Ps.Item(Target).SetValue(std::move(V));
      ++N;
    }
    T.FRecordset->SetLockType(static_cast<Ado::LockTypeEnum>(LockType));
    T.FRecordset->SetCursorType(static_cast<Ado::CursorTypeEnum>(CursorType));
    T.FRecordset->Open(*FQueryCommand, static_cast<Ado::CursorTypeEnum>(CursorType),
                       static_cast<Ado::LockTypeEnum>(LockType), Options);
    T.RefreshJetCache();
  } else {
    // A stored query's name replaces SQL text built above. SQL text that is used stays unquoted,
    // because quoting would turn the statement into a name.
    if (!T.FQueryDefName.empty()) {
      SourceText = QuoteName(StripBrackets(T.FQueryDefName), T.FUseBracketSigns, T.FBracketOpen,
                             T.FBracketClose);
    } else if (!IsSql && T.FTableType != adCmdFile) {  // a file's path is never quoted
      // One case leaves a table name as it stands: a Jet table opened directly, with bracket signs
      // in use and a space in its name.
      bool Direct = T.FUseBracketSigns && SourceText.find(' ') != std::string::npos &&
                    T.FTableType == adCmdTableDirect && T.IsJet();
      if (!Direct)
        SourceText = QuoteName(SourceText, T.FUseBracketSigns, T.FBracketOpen, T.FBracketClose);
    }
    T.FRecordset->Open(SourceText, nullptr, static_cast<Ado::CursorTypeEnum>(CursorType),
                       static_cast<Ado::LockTypeEnum>(LockType), Options);
    T.FSourceText = SourceText;
    T.RefreshJetCache();
  }

  // From here on the recordset is open: a failure closes it again so that the
  // next open starts clean.
  try {
    AfterOpen();
  } catch (...) {
    // Close logs recordset errors instead of raising them, so the caller gets the failure that
    // AfterOpen met.
    Close();
    throw;
  }
}

// Replaces the requested settings by what the provider granted and fills the per-field lists. The
// order matters: capabilities come first because the read-only state and the index depend on them,
// field information comes before the join test and the defaults, and the sort and filter are set
// before the first page is chosen.
void TMoxRecordsetSource::AfterOpen() {
  Ado::Recordset& Rs = *T.FRecordset;
  T.FSupportsMask = ReadSupportsMask();
  T.FCanBookmark = (T.FSupportsMask & SupportsBit(adBookmark)) != 0;
  T.FCanResync = (T.FSupportsMask & SupportsBit(adResync)) != 0 && T.FTableType != adCmdFile;
  // One reason is enough: a forward-only cursor was asked for, the provider granted only that, or
  // it cannot move to the previous row.
  T.FNoBackward = T.FCursorType == adOpenForwardOnly ||
                  CurTypeFromAdo(Rs.CursorType()) == adOpenForwardOnly ||
                  (T.FSupportsMask & SupportsBit(adMovePrevious)) == 0;
  // This overrides the value Open worked with: support for either single or batch updates makes
  // the dataset writable.
  T.FReadOnly = (T.FSupportsMask & (SupportsBit(adUpdate) | SupportsBit(adUpdateBatch))) == 0;

  if (T.FCacheSize != 1) Rs.SetCacheSize(T.FCacheSize);
  // The granted types overwrite the requested ones, so the next open asks for these unless they
  // are set again.
  T.FCursorType = CurTypeFromAdo(Rs.CursorType());
  T.FLockType = LckTypeFromAdo(Rs.LockType());

  if (!T.FIndexName.empty()) {
    // Ordering by an index needs both capabilities. Without them the name is forgotten, whereas a
    // name that merely fails to apply above is kept.
    if ((T.FSupportsMask & SupportsBit(adIndex)) && (T.FSupportsMask & SupportsBit(adSeek))) {
      try {
        Rs.SetIndex(T.FIndexName);
      } catch (const EOleException& E) {
        // A provider without indexes is an error; an index the table lacks only
        // leaves the rows in their stored order.
        if (E.ErrorCode() == Ado::adErrFeatureNotAvailable) throw;
        DebugLogDropped("the index to order the table by");
      } catch (const Exception&) {
        DebugLogDropped("the index to order the table by");
      }
    } else {
      T.FIndexName.clear();
    }
  }

  int Count = Rs.Fields().Count();
  CollectFieldInfo();
  // These lists run parallel to the recordset's fields by index. The starting values of writable,
  // required and no default stand when the block below is skipped for a read-only dataset or with
  // FUseAdoProperties off.
  FFieldWritable.assign(Count, true);
  FFieldDefaults.assign(Count, std::string());
  FFieldRequired.assign(Count, true);

  T.FQueryIsJoin = false;
  // Every field is compared with the first one. An expression without a base table differs from a
  // real table's column too, so mixing the two also counts as a join.
  for (size_t I = 1; I < FFieldInfo.size(); ++I)
    if (FFieldInfo[I].BaseTableName != FFieldInfo[0].BaseTableName) T.FQueryIsJoin = true;

  if (!T.FReadOnly && T.FUseAdoProperties) {
    // The defaults must be read before the loop, which cleans them up in place.
    if (T.FTableType != adCmdSchema) ReadColumnDefaults();
    for (int I = 0; I < Count; ++I) {
      const TMoxAdoField& F = FFieldInfo[I];
      // A field counts as writable when the provider says it is updatable or cannot tell, but row
      // identifiers and row versions are excluded because the database sets them.
      bool W = (F.Attributes & (Ado::adFldUpdatable | Ado::adFldUnknownUpdatable)) != 0 &&
               (F.Attributes & (Ado::adFldRowID | Ado::adFldRowVersion)) == 0;
      // With neither a base table nor a base column there is nowhere to write the value, as with a
      // calculated expression. Files and schemas are exempt from this test.
      if (T.FTableType != adCmdFile && T.FTableType != adCmdSchema && F.BaseTableName.empty() &&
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
          // A default of "New" in quotes becomes the bare word. The size test keeps a lone quote,
          // which is both first and last character, from being cut.
          if (D.size() > 1 && D.front() == '"' && D.back() == '"') D = D.substr(1, D.size() - 2);
          break;
        case Ado::adDate:
          // Only a literal such as #01/02/2024# can be turned into a value here; an expression
          // such as Date() is dropped and the field gets no default.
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

  if (T.FTableType == adCmdFile) T.AfterPersistentOpen();

  if (!T.FUniqueTable.empty()) PutUnique(Rs, "Unique Table", T.FUniqueTable);
  if (!T.FUniqueSchema.empty()) PutUnique(Rs, "Unique Schema", T.FUniqueSchema);
  if (!T.FUniqueCatalog.empty()) PutUnique(Rs, "Unique Catalog", T.FUniqueCatalog);
  if (T.FQueryIsJoin) {
    // For a join the names are read back, so FUniqueTable and its companions show what the
    // provider uses. A missing property leaves the name as it was, while one without a value
    // clears it.
    auto ReadBack = [&](const char* Name, std::string& Out) {
      try {
        if (Ado::Property* P = Rs.Properties().Find(Name))
          Out = P->Value().IsNullOrEmpty() ? std::string() : P->Value().AsString();
      } catch (const Exception&) {
        // Properties are shown for information; one that cannot be read stays empty.
        DebugLogDropped("reading a recordset property");
      }
    };
    ReadBack("Unique Table", T.FUniqueTable);
    ReadBack("Unique Schema", T.FUniqueSchema);
    ReadBack("Unique Catalog", T.FUniqueCatalog);
  }

  if (T.FTableType != adCmdSchema) {
    // The empty sort removes an order left on the recordset, so with nothing in FSortedBy the rows
    // come unsorted.
    Rs.SetSort("");
    if (T.FSortedBy.Count() > 0) Rs.SetSort(T.SortedByText());
  }

  // Filter: the user's, joined by the master/detail criteria.
  if (T.FTableType != adCmdSchema) {
    // The link has to be settled before the filter is put, since the filter takes in its criteria.
    T.SettleMasterLink();
    T.PutRecordsetFilter(Rs);
  }

  if (T.FCursorLocation == adUseClient && T.FTableType != adCmdSchema) {
    try {
      Rs.SetMarshalOptions(static_cast<Ado::MarshalOptionsEnum>(T.FMarshalOptions));
      Rs.SetPageSize(10);
      // An empty recordset has no page to go to, hence the test for rows.
      if (!Rs.IsBOF() && !Rs.IsEOF()) Rs.SetAbsolutePage(1);
    } catch (const Exception&) {
      // Marshalling and paging are hints; a provider without them reads all rows.
      DebugLogDropped("setting marshalling and paging");
    }
    if (Ado::Property* P = Rs.Properties().Find("Update Resync")) {
      try {
        // The mask keeps the low four bits, so 18 is sent as 2.
        P->SetValue(Ado::Variant(static_cast<int>(T.FUpdateResync & 15)));
      } catch (const Exception&) {
        // A provider that refuses the setting resyncs as it does by default.
        DebugLogDropped("setting the update resync");
      }
    }
  }

  for (int I = 0; I < T.FPropertiesAfterOpen.Count(); ++I) {
    try {
      Rs.Properties()
          .Item(T.FPropertiesAfterOpen.Names(I))
          .SetValue(Ado::Variant(T.FPropertiesAfterOpen.ValueFromIndex(I)));
    } catch (const Exception&) {
      // Properties after open are optional: one the provider refuses is skipped.
      DebugLogDropped("setting a property after open");
    }
  }

  // The list follows the order of the recordset's fields, so one index serves it, FFieldInfo and
  // the default lists.
  T.FFieldObjects.clear();
  for (int I = 0; I < Count; ++I) T.FFieldObjects.push_back(Rs.Fields().ItemPtr(I));
  if (T.FUseAdoProperties) ReadRecordsetProperties();
  // Counts from an earlier open do not hold for these rows.
  T.MarkCountDirty();
  T.FCachedRecordCount = -1;
}

// Fills FFieldDefaults and FFieldRequired, from the catalog on Jet connections and from the
// columns schema on others. CollectFieldInfo must have run and both lists must have their size,
// because entries are assigned by index. A failure halfway keeps what was applied until then.
void TMoxRecordsetSource::ReadColumnDefaults() {
  auto Apply = [&](const std::string& Column, const std::string& Default, bool Required) {
    // The search does not stop at the first match, because a query can return one column several
    // times under different names. Matching by base column finds a renamed field as well.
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
    std::shared_ptr<Ado::Connection> Conn = T.FDatabase->Connection();
    if (T.IsJet()) {
      std::vector<std::string> Tables;
      // A named table is the only one read. For SQL or a stored query the tables come from the
      // fields' base names, each listed once however many fields it supplies.
      if (!T.FTableName.empty()) {
        Tables.push_back(Ado::UnquoteName(T.FTableName));
      } else {
        for (const TMoxAdoField& F : FFieldInfo)
          if (!F.BaseTableName.empty() &&
              std::find(Tables.begin(), Tables.end(), F.BaseTableName) == Tables.end())
            Tables.push_back(F.BaseTableName);
      }
      Ado::Catalog Cat;
      Cat.SetActiveConnection(Conn);
      // Inside this loop T is a table's name and hides the T used in the rest of the method, so
      // dataset members cannot be reached here.
      for (const std::string& T : Tables) {
        // This table alone, not the whole catalog.
        std::shared_ptr<Ado::Table> Tab = Cat.ReadTable(T);
        // A base name that the catalog does not find is passed over, and its fields keep their
        // starting values.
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
    } else if (!T.FTableName.empty()) {
      // The restrictions are catalog, schema and table in that order; the two empty ones leave
      // catalog and schema open. Without a table name this branch is not taken and the starting
      // values stay.
      auto Rs = Conn->OpenSchema(
          Ado::adSchemaColumns,
          Ado::VarArrayOf({Ado::Variant(), Ado::Variant(), Ado::Variant(T.FTableName)}));
      for (; !Rs->IsEOF(); Rs->MoveNext()) {
        std::string Name = Rs->Fields().Item("COLUMN_NAME").Value().AsString();
        // The required mark follows the column, as it does on Jet connections:
        // left True, every NULL would be refused before it reached the database.
        Ado::Variant Nullable = Rs->Fields().Item("IS_NULLABLE").Value();
        if (!Nullable.IsNullOrEmpty())
          for (size_t I = 0; I < FFieldInfo.size(); ++I)
            if (SameText(FFieldInfo[I].Name, Name)) FFieldRequired[I] = !Nullable.AsBoolean();
        Ado::Variant Has = Rs->Fields().Item("COLUMN_HASDEFAULT").Value();
        // The required mark is set above this point because a column without a default leaves the
        // loop body here.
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

// Records what the provider tells about each field, including the base table and column that
// AfterOpen uses for the join test, the writable marks and the defaults.
void TMoxRecordsetSource::CollectFieldInfo() {
  FFieldInfo.clear();
  Ado::Fields& Fs = T.FRecordset->Fields();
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
        // Providers may leave these properties without a value, so an absent base name becomes an
        // empty string, which the callers test for.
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
    // The entry is added outside the try, so a field that failed partway still takes its place and
    // FFieldInfo[I] stays the recordset's field I.
    FFieldInfo.push_back(std::move(Info));
  }
}

const TMoxAdoField* TMoxRecordsetSource::FindFieldInfo(const std::string& Name) const {
  // The case of the name must match, and the first of several equal names wins. The pointer leads
  // into FFieldInfo and is valid only until CollectFieldInfo next clears the list.
  for (const TMoxAdoField& F : FFieldInfo)
    if (F.Name == Name) return &F;
  return nullptr;
}

const std::string& TMoxRecordsetSource::ColumnDefault(int Index) const {
  // The shared empty string gives the returned reference something lasting to refer to when Index
  // is out of range, -1 included.
  static const std::string Empty;
  return Index >= 0 && Index < static_cast<int>(FFieldDefaults.size()) ? FFieldDefaults[Index]
                                                                       : Empty;
}

// Releases the field objects first, then closes the recordset, then drops the command. It can be
// called on a recordset that is already closed, and Open uses it to undo an open that failed in
// AfterOpen.
void TMoxRecordsetSource::Close() {
  T.FGroupMasterCriteria.reset();
  for (auto& F : T.FFieldObjects) F.reset();
  T.FFieldObjects.clear();
  try {
    if (T.FRecordset->State() != Ado::adStateClosed) {
      // ADO refuses to close a recordset in the middle of an edit, so a pending change is
      // discarded first.
      if (T.FRecordset->EditMode() != Ado::adEditNone) T.FRecordset->CancelUpdate();
      T.FRecordset->Close();
    }
  } catch (const Exception&) {
    // Closing must finish: a recordset that fails to close is dropped with the dataset.
    DebugLogDropped("closing the recordset");
  }
  // This stands after the try so that the command is released even when closing failed, and not
  // before the recordset opened from it has been dealt with.
  FQueryCommand.reset();
}
