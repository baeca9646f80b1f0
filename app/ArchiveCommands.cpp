// The commands that act on the current row's archive: add, insert, delete,
// extract and open.
#include <functional>

#include "app/ProgressBar.h"
#include "app/SafeNames.h"
#include "app/Unit1.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipListing.h"
#include "views/MoxZipTreeView.h"

namespace {

const char* const kBrowseTitle = "Select Folder to extract files";

// Sets the progress bar back to 0 when a command ends, however it ends.
class TProgressReset {
 public:
  explicit TProgressReset(TProgressBar* Bar) : FBar(Bar) {}
  ~TProgressReset() { FBar->SetPosition(0); }
  TProgressReset(const TProgressReset&) = delete;
  TProgressReset& operator=(const TProgressReset&) = delete;

 private:
  TProgressBar* FBar;
};

// The folder part of an entry's display path ("docs\sub\"; empty at the root).
std::string EntryFolder(const TMoxZipEntriesEntry& Entry) {
  return DisplayFolderPart(DisplayPath(Entry.FileName()));
}

std::string EntryFile(const TMoxZipEntriesEntry& Entry) {
  return DisplayFilePart(DisplayPath(Entry.FileName()));
}

// D + "/" + a relative folder given with "\" separators.
std::string Below(const std::string& D, const std::string& Relative) {
  std::string R = Relative;
  for (char& C : R)
    if (C == '\\') C = '/';
  return IncludeTrailingPathDelimiter(D) + R;
}

}  // namespace

void TForm1::CheckArchiveOpen() {
  if (!MoxDbZip1->IsZipFile()) {
    ShowStop(FUi, "The current row holds no archive!");
    throw EAbort();
  }
}

std::string TForm1::ShownFolder() const {
  // What the list really shows; a rebuild may have cleared the tree's selection.
  return ListView1->FilterFolder();
}

// --- Adding ------------------------------------------------------------------------------

void TForm1::Addfiletoarchive1Click() {
  TProgressReset Reset(ProgressBar1);
  CheckArchiveOpen();
  if (!OpenDialog1.Execute(FUi)) return;
  const std::string File = OpenDialog1.FileName();
  if (!MoxDbZip1->AddFile(File)) {
    ShowStop(FUi, "Cannot add the file " + File + " to the archive!");
    return;
  }
  StoreFileList();
  CompactOnAction();
  ReshowFolder();
}

void TForm1::Addfilestoarchive1Click() {
  TProgressReset Reset(ProgressBar1);
  CheckArchiveOpen();
  if (!OpenDialog2.Execute(FUi)) return;
  // The batch skips missing files without a word and stops at one it cannot
  // read, keeping what it added; either way the user is told below.
  std::string Missing;
  for (int i = 0; i < OpenDialog2.Files().Count(); ++i)
    if (!FileExists(OpenDialog2.Files()[i]) && !DirectoryExists(OpenDialog2.Files()[i]))
      Missing += "\n" + OpenDialog2.Files()[i];
  const bool AllAdded = MoxDbZip1->AddFiles(OpenDialog2.Files());
  StoreFileList();
  CompactOnAction();
  ReshowFolder();
  if (!AllAdded || !Missing.empty())
    ShowStop(FUi, "Some of the files could not be added to the archive!" + Missing);
}

void TForm1::Insertfileinselectedfolder1Click() {
  TProgressReset Reset(ProgressBar1);
  TTreeNode* Node = MoxDbZipTreeView1->Selected();
  if (!Node) return;
  CheckArchiveOpen();
  const std::string Folder = NodeFolderPath(Node);
  if (!OpenDialog1.Execute(FUi)) return;
  const std::string File = OpenDialog1.FileName();
  if (!MoxDbZip1->AddFile(File, Folder + ExtractFileName(File))) {
    ShowStop(FUi, "Cannot add the file " + File + " to the archive!");
    return;
  }
  StoreFileList();
  CompactOnAction();
}

// --- Deleting -----------------------------------------------------------------------------

void TForm1::Deleteselectedfilesfromarchive1Click() {
  if (!AskQuestion(FUi, "Are you sure to delete selected files from archive?")) return;
  if (!ListView1->Selected()) return;
  if (MoxDbZip1->IsZipFile()) {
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
    if (!Indexes.empty()) {
      MoxDbZip1->Remove(Indexes);
      StoreFileList();
      CompactOnAction();
    }
  }
  ReshowFolder();
}

void TForm1::Deletefolder1Click() {
  if (!AskQuestion(FUi, "Are you sure to delete selected folder from archive?")) return;
  TTreeNode* Node = MoxDbZipTreeView1->Selected();
  if (!Node || !Node->Parent()) return;
  const std::string Folder = LowerCase(NodeFolderPath(Node));

  const bool WasFiltered = ListView1->Filtered();
  ListView1->hide();
  ListView1->SetFiltered(false);
  try {
    std::vector<int> Indexes;
    if (MoxDbZip1->IsZipFile()) {
      TMoxZipEntries* Entries = MoxDbZip1->Entries();
      for (int i = 0; i < Entries->Count(); ++i)
        if (StartsStr(Folder, LowerCase(ToDosName(Entries->Items(i)->FileName()))))
          Indexes.push_back(i);
    }
    if (!Indexes.empty()) {
      MoxDbZip1->Remove(Indexes);
      StoreFileList();
      CompactOnAction();
    }
  } catch (...) {
    ListView1->SetFiltered(WasFiltered);
    ListView1->show();
    throw;
  }
  ListView1->SetFiltered(WasFiltered);
  ListView1->show();

  // Selecting again makes the tree report the change, and the list follows.
  TTreeNode* Again = MoxDbZipTreeView1->Selected();
  MoxDbZipTreeView1->SetSelected(nullptr);
  if (!Again) Again = MoxDbZipTreeView1->Items()->GetFirstNode();
  if (Again) MoxDbZipTreeView1->SetSelected(Again);
}

// --- Extracting ---------------------------------------------------------------------------

void TForm1::ExtractEntry(int Index, const std::string& Folder, const std::string& FileName) {
  const std::string& Stored = MoxDbZip1->Entries()->Items(Index)->FileName();
  if (!IsSafeStoredName(Stored)) {
    FRefused.push_back(Stored);
    return;
  }
  // Folder is the chosen folder or lies below it: only the part below is walked.
  const std::string Root = IncludeTrailingPathDelimiter(FExtractRoot);
  const std::string Inside = IncludeTrailingPathDelimiter(Folder);
  const std::string Relative =
      (StartsStr(Root, Inside) ? Inside.substr(Root.size()) : std::string()) + FileName;
  try {
    MoxDbZip1->ExtractToFolder(Index, FExtractRoot, Relative);
  } catch (const EZipError& E) {
    if (E.Code() != zeUnsafe) throw;
    FRefused.push_back(Stored);
  }
}

void TForm1::ReportRefused() {
  if (FRefused.empty()) return;
  std::string Text =
      "These entries were not extracted because their names lead outside the chosen folder:";
  for (const auto& Name : FRefused) Text += "\n" + Name;
  FRefused.clear();
  ShowStop(FUi, Text);
}

void TForm1::Extractfile1Click() {
  TProgressReset Reset(ProgressBar1);
  TListItem* Item = ListView1->Selected();
  if (!Item) return;
  const bool IsFile = !IsFolderItem(Item);
  const int Index = static_cast<int>(Item->Data());
  SaveDialog1.SetFileName(Item->Caption());
  // The user names the target, so the stored name decides nothing here.
  if (SaveDialog1.Execute(FUi) && IsFile && MoxDbZip1->IsZipFile())
    MoxDbZip1->ExtractToFile(Index, SaveDialog1.FileName());
}

void TForm1::ExtractInto(const std::function<void(const std::string&, TMoxZipEntries&)>& Body) {
  TProgressReset Reset(ProgressBar1);
  FRefused.clear();
  const std::string D = BrowseForFolder(kBrowseTitle, 1);
  if (D.empty() || !MoxDbZip1->IsZipFile()) return;
  FExtractRoot = D;
  Body(D, *MoxDbZip1->Entries());
  ReportRefused();
}

void TForm1::ForEachSelected(const std::function<void(TListItem*, const std::string&)>& Body) {
  // A folder item stands for the shown folder + its caption + "\" (Prefix, lower
  // case); ".." stands for nothing.
  const std::string Shown = ShownFolder();
  TListItems* Items = ListView1->Items();
  for (int k = 0; k < Items->Count(); ++k) {
    TListItem* Item = Items->Item(k);
    if (!Item->Selected() || (IsFolderItem(Item) && Item->Caption() == "..")) continue;
    Body(Item, IsFolderItem(Item) ? LowerCase(Shown + Item->Caption() + "\\") : std::string());
  }
}

void TForm1::Extractselectedfiles1Click() {
  ExtractInto([this](const std::string& D, TMoxZipEntries& Entries) {
    ForEachSelected([&](TListItem* Item, const std::string& Prefix) {
      if (!IsFolderItem(Item)) {
        ExtractEntry(static_cast<int>(Item->Data()), D, Item->Caption());
        return;
      }
      // The folder comes back inside D with its whole sub-tree.
      for (int i = 0; i < Entries.Count(); ++i) {
        const std::string Folder = EntryFolder(*Entries.Items(i));
        if (!StartsStr(Prefix, LowerCase(Folder))) continue;
        const std::string Sub = Item->Caption() + "\\" + Folder.substr(Prefix.size());
        ExtractEntry(i, Below(D, Sub), EntryFile(*Entries.Items(i)));
      }
    });
  });
}

void TForm1::Extractallfiles1Click() {
  ExtractInto([this](const std::string& D, TMoxZipEntries& Entries) {
    for (int i = 0; i < Entries.Count(); ++i) {
      const TMoxZipEntriesEntry* E = Entries.Items(i);
      if (E->ExternalAttributes() & faDirectory) continue;
      ExtractEntry(i, D, GetFileName(ToDosName(E->FileName())));
    }
  });
}

void TForm1::Extractselectedfileswithfullpathnames1Click() {
  ExtractInto([this](const std::string& D, TMoxZipEntries& Entries) {
    ForEachSelected([&](TListItem* Item, const std::string& Prefix) {
      if (IsFolderItem(Item)) {
        // The whole folder path inside the archive is reproduced.
        for (int i = 0; i < Entries.Count(); ++i) {
          const std::string Folder = EntryFolder(*Entries.Items(i));
          if (StartsStr(Prefix, LowerCase(Folder)))
            ExtractEntry(i, Below(D, Folder), EntryFile(*Entries.Items(i)));
        }
        return;
      }
      const int Index = static_cast<int>(Item->Data());
      if (Index < 0 || Index >= Entries.Count()) return;
      const std::string Q = EntryFolder(*Entries.Items(Index));
      ExtractEntry(Index, Q.empty() ? D : Below(D, Q), Item->Caption());
    });
  });
}

void TForm1::Extractallfileswithfullpathnames1Click() {
  ExtractInto([this](const std::string& D, TMoxZipEntries& Entries) {
    for (int i = 0; i < Entries.Count(); ++i) {
      const TMoxZipEntriesEntry* E = Entries.Items(i);
      if (E->ExternalAttributes() & faDirectory) continue;
      std::string Name = E->FileName();
      for (char& C : Name)
        if (C == '/') C = '\\';
      const std::string Folder = GetFilePath(Name);
      ExtractEntry(i, Folder.empty() ? D : Below(D, Folder), GetFileName(Name));
    }
  });
}

// --- Opening ---------------------------------------------------------------------------------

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
  if (FromList) {
    const TOverwriteAction Saved = MoxDbZip1->OverwriteAction();
    MoxDbZip1->SetOverwriteAction(oaOverwrite);
    bool Extracted = true;
    try {
      MoxDbZip1->ExtractToFile(Index, T);
    } catch (const std::exception&) {
      Extracted = false;
    }
    MoxDbZip1->SetOverwriteAction(Saved);
    if (!Extracted) {
      RemoveOwnCopy();
      ResetProgress();
      ShowStop(FUi, "Cannot extract selected file!");
      return false;
    }
  } else {
    try {
      MoxDbZip1->ExtractToFile(Index, T);
    } catch (...) {
      RemoveOwnCopy();
      ResetProgress();
      throw;
    }
  }
  ResetProgress();
  if (!FUi.OpenDocument(T)) {
    ShowStop(FUi, "Cannot run the selected file!");
    DeleteFile(T);
    return false;
  }
  FTempFiles.Add(T);
  return true;
}
