// TMoxAdoTable: a navigable, editable dataset over one recordset of a
// TMoxAdoDatabase connection. Every row the dataset shows is copied into a record
// buffer as text, one line per column with a modified mark (an empty line is
// NULL); fields convert between those lines and their native forms on every read
// and write, and a post sends only the modified lines back to the recordset.
// BLOB and memo contents stay in the database until a TMoxBlobStream asks for
// them (unless CacheBlobs / CacheMemos), so scrolling a table of archives is cheap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/connection/MoxAdoDatabase.h"
#include "db/dataset/MoxAdoField.h"
#include "db/dataset/MoxAdoTableText.h"
#include "db/dataset/MoxPersistedFile.h"
#include "db/dataset/MoxRecordBuffer.h"
#include "platform/ado/ValueStream.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Params.h"
#include "platform/rtl/Strings.h"

namespace Ado {
class Recordset;
class Criteria;
class Field;
class Command;
}  // namespace Ado

class TDataSource;
class TMoxBlobStream;
class TMoxRecordsetSource;

// Command kinds, execution options, cursor and lock types as the component's
// settings name them (each stands for the service value of the same name).
enum TCmdType {
  adCmdUnspecified,
  adCmdUnknown,
  adCmdText,
  adCmdTable,
  adCmdStoredProc,
  adCmdFile,
  adCmdTableDirect,
  adCmdSchema,
};
enum TExeType {
  adAsyncExecute,
  adAsyncFetch,
  adAsyncFetchNonBlocking,
  adExecuteNoRecords,
  adOptionUnspecified,
};
// Numbered as the settings store them, not as the services do (adOpenForwardOnly is
// 1 here and Ado::adOpenForwardOnly 0): convert with CurTypeToAdo and CurTypeFromAdo,
// never compare across the two.
enum TCurType { adOpenUnspecified, adOpenForwardOnly, adOpenKeyset, adOpenDynamic, adOpenStatic };
enum TLckType {
  adLockUnspecified,
  adLockReadOnly,
  adLockPessimistic,
  adLockOptimistic,
  adLockBatchOptimistic,
};
enum TMarshal { adMarshalAll, adMarshalModifiedOnly };
// Members of TUpdateResync; the set's bit mask is the "Update Resync" value.
enum TUpdateRes : unsigned {
  adResyncAutoIncrement = 1,
  adResyncConflicts = 2,
  adResyncUpdates = 4,
  adResyncInserts = 8,
};
using TUpdateResync = unsigned;
// Members of TSupports (bit i of the set is member i).
enum TSuppo {
  adHoldRecords,
  adMovePrevious,
  adAddNew,
  adDelete,
  adUpdate,
  adBookmark,
  adApproxPosition,
  adUpdateBatch,
  adResync,
  adNotify,
  adFind,
  adSeek,
  adIndex,
};
using TSupports = unsigned;
constexpr TSupports SupportsBit(TSuppo S) {
  return 1u << S;
}
enum TFilterType {
  adFilterNone,
  adFilterSQL,
  adFilterApp,
  adFilterPendingRecords,
  adFilterAffectedRecords,
  adFilterFetchedRecords,
  adFilterConflictingRecords,
};
enum TExportMethod { VisibleFields, AllFields };

// Names of the command kinds as QueryDefType answers them ("adCmdTable", ...).
const char* CmdTypeName(int AdoCommandType);

// A failure the database services reported while the dataset edited, posted or
// deleted: the provider's message, with its error code and help context.
class EMoxAdoError : public EDatabaseError {
 public:
  EMoxAdoError(const std::string& Message, int32_t ErrorCode, int HelpContext)
      : EDatabaseError(Message), FErrorCode(ErrorCode), FHelpContext(HelpContext) {}
  int32_t ErrorCode() const { return FErrorCode; }
  int HelpContext() const { return FHelpContext; }

 private:
  int32_t FErrorCode;
  int FHelpContext;
};

class TMoxAdoTable : public TDataSet, public TMoxAdoDatasetLink {
 public:
  explicit TMoxAdoTable(TComponent* AOwner = nullptr);
  ~TMoxAdoTable() override;

  // --- Source and connection ------------------------------------------------------------
  TMoxAdoDatabase* Database() const { return FDatabase; }
  void SetDatabase(TMoxAdoDatabase* Value);
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& Value);
  TStrings& SQL() { return FSQL; }
  void SetSQL(const TStrings& Value);
  const std::string& QueryDefName() const { return FQueryDefName; }
  void SetQueryDefName(const std::string& Value);
  TStrings& QueryDefParameters() { return FQueryDefParameters; }
  void SetQueryDefParameters(const TStrings& Value) { FQueryDefParameters.Assign(Value); }
  TStrings& QueryDefParamNames() { return FQueryDefParamNames; }
  void SetQueryDefParamNames(const TStrings& Value) { FQueryDefParamNames.Assign(Value); }
  bool QueryDefNamedParameters() const { return FQueryDefNamedParameters; }
  void SetQueryDefNamedParameters(bool Value);
  const TStrings& QueryDefSQLText() const { return FQueryDefSQLText; }
  void SetQueryDefSQLText(const TStrings&) {}
  // The stored query's command kind name; "adCmdUnknown" when not connected.
  std::string QueryDefType();
  void SetQueryDefType(const std::string&) {}
  TCmdType TableType() const { return FTableType; }
  void SetTableType(TCmdType Value);
  TStringList& SchemaDetails() { return FSchemaDetails; }
  void SetSchemaDetails(const TStrings& Value) { FSchemaDetails.Assign(Value); }
  bool DatabaseAutoActivate() const { return FDatabaseAutoActivate; }
  void SetDatabaseAutoActivate(bool Value) { FDatabaseAutoActivate = Value; }

  // --- Cursor settings --------------------------------------------------------------------
  TCurType CursorType() const { return FCursorType; }
  void SetCursorType(TCurType Value);
  TCursorLocations CursorLocation() const { return FCursorLocation; }
  void SetCursorLocation(TCursorLocations Value);
  TLckType LockType() const { return FLockType; }
  void SetLockType(TLckType Value);
  TExeType ExecutionType() const { return FExecutionType; }
  void SetExecutionType(TExeType Value);
  TMarshal MarshalOptions() const { return FMarshalOptions; }
  void SetMarshalOptions(TMarshal Value);
  TUpdateResync UpdateResync() const { return FUpdateResync; }
  void SetUpdateResync(TUpdateResync Value);
  int MaxRecords() const { return FMaxRecords; }
  void SetMaxRecords(int Value);
  int CacheSize() const { return FCacheSize; }
  void SetCacheSize(int Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  TSupports Supports();
  void SetSupports(TSupports) {}

  // --- Names, properties ------------------------------------------------------------------
  bool UseBracketSigns() const { return FUseBracketSigns; }
  void SetUseBracketSigns(bool Value) { FUseBracketSigns = Value; }
  const std::string& BracketOpen() const { return FBracketOpen; }
  void SetBracketOpen(const std::string& Value) { FBracketOpen = Value; }
  const std::string& BracketClose() const { return FBracketClose; }
  void SetBracketClose(const std::string& Value) { FBracketClose = Value; }
  const std::string& UniqueTable() const { return FUniqueTable; }
  void SetUniqueTable(const std::string& Value);
  const std::string& UniqueSchema() const { return FUniqueSchema; }
  void SetUniqueSchema(const std::string& Value);
  const std::string& UniqueCatalog() const { return FUniqueCatalog; }
  void SetUniqueCatalog(const std::string& Value);
  bool QueryIsJoin() const { return FQueryIsJoin; }
  void SetQueryIsJoin(bool) {}
  bool RequeryJoinedTables() const { return FRequeryJoinedTables; }
  void SetRequeryJoinedTables(bool Value) { FRequeryJoinedTables = Value; }
  TStringList& PropertiesBeforeOpen() { return FPropertiesBeforeOpen; }
  void SetPropertiesBeforeOpen(const TStrings& Value) { FPropertiesBeforeOpen.Assign(Value); }
  TStringList& PropertiesAfterOpen() { return FPropertiesAfterOpen; }
  void SetPropertiesAfterOpen(const TStrings& Value) { FPropertiesAfterOpen.Assign(Value); }
  const TStringList& Properties() const { return FProperties; }
  void SetProperties(const TStrings&) {}
  bool UseAdoProperties() const { return FUseAdoProperties; }
  void SetUseAdoProperties(bool Value) { FUseAdoProperties = Value; }
  TComponent* Encrypter() const { return FEncrypter; }
  void SetEncrypter(TComponent* Value);
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool Value) { FParamCheck = Value; }
  TParams& Params() { return FParams; }
  // Values of same-named parameters are assigned.
  void SetParams(const TParams& Value) { FParams.AssignValues(Value); }
  bool ProcessMessages() const { return FProcessMessages; }
  void SetProcessMessages(bool Value) { FProcessMessages = Value; }
  std::string ComponentVersion() const { return "2.10"; }
  void SetComponentVersion(const std::string&) {}
  std::string TableDateCreated() { return TableDate("DATE_CREATED"); }
  void SetTableDateCreated(const std::string&) {}
  std::string TableLastUpdated() { return TableDate("DATE_MODIFIED"); }
  void SetTableLastUpdated(const std::string&) {}

  // --- Field and value settings -----------------------------------------------------------
  bool ShowGUID() const { return FShowGUID; }
  void SetShowGUID(bool Value);
  bool TrimTextFields() const { return FTrimTextFields; }
  void SetTrimTextFields(bool Value);
  bool Translation() const { return FTranslation; }
  void SetTranslation(bool Value) { FTranslation = Value; }
  bool CacheBlobs() const { return FCacheBlobs; }
  void SetCacheBlobs(bool Value);
  bool CacheMemos() const { return FCacheMemos; }
  void SetCacheMemos(bool Value);
  bool CacheLookups() const { return FCacheLookups; }
  void SetCacheLookups(bool Value);
  bool UseGetRecNo() const { return FUseGetRecNo; }
  void SetUseGetRecNo(bool Value) { FUseGetRecNo = Value; }
  bool UseRecordCountCache() const { return FUseRecordCountCache; }
  void SetUseRecordCountCache(bool Value) { FUseRecordCountCache = Value; }
  bool EnchancedForwardOnly() const { return FEnchancedForwardOnly; }
  void SetEnchancedForwardOnly(bool Value) { FEnchancedForwardOnly = Value; }

  // --- Filters (criteria text of the recordset's filter syntax) ------------------------------
  TFilterType FilterType() const { return FFilterType; }
  void SetFilterType(TFilterType Value);
  // The text the recordset's filter carries: the master/detail criteria and, when
  // Filtered, Filter ("(master) AND (filter)" when both are there).
  std::string RecordsetFilterText() const;

  // --- Sorting, index and master ---------------------------------------------------------
  // Sort terms, one per line, handed to the recordset verbatim. Setting them
  // clears IndexName and, when open, reopens the recordset in the new order.
  TStringList& SortedBy() { return FSortedBy; }
  void SetSortedBy(const TStrings& Value);
  // The sort text SortedBy gives: the lines joined with ", ", ending in a blank.
  std::string SortedByText() const;
  // The index a directly opened table is ordered by (TableType adCmdTableDirect).
  const std::string& IndexName() const { return FIndexName; }
  void SetIndexName(const std::string& Value);
  // Fields of the current index, read back from the index schema.
  int IndexFieldCount();
  void SetIndexFieldCount(int) {}
  const TStringList& IndexFields() const { return FIndexFields; }
  void ReadIndexFields();
  // Creates in the database the definitions of IndexDefs it lacks (existing
  // indexes stay), then reloads IndexDefs from the database.
  void UpdateIndexDefs() override;
  void CreateIndex(const TIndexDef& Def);
  // Master/detail: the detail shows the rows whose paired fields equal the
  // master's current values.
  TDataSource* MasterSource() const;
  void SetMasterSource(TDataSource* Value);
  // Either one line "A;B;C" (each name pairs with itself) or lines
  // "Detail -> Master".
  const std::string& MasterFields() const { return FMasterFields; }
  void SetMasterFields(const std::string& Value);
  bool MasterAutoActivate() const { return FMasterAutoActivate; }
  void SetMasterAutoActivate(bool Value) { FMasterAutoActivate = Value; }
  void ParseMasterFields();
  const TStringList& DetailFieldNames() const { return FDetailFieldNames; }
  const TStringList& MasterFieldNames() const { return FMasterFieldNames; }
  // Criteria that restrict the rows to the master's current key values.
  std::string BuildMasterCriteria();
  TDataSource* GetDataSource() const override { return MasterSource(); }

  // --- Persisted files ------------------------------------------------------------------------
  bool AutoSavePersistent() const { return FAutoSavePersistent; }
  void SetAutoSavePersistent(bool Value) { FAutoSavePersistent = Value; }
  bool AutoFlushPersistent() const { return FAutoFlushPersistent; }
  void SetAutoFlushPersistent(bool Value) { FAutoFlushPersistent = Value; }
  TExportMethod ExportMethod() const { return FExportMethod; }
  void SetExportMethod(TExportMethod Value) { FExportMethod = Value; }
  // Posts saved data to a URL, driven through its string properties "URL", "XML"
  // and "Activate"; free-notified.
  TComponent* XMLHTTP() const { return FXMLHTTP; }
  void SetXMLHTTP(TComponent* Value);
  // Stored only.
  using TExportProgressEvent = std::function<void(TObject* Sender, int Current, int Total)>;
  using TImportProgressEvent = std::function<void(TObject* Sender, int Current)>;
  TExportProgressEvent OnExportProgress;
  TImportProgressEvent OnImportProgress;

  // Writes the open recordset, every row whatever the filter, to FileName (or hands
  // it to XMLHTTP for an "http://" or "shttp://" name). With Overwrite an existing
  // file is replaced only once the new one is complete. The current row is kept. A
  // closed or empty dataset is refused; a failed write raises EDatabaseError.
  void SaveToXML(const std::string& FileName, bool Overwrite);
  void SaveToADTG(const std::string& FileName, bool Overwrite);
  // The format of an existing file by its content, of a missing one by its
  // extension (".adt", ".adtg": ADTG; anything else XML).
  static TPersistentFormat DetectPersistentFormat(const std::string& FileName);

  // --- Rows, buffers and the recordset -------------------------------------------------------
  // The buffer field access uses in the present state (none when there is none).
  TRecordBuffer CurrentRecordBuffer();
  static TMoxRecordHeader* Header(TRecordBuffer Buffer) {
    return TMoxRecordBuffers::Header(Buffer);
  }
  // The value lines of the current buffer; nullptr when there is none.
  TMoxRecordLines* CurrentLines();
  // The recordset of the open dataset (also while closed: the object reused).
  const std::shared_ptr<Ado::Recordset>& Recordset() const { return FRecordset; }
  const std::vector<TMoxAdoField>& FieldInfo() const;
  bool FieldWritable(int Index) const;
  const std::string& ColumnDefault(int Index) const;
  int TouchField() const { return FTouchField; }
  bool CanBookmark() const { return FCanBookmark; }
  bool CanResync() const { return FCanResync; }
  bool NoBackward() const { return FNoBackward; }
  bool EncoderReady() const { return FEncoderReady; }

  void SetRecNo(int Value) override;
  void SetFiltered(bool Value) override;
  void SetOnFilterRecord(TFilterRecordEvent Value) override;

  // Opens the dataset when closed to list its fields, closing it again.
  void GetFieldNames(std::vector<std::string>& List) override;

  TStream* CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  // The post streams the content into the row in pieces, in its one write; a
  // Replaces stream that reads the stored value in place is checked against the
  // row inside that write (ERowChanged) and reads the new value afterwards.
  void SetBlobContent(TField* Field, TBlobContent Content) override;
  int64_t BlobSizeLimit(TField* Field) override;
  bool GetFieldData(TField* Field, void* Buffer) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
  bool BookmarkValid(const TBookmark& Bookmark) override;
  // Whole record block into Buffer; false without a current record.
  bool GetCurrentRecord(TRecordBuffer Buffer);

  // The connection's side (TMoxAdoDatasetLink).
  void CloseByDatabase() override;
  void SetReadOnlyByDatabase() override;

  void Loaded() override;

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FCursorOpen; }
  void InternalInitFieldDefs() override;
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  int GetRecordSize() const override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void InternalGotoBookmark(const TBookmark& Bookmark) override;
  void GetBookmarkData(TRecordBuffer Buffer, void* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void InternalPost() override;
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void InternalHandleException(const std::exception& E) override;
  bool GetCanModify() override { return FCursorOpen && !FReadOnly; }
  int GetRecordCount() override;
  int GetRecNo() override;
  TBookmarkStr GetBookmarkStr() override;
  void SetBookmarkStr(const TBookmarkStr& Value) override;
  void ClearCalcFields(TRecordBuffer Buffer) override;
  void SetFilterText(const std::string& Value) override;
  void DoBeforeClose() override;
  void DoAfterPost() override;
  void DoAfterDelete() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TMoxBlobStream;
  friend class TMoxRecordsetSource;

  // Open and close (the recordset's own steps are FSource's).
  void ReopenRecordset();
  void ApplyRecordsetFilter();
  // Puts what the dataset shows on Rs's filter: the filter text, or the record
  // group in force. The recordset takes a group or a text, never both, so with a
  // group the master criteria become FGroupMasterCriteria, which the dataset
  // tests on each row itself.
  void PutRecordsetFilter(Ado::Recordset& Rs);
  bool RecordGroupInForce() const { return Filtered() && FFilterType >= adFilterPendingRecords; }
  // Whether the recordset's current row passes FGroupMasterCriteria.
  bool GroupRowShown(Ado::Recordset& Rs) const;
  void ChooseTouchField();
  void RegisterWithDatabase();
  void ReopenInPlace();
  void CheckInactiveSetting(const char* Message) const;
  void SetUnique(std::string& Setting, const char* Property, const std::string& Value);
  std::string TableDate(const char* Column);

  // Rows.
  bool FetchRecord(bool UseFieldObjects, TRecordBuffer Buffer);
  bool AcceptRecord(TRecordBuffer Buffer);
  bool AppFilterActive() const { return Filtered() && static_cast<bool>(OnFilterRecord()); }
  // Rows of the recordset that the dataset passes over: counts and record numbers
  // come from walking the rows, not from the recordset.
  bool RowTestActive() const { return AppFilterActive() || FGroupMasterCriteria; }
  double BookmarkAsDouble(Ado::Recordset& Rs);
  void GotoRecordsetBookmark(double Value);
  void ResyncRecordset();
  void MarkCountDirty() { FRecordCountDirty = true; }
  void RecordBookmark(int RecordNumber, const std::string& Bytes);
  int WalkCount(const std::string* StopAt);
  Ado::Field& FieldObject(int Index) const;
  int LastErrorNumber(std::string* Description = nullptr, int* HelpContext = nullptr);
  void RefreshJetCache();
  bool IsJet() const;
  bool IsGuidField(TField* Field) const;
  std::string Encode(const std::string& Text, bool Decode);

  // Editing.
  void MakeOldValues(TRecordBuffer From);
  void FreeOldValues();
  void TouchRecord();
  void WriteModifiedLines(TRecordBuffer Buffer);
  void PostBuffer(TRecordBuffer Buffer, bool Inserting);
  void FixRingRecordNumbers();
  void CancelProviderEdit();
  void RequeryRecordset();
  // --- Persisted files (MoxAdoTablePersist.cpp) -------------------------------------------
  // Auto-flush (AutoFlush) or auto-save of a changed file; a failure raises, or is
  // reported to the application while the dataset is being destroyed, and keeps the
  // changed mark.
  void SavePersistentFile(bool AutoFlush);
  // The file's format, and the required marks its columns' nullability gives.
  void AfterPersistentOpen();
  // Saves a changed file before its rows are read again from it.
  void SaveBeforeReopen() { SavePersistentFile(false); }
  void SavePersistent(const std::string& FileName, bool Overwrite, TPersistentFormat Format,
                      bool Automatic);
  // --- end of persisted files ---------------------------------------------------------------

  // Streams: registered while they live, so a freed buffer is let go of first.
  void AttachStream(TMoxBlobStream* S) { FStreams.insert(S); }
  void DetachStream(TMoxBlobStream* S);
  bool OwnsBuffer(TRecordBuffer Buffer, uint64_t Serial) const;
  // Brings every line that waits for a stream's content up to date.
  void SyncStreamLines();
  // S is about to change its line: other streams' pending content for that line
  // is superseded.
  void StreamWritesLine(TMoxBlobStream* S);
  // Buffer is re-read or freed: its streams let go of it.
  void ReleaseStreams(TRecordBuffer Buffer, bool Freed);
  // A field write replaces the line: streams' pending content for it is dropped.
  void StreamsLoseLine(TRecordBuffer Buffer, int Line);
  // After a post: read streams whose values the post replaced read the new ones.
  void FollowStreamedLines(TRecordBuffer Buffer);

  void SQLChanged();

  // Owned service objects.
  std::shared_ptr<Ado::Recordset> FRecordset;
  std::vector<std::shared_ptr<Ado::Field>> FFieldObjects;
  // Opens FRecordset and keeps what it offers per column.
  std::unique_ptr<TMoxRecordsetSource> FSource;
  TStringList FAllFieldNames;
  TSupports FSupportsMask = 0;
  bool FCanBookmark = false;
  bool FCanResync = false;
  bool FNoBackward = false;
  bool FCursorOpen = false;
  std::string FSourceText;
  bool FEncoderReady = false;
  bool FRecordCountDirty = true;
  int FCachedRecordCount = -1;
  bool FPersistentChanged = false;
  TPersistentFormat FPersistentFormat = pfADTG;
  bool FClosingByDatabase = false;
  bool FInOpen = false;
  TIdentChars FIdentChars;

  // Navigation.
  int FRowIndex = -1;
  bool FRecalcRecNo = false;
  // Bookmarks handed out since the open, keyed by their bytes: the row index each
  // stood on.
  struct TBookmarkRow {
    int RowIndex;
    int Generation;
  };
  std::unordered_map<std::string, TBookmarkRow> FBookmarkRows;
  // Row order changes (filter, delete, insert, requery) make recorded row indexes
  // of bookmarks stale.
  int FRowGeneration = 0;
  std::vector<TField*> FDefFields;  // the field of each definition, or nullptr
  TRecordBuffer FFilterBuffer = nullptr;
  TRecordBuffer FOldValues = nullptr;
  int FTouchField = -1;
  TMoxRecordBuffers FBuffers;
  std::unordered_set<TMoxBlobStream*> FStreams;

  // Settings.
  TMoxAdoDatabase* FDatabase = nullptr;
  std::string FTableName;
  TStringList FSQL;
  std::string FQueryDefName;
  TStringList FQueryDefParameters;
  TStringList FQueryDefParamNames;
  bool FQueryDefNamedParameters = false;
  TStringList FQueryDefSQLText;
  TCmdType FTableType = adCmdUnknown;
  TCurType FCursorType = adOpenStatic;
  TCursorLocations FCursorLocation = adUseClient;
  TLckType FLockType = adLockOptimistic;
  TExeType FExecutionType = adOptionUnspecified;
  TMarshal FMarshalOptions = adMarshalAll;
  TUpdateResync FUpdateResync = adResyncAutoIncrement;
  int FMaxRecords = 0;
  int FCacheSize = 1;
  bool FReadOnly = false;
  bool FUseBracketSigns = false;
  std::string FBracketOpen = "[";
  std::string FBracketClose = "]";
  std::string FUniqueTable, FUniqueSchema, FUniqueCatalog;
  bool FQueryIsJoin = false;
  bool FRequeryJoinedTables = true;
  TStringList FPropertiesBeforeOpen;
  TStringList FPropertiesAfterOpen;
  TStringList FProperties;
  bool FUseAdoProperties = true;
  TStringList FSchemaDetails;
  bool FDatabaseAutoActivate = false;
  TComponent* FEncrypter = nullptr;
  bool FParamCheck = false;
  TParams FParams;
  bool FProcessMessages = false;
  bool FCacheLookups = false;
  bool FShowGUID = false;
  bool FTrimTextFields = true;
  bool FTranslation = false;
  bool FCacheBlobs = false;
  bool FCacheMemos = false;
  bool FUseGetRecNo = true;
  bool FUseRecordCountCache = true;
  bool FEnchancedForwardOnly = false;
  TFilterType FFilterType = adFilterNone;
  std::shared_ptr<const Ado::Criteria> FGroupMasterCriteria;  // bound to FRecordset's columns
  TStringList FSortedBy;
  std::string FIndexName;
  std::string FMasterFields;
  bool FMasterAutoActivate = true;

  // === Ordering and master/detail (MoxAdoTableIndexes.cpp, MoxAdoTableMaster.cpp) ===
 protected:
  void DoOnNewRecord() override;

 private:
  void InitOrdering();
  // When open: the recordset again with the new settings.
  void ReopenOrClose();
  void ReadIndexDefs();
  std::vector<std::string> TableIndexNames();
  // Opens an inactive master (MasterAutoActivate) and notes the link's state.
  void SettleMasterLink();
  bool MasterPairsInForce();
  // UserFilter combined with the master criteria while the link restricts rows.
  std::string WithMasterCriteria(const std::string& UserFilter) const;
  void MasterChanged();
  // The master's values into the SQL parameters of the same names.
  void ApplyMasterParams();
  void MasterDisabled();
  void RefreshDetail();
  void CopyMasterValues();
  TStringList FIndexFields;
  TStringList FDetailFieldNames;
  TStringList FMasterFieldNames;
  bool FMasterLinkInactive = true;
  // Set while the dataset itself changes the link: its notifications then wait.
  bool FMasterQuiet = false;
  struct TQuietMaster {
    explicit TQuietMaster(TMoxAdoTable& T) : Table(T), Old(T.FMasterQuiet) {
      T.FMasterQuiet = true;
    }
    ~TQuietMaster() { Table.FMasterQuiet = Old; }
    TMoxAdoTable& Table;
    bool Old;
  };
  std::unique_ptr<TMasterDataLink> FMasterLink;
  // === end of ordering and master/detail ===
  bool FAutoSavePersistent = true;
  bool FAutoFlushPersistent = false;
  TExportMethod FExportMethod = VisibleFields;
  TComponent* FXMLHTTP = nullptr;

  // === Locate, lookup, find (MoxAdoTableLocate.cpp) =======================================
 public:
  // Key values are compared by their type: Null finds null fields, numbers and
  // dates are parsed; strings compare with case unless loCaseInsensitive, and
  // loPartialKey finds values beginning with the key. Only rows the dataset shows
  // are found.
  bool Locate(const std::string& KeyFields, const TVariant& KeyValues,
              TLocateOptions Options) override;
  // Keys compare as Locate's without options. The Boolean False when no row
  // matches; the dataset does not move.
  TVariant Lookup(const std::string& KeyFields, const TVariant& KeyValues,
                  const std::string& ResultFields) override;
  // The key FindFirst, FindNext, FindLast and FindPrior search for (only its first
  // field with a value counts); none is set at first, and they find nothing.
  void SetFindKey(const std::string& KeyFields, const TVariant& KeyValues,
                  TLocateOptions Options = 0);
  bool FindRecord(bool Restart, bool GoForward) override;

 private:
  struct TSearchKey;
  TSearchKey MakeSearchKey(const std::string& KeyFields, const TVariant& KeyValues,
                           TLocateOptions Options, bool ForLocate);
  std::string CriteriaName(const std::string& Name) const;
  std::shared_ptr<Ado::Recordset> SearchClone();
  bool FirstCandidate(Ado::Recordset& Clone, TSearchKey& Key);
  bool NextCandidate(Ado::Recordset& Clone, const TSearchKey& Key);
  bool SeekCandidate(Ado::Recordset& Clone, const TSearchKey& Key);
  void MoveToCloneRow(Ado::Recordset& Clone, TResyncMode Mode);
  bool ScanLocate(const TSearchKey& Key);
  // Runs Fn with Buffer as the filter state's row, its calculated fields computed.
  void WithFilterBuffer(TRecordBuffer Buffer, const std::function<void()>& Fn);
  std::string FFindKeyFields;
  TVariant FFindKeyValues = TVariant::Null();
  TLocateOptions FFindOptions = 0;
  // === end of locate, lookup, find ==========================================================
};

// The index definitions of a TMoxAdoTable (the table they belong to is kept).
class TMoxAdoIndexDefs : public TIndexDefs {
 public:
  explicit TMoxAdoIndexDefs(TMoxAdoTable* Table);
  TMoxAdoTable* Table() const { return FTable; }

 private:
  TMoxAdoTable* FTable;
};
