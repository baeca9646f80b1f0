// The criteria language, and filter, sort, find, index seek and clones on it.
#include "AdoFixture.h"

using namespace Ado;

namespace {
// Runs criteria texts against a small table and checks which rows answer and in which order. The
// CriteriaTest fixture builds the same four rows before each of its tests, so an expected list
// such as {1, 3} means the same rows throughout. A text goes through SetFilter or Find; for
// filters, sorts and indexes a helper then walks the recordset and collects the IDs, which moves
// the cursor, so tests about position read the ID field directly. The last test calls LikeMatch
// alone, without a table.
struct CriteriaCase {
  const char* Text;
  std::vector<int> Ids;  // rows (by ID) that match
};

// Rows: ID, Desc, Files, Num, When, Flag.
class CriteriaTest : public AdoTest {
 protected:
  std::shared_ptr<Connection> C;
  void SetUp() override {
    C = CreateDemo();
    C->Execute(
        "CREATE TABLE F (ID COUNTER, [Desc] TEXT(50), Files MEMO, Num DOUBLE, [When] DATETIME, "
        "Flag YESNO, [a-b] LONG)");
    // The INSERT leaves out ID, so the COUNTER column numbers these rows 1 to 4 in this order;
    // reordering them would break the expected lists below.
    const char* Rows[] = {
        "('Alpha', 'a.txt' || char(13) || 'b.zip', 1.5, '2005-03-14 10:30:00', 1, 1)",
        "('beta', 'readme.md', -2, '2005-03-15 00:00:00', 0, 2)",
        "('O''Brien', NULL, 10, NULL, 1, 3)",
        "(NULL, 'x%y.txt', 100, '2010-01-01 12:00:00', 0, NULL)",
    };
    for (auto* R : Rows)
      C->Execute(std::string("INSERT INTO F ([Desc], Files, Num, [When], Flag, [a-b]) VALUES ") +
                 R);
  }
  std::vector<int> Ids(Recordset& R) {
    std::vector<int> Out;
    // Visits the rows in the current filter, sort or index order and ends at EOF, so a caller must
    // move again before it reads a field.
    for (R.MoveFirst(); !R.IsEOF(); R.MoveNext())
      Out.push_back(R.Fields()["ID"].Value().AsInteger());
    return Out;
  }
};
}  // namespace

TEST_F(CriteriaTest, FilterSelectsTheRowsTheCriteriaDescribe) {
  // AND binds tighter than OR: 'ID = 1 OR ID = 2 AND Num = 10' gives row 1, because row 2 has Num
  // -2, while taking OR first would give no row. A NULL fails an ordinary comparison, so row 3
  // with its NULL date is absent from 'When >= #3/15/2005#'.
  const CriteriaCase Cases[] = {
      {"ID = 2", {2}},
      {"(ID = 2)", {2}},
      {"ID <> 2", {1, 3, 4}},
      {"ID >= 3", {3, 4}},
      {"Num < 0", {2}},
      {"Num <= 1.5 AND Num > -3", {1, 2}},
      {"Desc = 'alpha'", {1}},  // text compares without regard to case
      {"[Desc] = 'O''Brien'", {3}},
      {"\"Desc\" LIKE 'b%'", {2}},
      {"Desc LIKE '*ph*'", {1}},
      {"FILES LIKE '%.zip%'", {1}},
      {"Files LIKE '%x[%]y%'", {4}},  // [%] is a literal percent sign
      {"Desc = NULL", {4}},
      {"Desc <> NULL", {1, 2, 3}},
      {"Desc IS NULL OR Files IS NULL", {3, 4}},
      {"When = #03/14/2005 10:30:00#", {1}},
      {"When >= #3/15/2005#", {2, 4}},
      {"Flag = True", {1, 3}},
      {"Flag = False AND NOT (ID = 4)", {2}},
      {"ID = 1 OR ID = 2 AND Num = 10", {1}},
      {"(ID = 1 OR ID = 2) AND Num = -2", {2}},
      {"[a[-]b] = 2", {2}},
      {"ID = '3'", {3}},
  };
  auto R = OpenTable(C, "F");
  for (auto& K : Cases) {
    // A new filter replaces the one before it, so each case is judged against the full table and
    // not against the rows left by the previous case.
    R->SetFilter(Variant(K.Text));
    EXPECT_EQ(Ids(*R), K.Ids) << K.Text;
    EXPECT_EQ(R->RecordCount(), static_cast<int>(K.Ids.size())) << K.Text;
  }
  // The number 0 removes the filter, and Filter() then reports that number instead of the last
  // criteria text.
  R->SetFilter(Variant(0));
  EXPECT_EQ(R->RecordCount(), 4);
  EXPECT_EQ(R->Filter().AsInteger(), 0);
}

TEST_F(CriteriaTest, MalformedCriteriaNameTheFaultAndLeaveTheFilter) {
  // Positions in the messages count from 1, and the end of the text is one past its last
  // character: 'ID =' has four characters, so its missing value is reported at position 5.
  struct Bad {
    const char* Text;
    const char* Message;
  } Cases[] = {
      {"()", "Filter criteria: expected a field name, found ')' at position 2"},
      {"ID =", "Filter criteria: expected a value after '=', found end of text at position 5"},
      {"ID 3",
       "Filter criteria: expected a comparison operator after 'ID', found '3' at position 4"},
      {"(ID = 1",
       "Filter criteria: missing ')' for the '(' at position 1, found end of text at position 8"},
      {"Desc = 'abc", "Filter criteria: unterminated text value at position 8"},
      {"When = #13/45/2005#", "Filter criteria: '#13/45/2005#' is not a date at position 8"},
      {"ID = 1 ID = 2", "Filter criteria: unexpected 'ID' at position 8"},
      {"ID LIKE 5", "Filter criteria: LIKE needs a text pattern at position 9"},
      {"ID < NULL", "Filter criteria: NULL can only be compared with = or <> at position 6"},
      {"ID = 1; DROP TABLE F", "Filter criteria: unexpected character ';' at position 7"},
      {"Nope = 1", "Filter criteria: unknown field 'Nope'"},
  };
  auto R = OpenTable(C, "F");
  // This filter leaves one row. A rejected text must not clear it, which would bring the count
  // back to 4.
  R->SetFilter(Variant("ID = 2"));
  for (auto& K : Cases) {
    EXPECT_EQ(OleMessage([&] { R->SetFilter(Variant(K.Text)); }), K.Message) << K.Text;
    EXPECT_EQ(R->RecordCount(), 1) << "filter changed by " << K.Text;
  }
  EXPECT_EQ(C->Errors()[0].Description, Cases[std::size(Cases) - 1].Message);
  // The text also lacks 500 closing brackets, but the depth limit has to answer first, while the
  // parser is still going down.
  std::string Deep(500, '(');
  EXPECT_NE(OleMessage([&] { R->SetFilter(Variant(Deep + "ID = 1")); }).find("nested too deeply"),
            std::string::npos);
}

TEST_F(CriteriaTest, FilterOnLongTextReadsValuesFromTheFile) {
  auto R = OpenTable(C, "F");
  // Without the long flag on Files, the filters below would not test long values at all.
  ASSERT_TRUE(R->Fields()["Files"].Attributes() & adFldLong);
  R->SetFilter(Variant("Files LIKE '%README%'"));
  EXPECT_EQ(Ids(*R), std::vector<int>{2});
  // Rows 1 and 4 both contain 'txt'; Num 1.5 then rules out row 1.
  R->SetFilter(Variant("Files LIKE '%txt%' AND Num > 50"));
  EXPECT_EQ(Ids(*R), std::vector<int>{4});
}

TEST_F(CriteriaTest, SortOrdersByColumnsAndKeepsNullsFirst) {
  auto R = OpenTable(C, "F");
  R->SetSort("Desc");
  EXPECT_EQ(Ids(*R), (std::vector<int>{4, 1, 2, 3}));
  // The second column decides within equal flags: rows 1 and 3 are True with Num 1.5 and 10, then
  // rows 2 and 4 are False with -2 and 100.
  R->SetSort("Flag DESC, [Num] ASC");
  EXPECT_EQ(Ids(*R), (std::vector<int>{1, 3, 2, 4}));
  // A filter set after a sort keeps the sort order, and clearing the sort further down keeps the
  // filter.
  R->SetFilter(Variant("ID <> 1"));
  EXPECT_EQ(Ids(*R), (std::vector<int>{3, 2, 4}));
  R->SetSort("");
  EXPECT_EQ(Ids(*R), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(OleCode([&] { R->SetSort("Nope"); }), adErrItemNotFound);
  auto S = OpenTable(C, "F", adUseServer);
  EXPECT_EQ(OleCode([&] { S->SetSort("ID"); }), adErrFeatureNotAvailable);
}

TEST_F(CriteriaTest, FindSearchesFromTheCurrentRowInBothDirections) {
  auto R = OpenTable(C, "F");
  // With no skip count the search includes the current row, so row 1 finds itself; a skip of 1 is
  // needed to go on to the next match.
  R->Find("Flag = True");
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 1);
  R->Find("Flag = True", 1);
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 3);
  R->Find("Flag = True", 1);
  EXPECT_TRUE(R->IsEOF());
  R->MoveLast();
  R->Find("Num > 0", 0, adSearchBackward);
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 4);
  R->Find("Num > 0", 1, adSearchBackward);
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 3);
  // A failed backward search ends at BOF, as a failed forward one ends at EOF.
  R->Find("Desc = 'none'", 0, adSearchBackward);
  EXPECT_TRUE(R->IsBOF());
  EXPECT_EQ(OleCode([&] { R->Find("Num >"); }), adErrInvalidArgument);
}

TEST_F(CriteriaTest, ClonesHaveTheirOwnPositionAndFilterAndShareRows) {
  auto R = OpenTable(C, "F");
  R->MoveLast();
  auto K = R->Clone(adLockReadOnly);
  EXPECT_EQ(K->LockType(), adLockReadOnly);
  // The clone starts on its first row although the source stands on row 4.
  EXPECT_EQ(K->Fields()["ID"].Value().AsInteger(), 1);
  K->SetFilter(Variant("Num > 5"));
  EXPECT_EQ(K->RecordCount(), 2);
  EXPECT_EQ(R->RecordCount(), 4);
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 4);
  Variant B = K->Bookmark();
  R->SetBookmark(B);  // bookmarks are shared between a recordset and its clones
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), K->Fields()["ID"].Value().AsInteger());
  EXPECT_EQ(OleCode([&] { K->Fields()["Num"].SetValue(Variant(1)); }), adErrFeatureNotAvailable);
  // After the bookmark R stands on the clone's row, so the clone must show this change without
  // being requeried.
  R->Fields()["Num"].SetValue(Variant(7.0));
  R->Update();
  EXPECT_EQ(K->Fields()["Num"].Value().AsDouble(), 7.0);
}

TEST_F(CriteriaTest, IndexAndSeekOnATableOpenedDirectly) {
  C->Execute("CREATE INDEX ByNum ON F (Num DESC)");
  C->Execute("CREATE INDEX ByDesc ON F ([Desc])");
  auto R = OpenTable(C, "F", adUseServer, adLockOptimistic, adCmdTableDirect);
  R->SetIndex("ByNum");
  // The index is descending, so the order by Num is 100, 10, 1.5, -2.
  EXPECT_EQ(Ids(*R), (std::vector<int>{4, 3, 1, 2}));
  R->Seek(Variant(10.0));
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 3);
  R->Seek(Variant(11.0));
  EXPECT_TRUE(R->IsEOF());
  // 'After' follows the index order: in a descending index the key after the absent 11 is 10,
  // which is row 3.
  R->Seek(Variant(11.0), adSeekAfterEQ);
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 3);
  R->SetIndex("ByDesc");
  R->Seek(VarArrayOf({Variant("BETA")}));
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 2);
  R->SetIndex("PrimaryKey");
  R->Seek(Variant(4));
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 4);
  EXPECT_EQ(OleCode([&] { R->SetIndex("Nope"); }), adErrItemNotFound);
  // The same table opened with the helper's default options refuses an index.
  auto Plain = OpenTable(C, "F");
  EXPECT_EQ(OleCode([&] { Plain->SetIndex("ByNum"); }), adErrFeatureNotAvailable);
}

TEST(LikeMatchTest, WildcardsAtAnyPlace) {
  // Some cases need a second try after a partial match: in 'abcabd' the pattern '%abd' fails at
  // the first 'ab' and must match at the fourth character.
  struct Case {
    const char* Text;
    const char* Pattern;
    bool Match;
  } Cases[] = {{"hello.zip", "%.ZIP", true},
               {"hello.zip", "h*o*", true},
               {"hello", "%ell%", true},
               {"hello", "%elo%", false},
               {"", "%", true},
               {"abc", "abc", true},
               {"abc", "ab", false},
               {"aXbXc", "a%b%c", true},
               {"abcabd", "%abd", true},
               {"ab", "a%b%c", false},
               {"x NNneEDLE y", "%needle%", true},
               {"nnneedl", "%needle%", false},
               {"ne", "%needle%", false},
               {"aAbB", "%AB%", true}};
  for (auto& K : Cases)
    EXPECT_EQ(LikeMatch(K.Text, K.Pattern), K.Match) << K.Text << " " << K.Pattern;
}
