// Faults found by the callers of the database services.
#include "AdoFixture.h"

using namespace Ado;

TEST_F(AdoTest, LongTextColumnsKeepTheirDefault) {
  Catalog Cat;
  auto C = Cat.Create(Cs());
  C->Execute(
      "CREATE TABLE T (ID COUNTER, Notes MEMO DEFAULT 'x', Body LONGTEXT DEFAULT 'y' NOT NULL, "
      "Tag TEXT(10))");
  C->Execute("ALTER TABLE T ADD COLUMN More MEMO DEFAULT 'z'");
  C->Execute("INSERT INTO T (Tag) VALUES ('a')");
  auto R = OpenTable(C, "T");
  ASSERT_FALSE(R->IsEOF());
  EXPECT_EQ(R->Fields()["Notes"].Value().AsString(), "x");
  EXPECT_EQ(R->Fields()["Body"].Value().AsString(), "y");
  EXPECT_EQ(R->Fields()["More"].Value().AsString(), "z");
  EXPECT_EQ(R->Fields()["Notes"].Type(), adLongVarWChar);
  Catalog Read;
  Read.SetActiveConnection(C);
  Table& T = Read.Tables()["T"];
  EXPECT_EQ(T.Columns()["Notes"].Properties()["Default"].Value().AsString(), "\"x\"");
  EXPECT_EQ(T.Columns()["Body"].Properties()["Default"].Value().AsString(), "\"y\"");
  EXPECT_FALSE(T.Columns()["Body"].Properties()["Nullable"].Value().AsBoolean());
}

// Moves skip the scan for removed rows when none were removed since the last one:
// removals through a clone, in a batch, or found on Resync must still be seen.
TEST_F(AdoTest, RowsRemovedElsewhereVanishFromEveryCursor) {
  auto C = CreateDemo(6);
  auto Ids = [](Recordset& R) {
    std::vector<int> V;
    for (R.MoveFirst(); !R.IsEOF(); R.MoveNext()) V.push_back(R.Fields()["ID"].Value().AsInteger());
    return V;
  };
  auto R = OpenTable(C);
  R->SetFilter(Variant("ID <> 2"));
  EXPECT_EQ(Ids(*R), (std::vector<int>{1, 3, 4, 5, 6}));
  R->MoveLast();
  Variant Last = R->Bookmark();
  auto K = R->Clone();
  K->MoveFirst();
  K->Move(2);
  EXPECT_EQ(K->Fields()["ID"].Value().AsInteger(), 3);
  K->Delete();
  EXPECT_EQ(R->RecordCount(), 4);
  EXPECT_EQ(Ids(*R), (std::vector<int>{1, 4, 5, 6}));
  R->SetBookmark(Last);
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 6);
  EXPECT_EQ(R->AbsolutePosition(), 4);

  // Gone from the file through another connection: found by Resync of a clone.
  Connect()->Execute("DELETE FROM Table1 WHERE ID = 5");
  K->Resync();
  EXPECT_EQ(Ids(*R), (std::vector<int>{1, 4, 6}));
  R->SetFilter(Variant(adFilterNone));
  EXPECT_EQ(Ids(*R), (std::vector<int>{1, 2, 4, 6}));

  // Batch deletions leave the order at once and come back when cancelled.
  auto B = OpenTable(C, "Table1", adUseClient, adLockBatchOptimistic);
  B->MoveFirst();
  B->Delete();
  B->MoveNext();
  EXPECT_EQ(B->Fields()["ID"].Value().AsInteger(), 2);
  EXPECT_EQ(B->RecordCount(), 3);
  B->CancelBatch();
  EXPECT_EQ(Ids(*B), (std::vector<int>{1, 2, 4, 6}));
}
