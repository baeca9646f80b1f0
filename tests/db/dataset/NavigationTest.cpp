// Moves, record numbers and counts, bookmarks and row filters.
#include <cstring>

#include "Fixture.h"

// Checks where the dataset T stands after moves, bookmark jumps and filter changes, and what it
// reports as record number and count. AddRows fills Table1 before the open with rows whose Desc
// reads r1, r2 and so on, so the row reached can be told from its text and compared with RecNo.
// Under a filter, numbers and counts refer to the visible rows. The last cases cover blob display,
// a forward-only cursor and the sort text.
TEST_P(DatasetTest, AnEmptyTableHasNoRows) {
  T->Open();
  T->First();
  T->Last();
  EXPECT_TRUE(T->IsEmpty());
  EXPECT_TRUE(T->Bof());
  EXPECT_TRUE(T->Eof());
  EXPECT_EQ(T->RecordCount(), 0);
  // Record numbers start at 1, and -1 says there is no current row.
  EXPECT_EQ(T->RecNo(), -1);
  EXPECT_EQ(T->Bookmark(), "");
}

TEST_P(DatasetTest, MovesKeepRecordNumbers) {
  AddRows(7);
  T->Open();
  EXPECT_EQ(T->RecNo(), 1);
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "r1");
  T->MoveBy(3);
  EXPECT_EQ(T->RecNo(), 4);
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "r4");
  T->Last();
  EXPECT_EQ(T->RecNo(), T->RecordCount());
  EXPECT_EQ(T->RecNo(), 7);
  // Stepping past the end sets Eof but leaves r7 current, so the two Prior calls below go to 6 and
  // then 5.
  T->Next();
  EXPECT_TRUE(T->Eof());
  EXPECT_EQ(T->RecNo(), 7);
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "r7");
  T->Prior();
  T->Prior();
  EXPECT_EQ(T->RecNo(), 5);
  T->SetRecNo(2);
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "r2");
  T->First();
  T->Prior();
  EXPECT_TRUE(T->Bof());
  EXPECT_EQ(T->RecNo(), 1);
}

TEST_P(DatasetTest, TheRecordCountIsCachedUntilRefresh) {
  AddRows(3);
  T->Open();
  EXPECT_EQ(T->RecordCount(), 3);
  Exec("DELETE FROM Table1 WHERE [Desc] = 'r3'");  // another connection
  EXPECT_EQ(T->RecordCount(), 3);
  T->Refresh();
  EXPECT_EQ(T->RecordCount(), 2);
}

TEST_P(DatasetTest, BookmarksComeBackToTheirRow) {
  AddRows(8);
  T->Open();
  T->SetRecNo(5);
  TBookmark B = T->Bookmark();
  // A bookmark is eight raw bytes holding a double, which is how the forged one below is put
  // together.
  ASSERT_EQ(B.size(), 8u);
  T->Last();
  T->GotoBookmark(B);
  EXPECT_EQ(T->RecNo(), 5);
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "r5");
  EXPECT_TRUE(T->BookmarkValid(B));
  // An empty bookmark sorts after a set one, and two empty ones are equal.
  EXPECT_EQ(T->CompareBookmarks(B, ""), -1);
  EXPECT_EQ(T->CompareBookmarks("", B), 1);
  EXPECT_EQ(T->CompareBookmarks("", ""), 0);

  // A value this dataset never handed out is refused, even one the provider knows.
  T->First();
  // Built from the provider's own value for the first row, so neither size nor layout gives it
  // away. It has to be refused because T did not hand it out.
  double Other = T->Recordset()->Bookmark().AsDouble() + 1;
  std::string Forged(8, '\0');
  std::memcpy(Forged.data(), &Other, 8);
  try {
    T->GotoBookmark(Forged);
    ADD_FAILURE();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), "Invalid Bookmark!");
  }
  EXPECT_FALSE(T->BookmarkValid(Forged));
  // The refused jump leaves the current row alone.
  EXPECT_EQ(T->RecNo(), 1);

  // A filter change does not invalidate a bookmark whose row is still visible.
  T->SetFilter("[Desc] >= 'r3'");
  T->SetFiltered(true);
  T->GotoBookmark(B);
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "r5");
  // The filter shows r3 to r8, so r5 is now the third visible row although its bookmark was taken
  // at number 5.
  EXPECT_EQ(T->RecNo(), 3);
  T->Close();
  try {
    T->SetBookmark(B);
    ADD_FAILURE();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), "Cannot goto Bookmark - Table is not Active");
  }
}

TEST_P(DatasetTest, OnFilterRecordCountsAndNumbersAcceptedRows) {
  AddRows(9);
  T->Open();
  int Seen = 0;
  T->SetOnFilterRecord([&](TDataSet* DS, bool& Accept) {
    ++Seen;
    // Accepts odd IDs: 1, 3, 5, 7 and 9 of the nine rows, hence the count of 5.
    Accept = DS->FieldByName("ID")->AsInteger() % 2 == 1;
  });
  T->SetFiltered(true);
  EXPECT_GT(Seen, 0);
  EXPECT_EQ(T->RecordCount(), 5);
  std::vector<std::string> Names;
  for (T->First(); !T->Eof(); T->Next()) {
    Names.push_back(T->FieldByName("Desc")->AsString());
    // Numbers run over accepted rows without gaps: r5 is the third one accepted and has number 3.
    EXPECT_EQ(T->RecNo(), static_cast<int>(Names.size()));
  }
  EXPECT_EQ(Names, (std::vector<std::string>{"r1", "r3", "r5", "r7", "r9"}));
  T->SetFiltered(false);
  EXPECT_EQ(T->RecordCount(), 9);
}

TEST_P(DatasetTest, FilterTextGoesToTheRecordset) {
  AddRows(5);
  T->Open();
  T->SetFilter("[Desc] = 'r2' OR [Desc] = 'r4'");
  EXPECT_EQ(T->RecordCount(), 5);  // not filtered yet
  T->SetFiltered(true);
  EXPECT_EQ(T->FilterType(), adFilterSQL);
  EXPECT_EQ(T->RecordCount(), 2);
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "r2");
  // The broken condition is refused, and the text set before it stays in force.
  EXPECT_ANY_THROW(T->SetFilter("[Desc] = "));
  EXPECT_EQ(T->Filter(), "[Desc] = 'r2' OR [Desc] = 'r4'");
  T->SetFiltered(false);
  EXPECT_EQ(T->FilterType(), adFilterNone);
  EXPECT_EQ(T->RecordCount(), 5);
}

TEST_P(DatasetTest, ScrollingDoesNotReadBlobContents) {
  InsertRow("Table1", {{"ZIP", Ado::Variant::FromBytes(std::string(300000, 'z'))}});
  Exec("INSERT INTO Table1 (ZIP) VALUES (NULL)");
  T->Open();
  // Without blob caching the line shows the size in bytes, and an empty text for NULL.
  EXPECT_EQ((*T->CurrentLines())[1].Text, "300000");
  T->Next();
  EXPECT_EQ((*T->CurrentLines())[1].Text, "");
  T->Close();
  // Changed while closed, so the rows are read with it from the start. The line then holds the
  // content itself.
  T->SetCacheBlobs(true);
  T->Open();
  EXPECT_EQ((*T->CurrentLines())[1].Text.size(), 300000u);
}

TEST_P(DatasetTest, AForwardOnlyCursorNeverMovesBack) {
  AddRows(4);
  T->SetCursorLocation(adUseServer);
  T->SetCursorType(adOpenForwardOnly);
  T->Open();
  EXPECT_TRUE(T->ReadOnly());
  EXPECT_TRUE(T->NoBackward());
  EXPECT_EQ(T->RecNo(), 1);
  T->Next();
  T->Next();
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "r3");
  EXPECT_EQ(T->RecNo(), 3);
  T->Prior();
  // Prior has no effect on this cursor, so r3 stays current.
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "r3");
}

TEST_P(DatasetTest, SortedByOrdersTheRows) {
  AddRows(3);
  T->SortedBy().SetText("[Desc] DESC");
  // Lines are joined with a comma and a space, and a space follows the direction word. The second
  // text below is checked as text alone, with T closed.
  EXPECT_EQ(T->SortedByText(), "[Desc] DESC ");
  T->Open();
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "r3");
  T->Close();
  T->SortedBy().SetText("A\r\nB DESC");
  EXPECT_EQ(T->SortedByText(), "A, B DESC ");
}
