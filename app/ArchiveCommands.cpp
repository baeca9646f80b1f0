// The commands that change the current row's archive: add, insert and delete.
// Each runs as a long command and changes the row once: the adds are one batch
// (files from disk packed on every core), the removals one call, so that Cancel
// before that change leaves the row as it was.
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

using TAdditions = std::vector<TForm1::TAddition>;

// Files and folders from disk under a name of their own go through the engine's
// batch, which packs the files on every core.
bool FromDisk(const TForm1::TAddition& A) {
  return !A.File.empty() && !A.Name.empty();
}

// An addition of a folder whose entry is there already: it is kept as it is.
bool FolderKept(TMoxDbZip& Zip, const TForm1::TAddition& A) {
  return A.Folder && Zip.Entries()->IndexOf(A.Name) >= 0;
}

// What a run of additions did, for the message at the end.
struct TAddOutcome {
  int Added = 0;
  std::string Missing, Failed;
};

// Adds Files[From, To), all from disk, as one batch, showing each item as it
// comes. As one add after the other did, a file that cannot be read stops the
// batch, keeping the ones before it (Out.Failed); a cancel or a refusal by the
// row is raised.
void AddRun(TMoxDbZip& Zip, const TAdditions& Files, size_t From, size_t To, TWorkContext& W,
            TAddOutcome& Out) {
  std::vector<TAddItem> Items;
  for (size_t i = From; i < To; ++i) {
    // Stored as a single add converts the name (a "\" separates folders).
    std::string Stored = ToZipName(Files[i].Name);
    if (Files[i].Folder && !Stored.empty() && Stored.back() == '/') Stored.pop_back();
    Items.push_back({Files[i].File, Stored, Files[i].Folder});
  }
  // The engine tells each item it added, in order; those it passed over in
  // between were kept folders or files no longer there.
  std::vector<bool> Done(Items.size(), false);
  size_t Next = 0;
  auto Show = [&] {
    if (Next < Items.size()) {
      const TForm1::TAddition& A = Files[From + Next];
      W.SetItem(A.Folder ? A.Name : A.File);
    }
  };
  struct TRestore {
    TMoxDbZip& Zip;
    TOnAddItem Saved;
    ~TRestore() { Zip.OnAddItem = Saved; }
  } Restore{Zip, Zip.OnAddItem};
  Zip.OnAddItem = [&](TObject* Sender, const std::string& Name) {
    if (Restore.Saved) Restore.Saved(Sender, Name);
    for (size_t i = Next; i < Items.size(); ++i)
      if (Items[i].StoredName == Name) {
        Done[i] = true;
        Next = i + 1;
        break;
      }
    W.CheckCancel();
    Show();
  };
  auto Settle = [&](size_t End) {
    for (size_t i = 0; i < End; ++i) {
      if (Done[i] || FolderKept(Zip, Files[From + i]))
        ++Out.Added;
      else
        Out.Missing += "\n" + Files[From + i].File;
    }
  };
  W.CheckCancel();
  Show();
  try {
    Zip.AddPaths(Items);
  } catch (const EAbort&) {
    throw;
  } catch (const EDatabaseError&) {
    // The row refused the change (changed by another user, too large, busy):
    // told as it stands, not as a file that could not be read.
    throw;
  } catch (const Exception& E) {
    // The file that failed: the first after those added that was neither a kept
    // folder nor gone.
    size_t Failed = Next;
    TSearchRec Rec;
    while (Failed + 1 < Items.size() &&
           (FolderKept(Zip, Files[From + Failed]) || !FindFile(Items[Failed].Path, Rec)))
      ++Failed;
    Settle(Failed);
    Out.Failed = "\n" + Files[From + Failed].File + ": " + E.Message();
    return;
  }
  Settle(Items.size());
}

// One addition that is not from disk (a new folder entry, or a file under the
// engine's own name), as a single add.
void AddOne(TMoxDbZip& Zip, const TForm1::TAddition& A, TWorkContext& W, TAddOutcome& Out) {
  W.CheckCancel();
  W.SetItem(A.Folder ? A.Name : A.File);
  try {
    if (FolderKept(Zip, A)) {
      ++Out.Added;
      return;
    }
    TMoxZipEntriesEntry* Entry;
    if (A.Folder) {
      TStringStream None;
      Entry = Zip.AddStream(A.Name, faDirectory, None, A.Time, A.Mode);
    } else {
      Entry = A.Name.empty() ? Zip.AddFile(A.File) : Zip.AddFile(A.File, A.Name);
    }
    if (Entry)
      ++Out.Added;
    else
      Out.Missing += "\n" + A.File;
  } catch (const EAbort&) {
    throw;
  } catch (const EDatabaseError&) {
    throw;
  } catch (const Exception& E) {
    Out.Failed = "\n" + A.File + ": " + E.Message();
  }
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
  TAddOutcome Out;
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
      for (size_t From = 0; From < Files.size() && Out.Failed.empty();) {
        if (!FromDisk(Files[From])) {
          AddOne(*MoxDbZip1, Files[From], W, Out);
          ++From;
          continue;
        }
        size_t To = From;
        while (To < Files.size() && FromDisk(Files[To])) ++To;
        AddRun(*MoxDbZip1, Files, From, To, W, Out);
        From = To;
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
  if (Files.size() == 1 && Out.Added == 0 && Out.Failed.empty()) {
    ShowStop(FUi, "Cannot add the file " + Files[0].File + " to the archive!");
    return true;
  }
  if (!Out.Missing.empty() || !Out.Failed.empty())
    ShowStop(FUi,
             "Some of the files could not be added to the archive!" + Out.Missing + Out.Failed);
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
