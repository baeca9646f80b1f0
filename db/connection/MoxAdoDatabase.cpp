/*
 * Manages an ADO connection as a component: settings live in fields and in a parsed item list,
 * from which the connection string is rebuilt. Connect loops over getting credentials and trying
 * to open, and marks the component connected once an attempt and the isolation level both succeed.
 * Many setters refuse to work on a connected component, so settings belong before Connect.
 * Disconnect closes the registered datasets first, then rolls back open transactions and closes
 * the connection. A process-wide list of connected components records which database files are in
 * use, and a small scope object groups Jet reads into one transaction.
 */
#include "db/connection/MoxAdoDatabase.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "db/connection/MoxAdoApi.h"
#include "db/connection/MoxAdoLoginUi.h"
#include "db/connection/MoxAdoUtils.h"
#include "db/connection/MoxAdoXApi.h"
#include "db/connection/MoxJROApi.h"
#include "db/connection/detail/OdbcIni.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/JetEngine.h"
#include "platform/ado/Providers.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Sql.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileSync.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

// Enumerations ---------------------------------------------------------------------

namespace {

// The enumerators index these tables and the entries are the numbers ADO uses, so the order must
// follow the enum declarations. A repeated entry cannot be told apart on the way back: 3 stands at
// positions 2 and 3 and reads back as position 2.
constexpr int kCursorLocationValues[] = {1, 2, 3, 3};
constexpr int kAttributeValues[] = {0, 131072, 262144, 524288, 1048576};
constexpr int kModeValues[] = {0, 1, 2, 3, 4, 8, 12, 16, 4194304};
// Three numbers occur twice here, so a level may read back as its twin: position 5 is sent as
// 4096, and 4096 is found first at position 4.
constexpr int kIsolationValues[] = {-1, 16, 256, 256, 4096, 4096, 65536, 1048576, 1048576};
constexpr int kStateValues[] = {0, 1, 2, 4, 8};

// Returns the position of the first exact match as the enumerator. On a miss V is left untouched,
// which callers that ignore the result rely on to keep their earlier value. Sums are not split: a
// state of 5 is not found, although 1 and 4 are both entries.
template <class E, size_t N>
bool FromTable(const int (&Table)[N], int Value, E& V) {
  auto it = std::find(std::begin(Table), std::end(Table), Value);
  if (it == std::end(Table)) return false;
  V = static_cast<E>(it - std::begin(Table));
  return true;
}

const char* const kLoginWarning =
    "If You not enter Username and Password You may not gain access to your data!";
// These names are shared by the list handed to OnLogin and by the preset login parameters, so both
// ways of supplying credentials use the same keys.
const char* const kUserNameKey = "USER NAME";
const char* const kPasswordKey = "PASSWORD";
const char* const kDbPasswordKey = "DBPASSWORD";
const char* const kDbPasswordItem = "Jet OLEDB:Database Password";

// Only Text is lowered, so Part has to be written in lower case or it cannot match.
bool ContainsText(const std::string& Text, const char* Part) {
  return Pos(Part, LowerCase(Text)) > 0;
}

// The file identity of a database file, to recognise one file under two spellings.
struct FileId {
  dev_t Dev = 0;
  ino_t Ino = 0;
  // Stays false when the file could not be examined. Two invalid identities compare unequal, so
  // two missing files are not mistaken for one.
  bool Valid = false;
  bool operator==(const FileId& O) const {
    return Valid && O.Valid && Dev == O.Dev && Ino == O.Ino;
  }
};

// Device and inode together identify a file whatever path leads to it, so a relative path and an
// absolute one to the same file give equal results. An empty name, or a data source that is no
// file, such as a server name, gives an invalid identity.
FileId FileIdOf(const std::string& FileName) {
  struct stat st {};
  if (FileName.empty() || ::stat(ToNativePath(FileName).c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, true};
}

// The connected components of this process with the identity of their file, so
// that compaction can refuse a file one of them still has open.
struct OpenFiles {
  // The pointer serves purely as a key and is not dereferenced here. A component has to be cleared
  // before it is destroyed, or its entry would keep the file marked as open.
  std::vector<std::pair<const TMoxAdoDatabase*, FileId>> Items;

  // Replaces the component's earlier entry, so there is at most one per component. With an invalid
  // identity the old entry still goes and none is added.
  void Set(const TMoxAdoDatabase* Db, FileId Id) {
    Remove(Db);
    if (Id.Valid) Items.emplace_back(Db, Id);
  }
  void Clear(const TMoxAdoDatabase* Db) { Remove(Db); }
  bool IsOpen(const FileId& Id) const {
    return std::any_of(Items.begin(), Items.end(), [&](const auto& I) { return I.second == Id; });
  }

 private:
  void Remove(const TMoxAdoDatabase* Db) {
    std::erase_if(Items, [&](const auto& I) { return I.first == Db; });
  }
};

// A local static is built on first use, so the list exists even if a component is created during
// static initialisation.
OpenFiles& OpenDatabaseFiles() {
  static OpenFiles files;
  return files;
}

// Returns a reference to the pointer so that one function serves both reading and replacing it.
// The slot does not own the object: whoever sets it must keep it alive while it is set.
TMoxAdoLoginUi*& DefaultLoginUiSlot() {
  static TMoxAdoLoginUi* ui = nullptr;
  return ui;
}

}  // namespace

// The AdoValue overloads index their table without a range check, so the argument must be a
// declared enumerator that has an entry.
int AdoValue(TCursorLocations V) {
  return kCursorLocationValues[V];
}
int AdoValue(TAdoAttributes V) {
  return kAttributeValues[V];
}
int AdoValue(TOpenMode V) {
  return kModeValues[V];
}
int AdoValue(TIsolationLevel V) {
  return kIsolationValues[V];
}
int AdoValue(TState V) {
  return kStateValues[V];
}
// The FromAdoValue overloads return false for a number outside their table and then leave V as it
// was.
bool FromAdoValue(int Value, TCursorLocations& V) {
  return FromTable(kCursorLocationValues, Value, V);
}
bool FromAdoValue(int Value, TAdoAttributes& V) {
  return FromTable(kAttributeValues, Value, V);
}
bool FromAdoValue(int Value, TOpenMode& V) {
  return FromTable(kModeValues, Value, V);
}
bool FromAdoValue(int Value, TIsolationLevel& V) {
  return FromTable(kIsolationValues, Value, V);
}
bool FromAdoValue(int Value, TState& V) {
  return FromTable(kStateValues, Value, V);
}

// Translates the Mode text of a connection string. The whole text is compared without regard to
// case, so the parts must come in a listed order: "Share Deny Read|Share Deny Write" gives
// adModeShareExclusive, while the same parts swapped give adModeUnknown.
TOpenMode ModeFromWord(const std::string& Word) {
  static const std::pair<const char*, TOpenMode> kWords[] = {
      {"unknown", adModeUnknown},
      {"read", adModeRead},
      {"write", adModeWrite},
      {"readwrite", adModeReadWrite},
      {"readwrite|share deny none", adModeReadWrite},
      {"readwrite|share deny read", adModeShareDenyRead},
      {"readwrite|share deny write", adModeShareDenyWrite},
      {"share deny read", adModeShareDenyRead},
      {"share deny write", adModeShareDenyWrite},
      {"share exclusive", adModeShareExclusive},
      {"share deny read|share deny write", adModeShareExclusive},
      {"share deny none", adModeShareDenyNone},
      {"recursive", adModeRecursive},
  };
  std::string w = LowerCase(Word);
  for (const auto& [text, mode] : kWords)
    if (w == text) return mode;
  return adModeUnknown;
}

void SetDefaultMoxAdoLoginUi(TMoxAdoLoginUi* Ui) {
  DefaultLoginUiSlot() = Ui;
}

TMoxAdoLoginUi* DefaultMoxAdoLoginUi() {
  return DefaultLoginUiSlot();
}

// Construction -----------------------------------------------------------------------

TMoxAdoDatabase::TMoxAdoDatabase(TComponent* AOwner) : TComponent(AOwner) {
  FConnection = CoConnection::Create();
  FCatalog = CoCatalog::Create();
  // The Jet engine is optional: without it the pointer stays empty and RefreshJetCache does
  // nothing. A failure to create the connection or the catalog, by contrast, leaves the
  // constructor as an exception.
  try {
    FJetEngine = CoJetEngine::Create();
  } catch (const std::exception&) {
    FJetEngine.reset();
  }
  // The timeouts are read from the fresh connection, so the fields start out equal to what ADO
  // will use.
  FVersion = FConnection->Version();
  FCommandTimeout = FConnection->CommandTimeout();
  FConnectionTimeout = FConnection->ConnectionTimeout();
  FConnection->SetCursorLocation(Ado::adUseClient);
  FConnection->SetMode(Ado::adModeReadWrite);
  FromAdoValue(FConnection->Mode(), FMode);
  FromAdoValue(FConnection->IsolationLevel(), FIsolationLevel);
  FromAdoValue(FConnection->State(), FState);
  FillSchemaNames(FSchemaNames);
  // The provider lists must be filled before the lookup below, which turns the initial FProvider
  // into its description.
  FillProviderLists();
  int row = FProviderProgIDs.IndexOf(FProvider);
  if (row >= 0) FProviderName = FProviderDescriptions[row];
  ParseConnectionString(FConnectionString, FConnectionItems);
}

TMoxAdoDatabase::~TMoxAdoDatabase() {
  if (FConnected) {
    // Tells Disconnect to skip reading the lists that it would otherwise keep for use after
    // closing.
    FFinalDisconnect = true;
    try {
      Disconnect();
    } catch (const std::exception&) {
      // A destructor cannot report. A dataset that refused to close keeps its rows
      // and learns through free notification that the connection is gone; the
      // connection closes regardless.
      FDatasets.Clear();
      try {
        FinishDisconnect();
      } catch (const std::exception&) {
      }
    }
  }
  // Repeated here because FinishDisconnect may have thrown before it reached its own Clear, and
  // the entry must not outlive the component.
  OpenDatabaseFiles().Clear(this);
}

// Fills three parallel lists: one row index means the same provider in each, and the lookups here
// depend on that. An addition must therefore go into all three at the same position.
void TMoxAdoDatabase::FillProviderLists() {
  for (const TMoxAdoProviderRow& r : MoxAdoProviderRows()) {
    FProviderNames.Add(r.Name);
    FProviderProgIDs.Add(r.ProgID);
    FProviderDescriptions.Add(r.Description);
  }
  FProviderNames.Add("MSPersist");
  FProviderProgIDs.Add("MSPersist");
  FProviderDescriptions.Add("Microsoft OLE DB Persistence Provider");
}

void TMoxAdoDatabase::FillSchemaNames(TStrings& List) {
  static const char* const kNames[] = {"ProviderSpecific",
                                       "Asserts",
                                       "Catalogs",
                                       "CharacterSets",
                                       "Collations",
                                       "Columns",
                                       "CheckConstraints",
                                       "ConstraintColumnUsage",
                                       "ConstraintTableUsage",
                                       "KeyColumnUsage",
                                       "ReferentialContraints",
                                       "ReferentialConstraints",
                                       "TableConstraints",
                                       "ColumnsDomainUsage",
                                       "Indexes",
                                       "ColumnPrivileges",
                                       "TablePrivileges",
                                       "UsagePrivileges",
                                       "Procedures",
                                       "Schemata",
                                       "SQLLanguages",
                                       "Statistics",
                                       "Tables",
                                       "Translations",
                                       "ProviderTypes",
                                       "Views",
                                       "ViewColumnUsage",
                                       "ViewTableUsage",
                                       "ProcedureParameters",
                                       "ForeignKeys",
                                       "PrimaryKeys",
                                       "ProcedureColumns",
                                       "DBInfoKeywords",
                                       "DBInfoLiterals",
                                       "Cubes",
                                       "Dimensions",
                                       "Hierarchies",
                                       "Levels",
                                       "Measures",
                                       "Properties",
                                       "Members",
                                       "Trustees",
                                       "Functions",
                                       "Actions",
                                       "Commands",
                                       "Sets"};
  List.BeginUpdate();
  List.Clear();
  for (const char* n : kNames) List.Add(n);
  List.EndUpdate();
}

// Settings -------------------------------------------------------------------------------

void TMoxAdoDatabase::CheckNotConnected(const char* Message) const {
  // Setters that use this guard call it before changing anything, so a refused call leaves both
  // the field and the connection as they were.
  if (FConnected) throw EDatabaseError(Message);
}

void TMoxAdoDatabase::SetCommandTimeout(int Value) {
  CheckNotConnected("Cannot set CommandTimeout property when Database is connected!");
  FCommandTimeout = Value;
  FConnection->SetCommandTimeout(Value);
}

TAdoAttributes TMoxAdoDatabase::ConnectionAttributes() {
  // If ADO reports a number that is not a single table entry, the last known attribute is
  // returned.
  FromAdoValue(FConnection->Attributes(), FConnectionAttributes);
  return FConnectionAttributes;
}

void TMoxAdoDatabase::SetConnectionAttributes(TAdoAttributes Value) {
  CheckNotConnected("Cannot set Attributes property when Database is connected!");
  FConnectionAttributes = Value;
  FConnection->SetAttributes(AdoValue(Value));
}

void TMoxAdoDatabase::SetConnectionString(const std::string& Value) {
  CheckNotConnected("Cannot set Database/ConnectionString property when Database is connected!");
  ApplyConnectionString(Value);
}

// Splits the string into items, copies the known ones into fields and builds the string again from
// the items. A key that is absent leaves its field at the earlier value.
void TMoxAdoDatabase::ApplyConnectionString(const std::string& Value) {
  FConnectionString = Value;
  ParseConnectionString(Value, FConnectionItems);
  // Copies the item's text still quoted, and returns its index so that a caller can tell an absent
  // item (-1) from an empty one.
  auto item = [&](const char* Name, std::string& Out) {
    int i = FConnectionItems.IndexOfName(Name);
    if (i >= 0) Out = FConnectionItems.ValueFromIndex(i);
    return i;
  };
  std::string provider;
  if (item("Provider", provider) >= 0) {
    FProvider = provider;
    // Called after FProvider is set because it may replace it with the versioned name.
    LookUpProviderName(provider);
  }
  item("Data Source", FDataSource);
  item("Locale Identifier", FLocaleID);
  item("Password", FPassword);
  item(kDbPasswordItem, FDatabasePassword);
  item("User ID", FUserName);
  std::string persist;
  if (item("Persist Security Info", persist) >= 0)
    FSaveSecurity = LowerCase(UnquoteConnectionValue(persist)) == "true";
  int sys = item("Jet OLEDB:System database", FSystemDatabase);
  // The system database leaves the item list and so the rebuilt string; OpenConnection hands it
  // over as a property when the provider is Jet.
  if (sys >= 0) FConnectionItems.Delete(sys);
  item("Extended Properties", FExtendedProperties);
  std::string mode;
  if (item("Mode", mode) >= 0) {
    FMode = ModeFromWord(mode);
    FReadOnly = FMode == adModeRead;
  }
  // Fields hold plain values while items hold quoted ones; SetItem quotes again on the way back.
  for (std::string* s : {&FDataSource, &FLocaleID, &FPassword, &FDatabasePassword, &FUserName})
    *s = UnquoteConnectionValue(*s);
  // The stored string is thus the normalised form, not the caller's text, and it is empty if no
  // provider is known.
  FConnectionString = BuildConnectionString(FConnectionItems);
}

std::string TMoxAdoDatabase::BuildConnectionString(const TStrings& Items) const {
  // Without a provider there is no usable string. The empty result is what makes Connect stop with
  // its "Database property is empty!" error.
  return FProvider.empty() ? std::string() : JoinConnectionItems(Items);
}

void TMoxAdoDatabase::RebuildConnectionString() {
  FConnectionString = BuildConnectionString(FConnectionItems);
}

// Finds the description for a ProgID, and if the name is unknown tries it with ".1" added. For
// example, if just "Abc.1" is listed, "Abc" misses, "Abc.1" hits, and FProvider becomes "Abc.1".
// If both miss, FProvider stays and the description is emptied.
void TMoxAdoDatabase::LookUpProviderName(const std::string& Value) {
  int row = FProviderProgIDs.IndexOf(Value);
  if (row < 0) {
    row = FProviderProgIDs.IndexOf(Value + ".1");
    if (row >= 0) FProvider = Value + ".1";
  }
  FProviderName = row >= 0 ? FProviderDescriptions[row] : std::string();
}

// Keeps one item in step with its field and then rebuilds the string. A value replaces or adds the
// item; an empty value deletes an existing one. KeepEmpty matters just when the value is empty and
// the item is absent: it then adds "Name=" with nothing after it.
void TMoxAdoDatabase::SetItem(const char* Name, const std::string& Value, bool KeepEmpty) {
  int i = FConnectionItems.IndexOfName(Name);
  if (!Value.empty()) {
    if (i >= 0)
      FConnectionItems.SetValueFromIndex(i, QuoteConnectionValue(Value));
    else
      FConnectionItems.Add(std::string(Name) + "=" + QuoteConnectionValue(Value));
  } else if (i >= 0) {
    FConnectionItems.Delete(i);
  } else if (KeepEmpty) {
    FConnectionItems.Add(std::string(Name) + "=");
  }
  RebuildConnectionString();
}

void TMoxAdoDatabase::SetConnectionTimeout(int Value) {
  CheckNotConnected("Cannot set ConnectionTimeout property when Database is connected!");
  FConnectionTimeout = Value;
  FConnection->SetConnectionTimeout(Value);
}

void TMoxAdoDatabase::SetCursorLocation(TCursorLocations Value) {
  CheckNotConnected("Cannot set CursorLocation property when Database is connected!");
  FCursorLocation = Value;
  FConnection->SetCursorLocation(static_cast<Ado::CursorLocationEnum>(AdoValue(Value)));
}

void TMoxAdoDatabase::SetConnectionFile(const std::string& Value) {
  CheckNotConnected("Cannot set ConnectionFile property when Database is connected!");
  // An empty name forgets the file but leaves the settings that were read from it. A name that
  // does not exist is ignored, and the earlier file name stays.
  if (Value.empty()) {
    FConnectionFile.clear();
    return;
  }
  if (!FileExists(Value)) return;
  std::string text;
  try {
    text = Ado::ReadDataLinkFile(Value);
  } catch (const std::exception& E) {
    // While the component is being loaded an unreadable file is passed over, so loading can go on;
    // at other times the caller gets the error.
    if (IsLoading()) return;
    throw EDatabaseError("Cannot read the connection string of '" + Value + "': " + E.what());
  }
  // Set after the file has been read, so a failed read keeps the earlier name and settings.
  FConnectionFile = Value;
  ParseConnectionString(text, FConnectionFileItems);
  ApplyConnectionString(text);
}

void TMoxAdoDatabase::SetDatabasePassword(const std::string& Value) {
  CheckNotConnected("Cannot set DatabasePassword property when Database is connected!");
  FDatabasePassword = Value;
  // During loading just the field is set. ConnectAttempt calls this method again before opening,
  // which brings the item into line.
  if (!IsLoading()) SetItem(kDbPasswordItem, Value, false);
}

void TMoxAdoDatabase::SetDefaultDatabase(const std::string& Value) {
  // Allowed in either state: on a closed connection the name is kept, and the next Connect applies
  // it.
  FDefaultDatabase = Value;
  if (FConnected && !IsLoading()) FConnection->SetDefaultDatabase(Value);
}

void TMoxAdoDatabase::SetDataSource(const std::string& Value) {
  CheckNotConnected("Cannot set DataSource property when Database is connected!");
  FDataSource = Value;
  if (!IsLoading()) SetItem("Data Source", Value, false);
}

void TMoxAdoDatabase::SetExtendedProperties(const std::string& Value) {
  CheckNotConnected("Cannot set ExtendedProperties property when Database is connected!");
  // The item list is not touched; PushSettings hands this value to the provider as a property.
  FExtendedProperties = Value;
}

void TMoxAdoDatabase::SetIsolationLevel(TIsolationLevel Value) {
  FIsolationLevel = Value;
  // A level that arrives during loading is just stored, and Connect sends it once the connection
  // is open.
  if (IsLoading()) return;
  if (!FConnected)
    throw EDatabaseError("Cannot set IsolationLevel property when Database is NOT connected!");
  FConnection->SetIsolationLevel(static_cast<Ado::IsolationLevelEnum>(AdoValue(Value)));
}

void TMoxAdoDatabase::SetLocaleID(const std::string& Value) {
  CheckNotConnected("Cannot set LocaleID property when Database is connected!");
  int64_t id = 0;
  // Checks the number before storing the text: "1033" is accepted, while "-1" or "abc" throws and
  // the old value stays. PushSettings does the conversion for ADO.
  if (!TryStrToInt64(Value, id) || id < 0) throw EDatabaseError("Invalid Locale Identifier");
  FLocaleID = Value;
}

std::string TMoxAdoDatabase::LocaleName() const {
  int64_t id = 0;
  return TryStrToInt64(FLocaleID, id) ? LocaleIdToName(id) : std::string();
}

void TMoxAdoDatabase::SetMode(TOpenMode Value) {
  CheckNotConnected("Cannot set OpenMode property when Database is connected!");
  FMode = Value;
  // FReadOnly follows the mode, and SetReadOnly does the reverse, so the two agree whichever
  // setter is used.
  FReadOnly = Value == adModeRead;
}

void TMoxAdoDatabase::SetUserName(const std::string& Value) {
  CheckNotConnected("Cannot set Username property when Database is connected!");
  FUserName = Value;
}

void TMoxAdoDatabase::SetPassword(const std::string& Value) {
  CheckNotConnected("Cannot set Password property when Database is connected!");
  FPassword = Value;
}

void TMoxAdoDatabase::SetSaveSecurity(bool Value) {
  CheckNotConnected("Cannot set \"Persist Security Info\" property when Database is connected!");
  FSaveSecurity = Value;
}

void TMoxAdoDatabase::SetSystemDatabase(const std::string& Value) {
  CheckNotConnected("Cannot set SystemDatabase property when Database is connected!");
  FSystemDatabase = Value;
}

void TMoxAdoDatabase::SetProvider(const std::string& Value) {
  CheckNotConnected("Cannot set Provider property when Database is connected!");
  FProvider = Value;
  if (IsLoading()) return;
  // The connection is offered the ProgID first and then, for a listed provider, the short name
  // from the same row. PutProvider swallows a refusal, so the second offer follows even if the
  // first failed.
  PutProvider(Value);
  int row = FProviderProgIDs.IndexOf(Value);
  if (row >= 0) {
    FProviderName = FProviderDescriptions[row];
    PutProvider(FProviderNames[row]);
  }
  // Clearing the provider deletes its item; if there was none, an empty "Provider=" is added.
  // Either way the rebuilt string is empty, because FProvider is.
  SetItem("Provider", Value, true);
}

void TMoxAdoDatabase::PutProvider(const std::string& Value) {
  try {
    FConnection->SetProvider(Value);
  } catch (const std::exception&) {
    // An unknown provider is reported by the connect that would use it.
  }
}

void TMoxAdoDatabase::SetProviderName(const std::string& Value) {
  CheckNotConnected("Cannot set ProviderName property when Database is connected!");
  int row = FProviderDescriptions.IndexOf(Value);
  // An unknown description is ignored and the current provider stays.
  if (row < 0) return;
  SetProvider(FProviderProgIDs[row]);
  // Set again because SetProvider returns early during loading, before it has looked up the
  // description.
  FProviderName = FProviderDescriptions[row];
}

// ConnectAttempt also calls this when it finds a read-only data source. That works because
// FConnected is still false at that point, so the guard lets it through.
void TMoxAdoDatabase::SetReadOnly(bool Value) {
  CheckNotConnected("Cannot set ReadOnly property when Database is connected!");
  if (Value) {
    FMode = adModeRead;
    FReadOnly = true;
    for (int i = 0; i < FDatasets.Count(); ++i) Dataset(i)->SetReadOnlyByDatabase();
  } else {
    // Just the plain read mode is widened; a share mode chosen earlier is kept.
    if (FMode == adModeRead) FMode = adModeReadWrite;
    FReadOnly = false;
  }
}

TState TMoxAdoDatabase::State() {
  FromAdoValue(FConnection->State(), FState);
  return FState;
}

void TMoxAdoDatabase::SetTrackTransactions(bool Value) {
  CheckNotConnected("Cannot set TrackTransactions property when Database is connected!");
  FTrackTransactions = Value;
}

void TMoxAdoDatabase::SetConnected(bool Value) {
  if (Value)
    Connect();
  else if (FConnected)
    Disconnect();
}

// The component's own dialog goes before the process-wide one. The result can be null, so callers
// test it.
TMoxAdoLoginUi* TMoxAdoDatabase::LoginUi() const {
  return FLoginUi ? FLoginUi : DefaultMoxAdoLoginUi();
}

// Connect and disconnect --------------------------------------------------------------

void TMoxAdoDatabase::Connect() {
  if (OnBeforeConnect) OnBeforeConnect(this);
  // Tested after the event, so a component that its handler has already connected is not opened a
  // second time.
  if (FConnected) return;
  // Credentials of the last failed attempt: a login source that hands out the same
  // ones again (the preset list, an event that does not ask anybody) would retry
  // for ever, so its failure goes to the caller instead.
  std::string failedCredentials;
  bool haveFailed = false;
  // Each pass gets credentials and tries to open. Without a login prompt the first failure goes to
  // the caller. With one, the message is shown and the login repeated, until it succeeds, the
  // dialog is cancelled, or a source other than the dialog supplies the same credentials twice
  // running.
  for (;;) {
    bool cancelled = false;
    bool fromDialog = false;
    if (FConnectionString.empty()) throw EDatabaseError("Database property is empty!");
    RebuildConnectionString();
    int ds = FConnectionItems.IndexOfName("Data Source");
    // FinishDisconnect empties FDataSource but not the item list, so a reconnect recovers the data
    // source from there.
    if (ds >= 0) FDataSource = UnquoteConnectionValue(FConnectionItems.ValueFromIndex(ds));
    try {
      fromDialog = Login(cancelled);
      ConnectAttempt();
    } catch (const std::exception& E) {
      // A failed attempt may leave the connection open, for example when a step after Open throws;
      // the next pass needs it closed.
      CloseQuietly();
      if (!FLoginPrompt) throw;
      // After a cancelled dialog the attempt still ran with empty credentials. Its failure ends
      // Connect without an exception, so the caller has to check the connected state.
      if (cancelled) return;
      // The line breaks keep the parts apart: user "ab" with password "c" must not equal user "a"
      // with password "bc".
      std::string credentials = FUserName + '\n' + FPassword + '\n' + FDatabasePassword;
      if (!fromDialog && haveFailed && credentials == failedCredentials) throw;
      failedCredentials = std::move(credentials);
      haveFailed = true;
      if (TMoxAdoLoginUi* ui = LoginUi()) ui->ShowMessage(E.what());
      continue;
    }
    break;
  }
  try {
    if (!FDefaultDatabase.empty()) FConnection->SetDefaultDatabase(FDefaultDatabase);
    // Read back so that the field shows the database really in use, also when none was asked for.
    FDefaultDatabase = FConnection->DefaultDatabase();
  } catch (const std::exception&) {
    // The default database is a convenience; the connection works without it.
  }
  // Unlike the default database, the isolation level is required: if it is refused, the connection
  // is closed and the component stays disconnected.
  try {
    FConnection->SetIsolationLevel(static_cast<Ado::IsolationLevelEnum>(AdoValue(FIsolationLevel)));
  } catch (...) {
    CloseQuietly();
    throw;
  }
  // Set this late because ConnectAttempt uses setters that refuse to work on a connected
  // component.
  FConnected = true;
  OpenDatabaseFiles().Set(this, FileIdOf(FDataSource));
  ForgetPasswords();
  FNameListsUnread = FKeptListsUnread = true;
  if (OnAfterConnect) OnAfterConnect(this);
}

void TMoxAdoDatabase::CloseQuietly() {
  try {
    if (FConnection->State() != Ado::adStateClosed) FConnection->Close();
  } catch (const std::exception&) {
    // Closing after a failure: the first error is the one worth reporting.
  }
}

// One complete try, in a fixed order: settings and early properties go in before Open, late
// properties and everything read from the provider come after it. Errors not caught here reach
// Connect, which closes the connection.
void TMoxAdoDatabase::ConnectAttempt() {
  // Decided anew for each attempt, since the provider may have changed. "Microsoft.Jet.OLEDB.4.0"
  // contains ".jet." once lowered.
  FIsJet = ContainsText(FProvider, ".jet.");
  // For other providers the empty value also removes the Jet password item from the connection
  // string before it is sent.
  SetDatabasePassword(FIsJet ? FDatabasePassword : std::string());
  PushSettings();
  // Read back because PushSettings ignores refusals, so the mode in force may differ from the one
  // requested.
  FromAdoValue(FConnection->Mode(), FMode);
  if (ContainsText(FProvider, "jet.oledb.4.0"))
    FConnection->Properties().Item("Jet OLEDB:Engine Type").SetValue(Ado::Variant(5));
  ApplyPropertyLines(FPropertiesBeforeOpen);
  OpenConnection();
  // A source that turns out to be read-only is closed and opened again in read mode, and
  // SetReadOnly passes this on to the registered datasets. If FReadOnly was set beforehand, the
  // second open is not needed.
  if (!FReadOnly && ReadOnlyDataSource()) {
    FConnection->Close();
    SetReadOnly(true);
    try {
      FConnection->SetMode(Ado::adModeRead);
    } catch (const std::exception&) {
      // The provider opens a read-only file read-only whatever the mode says.
    }
    OpenConnection();
  }
  ApplyPropertyLines(FPropertiesAfterOpen);
  // The catalog is attached after a possible reopen, so it works on the connection that stays.
  FCatalog->SetActiveConnection(FConnection);
  try {
    FDBMSVersion = FConnection->Properties().Item("DBMS Version").Value().AsString();
  } catch (const std::exception&) {
    FDBMSVersion = "0.0";
  }
  FSupportsSchema = FConnection->Properties().Contains("Schema Term");
  FTransactionLevel = 0;
  ReadProperties();
}

void TMoxAdoDatabase::PushSettings() {
  auto quietly = [](auto&& Step) {
    try {
      Step();
    } catch (const std::exception&) {
      // Each setting is optional: a provider that lacks one still opens.
    }
  };
  Ado::Connection& c = *FConnection;
  // The provider comes first because the properties looked up below depend on which provider is
  // set.
  quietly([&] { c.SetProvider(FProvider); });
  quietly([&] { c.SetConnectionString(FConnectionString); });
  auto put = [&](const char* Name, const Ado::Variant& Value) {
    quietly([&] {
      // A property the provider does not have is skipped.
      if (Ado::Property* p = c.Properties().Find(Name)) p->SetValue(Value);
    });
  };
  put("Data Source", FDataSource);
  put("Extended Properties", FExtendedProperties);
  quietly([&] {
    if (Ado::Property* p = c.Properties().Find("Locale Identifier"))
      p->SetValue(Ado::Variant(StrToInt(FLocaleID)));
  });
  put("Persist Security Info", FSaveSecurity);
  quietly([&] {
    if (c.Properties().Contains("Mode"))
      c.SetMode(static_cast<Ado::ConnectModeEnum>(AdoValue(FMode)));
  });
}

// Each line has the form name=value; a line without a name is skipped. Failures are caught line by
// line, so one refused property does not stop those after it.
void TMoxAdoDatabase::ApplyPropertyLines(const TStrings& Lines) {
  for (int i = 0; i < Lines.Count(); ++i) {
    std::string name = Lines.Names(i);
    if (name.empty()) continue;
    try {
      FConnection->Properties().Item(name).SetValue(Ado::Variant(Lines.ValueFromIndex(i)));
    } catch (const std::exception&) {
      // A property this provider lacks or refuses is skipped.
    }
  }
}

void TMoxAdoDatabase::OpenConnection() {
  // With a Jet system database the user and password are set as properties next to it, and Open
  // gets empty arguments. In the other case they are passed to Open directly.
  if (FIsJet && !FSystemDatabase.empty()) {
    Ado::Properties& p = FConnection->Properties();
    p.Item("Jet OLEDB:System database").SetValue(Ado::Variant(FSystemDatabase));
    p.Item("User ID").SetValue(Ado::Variant(FUserName));
    p.Item("Password").SetValue(Ado::Variant(FPassword));
    FConnection->Open({}, {}, {}, -1);
  } else {
    FConnection->Open({}, FUserName, FPassword, -1);
  }
  // Waits until the state is no longer connecting, calling the event on each pass if one is
  // assigned.
  while (FConnection->State() == Ado::adStateConnecting)
    if (OnWhileConnecting) OnWhileConnecting(this);
}

bool TMoxAdoDatabase::ReadOnlyDataSource() {
  try {
    Ado::Property* p = FConnection->Properties().Find("Read-Only Data Source");
    return p && p->Value().AsBoolean();
  } catch (const std::exception&) {
    // A failed query counts as writable, as does a missing property, so the connection is not
    // reopened on a guess.
    return false;
  }
}

void TMoxAdoDatabase::ReadProperties() {
  FProperties.BeginUpdate();
  FProperties.Clear();
  Ado::Properties& props = FConnection->Properties();
  for (int i = 0; i < props.Count(); ++i) {
    const Ado::Property& p = props.Item(i);
    if (p.Name().empty()) continue;
    std::string value;
    // A password property is listed by name with an empty value, so the secret does not get into
    // the readable list.
    if (!IsPasswordName(p.Name())) {
      try {
        value = p.Value().AsString();
      } catch (const std::exception&) {
        value.clear();
      }
    }
    FProperties.AddData(p.Name() + "=" + value, p.Type());
  }
  FProperties.EndUpdate();
}

void TMoxAdoDatabase::ForgetPasswords() {
  if (FSaveSecurity) return;
  // Runs backwards because a deletion shifts the items after it. Just the items and the string
  // lose the passwords: the fields keep them, and for Jet the next ConnectAttempt puts the
  // database password back.
  for (int i = FConnectionItems.Count() - 1; i >= 0; --i)
    if (IsPasswordName(FConnectionItems.Names(i))) FConnectionItems.Delete(i);
  RebuildConnectionString();
}

// Takes credentials from the first source available: the event, then the preset list, then, if
// prompting is on, the dialog. Returns true when the dialog stage was reached, which tells Connect
// that another try may bring different input.
bool TMoxAdoDatabase::Login(bool& Cancelled) {
  if (!FLoginPrompt) {
    if (OnLogin)
      RunLoginEvent();
    else if (FLoginParams.Count() > 0)
      UsePresetLogin();
    return false;
  }
  if (OnLogin) {
    RunLoginEvent();
    return false;
  }
  if (FLoginParams.Count() > 0) {
    UsePresetLogin();
    return false;
  }
  TMoxAdoLoginData data;
  data.DatabaseName = FDataSource;
  data.UserName = FSaveUserName ? FUserName : std::string();
  data.ShowDbPassword = ContainsText(FProvider, ".jet.");
  TMoxAdoLoginUi* ui = LoginUi();
  if (ui && ui->Execute(data)) {
    FUserName = data.UserName;
    FPassword = data.Password;
    FDatabasePassword = data.DbPassword;
  } else {
    if (ui) ui->ShowMessage(kLoginWarning);
    // Cancelling, or having no dialog at all, clears the credentials instead of reusing old ones;
    // Connect still makes one attempt with them empty.
    FUserName.clear();
    FPassword.clear();
    FDatabasePassword.clear();
    Cancelled = true;
  }
  return true;
}

// The handler gets the current values as an editable list, and what it leaves there is copied
// back. A line it removes comes back as an empty value.
void TMoxAdoDatabase::RunLoginEvent() {
  TStringList params;
  params.Add(std::string(kUserNameKey) + "=" + FUserName);
  params.Add(std::string(kPasswordKey) + "=" + FPassword);
  params.Add(std::string(kDbPasswordKey) + "=" + FDatabasePassword);
  OnLogin(this, &params);
  FUserName = params.Values(kUserNameKey);
  FPassword = params.Values(kPasswordKey);
  FDatabasePassword = params.Values(kDbPasswordKey);
}

// Only keys present in the list override a field. "PASSWORD=" therefore sets an empty password,
// while leaving the key out keeps the current one.
void TMoxAdoDatabase::UsePresetLogin() {
  if (FLoginParams.IndexOfName(kUserNameKey) >= 0) FUserName = FLoginParams.Values(kUserNameKey);
  if (FLoginParams.IndexOfName(kPasswordKey) >= 0) FPassword = FLoginParams.Values(kPasswordKey);
  if (FLoginParams.IndexOfName(kDbPasswordKey) >= 0)
    FDatabasePassword = FLoginParams.Values(kDbPasswordKey);
}

void TMoxAdoDatabase::Disconnect() {
  if (OnBeforeDisconnect) OnBeforeDisconnect(this);
  // The lists a disconnect keeps are read while they still can be (not when the
  // component goes: no one can ask for them then).
  if (!FFinalDisconnect) ReadKeptLists();
  // Copies are taken before clearing so that the lists and their unread flag can be restored if a
  // dataset refuses to close.
  TStringList tables, views, properties;
  tables.Assign(FTableNames);
  views.Assign(FViewNames);
  properties.Assign(FProperties);
  const bool namesUnread = FNameListsUnread;
  FTableNames.Clear();
  FViewNames.Clear();
  FNameListsUnread = false;
  FProperties.Clear();
  try {
    CloseDatasets();
  } catch (...) {
    // A dataset that refused to close (its automatic save failed) still holds
    // unsaved changes and needs the connection: the disconnect stops here, the
    // connection stays open and whole, and Close can be tried again.
    FTableNames.Assign(tables);
    FViewNames.Assign(views);
    FNameListsUnread = namesUnread;
    FProperties.Assign(properties);
    throw;
  }
  // Reached only when each dataset has closed, because from here on open transactions are rolled
  // back.
  FinishDisconnect();
}

void TMoxAdoDatabase::FinishDisconnect() {
  FTransactionTables.Clear();
  while (FTransactionLevel > 0) {
    // Lowered before the call, so if a rollback throws, a later FinishDisconnect does not repeat
    // that level. Starting at level 2, two rollbacks run.
    --FTransactionLevel;
    FConnection->RollbackTrans();
  }
  FTransactionLevel = 0;
  if (FConnection->State() != Ado::adStateClosed) FConnection->Close();
  OpenDatabaseFiles().Clear(this);
  // Cleared together with the default database, as both describe the connection that has ended.
  // Connect takes the data source from the items again.
  FDataSource.clear();
  FDefaultDatabase.clear();
  FConnected = false;
  if (OnAfterDisconnect) OnAfterDisconnect(this);
}

// Datasets and errors -------------------------------------------------------------------

void TMoxAdoDatabase::RegisterDataset(const std::string& Name, TMoxAdoDatasetLink* Dataset) {
  // The list stores the bare pointer as a number and does not own the dataset, so a dataset must
  // unregister before it is destroyed.
  FDatasets.AddData(Name, reinterpret_cast<intptr_t>(Dataset));
  // Line n-1 records the datasets registered at transaction level n. At level 2 with no lines yet,
  // two empty ones are added; registering A makes the second "A=1", and then B makes it "A=1,B=1".
  if (FTrackTransactions && FTransactionLevel > 0) {
    while (FTransactionTables.Count() < FTransactionLevel) FTransactionTables.Add("");
    const std::string line = FTransactionTables[FTransactionLevel - 1];
    FTransactionTables.SetStrings(FTransactionLevel - 1,
                                  line + (line.empty() ? "" : ",") + Name + "=1");
  }
}

int TMoxAdoDatabase::IndexOfDataset(const TMoxAdoDatasetLink* Dataset) const {
  for (int i = 0; i < FDatasets.Count(); ++i)
    if (FDatasets.Data(i) == reinterpret_cast<intptr_t>(Dataset)) return i;
  return -1;
}

// An unknown dataset is ignored, so unregistering twice does no harm.
void TMoxAdoDatabase::UnregisterDataset(TMoxAdoDatasetLink* Dataset) {
  int i = IndexOfDataset(Dataset);
  if (i >= 0) FDatasets.Delete(i);
}

// Recognises the file under another path too. A file that does not exist counts as not open.
bool TMoxAdoDatabase::IsFileOpen(const std::string& FileName) {
  return OpenDatabaseFiles().IsOpen(FileIdOf(FileName));
}

TMoxAdoDatasetLink* TMoxAdoDatabase::Dataset(int Index) const {
  return reinterpret_cast<TMoxAdoDatasetLink*>(FDatasets.Data(Index));
}

void TMoxAdoDatabase::CloseDatasets() {
  RefreshJetCache();
  // Walk a copy: closing one dataset may close others (a detail with its master),
  // and those unregister themselves from the live list.
  std::vector<TMoxAdoDatasetLink*> datasets;
  for (int i = 0; i < FDatasets.Count(); ++i) datasets.push_back(Dataset(i));
  std::exception_ptr firstError;
  for (TMoxAdoDatasetLink* d : datasets) {
    // A dataset that has left the live list may already be destroyed, so the pointer is just
    // compared here and used only if it is still registered.
    if (IndexOfDataset(d) < 0) continue;
    try {
      d->CloseByDatabase();
    } catch (...) {
      // One dataset that fails to close must not keep the others open; it stays
      // registered, still open, and its error goes to the caller once all the
      // others are closed.
      DebugLogDropped("closing the other datasets");
      if (!firstError) firstError = std::current_exception();
      continue;
    }
    // CloseByDatabase may or may not have unregistered the dataset, and it may be listed more than
    // once, so this searches again until no entry is left.
    for (int i = IndexOfDataset(d); i >= 0; i = IndexOfDataset(d)) FDatasets.Delete(i);
  }
  if (firstError) std::rethrow_exception(firstError);
}

void TMoxAdoDatabase::GetLastAdoError(TAdoErrRec& Rec) {
  // Reset first, so an empty error list gives a blank record and not the previous error. If there
  // are several errors, just the first is reported.
  Rec = TAdoErrRec();
  Ado::Errors& errors = FConnection->Errors();
  errors.Refresh();
  if (errors.Count() == 0) return;
  const Ado::Error& e = errors.Item(0);
  Rec.Number = e.Number;
  Rec.SQLState = e.SQLState;
  Rec.NativeError = e.NativeError;
  Rec.Source = e.Source;
  Rec.Description = e.Description;
  Rec.HelpFile = e.HelpFile;
  Rec.HelpContext = e.HelpContext;
}

void TMoxAdoDatabase::RefreshJetCache() {
  if (FJetEngine && FIsJet) FJetEngine->RefreshCache(*FConnection);
}

// Read batches --------------------------------------------------------------------------

TMoxAdoReadBatch::TMoxAdoReadBatch(TMoxAdoDatabase& Database) {
  const std::shared_ptr<Ado::Connection>& c = Database.Connection();
  // A batch starts only on an open Jet connection with no transaction running; otherwise the
  // object does nothing, which also lets batches nest.
  if (!Database.IsJet() || !c || !c->IsOpen() || c->TransactionLevel() != 0) return;
  try {
    c->BeginTrans();
    // Stored after BeginTrans has succeeded, so a set pointer tells the destructor that there is a
    // transaction to end. Sharing ownership keeps the connection alive until then.
    FConnection = c;
  } catch (const std::exception&) {
    // The reads then run one by one, as they would without the batch.
  }
}

TMoxAdoReadBatch::~TMoxAdoReadBatch() {
  // Ends the transaction only at level 1, the level this batch started. At 0 it has already ended,
  // and at a higher level a commit would hit a transaction begun inside the batch.
  if (!FConnection || !FConnection->IsOpen() || FConnection->TransactionLevel() != 1) return;
  try {
    FConnection->CommitTrans();
  } catch (const std::exception&) {
    try {
      FConnection->RollbackTrans();
    } catch (const std::exception&) {
      // Nothing was changed in the batch; the session closes what is left.
    }
  }
}
