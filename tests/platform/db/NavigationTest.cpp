/*
 * Checks how a dataset moves, keeps its ring of record buffers, and handles bookmarks, filters,
 * searches and fields, using TMemDataSet as the concrete dataset. The ring tests attach a link
 * through Grid, whose buffer count sets the number of rows held, and read the ring back with
 * VisibleIds. Event tests compare the shared log, which mixes events with internal operations, so
 * they clear it just before the step under test. Row ids equal row numbers in the fixture, which
 * lets an id stand for a position.
 */
#include <gtest/gtest.h>

#include "Fixtures.h"

namespace {

// A link that shows Rows rows, like a grid, and reads them without moving the
// dataset's current row.
class TGridLink : public TDataLink {
 public:
  // Field reads follow the link's active record, so each ring slot is selected in turn. The saved
  // slot has to be put back, or later reads through the dataset would come from the last slot
  // visited.
  std::vector<int> VisibleIds() {
    std::vector<int> ids;
    int saved = ActiveRecord();
    for (int i = 0; i < RecordCount(); ++i) {
      SetActiveRecord(i);
      ids.push_back(DataSet()->FieldByName("ID")->AsInteger());
    }
    SetActiveRecord(saved);
    return ids;
  }
  std::vector<std::string> Events;

 protected:
  void DataSetChanged() override { Events.push_back("changed"); }
  void DataSetScrolled(int Distance) override {
    Events.push_back("scrolled " + std::to_string(Distance));
  }
};

// Members are destroyed in reverse order, so the link goes before its source and the source before
// the dataset. The dataset is still closed after construction, which lets a test open it with the
// link in place.
struct Grid {
  TMemDataSet ds;
  TDataSource src;
  TGridLink link;
  explicit Grid(int Rows, int Visible) {
    FillNumbered(ds, Rows);
    src.SetDataSet(&ds);
    link.SetBufferCount(Visible);
    link.SetDataSource(&src);
  }
};

// With no rows, both end flags are set at once and moves do nothing. Field reads give null because
// CurrentBuffer has no record to offer in browse state.
TEST(Navigation, EmptyDatasetIsAtBothEnds) {
  TMemDataSet ds;
  FillNumbered(ds, 0);
  ds.Open();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.Eof());
  ds.First();
  ds.Last();
  EXPECT_EQ(ds.MoveBy(5), 0);
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_EQ(ds.RecNo(), -1);
  EXPECT_TRUE(ds.Bookmark().empty());
  EXPECT_TRUE(ds.FieldByName("ID")->IsNull());
}

TEST(Navigation, WalksBothWaysAndStopsAtTheEnds) {
  TMemDataSet ds;
  FillNumbered(ds, 5);
  ds.Open();
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(CurrentId(ds), 1);
  ds.Next();
  EXPECT_FALSE(ds.Bof());
  EXPECT_EQ(CurrentId(ds), 2);
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(CurrentId(ds), 5);
  EXPECT_EQ(ds.RecNo(), ds.RecordCount());
  // Moving next from the last row answers EOF and keeps the row.
  ds.Prior();
  ds.Next();
  // Arriving on the last row with Next doesn't set Eof; it takes one more attempt that finds no
  // row.
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(ds.MoveBy(1), 0);
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(CurrentId(ds), 5);
  EXPECT_EQ(ds.RecNo(), 5);
  // MoveBy returns the distance really covered: from row 5 there are four rows to go back, so -10
  // yields -4.
  EXPECT_EQ(ds.MoveBy(-10), -4);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(CurrentId(ds), 1);
  EXPECT_EQ(ds.MoveBy(3), 3);
  EXPECT_EQ(CurrentId(ds), 4);
}

TEST(Navigation, ScrollEventsFireOnceAndNotAfterAFailedMoveAtTheEnd) {
  TMemDataSet ds;
  FillNumbered(ds, 2);
  ds.Open();
  RecordEvents(ds);
  ds.Log.clear();
  ds.Next();
  EXPECT_EQ(ds.Log, (std::vector<std::string>{"BeforeScroll", "AfterScroll"}));
  ds.Log.clear();
  ds.Next();  // already on the last row: the move fails
  ds.Next();  // at EOF: nothing to try
  // The first Next finds no further row yet still sends both events; the second starts at Eof and
  // sends BeforeScroll alone.
  EXPECT_EQ(ds.Log, (std::vector<std::string>{"BeforeScroll", "AfterScroll", "BeforeScroll"}));
}

TEST(Navigation, OpenFiresAfterScrollOnlyWithRows) {
  for (int rows : {0, 3}) {
    TMemDataSet ds;
    FillNumbered(ds, rows);
    RecordEvents(ds);
    ds.Open();
    std::vector<std::string> want{"BeforeOpen", "InternalOpen", "AfterOpen"};
    // Opening sends AfterScroll without a BeforeScroll, since there was no row to leave.
    if (rows) want.push_back("AfterScroll");
    EXPECT_EQ(ds.Log, want) << rows << " rows";
    ds.Log.clear();
    ds.Close();
    EXPECT_EQ(ds.Log, (std::vector<std::string>{"BeforeClose", "InternalClose", "AfterClose"}));
  }
}

// An open that fails part-way has to be undone through InternalClose, which is why that must be
// the last log entry.
TEST(Navigation, FailedOpenLeavesTheDatasetClosed) {
  TMemDataSet ds;
  FillNumbered(ds, 3);
  TField* stray = new TIntegerField(&ds);
  stray->SetFieldName("Missing");
  stray->SetDataSet(&ds);
  EXPECT_THROW(ds.Open(), EDatabaseError);  // a persistent field without a column
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.Log.back(), "InternalClose");
  delete stray;
}

TEST(BufferRing, FillsTheLinksRowsAndScrollsByOneAtTheEdge) {
  Grid g(10, 4);
  g.ds.Open();
  EXPECT_EQ(g.ds.BufferCount(), 4);
  EXPECT_EQ(g.link.RecordCount(), 4);
  EXPECT_EQ(g.link.VisibleIds(), (std::vector<int>{1, 2, 3, 4}));
  g.ds.MoveBy(3);
  EXPECT_EQ(g.link.ActiveRecord(), 3);
  g.link.Events.clear();
  // Row 4 is in the last slot, so the ring itself shifts by one to rows 2 to 5 while the active
  // slot stays 3.
  g.ds.Next();
  EXPECT_EQ(g.link.Events, (std::vector<std::string>{"scrolled 1"}));
  EXPECT_EQ(g.link.ActiveRecord(), 3);
  EXPECT_EQ(g.link.VisibleIds(), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(CurrentId(g.ds), 5);
  g.ds.Last();
  EXPECT_EQ(g.link.VisibleIds(), (std::vector<int>{7, 8, 9, 10}));
  EXPECT_EQ(g.link.ActiveRecord(), 3);
  // From row 10 in slot 3, three steps back reach row 7 in slot 0; the fourth shifts the ring to
  // start at row 6.
  g.ds.MoveBy(-4);
  EXPECT_EQ(CurrentId(g.ds), 6);
  EXPECT_EQ(g.link.ActiveRecord(), 0);
  EXPECT_EQ(g.link.VisibleIds(), (std::vector<int>{6, 7, 8, 9}));
}

TEST(BufferRing, InsertInAFullRingAndCancelRestoresTheRows) {
  Grid g(10, 3);
  g.ds.Open();
  g.ds.Next();
  g.ds.Insert();
  EXPECT_EQ(g.link.RecordCount(), 3);
  EXPECT_EQ(g.link.ActiveRecord(), 1);
  // The new row needs an id before VisibleIds can tell it apart. It takes slot 1 and pushes row 3
  // out of the three-slot ring; Cancel has to bring row 3 back.
  g.ds.FieldByName("ID")->SetAsInteger(99);
  EXPECT_EQ(g.link.VisibleIds(), (std::vector<int>{1, 99, 2}));
  g.ds.Cancel();
  EXPECT_EQ(g.link.VisibleIds(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(CurrentId(g.ds), 2);
  g.ds.Insert();
  g.ds.FieldByName("ID")->SetAsInteger(99);
  g.ds.Post();
  EXPECT_EQ(g.link.VisibleIds(), (std::vector<int>{1, 99, 2}));
  EXPECT_EQ(CurrentId(g.ds), 99);
}

// Five slots but three rows: RecordCount gives the slots filled, not the ring size, and Last has
// no need to shift the ring.
TEST(BufferRing, ShortTableHoldsEveryRow) {
  Grid g(3, 5);
  g.ds.Open();
  EXPECT_EQ(g.link.RecordCount(), 3);
  g.ds.Last();
  EXPECT_EQ(g.link.VisibleIds(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(g.link.ActiveRecord(), 2);
}

TEST(BufferRing, GrowingAndShrinkingKeepsTheCurrentRow) {
  Grid g(20, 3);
  g.ds.Open();
  g.ds.MoveBy(10);
  EXPECT_EQ(CurrentId(g.ds), 11);
  g.link.SetBufferCount(8);
  EXPECT_EQ(CurrentId(g.ds), 11);
  EXPECT_EQ(g.link.RecordCount(), 8);
  // Shrinking from eight slots to two must drop rows around the current one, never row 11 itself.
  g.link.SetBufferCount(2);
  EXPECT_EQ(CurrentId(g.ds), 11);
  EXPECT_EQ(g.ds.BufferCount(), 2);
  g.ds.Next();
  EXPECT_EQ(CurrentId(g.ds), 12);
}

TEST(BufferRing, ResyncCentresOrKeepsTheRingPosition) {
  Grid g(20, 5);
  g.ds.Open();
  g.ds.MoveBy(3);          // row 4 at ring position 3
  g.ds.UpdateCursorPos();  // Resync starts from the cursor's row
  g.ds.Resync(0);
  EXPECT_EQ(g.link.ActiveRecord(), 3);
  EXPECT_EQ(CurrentId(g.ds), 4);
  // The previous Resync read neighbouring rows and so moved the cursor; it has to be set back to
  // row 4 first.
  g.ds.UpdateCursorPos();
  g.ds.Resync(rmCenter);
  // Slot 2 is the middle of five, so row 4 there gives rows 2 to 6.
  EXPECT_EQ(g.link.ActiveRecord(), 2);
  EXPECT_EQ(g.link.VisibleIds(), (std::vector<int>{2, 3, 4, 5, 6}));
  // Makes GetRecord answer grError for gmCurrent, which an exact Resync must turn into an
  // exception.
  g.ds.FailCurrent = true;
  EXPECT_THROW(g.ds.Resync(rmExact), EDatabaseError);
  g.ds.FailCurrent = false;
}

// Refresh has to cope with a current row that no longer exists: with row 3 gone it settles on row
// 2, and with no rows left the dataset is empty.
TEST(BufferRing, ResyncWithoutExactFallsToANeighbourWhenTheRowIsGone) {
  TMemDataSet ds;
  FillNumbered(ds, 3);
  ds.Open();
  ds.Last();
  ds.Rows().pop_back();  // removed behind the dataset's back
  ds.Refresh();
  EXPECT_EQ(CurrentId(ds), 2);
  ds.Rows().clear();
  ds.Refresh();
  EXPECT_TRUE(ds.IsEmpty());
}

TEST(Bookmarks, GoBackToTheRowAndCentreIt) {
  Grid g(20, 5);
  g.ds.Open();
  g.ds.MoveBy(4);
  TBookmark five = g.ds.Bookmark();
  // The bookmark is the row's 64-bit id, hence eight bytes.
  ASSERT_EQ(five.size(), 8u);
  g.ds.Last();
  RecordEvents(g.ds);
  g.ds.Log.clear();
  g.ds.GotoBookmark(five);
  EXPECT_EQ(CurrentId(g.ds), 5);
  EXPECT_EQ(g.ds.RecNo(), 5);
  EXPECT_EQ(g.link.ActiveRecord(), 2);
  EXPECT_EQ(g.ds.Log, (std::vector<std::string>{"BeforeScroll", "AfterScroll"}));
  g.ds.SetBookmark(TBookmark());  // empty: nothing happens
  EXPECT_EQ(CurrentId(g.ds), 5);
}

TEST(Bookmarks, CompareAndValidity) {
  TMemDataSet ds;
  FillNumbered(ds, 3);
  ds.Open();
  TBookmark a = ds.Bookmark();
  ds.Next();
  TBookmark b = ds.Bookmark();
  // Two full bookmarks compare by row position. Pairs with an empty one go to the base class,
  // where a filled bookmark sorts before an empty one and two empty ones are equal.
  struct Case {
    TBookmark x, y;
    int want;
  } cases[] = {{a, b, -1}, {b, a, 1}, {a, a, 0}, {a, {}, -1}, {{}, a, 1}, {{}, {}, 0}};
  for (const Case& c : cases) EXPECT_EQ(ds.CompareBookmarks(c.x, c.y), c.want);
  EXPECT_TRUE(ds.BookmarkValid(a));
  ds.First();
  ds.Delete();
  // Ids are not reused, so the bookmark of the deleted row can't match another row.
  EXPECT_FALSE(ds.BookmarkValid(a));
  EXPECT_THROW(ds.GotoBookmark(a), EDatabaseError);
}

// A row being inserted has no bookmark until it is posted; cancelling returns to a stored row,
// which has one.
TEST(Bookmarks, NoneForANewRow) {
  TMemDataSet ds;
  FillNumbered(ds, 2);
  ds.Open();
  ds.Insert();
  EXPECT_TRUE(ds.Bookmark().empty());
  ds.Cancel();
  EXPECT_FALSE(ds.Bookmark().empty());
}

// The handler reads ID through the dataset, which works because each candidate is current while it
// is tested. Record numbers count accepted rows alone, so number 2 is the row with ID 4.
TEST(Filters, FilterRecordHidesRowsFromNavigationAndCounts) {
  TMemDataSet ds;
  FillNumbered(ds, 10);
  ds.SetOnFilterRecord(
      [](TDataSet* d, bool& accept) { accept = d->FieldByName("ID")->AsInteger() % 2 == 0; });
  ds.SetFiltered(true);
  ds.Open();
  std::vector<int> seen;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    seen.push_back(CurrentId(ds));
    EXPECT_EQ(ds.RecNo(), static_cast<int>(seen.size()));
  }
  EXPECT_EQ(seen, (std::vector<int>{2, 4, 6, 8, 10}));
  EXPECT_EQ(ds.RecordCount(), 5);
  ds.SetRecNo(2);
  EXPECT_EQ(CurrentId(ds), 4);
}

TEST(Locate, FindsByKeyAndLeavesTheRowWhenNothingMatches) {
  TMemDataSet ds;
  FillNumbered(ds, 5);
  ds.Open();
  EXPECT_TRUE(ds.Locate("Name", "ROW3", loCaseInsensitive));
  EXPECT_EQ(CurrentId(ds), 3);
  // A failed Locate must leave the current row alone, and so must Lookup, whether or not it finds
  // a match.
  EXPECT_FALSE(ds.Locate("Name", "nope", 0));
  EXPECT_EQ(CurrentId(ds), 3);
  EXPECT_EQ(ds.Lookup("ID", 4, "Name").AsString(), "row4");
  EXPECT_TRUE(ds.Lookup("ID", 99, "Name").IsNull());
  EXPECT_EQ(CurrentId(ds), 3);
}

TEST(FieldAccess, ByNameWithoutRegardToCaseAndFieldValues) {
  TMemDataSet ds;
  FillNumbered(ds, 2);
  ds.Open();
  EXPECT_EQ(ds.FieldByName("name"), ds.FindField("NAME"));
  EXPECT_EQ(ds.FindField("nope"), nullptr);
  try {
    ds.FieldByName("nope");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'nope' not found");
  }
  // Field names are split at semicolons and the space after one is ignored; the values come back
  // in the order asked for.
  TVariant v = ds.FieldValues("ID; Name");
  ASSERT_EQ(v.ElementCount(), 2);
  EXPECT_EQ(v.Elements()[1].AsString(), "row1");
  // FieldByNumber counts from 1, whereas Fields counts from 0.
  EXPECT_EQ(ds.FieldByNumber(3)->FieldName(), "Score");
  std::vector<std::string> names;
  ds.GetFieldNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"ID", "Name", "Score", "Data"}));
}

// Fields made by Open are destroyed by Close, so pointers to them must not be kept past it. Their
// classes follow the column types.
TEST(FieldAccess, DefaultFieldsComeAndGoWithOpen) {
  TMemDataSet ds;
  FillNumbered(ds, 1);
  ds.Open();
  EXPECT_TRUE(ds.DefaultFields());
  ASSERT_EQ(ds.FieldCount(), 4);
  EXPECT_NE(dynamic_cast<TIntegerField*>(ds.Fields(0)), nullptr);
  EXPECT_NE(dynamic_cast<TStringField*>(ds.Fields(1)), nullptr);
  EXPECT_NE(dynamic_cast<TFloatField*>(ds.Fields(2)), nullptr);
  EXPECT_NE(dynamic_cast<TBlobField*>(ds.Fields(3)), nullptr);
  EXPECT_TRUE(ds.Fields(0)->Required());
  EXPECT_THROW(ds.Fields(4), EListError);
  EXPECT_EQ(ds.Fields(1)->Size(), 20);
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 0);
}

}  // namespace
