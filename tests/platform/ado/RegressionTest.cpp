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
