// Record commands: a .zip file as a new row or as the current row's archive, and
// the current row's archive saved to a file.
#include <QAction>

#include "AppTestSupport.h"
#include "app/DBGrid.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/FileUtils.h"
#include "views/MoxZipListView.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

class RecordCommands : public WindowTest {
 protected:
  void ExpectNoErrors() { EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front(); }
};

// The whole row comes from the file: its bytes as the archive, its path as the description and its
// entry names as the file list.
TEST_F(RecordCommands, AddingAnArchiveMakesItTheCurrentRowWithItsFileList) {
  const std::string Zip = MakeZip({{"x/one.txt", "1"}, {"two.txt", "2"}});
  WriteFile(FDir / "new.zip", Zip);
  FUi.AnswerOpen({FDir / "new.zip"});
  Trigger(FForm->PopupMenu1Items[14]);
  ExpectNoErrors();
  ASSERT_EQ(FUi.OpenRequests.size(), 1u);
  EXPECT_EQ(FUi.OpenRequests[0].Filter, "Zip Files (*.zip)|*.zip|All Files (*.*)|*.*");
  auto Rows = ReadRows(Db());
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_EQ(Rows[1].Zip, Zip);
  EXPECT_EQ(Rows[1].Desc, FDir / "new.zip");
  // Entry names are listed with backslashes and each ends in CR LF, so x/one.txt becomes
  // x\one.txt.
  EXPECT_EQ(Rows[1].Files, "x\\one.txt\r\ntwo.txt\r\n");
  EXPECT_EQ(FForm->MoxAdoTable1->FieldByName("ID")->AsInteger(), Rows[1].ID);
  EXPECT_EQ(ListCaptions(), (Strings{"x", "two.txt"}));
  EXPECT_EQ(FForm->DBGrid1->Model()->rowCount(), 2);
  // Rows count from 0 here, so 1 is the second row, the one just added.
  EXPECT_EQ(FForm->DBGrid1->Model()->CurrentRow(), 1);
}

// The bytes need not be an archive: they are stored unchanged, with an empty file list and nothing
// to show. The command is given from the grid's menu, where it is item 0 instead of 14.
TEST_F(RecordCommands, AFileThatIsNoArchiveIsStoredAllTheSame) {
  WriteFile(FDir / "plain.zip", "just text");
  FUi.AnswerOpen({FDir / "plain.zip"});
  Trigger(FForm->PopupMenu2Items[0]);
  ExpectNoErrors();
  auto Rows = ReadRows(Db());
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_EQ(Rows[1].Zip, "just text");
  EXPECT_EQ(Rows[1].Files, "");
  EXPECT_FALSE(FForm->MoxDbZip1->IsZipFile());
  EXPECT_EQ(FForm->ListView1->Items()->Count(), 0);
}

TEST_F(RecordCommands, ReplacingKeepsTheIdAndChangesTheDescription) {
  // Read before the command: an equal ID afterwards shows that the row was updated, not deleted
  // and added anew.
  const int Id = ReadRows(Db())[0].ID;
  const std::string Zip = MakeZip({{"replaced.txt", "r"}});
  WriteFile(FDir / "r.zip", Zip);
  FUi.AnswerOpen({FDir / "r.zip"});
  Trigger(FForm->PopupMenu1Items[15]);
  ExpectNoErrors();
  auto Rows = ReadRows(Db());
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].ID, Id);
  EXPECT_EQ(Rows[0].Zip, Zip);
  EXPECT_EQ(Rows[0].Desc, FDir / "r.zip");
  EXPECT_EQ(Rows[0].Files, "replaced.txt\r\n");
  EXPECT_EQ(ListCaptions(), (Strings{"replaced.txt"}));
}

TEST_F(RecordCommands, SavingAndAddingAgainGivesIdenticalBytes) {
  FUi.AnswerSave(FDir / "saved");  // the default extension is added
  Trigger(FForm->PopupMenu2Items[3]);
  ExpectNoErrors();
  ASSERT_TRUE(FileExists(FDir / "saved.zip"));
  FUi.AnswerOpen({FDir / "saved.zip"});
  Trigger(FForm->PopupMenu2Items[0]);
  ExpectNoErrors();
  auto Rows = ReadRows(Db());
  ASSERT_EQ(Rows.size(), 2u);
  // Equal bytes show that neither saving nor adding rebuilds the archive.
  EXPECT_EQ(Rows[1].Zip, Rows[0].Zip);
}

// No answer is queued, so each dialog counts as cancelled. The browse state shows that no insert
// or edit was left open.
TEST_F(RecordCommands, ACancelledDialogChangesNothing) {
  const auto Before = ReadRows(Db());
  Trigger(FForm->PopupMenu1Items[14]);
  Trigger(FForm->PopupMenu1Items[15]);
  Trigger(FForm->PopupMenu1Items[17]);
  EXPECT_EQ(ReadRows(Db()).size(), Before.size());
  EXPECT_EQ(FForm->MoxAdoTable1->State(), dsBrowse);
  EXPECT_TRUE(FUi.Errors.empty());
}

// gone.zip is never created. The new row is begun before the file is read, so the failure leaves
// the table in dsInsert with nothing stored; Cancel drops that row and brings back the list of the
// first one.
TEST_F(RecordCommands, AnUnreadableFileIsReportedAndTheRowCanBeCancelled) {
  FUi.AnswerOpen({FDir / "gone.zip"});
  Trigger(FForm->PopupMenu1Items[14]);
  ASSERT_EQ(FUi.Errors.size(), 1u);
  EXPECT_EQ(FForm->MoxAdoTable1->State(), dsInsert);
  FForm->MoxAdoTable1->Cancel();
  EXPECT_EQ(FForm->MoxAdoTable1->State(), dsBrowse);
  EXPECT_EQ(ReadRows(Db()).size(), 1u);
  EXPECT_EQ(ListCaptions(), (Strings{"docs", "top.txt"}));
}

}  // namespace
