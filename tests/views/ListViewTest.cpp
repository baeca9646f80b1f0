// The file list: filling from file listings, folder items, the wildcard, the
// computed ratio, sorting and its header glyph, icons per style, columns and
// their widths, and caption edits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeView>
#include <functional>

#include "ViewTestUtil.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/ui/ImageList.h"

namespace {

// A list as the main window sets it up, its default columns built on loading.
class ListViewFixture : public testing::Test {
 protected:
  // No columns are added between BeginLoading and EndLoading, so EndLoading builds the default
  // ones. Columns added in between would take their place, as
  // LoadingBuildsDefaultColumnsOnlyWithoutOwnColumns shows.
  ListViewFixture() {
    View.BeginLoading();
    View.SetLargeImages(&Large);
    View.SetSmallImages(&Small);
    View.SetViewStyle(vsReport);
    View.EndLoading();
    View.resize(900, 300);
  }
  void Load(const std::vector<std::string>& Paths) {
    std::vector<std::string> lines;
    for (const std::string& p : Paths) lines.push_back(ListingLine(p));
    View.LoadListing(Listing(lines));
  }
  // Sub-items start after the caption column, hence the + 1. A tag without a column gives -1 from
  // SubItemIndexOfTag and so 0 here, which is the name column.
  int ColumnOfTag(int Tag) const { return View.SubItemIndexOfTag(Tag) + 1; }

  // View keeps pointers to both image lists. They are declared before it because members are
  // destroyed in reverse order, so the lists outlive the view.
  TImageList Large{32, 32};
  TImageList Small{16, 16};
  TMoxZipListView View;
};

// The order matters: a file item's Data is the index of its line in the listing, so c.txt carries
// 2 wherever it is shown.
const std::vector<std::string> Three = {"docs\\a.txt", "docs\\sub\\b.txt", "c.txt"};

struct TFilterCase {
  const char* Name;
  bool Filtered, ShowFolders;
  std::string Folder;
  std::vector<std::string> Items;
};

// The rules behind the cases: ".." needs ShowFolders and a folder other than the root, sub-folders
// need Filtered as well, and without Filtered the folder does not limit the files. A folder that
// is not in the listing still gets its "..", so the user can get out of it.
std::vector<TFilterCase> FilterCases() {
  return {
      {"RootWithFolders", true, true, "", {"docs", "c.txt"}},
      {"SubFolderWithParent", true, true, "docs\\", {"..", "sub", "a.txt"}},
      {"FolderInOtherCase", true, true, "DOCS\\", {"..", "sub", "a.txt"}},
      {"DeepestFolder", true, true, "docs\\sub\\", {"..", "b.txt"}},
      {"MissingFolderShowsParentOnly", true, true, "gone\\", {".."}},
      {"FilteredWithoutFolders", true, false, "docs\\", {"a.txt"}},
      {"UnfilteredListsAll", false, false, "docs\\", {"a.txt", "b.txt", "c.txt"}},
      {"UnfilteredParentOnly", false, true, "docs\\", {"..", "a.txt", "b.txt", "c.txt"}},
      {"UnfilteredRootHasNoParent", false, true, "", {"a.txt", "b.txt", "c.txt"}},
  };
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring a second Test base.
class ListFilterTest : public ListViewFixture, public testing::WithParamInterface<TFilterCase> {};

}  // namespace

TEST_P(ListFilterTest, ShowsTheFolderItemsAndFiles) {
  const TFilterCase& c = GetParam();
  // Setters refill from the kept listing in any order.
  Load(Three);
  View.SetShowFolders(c.ShowFolders);
  View.SetFilterFolder(c.Folder);
  // This call has to come last. Without filtering, SetShowFolders and SetFilterFolder do not
  // refill, while SetFiltered does even when the value stays false. The ".." of
  // UnfilteredParentOnly appears through this refill.
  View.SetFiltered(c.Filtered);
  EXPECT_EQ(Captions(View), c.Items);
  for (int i = 0; i < View.Items()->Count(); ++i) {
    TListItem* item = View.Items()->Item(i);
    // Works for the names in Three: its files have a dot and its folders have none, which leaves
    // ".." to be named on its own.
    bool folder = item->Caption() == ".." || item->Caption().find('.') == std::string::npos;
    if (folder) {
      EXPECT_EQ(item->Data(), ListFolderData) << item->Caption();
      EXPECT_EQ(item->SubItemCount(), 0);
    } else {
      // Compares the end of the listed path with the caption, to show that Data still points to
      // the right line after sorting. For b.txt, Data is 1 and the last five characters of
      // "docs\sub\b.txt" are "b.txt".
      EXPECT_EQ(Three[static_cast<size_t>(item->Data())].substr(
                    Three[static_cast<size_t>(item->Data())].size() - item->Caption().size()),
                item->Caption());
    }
  }
  // A fill has to leave painting switched on. The tests below that make a fill or a setter throw
  // check the same after the exception.
  EXPECT_TRUE(View.updatesEnabled());
}

INSTANTIATE_TEST_SUITE_P(Folders, ListFilterTest, testing::ValuesIn(FilterCases()),
                         [](const auto& I) { return std::string(I.param.Name); });

// Folder names match without regard to case, and the first spelling met is the one shown: "Sub"
// from the first line wins over "sub" from the second. The closing backslash is part of the match,
// which keeps docsx\d.txt out. The count of 3 equals the folder items shown, ".." included.
TEST_F(ListViewFixture, SubFoldersAreListedOnceWithTheirOwnCase) {
  View.SetShowFolders(true);
  View.SetFiltered(true);
  View.SetFilterFolder("Docs\\");
  Load({"docs\\Sub\\a.txt", "DOCS\\sub\\deep\\b.txt", "docs\\Zed\\c.txt", "docsx\\d.txt",
        "docs\\e.txt"});
  EXPECT_EQ(Captions(View), (std::vector<std::string>{"..", "Sub", "Zed", "e.txt"}));
  EXPECT_EQ(View.Folders().Count(), 3);
}

TEST_F(ListViewFixture, FilesShowTheirPathAndFields) {
  Load(Three);
  ASSERT_EQ(Captions(View), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(Cell(View, 0, 1), "docs\\");
  EXPECT_EQ(Cell(View, 1, 1), "docs\\sub\\");
  EXPECT_EQ(Cell(View, 2, 1), "");
  // The date in the locale's short form, sizes for reading.
  const TFormatSettings& F = FormatSettings();
  // The expected text is built from the current format settings instead of being written out, so
  // the test holds in any locale.
  EXPECT_EQ(Cell(View, 0, 2), FormatDateTime(F.ShortDateFormat + " " + F.ShortTimeFormat,
                                             EncodeDateTime(2024, 5, 6, 7, 8, 10, 0)));
  EXPECT_EQ(Cell(View, 0, 3), "10 bytes");
  EXPECT_EQ(Cell(View, 0, 4), "5 bytes");
  EXPECT_EQ(Cell(View, 0, 7), "0000ABCD");
  EXPECT_EQ(Cell(View, 0, 9), "32");
}

// The mask is matched against file names without regard to case, so "*.txt" also finds c.TXT. The
// folder sub stays in each result, even for a mask that matches no file, so the user can still
// move on from an empty list.
TEST_F(ListViewFixture, WildcardFiltersFilesButNotFolders) {
  struct {
    std::string Mask;
    std::vector<std::string> Items;
  } cases[] = {
      {"*.txt", {"sub", "a.txt", "c.TXT"}},
      {"*.*", {"sub", "a.doc", "a.txt", "c.TXT"}},
      {"", {"sub", "a.doc", "a.txt", "c.TXT"}},
      {"?.doc", {"sub", "a.doc"}},
      {"[!a]*", {"sub", "c.TXT"}},
      {"nothing", {"sub"}},
  };
  View.SetShowFolders(true);
  View.SetFiltered(true);
  Load({"a.txt", "a.doc", "c.TXT", "sub\\x.txt"});
  for (auto& c : cases) {
    View.SetFilterWildcard(c.Mask);
    EXPECT_EQ(Captions(View), c.Items) << c.Mask;
  }
  // A set that is not closed is refused with an exception, which must not leave the widget with
  // its updates off.
  EXPECT_THROW(View.SetFilterWildcard("[a"), EMaskException);
  EXPECT_TRUE(View.updatesEnabled());
}

// The ratio is the share saved, rounded and padded to two places. 1200 to 300 saves 900 of 1200,
// or 75%; 100 to 95 gives " 5%"; 8 to 3 saves 62.5%, shown as 63%. Growth from 100 to 105 is held
// at " 0%". An empty file has nothing to divide by and shows "0%" without padding.
TEST_F(ListViewFixture, RatioIsComputedFromTheSizes) {
  struct {
    uint32_t Size, Packed;
    const char* Ratio;
  } cases[] = {
      {0, 0, "0%"}, {1200, 300, "75%"}, {100, 95, " 5%"}, {100, 105, " 0%"}, {8, 3, "63%"}};
  std::vector<std::string> lines;
  int i = 0;
  // The ratio field written into the listing is not used, and data that grew when
  // stored saved nothing: never a negative ratio.
  for (auto& c : cases)
    lines.push_back(
        ListingLine("f" + std::to_string(i++), c.Size, c.Packed, "00000000", "32", "", "junk"));
  View.LoadListing(Listing(lines));
  for (int k = 0; k < i; ++k) EXPECT_EQ(Cell(View, k, 5), cases[k].Ratio) << k;
}

TEST_F(ListViewFixture, BadSizeFieldStopsTheFillWithAConversionError) {
  // The fields after "=" follow the column tags 0 to 9: name, path, date, size, packed size,
  // ratio, comment, CRC, encryption and attributes. "lots" stands in the size field.
  std::string bad = "=b.txt\t\t5/6/2024\tlots\t5\t50\t\t0\t\t32";
  TStringList l = Listing({ListingLine("a.txt"), bad, ListingLine("c.txt")});
  EXPECT_THROW(View.LoadListing(l), EConvertError);
  // b.txt is in the list because its item is added before its size is converted. The exception
  // ends the fill there, so c.txt is not reached.
  EXPECT_EQ(Captions(View), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(View.updatesEnabled());
}

// "=" and TAB are also the separators of a listing line, so names that contain them would be cut
// if the line were split at the first one found. The contents of 5 and 6 bytes show that each name
// kept its own fields.
TEST_F(ListViewFixture, NamesWithEqualsAndTabsListRight) {
  TTestArchive a;
  a.Add("a=b/c.txt", "12345");
  a.Add("a=b/tab\tname.txt", "123456");
  a.Add("d/e.txt", "1");
  View.SetShowFolders(true);
  View.SetFiltered(true);
  View.LoadListing(a.FileListing());
  EXPECT_EQ(Captions(View), (std::vector<std::string>{"a=b", "d"}));
  View.SetFilterFolder("a=b\\");
  ASSERT_EQ(Captions(View), (std::vector<std::string>{"..", "c.txt", "tab\tname.txt"}));
  EXPECT_EQ(Cell(View, 1, 3), "5 bytes");
  EXPECT_EQ(Cell(View, 2, 3), "6 bytes");
  EXPECT_EQ(Cell(View, 2, 1), "a=b\\");
}

TEST_F(ListViewFixture, LinesInOtherShapes) {
  // No TAB or an empty file name: skipped. Few fields: the last is the attributes,
  // shown in the column whose tag follows the fields read.
  View.LoadListing(
      Listing({"=skipped", "d\\=\td\\\t\t0\t0\t0\t\t0\t\t16", "=short.txt\tp\\\tDATE\t7"}));
  // The last line has the fields name, path, date and "7". As the last one, 7 is taken for the
  // attributes and lands in the column with tag 3. That is why it reads "7" and not "7 bytes", and
  // why the ratio, with no sizes read, is "0%".
  ASSERT_EQ(Captions(View), (std::vector<std::string>{"short.txt"}));
  EXPECT_EQ(Cell(View, 0, 1), "p\\");
  EXPECT_EQ(Cell(View, 0, 2), "DATE");
  EXPECT_EQ(Cell(View, 0, 3), "7");
  EXPECT_EQ(Cell(View, 0, 5), "0%");
}

namespace {

// Lines is loaded as given, the column with Tag is clicked, and Ascending holds the file captions
// wanted after that first click.
struct TSortCase {
  const char* Name;
  int Tag;
  std::vector<std::string> Lines;
  std::vector<std::string> Ascending;
};

// The data is picked so that a wrong comparison gives another order. As text, 10 and 100 would
// come before 9, and 20 before 3. As a signed 32-bit number, FFFFFFFF would be -1 and come before
// 7FFFFFFF. In the last case a and c share the size 5, so they must stay in the name order the
// fill gave them.
std::vector<TSortCase> SortCases() {
  return {
      {"SizeIsNumeric",
       3,
       {ListingLine("ten", 10), ListingLine("nine", 9), ListingLine("hundred", 100)},
       {"nine", "ten", "hundred"}},
      {"CompressedSizeIsNumeric",
       4,
       {ListingLine("p20", 100, 20), ListingLine("p3", 100, 3)},
       {"p3", "p20"}},
      {"RatioReadsPaddedPercentages",
       5,
       {ListingLine("r75", 1200, 300), ListingLine("r5", 100, 95), ListingLine("r10", 100, 90),
        ListingLine("rneg", 100, 105)},
       {"rneg", "r5", "r10", "r75"}},
      {"CrcIsUnsignedHex",
       7,
       {ListingLine("ff", 1, 1, "FFFFFFFF"), ListingLine("7f", 1, 1, "7FFFFFFF"),
        ListingLine("0a", 1, 1, "0000000A")},
       {"0a", "7f", "ff"}},
      {"PathIsText",
       1,
       {ListingLine("b\\x"), ListingLine("a\\y"), ListingLine("z")},
       {"z", "y", "x"}},
      {"EqualKeysKeepNameOrder",
       3,
       {ListingLine("c", 5), ListingLine("a", 5), ListingLine("b", 1)},
       {"b", "a", "c"}},
  };
}

class ListSortTest : public ListViewFixture, public testing::WithParamInterface<TSortCase> {};

// Leaves out the folder items, so the expected lists need not mention "..", whose place the test
// checks separately.
std::vector<std::string> Files(const TMoxZipListView& View) {
  std::vector<std::string> r;
  for (int i = 0; i < View.Items()->Count(); ++i)
    if (View.Items()->Item(i)->Data() != ListFolderData)
      r.push_back(View.Items()->Item(i)->Caption());
  return r;
}

}  // namespace

TEST_P(ListSortTest, ClicksSortUpThenDownWithTheParentOnTop) {
  const TSortCase& c = GetParam();
  // Unfiltered, every file is listed under a lone "..".
  View.SetShowFolders(true);
  View.SetFilterFolder("x\\");
  // The listing is loaded after the two setters because, without filtering, neither of them
  // refills the list.
  View.LoadListing(Listing(c.Lines));
  // -1 means that no column has been clicked since the fill; the items are then in order of name.
  EXPECT_EQ(View.SortColumn(), -1);
  int col = ColumnOfTag(c.Tag);
  View.ClickColumn(col);
  EXPECT_EQ(View.SortColumn(), col);
  EXPECT_EQ(View.SortDirection(), 0);
  EXPECT_EQ(Files(View), c.Ascending);
  EXPECT_EQ(View.Items()->Item(0)->Caption(), "..");
  View.ClickColumn(col);
  EXPECT_EQ(View.SortDirection(), 1);
  std::vector<std::string> down(c.Ascending.rbegin(), c.Ascending.rend());
  // With equal keys the descending order need not be the exact reverse. Reversing b, a, c gives c,
  // a, b, but a sort that leaves equal items in place may well put a before c here too.
  if (std::string(c.Name) != "EqualKeysKeepNameOrder") {
    EXPECT_EQ(Files(View), down);
  }
  EXPECT_EQ(View.Items()->Item(0)->Caption(), "..");
  View.ClickColumn(col);
  EXPECT_EQ(View.SortDirection(), 0);
  EXPECT_EQ(Files(View), c.Ascending);
}

INSTANTIATE_TEST_SUITE_P(Columns, ListSortTest, testing::ValuesIn(SortCases()),
                         [](const auto& I) { return std::string(I.param.Name); });

TEST_F(ListViewFixture, NameSortOrdersFoldersTooAndKeepsParentFirst) {
  View.SetShowFolders(true);
  View.SetFiltered(true);
  View.SetFilterFolder("r\\");
  Load({"r\\b\\x", "r\\a\\x", "r\\(old)\\x", "r\\f1", "r\\f2"});
  EXPECT_EQ(Captions(View), (std::vector<std::string>{"..", "(old)", "a", "b", "f1", "f2"}));
  // The items are in name order already, but the sort column is still -1, so this first click
  // counts as new and sets ascending. It takes a second click to turn the order round.
  View.ClickColumn(0);  // ascending again: no change
  EXPECT_EQ(Captions(View), (std::vector<std::string>{"..", "(old)", "a", "b", "f1", "f2"}));
  View.ClickColumn(0);
  // Folders and files are reversed within their own groups: folders stay above files, and ".."
  // stays above both.
  EXPECT_EQ(Captions(View), (std::vector<std::string>{"..", "b", "a", "(old)", "f2", "f1"}));
  // Another column: folders keep their order, files sort.
  View.ClickColumn(ColumnOfTag(3));
  EXPECT_EQ(View.SortDirection(), 0);
  // A click on another column starts again at ascending and sorts the files alone. "b" is still
  // the first folder, left there by the descending name sort.
  EXPECT_EQ(Captions(View)[1], "b");
}

TEST_F(ListViewFixture, RefillResetsTheSortOrder) {
  Load({"b", "a"});
  View.ClickColumn(0);
  View.ClickColumn(0);
  EXPECT_EQ(Captions(View), (std::vector<std::string>{"b", "a"}));
  // Setting the wildcard refills the list even though "*" lets the same files through, and the
  // refill drops the descending order.
  View.SetFilterWildcard("*");
  EXPECT_EQ(Captions(View), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(View.SortColumn(), -1);
  EXPECT_EQ(View.LastColumn(), -1);
  // LastColumn is back at -1 as well, so this click starts at ascending instead of turning the
  // earlier order round.
  View.ClickColumn(0);
  EXPECT_EQ(View.SortDirection(), 0);
}

TEST_F(ListViewFixture, HeaderGlyphFlipsFromDownToUp) {
  Load({"a", "b"});
  View.show();
  QHeaderView* header = View.ReportView()->header();
  // Cuts out the 12 by 6 pixels where the glyph is drawn: 4 pixels from the right edge of the
  // section and centred in height. The sums use widget coordinates as image pixels, which holds at
  // a device pixel ratio of 1. QImage compares formats as well as pixels, so both sides are
  // converted to RGB32.
  auto glyphArea = [&](int Col) {
    QImage shot = header->grab().toImage();
    int right = header->sectionViewportPosition(Col) + header->sectionSize(Col);
    int x = right - (12 + 4);
    int y = (header->height() - 6) / 2;
    return shot.copy(x, y, 12, 6).convertToFormat(QImage::Format_RGB32);
  };
  QImage up = View.UpGlyph().toImage().convertToFormat(QImage::Format_RGB32);
  QImage down = View.DownGlyph().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(up.size(), QSize(12, 6));
  // If the two glyphs looked alike, the comparisons below could not tell the directions apart.
  ASSERT_NE(up, down);
  EXPECT_NE(glyphArea(0), down);  // no glyph after a fill
  View.ClickColumn(0);
  // The down glyph stands for ascending and the up glyph for descending.
  EXPECT_EQ(glyphArea(0), down);
  View.ClickColumn(0);
  EXPECT_EQ(glyphArea(0), up);
  View.ClickColumn(2);
  EXPECT_EQ(glyphArea(2), down);
  EXPECT_NE(glyphArea(0), up);
  View.SetShowSortGlyph(false);
  EXPECT_NE(glyphArea(2), down);
}

TEST_F(ListViewFixture, IconsPerStyleWithTheFolderFirst) {
  View.SetShowFolders(true);
  View.SetFiltered(true);
  Load({"a.txt", "b.txt", "c.png", "d\\e.txt"});
  EXPECT_EQ(View.IconList(), &Small);
  EXPECT_EQ(Small.Width(), 16);
  ASSERT_EQ(Captions(View), (std::vector<std::string>{"d", "a.txt", "b.txt", "c.png"}));
  // Index 0 in the image list is kept for the folder icon, so icons of file types start at 1.
  EXPECT_EQ(View.Items()->Item(0)->ImageIndex(), 0);
  int txt = View.Items()->Item(1)->ImageIndex();
  EXPECT_GT(txt, 0);
  EXPECT_EQ(View.Items()->Item(2)->ImageIndex(), txt);  // looked up once per type
  EXPECT_GT(View.Items()->Item(3)->ImageIndex(), 0);
  EXPECT_NE(View.Items()->Item(3)->ImageIndex(), txt);
  // Three images for four items: the folder, one shared by both .txt files, and one for .png.
  EXPECT_EQ(Small.Count(), 3);
  EXPECT_FALSE(Small.Pixmap(txt).isNull());

  View.SetViewStyle(vsIcon);
  EXPECT_EQ(View.IconList(), &Large);
  EXPECT_EQ(Large.Width(), 32);
  // The large list is filled with the same three kinds of icon, so an item's image index has a
  // picture in either list.
  EXPECT_EQ(Large.Count(), 3);
  EXPECT_EQ(Large.Pixmap(0).width(), 32);
  EXPECT_EQ(View.IconView()->iconSize(), QSize(32, 32));
  for (TViewStyle s : {vsSmallIcon, vsList, vsReport}) {
    View.SetViewStyle(s);
    EXPECT_EQ(View.IconList(), &Small);
    EXPECT_EQ(View.Items()->Count(), 4);
  }
  // Hiding the icons sets the index of the items already listed to -1, and showing them again
  // brings the folder back to 0.
  View.SetShowIcons(false);
  for (int i = 0; i < View.Items()->Count(); ++i)
    EXPECT_EQ(View.Items()->Item(i)->ImageIndex(), -1);
  View.SetShowIcons(true);
  EXPECT_EQ(View.Items()->Item(0)->ImageIndex(), 0);
}

TEST_F(ListViewFixture, NoIconsUnlessBothImageListsAreAssigned) {
  View.SetLargeImages(nullptr);
  // Emptied first, so that the count of 0 below proves the fill added no icon to the list that is
  // still assigned.
  Small.Clear();
  Load({"a.txt"});
  EXPECT_EQ(View.Items()->Item(0)->ImageIndex(), -1);
  EXPECT_EQ(Small.Count(), 0);
}

TEST_F(ListViewFixture, FileIconsComeFromTheThemeByName) {
  // No such file is created here: the icon has to come from the name alone, and a name without an
  // extension must get one too.
  EXPECT_FALSE(TMoxZipListView::GetFileIcon("report.txt", true).isNull());
  EXPECT_FALSE(TMoxZipListView::GetFileIcon("no-extension-at-all", true).isNull());
}

TEST_F(ListViewFixture, FourStylesShowOneSetOfItems) {
  Load(Three);
  View.show();
  for (TViewStyle s : {vsIcon, vsSmallIcon, vsList, vsReport}) {
    View.SetViewStyle(s);
    EXPECT_EQ(View.ViewStyle(), s);
    QAbstractItemView* v = View.ActiveView();
    EXPECT_EQ(v == View.ReportView(), s == vsReport);
    EXPECT_EQ(v->model()->rowCount(), 3);
    EXPECT_TRUE(v->isVisible());
  }
  // The loop ends in vsReport, so the selection is made there and then looked up in the icon view.
  // The views must share it, or it would be lost when the style changes.
  View.Items()->Item(1)->SetSelected(true);
  View.SetViewStyle(vsIcon);
  EXPECT_TRUE(View.IconView()->selectionModel()->isSelected(View.IconView()->model()->index(1, 0)));
  EXPECT_EQ(View.Selected(), View.Items()->Item(1));
}

TEST_F(ListViewFixture, ShowColumnsAtRunTimeRefillsWithoutNewColumns) {
  Load(Three);
  int columns = View.Columns()->Count();
  ASSERT_EQ(columns, 10);
  TShowColumns s = TShowColumns::All();
  s.Exclude(scPath);
  s.Exclude(scRatio);
  View.SetShowColumns(s);
  // At run time the set decides which cells are filled, not which columns exist: Path and Ratio
  // stay but go blank. BuildDefaultColumns below makes the columns anew, and 10 less the 2
  // excluded leaves 8.
  EXPECT_EQ(View.Columns()->Count(), columns);
  EXPECT_EQ(Cell(View, 0, 1), "");
  EXPECT_EQ(Cell(View, 0, 5), "");
  EXPECT_EQ(Cell(View, 0, 3), "10 bytes");
  View.BuildDefaultColumns();
  EXPECT_EQ(View.Columns()->Count(), 8);
  EXPECT_EQ(View.SubItemIndexOfTag(1), -1);
}

TEST(ListView, LoadingBuildsDefaultColumnsOnlyWithoutOwnColumns) {
  TMoxZipListView v;
  v.BeginLoading();
  v.SetShowColumns({scDate, scAttributes});
  v.EndLoading();
  // The name column is there without being in the set, so two members give three columns.
  ASSERT_EQ(v.Columns()->Count(), 3);
  EXPECT_EQ(v.Columns()->Items(0)->Caption(), "File Name");
  EXPECT_EQ(v.Columns()->Items(1)->Caption(), "File Date");
  EXPECT_EQ(v.Columns()->Items(1)->Width(), 120);
  EXPECT_EQ(v.Columns()->Items(2)->Tag(), 9);

  // The main window's own order: cells follow the tags.
  TMoxZipListView own;
  own.BeginLoading();
  struct {
    const char* Caption;
    int Tag;
  } cols[] = {{"File Name", 0}, {"File Date", 2}, {"File Size", 3}, {"Compressed Size", 4},
              {"Ratio", 5},     {"Comment", 6},   {"CRC", 7},       {"Encrypted", 8},
              {"Attr", 9},      {"File Path", 1}};
  // Columns added before EndLoading keep it from building the defaults. The tag tells which field
  // a column shows, and its position is free.
  for (auto& c : cols) {
    TListColumn* col = own.Columns()->Add();
    col->SetCaption(c.Caption);
    col->SetTag(c.Tag);
  }
  own.EndLoading();
  EXPECT_EQ(own.Columns()->Count(), 10);
  own.LoadListing(Listing({ListingLine("p\\f.txt", 1200, 300, "0000ABCD", "-7")}));
  // File Path has tag 1 but is the tenth column here. With the caption column not counted, that
  // makes it sub-item 8.
  EXPECT_EQ(own.Items()->Item(0)->SubItem(8), "p\\");
  EXPECT_EQ(own.Items()->Item(0)->SubItem(7), "-7");
  EXPECT_EQ(own.Items()->Item(0)->SubItem(3), "75%");
  // Tag 0 is the caption column, which is not a sub-item, so the lookup gives -1.
  EXPECT_EQ(own.SubItemIndexOfTag(0), -1);
}

TEST_F(ListViewFixture, AutoSizeOnlyWidens) {
  View.SetAutoSizeColumns(false);
  Load({"a-rather-long-file-name-for-the-first-column.txt"});
  EXPECT_EQ(View.Columns()->Items(0)->Width(), 150);
  // One width is set far above what its cells need and one far below. The first must survive the
  // next fill and the second must grow.
  View.Columns()->Items(1)->SetWidth(600);
  View.Columns()->Items(3)->SetWidth(5);
  View.SetAutoSizeColumns(true);
  // Switching the option on does not refill, so the listing is loaded again for the new widths to
  // be worked out.
  Load({"a-rather-long-file-name-for-the-first-column.txt"});
  int first = View.Columns()->Items(0)->Width();
  EXPECT_GT(first, 150);
  // The width is measured with a "W" on either side of the longest caption, plus 16 pixels.
  EXPECT_EQ(first, View.TextWidth("Wa-rather-long-file-name-for-the-first-column.txtW") + 16);
  EXPECT_EQ(View.Columns()->Items(1)->Width(), 600);
  EXPECT_GT(View.Columns()->Items(3)->Width(), 5);
  EXPECT_EQ(View.ReportView()->header()->sectionSize(0), first);
  // Check boxes add their room once, not at every fill.
  View.SetCheckboxes(true);
  Load({"a-rather-long-file-name-for-the-first-column.txt"});
  int withBoxes = View.Columns()->Items(0)->Width();
  EXPECT_EQ(withBoxes, first + 30);
  Load({"a-rather-long-file-name-for-the-first-column.txt"});
  EXPECT_EQ(View.Columns()->Items(0)->Width(), withBoxes);
}

TEST_F(ListViewFixture, AcceptedCaptionEditRaisesOnRename) {
  Load({"old.txt"});
  int renames = 0;
  View.OnRename = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &View);
    EXPECT_EQ(View.Items()->Item(0)->Caption(), "new.txt");
    ++renames;
  };
  // S is a reference, so the owner can replace the typed text before it becomes the caption.
  // OnRename runs after that, which is why its handler already finds "new.txt".
  View.OnEdited = [](TObject*, TListItem*, std::string& S) { S = "new.txt"; };
  QAbstractItemModel* m = View.ReportView()->model();
  ASSERT_TRUE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);
  // Writing with EditRole takes the path an in-place editor takes when it commits, so no editor
  // has to be opened.
  m->setData(m->index(0, 0), "typed.txt", Qt::EditRole);
  EXPECT_EQ(renames, 1);
  View.SetReadOnly(true);
  EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);
}

TEST_F(ListViewFixture, MultiSelectSwitchesTheSelectionMode) {
  EXPECT_EQ(View.ReportView()->selectionMode(), QAbstractItemView::SingleSelection);
  View.SetMultiSelect(true);
  EXPECT_EQ(View.ReportView()->selectionMode(), QAbstractItemView::ExtendedSelection);
  Load(Three);
  View.Items()->Item(0)->SetSelected(true);
  View.Items()->Item(2)->SetSelected(true);
  EXPECT_EQ(View.SelCount(), 2);
  // With several items selected, Selected gives the first of them in list order.
  EXPECT_EQ(View.Selected(), View.Items()->Item(0));
}

TEST_F(ListViewFixture, EnterAndDoubleClickReachTheOwner) {
  Load(Three);
  int dbl = 0;
  std::vector<int> keys;
  View.OnDblClick = [&](TObject*) { ++dbl; };
  // Key is a reference, and this owner answers Enter (13) by writing 0 back. The key must be
  // recorded before that, or the list would hold 0 in its place.
  View.OnKeyPress = [&](TObject*, char& Key) {
    keys.push_back(Key);
    if (Key == 13) Key = 0;
  };
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(View.ReportView(), &enter);
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(View.ReportView(), &a);
  EXPECT_EQ(keys, (std::vector<int>{13, 'a'}));
  QMouseEvent dc(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                 Qt::LeftButton, Qt::NoModifier);
  // Qt item views get mouse events through their viewport, while the keys above go to the view
  // itself.
  QApplication::sendEvent(View.ReportView()->viewport(), &dc);
  EXPECT_EQ(dbl, 1);
}

TEST_F(ListViewFixture, TenThousandFilesInOneFolder) {
  std::vector<std::string> lines;
  // Names run down from f20000 to f10001 while sizes run up from 0 to 9999, so order by name is
  // the exact reverse of order by size.
  for (int i = 0; i < 10000; ++i)
    lines.push_back(ListingLine("big\\f" + std::to_string(20000 - i) + ".txt", i));
  View.SetShowFolders(true);
  View.SetFiltered(true);
  View.SetFilterFolder("big\\");
  View.LoadListing(Listing(lines));
  ASSERT_EQ(View.Items()->Count(), 10001);
  // Item 0 is "..". The first file by name is f10001, which was the last line of the listing, so
  // its Data is 9999. By size, f20000 with 0 bytes comes first.
  EXPECT_EQ(View.Items()->Item(1)->Caption(), "f10001.txt");
  EXPECT_EQ(View.Items()->Item(1)->Data(), 9999);
  View.ClickColumn(ColumnOfTag(3));
  EXPECT_EQ(View.Items()->Item(1)->Caption(), "f20000.txt");
}

TEST_F(ListViewFixture, SelectionAndFocusReachTheOwner) {
  Load(Three);
  std::vector<std::string> changed;
  View.OnChange = [&](TObject*, TListItem* Item, TItemChange) {
    changed.push_back(Item->Caption());
  };
  View.SetSelected(View.Items()->Item(1));
  EXPECT_EQ(changed, (std::vector<std::string>{"b.txt"}));
  EXPECT_EQ(View.Selected(), View.Items()->Item(1));
  // Focus without selection, as the window does after opening a folder.
  View.SetSelected(nullptr);
  // Focus and selection are separate: this moves the focus and must leave the selection empty.
  View.Items()->Item(0)->SetFocused(true);
  EXPECT_EQ(View.ItemFocused(), View.Items()->Item(0));
  EXPECT_EQ(View.Selected(), nullptr);
  EXPECT_EQ(View.SelCount(), 0);
}

TEST(ListView, ItemsChangedOutsideAnUpdateKeepTheViewsInStep) {
  TListView v;
  v.Columns()->Add()->SetCaption("Name");
  QAbstractItemModel* m = v.ReportView()->model();
  for (const char* c : {"a", "c"}) v.Items()->Add()->SetCaption(c);
  // Inserting between a and c moves c to index 2, and Index must follow. The pointer b stays in
  // use after the deletion and the sort below.
  TListItem* b = v.Items()->Insert(1);
  b->SetCaption("b");
  EXPECT_EQ(m->rowCount(), 3);
  EXPECT_EQ(m->data(m->index(1, 0)).toString(), "b");
  EXPECT_EQ(v.Items()->Item(2)->Index(), 2);
  v.SetSelected(v.Items()->Item(2));
  v.Items()->Delete(0);
  EXPECT_EQ(m->rowCount(), 2);
  // Deleting a moves b from 1 to 0 and c from 2 to 1. The selection belongs to the item and not to
  // the row, so c is still selected.
  EXPECT_EQ(b->Index(), 0);
  EXPECT_EQ(v.Selected()->Caption(), "c");
  // The default sort is by caption and keeps the selection on its item.
  b->SetCaption("z");
  v.AlphaSort();
  EXPECT_EQ(m->data(m->index(0, 0)).toString(), "c");
  EXPECT_EQ(v.Selected()->Caption(), "c");
  EXPECT_EQ(v.Selected()->Index(), 0);
  EXPECT_THROW(v.Items()->Item(2), EListError);
  v.Items()->Clear();
  EXPECT_EQ(m->rowCount(), 0);
}

// A refill is told by its side effect: it sets the sort column back to -1. That works because
// KeepSortOrder is off by default. The cases run on one view in the order given, and later ones
// rely on what earlier ones set, such as Filtered being on from the third case.
TEST_F(ListViewFixture, EachSetterRefillsByItsOwnRule) {
  struct {
    const char* Name;
    std::function<void(TMoxZipListView&)> Change;
    bool Refills;
  } cases[] = {
      {"ShowFolders unfiltered", [](auto& V) { V.SetShowFolders(true); }, false},
      {"FilterFolder unfiltered", [](auto& V) { V.SetFilterFolder("docs\\"); }, false},
      {"Filtered", [](auto& V) { V.SetFiltered(true); }, true},
      {"ShowFolders filtered", [](auto& V) { V.SetShowFolders(false); }, true},
      {"FilterFolder filtered", [](auto& V) { V.SetFilterFolder(""); }, true},
      {"FilterWildcard", [](auto& V) { V.SetFilterWildcard(""); }, true},
      {"ShowColumns unchanged", [](auto& V) { V.SetShowColumns(TShowColumns::All()); }, false},
      {"ShowColumns changed", [](auto& V) { V.SetShowColumns({scPath}); }, true},
      {"ShowColumns while loading",
       [](auto& V) {
         // The set does change here, from the path alone to the full one, but between BeginLoading
         // and EndLoading a change does not refill.
         V.BeginLoading();
         V.SetShowColumns(TShowColumns::All());
         V.EndLoading();
       },
       false},
      {"AutoSizeColumns", [](auto& V) { V.SetAutoSizeColumns(true); }, false},
      {"ShowSortGlyph", [](auto& V) { V.SetShowSortGlyph(false); }, false},
      {"ShowIcons", [](auto& V) { V.SetShowIcons(false); }, false},
  };
  Load(Three);
  for (auto& c : cases) {
    View.ClickColumn(0);  // a refill resets the sort column
    c.Change(View);
    EXPECT_EQ(View.SortColumn() == -1, c.Refills) << c.Name;
  }
}

namespace {

TEST_F(ListViewFixture, SizesReadForPeopleWithTheExactCountAsTooltipAndSortedByValue) {
  View.LoadListing(
      Listing({ListingLine("big.bin", 5u << 20, 5u << 20), ListingLine("mid.txt", 1536, 700),
               ListingLine("small.txt", 900, 900)}));
  const int Size = 3, Packed = 4;
  // Finds the row by caption, because the fill orders the items by name and not by line.
  auto Row = [&](const std::string& Name) {
    for (int i = 0; i < View.Items()->Count(); ++i)
      if (View.Items()->Item(i)->Caption() == Name) return i;
    return -1;
  };
  // The units step by 1024: 5 << 20 bytes are 5.0 MB and 1536 bytes are 1.5 KB, while 900 stays
  // below the first step and is shown in bytes.
  EXPECT_EQ(Cell(View, Row("big.bin"), Size), "5.0 MB");
  EXPECT_EQ(Cell(View, Row("mid.txt"), Size), "1.5 KB");
  EXPECT_EQ(Cell(View, Row("mid.txt"), Packed), "700 bytes");
  EXPECT_EQ(Cell(View, Row("small.txt"), Size), "900 bytes");
  const int Column = View.SubItemIndexOfTag(Size) + 1;
  QAbstractItemModel* Model = View.ReportView()->model();
  // The tooltip gives back the exact count that rounding to "1.5 KB" hides.
  EXPECT_EQ(Model->data(Model->index(Row("mid.txt"), Column), Qt::ToolTipRole).toString(),
            "1,536 bytes");
  // By value, not by text: "900 bytes" < "1.5 KB" < "5.0 MB".
  View.ClickColumn(Column);
  EXPECT_EQ(Captions(View), (std::vector<std::string>{"small.txt", "mid.txt", "big.bin"}));
  View.ClickColumn(Column);
  EXPECT_EQ(Captions(View), (std::vector<std::string>{"big.bin", "mid.txt", "small.txt"}));
}

// The upper 16 bits hold the Unix mode and the low ones the DOS attributes. A mode counts when its
// file type bits are set, and otherwise the whole value is shown as a number: 0644 is 420, and 420
// * 65536 + 33 gives 27525153.
TEST_F(ListViewFixture, AttributesShowUnixPermissionsWhenTheEntryHasThem) {
  struct {
    uint32_t Attributes;
    const char* Text;
  } const Cases[] = {
      {(0100644u << 16) | 0x20, "-rw-r--r--"},
      {(0100755u << 16) | 0x20, "-rwxr-xr-x"},
      {(040750u << 16) | 0x10, "drwxr-x---"},
      {(0120777u << 16), "lrwxrwxrwx"},
      {0x20, "32"},                        // DOS attributes only
      {(0644u << 16) | 0x21, "27525153"},  // no file type: not a Unix mode
  };
  std::vector<std::string> Lines;
  // The listing carries the value as a signed number. The mode 0100644 with 0x20 is written as
  // -2119958496, so the view must turn it back into 32 unsigned bits before reading the mode.
  for (size_t i = 0; i < std::size(Cases); ++i)
    Lines.push_back(ListingLine("f" + std::to_string(i), 10, 5, "00000000",
                                std::to_string(int32_t(Cases[i].Attributes))));
  View.LoadListing(Listing(Lines));
  for (size_t i = 0; i < std::size(Cases); ++i)
    EXPECT_EQ(Cell(View, int(i), 9), Cases[i].Text) << i;
}

// Runs of digits compare by value, so f2 comes before f10. In f2.txt and f02b.txt the numbers are
// equal and the next characters decide, "." before "b". When nothing else differs, the name with
// more leading zeros goes first, as with x007 and x7.
TEST_F(ListViewFixture, NamesSortNaturally) {
  View.SetShowFolders(true);
  View.SetFiltered(true);
  Load({"f10.txt", "f2.txt", "f1.txt", "f02b.txt", "a.txt", "a10.txt", "d10\\x", "d9\\x"});
  EXPECT_EQ(Captions(View), (std::vector<std::string>{"d9", "d10", "a.txt", "a10.txt", "f1.txt",
                                                      "f2.txt", "f02b.txt", "f10.txt"}));
  struct {
    const char *A, *B;
    int Order;
  } const Cases[] = {{"f2", "f10", -1}, {"f10", "f2", 1},      {"x007", "x7", -1},
                     {"a", "a1", -1},   {"a1b2", "a1b10", -1}, {"same", "same", 0},
                     {"z", "a9", 1}};
  for (const auto& C : Cases) {
    const int R = TMoxZipListView::NaturalCompare(C.A, C.B);
    // Reduces the result to -1, 0 or 1, since just the sign of NaturalCompare matters.
    EXPECT_EQ((R > 0) - (R < 0), C.Order) << C.A << " " << C.B;
  }
}

TEST_F(ListViewFixture, TheSortGlyphNeverCoversTheCaption) {
  Load({"a", "b"});
  View.resize(900, 300);
  View.show();
  QHeaderView* Header = View.ReportView()->header();
  // A right-aligned caption that fills its column.
  const int Col = View.SubItemIndexOfTag(4) + 1;
  View.Columns()->Items(Col)->SetAlignment(taRightJustify);
  // The 12 spare pixels are less than the 16 that the glyph takes with its margin, so a caption
  // drawn without regard to the glyph would run into it.
  View.Columns()->Items(Col)->SetWidth(View.TextWidth("Compressed Size") + 12);
  View.ClickColumn(Col);
  QApplication::processEvents();
  const QImage Shot = Header->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const int Right = Header->sectionViewportPosition(Col) + Header->sectionSize(Col);
  const int GlyphX = Right - (12 + 4), GlyphY = (Header->height() - 6) / 2;
  // No caption pixel in the glyph's columns, above or below the glyph.
  int Dark = 0;
  // Looks at the glyph's columns and one pixel to their left. The rows of the glyph itself are
  // skipped because it may be dark too, and two rows at the top and bottom leave out the header's
  // border. Gray below 110 counts as text, so the test relies on dark text on a light header.
  for (int X = GlyphX - 1; X < GlyphX + 12; ++X)
    for (int Y = 2; Y < Header->height() - 2; ++Y)
      if ((Y < GlyphY || Y >= GlyphY + 6) && qGray(Shot.pixel(X, Y)) < 110) ++Dark;
  EXPECT_EQ(Dark, 0);
}

TEST_F(ListViewFixture, IconAndListStylesShowWholeCaptions) {
  Load({"a-rather-long-file-name-that-used-to-be-cut.txt", "b.txt", "short"});
  View.resize(700, 400);
  View.show();
  for (TViewStyle Style : {vsIcon, vsSmallIcon, vsList}) {
    View.SetViewStyle(Style);
    QApplication::processEvents();
    QListView* Icons = View.IconView();
    const QFontMetrics Metrics = Icons->fontMetrics();
    for (int i = 0; i < View.Items()->Count(); ++i) {
      const QString Caption = QString::fromStdString(View.Items()->Item(i)->Caption());
      const QRect R = Icons->visualRect(Icons->model()->index(i, 0));
      const int Text = Metrics.horizontalAdvance(Caption);
      // In vsIcon a caption may wrap, so three times the item's width must hold the text. In the
      // other two styles the text stands on one line beside the icon, and the width must cover
      // both.
      if (Style == vsIcon)
        EXPECT_GE(R.width() * 3, Text) << Caption.toStdString();  // wrapped on up to three lines
      else
        EXPECT_GE(R.width(), Text + Icons->iconSize().width()) << Caption.toStdString();
    }
  }
}

}  // namespace
