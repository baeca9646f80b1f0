// What the views add for a desktop program: drops on the list and on tree nodes
// reach the owner with the item or node under the mouse, a drag from selected
// items is handed to the owner, report columns keep an order of their own, and
// a chosen sort order can outlive the fill.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeView>

#include "ViewTestUtil.h"
#include "platform/ui/ImageList.h"

namespace {

class ListFixture : public testing::Test {
 protected:
  ListFixture() {
    View.BeginLoading();
    View.SetViewStyle(vsReport);
    View.SetMultiSelect(true);
    View.SetShowFolders(true);
    View.SetFiltered(true);
    View.EndLoading();
    View.resize(600, 300);
    View.show();
    std::vector<std::string> Lines;
    for (const char* P : {"docs\\a.txt", "b.txt", "c.txt"}) Lines.push_back(ListingLine(P));
    View.LoadListing(Listing(Lines));
  }
  QWidget* Area() { return View.ReportView()->viewport(); }
  // A drop as Qt delivers it: entering the widget first, then dropping at Pos.
  bool Drop(QPoint Pos, const QMimeData& Data) {
    QDragEnterEvent Enter(Pos, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Area(), &Enter);
    QDropEvent Dropped(QPointF(Pos), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Area(), &Dropped);
    return Dropped.isAccepted();
  }
  QPoint RowCenter(int Row) {
    return View.ReportView()->visualRect(View.ReportView()->model()->index(Row, 0)).center();
  }
  void Mouse(QEvent::Type Type, QPoint Pos, Qt::MouseButtons Buttons) {
    QMouseEvent E(Type, Pos, Area()->mapToGlobal(Pos),
                  Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Buttons,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(Area(), &E);
  }
  TMoxZipListView View;
};

}  // namespace

TEST_F(ListFixture, DropsReachTheOwnerWithTheItemUnderTheMouse) {
  std::vector<std::string> Over, Dropped;
  View.OnDragOver = [&](TObject*, TListItem* Item, const QMimeData* Data) {
    Over.push_back(Item ? Item->Caption() : "-");
    return Data->hasUrls();
  };
  View.OnDragDrop = [&](TObject*, TListItem* Item, const QMimeData*) {
    Dropped.push_back(Item ? Item->Caption() : "-");
  };
  QMimeData Files;
  Files.setUrls({QUrl::fromLocalFile("/tmp/x.txt")});
  QDragEnterEvent Enter(RowCenter(0), Qt::CopyAction, &Files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Area(), &Enter);
  EXPECT_TRUE(Enter.isAccepted());
  EXPECT_TRUE(Drop(RowCenter(2), Files));
  EXPECT_TRUE(Drop(QPoint(10, Area()->height() - 3), Files));  // below the last item
  EXPECT_EQ(Dropped, (std::vector<std::string>{"c.txt", "-"}));
  // What the owner refuses is not dropped.
  QMimeData Text;
  Text.setText("words");
  EXPECT_FALSE(Drop(RowCenter(1), Text));
  EXPECT_EQ(Dropped.size(), 2u);
  EXPECT_EQ(Over.front(), "docs");
}

TEST_F(ListFixture, DraggingSelectedItemsStartsTheOwnersDragOnlyInAutomaticMode) {
  int Started = 0;
  View.OnStartDrag = [&](TObject*) { ++Started; };
  auto Drag = [&](int Row) {
    const QPoint From = RowCenter(Row);
    Mouse(QEvent::MouseButtonPress, From, Qt::LeftButton);
    Mouse(QEvent::MouseMove, From + QPoint(QApplication::startDragDistance() + 5, 0),
          Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, From, Qt::NoButton);
  };
  View.Items()->Item(1)->SetSelected(true);
  View.Items()->Item(2)->SetSelected(true);
  Drag(1);
  EXPECT_EQ(Started, 0);  // dmManual: a drag selects
  View.SetDragMode(dmAutomatic);
  View.Items()->Item(1)->SetSelected(true);
  View.Items()->Item(2)->SetSelected(true);
  Drag(2);
  EXPECT_EQ(Started, 1);
  // Both stay selected: the press on one of them does not drop the other.
  EXPECT_EQ(View.SelCount(), 2);
  // A drag from an item that is not selected starts nothing.
  Drag(0);
  EXPECT_EQ(Started, 1);
}

TEST_F(ListFixture, ColumnsKeepAnOrderOfTheirOwnAndRefuseWrongOnes) {
  View.SetColumnsMovable(true);
  EXPECT_TRUE(View.ColumnsMovable());
  const int N = View.Columns()->Count();
  std::vector<int> Order;
  for (int i = N - 1; i >= 0; --i) Order.push_back(i);
  View.SetColumnOrder(Order);
  EXPECT_EQ(View.ColumnOrder(), Order);
  // Columns keep their place in Columns (the sub-items do not move).
  EXPECT_EQ(View.Columns()->Items(0)->Caption(), "File Name");
  // A refill keeps the order.
  View.SetFilterFolder("docs\\");
  EXPECT_EQ(View.ColumnOrder(), Order);
  for (const std::vector<int>& Wrong :
       {std::vector<int>{0, 1}, std::vector<int>(size_t(N), 0), std::vector<int>{}}) {
    View.SetColumnOrder(Wrong);
    EXPECT_EQ(View.ColumnOrder(), Order);
  }
}

TEST_F(ListFixture, AKeptSortOrderOutlivesTheFill) {
  const int Size = View.SubItemIndexOfTag(3) + 1;
  View.SetSortOrder(Size, 1);
  EXPECT_EQ(View.SortColumn(), Size);
  View.SetFilterFolder("");
  // Without KeepSortOrder a fill goes back to the order by name.
  EXPECT_EQ(View.SortColumn(), -1);
  View.SetKeepSortOrder(true);
  View.ClickColumn(0);
  View.ClickColumn(0);  // by name, descending
  View.SetFilterFolder("");
  EXPECT_EQ(View.SortColumn(), 0);
  EXPECT_EQ(View.SortDirection(), 1);
  EXPECT_EQ(Captions(View), (std::vector<std::string>{"docs", "c.txt", "b.txt"}));
  View.SetSortOrder(-1, 0);
  View.SetFilterFolder("");
  EXPECT_EQ(Captions(View), (std::vector<std::string>{"docs", "b.txt", "c.txt"}));
  EXPECT_EQ(View.SortColumn(), -1);
}

TEST(TreeDrops, TheNodeUnderTheMouseIsTheTargetAndIsMarkedWhileHovered) {
  TMoxZipTreeView Tree;
  Tree.resize(300, 300);
  Tree.show();
  TTestArchive A;
  A.Add("docs/a.txt");
  A.Add("pics/p.png");
  Tree.LoadListing(A.TreeListing());
  TTreeNode* Pics = Tree.FindTopFolder("pics", false);
  ASSERT_NE(Pics, nullptr);
  const QPoint At = Tree.visualItemRect(Pics).center();
  std::vector<std::string> Dropped;
  Tree.OnDragOver = [](TObject*, TTreeNode* Node, const QMimeData*) {
    return Node && Node->Data() == TreeFolderData;
  };
  Tree.OnDragDrop = [&](TObject*, TTreeNode* Node, const QMimeData*) {
    Dropped.push_back(Node->Text());
  };
  QMimeData Data;
  Data.setUrls({QUrl::fromLocalFile("/tmp/x")});
  QDragEnterEvent Move(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Tree.viewport(), &Move);
  EXPECT_TRUE(Move.isAccepted());
  EXPECT_TRUE(Pics->data(0, Qt::BackgroundRole).isValid());
  // The selection is not moved by hovering.
  EXPECT_NE(Tree.Selected(), Pics);
  QDropEvent Drop(QPointF(At), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Tree.viewport(), &Drop);
  EXPECT_EQ(Dropped, (std::vector<std::string>{"pics"}));
  EXPECT_FALSE(Pics->data(0, Qt::BackgroundRole).isValid());
  // The root is refused by this owner.
  QDragEnterEvent Again(Tree.visualItemRect(Tree.RootNode()).center(), Qt::CopyAction, &Data,
                        Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Tree.viewport(), &Again);
  EXPECT_FALSE(Again.isAccepted());
  QDropEvent OnRoot(QPointF(Tree.visualItemRect(Tree.RootNode()).center()), Qt::CopyAction, &Data,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Tree.viewport(), &OnRoot);
  EXPECT_FALSE(OnRoot.isAccepted());
  EXPECT_EQ(Dropped.size(), 1u);
}
