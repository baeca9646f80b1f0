// A real database file with the demo's table and a dataset on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TempDir.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/dataset/MoxAdoTable.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/SysUtils.h"

inline std::string JetConnectionString(const std::string& File) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + File;
}

class DatasetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Ado::Catalog Cat;
    Direct = Cat.Create(JetConnectionString(File));
    Exec(
        "CREATE TABLE Table1 (ID COUNTER PRIMARY KEY, ZIP LONGBINARY, [Desc] TEXT(255), Files "
        "MEMO)");
    Db = std::make_unique<TMoxAdoDatabase>();
    Db->SetLoginPrompt(false);
    Db->SetConnectionString(JetConnectionString(File));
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
  }

  void Exec(const std::string& Sql) { Direct->Execute(Sql); }
  // Rows with descriptions "r1" .. "rN".
  void AddRows(int N) {
    for (int I = 1; I <= N; ++I)
      Exec("INSERT INTO Table1 ([Desc]) VALUES ('r" + std::to_string(I) + "')");
  }
  // A value as another connection sees it now.
  Ado::Variant Peek(const std::string& Sql) {
    auto Rs = Direct->Execute(Sql);
    if (Rs->IsEOF()) return Ado::Variant::Null();
    return Rs->Fields().Item(0).Value();
  }
  int CountRows() { return Peek("SELECT COUNT(*) FROM Table1").AsInteger(); }

  TempDir Dir;
  std::string File = Dir / "db.mdb";
  std::shared_ptr<Ado::Connection> Direct;
  std::unique_ptr<TMoxAdoDatabase> Db;
  std::unique_ptr<TMoxAdoTable> T;
};
