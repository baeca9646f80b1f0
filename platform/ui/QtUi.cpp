/*
 * Answers the requests of TUi with Qt's dialogs, turning the 8-bit strings into QString on the way
 * in and back on the way out. The dialogs that ask something block until the user answers; the
 * progress window is instead handed to the caller, who keeps it up to date. Giving up shows in the
 * result: false, -1, idCancel or an empty string, depending on the call.
 */
#include "platform/ui/QtUi.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include "platform/rtl/FileUtils.h"
#include "platform/ui/ProgressDialog.h"
#include "platform/ui/QtText.h"

namespace {

// Gives the path a file dialog opens at: folder "/home" and name "a.txt" make "/home/a.txt", while
// a name with a path of its own, such as "/tmp/a.txt", wins over the folder.
QString StartPath(const TFileDialogRequest& R) {
  if (R.FileName.empty()) return ToQString(R.InitialDir);
  if (R.InitialDir.empty() || !ExtractFilePath(R.FileName).empty()) return ToQString(R.FileName);
  return ToQString(IncludeTrailingPathDelimiter(R.InitialDir) + R.FileName);
}

}  // namespace

namespace {

QMessageBox::Icon BoxIcon(TMsgIcon Icon) {
  switch (Icon) {
    case miInformation:
      return QMessageBox::Information;
    case miQuestion:
      return QMessageBox::Question;
    case miWarning:
      return QMessageBox::Warning;
    case miError:
      return QMessageBox::Critical;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

int TQtUi::MessageBox(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                      TMsgButtons Buttons) {
  QMessageBox Box(FParent);
  Box.setWindowTitle(ToQString(Caption));
  Box.setText(ToQString(Text));
  Box.setIcon(BoxIcon(Icon));
  switch (Buttons) {
    case mbOK:
      Box.setStandardButtons(QMessageBox::Ok);
      break;
    case mbOKCancel:
      Box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case mbYesNo:
      Box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    case mbYesNoCancel:
      Box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
  }
  switch (Box.exec()) {
    case QMessageBox::Ok:
      return idOk;
    case QMessageBox::Yes:
      return idYes;
    case QMessageBox::No:
      return idNo;
    // Whatever ended the box without Ok, Yes or No counts as cancel.
    default:
      return idCancel;
  }
}

int TQtUi::Choose(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                  const std::vector<std::string>& Buttons) {
  QMessageBox Box(FParent);
  Box.setWindowTitle(ToQString(Caption));
  Box.setText(ToQString(Text));
  Box.setIcon(BoxIcon(Icon));
  std::vector<QPushButton*> Added;
  for (const std::string& B : Buttons)
    Added.push_back(Box.addButton(ToQString(B), QMessageBox::ActionRole));
  // Enter picks the first button, so the caller's order decides the default.
  if (!Added.empty()) Box.setDefaultButton(Added.front());
  Box.exec();
  // For custom buttons exec returns no usable id, so the pressed button is found by pointer; its
  // place in the caller's list is the answer, and -1 means none was pressed.
  for (size_t i = 0; i < Added.size(); ++i)
    if (Box.clickedButton() == Added[i]) return int(i);
  return -1;
}

bool TQtUi::OpenFileDialog(const TFileDialogRequest& Request, std::vector<std::string>& Files) {
  Files.clear();
  const QString Title = ToQString(Request.Title);
  const QString Filter = ToQString(ToQtFilter(Request.Filter));
  if (Request.Options & ofAllowMultiSelect) {
    for (const QString& F :
         QFileDialog::getOpenFileNames(FParent, Title, StartPath(Request), Filter))
      Files.push_back(FromQString(F));
  } else {
    QString F = QFileDialog::getOpenFileName(FParent, Title, StartPath(Request), Filter);
    // Qt reports a cancelled dialog as an empty name, which leaves the list empty and the result
    // false.
    if (!F.isEmpty()) Files.push_back(FromQString(F));
  }
  return !Files.empty();
}

bool TQtUi::SaveFileDialog(const TFileDialogRequest& Request, std::string& FileName) {
  QFileDialog::Options Opts;
  // Qt asks before overwriting unless told not to, so the option is applied in reverse.
  if (!(Request.Options & ofOverwritePrompt)) Opts |= QFileDialog::DontConfirmOverwrite;
  QString F = QFileDialog::getSaveFileName(FParent, ToQString(Request.Title), StartPath(Request),
                                           ToQString(ToQtFilter(Request.Filter)), nullptr, Opts);
  // FileName keeps its old value on cancel.
  if (F.isEmpty()) return false;
  FileName = FromQString(F);
  return true;
}

bool TQtUi::InputText(const std::string& Text, const std::string& Caption, std::string& Value) {
  bool Ok = false;
  const QString Answer = QInputDialog::getText(FParent, ToQString(Caption), ToQString(Text),
                                               QLineEdit::Normal, ToQString(Value), &Ok);
  // Ok, not the text, decides: a confirmed empty text replaces Value, a cancelled dialog leaves it
  // as it was.
  if (!Ok) return false;
  Value = FromQString(Answer);
  return true;
}

std::string TQtUi::BrowseForFolder(const std::string& Title, const std::string& StartFolder) {
  // Cancelling gives an empty string.
  return FromQString(QFileDialog::getExistingDirectory(
      FParent, ToQString(Title), ToQString(StartFolder), QFileDialog::ShowDirsOnly));
}

bool TQtUi::OpenDocument(const std::string& FileName, std::string& Reason) {
  Reason.clear();
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(FileName)))) return true;
  // Qt gives no reason; without a desktop session it starts xdg-open, so the
  // likely one is that it is missing or knows no program for the file's type.
  const QMimeType Type = QMimeDatabase().mimeTypeForFile(ToQString(FileName));
  if (QStandardPaths::findExecutable("xdg-open").isEmpty())
    Reason = "no program that opens files is installed (xdg-open was not found)";
  else
    Reason = "no application is registered for " + FromQString(Type.comment()) + " files (" +
             FromQString(Type.name()) + ")";
  return false;
}

std::unique_ptr<TProgressView> TQtUi::BeginProgress(const std::string& Caption,
                                                    std::function<void()> OnCancel) {
  // The caller owns the window: letting go of the pointer closes it, and the delay before it
  // appears starts now.
  return std::make_unique<TProgressDialog>(FParent, Caption, std::move(OnCancel));
}

void TQtUi::ShowError(const std::string& Message) {
  QMessageBox::critical(FParent, ToQString(FErrorCaption), ToQString(Message));
}
