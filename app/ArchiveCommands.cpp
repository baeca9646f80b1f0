// The commands that change the current row's archive: add, insert and delete.
// Each runs as a long command and changes the row once: the adds are one batch,
// the removals one call, so that Cancel before that change leaves the row as it was.
#include <QStatusBar>

#include "app/ProgressBar.h"
#include "app/Unit1.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/QtText.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipListing.h"
#include "views/MoxZipTreeView.h"

namespace {

// The folder part of an entry's display path ("docs\sub\"; empty at the root).
std::string EntryFolder(const TMoxZipEntriesEntry& Entry) {
  return DisplayFolderPart(DisplayPath(Entry.FileName()));
}

}  // namespace

void TForm1::CheckArchiveOpen() {
  if (!MoxDbZip1->IsZipFile()) {
    ShowStop(FUi, "The current row holds no archive!");
    throw EAbort();
  }
}

void TForm1::CheckArchiveChangeable() {
  CheckArchiveOpen();
  if (const std::string Why = DamageReason(); !Why.empty()) {
    // Writing it back would store the guess the engine made of its contents.
    ShowStop(FUi, "The archive of " + RowName() + " is damaged: " + Why +
                      ". It cannot be changed; extract what can be read and store it again.");
    throw EAbort();
  }
}

std::string TForm1::ShownFolder() const {
  // What the list really shows; a rebuild may have cleared the tree's selection.
  return ListView1->FilterFolder();
}

// --- Adding ------------------------------------------------------------------------------

bool TForm1::AddToArchive(const std::vector<TAddition>& Files, const std::string& Caption) {
  const std::string Shown = ShownFolder();
  std::string Missing, Failed;
  int Added = 0;
  const bool Completed = RunCommand(Caption, [&](TWorkContext& W) {
    MoxDbZip1->BeginUpdate();
    bool Ended = false;
    // The batch ends in one write-back of the row. A cancel that comes during
    // that write-back is refused by the table's cancel point, which rolls the
    // archive back.
    auto EndBatch = [&] {
      if (Ended) return;
      Ended = true;
      MoxDbZip1->EndUpdate();
    };
    try {
      for (const TAddition& A : Files) {
        const std::string& File = A.File;
        const std::string& Name = A.Name;
        W.CheckCancel();
        W.SetItem(A.Folder ? Name : File);
        try {
          TMoxZipEntriesEntry* Entry;
          if (A.Folder && MoxDbZip1->Entries()->IndexOf(Name) >= 0) {
            ++Added;  // the folder is there already
            continue;
          }
          if (A.Folder) {
            TStringStream None;
            Entry = MoxDbZip1->AddStream(Name, faDirectory, None, A.Time, A.Mode);
          } else {
            Entry = Name.empty() ? MoxDbZip1->AddFile(File) : MoxDbZip1->AddFile(File, Name);
          }
          if (Entry)
            ++Added;
          else
            Missing += "\n" + File;
        } catch (const EAbort&) {
          throw;
        } catch (const EDatabaseError&) {
          // The row refused the change (changed by another user, too large, busy):
          // told as it stands, not as a file that could not be read.
          throw;
        } catch (const Exception& E) {
          // As a batch of adds does: stop at the first file that cannot be read,
          // keeping the ones before it.
          Failed = "\n" + File + ": " + E.Message();
          break;
        }
      }
      W.SetAction("Writing the archive into " + RowName());
      EndBatch();
    } catch (...) {
      // A cancel or a refusal by the row: the batch is undone, so neither the
      // archive nor the row changes. A failed write-back has ended it already.
      if (!Ended) {
        Ended = true;
        try {
          MoxDbZip1->CancelUpdate();
        } catch (const std::exception&) {
          // The error on its way out says more than the undo's own failure.
        }
      }
      throw;
    }
    W.SetCancellable(false);
    CompactOnAction();
  });
  ReshowFolder(Shown);
  if (!Completed) {
    TellNotChanged();
    return false;
  }
  if (Files.size() == 1 && Added == 0 && Failed.empty()) {
    ShowStop(FUi, "Cannot add the file " + Files[0].File + " to the archive!");
    return true;
  }
  if (!Missing.empty() || !Failed.empty())
    ShowStop(FUi, "Some of the files could not be added to the archive!" + Missing + Failed);
  return true;
}

// The chosen files go into the folder being viewed under their own names.
void TForm1::Addfiletoarchive1Click() {
  TProgressReset Reset(ProgressBar1);
  CheckArchiveChangeable();
  if (!OpenDialog1.Execute(FUi)) return;
  AddPaths({OpenDialog1.FileName()}, ShownFolder(), "Adding a file to the archive");
}

void TForm1::Addfilestoarchive1Click() {
  TProgressReset Reset(ProgressBar1);
  CheckArchiveChangeable();
  if (!OpenDialog2.Execute(FUi)) return;
  std::vector<std::string> Files;
  for (int i = 0; i < OpenDialog2.Files().Count(); ++i) Files.push_back(OpenDialog2.Files()[i]);
  AddPaths(Files, ShownFolder(), "Adding files to the archive");
}

void TForm1::Insertfileinselectedfolder1Click() {
  TProgressReset Reset(ProgressBar1);
  TTreeNode* Node = MoxDbZipTreeView1->Selected();
  if (!Node) return;
  CheckArchiveChangeable();
  const std::string Folder = NodeFolderPath(Node);
  if (!OpenDialog1.Execute(FUi)) return;
  const std::string File = OpenDialog1.FileName();
  AddToArchive({{File, Folder + ExtractFileName(File)}}, "Inserting a file into the archive");
}

// --- Deleting -----------------------------------------------------------------------------

bool TForm1::RemoveFromArchive(std::vector<int> Indexes) {
  const bool Completed = RunCommand("Deleting from the archive", [&](TWorkContext& W) {
    W.SetItem(std::to_string(Indexes.size()) + (Indexes.size() == 1 ? " entry" : " entries"));
    MoxDbZip1->Remove(Indexes);
    W.SetCancellable(false);
    CompactOnAction();
  });
  return Completed;
}

void TForm1::TellNotChanged() {
  StatusBar1->showMessage(
      ToQString(" Cancelled: the archive of " + RowName() + " was not changed."));
}

void TForm1::Deleteselectedfilesfromarchive1Click() {
  if (!AskQuestion(FUi, "Are you sure to delete selected files from archive?")) return;
  if (!ListView1->Selected()) return;
  const std::string Shown = ShownFolder();
  bool Completed = true;
  if (MoxDbZip1->IsZipFile()) {
    CheckArchiveChangeable();
    TMoxZipEntries* Entries = MoxDbZip1->Entries();
    std::vector<int> Indexes;
    std::vector<bool> Taken(static_cast<size_t>(Entries->Count()), false);
    auto Take = [&](int I) {
      if (I >= 0 && I < Entries->Count() && !Taken[I]) {
        Taken[I] = true;
        Indexes.push_back(I);
      }
    };
    ForEachSelected([&](TListItem* Item, const std::string& Prefix) {
      if (!IsFolderItem(Item)) {
        Take(static_cast<int>(Item->Data()));
        return;
      }
      // The folder's own entry and everything below it.
      for (int i = 0; i < Entries->Count(); ++i)
        if (StartsStr(Prefix, LowerCase(EntryFolder(*Entries->Items(i))))) Take(i);
    });
    if (!Indexes.empty()) Completed = RemoveFromArchive(Indexes);
  }
  ReshowFolder(Shown);
  if (!Completed) TellNotChanged();
}

void TForm1::Deletefolder1Click() {
  if (!AskQuestion(FUi, "Are you sure to delete selected folder from archive?")) return;
  TTreeNode* Node = MoxDbZipTreeView1->Selected();
  if (!Node || !Node->Parent()) return;
  const std::string Path = NodeFolderPath(Node);
  const std::string Folder = LowerCase(Path);
  std::vector<int> Indexes;
  bool Completed = true;
  if (MoxDbZip1->IsZipFile()) {
    CheckArchiveChangeable();
    TMoxZipEntries* Entries = MoxDbZip1->Entries();
    for (int i = 0; i < Entries->Count(); ++i)
      if (StartsStr(Folder, LowerCase(ToDosName(Entries->Items(i)->FileName()))))
        Indexes.push_back(i);
  }

  {
    const bool WasFiltered = ListView1->Filtered();
    ListView1->hide();
    ListView1->SetFiltered(false);
    struct TRestore {
      TMoxZipListView* List;
      bool Filtered;
      ~TRestore() {
        List->SetFiltered(Filtered);
        List->show();
      }
    } Restore{ListView1, WasFiltered};
    if (!Indexes.empty()) Completed = RemoveFromArchive(Indexes);
  }
  // The folder is gone (unless cancelled): its nearest parent that is left.
  ReshowFolder(Path);
  if (!Completed) TellNotChanged();
}
