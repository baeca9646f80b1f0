// Renaming and moving entries. A file gets a new name in its folder; a folder is
// renamed with every entry below it; entries dropped on another folder are moved
// there. Each is one rename of the archive (one change of the row), and names
// that would meet existing ones are refused before anything changes.
#include <set>

#include "app/ProgressBar.h"
#include "app/SafeNames.h"
#include "app/Unit1.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/SysUtils.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"

namespace {

using TRenames = std::vector<std::pair<int, std::string>>;

// Every entry at or below the folder OldPrefix ("docs/sub/", letter case ignored)
// renamed to lie below NewPrefix instead.
void AddFolderRenames(TMoxZipEntries& Entries, const std::string& OldPrefix,
                      const std::string& NewPrefix, std::vector<bool>& Taken, TRenames& Renames) {
  for (int i = 0; i < Entries.Count(); ++i) {
    const std::string Name = ToZipName(Entries.Items(i)->FileName());
    if (Taken[size_t(i)] || !StartsText(OldPrefix, Name)) continue;
    Taken[size_t(i)] = true;
    Renames.push_back({i, NewPrefix + Name.substr(OldPrefix.size())});
  }
}

// The first new name (Tops: the renamed files and the new folder prefixes) that
// another entry already has or lies below; empty when there is none.
std::string NameClash(TMoxZipEntries& Entries, const TRenames& Renames,
                      const std::vector<std::string>& Tops) {
  std::vector<bool> Renamed(size_t(Entries.Count()), false);
  std::set<std::string> Finals;
  for (const auto& [Index, Name] : Renames) {
    Renamed[size_t(Index)] = true;
    if (!Finals.insert(LowerCase(Name)).second) return Name;
  }
  for (int i = 0; i < Entries.Count(); ++i) {
    if (Renamed[size_t(i)]) continue;
    const std::string Name = LowerCase(ToZipName(Entries.Items(i)->FileName()));
    for (const std::string& Top : Tops) {
      const std::string T = LowerCase(Top);
      const bool Folder = !T.empty() && T.back() == '/';
      if (Folder ? (StartsStr(T, Name) || Name + "/" == T)
                 : (Name == T || StartsStr(T + "/", Name)))
        return Top;
    }
  }
  return {};
}

std::string LastSegment(std::string Prefix) {
  if (!Prefix.empty() && Prefix.back() == '/') Prefix.pop_back();
  const auto Cut = Prefix.rfind('/');
  return Cut == std::string::npos ? Prefix : Prefix.substr(Cut + 1);
}

}  // namespace

bool TForm1::RenameInArchive(const TRenames& Renames, const std::string& Caption) {
  TProgressReset Reset(ProgressBar1);
  const std::string Item = Renames.size() == 1
                               ? MoxDbZip1->Entries()->Items(Renames[0].first)->FileName()
                               : std::to_string(Renames.size()) + " entries";
  const bool Completed = RunCommand(Caption, [&](TWorkContext& W) {
    W.SetItem(Item);
    MoxDbZip1->Rename(Renames);
    W.SetCancellable(false);
    CompactOnAction();
  });
  if (!Completed) TellNotChanged();
  return Completed;
}

void TForm1::RenameEntry(bool FromTree) {
  std::string OldName, Path, Parent;  // Path: the folder renamed ("docs\\sub\\"), if one is
  int Index = -1;
  if (FromTree) {
    TTreeNode* Node = MoxDbZipTreeView1->Selected();
    if (!Node || Node->Data() != TreeFolderData) return;  // the root has no name to change
    OldName = Node->Text();
    Path = NodeFolderPath(Node);
    Parent = ParentFolderOf(Path);
  } else {
    TListItem* Item = ListView1->Selected();
    if (!Item || Item->Caption() == "..") return;
    OldName = Item->Caption();
    Parent = ShownFolder();
    if (IsFolderItem(Item))
      Path = Parent + OldName + "\\";
    else
      Index = static_cast<int>(Item->Data());
  }
  CheckArchiveChangeable();
  TMoxZipEntries* Entries = MoxDbZip1->Entries();
  if (Path.empty() && (Index < 0 || Index >= Entries->Count())) return;

  std::string NewName = OldName;
  if (!FUi.InputText("New name for " + OldName + ":", "Rename", NewName) || NewName == OldName)
    return;
  if (!IsPlainFileName(NewName)) {
    ShowStop(FUi, "\"" + NewName +
                      "\" cannot be a name: a name is not empty, not \".\" or "
                      "\"..\" and holds no \"/\" or \"\\\".");
    return;
  }
  TRenames Renames;
  std::string Top;
  if (!Path.empty()) {
    Top = ToZipName(Parent) + NewName + "/";
    std::vector<bool> Taken(size_t(Entries->Count()), false);
    AddFolderRenames(*Entries, ToZipName(Path), Top, Taken, Renames);
  } else {
    const std::string Stored = Entries->Items(Index)->FileName();
    const auto Slash = Stored.rfind('/');
    Top = (Slash == std::string::npos ? std::string() : Stored.substr(0, Slash + 1)) + NewName;
    Renames.push_back({Index, Top});
  }
  // Only the letter case changes: the entry keeps its place, nothing can clash.
  const bool SameName = SameText(NewName, OldName);
  if (const std::string Clash = SameName ? std::string() : NameClash(*Entries, Renames, {Top});
      !Clash.empty()) {
    ShowStop(FUi, "Cannot rename " + OldName + " to " + NewName + ": there is already " +
                      (Clash.back() == '/' ? "a folder" : "a file or folder") + " of that name.");
    return;
  }
  if (Renames.empty()) return;
  std::string Shown = ShownFolder();
  if (!RenameInArchive(Renames, "Renaming " + OldName)) {
    ReshowFolder(Shown);
    return;
  }
  // The renamed folder, or one inside it, is shown under its new name.
  if (!Path.empty() && StartsText(Path, Shown))
    Shown = Parent + NewName + "\\" + Shown.substr(Path.size());
  ReshowFolder(Shown);
  TListItems* Items = ListView1->Items();
  for (int i = 0; i < Items->Count(); ++i)
    if (Items->Item(i)->Caption() == NewName) {
      ListView1->SetSelected(Items->Item(i));
      break;
    }
}

void TForm1::MoveEntries(const std::vector<std::string>& Names, const std::string& Folder) {
  CheckArchiveChangeable();
  TMoxZipEntries* Entries = MoxDbZip1->Entries();
  const std::string Target = ToZipName(Folder);  // "docs/sub/", empty for the root
  std::vector<bool> Taken(size_t(Entries->Count()), false);
  TRenames Renames;
  std::vector<std::string> Tops;
  for (const std::string& Name : Names) {
    if (!Name.empty() && Name.back() == '/') {
      if (StartsText(Name, Target)) {
        ShowStop(FUi, "Cannot move the folder " + LastSegment(Name) + " into itself.");
        return;
      }
      const std::string Top = Target + LastSegment(Name) + "/";
      if (SameText(Top, Name)) continue;  // already there
      Tops.push_back(Top);
      AddFolderRenames(*Entries, Name, Top, Taken, Renames);
      continue;
    }
    const int Index = Entries->IndexOf(Name);
    if (Index < 0 || Taken[size_t(Index)]) continue;
    const std::string Top = Target + GetFileName(ToZipName(Name));
    if (Top == Entries->Items(Index)->FileName()) continue;
    Taken[size_t(Index)] = true;
    Tops.push_back(Top);
    Renames.push_back({Index, Top});
  }
  if (Renames.empty()) return;
  const std::string Where = Folder.empty() ? std::string("the archive's root") : Folder;
  if (const std::string Clash = NameClash(*Entries, Renames, Tops); !Clash.empty()) {
    ShowStop(FUi, "Cannot move into " + Where + ": there is already " +
                      (Clash.back() == '/' ? "a folder " : "a file or folder ") +
                      LastSegment(Clash) + " there.");
    return;
  }
  const std::string Shown = ShownFolder();
  RenameInArchive(Renames, "Moving into " + Where);
  ReshowFolder(Shown);
}
