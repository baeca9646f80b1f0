// The folder tree: building from tree listings, folder lookup, selection by path
// and the folder path of the selection.
#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "ViewTestUtil.h"
#include "platform/ui/ImageList.h"
#include "views/ViewImages.h"

namespace {

// Tree is the text from Dump: caption, data in round brackets, then the children in square ones.
// Data is -2 for the root, -1 for a folder, and the listing index for a file.
struct TTreeCase {
  const char* Name;
  std::vector<std::string> Lines;
  bool ShowFiles;
  std::string Tree;
};

// Siblings are sorted by caption with files and folders mixed, so "docs" lands between "alpha.txt"
// and "zeta.txt" while each file keeps the index of its line. A folder is looked up without regard
// to letter case and keeps its first spelling. Two backslashes in a row enclose an empty segment,
// which becomes a folder with an empty caption.
std::vector<TTreeCase> TreeCases() {
  return {
      {"EmptyListingGivesTheRootOnly", {}, true, "Archive(-2)"},
      {"FolderEntryGivesFoldersButNoFile", {"dir\\sub\\"}, true, "Archive(-2)[dir(-1)[sub(-1)]]"},
      {"LetterCaseSharesTheFirstSeen",
       {"Docs\\a.txt", "docs\\b.txt", "DOCS\\x\\c.txt"},
       false,
       "Archive(-2)[Docs(-1)[x(-1)]]"},
      {"FilesOffGivesFoldersOnly",
       {"a.txt", "z\\b.txt", "m\\n\\c.txt"},
       false,
       "Archive(-2)[m(-1)[n(-1)] z(-1)]"},
      {"FilesOnSortedWithFoldersAtEveryLevel",
       {"zeta.txt", "docs\\b.txt", "alpha.txt", "docs\\a.txt", "docs\\c\\x.txt"},
       true,
       "Archive(-2)[alpha.txt(2) docs(-1)[a.txt(3) b.txt(1) c(-1)[x.txt(4)]] zeta.txt(0)]"},
      {"FolderWithoutOwnEntryIsCreated",
       {"a\\b\\c\\d.txt"},
       false,
       "Archive(-2)[a(-1)[b(-1)[c(-1)]]]"},
      {"EmptySegmentsMakeEmptyCaptions",
       {"\\lead.txt", "x\\\\y.txt"},
       false,
       "Archive(-2)[(-1) x(-1)[(-1)]]"},
      // A file and a folder of the same name stay apart.
      {"FileNodeIsNoFolder",
       {"readme", "readme\\inner.txt"},
       true,
       "Archive(-2)[readme(0) readme(-1)[inner.txt(1)]]"},
  };
}

class TreeLoadTest : public testing::TestWithParam<TTreeCase> {};

}  // namespace

TEST_P(TreeLoadTest, BuildsTheExpectedNodes) {
  const TTreeCase& c = GetParam();
  TMoxZipTreeView tree;
  tree.SetShowFiles(c.ShowFiles);
  TStringList l;
  // The position in Lines is the data, so the numbers in the expected text point back to the row's
  // own lines.
  for (size_t i = 0; i < c.Lines.size(); ++i) l.AddData(c.Lines[i], static_cast<intptr_t>(i));
  tree.LoadListing(l);
  ASSERT_EQ(tree.Items()->TopCount(), 1);
  TTreeNode* root = tree.Items()->GetFirstNode();
  EXPECT_EQ(root, tree.RootNode());
  EXPECT_EQ(Dump(root), c.Tree);
  EXPECT_TRUE(root->Expanded());
  // Only the root is opened by a load; the folders right below it stay closed.
  for (int i = 0; i < root->Count(); ++i) EXPECT_FALSE(root->Item(i)->Expanded());
  EXPECT_EQ(tree.Selected(), nullptr);
  EXPECT_TRUE(tree.updatesEnabled());
}

INSTANTIATE_TEST_SUITE_P(Listings, TreeLoadTest, testing::ValuesIn(TreeCases()),
                         [](const auto& I) { return std::string(I.param.Name); });

// Index 1 belongs to "docs/sub/", which becomes a folder node with -1, so the dump goes from 0 to
// 2.
TEST(TreeView, BuiltFromAnEngineArchive) {
  TTestArchive a;
  a.Add("docs/readme.txt");
  a.Add("docs/sub/");
  a.Add("top.bin");
  TMoxZipTreeView tree;
  tree.SetShowFiles(true);
  tree.LoadListing(a.TreeListing());
  EXPECT_EQ(Dump(tree.RootNode()), "Archive(-2)[docs(-1)[readme.txt(0) sub(-1)] top.bin(2)]");
}

// The switch alone doesn't rebuild the nodes, so a caller must load the listing again to see the
// files.
TEST(TreeView, ShowFilesActsAtTheNextLoadOnly) {
  TMoxZipTreeView tree;
  TStringList l = Listing({"a.txt"});
  tree.LoadListing(l);
  tree.SetShowFiles(true);
  EXPECT_EQ(Dump(tree.RootNode()), "Archive(-2)");
  tree.LoadListing(l);
  EXPECT_EQ(Dump(tree.RootNode()), "Archive(-2)[a.txt(0)]");
}

TEST(TreeView, SortUsesTheOwnersComparisonWhenAssigned) {
  TMoxZipTreeView tree;
  bool paintedWhileSorting = false;
  // The handler returns its verdict through C; negating it turns the order round to c, b, a. The
  // flag is joined with |= so that one call with updates enabled is enough to fail the test.
  tree.OnCompare = [&](TObject*, TTreeNode* A, TTreeNode* B, int, int& C) {
    paintedWhileSorting |= tree.updatesEnabled();
    C = -A->Text().compare(B->Text());
  };
  tree.LoadListing(Listing({"a\\x", "c\\x", "b\\x"}));
  EXPECT_EQ(Dump(tree.RootNode()), "Archive(-2)[c(-1) b(-1) a(-1)]");
  EXPECT_FALSE(paintedWhileSorting);
  EXPECT_TRUE(tree.updatesEnabled());
}

namespace {

// Changes lists the captions passed to OnChange, including the folders passed through on the way
// to the final one.
struct TSelectCase {
  const char* Name;
  std::string Path;
  std::vector<std::string> Changes;  // OnChange nodes in order
  std::string Selected;
  std::string Folder;  // GetSelectedFolder afterwards
};

// Only a segment closed by a backslash counts, so "docs" alone ends at the root. A miss selects
// the root and the walk goes on from there: "nothere\docs\" still reaches "docs". In
// "docs\none\sub\" the miss at "none" returns to the root, and "sub", which is no top folder,
// raises no further change.
std::vector<TSelectCase> SelectCases() {
  return {
      {"TwoLevels", "docs\\sub\\", {"docs", "sub"}, "sub", "docs\\sub\\"},
      {"OtherLetterCase", "DOCS\\SUB\\", {"docs", "sub"}, "sub", "docs\\sub\\"},
      {"EmptyPathIsTheRoot", "", {"Archive"}, "Archive", ""},
      {"NoBackslashIsTheRoot", "docs", {"Archive"}, "Archive", ""},
      {"MissBeforeAHitGoesOn", "nothere\\docs\\", {"Archive", "docs"}, "docs", "docs\\"},
      {"MissAfterAHitEndsAtTheRoot", "docs\\none\\sub\\", {"docs", "Archive"}, "Archive", ""},
  };
}

class TreeSelectTest : public testing::TestWithParam<TSelectCase> {};

}  // namespace

TEST_P(TreeSelectTest, SelectsLikeClicksAndReportsThePath) {
  const TSelectCase& c = GetParam();
  TMoxZipTreeView tree;
  tree.SetShowFiles(true);
  tree.LoadListing(Listing({"docs\\sub\\b.txt", "docs\\a.txt", "other\\c.txt"}));
  std::vector<std::string> changes;
  // The handler is set after the load, so the list holds only what SelectFolder causes.
  tree.OnChange = [&](TObject* Sender, TTreeNode* Node) {
    EXPECT_EQ(Sender, &tree);
    changes.push_back(Node ? Node->Text() : "(none)");
  };
  tree.SelectFolder(c.Path);
  EXPECT_EQ(changes, c.Changes);
  ASSERT_NE(tree.Selected(), nullptr);
  EXPECT_EQ(tree.Selected()->Text(), c.Selected);
  EXPECT_TRUE(tree.Selected()->Expanded());
  EXPECT_EQ(tree.GetSelectedFolder(), c.Folder);
}

INSTANTIATE_TEST_SUITE_P(Paths, TreeSelectTest, testing::ValuesIn(SelectCases()),
                         [](const auto& I) { return std::string(I.param.Name); });

// With nothing selected the path is empty. A file node reports the folder that holds it, without
// its own caption.
TEST(TreeView, SelectedFolderOfNothingAndOfAFileNode) {
  TMoxZipTreeView tree;
  tree.SetShowFiles(true);
  tree.LoadListing(Listing({"docs\\sub\\b.txt"}));
  EXPECT_EQ(tree.GetSelectedFolder(), "");
  tree.SelectFolder("docs\\sub\\");
  ASSERT_TRUE(tree.Selected());
  // The folders above the selected one must be open too, or the selection would be hidden.
  EXPECT_TRUE(tree.FindTopFolder("docs", false)->Expanded());
  TTreeNode* file = tree.Selected()->Item(0);
  ASSERT_EQ(file->Text(), "b.txt");
  tree.SetSelected(file);
  EXPECT_EQ(tree.GetSelectedFolder(), "docs\\sub\\");
}

TEST(TreeView, FindFolderCreatesOnlyWhenAsked) {
  TMoxZipTreeView tree;
  tree.LoadListing(Listing({"Docs\\a.txt"}));
  EXPECT_EQ(tree.FindTopFolder("DOCS", false)->Text(), "Docs");
  EXPECT_EQ(tree.FindTopFolder("new", false), nullptr);
  TTreeNode* n = tree.FindTopFolder("new", true);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Data(), TreeFolderData);
  // This lookup has to come before the creating one below, which would otherwise make it succeed.
  EXPECT_EQ(tree.FindChildFolder(n, "x", false), nullptr);
  EXPECT_EQ(tree.FindChildFolder(n, "x", true)->Parent(), n);
}

TEST(TreeView, ClearingRaisesNoChangeAndReloadKeepsNothingSelected) {
  TMoxZipTreeView tree;
  tree.LoadListing(Listing({"a\\b.txt"}));
  tree.SelectFolder("a\\");
  int changes = 0;
  // Set after SelectFolder, so the count starts with a folder selected and covers the clearing
  // done by the next load.
  tree.OnChange = [&](TObject*, TTreeNode*) { ++changes; };
  tree.LoadListing(Listing({"c\\d.txt"}));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(tree.Selected(), nullptr);
  tree.SetSelected(tree.Items()->GetFirstNode());
  // Selecting a node by hand shows that the handler is still called, so the zero above is not due
  // to a dead event.
  EXPECT_EQ(changes, 1);
}

TEST(TreeView, OwnerChoosesImagesWhenNodesAreDrawn) {
  // Declared before the tree and therefore destroyed after it, since the tree is given its
  // address.
  TImageList images;
  AddTreeImages(images);
  ASSERT_EQ(images.Count(), 4);
  TMoxZipTreeView tree;
  tree.SetImages(&images);
  tree.resize(200, 200);
  std::set<std::string> asked, askedSelected;
  tree.OnGetImageIndex = [&](TObject*, TTreeNode* N) {
    asked.insert(N->Text());
    // A node without a parent is the root and gets 2; the others get 1 when expanded and 0 when
    // collapsed.
    N->SetImageIndex(N->Parent() ? (N->Expanded() ? 1 : 0) : 2);
  };
  tree.OnGetSelectedIndex = [&](TObject*, TTreeNode* N) {
    askedSelected.insert(N->Text());
    N->SetSelectedIndex(N->Parent() ? 1 : 2);
  };
  tree.LoadListing(Listing({"docs\\a.txt", "pics\\b.png"}));
  tree.SelectFolder("docs\\");
  tree.show();
  // Grabbing the widget paints it, which makes the tree ask for the images of the nodes in view.
  // The size set earlier leaves room for all three.
  QImage shot = tree.grab().toImage();
  EXPECT_FALSE(shot.isNull());
  EXPECT_TRUE(asked.count("Archive"));
  EXPECT_TRUE(asked.count("pics"));
  EXPECT_TRUE(askedSelected.count("docs"));
  // The index set in the handler stays on the node after drawing.
  EXPECT_EQ(tree.Items()->GetFirstNode()->ImageIndex(), 2);
}

TEST(TreeView, TenThousandSiblingsLoadInOrder) {
  TMoxZipTreeView tree;
  tree.SetShowFiles(true);
  TStringList l;
  // The names are added backwards, with data 9999 - i, so "f100000" comes last and carries 9999.
  // Starting at 100000 keeps every number six digits long, so text order is also number order.
  for (int i = 9999; i >= 0; --i) l.AddData("big\\f" + std::to_string(100000 + i), 9999 - i);
  tree.LoadListing(l);
  TTreeNode* big = tree.FindTopFolder("big", false);
  ASSERT_EQ(big->Count(), 10000);
  EXPECT_EQ(big->Item(0)->Text(), "f100000");
  EXPECT_EQ(big->Item(0)->Data(), 9999);
  // The 10000 files, the folder "big" and the root.
  EXPECT_EQ(tree.Items()->Count(), 10002);
}

// The root can go in three ways: clearing the items, clearing the widget, or deleting the node
// itself. After each one RootNode must be null and not point at a freed node, and a new load must
// work again.
TEST(TreeView, DroppedNodesLeaveNoRootBehind) {
  TMoxZipTreeView tree;
  tree.LoadListing(Listing({"a\\b.txt"}));
  tree.Items()->Clear();
  EXPECT_EQ(tree.RootNode(), nullptr);
  tree.SelectFolder("a\\");
  EXPECT_EQ(tree.Selected(), nullptr);
  // Even with creation asked for the result is null, because there is no root to put the folder
  // under.
  EXPECT_EQ(tree.FindTopFolder("a", true), nullptr);
  tree.LoadListing(Listing({"a\\b.txt"}));
  tree.clear();
  EXPECT_EQ(tree.RootNode(), nullptr);
  tree.LoadListing(Listing({"a\\b.txt"}));
  tree.Items()->Delete(tree.RootNode());
  EXPECT_EQ(tree.RootNode(), nullptr);
  EXPECT_EQ(tree.Items()->Count(), 0);
}
