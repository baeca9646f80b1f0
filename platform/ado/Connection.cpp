// The connection: settings, the provider's property collection, open and close of
// a session through the provider, transactions and Execute.
#include "platform/ado/Connection.h"

#include <cctype>

#include "platform/ado/Catalog.h"
#include "platform/ado/Command.h"
#include "platform/ado/Providers.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/detail/Internal.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

namespace Ado {

namespace Detail {
// Catalog.cpp: stored queries and views through SQL text.
bool ExecuteCatalogStatement(Connection& Conn, Session& S, const std::string& Sql);
// Schema.cpp.
std::shared_ptr<Recordset> OpenSchemaRowset(Connection& Conn, SchemaEnum Schema,
                                            const Variant& Restrictions);
// Execute calls this after a statement without result columns has run to its end, and hands it the
// caller's text, not the translated one.
void RecordTableDates(Session& S, const std::string& Sql);
}  // namespace Detail

namespace {

// Turns a Mode given as text into the enum. A number is cast as it stands; otherwise the text is
// split at '|' and the modes of the known words are combined, so "Read|Share Deny None" gives
// adModeRead | adModeShareDenyNone. Unknown words are skipped, and text without a known word gives
// adModeUnknown.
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
  // Start may equal the size after a trailing '|'. The part is then empty, matches no word, and
  // the loop ends because no further bar is found.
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
  // Items come back in the order written and duplicates are kept, so callers decide which one
  // counts. For example, Data Source="a;b";Mode=Read gives two pairs, the first with the value a;b
  // because its semicolon stands inside quotes.
  std::vector<std::pair<std::string, std::string>> R;
  size_t I = 0, N = S.size();
  auto IsSpace = [](char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; };
  while (I < N) {
    // Whichever of '=' and ';' comes first decides: a ';' means the piece has no name and is
    // passed over. With neither left, the remaining text holds no item.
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
    // End is the position of the ';' that closes this item, or npos when the item runs to the end
    // of the text, which stops the outer loop.
    size_t End = std::string::npos;
    if (J < N && (S[J] == '"' || S[J] == '\'')) {
      char Q = S[J];
      size_t K = J + 1;
      bool Closed = false;
      // A doubled quote adds one quote and skips both characters, so 'it''s' gives it's. A single
      // one closes the value and leaves K just behind it.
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
    // An item with an empty name is dropped, but the scan still moves past its value.
    if (!Name.empty()) R.emplace_back(Name, Value);
    if (End == std::string::npos) break;
    I = End + 1;
  }
  return R;
}

// The value as a connection string item: quoted when it holds a separator, a quote
// or blanks at its ends, so SplitConnectionString gives it back unchanged.
std::string QuoteConnectionItem(const std::string& V) {
  // Blanks at the ends need quotes because the splitter trims unquoted values. An '=' inside needs
  // none, since an unquoted value runs up to the next ';'. An inner double quote is doubled: a"b
  // becomes "a""b".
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

// The first item of that name wins. A missing item and one with an empty value both give an empty
// string.
std::string ConnectionItem(const std::string& ConnectionString, std::string_view Name) {
  for (auto& [N, V] : SplitConnectionString(ConnectionString))
    if (SameText(N, Name)) return V;
  return {};
}
}  // namespace Detail

using Detail::SplitConnectionString;

// The settings live here and outlast a session: Close drops Session and clears PersistOpen but
// leaves the rest, so the connection can be opened again with the same settings.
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
  // Shared with the objects that obtained it through Connection::Session(), so it may live on
  // after this pointer is reset; that is why Close also closes the session itself.
  std::shared_ptr<Detail::Session> Session;
  bool PersistOpen = false;  // the persistence provider needs no file
};

// Selecting the default provider fills FProperties, so properties can be set before a connection
// string or provider has been given.
Connection::Connection() : d(std::make_unique<Impl>()) {
  SetProvider(d->Provider);
}

Connection::~Connection() {
  try {
    // Close raises on a closed connection, hence the test first.
    if (IsOpen()) Close();
  } catch (...) {
    // A destructor cannot report: the session closes with the object anyway.
    DebugLogDropped("closing a connection being destroyed");
  }
}

std::string Connection::Version() const {
  return "2.8";
}
int Connection::CommandTimeout() const {
  return d->CommandTimeout;
}
// An open session gets the new busy timeout at once, in milliseconds: 30 gives 30000 and 0 gives
// 1000. A closed connection keeps the value until Open passes it on. Negative values are refused
// before anything changes.
void Connection::SetCommandTimeout(int Value) {
  if (Value < 0) Raise(adErrInvalidArgument, Detail::kBadArgument, this);
  d->CommandTimeout = Value;
  if (d->Session && d->Session->IsOpen()) d->Session->SetBusyTimeout(Value ? Value * 1000 : 1000);
}
int Connection::ConnectionTimeout() const {
  return d->ConnectionTimeout;
}
// Read by the next Open; a session that is already open is not touched.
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
// The mode is held twice, in d->Mode, which Open reads, and in the "Mode" property, which callers
// see. Both are updated here, and the OnPut handler set in SetProvider covers the other direction.
// Find is used because the persistence provider leaves the collection without that property.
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

// The name is looked up before anything is changed, so an unknown provider leaves the old one and
// its properties in place. A successful call discards the property values set so far, even when
// the same provider is chosen again; only the mode is carried over, through d->Mode.
void Connection::SetProvider(const std::string& Value) {
  if (IsOpen()) Raise(adErrObjectOpen, Detail::kObjectOpen, this);
  const ProviderInfo* P = FindProvider(Value);
  if (!P)
    Raise(adErrProviderNotFound, "Provider cannot be found. It may not be properly installed.",
          this);
  d->Provider = Value;
  FProperties.Clear();
  const Detail::ProviderOps* Ops = Detail::FindProviderOps(P->Name);
  if (!Ops) return;  // the persistence provider has no properties of its own
  Ops->InitProperties(FProperties, d->Mode);
  // Capturing this works because the connection cannot be copied and the property sits in its own
  // collection. A put of text takes the words of ModeFromText, other values are read as a number.
  FProperties.Item("Mode").OnPut = [this](Property&, const Variant& V) {
    d->Mode = static_cast<ConnectModeEnum>(V.IsText() ? ModeFromText(V.Bytes()) : V.AsInteger());
  };
}

// While closed this returns the text last set. While open it is rebuilt from the provider name and
// the writable properties, so values changed one by one show up too. The informational properties
// lack adPropWrite and are left out.
std::string Connection::ConnectionString() const {
  if (!IsOpen()) return d->ConnectionString;
  std::string R = "Provider=" + d->Provider;
  for (int I = 0; I < FProperties.Count(); ++I) {
    Property& P = FProperties.Item(I);
    if (!(P.Attributes() & adPropWrite)) continue;
    std::string V = P.Value().AsString();
    // Both passwords are left out of the rebuilt string unless "Persist Security Info" is true.
    if (SameText(P.Name(), "Password") || SameText(P.Name(), "Jet OLEDB:Database Password")) {
      if (!FProperties.Item("Persist Security Info").Value().AsBoolean()) continue;
    }
    R += ";" + P.Name() + "=" + Detail::QuoteConnectionItem(V);
  }
  return R;
}

// Works in two passes because SetProvider clears the property collection: the provider is chosen
// first, wherever it stands in the text, and the other items are then assigned to its properties.
// Properties the text does not name keep their values unless a Provider item has reset them. If an
// item occurs twice, the later one wins.
void Connection::SetConnectionString(const std::string& Value) {
  if (IsOpen()) Raise(adErrObjectOpen, Detail::kObjectOpen, this);
  auto Items = SplitConnectionString(Value);
  for (auto& [Name, V] : Items)
    if (SameText(Name, "Provider")) SetProvider(V);
  for (auto& [Name, V] : Items) {
    if (SameText(Name, "Provider")) continue;
    // Short forms are mapped to the property names: UID becomes "User ID" and PWD becomes
    // "Password".
    std::string Key = SameText(Name, "User Id") || SameText(Name, "UID") ? "User ID"
                      : SameText(Name, "PWD")                            ? "Password"
                                                                         : Name;
    Property* P = FProperties.Find(Key);
    if (!P) continue;  // unknown keys are ignored, as the provider would not read them
    if (SameText(Key, "Mode")) {
      d->Mode = ModeFromText(V);
      P->Assign(Variant(static_cast<int>(d->Mode)));
    } else if (P->Type() == adBoolean) {
      // True is "true" in any case, "-1" or "1"; other text gives false.
      P->Assign(Variant(SameText(Trim(V), "true") || Trim(V) == "-1" || Trim(V) == "1"));
    } else if (P->Type() == adInteger || P->Type() == adSmallInt) {
      int N;
      // Text that is not a number leaves the property at its previous value.
      if (TryStrToInt(Trim(V), N)) P->Assign(Variant(N));
    } else {
      P->Assign(Variant(V));
    }
  }
  // Stored last, so a call that raised keeps the earlier text.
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

// The persistence provider counts as open without a session. IsOpen() therefore does not promise
// that Session() is non-null, and methods that work on the database go through CheckSession
// instead.
ObjectStateEnum Connection::State() const {
  if (d->PersistOpen) return adStateOpen;
  return d->Session && d->Session->IsOpen() ? adStateOpen : adStateClosed;
}

std::shared_ptr<Detail::Session> Connection::Session() const {
  return d->Session;
}

// Errors holds just the failure reported here, since the list is cleared first. Without an
// SQLState from the caller, a command error gets "42000", an integrity violation "23000", and
// other numbers an empty one. Execute and OpenSchema later compare the recorded description with
// the exception's message to see whether a failure has already passed through here.
void Connection::Fail(int32_t Number, const std::string& Description, const std::string& Source,
                      int32_t NativeError, const std::string& SQLState) {
  FErrors.Clear();
  Error E;
  E.Number = Number;
  E.Description = Description;
  E.Source = Source.empty() ? Detail::kProviderSource : Source;
  E.NativeError = NativeError;
  E.SQLState = !SQLState.empty()                   ? SQLState
               : Number == DB_E_ERRORSINCOMMAND    ? "42000"
               : Number == DB_E_INTEGRITYVIOLATION ? "23000"
                                                   : "";
  FErrors.Add(E);
  throw EOleException(Description, Number, E.Source, {}, 0, NativeError);
}

// An empty connection string keeps the settings made before. The session is stored only after the
// provider has returned it, so a failed open leaves the connection closed.
void Connection::Open(const std::string& ConnectionString, const std::string& UserID,
                      const std::string& Password, int /*Options*/) {
  if (IsOpen()) Raise(adErrObjectOpen, Detail::kObjectOpen, this);
  if (!ConnectionString.empty()) SetConnectionString(ConnectionString);
  // The lookup needs no null check: SetProvider is what assigns d->Provider, and it accepts known
  // names only.
  const Detail::ProviderOps* Ops = Detail::FindProviderOps(FindProvider(d->Provider)->Name);
  if (!Ops) {
    d->PersistOpen = true;
    return;
  }
  Detail::OpenRequest R;
  R.Owner = this;
  R.Properties = &FProperties;
  R.UserID = UserID;
  R.Password = Password;
  R.Mode = d->Mode;
  R.CommandTimeout = d->CommandTimeout;
  R.ConnectionTimeout = d->ConnectionTimeout;
  std::shared_ptr<Detail::Session> S = Ops->Open(R);
  // The provider may have opened the database read-only although another mode was asked for; Mode
  // and its property are changed to show what was obtained.
  if (S->ReadOnly) {
    d->Mode = adModeRead;
    FProperties.Item("Mode").Assign(Variant(static_cast<int>(adModeRead)));
  }
  d->Session = S;
}

// Closes the session for its other holders as well, then drops it. The properties are walked from
// the end because a removal shifts the ones behind it; going forwards would skip entries.
void Connection::Close() {
  if (!IsOpen()) Raise(adErrObjectClosed, Detail::kObjectClosed, this);
  d->PersistOpen = false;
  if (auto S = d->Session) S->Close();
  d->Session.reset();
  // The informational properties the open added go; the settings stay.
  for (int I = FProperties.Count() - 1; I >= 0; --I)
    if (!(FProperties.Item(I).Attributes() & adPropWrite))
      FProperties.Remove(FProperties.Item(I).Name());
}

void Connection::LimitValueSize(int64_t Bytes) {
  Detail::CheckSession(d->Session).LowerValueLimit(Bytes);
}

// Levels count from 1: the first call begins level 1 and returns 1, a nested call begins level 2
// and returns 2. The count is raised after the session has succeeded, and Fail does not return, so
// a failed begin leaves it unchanged.
int Connection::BeginTrans() {
  Detail::Session& S = Detail::CheckSession(d->Session);
  try {
    S.BeginLevel(S.TransactionLevel + 1);
  } catch (const EOleException& E) {
    Fail(E.ErrorCode(), E.Message(), {}, E.NativeError());
  }
  return ++S.TransactionLevel;
}

// Ends the innermost level, so with two levels open this commits level 2 and leaves 1 active. If
// the commit fails the level stays counted, and the caller can still roll it back.
void Connection::CommitTrans() {
  Detail::Session& S = Detail::CheckSession(d->Session);
  if (S.TransactionLevel == 0) Raise(adErrIllegalOperation, "No transaction is active.", this);
  try {
    S.CommitLevel(S.TransactionLevel);
  } catch (const EOleException& E) {
    Fail(E.ErrorCode(), E.Message(), {}, E.NativeError());
  }
  --S.TransactionLevel;
}

// Mirrors CommitTrans: it undoes the innermost level and lowers the count once the session has
// done so.
void Connection::RollbackTrans() {
  Detail::Session& S = Detail::CheckSession(d->Session);
  if (S.TransactionLevel == 0) Raise(adErrIllegalOperation, "No transaction is active.", this);
  try {
    S.RollbackLevel(S.TransactionLevel);
  } catch (const EOleException& E) {
    Fail(E.ErrorCode(), E.Message(), {}, E.NativeError());
  }
  --S.TransactionLevel;
}

// The count lives in the session, so it reads 0 as soon as Close has dropped it.
int Connection::TransactionLevel() const {
  return d->Session ? d->Session->TransactionLevel : 0;
}

// Tables and stored queries are passed on to Recordset and Command; everything else is treated as
// SQL text. The connection must be owned by a shared_ptr, because shared_from_this is called
// whatever the kind.
std::shared_ptr<Recordset> Connection::Execute(const std::string& CommandText, int* RecordsAffected,
                                               int Options) {
  // Cleared first, so failures and paths that do not count rows leave 0 behind.
  if (RecordsAffected) *RecordsAffected = 0;
  Detail::Session& S = Detail::CheckSession(d->Session);
  // The mask removes the execution flags 0x10 to 0x80 and keeps the command type: adCmdText with
  // adExecuteNoRecords is 0x81 and becomes 1. Negative values, such as adCmdUnspecified, must not
  // reach the mask, as nearly all their bits are set.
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
    // Statements on stored queries and views are tried first, on the untranslated text. When one
    // was handled, the result is a closed recordset.
    if (Detail::ExecuteCatalogStatement(*this, S, CommandText))
      return std::make_shared<Recordset>();
    std::string Sql = S.TranslateSql(CommandText);
    std::unique_ptr<Detail::Statement> Stmt;
    try {
      Stmt = S.Prepare(Sql);
    } catch (const EOleException& E) {
      // Prepare failures are reported as command errors whatever their own number. The outer
      // handler sees the same description in Errors and rethrows, so this number and its SQLState
      // survive.
      Fail(DB_E_ERRORSINCOMMAND, E.Message());
    }
    // The statement has only been prepared, not stepped, so opening the recordset runs the command
    // once. It is released before the recordset prepares its own from the original text.
    if (Stmt->ColumnCount() > 0) {
      Stmt.reset();
      auto Rs = std::make_shared<Recordset>();
      Rs->SetCursorLocation(d->CursorLocation);
      Rs->Open(CommandText, Self, adOpenForwardOnly, adLockReadOnly, adCmdText);
      return Rs;
    }
    // Checked before the first step, so a writing statement is refused on a read-only session
    // without having changed anything.
    if (S.ReadOnly && !Stmt->ReadsOnly()) Fail(E_FAIL_, Detail::kReadOnlyDatabase);
    while (Stmt->Step()) {
    }
    // Read after the last step, when the statement has finished its work.
    if (RecordsAffected) *RecordsAffected = static_cast<int>(Stmt->Changes());
    Detail::RecordTableDates(S, CommandText);
  } catch (const EOleException& E) {
    // A failure already recorded by Fail is rethrown unchanged; recording it again would lose its
    // source and SQLState.
    if (FErrors.Count() == 0 || FErrors.Item(0).Description != E.Message())
      Fail(E.ErrorCode(), E.Message(), {}, E.NativeError());
    throw;
  }
  return std::make_shared<Recordset>();
}

// Failures are recorded the way Execute does it: once, whether or not the callee has already gone
// through Fail.
std::shared_ptr<Recordset> Connection::OpenSchema(SchemaEnum Schema, const Variant& Restrictions) {
  Detail::CheckSession(d->Session);
  try {
    return Detail::OpenSchemaRowset(*this, Schema, Restrictions);
  } catch (const EOleException& E) {
    if (FErrors.Count() == 0 || FErrors.Item(0).Description != E.Message())
      Fail(E.ErrorCode(), E.Message(), {}, E.NativeError());
    throw;
  }
}

}  // namespace Ado
