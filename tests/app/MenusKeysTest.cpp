// The menu bar, the tool bar and the keys: the pop-up menus' commands are all
// there, and the standard shortcuts reach them wherever the focus is.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <set>

#include "AppTestSupport.h"
#include "app/DBGrid.h"
#include "db/dataset/MoxAdoTable.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

Strings Captions(QMenu* Menu) {
  Strings C;
  for (QAction* A : Menu->actions())
    C.push_back(A->isSeparator() ? "-" : A->text().remove('&').toStdString());
  return C;
}

class MenusKeys : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Activate();
  }
  // A key as the user presses it, to the widget that has the focus.
  void Press(int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QWidget* Target = QApplication::focusWidget();
    ASSERT_NE(Target, nullptr);
    QTest::keyClick(Target, Qt::Key(Key), Modifiers);
  }
  void FocusList() { FForm->ListView1->ActiveView()->setFocus(); }
};

TEST_F(MenusKeys, TheMenuBarHoldsEveryPopUpCommand) {
  Strings Menus;
  for (QAction* A : FForm->MainMenu1->actions())
    Menus.push_back(A->text().remove('&').toStdString());
  EXPECT_EQ(Menus, (Strings{"File", "Edit", "View", "Archive", "Help"}));
  // Every command of the three pop-up menus is in the menu bar as well (Rename:
  // Edit > Rename acts on the list or the tree, whichever has the focus).
  std::set<std::string> InBar;
  for (QMenu* M : {FForm->FileMenu, FForm->EditMenu, FForm->ViewMenu, FForm->ArchiveMenu})
    for (QAction* A : M->actions()) InBar.insert(A->text().remove('&').toStdString());
  for (auto* Items : {&FForm->PopupMenu1Items, &FForm->PopupMenu2Items, &FForm->PopupMenu3Items})
    for (QAction* A : *Items) {
      if (!A->isSeparator() && !A->menu()) {
        EXPECT_TRUE(InBar.count(A->text().toStdString())) << A->text().toStdString();
      }
    }
  for (QAction* A : FForm->View1->actions()) {
    EXPECT_TRUE(InBar.count(A->text().toStdString())) << A->text().toStdString();
  }
  EXPECT_EQ(Captions(FForm->EditMenu),
            (Strings{"Undo last change", "-", "Rename...", "Delete", "-", "Select all", "Find file"}));
  EXPECT_EQ(Captions(FForm->HelpMenu), (Strings{"About MoxDbZip"}));
  // The tool bar: database, adding, the selection, navigation; each button says its key.
  Strings Tools;
  for (QAction* A : FForm->ToolBar1->actions())
    Tools.push_back(A->isSeparator() ? "-" : A->toolTip().toStdString());
  EXPECT_EQ(Tools, (Strings{"New database... (Ctrl+N)", "Open database... (Ctrl+O)", "-",
                            "Add files to archive", "Add folder to archive...", "New folder...",
                            "-", "Open", "Extract selected files", "Rename... (F2)", "Delete (Del)",
                            "-", "Parent folder (Backspace)", "Reload (F5)"}));
  for (QAction* A : FForm->ToolBar1->actions()) {
    if (!A->isSeparator()) {
      EXPECT_FALSE(A->icon().isNull()) << A->toolTip().toStdString();
    }
  }
}

TEST_F(MenusKeys, StandardShortcutsReachTheirCommands) {
  FocusList();
  Press(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(FUi.OpenRequests.size(), 1u);
  Press(Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(FUi.SaveRequests.size(), 1u);
  Press(Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), FForm->Edit1);
  // Keys the search box needs stay the search box's.
  FForm->Edit1->setText("abc");
  FForm->Edit1->setCursorPosition(3);
  Press(Qt::Key_Backspace);
  EXPECT_EQ(FForm->Edit1->text().toStdString(), "ab");

  // Into docs\sub\, then up with Backspace and with Alt+Up.
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\sub\\");
  FocusList();
  Press(Qt::Key_Backspace);
  EXPECT_EQ(FForm->ListView1->FilterFolder(), "docs\\");
  EXPECT_EQ(FForm->MoxDbZipTreeView1->Selected(), TreeNode("docs"));
  Press(Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(FForm->ListView1->FilterFolder(), "");

  Press(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(FForm->ListView1->SelCount(), 2);

  // Delete on the list asks about the selected files.
  FUi.ClearRecords();
  Press(Qt::Key_Delete);
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Text, "Are you sure to delete selected files from archive?");
  // Delete on a tree folder asks about the folder.
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  FForm->MoxDbZipTreeView1->setFocus();
  Press(Qt::Key_Delete);
  ASSERT_EQ(FUi.Messages.size(), 2u);
  EXPECT_EQ(FUi.Messages[1].Text, "Are you sure to delete selected folder from archive?");
  // F2 on the list: its rename.
  FocusList();
  SelectItems({"sub"});
  Press(Qt::Key_F2);
  ASSERT_EQ(FUi.Inputs.size(), 1u);
  EXPECT_EQ(FUi.Inputs[0].Value, "sub");
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();

  Press(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(FForm->isVisible());
}

TEST_F(MenusKeys, ShiftF10AndTheMenuKeyOpenThePopUpOfTheFocusedView) {
  struct {
    QWidget* View;
    QMenu* Menu;
  } const Cases[] = {{FForm->ListView1->ActiveView(), FForm->PopupMenu1},
                     {FForm->MoxDbZipTreeView1, FForm->PopupMenu3},
                     {FForm->DBGrid1, FForm->PopupMenu2}};
  for (const auto& C : Cases)
    for (int Key : {int(Qt::Key_F10), int(Qt::Key_Menu)}) {
      Activate();  // the menu shown before took the focus
      C.View->setFocus();
      Press(Key, Key == Qt::Key_F10 ? Qt::ShiftModifier : Qt::NoModifier);
      EXPECT_TRUE(C.Menu->isVisible()) << C.Menu->objectName().toStdString() << " " << Key;
      C.Menu->hide();
      SpinUntil([] { return false; }, 20);
    }
}

TEST_F(MenusKeys, AboutNamesTheProgramAndItsVersion) {
  Trigger(FForm->About1);
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Caption, "About MoxDbZip");
  EXPECT_EQ(FUi.Messages[0].Text.rfind("MoxDbZip " MOX_TEST_VERSION, 0), 0u)
      << FUi.Messages[0].Text;
  EXPECT_NE(FUi.Messages[0].Text.find(Db()), std::string::npos);
}

}  // namespace
