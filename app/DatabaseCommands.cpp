// Which database the window works on: opening another one (from the command
// line, File > Open, the recent list), making a new one, reading the open one
// again, and the window title and settings that follow the choice.
#include <QAction>
#include <QMenu>

#include "app/DatabaseCheck.h"
#include "app/ServerConnect.h"
#include "app/Settings.h"
#include "app/Unit1.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/connection/MoxAdoUtils.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/FileUtils.h"
#include "platform/ui/QtText.h"
#include "tools/mkdb/MakeDatabase.h"
#include "views/MoxZipListView.h"

namespace {

const char* const kCaption = "MoxDbZip dbAware Control Demo";

}  // namespace

void TForm1::UpdateTitle() {
  if (FDatabaseFile.empty() && MoxAdoTable1->Active() && !MoxAdoDatabase1->IsJet())
    setWindowTitle(
        ToQString(ServerDisplayName(MoxAdoDatabase1->ConnectionString()) + " - " + kCaption));
  else if (FDatabaseFile.empty() || !MoxAdoTable1->Active())
    setWindowTitle(kCaption);
  else
    setWindowTitle(ToQString(ExtractFileName(FDatabaseFile) + " - " + kCaption));
  setWindowFilePath(MoxAdoTable1->Active() ? ToQString(FDatabaseFile) : QString());
}

void TForm1::CloseDatabase() {
  if (MoxAdoTable1->State() == dsEdit || MoxAdoTable1->State() == dsInsert) MoxAdoTable1->Cancel();
  MoxAdoTable1->Close();
  MoxAdoDatabase1->Close();
}

bool TForm1::OpenDatabase(const std::string& Given) {
  const std::string File = Given.empty() ? Given : ExpandFileName(Given);
  if (MoxAdoTable1->Active()) {
    // Opened copies belong to the rows of the database they came from.
    bool CanLeave = true;
    FormCloseQuery(CanLeave);
    if (!CanLeave) return false;
    FCopies.clear();
  }
  if (const std::string Problem = ArchiveDatabaseProblem(File); !Problem.empty()) {
    ShowStop(FUi, Problem);
    if (!MoxAdoTable1->Active()) {
      FDatabaseFile = File;
      FNoDatabase = Problem;
      UpdateCommands();
      UpdateStateLabel();
      UpdateTitle();
    }
    return false;
  }
  CloseDatabase();
  FDatabaseFile = File;
  FNoDatabase.clear();
  FReadOnlyDatabase = false;
  FLastSearch.clear();
  // A search of the old database says nothing about the new one.
  MoxAdoTable1->SetFiltered(false);
  MoxAdoTable1->SetFilter("");
  ListView1->SetFilterFolder("");
  // Quoted where needed: a folder name holding ";" must not end the item early.
  MoxAdoDatabase1->SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                                       QuoteConnectionValue(File) + ";Persist Security Info=False");
  try {
    MoxAdoDatabase1->Open();
    MoxAdoTable1->Open();
  } catch (const std::exception& E) {
    FNoDatabase = E.what();
    UpdateCommands();
    UpdateStateLabel();
    UpdateTitle();
    throw;
  }
  RememberDatabase(File);
  UpdateTitle();
  CheckDatabaseState();
  return true;
}

void TForm1::RememberDatabase(const std::string& File) {
  auto Settings = AppSettings();
  Settings->setValue("Databases/Last", ToQString(File));
  WriteRecentDatabases(*Settings, WithRecent(ReadRecentDatabases(*Settings), File));
  FillRecentMenu();
}

std::vector<std::string> TForm1::RecentDatabases() const {
  auto Settings = AppSettings();
  return ReadRecentDatabases(*Settings);
}

void TForm1::FillRecentMenu() {
  if (!RecentMenu) return;
  RecentMenu->clear();
  const std::vector<std::string> Files = RecentDatabases();
  int Number = 0;
  for (const std::string& File : Files) {
    // "&1 db.mdb  (/home/me/data)": a key for each, the folder to tell twins apart.
    QAction* A = RecentMenu->addAction(
        ToQString("&" + std::to_string(++Number % 10) + " " + ExtractFileName(File) + "  (" +
                  ExcludeTrailingPathDelimiter(ExtractFilePath(File)) + ")"));
    A->setData(ToQString(File));
    A->setEnabled(FileExists(File));
    QObject::connect(A, &QAction::triggered, this,
                     Slot([this, File](bool) { OpenRecentDatabase(File); }));
  }
  if (!Files.empty()) RecentMenu->addSeparator();
  QAction* Clear = RecentMenu->addAction("Clear list");
  Clear->setEnabled(!Files.empty());
  QObject::connect(Clear, &QAction::triggered, this,
                   Slot([this](bool) { ClearRecentDatabases(); }));
}

void TForm1::ClearRecentDatabases() {
  auto Settings = AppSettings();
  WriteRecentDatabases(*Settings, {});
  FillRecentMenu();
}

void TForm1::OpenRecentDatabase(const std::string& File) {
  OpenDatabase(File);
}

void TForm1::OpenDatabase1Click() {
  if (!FDatabaseFile.empty()) OpenDatabaseDialog.SetInitialDir(ExtractFilePath(FDatabaseFile));
  if (!OpenDatabaseDialog.Execute(FUi)) return;
  OpenDatabase(OpenDatabaseDialog.FileName());
}

void TForm1::NewDatabase1Click() {
  if (!FDatabaseFile.empty()) NewDatabaseDialog.SetInitialDir(ExtractFilePath(FDatabaseFile));
  if (!NewDatabaseDialog.Execute(FUi)) return;
  const std::string File = NewDatabaseDialog.FileName();
  // A new database never takes the place of a file that is there.
  if (FileExists(File) || DirectoryExists(File)) {
    ShowStop(FUi, "The file " + File +
                      " already exists. Choose another name, or open it with File > Open "
                      "database.");
    return;
  }
  if (!MakeDatabaseIfMissing(File)) {
    ShowStop(FUi, "The file " + File + " already exists.");
    return;
  }
  OpenDatabase(File);
}

void TForm1::Reload1Click() {
  if (!MoxAdoTable1->Active()) {
    if (!FDatabaseFile.empty()) OpenDatabase(FDatabaseFile);
    return;
  }
  // The same row and folder, as the database holds them now.
  const std::string Shown = ShownFolder();
  TVariant Key;
  if (!MoxAdoTable1->IsEmpty() && MoxAdoTable1->State() == dsBrowse)
    Key = TVariant(MoxAdoTable1->FieldByName("ID")->AsLargeInt());
  if (MoxAdoTable1->State() == dsEdit || MoxAdoTable1->State() == dsInsert) MoxAdoTable1->Cancel();
  MoxAdoTable1->Close();
  MoxAdoTable1->Open();
  if (!Key.IsEmpty()) MoxAdoTable1->Locate("ID", Key, 0);
  ReshowFolder(Shown);
  CheckDatabaseState();
}
