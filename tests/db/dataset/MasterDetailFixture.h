// A master table of customers and a detail table of their order lines.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "Fixture.h"
#include "platform/db/DataSource.h"

// Prepares master T and detail D on the same database, both closed. Source points at T, but D is
// not linked to it here, so a test must make the link itself.
class MasterDetailTest : public DatasetTest {
 protected:
  void SetUp() override {
    DatasetTest::SetUp();
    if (NotSetUp()) return;
    Exec("CREATE TABLE Customers (ID COUNTER PRIMARY KEY, Name TEXT(50))");
    Exec("CREATE TABLE Lines (ID COUNTER PRIMARY KEY, Customer TEXT(50), Item TEXT(50), Qty LONG)");
    // Two names contain quotes, which QuoteSqlString must escape for the INSERT to stay valid.
    for (const char* Name : {"ann", "O'Brien", "x' OR 'a'='a", "zed"})
      Exec("INSERT INTO Customers (Name) VALUES ('" + QuoteSqlString(Name) + "')");
    for (auto [Customer, Item, Qty] :
         std::vector<std::tuple<const char*, const char*, int>>{{"ann", "pen", 1},
                                                                {"ann", "ink", 5},
                                                                {"O'Brien", "cap", 2},
                                                                {"zed", "box", 7},
                                                                {"ann", "pad", 3}})
      Exec("INSERT INTO Lines (Customer, Item, Qty) VALUES ('" + QuoteSqlString(Customer) + "', '" +
           Item + "', " + std::to_string(Qty) + ")");
    T->SetTableName("Customers");
    T->SortedBy().SetText("ID");
    Source.SetDataSet(T.get());
    D = std::make_unique<TMoxAdoTable>();
    D->SetName("D");
    D->SetDatabase(Db.get());
    D->SetTableName("Lines");
    // Sorting makes the expected order independent of insertion: ann's pen, ink, pad read as ink,
    // pad, pen.
    D->SortedBy().SetText("Item");
  }
  void TearDown() override {
    // D uses Db, so it goes before the base class destroys the connection.
    D.reset();
    DatasetTest::TearDown();
  }

  // The detail's items in row order.
  std::vector<std::string> Items() {
    std::vector<std::string> R;
    for (D->First(); !D->Eof(); D->Next()) R.push_back(D->FieldByName("Item")->AsString());
    // Reading moved the cursor to the end; the detail is left on its first row.
    D->First();
    return R;
  }
  void GoToCustomer(const std::string& Name) {
    // A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(T->Active());
    for (T->First(); !T->Eof(); T->Next())
      if (T->FieldByName("Name")->AsString() == Name) return;
    FAIL() << Name;
  }

  TDataSource Source;
  std::unique_ptr<TMoxAdoTable> D;
};

using Strings = std::vector<std::string>;
