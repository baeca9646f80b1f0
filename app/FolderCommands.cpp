// Whole folders into the archive: files and folders from disk go into the folder
// being viewed under their own names (a folder with everything below it), and a
// new, empty folder entry can be made there. What is added is planned first, so
// that entries about to be replaced are asked about once, before anything changes.
#include <filesystem>
#include <system_error>

#include "app/ProgressBar.h"
#include "app/SafeNames.h"
#include "app/Unit1.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Names shown in a question or a message: the first few, then how many more.
std::string NameList(const std::vector<std::string>& Names) {
  constexpr size_t Shown = 10;
  std::string Text;
  for (size_t i = 0; i < Names.size() && i < Shown; ++i) Text += "\n" + Names[i];
  if (Names.size() > Shown) Text += "\n... and " + std::to_string(Names.size() - Shown) + " more";
  return Text;
}

// Adds Path as Stored (a folder as Stored + "/" with everything below it).
void PlanTree(const std::string& Path, const std::string& Stored, const TSearchRec& Rec,
              std::vector<TForm1::TAddition>& Plan, std::vector<std::string>& Skipped,
              TWorkContext* Work) {
  if (Work) Work->CheckCancel();
  std::error_code Error;
  if (!(Rec.Attr & faDirectory)) {
    // Reading a pipe or a device would wait for a writer or never end.
    if (!std::filesystem::is_regular_file(ToNativePath(Path), Error)) {
      Skipped.push_back(Path + " (not a regular file)");
      return;
    }
    Plan.push_back({Path, Stored});
    return;
  }
  if (std::filesystem::is_symlink(ToNativePath(Path), Error)) {
    Skipped.push_back(Path + " (a link to a folder)");  // no loops through links
    return;
  }
  Plan.push_back({Path, Stored + "/", true, Rec.Time, Rec.Mode});
  if (Work) Work->SetItem(Path);
  const std::string Folder = IncludeTrailingPathDelimiter(Path);
  for (const TSearchRec& R : FindFiles(Path, "*", faAnyFile | faDirectory | faHidden))
    PlanTree(Folder + R.Name, Stored + "/" + R.Name, R, Plan, Skipped, Work);
}

}  // namespace

bool TForm1::PlanAdditions(const std::vector<std::string>& Paths, const std::string& Shown,
                           std::vector<TAddition>& Plan, std::vector<std::string>& Skipped) {
  Plan.clear();
  const std::string Base = ToZipName(Shown);  // "docs/sub/", empty at the root
  auto PlanAll = [&](TWorkContext* Work) {
    for (const std::string& Given : Paths) {
      const std::string Path = Given.size() > 1 ? ExcludeTrailingPathDelimiter(Given) : Given;
      TSearchRec Rec;
      if (!FindFile(Path, Rec)) {
        Skipped.push_back(Path + " (not found)");
        continue;
      }
      if (!IsPlainFileName(Rec.Name)) {
        Skipped.push_back(Path + " (no name to store it under)");
        continue;
      }
      PlanTree(Path, Base + Rec.Name, Rec, Plan, Skipped, Work);
    }
  };
  bool Folders = false;
  for (const std::string& P : Paths) Folders = Folders || DirectoryExists(P);
  if (!Folders) {
    PlanAll(nullptr);
    return true;
  }
  // A large tree takes a while to walk: as long work, which Cancel stops.
  if (RunCommand("Reading the folders", [&](TWorkContext& W) { PlanAll(&W); })) return true;
  Plan.clear();
  return false;
}

bool TForm1::ConfirmReplacements(std::vector<TAddition>& Additions) {
  std::vector<std::string> Existing;
  std::vector<bool> Replaces(Additions.size(), false);
  if (MoxDbZip1->IsZipFile())
    for (size_t i = 0; i < Additions.size(); ++i) {
      const TAddition& A = Additions[i];
      if (A.Folder) continue;  // an existing folder entry is kept as it is
      const int Index = MoxDbZip1->Entries()->IndexOf(A.Name);
      if (Index < 0) continue;
      Replaces[i] = true;
      Existing.push_back(MoxDbZip1->Entries()->Items(Index)->FileName());
    }
  if (Existing.empty()) return true;
  const std::vector<std::string> Buttons{"Replace", "Skip", "Cancel"};
  const int Choice = FUi.Choose((Existing.size() == 1 ? "This file is already in the archive:"
                                                      : "These files are already in the archive:") +
                                    NameList(Existing) + "\nReplace " +
                                    (Existing.size() == 1 ? "it" : "them") + "?",
                                "Question", miQuestion, Buttons);
  if (Choice == 0) return true;
  if (Choice != 1) return false;
  std::vector<TAddition> Kept;
  for (size_t i = 0; i < Additions.size(); ++i)
    if (!Replaces[i]) Kept.push_back(std::move(Additions[i]));
  Additions = std::move(Kept);
  return true;
}

void TForm1::AddPaths(const std::vector<std::string>& Paths, const std::string& Shown,
                      const std::string& Caption) {
  std::vector<std::string> Skipped;
  std::vector<TAddition> Additions;
  if (!PlanAdditions(Paths, Shown, Additions, Skipped)) return;
  bool Go = !Additions.empty() && ConfirmReplacements(Additions);
  // Folder entries alone are nothing new when all the files were skipped.
  bool Files = false;
  for (const TAddition& A : Additions) Files = Files || !A.Folder;
  if (Go && (Files || Paths.size() > Skipped.size())) AddToArchive(Additions, Caption);
  if (!Skipped.empty())
    ShowStop(FUi, std::string(Skipped.size() == 1 ? "This was" : "These were") +
                      " not added to the archive:" + NameList(Skipped));
}

void TForm1::AddFolder1Click() {
  TProgressReset Reset(ProgressBar1);
  CheckArchiveChangeable();
  const std::string Shown = ShownFolder();
  const std::string Dir = BrowseForFolder("Select Folder to add to the archive", 1);
  if (Dir.empty()) return;
  AddPaths({Dir}, Shown, "Adding a folder to the archive");
}

void TForm1::NewFolder1Click() {
  CheckArchiveChangeable();
  const std::string Shown = ShownFolder();
  std::string Name = "New folder";
  if (!FUi.InputText("Name of the new folder in " +
                         (Shown.empty() ? std::string("the archive's root") : Shown) + ":",
                     "New folder", Name))
    return;
  Name = Trim(Name);
  if (!IsPlainFileName(Name)) {
    ShowStop(FUi, "\"" + Name +
                      "\" cannot be the name of a folder: a name is not empty, not "
                      "\".\" or \"..\" and holds no \"/\" or \"\\\".");
    return;
  }
  const std::string Stored = ToZipName(Shown) + Name + "/";
  // A folder exists when it has an entry or when entries lie below it.
  TMoxZipEntries* Entries = MoxDbZip1->Entries();
  for (int i = 0; i < Entries->Count(); ++i)
    if (StartsText(Stored, Entries->Items(i)->FileName()) ||
        SameText(Stored, Entries->Items(i)->FileName() + "/")) {
      ShowStop(FUi, "There is already a folder or a file named " + Name + " here.");
      return;
    }
  AddToArchive({{std::string(), Stored, true, Now(), -1}}, "Making a new folder");
}
