#include "platform/ui/QtUi.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "platform/rtl/FileUtils.h"
#include "platform/ui/QtText.h"

namespace {

QString StartPath(const TFileDialogRequest& R) {
  if (R.FileName.empty()) return ToQString(R.InitialDir);
  if (R.InitialDir.empty() || !ExtractFilePath(R.FileName).empty()) return ToQString(R.FileName);
  return ToQString(IncludeTrailingPathDelimiter(R.InitialDir) + R.FileName);
}

}  // namespace

int TQtUi::MessageBox(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                      TMsgButtons Buttons) {
  QMessageBox Box(FParent);
  Box.setWindowTitle(ToQString(Caption));
  Box.setText(ToQString(Text));
  switch (Icon) {
    case miNone:
      Box.setIcon(QMessageBox::NoIcon);
      break;
    case miInformation:
      Box.setIcon(QMessageBox::Information);
      break;
    case miQuestion:
      Box.setIcon(QMessageBox::Question);
      break;
    case miWarning:
      Box.setIcon(QMessageBox::Warning);
      break;
    case miError:
      Box.setIcon(QMessageBox::Critical);
      break;
  }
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
    default:
      return idCancel;
  }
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
    if (!F.isEmpty()) Files.push_back(FromQString(F));
  }
  return !Files.empty();
}

bool TQtUi::SaveFileDialog(const TFileDialogRequest& Request, std::string& FileName) {
  QFileDialog::Options Opts;
  if (!(Request.Options & ofOverwritePrompt)) Opts |= QFileDialog::DontConfirmOverwrite;
  QString F = QFileDialog::getSaveFileName(FParent, ToQString(Request.Title), StartPath(Request),
                                           ToQString(ToQtFilter(Request.Filter)), nullptr, Opts);
  if (F.isEmpty()) return false;
  FileName = FromQString(F);
  return true;
}

std::string TQtUi::BrowseForFolder(const std::string& Title, const std::string& StartFolder) {
  return FromQString(QFileDialog::getExistingDirectory(
      FParent, ToQString(Title), ToQString(StartFolder), QFileDialog::ShowDirsOnly));
}

bool TQtUi::OpenDocument(const std::string& FileName) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(FileName)));
}

void TQtUi::ShowError(const std::string& Message) {
  QString Title = QCoreApplication::applicationName();
  if (Title.isEmpty()) Title = QStringLiteral("Error");
  QMessageBox::critical(FParent, Title, ToQString(Message));
}
