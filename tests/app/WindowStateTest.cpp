// Remembered state: what the user arranged is there again at the next start,
// kept in the settings under the XDG config folder (a scratch one in tests).
#include <QSplitter>

#include "AppTestSupport.h"
#include "app/DBGrid.h"
#include "app/Settings.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

class WindowState : public WindowTest {
 protected:
  void SetUp() override {
    // This has to come before the window is opened, or the form would start with what an earlier
    // test left behind.
    AppSettings()->clear();
    WindowTest::SetUp();
  }
  void Reopen() {
    // The old form goes first, so that what it remembers is written before the new one reads it.
    // Pointers into the old form, such as a list view kept by a test, are dead after this call and
    // must be fetched again.
    CloseWindow();
    FForm = std::make_unique<TForm1>(FUi, Db());
    FForm->show();
  }
};

TEST_F(WindowState, GeometryColumnsStyleAndSortComeBackAtTheNextStart) {
  FForm->setGeometry(40, 50, 900, 640);
  FForm->Splitter1->setSizes({300, 600});
  TMoxZipListView* L = FForm->ListView1;
  L->Columns()->Items(0)->SetWidth(222);
  L->Columns()->Items(2)->SetWidth(77);
  // The vector is indexed by position and holds column numbers: position 1 shows column 9, and
  // columns 1 to 8 each move one place right.
  L->SetColumnOrder({0, 9, 1, 2, 3, 4, 5, 6, 7, 8});  // "File Path" second
  FForm->SmallIcons1->trigger();
  FForm->Report1->trigger();
  // The last style must differ from the default, vsReport, or its return would prove nothing.
  FForm->Icons1->trigger();
  L->ClickColumn(2);
  L->ClickColumn(2);  // "File Size", descending
  FForm->DBGrid1->setColumnWidth(1, 321);
  // Geometry and sizes are read back instead of comparing with the numbers set above, since the
  // window system and the splitter may adjust them; 300 and 600 leave no room for the splitter's
  // handle in 900.
  const QRect Geometry = FForm->geometry();
  const QList<int> Sizes = FForm->Splitter1->sizes();

  Reopen();
  EXPECT_EQ(FForm->geometry(), Geometry);
  EXPECT_EQ(FForm->Splitter1->sizes(), Sizes);
  L = FForm->ListView1;
  EXPECT_EQ(L->Columns()->Items(0)->Width(), 222);
  EXPECT_EQ(L->Columns()->Items(2)->Width(), 77);
  EXPECT_EQ(L->ColumnOrder(), (std::vector<int>{0, 9, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(L->ViewStyle(), vsIcon);
  EXPECT_EQ(L->SortColumn(), 2);
  EXPECT_EQ(L->SortDirection(), 1);
  EXPECT_EQ(FForm->DBGrid1->columnWidth(1), 321);

  // The sort stays when another folder is shown, folders still first.
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  EXPECT_EQ(L->SortColumn(), 2);
  EXPECT_EQ(ListCaptions(), (Strings{"..", "sub", "subway", "readme.txt"}));
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
}

TEST_F(WindowState, SettingsThatDoNotFitAreLeftAtTheirDefaults) {
  {
    auto S = AppSettings();
    S->setValue("Window/Geometry", QByteArray("not a geometry"));
    S->setValue("List/ColumnWidths", QVariantList{10, 20});  // another number of columns
    // Ten entries, as many as there are columns, but 0 comes twice and 9 is absent: a check of the
    // length alone would let this through.
    S->setValue("List/ColumnOrder", QVariantList{0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    S->setValue("List/ViewStyle", 17);
    // The columns run from 0 to 9, so 99 names none; the list must come up unsorted, which
    // SortColumn reports as -1.
    S->setValue("List/SortColumn", 99);
  }
  Reopen();
  TMoxZipListView* L = FForm->ListView1;
  EXPECT_EQ(L->Columns()->Items(0)->Width(), 150);
  EXPECT_EQ(L->ColumnOrder(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(L->ViewStyle(), vsReport);
  EXPECT_EQ(L->SortColumn(), -1);
  EXPECT_EQ(ListCaptions(), (Strings{"docs", "top.txt"}));
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
}

}  // namespace
