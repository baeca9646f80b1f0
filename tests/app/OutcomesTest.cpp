// Every outcome is told: the question before a file is replaced and what each
// answer does, the count of files written and skipped, damaged entries among intact
// ones, a damaged archive, a read-only database and a missing one.
#include <sys/stat.h>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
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

class Outcomes : public WindowTest {
 protected:
  QAction* Menu1(int I) { return FForm->PopupMenu1Items[I]; }
  std::string Status() const { return FForm->StatusBar1->currentMessage().toStdString(); }
  std::string State() const { return FForm->StateLabel->text().toStdString(); }
  // Creates the folder on each call, so the path can be written to at once; a repeated call
  // returns the same path.
  std::string Out() {
    ForceDirectories(FDir / "out");
    return FDir / "out";
  }
  // The streamed text is evaluated only when the check fails, so front() is not reached on an
  // empty list.
  void ExpectNoErrors() { EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front(); }
};

// One row of the table below. Fewer answers than questions means that the last question box is
// closed without a choice.
struct TOverwriteCase {
  const char* Name;
  Strings Answers;   // one per question, in entry order
  Strings Replaced;  // the files that hold the archive's data afterwards
  size_t Questions;
  const char* Status;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the struct's
// bytes.
void PrintTo(const TOverwriteCase& C, std::ostream* Os) {
  *Os << C.Name;
}

class OverwriteQuestion : public Outcomes, public ::testing::WithParamInterface<TOverwriteCase> {};

TEST_P(OverwriteQuestion, EachAnswerDoesWhatItSays) {
  const TOverwriteCase& C = GetParam();
  const Strings Files{"readme.txt", "b.txt", "c.txt", "top.txt"};  // in entry order
  for (const auto& F : Files) WriteFile(Out() + "/" + F, "old");
  for (const auto& A : C.Answers) FUi.AnswerChoice(A);
  FUi.AnswerFolder(Out());
  Trigger(Menu1(7));  // "Extract all files"
  ExpectNoErrors();
  // Stops here on a wrong count, as Choices[0] below must exist.
  ASSERT_EQ(FUi.Choices.size(), C.Questions);
  EXPECT_EQ(FUi.Choices[0].Text, "The file " + Out() + "/readme.txt already exists. Replace it?");
  EXPECT_EQ(FUi.Choices[0].Buttons,
            (Strings{"Replace", "Skip", "Replace all", "Skip all", "Cancel"}));
  for (const auto& F : Files) {
    const bool Replaced = std::find(C.Replaced.begin(), C.Replaced.end(), F) != C.Replaced.end();
    // After "Skip" and "Replace all", readme.txt still reads "old" and gives false on both sides,
    // while the other three differ from it and give true.
    EXPECT_EQ(ReadFile(Out() + "/" + F) != "old", Replaced) << F;
  }
  EXPECT_EQ(Status(), C.Status);
}

// The lambda turns Name into the test's suffix, so names must be unique and made of letters,
// digits or underscores. In SkipThenReplaceTheRest question 1 skips readme.txt and question 2
// settles b.txt, c.txt and top.txt together: 3 written, 1 skipped, 2 questions.
INSTANTIATE_TEST_SUITE_P(
    Answers, OverwriteQuestion,
    ::testing::Values(
        TOverwriteCase{"ReplaceAll",
                       {"Replace all"},
                       {"readme.txt", "b.txt", "c.txt", "top.txt"},
                       1,
                       " 4 files written, 0 skipped."},
        TOverwriteCase{"SkipAll", {"Skip all"}, {}, 1, " 0 files written, 4 skipped."},
        TOverwriteCase{"OneByOne",
                       {"Replace", "Skip", "Skip", "Replace"},
                       {"readme.txt", "top.txt"},
                       4,
                       " 2 files written, 2 skipped."},
        TOverwriteCase{"SkipThenReplaceTheRest",
                       {"Skip", "Replace all"},
                       {"b.txt", "c.txt", "top.txt"},
                       2,
                       " 3 files written, 1 skipped."},
        TOverwriteCase{"CancelKeepsWhatWasWritten",
                       {"Replace", "Cancel"},
                       {"readme.txt"},
                       2,
                       " Extraction cancelled: 1 file written, 0 skipped; the files written stay."},
        TOverwriteCase{"ClosedBoxCancels",
                       {},
                       {},
                       1,
                       " Extraction cancelled: 0 files written, 0 skipped; the files written "
                       "stay."}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A single file leaves no later ones for an answer to cover, hence three buttons only. The same
// target is tried twice: the first pass shows that Skip keeps the old text, the second that
// Replace overwrites it.
TEST_F(Outcomes, ExtractFileOntoAnExistingFileAsksWithoutTheAllButtons) {
  WriteFile(FDir / "copy.txt", "old");
  SelectItems({"top.txt"});
  FUi.AnswerSave(FDir / "copy.txt");
  FUi.AnswerChoice("Skip");
  Trigger(Menu1(5));
  ASSERT_EQ(FUi.Choices.size(), 1u);
  EXPECT_EQ(FUi.Choices[0].Buttons, (Strings{"Replace", "Skip", "Cancel"}));
  EXPECT_EQ(ReadFile(FDir / "copy.txt"), "old");
  EXPECT_EQ(Status(), " 0 files written, 1 skipped.");

  FUi.AnswerSave(FDir / "copy.txt");
  FUi.AnswerChoice("Replace");
  Trigger(Menu1(5));
  EXPECT_EQ(ReadFile(FDir / "copy.txt"), "top level");
  EXPECT_EQ(Status(), " 1 file written, 0 skipped.");
  // Opening a file replaces its own copy without asking.
  Trigger(Menu1(0));
  // Still the two questions of the extractions above; opening added none.
  EXPECT_EQ(FUi.Choices.size(), 2u);
  ExpectNoErrors();
}

TEST_F(Outcomes, ADamagedEntryAmongIntactOnesStopsNone) {
  std::string Zip =
      MakeZip({{"a.txt", "aaaa"}, {"bad.txt", "payload"}, {"c.txt", "cccc"}, {"d/e.txt", "eeee"}});
  // A local header is 30 bytes followed by the name, so a.txt takes 39 bytes and bad.txt's data
  // starts at 39 + 37 = 76. Byte 78, changed below, is the "y" of "payload". The sum holds only
  // while MakeZip stores the data uncompressed and adds no extra fields.
  const size_t BadData = (30 + 5 + 4) + 30 + 7;  // a.txt's record, then bad.txt's header
  Zip[BadData + 2] ^= 0x55;                      // its CRC no longer matches
  OpenWindow({TRow{0, Zip, "", "", false}});
  for (int Command : {7, 10}) {
    // Without this the second round would count the first round's message too.
    FUi.ClearRecords();
    const std::string To = Out() + "/" + std::to_string(Command);
    ForceDirectories(To);
    FUi.AnswerFolder(To);
    Trigger(Menu1(Command));
    ExpectNoErrors();
    EXPECT_EQ(ReadFile(To + "/a.txt"), "aaaa");
    EXPECT_EQ(ReadFile(To + "/c.txt"), "cccc");
    EXPECT_EQ(ReadFile(To + (Command == 7 ? "/e.txt" : "/d/e.txt")), "eeee");
    EXPECT_FALSE(FileExists(To + "/bad.txt"));
    ASSERT_EQ(FUi.Messages.size(), 1u);
    EXPECT_EQ(FUi.Messages[0].Caption, "Stop");
    // With position 0, rfind matches only at the start of the text; the reason after the file name
    // is left open.
    EXPECT_EQ(FUi.Messages[0].Text.rfind("These files could not be extracted:\nbad.txt: ", 0), 0u)
        << FUi.Messages[0].Text;
    EXPECT_EQ(Status(), " 3 files written, 0 skipped, 1 could not be extracted.");
  }
}

TEST_F(Outcomes, ADamagedArchiveSaysSoAndOffersWhatCanBeRead) {
  // The directory is cut off: only the local records are left.
  const TEntryList Entries{{"a.txt", "aaaa"}, {"docs/b.txt", "bbbb"}};
  // Keeps 39 + 44 = 83 bytes, the two stored records, and cuts off the central directory and the
  // end record behind them.
  const std::string Zip = MakeZip(Entries).substr(0, (30 + 5 + 4) + (30 + 10 + 4));
  OpenWindow({TRow{0, Zip, "", "", false}, TRow{0, MakeZip(SampleEntries()), "", "", false}});
  ASSERT_TRUE(FForm->MoxDbZip1->EntriesDamaged());
  EXPECT_EQ(State().rfind("The archive of row 1 is damaged: its directory is missing", 0), 0u)
      << State();

  // No must end the command before a folder is asked for.
  FUi.AnswerMessage(idNo);
  Trigger(Menu1(7));
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Caption, "Question");
  EXPECT_NE(FUi.Messages[0].Text.find("The archive of row 1 is damaged: "), std::string::npos);
  EXPECT_NE(FUi.Messages[0].Text.find("Extract what can be read?"), std::string::npos);
  EXPECT_TRUE(FUi.FolderRequests.empty());

  FUi.AnswerMessage(idYes);
  FUi.AnswerFolder(Out());
  Trigger(Menu1(10));
  ExpectNoErrors();
  EXPECT_EQ(ReadFile(Out() + "/docs/b.txt"), "bbbb");

  // It is not changed: that would store the engine's guess of it.
  FUi.ClearRecords();
  WriteFile(FDir / "new.txt", "new");
  FUi.AnswerOpen({FDir / "new.txt"});
  Trigger(Menu1(2));
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Caption, "Stop");
  EXPECT_NE(FUi.Messages[0].Text.find("damaged"), std::string::npos);
  // Compared with the cut bytes, so a refused add that still wrote back a rebuilt archive would
  // show.
  EXPECT_TRUE(ReadRows(Db())[0].Zip == Zip);

  // A sound row says nothing.
  FForm->DBGrid1->SelectRow(1);
  EXPECT_EQ(State(), "");
}

TEST_F(Outcomes, AReadOnlyDatabaseSaysSoOnceAndOffersNoChanges) {
  // The window is closed before the mode changes, so the new one meets the file as read-only from
  // the start.
  CloseWindow();
  chmod(Db().c_str(), 0444);
  FUi.ClearRecords();
  FForm = std::make_unique<TForm1>(FUi, Db());
  ExpectNoErrors();
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Text, "The database " + Db() +
                                      " is read-only: the archives can be viewed, searched and "
                                      "extracted, but nothing can be changed.");
  EXPECT_TRUE(FForm->DatabaseReadOnly());
  EXPECT_EQ(State(), "Read-only database");
  // Adding files (2), adding a row (14) and replacing its archive (15) are among the commands that
  // write. The next list must stay enabled, as extracting (7) and saving the archive to a file
  // (17) leave the database as it is.
  for (int I : {2, 3, 12, 14, 15}) EXPECT_FALSE(Menu1(I)->isEnabled()) << I;
  for (int I : {0, 5, 6, 7, 9, 10, 17}) EXPECT_TRUE(Menu1(I)->isEnabled()) << I;
  // A folder is selected first, so the items below are off because of the database and not for
  // want of a selection.
  FForm->MoxDbZipTreeView1->SetSelected(TreeNode("docs"));
  FForm->PopupMenu3Popup();
  EXPECT_FALSE(FForm->PopupMenu3Items[0]->isEnabled());
  EXPECT_FALSE(FForm->PopupMenu3Items[2]->isEnabled());
  EXPECT_FALSE(FForm->CheckBox1->isEnabled());
  EXPECT_TRUE(FForm->Button1->isEnabled());
  // Extraction works as before.
  FUi.AnswerFolder(Out());
  Trigger(Menu1(7));
  ExpectNoErrors();
  EXPECT_EQ(ReadFile(Out() + "/top.txt"), "top level");
  EXPECT_EQ(FUi.Messages.size(), 1u);  // told once
}

TEST_F(Outcomes, WithoutADatabaseItsCommandsAreOffAndTheWindowSaysWhy) {
  CloseWindow();
  FUi.ClearRecords();
  FForm = std::make_unique<TForm1>(FUi, FDir / "missing.mdb");
  ASSERT_EQ(FUi.Messages.size(), 1u);
  // The label carries the message's own text, so the reason stays readable after the message box
  // is gone.
  EXPECT_EQ(State(), "No database is open: " + FUi.Messages[0].Text);
  FForm->PopupMenu1Popup();
  for (QAction* A : FForm->PopupMenu1Items) {
    // Separators and submenu entries carry no command of their own, so they are left out.
    if (!A->isSeparator() && !A->menu()) {
      EXPECT_FALSE(A->isEnabled()) << A->text().toStdString();
    }
  }
  for (QAction* A : FForm->PopupMenu2Items) {
    if (!A->isSeparator()) {
      EXPECT_FALSE(A->isEnabled()) << A->text().toStdString();
    }
  }
  for (QPushButton* B : {FForm->Button1, FForm->Button2, FForm->Button3})
    EXPECT_FALSE(B->isEnabled());
  // The view styles need no database.
  EXPECT_TRUE(FForm->Icons1->isEnabled());
}

}  // namespace
