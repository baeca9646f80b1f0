// A real store with the demo's table and a dataset on it: an SQLite file, or a
// database on the test server (DatasetTest runs its cases on both providers).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "TestStore.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/dataset/MoxAdoTable.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/SysUtils.h"

inline std::string JetConnectionString(const std::string& File) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + File;
}

class DatasetFixture : public ::testing::Test {
 protected:
  virtual TProvider Provider() const { return TProvider::Sqlite; }
  bool OnServer() const { return Provider() == TProvider::Postgres; }
  // Derived fixtures return at once when this is true after SetUp.
  bool NotSetUp() const { return IsSkipped() || HasFatalFailure(); }

  void SetUp() override {
    if (OnServer()) REQUIRE_PG_SERVER();
    Store = std::make_unique<TTestStore>(Provider());
    File = Store->File();
    Direct = Store->Create();
    Exec(
        "CREATE TABLE Table1 (ID COUNTER PRIMARY KEY, ZIP LONGBINARY, [Desc] TEXT(255), Files "
        "MEMO)");
    Db = std::make_unique<TMoxAdoDatabase>();
    Db->SetLoginPrompt(false);
    Db->SetConnectionString(Store->ConnectionString());
    Db->Open();
    T = std::make_unique<TMoxAdoTable>();
    T->SetName("T");
    T->SetDatabase(Db.get());
    T->SetTableName("Table1");
  }
  void TearDown() override {
    T.reset();
    Db.reset();
    Direct.reset();
    Store.reset();
  }

  void Exec(const std::string& Sql) { Direct->Execute(Sql); }
  // Rows with descriptions "r1" .. "rN".
  void AddRows(int N) {
    for (int I = 1; I <= N; ++I)
      Exec("INSERT INTO Table1 ([Desc]) VALUES ('r" + std::to_string(I) + "')");
  }
  // A row written through the services, for values SQL text cannot give alike on
  // every provider (bytes, line breaks).
  void InsertRow(const std::string& Table,
                 const std::vector<std::pair<std::string, Ado::Variant>>& Values) {
    auto Rs = std::make_shared<Ado::Recordset>();
    Rs->Open(Table, Direct, Ado::adOpenKeyset, Ado::adLockOptimistic, Ado::adCmdTable);
    Rs->AddNew();
    for (const auto& [Name, V] : Values) Rs->Fields().Item(Name).SetValue(V);
    Rs->Update();
    Rs->Close();
  }
  // A value as another connection sees it now.
  Ado::Variant Peek(const std::string& Sql) {
    auto Rs = Direct->Execute(Sql);
    if (Rs->IsEOF()) return Ado::Variant::Null();
    return Rs->Fields().Item(0).Value();
  }
  int CountRows() { return Peek("SELECT COUNT(*) FROM Table1").AsInteger(); }

  TempDir Dir;       // scratch files
  std::string File;  // the SQLite provider's database file
  std::unique_ptr<TTestStore> Store;
  std::shared_ptr<Ado::Connection> Direct;
  std::unique_ptr<TMoxAdoDatabase> Db;
  std::unique_ptr<TMoxAdoTable> T;
};

// The fixture of the case tables that run on both providers.
class DatasetTest : public DatasetFixture, public ::testing::WithParamInterface<TProvider> {
 protected:
  TProvider Provider() const override { return GetParam(); }
};
