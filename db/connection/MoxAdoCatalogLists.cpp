// The catalog lists of TMoxAdoDatabase: schema rowsets of the connected database,
// the ODBC set-up of the machine, index removal and the stored-query lookups.
#include "db/connection/MoxAdoDatabase.h"
#include "db/connection/MoxAdoUtils.h"
#include "db/connection/detail/OdbcIni.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Variant.h"
#include "platform/rtl/SysUtils.h"

namespace {

std::string FieldText(Ado::Recordset& Rs, const char* Name) {
  return Rs.Fields().Item(Name).Value().AsString();
}

// The restrictions go by position, and only the third, the name, is set. An empty variant leaves
// its column unrestricted.
Ado::Variant NameCriteria(const std::string& Name) {
  return Ado::VarArrayOf({Ado::Variant(), Ado::Variant(), Ado::Variant(Name), Ado::Variant()});
}

// Names is cleared before the file is tried, so a file that cannot be loaded leaves an empty list,
// not the previous one.
void ReadDataSources(const std::string& IniFile, TStrings& Names) {
  Names.Clear();
  TOdbcIniFile ini;
  if (ini.Load(IniFile)) ini.ReadSections(Names);
}

// Appends without clearing, so one list can collect several files. A source without a DBQ entry is
// skipped; one named Sales with DBQ /data/s.mdb gives "Sales=/data/s.mdb".
void AddDataSourceFiles(const std::string& IniFile, const TStrings& Names, TStrings& Files) {
  TOdbcIniFile ini;
  if (!ini.Load(IniFile)) return;
  for (int i = 0; i < Names.Count(); ++i) {
    std::string dbq = ini.ReadString(Names[i], "DBQ");
    if (!dbq.empty()) Files.Add(Names[i] + "=" + dbq);
  }
}

}  // namespace

void TMoxAdoDatabase::RefreshCatalogLists() {
  TMoxAdoReadBatch reads(*this);
  FillNameLists();
  FillKeptLists();
}

void TMoxAdoDatabase::FillNameLists() {
  // Cleared before reading, so a read that fails is not tried again at each access.
  // RefreshCatalogLists reads regardless of the flag.
  FNameListsUnread = false;
  FTableNames.Clear();
  FViewNames.Clear();
  ReadTableNames(FTableNames);
  ReadViewNames(FViewNames);
}

void TMoxAdoDatabase::FillKeptLists() {
  FKeptListsUnread = false;
  ReadSystemTableNames(FSystemTableNames);
  ReadProcedureNames(FProcedureNames);
  ReadDataSources(OdbcSystemIniFile(), FSystemDataSources);
  ReadDataSources(OdbcUserIniFile(), FUserDataSources);
  // Cleared once here because both calls below append. User sources come first, and a name present
  // in both files can appear twice.
  FDataSourceFiles.Clear();
  AddDataSourceFiles(OdbcUserIniFile(), FUserDataSources, FDataSourceFiles);
  AddDataSourceFiles(OdbcSystemIniFile(), FSystemDataSources, FDataSourceFiles);
  TOdbcIniFile drivers;
  // Unlike the data sources, the driver list is cleared only once the file has loaded; otherwise
  // the earlier list stays.
  if (drivers.Load(OdbcInstIniFile())) {
    FOdbcDrivers.Clear();
    drivers.ReadSections(FOdbcDrivers);
  }
}

// The lists are the component's cache of what the database holds: reading them for
// the first time is not a change a const caller could see.
void TMoxAdoDatabase::ReadNameLists() const {
  // Reading happens on first need only; later calls return the lists as they stand until the flag
  // is set again.
  if (!FNameListsUnread) return;
  auto* self = const_cast<TMoxAdoDatabase*>(this);
  TMoxAdoReadBatch reads(*self);
  self->FillNameLists();
}

void TMoxAdoDatabase::ReadKeptLists() const {
  if (!FKeptListsUnread) return;
  auto* self = const_cast<TMoxAdoDatabase*>(this);
  TMoxAdoReadBatch reads(*self);
  self->FillKeptLists();
}

// With UserTables set, Type is ignored: all rows are requested and the unwanted types are dropped
// in the loop, so a type not named there counts as a user table. Otherwise the provider filters by
// Type. Without a connection or schema support the list ends up empty.
void TMoxAdoDatabase::ReadTables(TStrings& List, const std::string& Type, bool UserTables) {
  List.Clear();
  if (!FConnected || !FSupportsSchema) return;
  try {
    Ado::Variant criteria = Ado::VarArrayOf({Ado::Variant(), Ado::Variant(), Ado::Variant(),
                                             UserTables ? Ado::Variant() : Ado::Variant(Type)});
    std::shared_ptr<Ado::Recordset> rs = FConnection->OpenSchema(Ado::adSchemaTables, criteria);
    for (; !rs->IsEOF(); rs->MoveNext()) {
      if (UserTables) {
        std::string t = FieldText(*rs, "TABLE_TYPE");
        if (t == "SYSTEM TABLE" || t == "VIEW" || t == "ACCESS TABLE" || t == "SYSTEM VIEW")
          continue;
      }
      List.Add(FieldText(*rs, "TABLE_NAME"));
    }
  } catch (const std::exception&) {
    // The list keeps the names read so far.
  }
}

void TMoxAdoDatabase::ReadTableNames(TStrings& List) {
  ReadTables(List, {}, true);
}

void TMoxAdoDatabase::ReadViewNames(TStrings& List) {
  ReadTables(List, "VIEW", false);
}

void TMoxAdoDatabase::ReadSystemTableNames(TStrings& List) {
  ReadTables(List, "SYSTEM TABLE", false);
}

void TMoxAdoDatabase::ReadProcedureNames(TStrings& List) {
  List.Clear();
  if (!FConnected || !FSupportsSchema) return;
  try {
    std::shared_ptr<Ado::Recordset> rs = FConnection->OpenSchema(Ado::adSchemaProcedures);
    for (; !rs->IsEOF(); rs->MoveNext()) {
      std::string name = FieldText(*rs, "PROCEDURE_NAME");
      // Cuts a version suffix: "GetSales;1" becomes "GetSales". Without a semicolon find returns
      // npos, and substr then keeps the whole name.
      List.Add(name.substr(0, name.find(';')));
    }
  } catch (const std::exception&) {
    // The list keeps the names read so far.
  }
}

void TMoxAdoDatabase::DropIndex(const std::string& TableName, const std::string& IndexName) {
  // Refreshed first so that the lookup sees the tables as they are now. Errors here and in the
  // deletion reach the caller, and the lists are then not read again.
  FCatalog->Tables().Refresh();
  FCatalog->Tables().Item(TableName).Indexes().Delete(IndexName);
  RefreshCatalogLists();
}

// Compares names without regard to case and does not stop at a match, so the last one wins and a
// view takes precedence over a procedure. Returns null when nothing matches. The callers here use
// it on the Jet path only.
std::shared_ptr<Ado::Command> TMoxAdoDatabase::FindQueryDefCommand(const std::string& Name) {
  std::shared_ptr<Ado::Command> found;
  for (Ado::Procedures* list : {&FCatalog->Procedures(), &FCatalog->Views()}) {
    list->Refresh();
    for (int i = 0; i < list->Count(); ++i)
      if (SameText(list->Item(i).Name(), Name)) found = list->Item(i).Command();
  }
  return found;
}

int TMoxAdoDatabase::GetQueryDefType(const std::string& Name) {
  try {
    if (FIsJet) {
      std::shared_ptr<Ado::Command> cmd = FindQueryDefCommand(Name);
      // For an unknown name the result is the type a newly made command has, whereas the schema
      // path below returns 0.
      return cmd ? cmd->CommandType() : Ado::Command().CommandType();
    }
    if (!FConnected || !FSupportsSchema) return 0;
    auto rs = FConnection->OpenSchema(Ado::adSchemaProcedures, NameCriteria(Name));
    return rs->IsEOF() ? 0 : rs->Fields().Item("PROCEDURE_TYPE").Value().AsInteger();
  } catch (const std::exception&) {
    return 0;
  }
}

int TMoxAdoDatabase::GetQueryDefParamCount(const std::string& Name) {
  try {
    if (FIsJet) {
      std::shared_ptr<Ado::Command> cmd = FindQueryDefCommand(Name);
      if (!cmd) return 0;
      // The parameters are refreshed before counting. This path counts all of them, while the
      // schema path counts input and input/output ones only.
      cmd->Parameters().Refresh();
      return cmd->Parameters().Count();
    }
    if (!FConnected || !FSupportsSchema) return 0;
    auto rs = FConnection->OpenSchema(Ado::adSchemaProcedureParameters, NameCriteria(Name));
    int count = 0;
    for (; !rs->IsEOF(); rs->MoveNext()) {
      int type = rs->Fields().Item("PARAMETER_TYPE").Value().AsInteger();
      // Return values and pure output parameters are left out, so a procedure with two inputs, one
      // output and a return value gives 2.
      if (type == Ado::adParamInput || type == Ado::adParamInputOutput) ++count;
    }
    return count;
  } catch (const std::exception&) {
    return 0;
  }
}

std::shared_ptr<Ado::Command> TMoxAdoDatabase::GetQueryDefCommand(const std::string& Name) {
  try {
    if (FIsJet) {
      std::shared_ptr<Ado::Command> cmd = FindQueryDefCommand(Name);
      if (cmd) cmd->Parameters().Refresh();
      return cmd;
    }
    if (!FConnected || !FSupportsSchema) return nullptr;
    // The name is not looked up first on this path. The command is bound to the open connection as
    // a stored procedure, and if setting it up or refreshing its parameters throws, the caller
    // gets null.
    auto cmd = std::make_shared<Ado::Command>();
    cmd->SetActiveConnection(FConnection);
    cmd->SetCommandText(Name);
    cmd->SetCommandType(Ado::adCmdStoredProc);
    cmd->Parameters().Refresh();
    return cmd;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// An empty result can mean no connection, no such query or a failed read; the caller cannot tell
// which. Only the Jet text has its double line breaks reduced, while the schema's definition is
// returned as it comes.
std::string TMoxAdoDatabase::GetQueryDefSQL(const std::string& Name) {
  try {
    if (FIsJet) {
      std::shared_ptr<Ado::Command> cmd = FindQueryDefCommand(Name);
      return cmd ? ReduceDoubleLineBreaks(cmd->CommandText()) : std::string();
    }
    if (!FConnected || !FSupportsSchema) return {};
    auto rs = FConnection->OpenSchema(Ado::adSchemaProcedures, NameCriteria(Name));
    return rs->IsEOF() ? std::string() : FieldText(*rs, "PROCEDURE_DEFINITION");
  } catch (const std::exception&) {
    return {};
  }
}
