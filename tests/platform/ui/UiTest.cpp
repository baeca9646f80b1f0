#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "TempDir.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/ui/ErrorGuard.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/QtTestEnvironment.h"
#include "platform/ui/QtUi.h"
#include "platform/ui/ScriptedUi.h"

namespace {

// Name becomes the suffix of the generated test's name, so it has to be unique and made of
// letters, digits or underscores.
struct FilterCase {
  const char* Name;
  const char* Filter;
  const char* Expected;
};

class ToQtFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ToQtFilterTest, Converts) {
  EXPECT_EQ(ToQtFilter(GetParam().Filter), GetParam().Expected);
}

// Input is a flat list of name and mask pairs split by "|". In the output pairs are joined by
// ";;", masks are separated by spaces instead of ";", and "*.*" becomes "*". A name that does not
// already show its masks gets them in brackets, and a missing mask counts as "*".
INSTANTIATE_TEST_SUITE_P(
    Filters, ToQtFilterTest,
    ::testing::Values(FilterCase{"ZipAndAll", "Zip Files (*.zip)|*.zip|All Files (*.*)|*.*",
                                 "Zip Files (*.zip);;All Files (*)"},
                      FilterCase{"AllOnly", "All Files (*.*)|*.*", "All Files (*)"},
                      FilterCase{"NameWithoutPatterns", "Text|*.txt;*.log", "Text (*.txt *.log)"},
                      FilterCase{"MissingMask", "Archives", "Archives (*)"},
                      FilterCase{"Empty", "", ""},
                      FilterCase{"EmptyName", "|*.zip", "*.zip (*.zip)"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ScriptedUi, AnswersInOrderAndCancelsWhenNothingIsQueued) {
  TScriptedUi Ui;
  Ui.AnswerMessage(idYes);
  EXPECT_TRUE(AskQuestion(Ui, "Sure?"));
  EXPECT_FALSE(AskQuestion(Ui, "Again?"));  // nothing queued: cancelled
  ShowStop(Ui, "Broken");
  // Unanswered questions are recorded too: two questions and the stop message make three.
  ASSERT_EQ(Ui.Messages.size(), 3u);
  EXPECT_EQ(Ui.Messages[0].Caption, "Question");
  EXPECT_EQ(Ui.Messages[0].Buttons, mbYesNoCancel);
  EXPECT_EQ(Ui.Messages[0].Icon, miQuestion);
  EXPECT_EQ(Ui.Messages[2].Caption, "Stop");
  EXPECT_EQ(Ui.Messages[2].Text, "Broken");
  EXPECT_EQ(Ui.Messages[2].Icon, miWarning);

  Ui.AnswerFolder("/x");
  EXPECT_EQ(Ui.BrowseForFolder("T", "/start"), "/x");
  EXPECT_EQ(Ui.BrowseForFolder("T", "/x"), "");
  ASSERT_EQ(Ui.FolderRequests.size(), 2u);
  EXPECT_EQ(Ui.FolderRequests[0].StartFolder, "/start");

  std::string Reason;
  Ui.AnswerOpenDocument(false, "no application");
  EXPECT_FALSE(Ui.OpenDocument("/a", Reason));
  EXPECT_EQ(Reason, "no application");
  // With nothing queued, opening a document succeeds, unlike the questions and choosers, which
  // count as cancelled. It also clears the reason left by the failure before.
  EXPECT_TRUE(Ui.OpenDocument("/b", Reason));
  EXPECT_EQ(Reason, "");

  // The answer is queued by its label, and Choose returns the label's index among the buttons
  // offered: "Skip all" is the third, so 2. Without an answer the result is -1.
  Ui.AnswerChoice("Skip all");
  EXPECT_EQ(Ui.Choose("Replace?", "Question", miQuestion, {"Replace", "Skip", "Skip all"}), 2);
  EXPECT_EQ(Ui.Choose("Again?", "Question", miQuestion, {"Replace", "Skip"}), -1);
  ASSERT_EQ(Ui.Choices.size(), 2u);
  EXPECT_EQ(Ui.Choices[0].Buttons.size(), 3u);
  EXPECT_EQ(Ui.PendingAnswers(), 0u);
}

TEST(FileDialogs, OpenDialogKeepsChoiceAndAddsTheDefaultExtension) {
  TempDir Dir;
  TScriptedUi Ui;
  TOpenDialog D;
  D.SetFilter("Zip Files (*.zip)|*.zip|All Files (*.*)|*.*");
  D.SetDefaultExt("zip");
  D.SetOptions(ofPathMustExist | ofFileMustExist);
  // The temporary stream is destroyed at the end of the statement and leaves an empty file behind.
  // "plain" must exist before Execute, as an existing file keeps its name while "other", which
  // does not exist, gets ".zip" added.
  TFileStream(Dir / "plain", fmCreate);
  Ui.AnswerOpen({Dir / "plain", Dir / "other"});
  ASSERT_TRUE(D.Execute(Ui));
  ASSERT_EQ(D.Files().Count(), 2);
  EXPECT_EQ(D.FileName(), Dir / "plain");  // exists as typed
  EXPECT_EQ(D.Files()[1], Dir / "other.zip");
  ASSERT_EQ(Ui.OpenRequests.size(), 1u);
  EXPECT_EQ(Ui.OpenRequests[0].Filter, D.Filter());
  EXPECT_EQ(Ui.OpenRequests[0].Options, ofPathMustExist | ofFileMustExist);

  Ui.CancelOpen();
  EXPECT_FALSE(D.Execute(Ui));
  EXPECT_EQ(D.FileName(), Dir / "plain");  // a cancel keeps the last choice

  TSaveDialog S;
  S.SetDefaultExt("zip");
  S.SetFileName("proposed.txt");
  Ui.AnswerSave(Dir / "out");
  ASSERT_TRUE(S.Execute(Ui));
  // The request carries the name proposed beforehand; the answer then replaces it, with the
  // default extension added.
  EXPECT_EQ(Ui.SaveRequests.back().FileName, "proposed.txt");
  EXPECT_EQ(S.FileName(), Dir / "out.zip");
}

TEST(ErrorGuard, ShowsTheMessageOfAnyErrorAndNothingForAbort) {
  TScriptedUi Ui;
  bool After = false;
  Guarded(Ui, [] { throw EDatabaseError("Table is busy"); });
  Guarded(Ui, [] { throw EAbort(); });
  Guarded(Ui, [] { throw std::runtime_error("plain"); });
  // Even a thrown value that is no exception object must be caught; it has no text, so a fixed
  // message is shown. Four throws give three messages, as EAbort stays silent.
  Guarded(Ui, [] { throw 42; });
  Guarded(Ui, [&] { After = true; });
  EXPECT_TRUE(After);
  EXPECT_EQ(Ui.Errors, (std::vector<std::string>{"Table is busy", "plain", "Unknown error"}));

  // GuardedSlot returns a callable that hands its arguments on to the wrapped function, so it can
  // be called repeatedly: 1 passes quietly, 2 ends up as an error message.
  auto Slot = GuardedSlot(Ui, [](int N) {
    if (N > 1) throw Exception("too many: " + std::to_string(N));
  });
  Slot(1);
  Slot(2);
  EXPECT_EQ(Ui.Errors.back(), "too many: 2");
}

// Runs Action on the next modal widget once the event loop shows it. A widget
// that Action leaves open (a failed assertion, an accept the dialog refused) is
// closed after a while with a failure, so the test fails instead of hanging.
void WhenModal(std::function<void(QWidget*)> Action) {
  // Must be set up before the call that opens the dialog, since that call blocks. The timer looks
  // for a modal widget every 10 ms from inside the dialog's own event loop. With qApp as its
  // parent it is still freed if no dialog ever appears.
  auto* Timer = new QTimer(qApp);
  QObject::connect(Timer, &QTimer::timeout, [Timer, Action] {
    if (QWidget* W = QApplication::activeModalWidget()) {
      // Stopped before Action runs, so that events handled during Action cannot start it a second
      // time. Deletion is deferred because this code, and the Action it holds, belong to the
      // timer's connection.
      Timer->stop();
      Timer->deleteLater();
      Action(W);
      // W is the context object, so the check is dropped if the dialog is destroyed within the 20
      // seconds.
      QTimer::singleShot(20000, W, [W] {
        if (!W->isVisible()) return;
        ADD_FAILURE() << "the dialog was still open: " << W->metaObject()->className();
        W->close();
      });
    }
  });
  Timer->start(10);
}

// Puts a file's name into a file dialog as if typed. selectFile leaves the name
// field alone while it has the focus, which it may or may not have yet.
void ChooseFile(QFileDialog* D, const std::string& FileName) {
  if (QWidget* Focus = QApplication::focusWidget()) Focus->clearFocus();
  D->selectFile(QString::fromStdString(FileName));
}

TEST(QtUi, MessageBoxShowsCaptionTextAndReturnsTheButton) {
  TQtUi Ui;
  QString Title, Text;
  WhenModal([&](QWidget* W) {
    auto* Box = qobject_cast<QMessageBox*>(W);
    // A failed ASSERT inside the lambda leaves only the lambda, not the test. The dialog then
    // stays open until WhenModal's late check closes it.
    ASSERT_NE(Box, nullptr);
    Title = Box->windowTitle();
    Text = Box->text();
    Box->button(QMessageBox::No)->click();
  });
  EXPECT_FALSE(AskQuestion(Ui, "Are you sure?"));
  EXPECT_EQ(Title, "Question");
  EXPECT_EQ(Text, "Are you sure?");

  WhenModal([](QWidget* W) { qobject_cast<QMessageBox*>(W)->button(QMessageBox::Yes)->click(); });
  EXPECT_EQ(Ui.MessageBox("x", "Question", miQuestion, mbYesNoCancel), idYes);
}

TEST(QtUi, OpenFileDialogReturnsTheAcceptedFile) {
  TempDir Dir;
  TFileStream(Dir / "a.zip", fmCreate);
  TQtUi Ui;
  QStringList Filters;
  WhenModal([&](QWidget* W) {
    auto* D = qobject_cast<QFileDialog*>(W);
    ASSERT_NE(D, nullptr);
    Filters = D->nameFilters();
    ChooseFile(D, Dir / "a.zip");
    // Queued, so the dialog accepts from its event loop after this action has returned. The call
    // goes by name because accept is protected in QFileDialog.
    QMetaObject::invokeMethod(D, "accept", Qt::QueuedConnection);
  });
  TFileDialogRequest R;
  R.Filter = "Zip Files (*.zip)|*.zip|All Files (*.*)|*.*";
  R.InitialDir = Dir.Path();
  std::vector<std::string> Files;
  ASSERT_TRUE(Ui.OpenFileDialog(R, Files));
  ASSERT_EQ(Files.size(), 1u);
  EXPECT_EQ(ExpandFileName(Files[0]), ExpandFileName(Dir / "a.zip"));
  // Shows that the request's filter reached the dialog in converted form.
  EXPECT_EQ(Filters, (QStringList{"Zip Files (*.zip)", "All Files (*)"}));
}

TEST(QtUi, SaveDialogDoesNotAskBeforeOverwritingAndTheBrowserStartsAtTheFolderGiven) {
  TempDir Dir;
  TFileStream(Dir / "old.zip", fmCreate);
  TQtUi Ui;
  WhenModal([&](QWidget* W) {
    auto* D = qobject_cast<QFileDialog*>(W);
    ASSERT_NE(D, nullptr);
    EXPECT_TRUE(D->testOption(QFileDialog::DontConfirmOverwrite));
    // Accepts the proposed name untouched, although old.zip exists. A question about overwriting
    // would be a second modal widget, which nothing here would answer.
    QMetaObject::invokeMethod(D, "accept", Qt::QueuedConnection);
  });
  TFileDialogRequest R;
  R.Filter = "All Files (*.*)|*.*";
  R.InitialDir = Dir.Path();
  R.FileName = "old.zip";  // proposed in the folder given
  std::string Chosen;
  ASSERT_TRUE(Ui.SaveFileDialog(R, Chosen));
  EXPECT_EQ(ExpandFileName(Chosen), ExpandFileName(Dir / "old.zip"));

  ForceDirectories(Dir / "sub");
  QString Start;
  WhenModal([&](QWidget* W) {
    auto* D = qobject_cast<QFileDialog*>(W);
    ASSERT_NE(D, nullptr);
    // Read before the folder is changed below, as it proves where the browser started.
    Start = D->directory().absolutePath();
    D->setDirectory(QString::fromStdString(Dir / "sub"));
    QMetaObject::invokeMethod(D, "accept", Qt::QueuedConnection);
  });
  const std::string Folder = Ui.BrowseForFolder("Select Folder to extract files", Dir.Path());
  EXPECT_EQ(Start.toStdString(), ExpandFileName(Dir.Path()));
  EXPECT_EQ(ExpandFileName(Folder), ExpandFileName(Dir / "sub"));

  // Closing the window counts as a cancel, which gives an empty path.
  WhenModal([](QWidget* W) { W->close(); });
  EXPECT_EQ(Ui.BrowseForFolder("Select Folder to extract files", Dir.Path()), "");
}

}  // namespace

TEST(QtUi, TheErrorBoxIsTitledWithTheProgramAndInputTextReturnsWhatWasTyped) {
  TQtUi Ui;
  Ui.SetErrorCaption("MoxDbZip");
  QString Title, Text;
  WhenModal([&](QWidget* W) {
    auto* Box = qobject_cast<QMessageBox*>(W);
    ASSERT_NE(Box, nullptr);
    Title = Box->windowTitle();
    Text = Box->text();
    Box->button(QMessageBox::Ok)->click();
  });
  Ui.ShowError("It went wrong.");
  EXPECT_EQ(Title, "MoxDbZip");
  EXPECT_EQ(Text, "It went wrong.");

  WhenModal([](QWidget* W) {
    auto* D = qobject_cast<QInputDialog*>(W);
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->textValue(), "old name");
    D->setTextValue("new name");
    QMetaObject::invokeMethod(D, "accept", Qt::QueuedConnection);
  });
  std::string Value = "old name";
  ASSERT_TRUE(Ui.InputText("New name:", "Rename", Value));
  EXPECT_EQ(Value, "new name");
  // A cancelled input must leave Value as the accepted one set it.
  WhenModal([](QWidget* W) { QMetaObject::invokeMethod(W, "reject", Qt::QueuedConnection); });
  EXPECT_FALSE(Ui.InputText("New name:", "Rename", Value));
  EXPECT_EQ(Value, "new name");
}

TEST(QtUi, ChooseRowsGivesTheRowsChosenInOrderAndNothingWhenCancelled) {
  TQtUi Ui;
  TRowChoiceRequest R;
  R.Title = "Restore deleted files";
  R.Columns = {"When", "What"};
  R.Rows = {{"monday", "a.txt"}, {"tuesday", "b.txt"}, {"wednesday", "c.txt"}};
  R.Confirm = "Restore";
  bool ConfirmWasOff = false;
  WhenModal([&](QWidget* W) {
    // The list is found by its object name, so renaming it in the dialog breaks this test.
    auto* List = W->findChild<QTreeWidget*>("RowChoiceList");
    ASSERT_NE(List, nullptr);
    ASSERT_EQ(List->topLevelItemCount(), 3);
    EXPECT_EQ(List->topLevelItem(1)->text(1), "b.txt");
    QPushButton* Confirm = nullptr;
    // The button is recognised by its label, which comes from R.Confirm.
    for (QPushButton* B : W->findChildren<QPushButton*>())
      if (B->text() == "Restore") Confirm = B;
    ASSERT_NE(Confirm, nullptr);
    // Noted while no row is selected yet, when there is nothing to confirm.
    ConfirmWasOff = !Confirm->isEnabled();
    // Selected last row first on purpose: the result must be {0, 2}, in row order and not in the
    // order of selection.
    List->topLevelItem(2)->setSelected(true);
    List->topLevelItem(0)->setSelected(true);
    // click() has no effect on a disabled button, so this also needs the selection to have enabled
    // it.
    Confirm->click();
  });
  std::vector<int> Chosen;
  ASSERT_TRUE(Ui.ChooseRows(R, Chosen));
  EXPECT_TRUE(ConfirmWasOff);
  EXPECT_EQ(Chosen, (std::vector<int>{0, 2}));

  // Chosen still holds 0 and 2 here. A cancel empties it, unlike InputText, which keeps the old
  // value.
  WhenModal([](QWidget* W) { qobject_cast<QDialog*>(W)->reject(); });
  EXPECT_FALSE(Ui.ChooseRows(R, Chosen));
  EXPECT_TRUE(Chosen.empty());
}
