// The connection: settings, the provider's property collection, open and close of
// the SQLite file, transactions and Execute.
#include "platform/ado/Connection.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cctype>

#include "platform/ado/Catalog.h"
#include "platform/ado/Command.h"
#include "platform/ado/Internal.h"
#include "platform/ado/Providers.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

namespace Ado {

namespace Detail {
// Catalog.cpp: stored queries and views through SQL text.
bool ExecuteCatalogStatement(Connection& Conn, Session& S, const std::string& Sql);
std::shared_ptr<Recordset> OpenSchemaRowset(Connection& Conn, SchemaEnum Schema,
                                            const Variant& Restrictions);
void RecordTableDates(Session& S, const std::string& Sql);
}  // namespace Detail

namespace {
constexpr int kInit = adPropRead | adPropWrite | adPropWritable | adPropOptional;
constexpr int kInfo = adPropRead;

ConnectModeEnum ModeFromText(const std::string& Text) {
  std::string V = LowerCase(Trim(Text));
  int N;
  if (TryStrToInt(V, N)) return static_cast<ConnectModeEnum>(N);
  struct W {
    const char* Text;
    ConnectModeEnum Mode;
  } Words[] = {{"unknown", adModeUnknown},
               {"read", adModeRead},
               {"write", adModeWrite},
               {"readwrite", adModeReadWrite},
               {"share deny read", adModeShareDenyRead},
               {"share deny write", adModeShareDenyWrite},
               {"share exclusive", adModeShareExclusive},
               {"share deny none", adModeShareDenyNone}};
  int Mode = 0;
  bool Any = false;
  size_t Start = 0;
  while (Start <= V.size()) {
    size_t Bar = V.find('|', Start);
    std::string Part =
        Trim(V.substr(Start, Bar == std::string::npos ? std::string::npos : Bar - Start));
    for (auto& X : Words)
      if (Part == X.Text) {
        Mode |= X.Mode;
        Any = true;
      }
    if (Bar == std::string::npos) break;
    Start = Bar + 1;
  }
  return Any ? static_cast<ConnectModeEnum>(Mode) : adModeUnknown;
}

}  // namespace

namespace Detail {
// A value may be quoted with " or ', the quote doubled inside; a quote elsewhere in a
// value is an ordinary character. Pieces without "=" are skipped.
std::vector<std::pair<std::string, std::string>> SplitConnectionString(const std::string& S) {
  std::vector<std::pair<std::string, std::string>> R;
  size_t I = 0, N = S.size();
  auto IsSpace = [](char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; };
  while (I < N) {
    size_t Eq = S.find_first_of("=;", I);
    if (Eq == std::string::npos) break;
    if (S[Eq] == ';') {
      I = Eq + 1;
      continue;
    }
    std::string Name = Trim(S.substr(I, Eq - I));
    size_t J = Eq + 1;
    while (J < N && IsSpace(S[J])) ++J;
    std::string Value;
    size_t End = std::string::npos;
    if (J < N && (S[J] == '"' || S[J] == '\'')) {
      char Q = S[J];
      size_t K = J + 1;
      bool Closed = false;
      for (; K < N; ++K) {
        if (S[K] != Q) {
          Value += S[K];
        } else if (K + 1 < N && S[K + 1] == Q) {
          Value += Q;
          ++K;
        } else {
          Closed = true;
          ++K;
          break;
        }
      }
      while (K < N && IsSpace(S[K])) ++K;
      if (!Closed) {
        Value = Trim(S.substr(J));  // an open quote takes the rest as written
      } else if (K < N && S[K] != ';') {
        // Text after the closing quote: the value is kept as written.
        End = S.find(';', K);
        Value = Trim(S.substr(J, End == std::string::npos ? std::string::npos : End - J));
      } else {
        End = K < N ? K : std::string::npos;
      }
    } else {
      End = S.find(';', J);
      Value = Trim(S.substr(J, End == std::string::npos ? std::string::npos : End - J));
    }
    if (!Name.empty()) R.emplace_back(Name, Value);
    if (End == std::string::npos) break;
    I = End + 1;
  }
  return R;
}

// The value as a connection string item: quoted when it holds a separator, a quote
// or blanks at its ends, so SplitConnectionString gives it back unchanged.
std::string QuoteConnectionItem(const std::string& V) {
  bool Needs = !V.empty() && (std::isspace(static_cast<unsigned char>(V.front())) ||
                              std::isspace(static_cast<unsigned char>(V.back())));
  if (!Needs && V.find_first_of(";\"'") == std::string::npos) return V;
  std::string R = "\"";
  for (char C : V) {
    if (C == '"') R += '"';
    R += C;
  }
  return R + '"';
}

std::string ConnectionItem(const std::string& ConnectionString, std::string_view Name) {
  for (auto& [N, V] : SplitConnectionString(ConnectionString))
    if (SameText(N, Name)) return V;
  return {};
}
}  // namespace Detail

using Detail::SplitConnectionString;

struct Connection::Impl {
  int CommandTimeout = 30;
  int ConnectionTimeout = 15;
  CursorLocationEnum CursorLocation = adUseServer;
  ConnectModeEnum Mode = adModeUnknown;
  IsolationLevelEnum IsolationLevel = adXactCursorStability;
  int Attributes = 0;
  std::string Provider = "Microsoft.Jet.OLEDB.4.0";
  std::string ConnectionString;
  std::string DefaultDatabase;
  std::shared_ptr<Detail::Session> Session;
  bool PersistOpen = false;  // the persistence provider needs no file
};

Connection::Connection() : d(std::make_unique<Impl>()) {
  SetProvider(d->Provider);
}

Connection::~Connection() {
  try {
    if (IsOpen()) Close();
  } catch (...) {
  }
}

std::string Connection::Version() const {
  return "2.8";
}
int Connection::CommandTimeout() const {
  return d->CommandTimeout;
}
void Connection::SetCommandTimeout(int Value) {
  if (Value < 0) Raise(adErrInvalidArgument, Detail::kBadArgument, this);
  d->CommandTimeout = Value;
  if (d->Session && d->Session->Db) d->Session->SetBusyTimeout(Value ? Value * 1000 : 1000);
}
int Connection::ConnectionTimeout() const {
  return d->ConnectionTimeout;
}
void Connection::SetConnectionTimeout(int Value) {
  d->ConnectionTimeout = Value;
}
CursorLocationEnum Connection::CursorLocation() const {
  return d->CursorLocation;
}
void Connection::SetCursorLocation(CursorLocationEnum Value) {
  if (Value != adUseServer && Value != adUseClient && Value != adUseNone)
    Raise(adErrInvalidArgument, Detail::kBadArgument, this);
  d->CursorLocation = Value;
}
ConnectModeEnum Connection::Mode() const {
  return d->Mode;
}
void Connection::SetMode(ConnectModeEnum Value) {
  if (IsOpen()) Raise(adErrObjectOpen, Detail::kObjectOpen, this);
  d->Mode = Value;
  if (Property* P = FProperties.Find("Mode")) P->Assign(Variant(static_cast<int>(Value)));
}
IsolationLevelEnum Connection::IsolationLevel() const {
  return d->IsolationLevel;
}
void Connection::SetIsolationLevel(IsolationLevelEnum Value) {
  d->IsolationLevel = Value;
}
int Connection::Attributes() const {
  return d->Attributes;
}
void Connection::SetAttributes(int Value) {
  d->Attributes = Value;
}
std::string Connection::Provider() const {
  return d->Provider;
}

void Connection::SetProvider(const std::string& Value) {
  if (IsOpen()) Raise(adErrObjectOpen, Detail::kObjectOpen, this);
  const ProviderInfo* P = FindProvider(Value);
  if (!P)
    Raise(adErrProviderNotFound, "Provider cannot be found. It may not be properly installed.",
          this);
  d->Provider = Value;
  FProperties.Clear();
  if (P->Name == "MSPersist") return;
  FProperties.Add("Data Source", Variant(""), adBSTR, kInit);
  FProperties.Add("User ID", Variant("Admin"), adBSTR, kInit);
  FProperties.Add("Password", Variant(""), adBSTR, kInit);
  FProperties.Add("Mode", Variant(static_cast<int>(d->Mode)), adInteger, kInit);
  FProperties.Add("Extended Properties", Variant(""), adBSTR, kInit);
  FProperties.Add("Locale Identifier", Variant(1033), adInteger, kInit);
  FProperties.Add("Persist Security Info", Variant(true), adBoolean, kInit);
  FProperties.Add("Prompt", Variant(4), adSmallInt, kInit);
  FProperties.Add("Jet OLEDB:Engine Type", Variant(5), adInteger, kInit);
  FProperties.Add("Jet OLEDB:System database", Variant(""), adBSTR, kInit);
  FProperties.Add("Jet OLEDB:Registry Path", Variant(""), adBSTR, kInit);
  FProperties.Add("Jet OLEDB:Database Password", Variant(""), adBSTR, kInit);
  FProperties.Add("Jet OLEDB:Database Locking Mode", Variant(1), adInteger, kInit);
  FProperties.Add("Jet OLEDB:Encrypt Database", Variant(false), adBoolean, kInit);
  FProperties.Add("Jet OLEDB:Create System Database", Variant(false), adBoolean, kInit);
  FProperties.Item("Mode").OnPut = [this](Property&, const Variant& V) {
    d->Mode = static_cast<ConnectModeEnum>(V.IsText() ? ModeFromText(V.Bytes()) : V.AsInteger());
  };
}

std::string Connection::ConnectionString() const {
  if (!IsOpen()) return d->ConnectionString;
  std::string R = "Provider=" + d->Provider;
  for (int I = 0; I < FProperties.Count(); ++I) {
    Property& P = FProperties.Item(I);
    if (!(P.Attributes() & adPropWrite)) continue;
    std::string V = P.Value().AsString();
    if (SameText(P.Name(), "Password") || SameText(P.Name(), "Jet OLEDB:Database Password")) {
      if (!FProperties.Item("Persist Security Info").Value().AsBoolean()) continue;
    }
    R += ";" + P.Name() + "=" + Detail::QuoteConnectionItem(V);
  }
  return R;
}

void Connection::SetConnectionString(const std::string& Value) {
  if (IsOpen()) Raise(adErrObjectOpen, Detail::kObjectOpen, this);
  auto Items = SplitConnectionString(Value);
  for (auto& [Name, V] : Items)
    if (SameText(Name, "Provider")) SetProvider(V);
  for (auto& [Name, V] : Items) {
    if (SameText(Name, "Provider")) continue;
    std::string Key = SameText(Name, "User Id") || SameText(Name, "UID") ? "User ID"
                      : SameText(Name, "PWD")                            ? "Password"
                                                                         : Name;
    Property* P = FProperties.Find(Key);
    if (!P) continue;  // unknown keys are ignored, as the provider would not read them
    if (SameText(Key, "Mode")) {
      d->Mode = ModeFromText(V);
      P->Assign(Variant(static_cast<int>(d->Mode)));
    } else if (P->Type() == adBoolean) {
      P->Assign(Variant(SameText(Trim(V), "true") || Trim(V) == "-1" || Trim(V) == "1"));
    } else if (P->Type() == adInteger || P->Type() == adSmallInt) {
      int N;
      if (TryStrToInt(Trim(V), N)) P->Assign(Variant(N));
    } else {
      P->Assign(Variant(V));
    }
  }
  d->ConnectionString = Value;
}

std::string Connection::DefaultDatabase() const {
  return IsOpen() && d->DefaultDatabase.empty() ? std::string() : d->DefaultDatabase;
}
void Connection::SetDefaultDatabase(const std::string& Value) {
  // One file is one database: only the file's own catalog can be chosen.
  if (IsOpen() && !Value.empty() && !SameText(Value, "main"))
    Raise(adErrFeatureNotAvailable,
          "Object or provider is not capable of performing requested operation.", this);
  d->DefaultDatabase = Value;
}

ObjectStateEnum Connection::State() const {
  if (d->PersistOpen) return adStateOpen;
  return d->Session && d->Session->Db ? adStateOpen : adStateClosed;
}

std::shared_ptr<Detail::Session> Connection::Session() const {
  return d->Session;
}

void Connection::Fail(int32_t Number, const std::string& Description, const std::string& Source,
                      int32_t NativeError) {
  FErrors.Clear();
  Error E;
  E.Number = Number;
  E.Description = Description;
  E.Source = Source.empty() ? Detail::kProviderSource : Source;
  E.NativeError = NativeError;
  E.SQLState = Number == DB_E_ERRORSINCOMMAND      ? "42000"
               : Number == DB_E_INTEGRITYVIOLATION ? "23000"
                                                   : "";
  FErrors.Add(E);
  throw EOleException(Description, Number, E.Source);
}

void Connection::Open(const std::string& ConnectionString, const std::string& UserID,
                      const std::string& Password, int /*Options*/) {
  if (IsOpen()) Raise(adErrObjectOpen, Detail::kObjectOpen, this);
  if (!ConnectionString.empty()) SetConnectionString(ConnectionString);
  if (FindProvider(d->Provider)->Name == "MSPersist") {
    d->PersistOpen = true;
    return;
  }
  auto Text = [&](const char* Name) { return FProperties.Item(Name).Value().AsString(); };
  if (!Text("Jet OLEDB:Database Password").empty())
    Raise(DB_SEC_E_AUTH_FAILED,
          "Database passwords are not supported: this provider does not encrypt, so a password "
          "would protect nothing.",
          this);
  std::string User = UserID.empty() ? Text("User ID") : UserID;
  std::string Pass = Password.empty() ? Text("Password") : Password;
  if ((!User.empty() && !SameText(User, "Admin")) || !Pass.empty())
    Raise(DB_SEC_E_AUTH_FAILED, "Not a valid account name or password.", this);
  std::string Source = Text("Data Source");
  std::string Path = Source.empty() ? std::string() : ExpandFileName(ToNativePath(Source));
  if (Path.empty() || !FileExists(Path)) Raise(E_FAIL_, "Could not find file '" + Path + "'", this);
  bool ReadOnly = (d->Mode & 3) == adModeRead || access(Path.c_str(), W_OK) != 0;
  if (FileSize(Path) == 0) Raise(E_FAIL_, "Unrecognized database format '" + Path + "'", this);

  auto S = std::make_shared<Detail::Session>();
  S->FileName = Path;
  S->ReadOnly = ReadOnly;
  S->Owner = this;
  int Flags = (ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  int Rc = sqlite3_open_v2(Path.c_str(), &S->Db, Flags, nullptr);
  if (Rc != SQLITE_OK) {
    std::string Msg = S->Db ? sqlite3_errmsg(S->Db) : "out of memory";
    sqlite3_close_v2(S->Db);
    Raise(E_FAIL_, "Could not open file '" + Path + "': " + Msg, this);
  }
  sqlite3_extended_result_codes(S->Db, 1);
  S->SetBusyTimeout(d->CommandTimeout ? d->CommandTimeout * 1000 : 1000);
  Rc = sqlite3_exec(S->Db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  if (Rc != SQLITE_OK) {
    int Code = sqlite3_extended_errcode(S->Db);
    std::string Msg = sqlite3_errmsg(S->Db);
    sqlite3_close_v2(S->Db);
    if ((Code & 0xff) == SQLITE_NOTADB || (Code & 0xff) == SQLITE_CORRUPT)
      Raise(E_FAIL_, "Unrecognized database format '" + Path + "'", this, {}, Code);
    Raise(E_FAIL_, "Could not open file '" + Path + "': " + Msg, this, {}, Code);
  }
  try {
    Detail::Statement Q(S->Db, "PRAGMA auto_vacuum");
    S->IncrementalVacuum = Q.Step() && Q.Int(0) == 2;
  } catch (const EOleException& E) {
    sqlite3_close_v2(S->Db);
    Raise(E_FAIL_, "Could not open file '" + Path + "': " + E.Message(), this);
  }
  if (ReadOnly) {
    d->Mode = adModeRead;
    FProperties.Item("Mode").Assign(Variant(static_cast<int>(adModeRead)));
  }
  d->Session = S;
  const ProviderInfo* P = FindProvider(d->Provider);
  FProperties.Add("Current Catalog", Variant("main"), adBSTR, kInfo);
  FProperties.Add("Data Source Name", Variant(Path), adBSTR, kInfo);
  FProperties.Add("DBMS Name", Variant("SQLite"), adBSTR, kInfo);
  FProperties.Add("DBMS Version", Variant(std::string(sqlite3_libversion())), adBSTR, kInfo);
  FProperties.Add("Provider Friendly Name", Variant(P->Description), adBSTR, kInfo);
  FProperties.Add("Provider Name", Variant(P->Name), adBSTR, kInfo);
  FProperties.Add("Provider Version", Variant("04.00.0000"), adBSTR, kInfo);
  FProperties.Add("OLE DB Version", Variant("02.60"), adBSTR, kInfo);
  FProperties.Add("Read-Only Data Source", Variant(ReadOnly), adBoolean, kInfo);
  FProperties.Add("Schema Term", Variant("Schema"), adBSTR, kInfo);
  FProperties.Add("Catalog Term", Variant("Database"), adBSTR, kInfo);
  FProperties.Add("Procedure Term", Variant("STORED QUERY"), adBSTR, kInfo);
  FProperties.Add("Table Term", Variant("Table"), adBSTR, kInfo);
  FProperties.Add("Identifier Case Sensitivity", Variant(8), adInteger, kInfo);
  FProperties.Add("Transaction DDL", Variant(8), adInteger, kInfo);
  FProperties.Add("Multiple Results", Variant(0), adInteger, kInfo);
  FProperties.Add("Active Sessions", Variant(128), adInteger, kInfo);
}

void Connection::Close() {
  if (!IsOpen()) Raise(adErrObjectClosed, Detail::kObjectClosed, this);
  d->PersistOpen = false;
  if (auto S = d->Session) {
    S->ReleaseValueStreams();  // a value stream's handle would keep the file open
    if (S->TransactionLevel > 0) sqlite3_exec(S->Db, "ROLLBACK", nullptr, nullptr, nullptr);
    S->TransactionLevel = 0;
    sqlite3_close_v2(S->Db);
    S->Db = nullptr;
    S->Owner = nullptr;
  }
  d->Session.reset();
  for (const char* Name :
       {"Current Catalog", "Data Source Name", "DBMS Name", "DBMS Version",
        "Provider Friendly Name", "Provider Name", "Provider Version", "OLE DB Version",
        "Read-Only Data Source", "Schema Term", "Catalog Term", "Procedure Term", "Table Term",
        "Identifier Case Sensitivity", "Transaction DDL", "Multiple Results", "Active Sessions"})
    FProperties.Remove(Name);
}

int Connection::BeginTrans() {
  Detail::Session& S = Detail::CheckSession(d->Session);
  try {
    if (S.TransactionLevel == 0)
      S.Exec("BEGIN");
    else
      S.Exec("SAVEPOINT mox_" + IntToStr(S.TransactionLevel + 1));
  } catch (const EOleException& E) {
    Fail(E.ErrorCode(), E.Message());
  }
  return ++S.TransactionLevel;
}

void Connection::CommitTrans() {
  Detail::Session& S = Detail::CheckSession(d->Session);
  if (S.TransactionLevel == 0) Raise(adErrIllegalOperation, "No transaction is active.", this);
  try {
    if (S.TransactionLevel == 1)
      S.Exec("COMMIT");
    else
      S.Exec("RELEASE mox_" + IntToStr(S.TransactionLevel));
  } catch (const EOleException& E) {
    Fail(E.ErrorCode(), E.Message());
  }
  --S.TransactionLevel;
}

void Connection::RollbackTrans() {
  Detail::Session& S = Detail::CheckSession(d->Session);
  if (S.TransactionLevel == 0) Raise(adErrIllegalOperation, "No transaction is active.", this);
  try {
    if (S.TransactionLevel == 1) {
      S.Exec("ROLLBACK");
    } else {
      std::string Name = "mox_" + IntToStr(S.TransactionLevel);
      S.Exec("ROLLBACK TO " + Name);
      S.Exec("RELEASE " + Name);
    }
  } catch (const EOleException& E) {
    Fail(E.ErrorCode(), E.Message());
  }
  --S.TransactionLevel;
}

int Connection::TransactionLevel() const {
  return d->Session ? d->Session->TransactionLevel : 0;
}

std::shared_ptr<Recordset> Connection::Execute(const std::string& CommandText, int* RecordsAffected,
                                               int Options) {
  if (RecordsAffected) *RecordsAffected = 0;
  Detail::Session& S = Detail::CheckSession(d->Session);
  int Kind = Options < 0 ? adCmdUnknown : (Options & ~0xF0);
  if (Kind == 0) Kind = adCmdUnknown;
  auto Self = shared_from_this();
  if (Kind == adCmdTable || Kind == adCmdTableDirect || Kind == adCmdStoredProc) {
    auto Rs = std::make_shared<Recordset>();
    if (Kind == adCmdStoredProc) {
      Command Cmd;
      Cmd.SetActiveConnection(Self);
      Cmd.SetCommandText(CommandText);
      Cmd.SetCommandType(adCmdStoredProc);
      return Cmd.Execute(RecordsAffected, Options);
    }
    Rs->SetCursorLocation(d->CursorLocation);
    Rs->Open(CommandText, Self, adOpenForwardOnly, adLockReadOnly, Kind);
    return Rs;
  }
  try {
    if (Detail::ExecuteCatalogStatement(*this, S, CommandText))
      return std::make_shared<Recordset>();
    std::string Sql = TranslateSql(CommandText);
    sqlite3_stmt* Stmt = nullptr;
    const char* Tail = nullptr;
    if (sqlite3_prepare_v2(S.Db, Sql.c_str(), static_cast<int>(Sql.size()), &Stmt, &Tail) !=
        SQLITE_OK)
      Fail(DB_E_ERRORSINCOMMAND, sqlite3_errmsg(S.Db), {}, sqlite3_extended_errcode(S.Db));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> Guard(Stmt, sqlite3_finalize);
    if (Tail && !Trim(std::string_view(Tail)).empty() && Trim(std::string_view(Tail)) != ";")
      Fail(DB_E_ERRORSINCOMMAND, "Characters found after end of SQL statement.");
    if (!Stmt) return std::make_shared<Recordset>();
    if (sqlite3_column_count(Stmt) > 0) {
      Guard.reset();
      auto Rs = std::make_shared<Recordset>();
      Rs->SetCursorLocation(d->CursorLocation);
      Rs->Open(CommandText, Self, adOpenForwardOnly, adLockReadOnly, adCmdText);
      return Rs;
    }
    if (S.ReadOnly && !sqlite3_stmt_readonly(Stmt))
      Fail(E_FAIL_, "Cannot update. Database or object is read-only.");
    int Rc;
    while ((Rc = sqlite3_step(Stmt)) == SQLITE_ROW) {
    }
    if (Rc != SQLITE_DONE) {
      int Ext = sqlite3_extended_errcode(S.Db);
      Fail((Ext & 0xff) == SQLITE_CONSTRAINT ? DB_E_INTEGRITYVIOLATION : E_FAIL_,
           sqlite3_errmsg(S.Db), {}, Ext);
    }
    if (RecordsAffected) *RecordsAffected = sqlite3_changes(S.Db);
    Detail::RecordTableDates(S, Sql);
  } catch (const EOleException& E) {
    if (FErrors.Count() == 0 || FErrors.Item(0).Description != E.Message())
      Fail(E.ErrorCode(), E.Message());
    throw;
  }
  return std::make_shared<Recordset>();
}

std::shared_ptr<Recordset> Connection::OpenSchema(SchemaEnum Schema, const Variant& Restrictions) {
  Detail::CheckSession(d->Session);
  try {
    return Detail::OpenSchemaRowset(*this, Schema, Restrictions);
  } catch (const EOleException& E) {
    if (FErrors.Count() == 0 || FErrors.Item(0).Description != E.Message())
      Fail(E.ErrorCode(), E.Message());
    throw;
  }
}

}  // namespace Ado
