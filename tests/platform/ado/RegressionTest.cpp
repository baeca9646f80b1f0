// Faults found by the callers of the database services: defaults of long text columns
// written by SQL, moves after removals, and quoted values in connection strings.
#include <sys/stat.h>

#include "AdoFixture.h"
#include "platform/ado/Sql.h"
#include "platform/ado/ValueStream.h"
#include "platform/ado/detail/Internal.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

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

// A database in a folder whose name needs quoting in a connection string.
TEST_F(AdoTest, QuotedDataSourceValuesAreUnquoted) {
  struct Case {
    const char* Folder;
    char Quote;
  };
  const Case Cases[] = {{"semi;colon", '"'},     {"double\"quote", '"'}, {"both\";x", '"'},
                        {"single'quote;", '\''}, {"blank at end ", '"'}, {"eq=sign", '\''}};
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Folder);
    std::string Folder = Dir / K.Folder;
    ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);
    std::string Path = Folder + "/db.mdb";
    {
      Catalog Cat;
      Cat.Create(Cs(Dir / "plain.mdb"))->Close();
      ASSERT_EQ(rename((Dir / "plain.mdb").c_str(), Path.c_str()), 0);
    }
    std::string Value = std::string(1, K.Quote);
    for (char C : Path) {
      if (C == K.Quote) Value += C;
      Value += C;
    }
    Value += K.Quote;
    Connection Conn;
    Conn.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Value + ";Mode=Share Deny None");
    EXPECT_TRUE(Conn.IsOpen());
    EXPECT_EQ(Conn.Properties()["Data Source"].Value().AsString(), Path);
    EXPECT_EQ(Conn.Mode(), adModeShareDenyNone);
    // The string given back opens the same file again.
    Connection Again;
    Again.Open(Conn.ConnectionString());
    EXPECT_EQ(Again.Properties()["Data Source"].Value().AsString(), Path);
    EXPECT_EQ(Detail::ConnectionItem(Conn.ConnectionString(), "Data Source"), Path);
    // Compaction reads both files from quoted values too.
    std::string CopyValue = Value.substr(0, Value.size() - 5) + "2.mdb" + Value.back();
    JetEngine().CompactDatabase("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Value,
                                "Data Source=" + CopyValue + ";Provider=Microsoft.Jet.OLEDB.4.0");
    EXPECT_TRUE(FileExists(Folder + "/db2.mdb"));
  }
}

TEST(ConnectionString, QuotesOnlyCountAtTheStartOfAValue) {
  auto Items = Ado::Detail::SplitConnectionString(
      "Provider=X; Data Source = C:\\O'Brien\\a.mdb ;Extended Properties=\"a=1;b=\"\"2\"\"\";"
      "User ID='it''s';Password=");
  ASSERT_EQ(Items.size(), 5u);
  EXPECT_EQ(Items[1].first, "Data Source");
  EXPECT_EQ(Items[1].second, "C:\\O'Brien\\a.mdb");
  EXPECT_EQ(Items[2].second, "a=1;b=\"2\"");
  EXPECT_EQ(Items[3].second, "it's");
  EXPECT_EQ(Items[4].second, "");
}

// A doubled closing sign inside quotes is one sign of the name; text that is not
// one quoted name only loses its outer signs, as before.
TEST(QuotedNames, UnquoteUndoublesTheClosingSign) {
  const struct {
    const char* Text;
    const char* Name;
    bool Quoted;
  } Cases[] = {
      {"[we]]ird]", "we]ird", true},
      {" [a]]]]b] ", "a]]b", true},
      {"\"say \"\"hi\"\"\"", "say \"hi\"", true},
      {"`x``y`", "x`y", true},
      {"[plain]", "plain", true},
      {"plain", "plain", false},
      {"[a].[b]", "a].[b", false},
      {"[a]b]", "a]b", false},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(Ado::UnquoteName(C.Text), C.Name) << C.Text;
    char Open = Trim(C.Text)[0], Close = Open == '[' ? ']' : Open;
    EXPECT_EQ(Ado::IsQuotedName(C.Text, Open, Close), C.Quoted) << C.Text;
  }
  EXPECT_EQ(Ado::QuotedNameEnd("[we]]ird] x", 0, ']'), 8u);
  EXPECT_EQ(Ado::QuotedNameEnd("[open", 0, ']'), std::string::npos);
}

// The row-changed failure is told by its code: other concurrency failures share
// the error code, and a message with the same words is not it.
TEST(RowChanged, IsToldByItsCodeNotItsText) {
  try {
    Ado::RaiseRowChanged("test");
    FAIL() << "did not raise";
  } catch (const EOleException& E) {
    EXPECT_TRUE(Ado::IsRowChanged(E));
    EXPECT_EQ(E.ErrorCode(), Ado::DB_E_CONCURRENCYVIOLATION);
    EXPECT_EQ(E.Message(), Ado::kRowChanged);
  }
  EXPECT_FALSE(Ado::IsRowChanged(EOleException(Ado::kRowChanged, Ado::DB_E_CONCURRENCYVIOLATION)));
  EXPECT_FALSE(Ado::IsRowChanged(
      EOleException("Row cannot be located for updating.", Ado::DB_E_CONCURRENCYVIOLATION)));
}
