// Long commands: they run while the window's event loop turns, show their
// progress, can be cancelled with nothing half done, and drop the input made
// meanwhile instead of acting on it afterwards.
#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTreeView>

#include "AppTestSupport.h"
#include "app/ProgressBar.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/FileUtils.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

class LongCommands : public WindowTest {
 protected:
  QAction* Menu1(int I) { return FForm->PopupMenu1Items[I]; }
  std::string Status() const { return FForm->StatusBar1->currentMessage().toStdString(); }
  // Progress reached part of the way: work on the data has begun, not ended.
  static bool UnderWay(const TProgressState& S) {
    return S.Total > 0 && S.Done > 0 && S.Done < S.Total;
  }
};

TEST_F(LongCommands, ACancelledAddOfALargeFileLeavesTheRowByteIdentical) {
  const std::string Big = FDir / "big.txt";
  WriteTextFile(Big, 50 << 20);
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  const TRow Before = ReadRows(Db())[0];
  FUi.CancelProgressWhen(UnderWay);
  FUi.AnswerOpen({Big});
  Trigger(Menu1(2));

  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  ASSERT_EQ(FUi.ProgressCaptions.size(), 1u);
  EXPECT_EQ(FUi.ProgressCancels, 1);
  const TRow After = ReadRows(Db())[0];
  EXPECT_TRUE(After.Zip == Before.Zip) << "the row's archive changed";
  EXPECT_EQ(After.Files, Before.Files);
  EXPECT_EQ(FForm->MoxAdoTable1->State(), dsBrowse);
  // The window shows the row as it is, in the folder the user was in.
  EXPECT_EQ(FForm->MoxDbZip1->Entries()->Count(), 6);
  EXPECT_EQ(ListCaptions(), (Strings{"..", "sub", "subway", "readme.txt"}));
  EXPECT_NE(Status().find("Cancelled"), std::string::npos) << Status();
  EXPECT_TRUE(FUi.Messages.empty());

  // The next command is not cancelled by the earlier request.
  WriteFile(FDir / "small.txt", "small");
  FUi.AnswerOpen({FDir / "small.txt"});
  Trigger(Menu1(2));
  EXPECT_EQ(CurrentZipNames().back(), "docs/small.txt");
}

TEST_F(LongCommands, InputMadeDuringTheWorkIsDroppedAndEscapeCancels) {
  const std::string Big = FDir / "big.txt";
  WriteTextFile(Big, 12 << 20);
  TListItem* Target = ListItem("top.txt");
  const QRect Rect = FForm->ListView1->ReportView()->visualRect(
      FForm->ListView1->ReportView()->model()->index(Target->Index(), 0));
  QWidget* Viewport = FForm->ListView1->ReportView()->viewport();
  bool Posted = false;
  FUi.OnProgressUpdate = [&](const TProgressState&) {
    if (Posted) return;
    Posted = true;
    // A click on a row and a key for the list, as a user impatient with the work.
    for (QEvent::Type T : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
      QCoreApplication::postEvent(
          Viewport, new QMouseEvent(T, Rect.center(), Viewport->mapToGlobal(Rect.center()),
                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(FForm->ListView1->ReportView(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier));
  };
  FUi.AnswerOpen({Big});
  Trigger(Menu1(2));
  QCoreApplication::processEvents();
  ASSERT_TRUE(Posted);
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  EXPECT_EQ(CurrentZipNames().back(), "big.txt");
  // Nothing of it acted, neither during the work nor after it.
  EXPECT_EQ(FForm->ListView1->SelCount(), 0);
  TListItem* Now = ListItem("top.txt");
  EXPECT_FALSE(Now->Selected());
  EXPECT_FALSE(Now->Focused());

  // Escape in the window asks to cancel, like the progress window's button.
  const TRow Before = ReadRows(Db())[0];
  bool Escaped = false;
  FUi.OnProgressUpdate = [&](const TProgressState& S) {
    if (Escaped || !UnderWay(S)) return;
    Escaped = true;
    QCoreApplication::postEvent(FForm->ListView1->ReportView(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  };
  FUi.AnswerOpen({Big});
  FUi.AnswerChoice("Replace");  // big.txt is in the archive now
  Trigger(Menu1(2));
  ASSERT_TRUE(Escaped);
  EXPECT_TRUE(ReadRows(Db())[0].Zip == Before.Zip);
  EXPECT_NE(Status().find("Cancelled"), std::string::npos) << Status();
}

TEST_F(LongCommands, ProgressTellsTheStepAndTheFile) {
  const std::string Big = FDir / "big.txt";
  WriteTextFile(Big, 8 << 20);
  FUi.AnswerOpen({Big});
  Trigger(Menu1(2));
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  ASSERT_EQ(FUi.ProgressCaptions, (Strings{"Adding a file to the archive"}));
  ASSERT_FALSE(FUi.ProgressUpdates.empty());
  bool SawFile = false, SawBytes = false;
  for (const TProgressState& S : FUi.ProgressUpdates) {
    SawFile = SawFile || S.Item == Big;
    SawBytes = SawBytes || (S.Total == 8 << 20 && S.Done > 0);
  }
  EXPECT_TRUE(SawFile);
  EXPECT_TRUE(SawBytes);
  // Once the archive is written, Cancel can no longer stop anything.
  EXPECT_FALSE(FUi.ProgressUpdates.back().CanCancel);
  EXPECT_EQ(FForm->ProgressBar1->Position(), 0);
}

}  // namespace
