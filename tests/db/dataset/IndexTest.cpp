// Row order: sort terms, the index of a directly opened table and the index
// definitions read from and created in the database file.
#include <vector>

#include "Fixture.h"
#include "platform/db/DataSource.h"

namespace {

class IndexTest : public DatasetTest {
 protected:
  void SetUp() override {
    DatasetTest::SetUp();
    if (NotSetUp()) return;
    Exec("CREATE TABLE Items (ID COUNTER PRIMARY KEY, Name TEXT(50), Region TEXT(20), Qty LONG)");
    Exec("CREATE INDEX ByRegion ON Items (Region DESC, Name)");
    Exec("CREATE INDEX ByQtyDown ON Items (Qty DESC)");
    for (auto [Name, Region, Qty] : std::vector<std::tuple<const char*, const char*, int>>{
             {"b", "north", 3}, {"a", "south", 1}, {"c", "north", 2}})
      Exec(std::string("INSERT INTO Items (Name, Region, Qty) VALUES ('") + Name + "', '" + Region +
           "', " + std::to_string(Qty) + ")");
    T->SetTableName("Items");
  }

  // The values of one column, in the dataset's row order.
  std::vector<std::string> Column(const std::string& Name) {
    std::vector<std::string> R;
    for (T->First(); !T->Eof(); T->Next()) R.push_back(T->FieldByName(Name)->AsString());
    return R;
  }

  // Index name -> (columns "Name+" / "Name-" in key order) as a fresh connection
  // reads the file.
  std::map<std::string, std::string> IndexesInFile() {
    auto Other = std::make_shared<Ado::Connection>();
    Other->Open(Store->ConnectionString());
    auto Rs = Other->OpenSchema(Ado::adSchemaIndexes,
                                Ado::VarArrayOf({Ado::Variant(), Ado::Variant(), Ado::Variant(),
                                                 Ado::Variant(), Ado::Variant("Items")}));
    std::map<std::string, std::string> R;
    for (; !Rs->IsEOF(); Rs->MoveNext()) {
      std::string& Cols = R[Rs->Fields().Item("INDEX_NAME").Value().AsString()];
      if (!Cols.empty()) Cols += ",";
      Cols += Rs->Fields().Item("COLUMN_NAME").Value().AsString();
      Cols += Rs->Fields().Item("COLLATION").Value().AsInteger() == 1 ? "+" : "-";
    }
    return R;
  }
};

TEST_P(IndexTest, SortedByReordersAnOpenTableAndClearsTheIndex) {
  T->SetTableType(adCmdTableDirect);
  T->SetIndexName("ByQtyDown");
  T->Open();
  EXPECT_EQ(Column("Qty"), (std::vector<std::string>{"3", "2", "1"}));
  TStringList Terms;
  Terms.SetText("Name DESC");
  T->SetSortedBy(Terms);
  EXPECT_EQ(T->IndexName(), "");
  EXPECT_EQ(T->SortedByText(), "Name DESC ");
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "c");
  EXPECT_EQ(Column("Name"), (std::vector<std::string>{"c", "b", "a"}));
  Terms.SetText("Region\r\nName DESC");
  T->SetSortedBy(Terms);
  EXPECT_EQ(T->SortedByText(), "Region, Name DESC ");
  EXPECT_EQ(Column("Name"), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_P(IndexTest, IndexNameClearsSortedByOnDirectTablesOnly) {
  const char* Refusal = "Indexes can be set only on Standard Tables!";
  // A table opened through a statement has no index to choose: open or closed.
  T->SortedBy().SetText("Name");
  try {
    T->SetIndexName("ByRegion");
    ADD_FAILURE();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), Refusal);
  }
  T->Open();
  EXPECT_THROW(T->SetIndexName("ByRegion"), EDatabaseError);
  T->SetIndexName("");  // clearing is always allowed
  EXPECT_EQ(T->SortedBy().Text(), "Name\r\n");
  T->Close();

  T->SetTableType(adCmdTableDirect);
  T->SortedBy().SetText("Name");
  T->SetIndexName("ByRegion");
  EXPECT_EQ(T->SortedBy().Count(), 0);
  T->Open();
  EXPECT_EQ(T->IndexName(), "ByRegion");
  // Region descending, then name ascending.
  EXPECT_EQ(Column("Name"), (std::vector<std::string>{"a", "b", "c"}));
  T->SortedBy().SetText("Name");
  T->SetIndexName("ByQtyDown");
  EXPECT_EQ(T->SortedBy().Count(), 0);
  EXPECT_EQ(T->FieldByName("Qty")->AsInteger(), 3);
  EXPECT_EQ(Column("Qty"), (std::vector<std::string>{"3", "2", "1"}));
}

TEST_P(IndexTest, IndexFieldCountFollowsTheIndexSchema) {
  T->SetTableType(adCmdTableDirect);
  EXPECT_EQ(T->IndexFieldCount(), 0);
  T->SetIndexName("ByRegion");
  T->SetIndexFieldCount(7);
  EXPECT_EQ(T->IndexFieldCount(), 2);
  EXPECT_EQ(T->IndexFields().Text(), "Region\r\nName\r\n");
  T->SetIndexName("PrimaryKey");
  EXPECT_EQ(T->IndexFieldCount(), 1);
  Db->Close();
  EXPECT_EQ(T->IndexFieldCount(), 0);
}

TEST_P(IndexTest, IndexDefinitionsAreReadWithTheirDirections) {
  T->UpdateIndexDefs();
  TIndexDefs& Defs = T->IndexDefs();
  ASSERT_EQ(Defs.Count(), 3);
  TIndexDef* Pk = Defs.Find("PrimaryKey");
  EXPECT_EQ(Pk->Fields(), "ID");
  EXPECT_EQ(Pk->Options(), unsigned(ixPrimary | ixUnique));
  TIndexDef* Mixed = Defs.Find("ByRegion");
  EXPECT_EQ(Mixed->Fields(), "Name");
  EXPECT_EQ(Mixed->DescFields(), "Region");
  EXPECT_EQ(Mixed->Options(), 0u);
  // Every column descending: the descending option and no ascending fields.
  TIndexDef* Down = Defs.Find("ByQtyDown");
  EXPECT_EQ(Down->Fields(), "");
  EXPECT_EQ(Down->DescFields(), "Qty");
  EXPECT_EQ(Down->Options(), unsigned(ixDescending));
  EXPECT_NE(dynamic_cast<TMoxAdoIndexDefs*>(&Defs), nullptr);
}

TEST_P(IndexTest, MissingIndexesAreCreatedAndExistingOnesKept) {
  T->SetTableType(adCmdTableDirect);
  T->Open();
  TIndexDefs& Defs = T->IndexDefs();
  Defs.Clear();
  Defs.Add("ByName", "Name", ixUnique);
  TIndexDef* Mixed = Defs.Add("ByNameQty", "Name", 0);
  Mixed->SetDescFields("Qty");
  // A field the dataset lacks: nothing is created and nothing raised.
  Defs.Add("ByGhost", "Ghost", 0);
  T->UpdateIndexDefs();
  EXPECT_TRUE(T->Active());

  auto InFile = IndexesInFile();
  EXPECT_EQ(InFile["ByName"], "Name+");
  EXPECT_EQ(InFile["ByNameQty"], "Name+,Qty-");
  EXPECT_EQ(InFile.count("ByGhost"), 0u);
  // Indexes the definitions did not name stay.
  EXPECT_EQ(InFile["ByRegion"], "Region-,Name+");
  EXPECT_EQ(InFile["ByQtyDown"], "Qty-");

  // The definitions now mirror the file.
  EXPECT_EQ(Defs.Count(), 5);
  EXPECT_LT(Defs.IndexOf("ByGhost"), 0);
  EXPECT_EQ(Defs.Find("ByName")->Options(), unsigned(ixUnique));
  EXPECT_EQ(Defs.Find("ByNameQty")->DescFields(), "Qty");
  EXPECT_GE(Defs.IndexOf("ByRegion"), 0);

  // The unique index is in force for writers.
  EXPECT_THROW(Exec("INSERT INTO Items (Name) VALUES ('a')"), Exception);
}

TEST_P(IndexTest, AFailingCreationReopensAndReloads) {
  T->SetTableType(adCmdTableDirect);
  T->Open();
  T->IndexDefs().Clear();
  // Two rows share the region "north".
  T->IndexDefs().Add("OneRegion", "Region", ixUnique);
  EXPECT_THROW(T->UpdateIndexDefs(), Exception);
  EXPECT_TRUE(T->Active());
  EXPECT_EQ(T->RecordCount(), 3);
  EXPECT_LT(T->IndexDefs().IndexOf("OneRegion"), 0);
  EXPECT_EQ(T->IndexDefs().Count(), 3);
  EXPECT_EQ(IndexesInFile().count("OneRegion"), 0u);
}

}  // namespace

MOX_BOTH_PROVIDERS(IndexTest);
