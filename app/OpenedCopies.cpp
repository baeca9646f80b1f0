// "Open": an entry is extracted to a copy in the window's private folder and
// handed to the desktop. The copies are watched (their folder too, as editors save
// by replacing the file); when one changes, the user is asked whether to write it
// back into the archive of the row it came from, and once more, for all that are
// left, when the window closes.
#include <QFileSystemWatcher>
#include <QStatusBar>
#include <QTimer>

#include "app/ProgressBar.h"
#include "app/SafeNames.h"
#include "app/Unit1.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/QtText.h"
#include "views/MoxZipListView.h"
#include "zip/ZipRecords.h"

namespace {

// The CRC-32 of a file's content; false when it cannot be read.
bool FileCrc(const std::string& Name, uint32_t& Crc) {
  try {
    TFileStream F(Name, fmOpenRead | fmShareDenyNone);
    std::string Buffer(1 << 16, '\0');
    Crc = 0;
    for (;;) {
      const int64_t N = F.Read(Buffer.data(), int64_t(Buffer.size()));
      if (N <= 0) break;
      Crc = UpdateCrc32(Crc, Buffer.data(), size_t(N));
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

std::string TForm1::EnsureTempFolder() {
  if (FTempFolder.empty() || !DirectoryExists(FTempFolder)) {
    // Private (0700) and unguessable: nobody else can plant or swap a copy.
    FTempFolder = CreateTempDir("Project1-");
    if (FTempFolder.empty()) throw Exception("Cannot create a temporary folder!");
  }
  return FTempFolder;
}

void TForm1::Open1Click() {
  ListView1DblClick();
}

bool TForm1::OpenEntry(int Index, const std::string& Caption, bool FromList) {
  if (!MoxDbZip1->IsZipFile() || Index < 0 || Index >= MoxDbZip1->Entries()->Count() ||
      !IsPlainFileName(Caption)) {
    ShowStop(FUi, "Cannot extract selected file!");
    return false;
  }
  const std::string T = IncludeTrailingPathDelimiter(EnsureTempFolder()) + Caption;
  const bool Existed = FileExists(T);
  auto RemoveOwnCopy = [&] {
    if (!Existed && FileExists(T)) DeleteFile(T);
  };
  TProgressReset Reset(ProgressBar1);
  bool Extracted = true;
  std::exception_ptr TreeError;
  const bool Completed = RunCommand("Opening " + Caption, [&](TWorkContext& W) {
    W.SetItem(Caption);
    if (FromList) {
      const TOverwriteAction Saved = MoxDbZip1->OverwriteAction();
      MoxDbZip1->SetOverwriteAction(oaOverwrite);
      try {
        MoxDbZip1->ExtractToFile(Index, T);
      } catch (const EAbort&) {
        MoxDbZip1->SetOverwriteAction(Saved);
        throw;
      } catch (const std::exception&) {
        Extracted = false;
      }
      MoxDbZip1->SetOverwriteAction(Saved);
    } else {
      try {
        MoxDbZip1->ExtractToFile(Index, T);
      } catch (const EAbort&) {
        throw;
      } catch (...) {
        TreeError = std::current_exception();
      }
    }
  });
  if (!Completed || !Extracted || TreeError) {
    RemoveOwnCopy();
    if (TreeError) std::rethrow_exception(TreeError);
    if (!Extracted) ShowStop(FUi, "Cannot extract selected file!");
    return false;
  }
  std::string Reason;
  if (!FUi.OpenDocument(T, Reason)) {
    DeleteFile(T);
    if (AskQuestion(FUi,
                    "Cannot run the selected file: " +
                        (Reason.empty() ? std::string("the desktop did not start it") : Reason) +
                        ". Extract it to a folder instead?")) {
      SaveDialog1.SetFileName(Caption);
      if (SaveDialog1.Execute(FUi)) {
        const std::string Target = SaveDialog1.FileName();
        RunExtraction({{Index, ExtractFilePath(Target), ExtractFileName(Target)}}, false);
      }
    }
    return false;
  }
  FTempFiles.Add(T);
  WatchCopy(T, Index);
  return true;
}

// --- Writing changed copies back ----------------------------------------------------------

void TForm1::WatchCopy(const std::string& Path, int EntryIndex) {
  if (!MoxAdoTable1->Active() || FReadOnlyDatabase) return;
  TOpenedCopy Copy;
  Copy.Path = Path;
  try {
    Copy.RowID = MoxAdoTable1->FieldByName("ID")->AsInteger();
  } catch (const Exception&) {
    return;  // a row that cannot be found again cannot be written back to
  }
  Copy.EntryName = MoxDbZip1->Entries()->Items(EntryIndex)->FileName();
  Copy.ArchiveCrc = MoxDbZip1->Entries()->Items(EntryIndex)->CrcValue();
  // Opened again: the copy was extracted anew and stands for this entry now.
  bool Known = false;
  for (TOpenedCopy& C : FCopies)
    if (C.Path == Path) {
      C = Copy;
      Known = true;
    }
  if (!Known) FCopies.push_back(Copy);
  if (!FWatcher) {
    FWatcher = new QFileSystemWatcher(this);
    FCopyCheck = new QTimer(this);
    FCopyCheck->setSingleShot(true);
    // Editors write in steps; the copy is looked at once they are done.
    FCopyCheck->setInterval(300);
    QObject::connect(FCopyCheck, &QTimer::timeout, this,
                     [this] { Run([this] { CheckOpenedCopies(); }); });
    auto Changed = [this](const QString&) { FCopyCheck->start(); };
    QObject::connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, Changed);
    QObject::connect(FWatcher, &QFileSystemWatcher::fileChanged, this, Changed);
  }
  const QString Folder = ToQString(ExcludeTrailingPathDelimiter(ExtractFilePath(Path)));
  if (!FWatcher->directories().contains(Folder)) FWatcher->addPath(Folder);
  if (!FWatcher->files().contains(ToQString(Path))) FWatcher->addPath(ToQString(Path));
}

std::vector<TForm1::TOpenedCopy*> TForm1::ChangedCopies() {
  std::vector<TOpenedCopy*> Changed;
  for (TOpenedCopy& C : FCopies) {
    uint32_t Crc;
    if (!FileExists(C.Path) || !FileCrc(C.Path, Crc) || Crc == C.ArchiveCrc) continue;
    Changed.push_back(&C);
  }
  return Changed;
}

void TForm1::CheckOpenedCopies() {
  // Not while a command works with the archive, nor while a question is open;
  // a command that ends looks again.
  if (FWork->Running() || FCheckingCopies) return;
  FCheckingCopies = true;
  struct TEnd {
    bool& Flag;
    ~TEnd() { Flag = false; }
  } End{FCheckingCopies};
  // A replaced file is a new file to the watcher.
  if (FWatcher)
    for (const TOpenedCopy& C : FCopies)
      if (FileExists(C.Path) && !FWatcher->files().contains(ToQString(C.Path)))
        FWatcher->addPath(ToQString(C.Path));
  for (TOpenedCopy* C : ChangedCopies()) {
    uint32_t Crc;
    if (!FileCrc(C->Path, Crc) || (C->Declined && C->DeclinedCrc == Crc)) continue;
    if (AskQuestion(FUi, "The file " + ExtractFileName(C->Path) +
                             " was changed. Update it in the archive?")) {
      WriteBack({C});
    } else {
      C->Declined = true;
      C->DeclinedCrc = Crc;
    }
  }
}

bool TForm1::WriteBack(const std::vector<TOpenedCopy*>& Copies) {
  for (TOpenedCopy* C : Copies) {
    uint32_t Crc;
    if (!FileCrc(C->Path, Crc)) continue;
    if (MoxAdoTable1->FieldByName("ID")->AsInteger() != C->RowID &&
        !MoxAdoTable1->Locate("ID", TVariant(C->RowID), 0)) {
      ShowStop(FUi, "The row " + std::to_string(C->RowID) + " no longer exists, so " +
                        ExtractFileName(C->Path) + " cannot be written back.");
      return false;
    }
    if (!MoxDbZip1->IsZipFile() || !DamageReason().empty()) {
      ShowStop(FUi, "The archive of row " + std::to_string(C->RowID) + " cannot be changed, so " +
                        ExtractFileName(C->Path) + " cannot be written back.");
      return false;
    }
    AddToArchive({{C->Path, C->EntryName}}, "Updating " + ExtractFileName(C->Path));
    // Written when the entry now holds the copy's content.
    const int Index = MoxDbZip1->IsZipFile() ? MoxDbZip1->Entries()->IndexOf(C->EntryName) : -1;
    if (Index < 0 || MoxDbZip1->Entries()->Items(Index)->CrcValue() != Crc) return false;
    C->ArchiveCrc = Crc;
    C->Declined = false;
    StatusBar1->showMessage(ToQString(" " + ExtractFileName(C->Path) +
                                      " was updated in the archive of row " +
                                      std::to_string(C->RowID) + "."));
  }
  return true;
}

void TForm1::FormCloseQuery(bool& CanClose) {
  CanClose = true;
  if (FWork->Running()) {
    CanClose = false;
    return;
  }
  std::vector<TOpenedCopy*> Changed = ChangedCopies();
  if (Changed.empty()) return;
  std::string Names;
  for (TOpenedCopy* C : Changed) Names += "\n" + ExtractFileName(C->Path);
  const int Answer =
      FUi.MessageBox("These opened files were changed and are not in the archive:" + Names +
                         "\nUpdate them in the archive before closing?",
                     "Question", miQuestion, mbYesNoCancel);
  if (Answer == idCancel) {
    CanClose = false;
    return;
  }
  if (Answer == idYes && !WriteBack(Changed)) CanClose = false;
  // Nothing is asked again for these once the window goes.
  if (CanClose) FCopies.clear();
}
