// The dataset's row order: sort terms, the index of a directly opened table,
// the index definitions read from and created in the database.
#include <algorithm>

#include "db/dataset/MoxAdoTable.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Sql.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/SysUtils.h"

TMoxAdoIndexDefs::TMoxAdoIndexDefs(TMoxAdoTable* Table) : TIndexDefs(Table), FTable(Table) {}

void TMoxAdoTable::SetSortedBy(const TStrings& Value) {
  FSortedBy.Assign(Value);
  FIndexName.clear();
  ReopenOrClose();
}

void TMoxAdoTable::ReopenOrClose() {
  if (!Active()) return;
  ++FRowGeneration;
  try {
    ReopenRecordset();
  } catch (...) {
    // A recordset that cannot be reopened leaves the dataset closed, not open
    // on nothing.
    Close();
    throw;
  }
}

void TMoxAdoTable::SetIndexName(const std::string& Value) {
  if (Active()) {
    if (FTableType != adCmdTableDirect) {
      if (!Value.empty()) DatabaseError("Indexes can be set only on Standard Tables!");
    } else {
      // A pending edit is posted while the recordset still stands on its row.
      CheckBrowseMode();
      FSortedBy.Clear();
      // The recordset drops its filter when its index changes: the whole filter
      // goes back afterwards, master criteria and record group included, so that a
      // detail keeps showing only its master's rows (also when the index is refused).
      FRecordset->SetFilter(Ado::Variant(0));
      try {
        FRecordset->SetIndex(Value);
      } catch (...) {
        PutRecordsetFilter(*FRecordset);
        throw;
      }
      PutRecordsetFilter(*FRecordset);
      ClearBuffers();
      MarkCountDirty();
      ++FRowGeneration;
      ActivateBuffers();
      First();
    }
  } else if (!Value.empty()) {
    if (FTableType != adCmdTableDirect)
      DatabaseError("Indexes can be set only on Standard Tables!");
    FSortedBy.Clear();
  }
  FIndexName = Value;
  ReadIndexFields();
}

int TMoxAdoTable::IndexFieldCount() {
  ReadIndexFields();
  return FIndexFields.Count();
}

namespace {
Ado::Variant NameOrNull(const std::string& S) {
  return S.empty() ? Ado::Variant() : Ado::Variant(S);
}

// The index schema's rows for Table, restricted to Index when it is given.
std::shared_ptr<Ado::Recordset> IndexSchema(Ado::Connection& Conn, const std::string& Index,
                                            const std::string& Table) {
  return Conn.OpenSchema(Ado::adSchemaIndexes,
                         Ado::VarArrayOf({Ado::Variant(), Ado::Variant(), NameOrNull(Index),
                                          Ado::Variant(), NameOrNull(Table)}));
}

std::string Text(Ado::Recordset& Rs, const char* Column) {
  Ado::Variant V = Rs.Fields().Item(Column).Value();
  return V.IsNullOrEmpty() ? std::string() : V.AsString();
}

void AddName(std::string& List, const std::string& Name) {
  if (!List.empty()) List += ";";
  List += Name;
}
}  // namespace

void TMoxAdoTable::ReadIndexFields() {
  FIndexFields.Clear();
  if (!FDatabase || !FDatabase->Connected() || !FDatabase->SupportsSchema() || FIndexName.empty())
    return;
  try {
    auto Rs = IndexSchema(*FDatabase->Connection(), FIndexName, FTableName);
    for (; !Rs->IsEOF(); Rs->MoveNext()) FIndexFields.Add(Text(*Rs, "COLUMN_NAME"));
  } catch (const Exception&) {
    // The list stays as far as it was read.
    DebugLogDropped("reading the index fields");
  }
}

std::vector<std::string> TMoxAdoTable::TableIndexNames() {
  std::vector<std::string> Names;
  if (FTableName.empty() || !FDatabase || !FDatabase->Connected() || !FDatabase->SupportsSchema())
    return Names;
  try {
    auto Rs = IndexSchema(*FDatabase->Connection(), {}, FTableName);
    for (; !Rs->IsEOF(); Rs->MoveNext()) {
      std::string N = Text(*Rs, "INDEX_NAME");
      if (std::find_if(Names.begin(), Names.end(),
                       [&](const std::string& S) { return SameText(S, N); }) == Names.end())
        Names.push_back(N);
    }
  } catch (const Exception&) {
    // The list holds the names read so far.
    DebugLogDropped("listing the table's indexes");
  }
  return Names;
}

void TMoxAdoTable::ReadIndexDefs() {
  IndexDefs().Clear();
  if (FTableName.empty() || !FDatabase || !FDatabase->Connected() || !FDatabase->SupportsSchema())
    return;
  // Without an open recordset to ask, a table is taken to have indexes.
  if (FCursorOpen && !(FSupportsMask & SupportsBit(adIndex))) return;
  try {
    Ado::Connection& Conn = *FDatabase->Connection();
    auto Rs = IndexSchema(Conn, {}, FTableName);
    for (; !Rs->IsEOF(); Rs->MoveNext()) {
      std::string Name = Text(*Rs, "INDEX_NAME");
      if (IndexDefs().IndexOf(Name) >= 0) continue;
      TIndexOptions Options = 0;
      Ado::Variant Primary = Rs->Fields().Item("PRIMARY_KEY").Value();
      Ado::Variant Unique = Rs->Fields().Item("UNIQUE").Value();
      if (!Primary.IsNullOrEmpty() && Primary.AsBoolean()) Options |= ixPrimary;
      if (!Unique.IsNullOrEmpty() && Unique.AsBoolean()) Options |= ixUnique;
      std::string Fields, DescFields;
      auto Cols = IndexSchema(Conn, Name, FTableName);
      for (; !Cols->IsEOF(); Cols->MoveNext()) {
        Ado::Variant Collation = Cols->Fields().Item("COLLATION").Value();
        bool Ascending = !Collation.IsNullOrEmpty() && Collation.AsInteger() == 1;
        AddName(Ascending ? Fields : DescFields, Text(*Cols, "COLUMN_NAME"));
      }
      if (Fields.empty()) Options |= ixDescending;
      TIndexDef* Def = IndexDefs().Add(Name, Fields, Options);
      Def->SetDescFields(DescFields);
    }
  } catch (const Exception&) {
    // The definitions stay as far as they were read.
    DebugLogDropped("reading the index definitions");
  }
}

void TMoxAdoTable::UpdateIndexDefs() {
  try {
    std::vector<std::string> Existing = TableIndexNames();
    // Copies: creating an index reopens the dataset, which must not touch the
    // definitions being walked.
    std::vector<TIndexDef> Wanted;
    for (int I = 0; I < IndexDefs().Count(); ++I) Wanted.push_back(*IndexDefs()[I]);
    for (const TIndexDef& Def : Wanted) {
      bool Present = std::any_of(Existing.begin(), Existing.end(),
                                 [&](const std::string& N) { return SameText(N, Def.Name()); });
      if (!Present) CreateIndex(Def);
    }
  } catch (...) {
    ReadIndexDefs();
    throw;
  }
  ReadIndexDefs();
}

void TMoxAdoTable::CreateIndex(const TIndexDef& Def) {
  if (FTableName.empty() || !FDatabase || !FDatabase->Connected()) return;
  TStringList Tables;
  FDatabase->ReadTableNames(Tables);
  if (Tables.IndexOf(Ado::UnquoteName(FTableName)) < 0 && Tables.IndexOf(FTableName) < 0) return;

  std::vector<std::string> Asc = SplitNames(Def.Fields());
  std::vector<std::string> Desc = SplitNames(Def.DescFields());
  auto Known = [&](const std::vector<std::string>& Names) {
    for (const std::string& N : Names)
      if (!FindField(N) && FieldDefs().IndexOf(N) < 0) return false;
    return true;
  };
  // A closed dataset learns its fields from the recordset first.
  if (!Active() && FieldDefs().Count() == 0) {
    try {
      InitFieldDefs();
    } catch (const Exception&) {
      // Without field definitions there are no index definitions to read.
      DebugLogDropped("reading the field definitions for the indexes");
      return;
    }
  }
  if (!Known(Asc) || !Known(Desc)) return;

  bool WasOpen = Active();
  if (WasOpen) Close();
  try {
    FDatabase->RefreshCatalogLists();
    Ado::Catalog& Cat = FDatabase->Catalog();
    Cat.Tables().Refresh();
    Ado::Table& Tab = Cat.Tables().Item(Ado::UnquoteName(FTableName));
    auto Index = std::make_shared<Ado::Index>();
    Index->SetName(Def.Name());
    if (Def.Options() & ixPrimary) Index->SetPrimaryKey(true);
    if (Def.Options() & ixUnique) Index->SetUnique(true);
    for (const std::string& N : Asc) Index->Columns().Append(N);
    for (const std::string& N : Desc) {
      Index->Columns().Append(N);
      Index->Columns().Item(Index->Columns().Count() - 1).SetSortOrder(Ado::adSortDescending);
    }
    Tab.Indexes().Append(Index);
    FDatabase->RefreshCatalogLists();
  } catch (...) {
    if (WasOpen) Open();
    throw;
  }
  if (WasOpen) Open();
}
