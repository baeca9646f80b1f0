// The window's history commands through the scripted dialogs: a deleted folder
// restored from "Restore deleted files…" with its own bytes, a name the archive
// holds again asked about first, "Undo last change" of an add and of a replaced
// archive, and the global search that lists deleted files, also of a deleted row.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QStatusBar>

#include "AppTestSupport.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/HistoryRestore.h"
#include "dbzip/MoxDbZip.h"
#include "dbzip/RowHistory.h"
#include "platform/rtl/Streams.h"
#include "views/MoxZipTreeView.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

// The raw local record of an entry as the archive's bytes hold it.
std::string RecordOf(const std::string& ZipBytes, const std::string& Name) {
  auto* Stream = new TMemoryStream;
  Stream->WriteString(ZipBytes);
  TMoxZip Zip;
  Zip.Open(Stream);
  // The two placeholder texts cannot be mistaken for record bytes, so a failed comparison shows
  // whether the archive or just the entry was not found.
  if (!Zip.IsZipFile()) return "<no archive>";
  const int I = Zip.Entries()->IndexOf(Name);
  std::string Record = "<missing>";
  if (I >= 0) {
    TMemoryStream Out;
    std::string Central;
    // The record is copied as stored, without unpacking, so comparing two results checks the
    // stored form of an entry and not just its content. The central directory part lands in
    // Central and is left out of the result.
    Zip.CopyRawRecord(I, Out, Central);
    Record = Out.DataString();
  }
  // The archive reads from Stream, so it is closed before the stream is deleted.
  Zip.Close();
  delete Stream;
  return Record;
}

class HistoryCommands : public WindowTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first: it makes the database whose first row is read next.
    WindowTest::SetUp();
    Original = ReadRows(Db())[0].Zip;
  }
  void DeleteFolder(const std::string& Path) {
    FForm->MoxDbZipTreeView1->SetSelected(TreeNode(Path));
    // Scripted answers are queued before the command that asks for them, because the dialog comes
    // up while Trigger runs.
    FUi.AnswerMessage(idYes);
    Trigger(FForm->PopupMenu3Items[2]);
  }
  // Inserts a file of this content at the archive's root.
  void InsertAtRoot(const std::string& Name, const std::string& Data) {
    WriteFile(FDir / Name, Data);
    // Files are added to the folder being viewed, so selecting the root gives an entry called just
    // Name, without a folder in front.
    FForm->MoxDbZipTreeView1->SetSelected(TreeNode(""));
    FUi.AnswerOpen({FDir / Name});
    Trigger(FForm->PopupMenu3Items[0]);
  }
  std::string Status() const { return FForm->StatusBar1->currentMessage().toStdString(); }
  void ExpectNoErrors() { EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front(); }

  std::string Original;
};

}  // namespace

TEST_F(HistoryCommands, ADeletedFolderComesBackFromTheDialogWithItsOwnBytes) {
  DeleteFolder("docs/sub");
  // docs/subway/c.txt must survive: its path begins with "docs/sub" too, but it does not lie below
  // "docs/sub/".
  EXPECT_EQ(CurrentZipNames(),
            (Strings{"docs/", "docs/readme.txt", "docs/subway/c.txt", "top.txt"}));
  FUi.AnswerRows({0, 1});
  Trigger(FForm->Restoredeletedfiles1);
  ExpectNoErrors();
  ASSERT_EQ(FUi.RowChoices.size(), 1u);
  const TRowChoiceRequest& R = FUi.RowChoices[0];
  EXPECT_EQ(R.Title, "Restore deleted files");
  EXPECT_EQ(R.Columns, (Strings{"When", "Who", "What", "Size"}));
  ASSERT_EQ(R.Rows.size(), 2u);
  // The folder's own entry is a row of its own beside the file in it, so one deleted folder needs
  // both indexes, 0 and 1, to come back whole.
  EXPECT_EQ(R.Rows[0][2], "Delete: docs/sub/b.txt");
  EXPECT_EQ(R.Rows[1][2], "Delete: docs/sub/");
  EXPECT_EQ(R.Confirm, "Restore");
  const std::string Now = ReadRows(Db())[0].Zip;
  for (const char* Name : {"docs/sub/", "docs/sub/b.txt"})
    EXPECT_EQ(RecordOf(Now, Name), RecordOf(Original, Name)) << Name;
  EXPECT_EQ(ReadRows(Db())[0].Files, FForm->MoxDbZip1->FileNames()->Text());
  // The count takes in the folder entry: docs/sub/ and docs/sub/b.txt make 2.
  EXPECT_EQ(Status(), " 2 files restored to row 1.");
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\sub\\");
  EXPECT_EQ(ListCaptions(), (Strings{"..", "b.txt"}));
}

TEST_F(HistoryCommands, AFileTheArchiveHoldsAgainIsAskedAboutFirst) {
  SelectItems({"top.txt"});
  FUi.AnswerMessage(idYes);
  Trigger(FForm->PopupMenu1Items[12]);
  InsertAtRoot("top.txt", "a newer top");
  // The whole archive is kept here, so that the refused restore below can be shown to leave every
  // byte as it was.
  const std::string Newer = ReadRows(Db())[0].Zip;
  // The dialog lists the deleted one only (an add keeps nothing to restore).
  FUi.AnswerRows({0});
  FUi.AnswerMessage(idNo);
  Trigger(FForm->Restoredeletedfiles1);
  ExpectNoErrors();
  ASSERT_EQ(FUi.RowChoices.back().Rows.size(), 1u);
  // The text goes on with the time of the deletion, which differs from run to run, so just its
  // beginning is compared.
  EXPECT_EQ(FUi.Messages.back().Text.rfind("The archive already holds top.txt. Replace it by the "
                                           "one deleted on ",
                                           0),
            0u)
      << FUi.Messages.back().Text;
  EXPECT_EQ(ReadRows(Db())[0].Zip, Newer);
  // Answering No does not use up the deleted file: it is still row 0 when the dialog opens again.
  FUi.AnswerRows({0});
  FUi.AnswerMessage(idYes);
  Trigger(FForm->Restoredeletedfiles1);
  ExpectNoErrors();
  EXPECT_EQ(RecordOf(ReadRows(Db())[0].Zip, "top.txt"), RecordOf(Original, "top.txt"));
}

TEST_F(HistoryCommands, UndoTakesBackAnAddAndAReplacedArchive) {
  FUi.AnswerMessage(idOk);
  Trigger(FForm->Undolastchange1);
  EXPECT_EQ(FUi.Messages.back().Text, "The history keeps no change of row 1 to undo.");

  InsertAtRoot("new.txt", "new");
  // The sample's six entries and new.txt make seven.
  EXPECT_EQ(CurrentZipNames().size(), 7u);
  FUi.AnswerMessage(idYes);
  Trigger(FForm->Undolastchange1);
  ExpectNoErrors();
  EXPECT_EQ(FUi.Messages.back().Text.rfind("Undo the last change of row 1 (Add of 1 entry on ", 0),
            0u)
      << FUi.Messages.back().Text;
  // Names are enough at this point; the byte comparison at the end of the test also covers this
  // undo.
  EXPECT_EQ(ZipNames(ReadRows(Db())[0].Zip), ZipNames(Original));
  EXPECT_EQ(Status(), " The last change of row 1 was undone.");

  WriteFile(FDir / "other.zip", MakeZip({{"other.txt", "other"}}));
  FUi.AnswerOpen({FDir / "other.zip"});
  Trigger(FForm->PopupMenu1Items[15]);  // Replace archive in the database table
  ExpectNoErrors();
  EXPECT_EQ(CurrentZipNames(), (Strings{"other.txt"}));
  FUi.AnswerMessage(idYes);
  Trigger(FForm->Undolastchange1);
  ExpectNoErrors();
  // The archive replaced by other.zip was the one the first undo had left, so getting Original
  // back byte for byte shows that both undos restored it exactly.
  EXPECT_EQ(ReadRows(Db())[0].Zip, Original);
  EXPECT_EQ(ReadRows(Db())[0].Desc, "sample");
  EXPECT_EQ(TreePaths(), (Strings{"docs", "docs/sub", "docs/subway"}));
}

TEST_F(HistoryCommands, TheGlobalSearchListsDeletedFilesMarkedAndRestoresThem) {
  OpenWindow({TRow{0, MakeZip(SampleEntries()), "sample", "", false},
              TRow{0, MakeZip({{"notes/plan.txt", "the plan"}}), "second", "", false}});
  SelectItems({"top.txt"});
  FUi.AnswerMessage(idYes);
  Trigger(FForm->PopupMenu1Items[12]);
  // The second row goes whole, through the window's "Delete row".
  ASSERT_TRUE(FForm->MoxAdoTable1->Locate("ID", TVariant(int64_t(2)), 0));
  FUi.AnswerMessage(idYes);
  Trigger(FForm->PopupMenu2Items[6]);
  ExpectNoErrors();
  ASSERT_EQ(ReadRows(Db()).size(), 1u);

  FForm->CheckBox2->setChecked(true);
  // Letter case is ignored, so "T" finds both top.txt and notes/plan.txt.
  FForm->Edit1->setText("T");
  FUi.AnswerRows({0, 1});
  FUi.AnswerMessage(idYes);  // restore the deleted row as a new row
  FForm->Run([&] { FForm->Button1Click(); });
  ExpectNoErrors();
  ASSERT_EQ(FUi.RowChoices.size(), 1u);
  const TRowChoiceRequest& R = FUi.RowChoices[0];
  EXPECT_EQ(R.Columns, (Strings{"File Name", "Row", "Deleted", "By", "Size"}));
  ASSERT_EQ(R.Rows.size(), 2u);
  EXPECT_EQ(R.Rows[0][0], "top.txt (deleted)");
  EXPECT_EQ(R.Rows[0][1], "1");
  EXPECT_EQ(R.Rows[1][0], "notes/plan.txt (deleted)");
  EXPECT_EQ(R.Rows[1][1], "2");
  auto Rows = ReadRows(Db());
  ASSERT_EQ(Rows.size(), 2u);
  // Original comes from the database made in SetUp, not from the one opened above; the comparison
  // relies on both sample archives storing top.txt identically.
  EXPECT_EQ(RecordOf(Rows[0].Zip, "top.txt"), RecordOf(Original, "top.txt"));
  // The restored row is a new one: IDs 1 and 2 were already given out and the deleted 2 is not
  // used again, so it gets 3.
  EXPECT_EQ(Rows[1].ID, 3);
  EXPECT_EQ(ZipNames(Rows[1].Zip), (Strings{"notes/plan.txt"}));
  EXPECT_EQ(Rows[1].Desc, "second");
}
