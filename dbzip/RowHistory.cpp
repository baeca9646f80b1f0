// The history table and its settings: created on first use, written with
// parameterised commands and a recordset that streams each kept record into its
// row, read back by commands and in-place value streams.
#include "dbzip/RowHistory.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "dbzip/detail/StreamView.h"
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Keeps what changes took from or added to the archives of rows, one table row per item, within
// limits of age and total size, and hands it back for listing, searching and reading. Keep leads
// the writing: it settles the room, makes the table, prunes old changes, takes the next change
// number and adds the items under it. It opens no transaction around these steps, so its callers
// run it inside a write that makes them stand or fall together. The limits come from a second
// table, whose absence means the defaults.
const char* HistoryTable = "MoxHistory";
const char* SettingsTable = "MoxSettings";
const char* MaxAgeName = "HistoryMaxAgeDays";
const char* MaxBytesName = "HistoryMaxBytes";
constexpr double DefaultMaxAgeDays = 30;
constexpr int64_t DefaultMaxBytesCap = 1000000000;  // 1 GB
// What a row of the table costs beyond its bytes.
constexpr int64_t ItemOverhead = 128;

// Record last: reading the other columns never walks a record's pages.
const char* CreateHistory =
    "CREATE TABLE MoxHistory (ID COUNTER PRIMARY KEY, RowID BIGINT, ChangeNo BIGINT, At DATETIME, "
    "UserName TEXT(255), Operation TEXT(32), Kind TEXT(16), EntrySize BIGINT, KeptBytes BIGINT, "
    "Name MEMO, Files MEMO, Central LONGBINARY, Record LONGBINARY)";
// Serves the queries that ask for one row's history: Items, LastChange and Purge with a RowID.
const char* CreateHistoryIndex = "CREATE INDEX MoxHistoryRow ON MoxHistory (RowID)";
const char* CreateSettings =
    "CREATE TABLE MoxSettings (Name TEXT(64) PRIMARY KEY, [Value] TEXT(255))";
// Leaves out Files, Central and Record, which can be large, so that a listing does not fetch them;
// they are read by ID when asked for. Select appends the condition and the order.
const char* ItemColumns =
    "SELECT ID, RowID, ChangeNo, At, UserName, Operation, Kind, EntrySize, KeptBytes, Name FROM "
    "MoxHistory";

using TParams = std::vector<std::pair<std::string, Ado::Variant>>;

// Picks the parameter type from the value's kind. Integers of both widths go as 64-bit, which
// suits the BIGINT columns; text and any kind not listed go as long Unicode text.
Ado::DataTypeEnum TypeOf(const Ado::Variant& V) {
  switch (V.GetKind()) {
    case Ado::Variant::Kind::Integer:
    case Ado::Variant::Kind::BigInt:
      return Ado::adBigInt;
    case Ado::Variant::Kind::Double:
      return Ado::adDouble;
    case Ado::Variant::Kind::Date:
      return Ado::adDBTimeStamp;
    case Ado::Variant::Kind::Bytes:
      return Ado::adLongVarBinary;
    default:
      return Ado::adLongVarWChar;
  }
}

// A command of fixed text whose values all come as parameters.
std::unique_ptr<Ado::Command> MakeCommand(const std::shared_ptr<Ado::Connection>& C,
                                          const char* Sql, const TParams& Params) {
  auto Cmd = std::make_unique<Ado::Command>();
  Cmd->SetActiveConnection(C);
  Cmd->SetCommandText(Sql);
  Cmd->SetCommandType(Ado::adCmdText);
  // Values are matched to the :Name placeholders by name, so each name in Params must be spelled
  // as in the SQL.
  Cmd->SetNamedParameters(true);
  for (const auto& [Name, Value] : Params)
    Cmd->Parameters().Append(
        Cmd->CreateParameter(Name, TypeOf(Value), Ado::adParamInput, 0, Value));
  return Cmd;
}

void Execute(const std::shared_ptr<Ado::Connection>& C, const char* Sql, const TParams& Params = {},
             int* Affected = nullptr) {
  MakeCommand(C, Sql, Params)->Execute(Affected);
}

// The rows of a query, read forward once.
std::shared_ptr<Ado::Recordset> Query(const std::shared_ptr<Ado::Connection>& C, const char* Sql,
                                      const TParams& Params = {}) {
  auto Cmd = MakeCommand(C, Sql, Params);
  auto Rs = std::make_shared<Ado::Recordset>();
  Rs->SetCursorLocation(Ado::adUseServer);
  Rs->Open(*Cmd, Ado::adOpenForwardOnly, Ado::adLockReadOnly, Ado::adCmdText);
  return Rs;
}

// The first column of the first row as a number; Default for none or NULL.
int64_t Number(const std::shared_ptr<Ado::Connection>& C, const char* Sql, const TParams& Params,
               int64_t Default = 0) {
  // SUM and MAX over no rows still return one row, holding NULL, so both the missing row and the
  // NULL must lead to Default.
  auto Rs = Query(C, Sql, Params);
  if (Rs->IsEOF()) return Default;
  Ado::Variant V = Rs->Fields().Item(0).Value();
  return V.IsNullOrEmpty() ? Default : V.AsInt64();
}

// The reverse of HistoryKindName. A name it does not know is read as Removed.
THistoryKind KindOf(const std::string& Name) {
  if (Name == "added") return THistoryKind::Added;
  if (Name == "archive") return THistoryKind::Archive;
  return THistoryKind::Removed;
}

// Tries the account of the effective user, then the environment, and last the numeric user id, so
// the answer is never empty.
std::string ProcessUser() {
  if (const passwd* P = getpwuid(geteuid()); P && P->pw_name && *P->pw_name) return P->pw_name;
  for (const char* Name : {"USER", "LOGNAME"})
    if (const char* V = std::getenv(Name); V && *V) return V;
  return IntToStr(static_cast<int64_t>(geteuid()));
}

}  // namespace

// These names are stored in the Kind column, read back by KindOf and compared in the SQL of Find.
// Changing one would make rows already kept read as another kind.
std::string HistoryKindName(THistoryKind Kind) {
  switch (Kind) {
    case THistoryKind::Added:
      return "added";
    case THistoryKind::Archive:
      return "archive";
    default:
      return "removed";
  }
}

// Clock gives the time both for the age cutoff in Prune and for the stamp in Keep, so replacing it
// moves the two together.
TRowHistory::TRowHistory(std::shared_ptr<Ado::Connection> Connection)
    : Clock([] { return Now(); }), FConnection(std::move(Connection)) {}

std::string TRowHistory::Who() const {
  if (!User.empty()) return User;
  // A server names the role it logged in as (also when the connection string gave
  // none); the embedded provider names everyone "Admin": the process's user says
  // more.
  std::string Id;
  // The first property that holds a non-empty name wins; "User ID" counts only when "User Name"
  // gave nothing.
  for (const char* Name : {"User Name", "User ID"})
    if (Ado::Property* P = FConnection->Properties().Find(Name); P && Id.empty())
      Id = P->Value().AsString();
  return Id.empty() || SameText(Id, "Admin") ? ProcessUser() : Id;
}

// --- settings -------------------------------------------------------------------------

std::optional<std::string> TRowHistory::Setting(const std::string& Name) {
  // Reading a setting does not create the table: without it there is simply no value, and the
  // caller falls back to its default.
  if (!HasTable(SettingsTable)) return std::nullopt;
  auto Rs = Query(FConnection, "SELECT [Value] FROM MoxSettings WHERE Name = :Name",
                  {{"Name", Ado::Variant(Name)}});
  if (Rs->IsEOF()) return std::nullopt;
  Ado::Variant V = Rs->Fields().Item(0).Value();
  if (V.IsNullOrEmpty()) return std::nullopt;
  return V.AsString();
}

void TRowHistory::PutSetting(const std::string& Name, const std::optional<std::string>& Value) {
  // Takes part in a transaction the caller already has, and then leaves the rollback to the
  // caller; otherwise it opens one, so that the delete and the insert below cannot be stored
  // apart.
  const bool Own = FConnection->TransactionLevel() == 0;
  if (Own) FConnection->BeginTrans();
  try {
    MakeUnlessPresent(SettingsTable, [this] { FConnection->Execute(CreateSettings); });
    Execute(FConnection, "DELETE FROM MoxSettings WHERE Name = :Name",
            {{"Name", Ado::Variant(Name)}});
    // The old value is gone by now, so passing no value just removes the setting and brings the
    // default back.
    if (Value)
      Execute(FConnection, "INSERT INTO MoxSettings (Name, [Value]) VALUES (:Name, :Value)",
              {{"Name", Ado::Variant(Name)}, {"Value", Ado::Variant(*Value)}});
    if (Own) FConnection->CommitTrans();
  } catch (...) {
    if (Own) FConnection->RollbackTrans();
    throw;
  }
}

// Days are kept with "." whatever the locale, so that every user reads them alike.
double TRowHistory::MaxAgeDays() {
  double Days = DefaultMaxAgeDays;
  if (auto V = Setting(MaxAgeName)) {
    // The whole text must be a number: "30" gives 30, while "30 days" stops at the space and gives
    // the default. The test is written as !(Days >= 0) because that also catches NaN, which Days <
    // 0 would let through.
    auto [End, Error] = std::from_chars(V->data(), V->data() + V->size(), Days);
    if (Error != std::errc() || End != V->data() + V->size() || !(Days >= 0))
      Days = DefaultMaxAgeDays;
  }
  return Days;
}

void TRowHistory::SetMaxAgeDays(double Days) {
  // Refuses NaN and negative values by the first test and infinity by the second; Prune subtracts
  // this number from a date.
  if (!(Days >= 0) || !std::isfinite(Days))
    throw Exception("The maximum age of the history must be 0 days or more");
  char Text[64];
  // Writes the shortest text that reads back as the same double, with no regard to the locale; 0.5
  // is stored as "0.5".
  auto [End, Error] = std::to_chars(Text, Text + sizeof Text, Days);
  PutSetting(MaxAgeName, std::string(Text, End));
}

std::optional<int64_t> TRowHistory::MaxBytesSetting() {
  // Text that is no integer, or a negative number, counts as not set, so MaxBytes then works out
  // the limit itself.
  int64_t Bytes = 0;
  if (auto V = Setting(MaxBytesName); V && TryStrToInt64(*V, Bytes) && Bytes >= 0) return Bytes;
  return std::nullopt;
}

// No value removes the setting and returns to the limit derived from the database size. Zero is
// allowed and turns keeping off, since Keep stops when there is no room.
void TRowHistory::SetMaxBytes(std::optional<int64_t> Bytes) {
  if (Bytes && *Bytes < 0) throw Exception("The maximum size of the history must be 0 or more");
  PutSetting(MaxBytesName, Bytes ? std::optional<std::string>(IntToStr(*Bytes)) : std::nullopt);
}

// Returns -1 when the size cannot be found either way; MaxBytes takes any negative size as
// unknown.
int64_t TRowHistory::DatabaseSize() {
  // A server tells the size of the database (its tables, indexes and their
  // storage); a file's provider names the file.
  if (Ado::Property* P = FConnection->Properties().Find("DBMS Name");
      P && P->Value().AsString() == "PostgreSQL")
    return Number(FConnection, "SELECT pg_database_size(current_database())", {}, -1);
  if (Ado::Property* P = FConnection->Properties().Find("Data Source Name")) {
    const std::string File = P->Value().AsString();
    if (!File.empty() && FileExists(File)) return FileSize(File);
  }
  return -1;
}

// A stored setting is taken as it is, even above the default cap. Otherwise the limit is a tenth
// of the database, at most 1 GB: a database of 200,000,000 bytes gives 20,000,000, one of
// 50,000,000,000 gives 1,000,000,000. An unknown size gives the full cap.
int64_t TRowHistory::MaxBytes() {
  if (auto Set = MaxBytesSetting()) return *Set;
  const int64_t Size = DatabaseSize();
  return Size < 0 ? DefaultMaxBytesCap : std::min(DefaultMaxBytesCap, Size / 10);
}

// --- tables -----------------------------------------------------------------------------

bool TRowHistory::HasTable(const std::string& Name) {
  // The restrictions are catalog, schema and table name, the first two left open. The names
  // returned are compared again without regard to case, so a table listed in other capitals still
  // counts.
  auto Rs = FConnection->OpenSchema(
      Ado::adSchemaTables, Ado::VarArrayOf({Ado::Variant(), Ado::Variant(), Ado::Variant(Name)}));
  for (; !Rs->IsEOF(); Rs->MoveNext())
    if (SameText(Rs->Fields().Item("TABLE_NAME").Value().AsString(), Name)) return true;
  return false;
}

void TRowHistory::MakeUnlessPresent(const std::string& Name, const std::function<void()>& Make) {
  if (HasTable(Name)) return;
  // Two users' first changes may both find the table missing. A server lets the
  // second creation wait for the first and then refuses it: inside a savepoint,
  // that refusal leaves the change going on with the table the other one made.
  FConnection->BeginTrans();
  try {
    Make();
    FConnection->CommitTrans();
  } catch (const std::exception&) {
    FConnection->RollbackTrans();
    // If the table exists now, another user made it meanwhile and the refusal can be ignored; if
    // not, the creation really failed and the error goes on.
    if (!HasTable(Name)) throw;
  }
}

// Makes the history table only; the settings table is made by PutSetting. Table and index are
// created in the same step, because a later call that finds the table does not look for the index.
void TRowHistory::CreateTables() {
  MakeUnlessPresent(HistoryTable, [this] {
    // The connection turns the Jet-style types into the provider's own.
    FConnection->Execute(CreateHistory);
    FConnection->Execute(CreateHistoryIndex);
  });
}

// --- keeping ------------------------------------------------------------------------------

void TRowHistory::Prune(int64_t Needed, int64_t Room) {
  // A TDateTime counts days, so the age is subtracted directly, fractions included: 0.5 means
  // twelve hours. This runs before the size is summed, so that expired items no longer count
  // against the room.
  const TDateTime Cutoff = Clock() - MaxAgeDays();
  Execute(FConnection, "DELETE FROM MoxHistory WHERE At < :Cutoff",
          {{"Cutoff", Ado::Variant::FromDate(Cutoff)}});
  // KeptBytes is worked out by the same sum as Needed in Keep, so the two can be added and
  // compared with Room. An empty table gives 0.
  int64_t Total = Number(FConnection, "SELECT SUM(KeptBytes) FROM MoxHistory", {});
  if (Total + Needed <= Room) return;
  // Whole changes, oldest first, until the new one fits.
  auto Rs = Query(FConnection, "SELECT ChangeNo, KeptBytes FROM MoxHistory ORDER BY ChangeNo, ID");
  // Stays -1 when nothing has to go; real change numbers start at 1.
  int64_t Last = -1;
  for (; !Rs->IsEOF(); Rs->MoveNext()) {
    const int64_t Change = Rs->Fields().Item(0).Value().AsInt64();
    // The room is tested only where a new change begins, so no change is left half deleted. With
    // Room 1000, Needed 300 and rows of 400 and 100 (change 1) and 600 (change 2), Total starts at
    // 1100. After the first row it is 700, which would fit, but the second row belongs to change 1
    // and goes too, leaving 600. At change 2, 600 + 300 fits and the loop ends with Last at 1.
    if (Change != Last && Total + Needed <= Room) break;
    Last = Change;
    Total -= Rs->Fields().Item(1).Value().AsInt64();
  }
  // The reader is closed before rows are deleted from the table it was reading.
  Rs->Close();
  if (Last >= 0)
    Execute(FConnection, "DELETE FROM MoxHistory WHERE ChangeNo <= :Last",
            {{"Last", Ado::Variant(Last)}});
}

// Returns false, with nothing written, when there are no items or the history has no room; true
// once the items are added.
bool TRowHistory::Keep(const TRowChange& Change) {
  if (Change.Items.empty()) return false;
  // A caller that has already worked out the limit passes it in Room, which saves asking for
  // settings and database size here; a negative Room means it has not.
  const int64_t Room = Change.Room >= 0 ? Change.Room : MaxBytes();
  if (Room <= 0) return false;
  CreateTables();
  // An item costs its record, central record, file list and name, plus the fixed overhead: 1000 +
  // 60 + 0 + 10 + 128 makes 1198. The KeptBytes column below must use the same sum, or Prune would
  // count wrongly.
  int64_t Needed = 0;
  for (const TRowChange::TItem& I : Change.Items)
    Needed += I.Bytes + int64_t(I.Central.size() + I.Files.size() + I.Name.size()) + ItemOverhead;
  Prune(Needed, Room);
  // Numbers run across the whole table, not per row, and order the changes by age for Prune. It is
  // taken after pruning, so a history that was emptied starts again at 1.
  const int64_t ChangeNo = Number(FConnection, "SELECT MAX(ChangeNo) FROM MoxHistory", {}) + 1;
  // To the second, as the items are listed and asked for.
  const TDateTime At = std::round(Clock() * (MSecsPerDay / 1000)) / (MSecsPerDay / 1000);
  // Cut to the width of the UserName column.
  const std::string By = Who().substr(0, 255);

  // The query is meant to match nothing: it supplies the table's columns for AddNew without
  // fetching kept items.
  auto Rs = std::make_shared<Ado::Recordset>();
  Rs->SetCursorLocation(Ado::adUseClient);
  Rs->Open("SELECT * FROM MoxHistory WHERE ID = 0", FConnection, Ado::adOpenStatic,
           Ado::adLockOptimistic, Ado::adCmdText);
  Ado::Fields& F = Rs->Fields();
  for (const TRowChange::TItem& I : Change.Items) {
    Rs->AddNew();
    F["RowID"].SetValue(Ado::Variant(Change.RowID));
    F["ChangeNo"].SetValue(Ado::Variant(ChangeNo));
    F["At"].SetValue(Ado::Variant::FromDate(At));
    F["UserName"].SetValue(Ado::Variant(By));
    F["Operation"].SetValue(Ado::Variant(Change.Operation));
    F["Kind"].SetValue(Ado::Variant(HistoryKindName(I.Kind)));
    F["EntrySize"].SetValue(Ado::Variant(I.Size));
    F["KeptBytes"].SetValue(Ado::Variant(
        I.Bytes + int64_t(I.Central.size() + I.Files.size() + I.Name.size()) + ItemOverhead));
    F["Name"].SetValue(Ado::Variant(I.Name));
    // Files, Central and Record are left NULL when the item has none, and the readers below turn
    // that into an empty answer.
    if (!I.Files.empty()) F["Files"].SetValue(Ado::Variant(I.Files));
    if (!I.Central.empty()) F["Central"].SetValue(Ado::Variant::FromBytes(I.Central));
    // Only the item's own slice of Records, from Offset for Bytes, is streamed into the row, so
    // the items of one change can share a single stream.
    if (I.Bytes > 0)
      F["Record"].SetValueFromStream(
          {std::make_shared<TStreamView>(Change.Records, I.Offset, I.Bytes), I.Bytes, {}, {}});
    Rs->Update();
  }
  Rs->Close();
  return true;
}

// --- reading ------------------------------------------------------------------------------

std::vector<THistoryItem> TRowHistory::Select(const std::string& Where,
                                              const std::vector<int64_t>& Values) {
  std::vector<THistoryItem> Items;
  // No table means that nothing was ever kept, which is an empty list and not an error.
  if (!HasTable(HistoryTable)) return Items;
  // Only these fixed texts: the values go as parameters.
  std::string Sql = std::string(ItemColumns) + Where + " ORDER BY ID";
  // The values become V0, V1 and so on by position, so Where must use :V0 for the first and :V1
  // for the second.
  TParams Params;
  for (size_t I = 0; I < Values.size(); ++I)
    Params.push_back({"V" + IntToStr(static_cast<int64_t>(I)), Ado::Variant(Values[I])});
  auto Rs = Query(FConnection, Sql.c_str(), Params);
  Ado::Fields& F = Rs->Fields();
  for (; !Rs->IsEOF(); Rs->MoveNext()) {
    THistoryItem I;
    I.ID = F["ID"].Value().AsInt64();
    I.RowID = F["RowID"].Value().AsInt64();
    I.Change = F["ChangeNo"].Value().AsInt64();
    Ado::Variant At = F["At"].Value();
    // A missing time is shown as 0 rather than failing the whole list.
    I.At = At.IsNullOrEmpty() ? 0 : At.AsDateTime();
    I.User = F["UserName"].Value().AsString();
    I.Operation = F["Operation"].Value().AsString();
    I.Kind = KindOf(F["Kind"].Value().AsString());
    I.Size = F["EntrySize"].Value().AsInt64();
    I.Bytes = F["KeptBytes"].Value().AsInt64();
    I.Name = F["Name"].Value().AsString();
    Items.push_back(std::move(I));
  }
  return Items;
}

// Without a RowID the items of all rows are returned, in the order they were kept.
std::vector<THistoryItem> TRowHistory::Items(std::optional<int64_t> RowID) {
  return RowID ? Select(" WHERE RowID = :V0", {*RowID}) : Select("", {});
}

std::vector<THistoryItem> TRowHistory::LastChange(int64_t RowID) {
  if (!HasTable(HistoryTable)) return {};
  // Since numbers are shared by all rows, the row's latest change is the highest among its own
  // items, not the highest in the table. The default of -1 tells a row without history apart.
  const int64_t Last =
      Number(FConnection, "SELECT MAX(ChangeNo) FROM MoxHistory WHERE RowID = :Row",
             {{"Row", Ado::Variant(RowID)}}, -1);
  if (Last < 0) return {};
  return Select(" WHERE RowID = :V0 AND ChangeNo = :V1", {RowID, Last});
}

// Finds kept names that contain Text, whatever the case; an empty Text matches every name. Removed
// entries are matched by their own name, a replaced archive by each line of its file list.
std::vector<THistoryMatch> TRowHistory::Find(const std::string& Text) {
  std::vector<THistoryMatch> Found;
  if (!HasTable(HistoryTable)) return Found;
  const std::string Lower = AnsiLowerCase(Text);
  auto Contains = [&](const std::string& S) {
    return AnsiLowerCase(S).find(Lower) != std::string::npos;
  };
  // A name kept more than once in a row is found once, as it was kept last.
  std::map<std::pair<int64_t, std::string>, size_t> Seen;
  // Items arrive in ID order, so a later one takes over the match that an earlier one made. A name
  // kept as items 5 and 9 of the same row gives one match, pointing to item 9 but standing where
  // item 5 put it. The same name in another row is a match of its own.
  auto Add = [&](const THistoryItem& I, const std::string& Name) {
    auto [It, New] = Seen.emplace(std::make_pair(I.RowID, Name), Found.size());
    if (New)
      Found.push_back({I, Name});
    else
      Found[It->second].Item = I;
  };
  // Added items are left out because they record only that a name came in; there is no earlier
  // content to find.
  for (const THistoryItem& I : Select(" WHERE Kind <> 'added'", {})) {
    if (I.Kind == THistoryKind::Removed) {
      if (Contains(I.Name)) Add(I, I.Name);
      continue;
    }
    // An archive is searched by the file list its row had.
    auto Rs = Query(FConnection, "SELECT Files FROM MoxHistory WHERE ID = :ID",
                    {{"ID", Ado::Variant(I.ID)}});
    // The item may have been pruned or purged since the list was read; it is passed over.
    if (Rs->IsEOF()) continue;
    TStrings Lines;
    Lines.SetText(Rs->Fields().Item(0).Value().AsString());
    for (int L = 0; L < Lines.Count(); ++L)
      if (Contains(Lines[L])) Add(I, StringReplace(Lines[L], "\\", "/", rfReplaceAll));
  }
  return Found;
}

// Opens the kept bytes of one item for reading. An unknown ID raises an exception, while an item
// that exists without a record gives a null pointer, so callers must test the result.
std::unique_ptr<TStream> TRowHistory::OpenRecord(int64_t ItemID) {
  auto Cmd = MakeCommand(FConnection, "SELECT ID, Record FROM MoxHistory WHERE ID = :ID",
                         {{"ID", Ado::Variant(ItemID)}});
  Ado::Recordset Rs;
  Rs.SetCursorLocation(Ado::adUseClient);
  Rs.Open(*Cmd, Ado::adOpenStatic, Ado::adLockReadOnly, Ado::adCmdText);
  if (Rs.IsEOF()) throw Exception("The history holds no item " + IntToStr(ItemID));
  Ado::Field& Record = Rs.Fields()["Record"];
  if (Record.ActualSize() <= 0) return nullptr;
  if (std::unique_ptr<Ado::ValueStream> S = Record.OpenValueStream()) return S;
  // A provider that cannot read it in place hands it over whole.
  return std::make_unique<TStringStream>(Record.Value().Bytes());
}

// As with OpenRecord, an unknown ID raises an exception; an item kept without a central record
// gives an empty string.
std::string TRowHistory::CentralRecord(int64_t ItemID) {
  auto Rs = Query(FConnection, "SELECT Central FROM MoxHistory WHERE ID = :ID",
                  {{"ID", Ado::Variant(ItemID)}});
  if (Rs->IsEOF()) throw Exception("The history holds no item " + IntToStr(ItemID));
  Ado::Variant V = Rs->Fields().Item(0).Value();
  return V.IsNullOrEmpty() ? std::string() : V.Bytes();
}

// Deletes one row's history, or all of it when no RowID is given, and returns the number of items
// deleted, not of changes. The settings stay as they are.
int TRowHistory::Purge(std::optional<int64_t> RowID) {
  if (!HasTable(HistoryTable)) return 0;
  int Affected = 0;
  if (RowID)
    Execute(FConnection, "DELETE FROM MoxHistory WHERE RowID = :Row",
            {{"Row", Ado::Variant(*RowID)}}, &Affected);
  else
    Execute(FConnection, "DELETE FROM MoxHistory", {}, &Affected);
  return Affected;
}
