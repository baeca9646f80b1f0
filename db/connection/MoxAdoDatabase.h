// TMoxAdoDatabase: the connection component. It owns one database-services
// Connection and the settings it is opened with, keeps the connection string as a
// list of items, connects with an optional login, keeps the datasets open on it
// (closing them when it disconnects), compacts database files and lists what the
// database and the machine's ODBC set-up offer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Strings.h"

namespace Ado {
class Connection;
class Catalog;
class Command;
class JetEngine;
}  // namespace Ado

class TMoxAdoLoginUi;

// Component enumerations; each maps to a database-services value (tables in the
// .cpp; AdoValue/FromAdoValue convert).
enum TCursorLocations { adUseNone, adUseServer, adUseClient, adUseClientBatch };
enum TAdoAttributes {
  adXactNone,
  adXactCommitRetaining,
  adXactAbortRetaining,
  adXactAsyncPhaseOne,
  adXactSyncPhaseOne
};
enum TOpenMode {
  adModeUnknown,
  adModeRead,
  adModeWrite,
  adModeReadWrite,
  adModeShareDenyRead,
  adModeShareDenyWrite,
  adModeShareExclusive,
  adModeShareDenyNone,
  adModeRecursive
};
enum TIsolationLevel {
  adXactUnspecified,
  adXactChaos,
  adXactReadUncommitted,
  adXactBrowse,
  adXactCursorStability,
  adXactReadCommitted,
  adXactRepeatableRead,
  adXactSerializable,
  adXactIsolated
};
enum TState { adStateClosed, adStateOpen, adStateConnecting, adStateExecuting, adStateFetching };

int AdoValue(TCursorLocations V);
int AdoValue(TAdoAttributes V);
int AdoValue(TOpenMode V);
int AdoValue(TIsolationLevel V);
int AdoValue(TState V);
// The first enumerator with the value; false (V unchanged) for a value not in the table.
bool FromAdoValue(int Value, TCursorLocations& V);
bool FromAdoValue(int Value, TAdoAttributes& V);
bool FromAdoValue(int Value, TOpenMode& V);
bool FromAdoValue(int Value, TIsolationLevel& V);
bool FromAdoValue(int Value, TState& V);
// The open mode of a connection string's "Mode" word (adModeUnknown for others).
TOpenMode ModeFromWord(const std::string& Word);

// One provider error.
struct TAdoErrRec {
  int Number = 0;
  std::string SQLState;
  int NativeError = 0;
  std::string Source;
  std::string Description;
  std::string HelpFile;
  int HelpContext = 0;
};

// What the connection needs of a dataset registered with it. The registration is
// not ownership: a dataset unregisters itself when it closes on its own (or is
// destroyed), and watches the connection through free notification.
class TMoxAdoDatasetLink {
 public:
  virtual ~TMoxAdoDatasetLink() = default;
  // Closes the dataset on behalf of the connection (at disconnect): the dataset
  // sets its FClosingByDatabase and goes inactive, leaving the registration list
  // alone. A dataset that raises is taken to be still open: it stays registered,
  // the next dataset is closed, and the first such error reaches the caller.
  virtual void CloseByDatabase() = 0;
  // The connection became read-only: the dataset's ReadOnly becomes True.
  virtual void SetReadOnlyByDatabase() = 0;
};

class TMoxAdoDatabase;
using TLoginEvent = std::function<void(TMoxAdoDatabase* Database, TStrings* LoginParams)>;
using TConnectEvent = std::function<void(TMoxAdoDatabase* Database)>;
using TOWEvent = std::function<void(TMoxAdoDatabase* Database)>;

class TMoxAdoDatabase : public TComponent {
 public:
  explicit TMoxAdoDatabase(TComponent* AOwner = nullptr);
  ~TMoxAdoDatabase() override;

  // Published settings -------------------------------------------------------------
  std::string ComponentVersion() const { return "2.10"; }
  void SetComponentVersion(const std::string&) {}
  int CommandTimeout() const { return FCommandTimeout; }
  void SetCommandTimeout(int Value);
  TAdoAttributes ConnectionAttributes();
  void SetConnectionAttributes(TAdoAttributes Value);
  // After a connect without SaveSecurity the string no longer holds the passwords
  // (they stay in Password and DatabasePassword for the next connect).
  const std::string& ConnectionString() const { return FConnectionString; }
  void SetConnectionString(const std::string& Value);
  const std::string& Database() const { return FConnectionString; }
  void SetDatabase(const std::string& Value) { SetConnectionString(Value); }
  int ConnectionTimeout() const { return FConnectionTimeout; }
  void SetConnectionTimeout(int Value);
  TCursorLocations CursorLocation() const { return FCursorLocation; }
  void SetCursorLocation(TCursorLocations Value);
  const std::string& ConnectionFile() const { return FConnectionFile; }
  void SetConnectionFile(const std::string& Value);
  const std::string& DatabasePassword() const { return FDatabasePassword; }
  void SetDatabasePassword(const std::string& Value);
  const std::string& DefaultDatabase() const { return FDefaultDatabase; }
  void SetDefaultDatabase(const std::string& Value);
  const std::string& DBMSVersion() const { return FDBMSVersion; }
  void SetDBMSVersion(const std::string&) {}
  const std::string& DataSource() const { return FDataSource; }
  void SetDataSource(const std::string& Value);
  const std::string& ExtendedProperties() const { return FExtendedProperties; }
  void SetExtendedProperties(const std::string& Value);
  TIsolationLevel IsolationLevel() const { return FIsolationLevel; }
  void SetIsolationLevel(TIsolationLevel Value);
  bool LoginPrompt() const { return FLoginPrompt; }
  void SetLoginPrompt(bool Value) { FLoginPrompt = Value; }
  const std::string& LocaleID() const { return FLocaleID; }
  void SetLocaleID(const std::string& Value);
  // Empty for an identifier that is not in the table or not an integer.
  std::string LocaleName() const;
  void SetLocaleName(const std::string&) {}
  TOpenMode Mode() const { return FMode; }
  void SetMode(TOpenMode Value);
  const std::string& UserName() const { return FUserName; }
  void SetUserName(const std::string& Value);
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& Value);
  bool SaveSecurity() const { return FSaveSecurity; }
  void SetSaveSecurity(bool Value);
  bool SaveUserName() const { return FSaveUserName; }
  void SetSaveUserName(bool Value) { FSaveUserName = Value; }
  const std::string& SystemDatabase() const { return FSystemDatabase; }
  void SetSystemDatabase(const std::string& Value);
  const std::string& Version() const { return FVersion; }
  void SetVersion(const std::string&) {}
  const std::string& Provider() const { return FProvider; }
  void SetProvider(const std::string& Value);
  const std::string& ProviderName() const { return FProviderName; }
  void SetProviderName(const std::string& Value);
  // Provider properties read at connect; password values read back blank.
  const TStringList& Properties() const { return FProperties; }
  void SetProperties(const TStrings&) {}
  TStringList& PropertiesBeforeOpen() { return FPropertiesBeforeOpen; }
  void SetPropertiesBeforeOpen(const TStrings& Value) { FPropertiesBeforeOpen.Assign(Value); }
  TStringList& PropertiesAfterOpen() { return FPropertiesAfterOpen; }
  void SetPropertiesAfterOpen(const TStrings& Value) { FPropertiesAfterOpen.Assign(Value); }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  TState State();
  void SetState(TState) {}
  bool TrackTransactions() const { return FTrackTransactions; }
  void SetTrackTransactions(bool Value);
  bool UseOLEDBDialog() const { return FUseOLEDBDialog; }
  void SetUseOLEDBDialog(bool Value) { FUseOLEDBDialog = Value; }
  bool Connected() const { return FConnected; }
  void SetConnected(bool Value);

  TLoginEvent OnLogin;
  TOWEvent OnWhileConnecting;
  TConnectEvent OnBeforeConnect;
  TConnectEvent OnAfterConnect;
  TConnectEvent OnBeforeDisconnect;
  TConnectEvent OnAfterDisconnect;

  // Lifecycle ------------------------------------------------------------------------
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  // Preset login values: lines "USER NAME=", "PASSWORD=", "DBPASSWORD=".
  TStringList& LoginParams() { return FLoginParams; }
  // The login dialog and message interface; nullptr uses the process default.
  void SetLoginUi(TMoxAdoLoginUi* Ui) { FLoginUi = Ui; }
  void GetLastAdoError(TAdoErrRec& Rec);
  void RefreshJetCache();
  int TransactionLevel() const { return FTransactionLevel; }
  // One line per open transaction level naming the datasets opened during it.
  TStringList& TransactionTables() { return FTransactionTables; }
  bool IsJet() const { return FIsJet; }
  bool SupportsSchema() const { return FSupportsSchema; }
  // The database-services connection the datasets open their recordsets on.
  const std::shared_ptr<Ado::Connection>& Connection() const { return FConnection; }
  Ado::Catalog& Catalog() { return *FCatalog; }

  // Datasets: registered at the end of a successful open under their component
  // name (and, with TrackTransactions inside a transaction, recorded under its
  // level), unregistered (by reference) when they close by themselves. Disconnect
  // closes them through CloseDatasets, in the order they registered; the datasets
  // that closed leave the list, those that refused stay in it, and the first
  // refusal is raised after all were tried. A disconnect whose datasets did not
  // all close leaves the connection open (Connected stays True and
  // OnAfterDisconnect does not fire), so that no dataset is left on a closed
  // connection with changes it could not save.
  void RegisterDataset(const std::string& Name, TMoxAdoDatasetLink* Dataset);
  void UnregisterDataset(TMoxAdoDatasetLink* Dataset);
  int DatasetCount() const { return FDatasets.Count(); }
  const std::string& DatasetName(int Index) const { return FDatasets[Index]; }
  TMoxAdoDatasetLink* Dataset(int Index) const;
  void CloseDatasets();

  // Maintenance ----------------------------------------------------------------------
  // Compacts FileName in place: the compacted copy is written beside it, checked,
  // flushed and renamed over the original in one step. On any failure the original
  // stays as it was and the copy is removed. A file that a connection of this
  // process has open is refused. With the server provider (and no such file) the
  // component's own database is vacuumed on the server instead, with its
  // connection string and credentials.
  // The points of a compaction at which CompactStepHook is called (a test seam for
  // failures and crashes): the copy written, checked, flushed, and in place.
  enum class TCompactStep { Copied, Checked, Flushed, Renamed };
  static inline std::function<void(TCompactStep Step, const std::string& CopyName)> CompactStepHook;
  // True when a connected component of this process has the file open.
  static bool IsFileOpen(const std::string& FileName);
  void CompactDatabase(const std::string& FileName, const std::string& SystemDatabase,
                       const std::string& EngineType, const std::string& NewEngineType,
                       const std::string& UserName, const std::string& Password,
                       const std::string& DatabasePassword, const std::string& NewDatabasePassword,
                       bool Encrypt, bool Decrypt, const std::string& LocaleID);

  // Catalog lists --------------------------------------------------------------------
  // A connect leaves the lists to be read when first asked for (a program that
  // opens one table never reads them); a disconnect reads the lists it keeps when
  // they were not read yet.
  void RefreshCatalogLists();
  const TStringList& TableNames() const { return ReadNameLists(), FTableNames; }
  const TStringList& ViewNames() const { return ReadNameLists(), FViewNames; }
  const TStringList& SystemTableNames() const { return ReadKeptLists(), FSystemTableNames; }
  const TStringList& ProcedureNames() const { return ReadKeptLists(), FProcedureNames; }
  const TStringList& SystemDataSources() const { return ReadKeptLists(), FSystemDataSources; }
  const TStringList& UserDataSources() const { return ReadKeptLists(), FUserDataSources; }
  const TStringList& DataSourceFiles() const { return ReadKeptLists(), FDataSourceFiles; }
  const TStringList& OdbcDrivers() const { return ReadKeptLists(), FOdbcDrivers; }
  const TStringList& SchemaNames() const { return FSchemaNames; }
  // The same readers for a dataset's own copies of the lists.
  void ReadTableNames(TStrings& List);
  void ReadViewNames(TStrings& List);
  void ReadSystemTableNames(TStrings& List);
  void ReadProcedureNames(TStrings& List);
  static void FillSchemaNames(TStrings& List);
  void DropIndex(const std::string& TableName, const std::string& IndexName);
  // Stored-query lookups; each answers its default when the query is not found or
  // on any error.
  int GetQueryDefType(const std::string& Name);
  int GetQueryDefParamCount(const std::string& Name);
  std::shared_ptr<Ado::Command> GetQueryDefCommand(const std::string& Name);
  std::string GetQueryDefSQL(const std::string& Name);

  // Provider lists (row i of each describes one provider).
  const TStringList& ProviderNames() const { return FProviderNames; }
  const TStringList& ProviderProgIDs() const { return FProviderProgIDs; }
  const TStringList& ProviderDescriptions() const { return FProviderDescriptions; }
  const TStringList& ConnectionItems() const { return FConnectionItems; }
  const TStringList& ConnectionFileItems() const { return FConnectionFileItems; }

  // The connection-string builder: empty without a Provider, else the items joined.
  std::string BuildConnectionString(const TStrings& Items) const;

 private:
  void CheckNotConnected(const char* Message) const;
  bool IsServerProvider() const;
  void CompactServerDatabase();
  void FillProviderLists();
  void ApplyConnectionString(const std::string& Value);
  void LookUpProviderName(const std::string& Value);
  void PutProvider(const std::string& Value);
  void SetItem(const char* Name, const std::string& Value, bool KeepEmpty);
  void RebuildConnectionString();
  void Connect();
  void ConnectAttempt();
  void CloseQuietly();
  void Disconnect();
  // The steps of a disconnect after the datasets are closed.
  void FinishDisconnect();
  // True when the credentials came from the login dialog.
  bool Login(bool& Cancelled);
  int IndexOfDataset(const TMoxAdoDatasetLink* Dataset) const;
  void RunLoginEvent();
  void UsePresetLogin();
  void PushSettings();
  void ApplyPropertyLines(const TStrings& Lines);
  void OpenConnection();
  bool ReadOnlyDataSource();
  void ReadProperties();
  void ForgetPasswords();
  TMoxAdoLoginUi* LoginUi() const;
  std::shared_ptr<Ado::Command> FindQueryDefCommand(const std::string& Name);
  void ReadTables(TStrings& List, const std::string& Type, bool UserTables);
  // The lists a disconnect empties (user tables, views) and those it keeps, each
  // read when a connect left them unread.
  void ReadNameLists() const;
  void ReadKeptLists() const;
  void FillNameLists();
  void FillKeptLists();

  std::shared_ptr<Ado::Connection> FConnection;
  std::unique_ptr<Ado::Catalog> FCatalog;
  std::unique_ptr<Ado::JetEngine> FJetEngine;  // absent when it cannot be created

  int FCommandTimeout = 30;
  int FConnectionTimeout = 15;
  TAdoAttributes FConnectionAttributes = adXactNone;
  std::string FConnectionString;
  TCursorLocations FCursorLocation = adUseClient;
  std::string FConnectionFile;
  std::string FDatabasePassword;
  std::string FDefaultDatabase;
  std::string FDBMSVersion;
  std::string FDataSource;
  std::string FExtendedProperties;
  TIsolationLevel FIsolationLevel = adXactCursorStability;
  bool FLoginPrompt = false;
  std::string FLocaleID = "1033";
  TOpenMode FMode = adModeReadWrite;
  std::string FUserName;
  std::string FPassword;
  bool FSaveSecurity = false;
  bool FSaveUserName = true;
  std::string FSystemDatabase;
  std::string FVersion;
  std::string FProvider;
  std::string FProviderName;
  TStringList FProperties;
  TStringList FPropertiesBeforeOpen;
  TStringList FPropertiesAfterOpen;
  bool FReadOnly = false;
  TState FState = adStateClosed;
  bool FTrackTransactions = true;
  bool FUseOLEDBDialog = true;
  bool FConnected = false;

  bool FIsJet = false;
  bool FSupportsSchema = true;
  int FTransactionLevel = 0;
  TStringList FTransactionTables;
  TStringList FDatasets;
  TStringList FLoginParams;
  TStringList FConnectionItems;
  TStringList FConnectionFileItems;
  TStringList FProviderNames;
  TStringList FProviderProgIDs;
  TStringList FProviderDescriptions;
  TMoxAdoLoginUi* FLoginUi = nullptr;

  bool FNameListsUnread = false, FKeptListsUnread = false;
  bool FFinalDisconnect = false;  // by the destructor: nothing is read for later
  TStringList FTableNames;
  TStringList FViewNames;
  TStringList FSystemTableNames;
  TStringList FProcedureNames;
  TStringList FSystemDataSources;
  TStringList FUserDataSources;
  TStringList FDataSourceFiles;
  TStringList FOdbcDrivers;
  TStringList FSchemaNames;
};

// While it lives, the reads on an embedded database file share one read
// transaction: one lock and one look at the file for all of them instead of one per
// statement (opening a table reads the schema a few dozen times). Nothing is done
// on a server (a failed statement there would end the transaction for the others),
// inside a transaction, or when not connected. Only reads may run in it: a change
// must take its own write lock.
class TMoxAdoReadBatch {
 public:
  explicit TMoxAdoReadBatch(TMoxAdoDatabase& Database);
  ~TMoxAdoReadBatch();
  TMoxAdoReadBatch(const TMoxAdoReadBatch&) = delete;
  TMoxAdoReadBatch& operator=(const TMoxAdoReadBatch&) = delete;

 private:
  std::shared_ptr<Ado::Connection> FConnection;  // set while the batch is open
};
