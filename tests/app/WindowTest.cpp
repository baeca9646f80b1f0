// The main window: start, layout, keeping the views in step with the current
// row, folder navigation, menus and their rules, status and progress.
#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>

#include "AppTestSupport.h"
#include "app/DBGrid.h"
#include "app/ProgressBar.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/FileUtils.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

// The leading blank of a message is kept, so the expected texts below start with one.
std::string Status(const TForm1& F) {
  return F.StatusBar1->currentMessage().toStdString();
}

TEST_F(WindowTest, FirstStartShowsTheFirstRowsArchiveAtItsRoot) {
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  // The caption, after the name of the open database.
  EXPECT_EQ(FForm->windowTitle().toStdString(), "db.mdb - MoxDbZip dbAware Control Demo");
  EXPECT_EQ(FForm->Label1->text().toStdString(), " Store Entire Directory Into Single BLOB ");
  EXPECT_EQ(FForm->Button1->text().toStdString(), "Global find file");
  EXPECT_FALSE(FForm->CheckBox1->isChecked());
  EXPECT_EQ(FForm->DBGrid1->Model()->rowCount(), 1);
  EXPECT_EQ(FForm->DBGrid1->Model()->CellText(0, 1), "sample");
  EXPECT_EQ(FForm->DBGrid1->Model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
            "  Description");

  // "docs/sub" is also the beginning of "docs/subway", so folders told apart by a bare prefix
  // would be mixed up here. The root node is not part of these paths.
  EXPECT_EQ(TreePaths(), (Strings{"docs", "docs/sub", "docs/subway"}));
  TTreeNode* Root = FForm->MoxDbZipTreeView1->Selected();
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(Root->Text(), "Archive");
  // Only what lies directly in the root is listed: one folder and one file, nothing from inside
  // docs.
  EXPECT_EQ(ListCaptions(), (Strings{"docs", "top.txt"}));
  EXPECT_EQ(FForm->ListView1->FilterFolder(), "");

  // The list's columns in the window's own order, by tag.
  Strings Captions;
  for (int i = 0; i < FForm->ListView1->Columns()->Count(); ++i)
    Captions.push_back(FForm->ListView1->Columns()->Items(i)->Caption());
  EXPECT_EQ(Captions, (Strings{"File Name", "File Date", "File Size", "Compressed Size", "Ratio",
                               "Comment", "CRC", "Encrypted", "Attr", "File Path"}));
  // Tags name a column's content whatever its place: "File Path" stands last, at index 9, yet has
  // tag 1.
  EXPECT_EQ(FForm->ListView1->Columns()->Items(9)->Tag(), 1);
}

TEST_F(WindowTest, MenusHoldTheirItemsInOrder) {
  Strings M1;
  // Separators take up an index too. Tests reach items by these positions, such as 2 for "Add file
  // to archive", 5 for "Extract file" and 12 for "Delete selected files from archive", so an item
  // put in anywhere but at the end shifts the numbers after it.
  for (QAction* A : FForm->PopupMenu1Items)
    M1.push_back(A->isSeparator() ? "-" : A->text().toStdString());
  EXPECT_EQ(M1, (Strings{"Open",
                         "-",
                         "Add file to archive",
                         "Add files to archive",
                         "-",
                         "Extract file",
                         "Extract selected files",
                         "Extract all files",
                         "-",
                         "Extract selected files with full path names",
                         "Extract all files with full pathnames",
                         "-",
                         "Delete selected files from archive",
                         "-",
                         "Add new archive to the database table",
                         "Replace archive in the database table",
                         "-",
                         "Save blob field to archive file",
                         "-",
                         "View",
                         "-",
                         "Add folder to archive...",
                         "New folder...",
                         "Rename...",
                         "-",
                         "Restore deleted files…",
                         "Undo last change"}));
  // Index 19 is "View"; the assertion stops the test before a null submenu is used in the next
  // line.
  ASSERT_NE(FForm->PopupMenu1Items[19]->menu(), nullptr);
  EXPECT_EQ(FForm->PopupMenu1Items[19]->menu()->actions().size(), 4);
  EXPECT_EQ(FForm->PopupMenu2Items.size(), 7u);
  EXPECT_EQ(FForm->PopupMenu2Items[6]->text().toStdString(), "Delete row");
  EXPECT_EQ(FForm->PopupMenu3Items[0]->text().toStdString(), "Insert file in selected folder");
  EXPECT_EQ(FForm->PopupMenu3Items[2]->text().toStdString(), "Delete folder");
  EXPECT_EQ(FForm->OpenDialog3.Filter(), "Zip Files (*.zip)|*.zip|All Files (*.*)|*.*");
  EXPECT_EQ(FForm->SaveDialog2.DefaultExt(), "zip");
  EXPECT_TRUE(FForm->OpenDialog2.Options() & ofAllowMultiSelect);
  EXPECT_FALSE(FForm->SaveDialog1.Options() & ofOverwritePrompt);
}

TEST_F(WindowTest, DoubleClickAndEnterWalkTheFolders) {
  // Selects an item by its caption, then opens it by Enter or by double click, so that both ways
  // are held to the same result.
  auto Open = [&](const std::string& Caption, bool Enter) {
    SelectItems({Caption});
    if (Enter) {
      // The handler takes the key by reference and sets it to 0 to mark it as used; 13 is the
      // carriage return that Enter sends.
      char Key = 13;
      FForm->Run([&] { FForm->ListView1KeyPress(FForm->ListView1, Key); });
      EXPECT_EQ(Key, 0);
    } else {
      FForm->Run([&] { FForm->ListView1DblClick(); });
    }
  };
  Open("docs", false);
  // The list names its folder with backslashes and a closing one, while TreeNode takes forward
  // slashes without; the root is the empty string in both.
  EXPECT_EQ(FForm->ListView1->FilterFolder(), "docs\\");
  EXPECT_EQ(ListCaptions(), (Strings{"..", "sub", "subway", "readme.txt"}));
  EXPECT_EQ(FForm->MoxDbZipTreeView1->Selected(), TreeNode("docs"));

  Open("sub", true);
  EXPECT_EQ(FForm->ListView1->FilterFolder(), "docs\\sub\\");
  EXPECT_EQ(FForm->MoxDbZipTreeView1->Selected(), TreeNode("docs/sub"));
  EXPECT_EQ(ListCaptions(), (Strings{"..", "b.txt"}));

  Open("..", false);
  EXPECT_EQ(FForm->ListView1->FilterFolder(), "docs\\");
  Open("..", true);
  EXPECT_EQ(FForm->ListView1->FilterFolder(), "");
  EXPECT_EQ(FForm->MoxDbZipTreeView1->Selected(), TreeNode(""));
  EXPECT_EQ(ListCaptions(), (Strings{"docs", "top.txt"}));
  EXPECT_TRUE(FUi.Errors.empty());
}

TEST_F(WindowTest, NavigationLandsWhereTheUserWentAtAnyDepth) {
  // The archive has no entries for the folders themselves: a1 to d4 exist only as parts of the
  // file names, which decides what is left after the deletion at the end.
  OpenWindow({TRow{0, MakeZip({{"a1/b2/c3/d4/f.txt", "f"}, {"a1/top.txt", "t"}}), "", "", false}});
  auto Open = [&](const std::string& Caption, bool Enter) {
    SelectItems({Caption});
    char Key = 13;
    if (Enter)
      FForm->Run([&] { FForm->ListView1KeyPress(FForm->ListView1, Key); });
    else
      FForm->Run([&] { FForm->ListView1DblClick(); });
  };
  // List and tree are checked together, since a step that moves only one of them leaves the two
  // views out of step.
  auto ExpectAt = [&](const std::string& Folder, const std::string& Node) {
    EXPECT_EQ(FForm->ListView1->FilterFolder(), Folder);
    EXPECT_EQ(FForm->MoxDbZipTreeView1->Selected(), TreeNode(Node)) << Folder;
  };
  Open("a1", false);
  ExpectAt("a1\\", "a1");
  Open("b2", false);
  ExpectAt("a1\\b2\\", "a1/b2");
  Open("c3", true);
  ExpectAt("a1\\b2\\c3\\", "a1/b2/c3");
  Open("d4", false);
  ExpectAt("a1\\b2\\c3\\d4\\", "a1/b2/c3/d4");
  EXPECT_EQ(ListCaptions(), (Strings{"..", "f.txt"}));
  Open("..", false);
  ExpectAt("a1\\b2\\c3\\", "a1/b2/c3");
  Open("..", true);
  ExpectAt("a1\\b2\\", "a1/b2");

  // A command keeps the folder; one whose folder went shows its nearest parent
  // (b2, which holds the file added into it).
  WriteFile(FDir / "new.txt", "n");
  // Answers are scripted before the command that asks, because the dialog is answered while
  // Trigger runs.
  FUi.AnswerOpen({FDir / "new.txt"});
  Trigger(FForm->PopupMenu1Items[2]);
  ExpectAt("a1\\b2\\", "a1/b2");
  Open("c3", false);
  Open("d4", false);
  SelectItems({"f.txt"});
  FUi.AnswerMessage(idYes);
  Trigger(FForm->PopupMenu1Items[12]);
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  // f.txt was the only entry naming c3 and d4, so both folders vanish with it. From a1/b2/c3/d4
  // the nearest folder left is a1/b2, two levels up, kept by new.txt.
  ExpectAt("a1\\b2\\", "a1/b2");
  EXPECT_EQ(ListCaptions(), (Strings{"..", "new.txt"}));
}

TEST_F(WindowTest, StatusBarShowsTheSelectionAndNothingOfAnotherRow) {
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  // Calling the handler directly tests the text for one given item, apart from how the list
  // reports a change.
  FForm->ListView1Change(FForm->ListView1, ListItem("sub"));
  EXPECT_EQ(Status(*FForm), " sub");
  FForm->ListView1Change(FForm->ListView1, ListItem("readme.txt"));
  // As stored (forward slashes), with its size.
  EXPECT_EQ(Status(*FForm), " docs/readme.txt  (15 bytes)");
  // Several: how many, and the size of the files among them.
  SelectItems({"sub", "readme.txt"});
  // The folder counts as an item but adds neither a file nor bytes: two items, one file, and the
  // 15 bytes of readme.txt.
  EXPECT_EQ(Status(*FForm), " 2 items selected, 1 file of 15 bytes");

  // Two rows are needed to see the text go when the row changes, and a file of one byte to see the
  // singular "byte".
  OpenWindow({TRow{0, MakeZip({{"first.txt", "1"}, {"second.txt", "22"}}), "one", "", false},
              TRow{0, MakeZip({{"other.txt", "x"}}), "two", "", false}});
  // The first entry of the archive shows like every other.
  FForm->ListView1Change(FForm->ListView1, ListItem("first.txt"));
  EXPECT_EQ(Status(*FForm), " first.txt  (1 byte)");
  // Moving the focus in the list reports through the list's own event.
  FForm->ListView1->SetItemFocused(ListItem("second.txt"));
  EXPECT_EQ(Status(*FForm), " second.txt  (2 bytes)");
  // Another row: the name of this one's file must not stay.
  FForm->DBGrid1->SelectRow(1);
  EXPECT_EQ(ListCaptions(), (Strings{"other.txt"}));
  EXPECT_EQ(Status(*FForm), "");
}

TEST_F(WindowTest, ExtractFileIsGreyedForFolderItemsAndTheViewStyleIsChecked) {
  QAction* ExtractFile = FForm->PopupMenu1Items[5];
  SelectItems({"docs"});
  // The rules are applied when the menu is about to open, so the handler has to run again after
  // each change of selection before isEnabled means anything.
  FForm->PopupMenu1Popup();
  EXPECT_FALSE(ExtractFile->isEnabled());
  EXPECT_TRUE(FForm->Report1->isChecked());
  SelectItems({"top.txt"});
  FForm->PopupMenu1Popup();
  EXPECT_TRUE(ExtractFile->isEnabled());
  // The ".." item exists only below the root, so the list has to enter a folder before it can be
  // selected.
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  SelectItems({".."});
  FForm->PopupMenu1Popup();
  EXPECT_FALSE(ExtractFile->isEnabled());

  Trigger(FForm->Icons1);
  EXPECT_EQ(FForm->ListView1->ViewStyle(), vsIcon);
  // The check marks are read after the popup handler has run, as a user would see them on opening
  // the menu.
  FForm->PopupMenu1Popup();
  EXPECT_TRUE(FForm->Icons1->isChecked());
  EXPECT_FALSE(FForm->Report1->isChecked());
  Trigger(FForm->List1);
  EXPECT_EQ(FForm->ListView1->ViewStyle(), vsList);
  Trigger(FForm->SmallIcons1);
  EXPECT_EQ(FForm->ListView1->ViewStyle(), vsSmallIcon);
  Trigger(FForm->Report1);
  EXPECT_EQ(FForm->ListView1->ViewStyle(), vsReport);
}

TEST_F(WindowTest, TreeMenuOffersWhatTheSelectedNodeAllows) {
  QAction* Insert = FForm->PopupMenu3Items[0];
  QAction* Delete = FForm->PopupMenu3Items[2];
  // Three states follow: no node allows nothing, the root takes files but cannot be deleted, and a
  // real folder allows both.
  FForm->MoxDbZipTreeView1->SetSelected(nullptr);
  FForm->PopupMenu3Popup();
  EXPECT_FALSE(Insert->isEnabled());
  EXPECT_FALSE(Delete->isEnabled());
  FForm->MoxDbZipTreeView1->SetSelected(TreeNode(""));
  FForm->PopupMenu3Popup();
  EXPECT_TRUE(Insert->isEnabled());
  EXPECT_FALSE(Delete->isEnabled());
  FForm->MoxDbZipTreeView1->SetSelected(TreeNode("docs/sub"));
  FForm->PopupMenu3Popup();
  EXPECT_TRUE(Insert->isEnabled());
  EXPECT_TRUE(Delete->isEnabled());
}

TEST_F(WindowTest, TreeImagesFollowTheNodeKind) {
  TTreeNode* Root = TreeNode("");
  TTreeNode* Docs = TreeNode("docs");
  // The handlers write the image number into the node they are given, and the tests pass no
  // sender. Expected are 2 for the root, 0 for a collapsed folder and 1 for an expanded one.
  FForm->MoxDbZipTreeView1GetImageIndex(nullptr, Root);
  EXPECT_EQ(Root->ImageIndex(), 2);
  Docs->Collapse(false);
  FForm->MoxDbZipTreeView1GetImageIndex(nullptr, Docs);
  EXPECT_EQ(Docs->ImageIndex(), 0);
  Docs->Expand(false);
  FForm->MoxDbZipTreeView1GetSelectedIndex(nullptr, Docs);
  EXPECT_EQ(Docs->SelectedIndex(), 1);
}

TEST_F(WindowTest, ProgressFollowsTheEngineAndIsResetAfterACommand) {
  TProgressBar* Bar = FForm->ProgressBar1;
  EXPECT_EQ(Bar->Max(), 0);
  // The engine's events pass the position and then the total; compressing and decompressing move
  // the same bar.
  FForm->MoxDbZip1CompressFile(nullptr, 30, 100);
  EXPECT_EQ(Bar->Max(), 100);
  EXPECT_EQ(Bar->Position(), 30);
  FForm->MoxDbZip1DecompressFile(nullptr, 60, 100);
  EXPECT_EQ(Bar->Position(), 60);
  // A new total starts the bar again before it moves.
  FForm->MoxDbZip1CompressFile(nullptr, 5, 10);
  // The bar stood at 60 of 100 when the total became 10, so a position kept from before would lie
  // beyond the new end.
  EXPECT_EQ(Bar->Max(), 10);
  EXPECT_EQ(Bar->Position(), 5);

  // The file is large so that the real engine has progress to report, in contrast to the direct
  // calls above.
  WriteFile(FDir / "new.txt", std::string(200000, 'x'));
  FForm->MoxDbZipTreeView1->SetSelected(TreeNode(""));
  FUi.AnswerOpen({FDir / "new.txt"});
  Trigger(FForm->PopupMenu3Items[0]);
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  // The two checks belong together: a maximum above 0 shows that a total reached the bar, and
  // position 0 that the command reset it at its end.
  EXPECT_GT(Bar->Max(), 0);
  EXPECT_EQ(Bar->Position(), 0);
  // A cancelled dialog resets it too.
  FForm->MoxDbZip1CompressFile(nullptr, 3, 10);
  // No answer is scripted this time, so the dialog counts as cancelled; the position of 3 set just
  // before must still go back to 0.
  Trigger(FForm->PopupMenu1Items[2]);
  EXPECT_EQ(Bar->Position(), 0);
}

TEST_F(WindowTest, AnotherRowShowsItsArchiveFromTheRoot) {
  OpenWindow({TRow{0, MakeZip(SampleEntries()), "one", "", false},
              TRow{0, MakeZip({{"other/x.txt", "x"}, {"y.txt", "y"}}), "two", "", false}});
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\sub\\");
  // Starting below the root is a condition of the test: from the root, the return to it on the
  // next row would prove nothing.
  ASSERT_EQ(FForm->ListView1->FilterFolder(), "docs\\sub\\");
  FForm->DBGrid1->SelectRow(1);
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  // Grid rows count from 0 and record numbers from 1, so row 1 is record 2.
  EXPECT_EQ(FForm->MoxAdoTable1->RecNo(), 2);
  EXPECT_EQ(FForm->MoxDbZipTreeView1->Selected(), TreeNode(""));
  EXPECT_EQ(FForm->ListView1->FilterFolder(), "");
  EXPECT_EQ(TreePaths(), (Strings{"other"}));
  EXPECT_EQ(ListCaptions(), (Strings{"other", "y.txt"}));
  FForm->DBGrid1->SelectRow(0);
  EXPECT_EQ(ListCaptions(), (Strings{"docs", "top.txt"}));

  // Moving with the keyboard makes the row current as well.
  FForm->DBGrid1->setFocus();
  QKeyEvent Down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  // The event goes straight to the grid, so the test does not depend on the window system giving
  // the window the keyboard focus.
  QCoreApplication::sendEvent(FForm->DBGrid1, &Down);
  EXPECT_EQ(FForm->DBGrid1->Model()->CurrentRow(), 1);
  EXPECT_EQ(ListCaptions(), (Strings{"other", "y.txt"}));
  EXPECT_TRUE(FUi.Errors.empty());
}

TEST_F(WindowTest, RowsWithoutAnArchiveShowEmptyViewsAndRefuseAdding) {
  // Two different cases of no archive, bytes that are no zip file and a null value, and then a
  // good row to show that the views recover.
  OpenWindow({TRow{0, "this is not an archive", "text", "", false}, TRow{0, "", "null", "", true},
              TRow{0, MakeZip({{"a.txt", "a"}}), "zip", "", false}});
  for (int Row : {0, 1}) {
    FForm->DBGrid1->SelectRow(Row);
    EXPECT_FALSE(FForm->MoxDbZip1->IsZipFile());
    EXPECT_EQ(FForm->MoxDbZipTreeView1->Items()->Count(), 0);
    EXPECT_EQ(FForm->ListView1->Items()->Count(), 0);
  }
  FForm->DBGrid1->SelectRow(0);
  WriteFile(FDir / "new.txt", "new");
  FUi.AnswerOpen({FDir / "new.txt"});
  Trigger(FForm->PopupMenu1Items[2]);
  // back() on an empty vector is undefined, so the test has to stop here if no message came.
  ASSERT_FALSE(FUi.Messages.empty());
  EXPECT_EQ(FUi.Messages.back().Caption, "Stop");
  EXPECT_TRUE(FUi.OpenRequests.empty());  // refused before the dialog
  EXPECT_TRUE(FUi.Errors.empty());
  // The refusal must leave the stored bytes as they were, since they may be data that only looks
  // wrong to this window.
  EXPECT_EQ(ReadRows(Db())[0].Zip, "this is not an archive");
  FForm->DBGrid1->SelectRow(2);
  EXPECT_EQ(ListCaptions(), (Strings{"a.txt"}));
}

TEST_F(WindowTest, AMissingDatabaseIsReportedAndTheWindowOpensWithoutData) {
  // The window of the fixture's own database goes first, so that everything checked below belongs
  // to the form built on the missing file.
  CloseWindow();
  FForm = std::make_unique<TForm1>(FUi, FDir / "missing.mdb");
  // A missing file is an expected case: it is told once through a message and must not also arrive
  // as an error.
  EXPECT_TRUE(FUi.Errors.empty());
  ASSERT_EQ(FUi.Messages.size(), 1u);  // one clear message
  // The slash binds tighter than the plus, so the path is joined first and then put into the
  // sentence.
  EXPECT_EQ(FUi.Messages[0].Text, "The database " + FDir / "missing.mdb" + " does not exist.");
  EXPECT_EQ(FUi.Messages[0].Caption, "Stop");
  EXPECT_FALSE(FForm->MoxAdoTable1->Active());
  EXPECT_EQ(FForm->DBGrid1->Model()->rowCount(), 0);
  EXPECT_EQ(FForm->ListView1->Items()->Count(), 0);
  // SQLite by default creates a file that is not there when opening it, so a careless start would
  // leave an empty database behind and hide the mistake next time.
  EXPECT_FALSE(FileExists(FDir / "missing.mdb"));
}

TEST_F(WindowTest, GridPostsWithEnterAndCancelsWithEscape) {
  // Sends the key to the grid itself, with no cell editor open: the edit is begun on the table
  // below, and the grid has to post or cancel it.
  auto Key = [&](int Code) {
    QKeyEvent Press(QEvent::KeyPress, Code, Qt::NoModifier);
    QCoreApplication::sendEvent(FForm->DBGrid1, &Press);
  };
  FForm->MoxAdoTable1->Edit();
  FForm->MoxAdoTable1->FieldByName("Desc")->SetAsString("changed");
  Key(Qt::Key_Escape);
  EXPECT_EQ(FForm->MoxAdoTable1->State(), dsBrowse);
  // ReadRows looks into the database file, not the form, and so tells a dropped change from one
  // that is only no longer shown.
  EXPECT_EQ(ReadRows(Db())[0].Desc, "sample");
  FForm->MoxAdoTable1->Edit();
  FForm->MoxAdoTable1->FieldByName("Desc")->SetAsString("changed");
  // The same edit as before the Escape, so the key alone accounts for the different outcome.
  Key(Qt::Key_Return);
  EXPECT_EQ(FForm->MoxAdoTable1->State(), dsBrowse);
  EXPECT_EQ(ReadRows(Db())[0].Desc, "changed");
  EXPECT_EQ(FForm->DBGrid1->Model()->CellText(0, 1), "changed");
  // The archive came back after the post.
  EXPECT_EQ(ListCaptions(), (Strings{"docs", "top.txt"}));
}

TEST_F(WindowTest, FolderBrowserStartsAtHomeThenAtTheLastChoice) {
  ForceDirectories(FDir / "out");
  FUi.AnswerFolder(FDir / "out");
  Trigger(FForm->PopupMenu1Items[7]);
  // Even a cancelled browser records its request, and with it the start folder that the first
  // choice left behind.
  Trigger(FForm->PopupMenu1Items[7]);  // cancelled
  ASSERT_EQ(FUi.FolderRequests.size(), 2u);
  EXPECT_EQ(FUi.FolderRequests[0].Title, "Select Folder to extract files");
  // HOME may or may not end in a slash, so the closing delimiter is taken off both sides before
  // they are compared.
  EXPECT_EQ(ExcludeTrailingPathDelimiter(FUi.FolderRequests[0].StartFolder),
            ExcludeTrailingPathDelimiter(std::getenv("HOME")));
  EXPECT_EQ(FUi.FolderRequests[1].StartFolder, FDir / "out");
}

}  // namespace

namespace {

using namespace apptest;

TEST(WindowStart, ADatabaseInAFolderWhoseNameHoldsSeparatorsOpens) {
  TempDir Dir;
  // A semicolon parts the properties of a connection string. Put in unquoted, the first folder
  // would end the path at "a" and begin a second "Data Source", and the second would slip in a
  // "Mode".
  for (const char* Folder : {"a;Data Source=x", "b;Mode=Read"}) {
    const std::string Sub = Dir / Folder;
    ForceDirectories(Sub);
    MakeDatabase(Sub + "/db.mdb", {TRow{0, MakeZip({{"a.txt", "a"}}), "", "", false}});
    TScriptedUi Ui;
    // The form keeps using the scripted user interface, so Ui is declared before it and outlives
    // it; both end with each round, before Dir goes.
    TForm1 Form(Ui, Sub + "/db.mdb");
    EXPECT_TRUE(Ui.Errors.empty()) << Folder << ": " << Ui.Errors.front();
    EXPECT_TRUE(Form.MoxDbZip1->IsZipFile()) << Folder;
  }
}

}  // namespace

namespace {

using namespace apptest;

TEST_F(WindowTest, RightClicksOpenTheMenusWithTheirRulesApplied) {
  // Hiding the menu after the check keeps an open popup from standing in the way of the next one.
  auto Close = [](QMenu* M) {
    EXPECT_TRUE(M->isVisible());
    M->hide();
  };
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  SelectItems({"sub"});
  // Emitting the signal stands in for the right click and runs what is connected to it. "Extract
  // file" being grey for the folder "sub" shows that the rules were applied on this path too, not
  // just when a test calls the handler.
  emit FForm->ListView1->customContextMenuRequested(QPoint(5, 5));
  EXPECT_FALSE(FForm->PopupMenu1Items[5]->isEnabled());
  Close(FForm->PopupMenu1);

  // The tree selects the node under the mouse before its menu opens.
  TTreeNode* Root = TreeNode("");
  QRect R = FForm->MoxDbZipTreeView1->visualItemRect(Root);
  // The event needs the point twice, within the viewport and on the screen; visualItemRect already
  // answers in viewport coordinates.
  QMouseEvent Press(QEvent::MouseButtonPress, R.center(),
                    FForm->MoxDbZipTreeView1->viewport()->mapToGlobal(R.center()), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  // Qt's item views get their mouse events through the viewport, so sending this one to the tree
  // widget itself would not select the node.
  QCoreApplication::sendEvent(FForm->MoxDbZipTreeView1->viewport(), &Press);
  EXPECT_EQ(FForm->MoxDbZipTreeView1->Selected(), Root);
  emit FForm->MoxDbZipTreeView1->customContextMenuRequested(R.center());
  EXPECT_TRUE(FForm->PopupMenu3Items[0]->isEnabled());
  // Root cannot be deleted, while docs, selected before the press, could be: a menu built for the
  // old node would fail here.
  EXPECT_FALSE(FForm->PopupMenu3Items[2]->isEnabled());
  Close(FForm->PopupMenu3);

  emit FForm->DBGrid1->customContextMenuRequested(QPoint(5, 5));
  Close(FForm->PopupMenu2);
  EXPECT_TRUE(FUi.Errors.empty());
}

}  // namespace
