// Whole folders and relative names: "Add folder to archive..." into the folder
// being viewed, files added under their own names there (with a question before
// an entry is replaced), "New folder...", and "Store folder as new row...".
#include <sys/stat.h>
#include <QAction>
#include <QStatusBar>

#include "AppTestSupport.h"
#include "app/DBGrid.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/FileUtils.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

class Folders : public WindowTest {
 protected:
  // proj/a.txt, proj/sub/b.txt and the empty folder proj/empty on disk.
  std::string Project() {
    const std::string P = FDir / "proj";
    ForceDirectories(P + "/sub");
    ForceDirectories(P + "/empty");
    WriteFile(P + "/a.txt", "alpha");
    WriteFile(P + "/sub/b.txt", "bravo");
    return P;
  }
  void ExpectNoErrors() { EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front(); }
};

TEST_F(Folders, AFolderGoesIntoTheViewedFolderWithEverythingBelowIt) {
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\sub\\");
  FUi.AnswerFolder(Project());
  Trigger(FForm->AddFolder1);
  ExpectNoErrors();
  ASSERT_EQ(FUi.FolderRequests.size(), 1u);
  EXPECT_EQ(FUi.FolderRequests[0].Title, "Select Folder to add to the archive");
  auto Rows = ReadRows(Db());
  const Strings Names = ZipNames(Rows[0].Zip);
  const Strings Added(Names.begin() + 6, Names.end());
  EXPECT_EQ(Added, (Strings{"docs/sub/proj/", "docs/sub/proj/a.txt", "docs/sub/proj/empty/",
                            "docs/sub/proj/sub/", "docs/sub/proj/sub/b.txt"}));
  EXPECT_EQ(Rows[0].Files, FForm->MoxDbZip1->FileNames()->Text());
  std::string Out;
  EXPECT_TRUE(UnzipTests(Rows[0].Zip, Out)) << Out;
  // Shown where it was added.
  EXPECT_EQ(FForm->ListView1->FilterFolder(), "docs\\sub\\");
  EXPECT_EQ(ListCaptions(), (Strings{"..", "proj", "b.txt"}));
  // One write-back for the whole tree: one long command after the walk.
  EXPECT_EQ(FUi.ProgressCaptions,
            (Strings{"Reading the folders", "Adding a folder to the archive"}));
}

TEST_F(Folders, AFileThatCannotBeReadStopsTheFolderAndIsNamed) {
  // A large first file holds the batch while the files far behind it wait (two
  // workers start a few dozen files ahead, far fewer than there are here); one of
  // those becomes a pipe once the add has begun.
  FForm->MoxDbZip1->SetMaxThreads(2);
  const std::string P = FDir / "many";
  ForceDirectories(P);
  WriteTextFile(P + "/a-big.txt", 8 << 20);
  for (int i = 0; i < 200; ++i) WriteFile(P + "/f" + std::to_string(1000 + i), std::to_string(i));
  WriteFile(P + "/m", "m");
  WriteFile(P + "/n", "n");
  bool Swapped = false;
  FUi.OnProgressUpdate = [&](const TProgressState&) {
    if (Swapped || FUi.ProgressCaptions.back() != "Adding a folder to the archive") return;
    Swapped = true;
    DeleteFile(P + "/m");
    ASSERT_EQ(::mkfifo((P + "/m").c_str(), 0600), 0);
  };
  FUi.AnswerFolder(P);
  Trigger(FForm->AddFolder1);
  ExpectNoErrors();
  ASSERT_TRUE(Swapped);
  ASSERT_FALSE(FUi.Messages.empty());
  const std::string Told = FUi.Messages.back().Text;
  EXPECT_EQ(Told.rfind("Some of the files could not be added to the archive!\n" + P + "/m: ", 0),
            0u)
      << Told;
  // What came before it is in the row, written once; nothing after it.
  const Strings Names = ZipNames(ReadRows(Db())[0].Zip);
  EXPECT_EQ(Names, CurrentZipNames());
  const Strings Added(Names.begin() + 6, Names.end());
  ASSERT_EQ(Added.size(), 202u);
  EXPECT_EQ(Added.front(), "many/");
  EXPECT_EQ(Added[1], "many/a-big.txt");
  EXPECT_EQ(Added.back(), "many/f1199");
  // The long work named the file being added.
  bool SawBig = false;
  for (const TProgressState& S : FUi.ProgressUpdates) SawBig = SawBig || S.Item == P + "/a-big.txt";
  EXPECT_TRUE(SawBig);
}

TEST_F(Folders, FilesGoIntoTheViewedFolderAndReplacingOneIsAskedFirst) {
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  WriteFile(FDir / "readme.txt", "newer");
  WriteFile(FDir / "extra.txt", "extra");
  auto Add = [&](const char* Answer) {
    FUi.ClearRecords();
    FUi.AnswerOpen({FDir / "readme.txt", FDir / "extra.txt"});
    if (Answer) FUi.AnswerChoice(Answer);
    Trigger(FForm->PopupMenu1Items[3]);
    ExpectNoErrors();
  };
  Add("Skip");
  ASSERT_EQ(FUi.Choices.size(), 1u);
  EXPECT_EQ(FUi.Choices[0].Buttons, (Strings{"Replace", "Skip", "Cancel"}));
  EXPECT_NE(FUi.Choices[0].Text.find("docs/readme.txt"), std::string::npos);
  EXPECT_EQ(FForm->MoxDbZip1->Entries()->IndexOf("docs/extra.txt") >= 0, true);
  TMemoryStream Old;
  FForm->MoxDbZip1->ExtractToStream(FForm->MoxDbZip1->Entries()->IndexOf("docs/readme.txt"), Old);
  EXPECT_EQ(Old.DataString(), "Read me first.\n");

  const Strings Before = CurrentZipNames();
  Add("Cancel");
  EXPECT_EQ(CurrentZipNames(), Before);
  EXPECT_TRUE(FUi.ProgressCaptions.empty());

  Add("Replace");
  TMemoryStream New;
  FForm->MoxDbZip1->ExtractToStream(FForm->MoxDbZip1->Entries()->IndexOf("docs/readme.txt"), New);
  EXPECT_EQ(New.DataString(), "newer");
  // Still one entry of each name.
  const Strings Names = CurrentZipNames();
  EXPECT_EQ(std::count(Names.begin(), Names.end(), "docs/readme.txt"), 1);
  EXPECT_EQ(std::count(Names.begin(), Names.end(), "docs/extra.txt"), 1);
}

TEST_F(Folders, NewFolderMakesAnEmptyFolderEntryWhereTheListIs) {
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  FUi.AnswerInput("pictures");
  Trigger(FForm->NewFolder1);
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  ASSERT_EQ(FUi.Inputs.size(), 1u);
  EXPECT_EQ(FUi.Inputs[0].Value, "New folder");
  EXPECT_EQ(CurrentZipNames().back(), "docs/pictures/");
  EXPECT_EQ(ListCaptions(), (Strings{"..", "pictures", "sub", "subway", "readme.txt"}));
  EXPECT_EQ(TreePaths(), (Strings{"docs", "docs/pictures", "docs/sub", "docs/subway"}));

  // Names that are taken or are no names change nothing.
  for (const char* Name : {"SUB", "readme.txt", "a/b", "..", ""}) {
    FUi.ClearRecords();
    FUi.AnswerInput(Name);
    Trigger(FForm->NewFolder1);
    ASSERT_EQ(FUi.Messages.size(), 1u) << Name;
    EXPECT_EQ(FUi.Messages[0].Caption, "Stop");
    EXPECT_TRUE(FUi.ProgressCaptions.empty()) << Name;
  }
  EXPECT_EQ(CurrentZipNames().back(), "docs/pictures/");
}

TEST_F(Folders, StoreFolderAsNewRowStoresWhatIsInsideIt) {
  FUi.AnswerFolder(Project());
  Trigger(FForm->StoreFolder1);
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  auto Rows = ReadRows(Db());
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_EQ(Rows[1].Desc, FDir / "proj");
  EXPECT_EQ(ZipNames(Rows[1].Zip), (Strings{"a.txt", "empty/", "sub/", "sub/b.txt"}));
  EXPECT_EQ(Rows[1].Files, "a.txt\r\nempty\\\r\nsub\\\r\nsub\\b.txt\r\n");
  std::string Out;
  EXPECT_TRUE(UnzipTests(Rows[1].Zip, Out)) << Out;
  // The new row is the current one.
  EXPECT_EQ(FForm->MoxAdoTable1->FieldByName("ID")->AsInteger(), Rows[1].ID);
  EXPECT_EQ(ListCaptions(), (Strings{"empty", "sub", "a.txt"}));
  EXPECT_EQ(FForm->DBGrid1->Model()->rowCount(), 2);

  // Cancelled while adding: no row is left behind.
  FUi.ClearRecords();
  WriteTextFile(FDir / "proj/big.txt", 12 << 20);
  FUi.AnswerFolder(FDir / "proj");
  // Cancel as the progress window's button does, once the big file is under way.
  bool Pressed = false;
  FUi.OnProgressUpdate = [&](const TProgressState& S) {
    if (Pressed || S.Done == 0 || !S.CanCancel) return;
    Pressed = true;
    if (TWorkContext* W = FForm->Work().Current(); W && W->RequestCancel())
      FForm->MoxDbZip1->Cancel();
  };
  Trigger(FForm->StoreFolder1);
  FUi.OnProgressUpdate = nullptr;
  EXPECT_TRUE(Pressed);
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  EXPECT_EQ(ReadRows(Db()).size(), 2u);
  EXPECT_EQ(FForm->StatusBar1->currentMessage().toStdString(), " Cancelled: no row was added.");
}

}  // namespace
