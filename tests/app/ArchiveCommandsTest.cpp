// Archive commands: adding, inserting, deleting, the five extractions and
// opening, each checked in the views, in the row's Files column and on disk.
#include <QAction>
#include <QCheckBox>

#include <algorithm>
#include <filesystem>

#include "AppTestSupport.h"
#include "app/ProgressBar.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/FileUtils.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"
#include "zip/MoxZip.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

// Every file below Root, relative, with "/" separators, sorted.
Strings FilesBelow(const std::string& Root) {
  Strings Result;
  std::error_code E;
  // The error_code overloads keep a missing or unreadable Root from throwing here: the iterator
  // then equals the end iterator and the result is empty. Folders are not listed, so an empty
  // folder leaves no trace in what the tests compare.
  for (auto It = std::filesystem::recursive_directory_iterator(Root, E);
       It != std::filesystem::recursive_directory_iterator(); It.increment(E))
    if (It->is_regular_file())
      Result.push_back(std::filesystem::relative(It->path(), Root).generic_string());
  // Directory iteration has no defined order, so sorting is what lets the tests compare with a
  // literal list.
  std::sort(Result.begin(), Result.end());
  return Result;
}

// Triggers commands by their index in the window's popup menus, so moving a menu item means
// changing the numbers here. As used below, Menu1 has 0 open, 2 add one file, 3 add several, 5
// extract to a named file, 6 and 7 extract the selection or all, 9 and 10 the same with full
// paths, and 12 delete; Menu3 has 0 insert into the tree's folder and 2 delete that folder.
class ArchiveCommands : public WindowTest {
 protected:
  QAction* Menu1(int I) { return FForm->PopupMenu1Items[I]; }
  QAction* Menu3(int I) { return FForm->PopupMenu3Items[I]; }
  // Creates the folder on the way, so it exists before a scripted dialog answers with it. Repeated
  // calls in one test give the same path.
  std::string Out() {
    ForceDirectories(FDir / "out");
    return FDir / "out";
  }
  // The streamed message is evaluated only when the expectation fails, so front() is never called
  // on an empty list.
  void ExpectNoErrors() { EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front(); }
};

TEST_F(ArchiveCommands, InsertPutsTheFileIntoTheSelectedFolderAndStoresTheList) {
  WriteFile(FDir / "new.txt", "new");
  FForm->MoxDbZipTreeView1->SetSelected(TreeNode("docs/sub"));
  // Answers are queued before Trigger because the dialog asks for them while the command runs.
  FUi.AnswerOpen({FDir / "new.txt"});
  Trigger(Menu3(0));
  ExpectNoErrors();
  auto Rows = ReadRows(Db());
  // A new entry goes to the end of the directory, which is why back() finds it here and in the
  // tests below.
  EXPECT_EQ(ZipNames(Rows[0].Zip).back(), "docs/sub/new.txt");
  // The Files column writes names with backslashes and ends each with CR LF, while the archive
  // itself uses forward slashes.
  EXPECT_NE(Rows[0].Files.find("docs\\sub\\new.txt\r\n"), std::string::npos) << Rows[0].Files;
  EXPECT_EQ(Rows[0].Files, FForm->MoxDbZip1->FileNames()->Text());
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\sub\\");
  // Display order is the parent item, then folders, then files, each group sorted by name; the
  // root has no parent item.
  EXPECT_EQ(ListCaptions(), (Strings{"..", "b.txt", "new.txt"}));

  // With the root selected the file lands at the root under its bare name.
  FForm->MoxDbZipTreeView1->SetSelected(TreeNode(""));
  FUi.AnswerOpen({FDir / "new.txt"});
  Trigger(Menu3(0));
  ExpectNoErrors();
  EXPECT_EQ(CurrentZipNames().back(), "new.txt");
  EXPECT_EQ(ListCaptions(), (Strings{"docs", "new.txt", "top.txt"}));
}

TEST_F(ArchiveCommands, AddFilesSaysWhenSomeCouldNotBeAdded) {
  WriteFile(FDir / "one.txt", "1");
  // Two files are chosen but missing.txt is never written, so one addition succeeds and the other
  // has to be reported by its path.
  FUi.AnswerOpen({FDir / "one.txt", FDir / "missing.txt"});
  Trigger(Menu1(3));
  ExpectNoErrors();
  ASSERT_FALSE(FUi.Messages.empty());
  EXPECT_EQ(FUi.Messages.back().Caption, "Stop");
  EXPECT_NE(FUi.Messages.back().Text.find(FDir / "missing.txt"), std::string::npos);
  auto Names = CurrentZipNames();
  EXPECT_EQ(Names.back(), "one.txt");  // in the folder shown, under its own name
  EXPECT_EQ(ReadRows(Db())[0].Files, FForm->MoxDbZip1->FileNames()->Text());

  // Without this the Stop message of the first command would still be recorded, and the check for
  // no messages would fail.
  FUi.ClearRecords();
  WriteFile(FDir / "two.txt", "2");
  FUi.AnswerOpen({FDir / "two.txt"});
  Trigger(Menu1(3));
  EXPECT_TRUE(FUi.Messages.empty());
  EXPECT_EQ(CurrentZipNames().back(), "two.txt");
}

TEST_F(ArchiveCommands, AddFileShowsTheFolderThatWasShown) {
  WriteFile(FDir / "added.txt", "a");
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  FUi.AnswerOpen({FDir / "added.txt"});
  Trigger(Menu1(2));
  ExpectNoErrors();
  EXPECT_EQ(CurrentZipNames().back(), "docs/added.txt");
  // The row was posted twice and reloaded; the list is back in docs\.
  EXPECT_EQ(FForm->ListView1->FilterFolder(), "docs\\");
  // The node is looked up again after the command, so the test holds no node pointer from before
  // the reload.
  EXPECT_EQ(FForm->MoxDbZipTreeView1->Selected(), TreeNode("docs"));
}

TEST_F(ArchiveCommands, DeleteSelectedFolderItemRemovesItsTreeOnly) {
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  SelectItems({"sub"});
  FUi.AnswerMessage(idYes);
  Trigger(Menu1(12));
  ExpectNoErrors();
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Text, "Are you sure to delete selected files from archive?");
  EXPECT_EQ(FUi.Messages[0].Caption, "Question");
  // docs/subway/c.txt must stay although its path begins with docs/sub: a match on the bare
  // prefix, without the separator, would delete it too.
  EXPECT_EQ(CurrentZipNames(),
            (Strings{"docs/", "docs/readme.txt", "docs/subway/c.txt", "top.txt"}));
  EXPECT_EQ(ReadRows(Db())[0].Files,
            "docs\\\r\ndocs\\readme.txt\r\ndocs\\subway\\c.txt\r\ntop.txt\r\n");
  EXPECT_EQ(FForm->ListView1->FilterFolder(), "docs\\");
  EXPECT_EQ(ListCaptions(), (Strings{"..", "subway", "readme.txt"}));
  EXPECT_EQ(TreePaths(), (Strings{"docs", "docs/subway"}));
}

TEST_F(ArchiveCommands, DeleteSelectedTakesEachEntryOnceAndSkipsTheParentItem) {
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  const std::string Before = ReadRows(Db())[0].Zip;
  SelectItems({".."});
  FUi.AnswerMessage(idYes);
  Trigger(Menu1(12));
  // Comparing the whole archive byte for byte also catches a needless rewrite that would leave the
  // same names.
  EXPECT_EQ(ReadRows(Db())[0].Zip, Before);
  EXPECT_EQ(ReadRows(Db())[0].Files, "");  // nothing removed, nothing stored

  SelectItems({"sub"});
  FUi.AnswerMessage(idNo);
  Trigger(Menu1(12));
  EXPECT_EQ(ReadRows(Db())[0].Zip, Before);

  SelectItems({"..", "sub", "subway", "readme.txt"});
  FUi.AnswerMessage(idYes);
  Trigger(Menu1(12));
  ExpectNoErrors();
  // The folder entry docs/ survives: the parent item was selected along with everything inside the
  // folder, but it stands for no entry to delete.
  EXPECT_EQ(CurrentZipNames(), (Strings{"docs/", "top.txt"}));
}

TEST_F(ArchiveCommands, DeleteFolderIgnoresLetterCaseAndStoresTheRest) {
  // Docs/ and docs/ differ in case and count as one folder, while docsx/ shares the first four
  // letters and must be left alone. Deleting Docs therefore takes three of the five entries.
  OpenWindow({TRow{0,
                   MakeZip({{"Docs/", ""},
                            {"Docs/a.txt", "a"},
                            {"docs/b.txt", "b"},
                            {"docsx/c.txt", "c"},
                            {"top.txt", "t"}}),
                   "", "", false}});
  FForm->MoxDbZipTreeView1->SetSelected(TreeNode("Docs"));
  FUi.AnswerMessage(idYes);
  Trigger(Menu3(2));
  ExpectNoErrors();
  EXPECT_EQ(FUi.Messages[0].Text, "Are you sure to delete selected folder from archive?");
  EXPECT_EQ(CurrentZipNames(), (Strings{"docsx/c.txt", "top.txt"}));
  EXPECT_EQ(ReadRows(Db())[0].Files, "docsx\\c.txt\r\ntop.txt\r\n");
  EXPECT_TRUE(FForm->ListView1->Filtered());
  EXPECT_TRUE(FForm->ListView1->isVisible());
  EXPECT_EQ(TreePaths(), (Strings{"docsx"}));
  EXPECT_EQ(ListCaptions(), (Strings{"docsx", "top.txt"}));

  // The root is never deleted.
  FForm->MoxDbZipTreeView1->SetSelected(TreeNode(""));
  FUi.AnswerMessage(idYes);
  Trigger(Menu3(2));
  // The two entries left by the first deletion are still there, even with a Yes waiting for any
  // question.
  EXPECT_EQ(CurrentZipNames().size(), 2u);
}

TEST_F(ArchiveCommands, ExtractSelectedRecreatesAFolderBelowTheChosenOne) {
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  SelectItems({"sub", "readme.txt"});
  FUi.AnswerFolder(Out());
  Trigger(Menu1(6));
  ExpectNoErrors();
  EXPECT_EQ(FilesBelow(Out()), (Strings{"readme.txt", "sub/b.txt"}));
  EXPECT_EQ(ReadFile(Out() + "/sub/b.txt"), "bbb");
  // The progress bar has to be back at zero once the command is over.
  EXPECT_EQ(FForm->ProgressBar1->Position(), 0);
}

TEST_F(ArchiveCommands, ExtractSelectedWithFullPathsKeepsTheArchiveFolders) {
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  SelectItems({"sub", "readme.txt"});
  FUi.AnswerFolder(Out());
  Trigger(Menu1(9));
  ExpectNoErrors();
  // The same selection as in the test above, but the docs part of each path is kept.
  EXPECT_EQ(FilesBelow(Out()), (Strings{"docs/readme.txt", "docs/sub/b.txt"}));
}

TEST_F(ArchiveCommands, ExtractAllFlatOrWithPaths) {
  FUi.AnswerFolder(Out());
  Trigger(Menu1(7));
  ExpectNoErrors();
  // The four sample files have different names, so writing them all into one folder raises no
  // overwrite question.
  EXPECT_EQ(FilesBelow(Out()), (Strings{"b.txt", "c.txt", "readme.txt", "top.txt"}));
  EXPECT_FALSE(DirectoryExists(Out() + "/docs"));  // folder entries are skipped

  // A second, empty target keeps the flat files of the first run out of the listing below.
  ForceDirectories(FDir / "full");
  FUi.AnswerFolder(FDir / "full");
  Trigger(Menu1(10));
  ExpectNoErrors();
  EXPECT_EQ(FilesBelow(FDir / "full"),
            (Strings{"docs/readme.txt", "docs/sub/b.txt", "docs/subway/c.txt", "top.txt"}));
}

TEST_F(ArchiveCommands, ExtractFileWritesTheChosenFile) {
  SelectItems({"top.txt"});
  FUi.AnswerSave(FDir / "copy.txt");
  Trigger(Menu1(5));
  ExpectNoErrors();
  ASSERT_EQ(FUi.SaveRequests.size(), 1u);
  // The dialog is offered the entry's own name, but the file is written under the name the user
  // answers with.
  EXPECT_EQ(FUi.SaveRequests[0].FileName, "top.txt");
  EXPECT_EQ(ReadFile(FDir / "copy.txt"), "top level");
}

TEST_F(ArchiveCommands, HostileNamesAreRefusedAndTheOtherEntriesGoOn) {
  OpenWindow({TRow{0,
                   MakeZip({{"../evil.txt", "x"},
                            {"docs/../../evil2.txt", "x"},
                            {"..\\evil3.txt", "x"},
                            {"ok.txt", "fine"},
                            {"docs/ok2.txt", "fine"}}),
                   "", "", false}});
  // The target lies two levels below a, so an entry that climbs out still lands where the listing
  // of a can see it: a/b/out plus ../evil.txt is a/b/evil.txt.
  const std::string Inside = FDir / "a/b/out";
  ForceDirectories(Inside);
  // First the flat extraction, then the one with full paths, both into the same folder.
  for (int Command : {7, 10}) {
    FUi.ClearRecords();
    FUi.AnswerFolder(Inside);
    FUi.AnswerChoice("Skip all");  // ok.txt is there from the first round
    Trigger(Menu1(Command));
    ExpectNoErrors();
    // One message covers the whole run and names the refused entries together, instead of stopping
    // at the first.
    ASSERT_EQ(FUi.Messages.size(), 1u) << Command;
    EXPECT_EQ(FUi.Messages[0].Caption, "Stop");
    EXPECT_NE(FUi.Messages[0].Text.find("../evil.txt"), std::string::npos);
    EXPECT_NE(FUi.Messages[0].Text.find("docs/../../evil2.txt"), std::string::npos);
  }
  // ok.txt and ok2.txt come from the flat round and docs/ok2.txt from the round with paths. A
  // hostile entry written anywhere below a would be an extra line.
  EXPECT_EQ(FilesBelow(FDir / "a"),
            (Strings{"b/out/docs/ok2.txt", "b/out/ok.txt", "b/out/ok2.txt"}));
  EXPECT_FALSE(FileExists(FDir / "a/b/evil.txt"));
  EXPECT_FALSE(FileExists(FDir / "a/evil2.txt"));
}

TEST_F(ArchiveCommands, OpenExtractsAPrivateCopyAndRemovesItAtTheEnd) {
  SelectItems({"top.txt"});
  Trigger(Menu1(0));
  ExpectNoErrors();
  ASSERT_EQ(FUi.OpenedDocuments.size(), 1u);
  const std::string Copy = FUi.OpenedDocuments[0];
  EXPECT_EQ(ExtractFileName(Copy), "top.txt");
  EXPECT_EQ(ExtractFilePath(Copy), IncludeTrailingPathDelimiter(FForm->TempFolder()));
  // The mask drops the file type bits; 0700 gives access to the owner alone.
  EXPECT_EQ(FileGetMode(FForm->TempFolder()) & 0777, 0700);
  EXPECT_EQ(ReadFile(Copy), "top level");
  ASSERT_EQ(FForm->FTempFiles.Count(), 1);

  // Opening again overwrites the copy and lists it twice.
  WriteFile(Copy, "changed");
  SelectItems({"top.txt"});
  // 13 is the carriage return that the Enter key sends, so this opens the item from the keyboard
  // instead of the menu.
  char Enter = 13;
  FForm->Run([&] { FForm->ListView1KeyPress(FForm->ListView1, Enter); });
  EXPECT_EQ(ReadFile(Copy), "top level");
  EXPECT_EQ(FForm->FTempFiles.Count(), 2);

  // The path is kept now because it is needed after the window that knows it has been closed.
  const std::string Folder = FForm->TempFolder();
  CloseWindow();
  EXPECT_FALSE(FileExists(Copy));
  EXPECT_FALSE(DirectoryExists(Folder));
}

TEST_F(ArchiveCommands, OpenThatCannotStartRemovesTheCopy) {
  SelectItems({"top.txt"});
  // Two answers for one command: the attempt to open fails with this reason, then the offer to
  // extract instead is declined.
  FUi.AnswerOpenDocument(false, "no application is registered for text files");
  FUi.AnswerMessage(idNo);
  Trigger(Menu1(0));
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Text,
            "Cannot run the selected file: no application is registered for text files. Extract "
            "it to a folder instead?");
  EXPECT_EQ(FUi.Messages[0].Caption, "Question");
  // The failed attempt is recorded as well, which gives the path of the copy that must be gone.
  EXPECT_FALSE(FileExists(FUi.OpenedDocuments[0]));
  EXPECT_EQ(FForm->FTempFiles.Count(), 0);

  // Yes extracts it to a file of the user's choice instead.
  SelectItems({"top.txt"});
  FUi.AnswerOpenDocument(false, "no program");
  FUi.AnswerMessage(idYes);
  FUi.AnswerSave(FDir / "instead.txt");
  Trigger(Menu1(0));
  EXPECT_TRUE(FUi.Errors.empty());
  // The records were not cleared in between, so a single request also shows that answering No
  // asked for no file name.
  ASSERT_EQ(FUi.SaveRequests.size(), 1u);
  EXPECT_EQ(FUi.SaveRequests[0].FileName, "top.txt");
  EXPECT_EQ(ReadFile(FDir / "instead.txt"), "top level");
  EXPECT_EQ(FForm->FTempFiles.Count(), 0);
}

TEST_F(ArchiveCommands, OpenOfADamagedEntryEndsWithoutOpeningAnything) {
  std::string Zip = MakeZip({{"bad.txt", "payload"}, {"good.txt", "g"}});
  // A local file header has 30 fixed bytes, followed here by the 7 letters of bad.txt, so offset
  // 37 is the first data byte. The entry is stored uncompressed, so the change turns the p of
  // payload into a percent sign.
  Zip[30 + 7] ^= 0x55;  // one byte of bad.txt's data: its CRC no longer matches
  OpenWindow({TRow{0, Zip, "", "", false}});
  SelectItems({"bad.txt"});
  Trigger(Menu1(0));
  ExpectNoErrors();
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Text, "Cannot extract selected file!");
  EXPECT_TRUE(FUi.OpenedDocuments.empty());
  EXPECT_EQ(FForm->FTempFiles.Count(), 0);
  // With no temporary folder the path would become /bad.txt at the root of the disk, which says
  // nothing about this command.
  if (!FForm->TempFolder().empty()) {
    EXPECT_FALSE(FileExists(FForm->TempFolder() + "/bad.txt"));
  }
  // Opening from the menu overwrites an older copy, so the component's own rule has to be in force
  // again afterwards, even when the extraction fails.
  EXPECT_EQ(FForm->MoxDbZip1->OverwriteAction(), oaSkip);
}

TEST_F(ArchiveCommands, CompactionOnActionKeepsTheData) {
  // With the box checked the command also compacts the database, which means closing and reopening
  // the table; the checks below look for data or state lost on the way.
  FForm->CheckBox1->setChecked(true);
  WriteFile(FDir / "new.txt", std::string(5000, 'n'));
  FForm->MoxDbZipTreeView1->SetSelected(TreeNode("docs"));
  FUi.AnswerOpen({FDir / "new.txt"});
  Trigger(Menu3(0));
  ExpectNoErrors();
  EXPECT_TRUE(FForm->MoxAdoTable1->Active());
  auto Rows = ReadRows(Db());
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(ZipNames(Rows[0].Zip).back(), "docs/new.txt");
  EXPECT_EQ(Rows[0].Files, FForm->MoxDbZip1->FileNames()->Text());
  // Reopened, the first row is current again, and the folder the user was in is
  // shown again.
  EXPECT_EQ(ListCaptions(), (Strings{"..", "sub", "subway", "new.txt", "readme.txt"}));
  EXPECT_EQ(FForm->MoxDbZipTreeView1->Selected(), TreeNode("docs"));
}

}  // namespace

namespace {

using namespace apptest;

TEST_F(ArchiveCommands, OpenRefusesAFileNameThatIsNoPlainName) {
  // The last part of a/.. is the name "..", which joined to the temporary folder would point at
  // its parent instead of a file in it.
  OpenWindow({TRow{0, MakeZip({{"a/..", "x"}, {"ok.txt", "fine"}}), "", "", false}});
  FForm->MoxDbZipTreeView1->SelectFolder("a\\");
  TListItem* Item = nullptr;
  // Both this entry and the parent item are captioned "..", so the caption cannot tell them apart.
  // The item with a Data value of zero or more is the one that stands for an entry.
  for (int i = 0; i < FForm->ListView1->Items()->Count(); ++i)
    if (FForm->ListView1->Items()->Item(i)->Data() >= 0) Item = FForm->ListView1->Items()->Item(i);
  ASSERT_NE(Item, nullptr);
  ASSERT_EQ(Item->Caption(), "..");
  // Clears the selection first, then selects the item directly, since SelectItems works by caption
  // and would match the parent item too.
  SelectItems({});
  Item->SetSelected(true);
  Trigger(FForm->PopupMenu1Items[0]);
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Text, "Cannot extract selected file!");
  EXPECT_TRUE(FUi.OpenedDocuments.empty());
}

}  // namespace

namespace {

using namespace apptest;

TEST_F(ArchiveCommands, FileNodesOfTheTreeOpenWithTheComponentsOwnOverwriteRule) {
  FForm->MoxDbZipTreeView1->SetShowFiles(true);
  // Calls the change handler by hand so that the tree is filled again, now with file nodes, before
  // top.txt is looked up.
  FForm->MoxDbZip1ZipChange(FForm->MoxDbZip1, 1);
  TTreeNode* Top = TreeNode("top.txt");
  ASSERT_NE(Top, nullptr);
  FForm->MoxDbZipTreeView1GetImageIndex(nullptr, Top);
  EXPECT_EQ(Top->ImageIndex(), 3);
  FForm->MoxDbZipTreeView1->SetSelected(Top);
  FForm->Run([&] { FForm->MoxDbZipTreeView1DblClick(); });
  ExpectNoErrors();
  ASSERT_EQ(FUi.OpenedDocuments.size(), 1u);
  const std::string Copy = FUi.OpenedDocuments[0];
  EXPECT_EQ(ReadFile(Copy), "top level");
  // oaSkip: an existing copy stays as it is.
  WriteFile(Copy, "changed");
  FForm->Run([&] { FForm->MoxDbZipTreeView1DblClick(); });
  // The opposite of opening from the list, where the changed copy is replaced by the archive's
  // data.
  EXPECT_EQ(ReadFile(Copy), "changed");
  // Each opening is listed, even when the copy on disk was left as it was.
  EXPECT_EQ(FForm->FTempFiles.Count(), 2);
  // Folder nodes open nothing.
  FForm->MoxDbZipTreeView1->SetSelected(TreeNode("docs"));
  FForm->Run([&] { FForm->MoxDbZipTreeView1DblClick(); });
  // Still the two openings of top.txt; the double click on docs added none.
  EXPECT_EQ(FUi.OpenedDocuments.size(), 2u);
}

}  // namespace
