// The five extractions. Each first plans what goes where (on the window's thread,
// from the selection), then extracts the plan as a long command: existing files
// are asked about, a damaged entry is noted and the others go on, and the status
// bar tells how many files were written and skipped.
#include <QStatusBar>

#include <functional>

#include "app/ProgressBar.h"
#include "app/SafeNames.h"
#include "app/Unit1.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/QtText.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipListing.h"
#include "views/MoxZipTreeView.h"

namespace {

const char* const kBrowseTitle = "Select Folder to extract files";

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

std::string Plural(size_t N, const char* One, const char* Many) {
  return std::to_string(N) + " " + (N == 1 ? One : Many);
}

}  // namespace

// --- The overwrite question -------------------------------------------------------------

void TForm1::MoxDbZip1OverwriteFile(TObject*, std::string& FileName, TOverwriteAction& Action) {
  if (!FAskOverwrite) return;  // other extractions keep the component's own rule
  // An earlier "all" answer settles this file without a question. It is stored in FLastDecision
  // too, because RunExtraction counts by that field.
  if (FOverwriteAll == oaOverwriteAll || FOverwriteAll == oaSkipAll) {
    Action = FLastDecision = FOverwriteAll;
    return;
  }
  std::vector<std::string> Buttons{"Replace", "Skip"};
  if (FAskAll) Buttons.insert(Buttons.end(), {"Replace all", "Skip all"});
  Buttons.push_back("Cancel");
  int Choice = -1;
  OnUi([&] {
    Choice = FUi.Choose("The file " + FileName + " already exists. Replace it?", "Question",
                        miQuestion, Buttons);
  });
  // A negative Choice, the value it starts with, counts as Cancel, so no file is replaced without
  // an explicit answer.
  const std::string Answer = Choice >= 0 ? Buttons[size_t(Choice)] : "Cancel";
  if (Answer == "Cancel") {
    // Stops the extraction here, as the progress window's Cancel would.
    if (TWorkContext* W = FWork->Current()) W->RequestCancel();
    // RunExtraction passes EAbort on instead of listing it as a damaged entry, so the whole run
    // ends here.
    throw EAbort();
  }
  if (Answer == "Replace") Action = oaOverwrite;
  if (Answer == "Skip") Action = oaSkip;
  // Only the two "all" answers are kept in FOverwriteAll for the files that follow; a plain
  // Replace or Skip holds for this file alone.
  if (Answer == "Replace all") Action = FOverwriteAll = oaOverwriteAll;
  if (Answer == "Skip all") Action = FOverwriteAll = oaSkipAll;
  FLastDecision = Action;
}

// --- Planning and running ------------------------------------------------------------------

bool TForm1::ConfirmDamagedExtraction() {
  const std::string Why = DamageReason();
  if (Why.empty()) return true;
  return AskQuestion(
      FUi, "The archive of " + RowName() + " is damaged: " + Why + ". Extract what can be read?");
}

// Adds one step to the plan, or puts the stored name on FRefused when IsSafeStoredName turns it
// down, so the other entries still go ahead. An empty FileName in a step marks a folder entry, and
// RunExtraction relies on that.
void TForm1::PlanEntry(std::vector<TExtraction>& Plan, int Index, const std::string& Folder,
                       const std::string& FileName) {
  const TMoxZipEntriesEntry* Entry = MoxDbZip1->Entries()->Items(Index);
  if (!IsSafeStoredName(Entry->FileName())) {
    FRefused.push_back(Entry->FileName());
    return;
  }
  Plan.push_back({Index, Folder, Entry->Folder() ? std::string() : FileName});
}

// Shows the names gathered by PlanEntry and by RunExtraction in one message and empties the list,
// so a second call stays silent.
void TForm1::ReportRefused() {
  if (FRefused.empty()) return;
  std::string Text =
      "These entries were not extracted because their names lead outside the chosen folder:";
  for (const auto& Name : FRefused) Text += "\n" + Name;
  FRefused.clear();
  ShowStop(FUi, Text);
}

// Runs the plan as a long command and returns false when it did not complete. With FExtractRoot
// set, each step goes through ExtractToFolder, whose result says whether a file was written.
// Without it, the folder is made here, ExtractToFile writes the file, and the count follows from
// FLastDecision. AskAll adds the two "all" buttons to the overwrite question.
bool TForm1::RunExtraction(const std::vector<TExtraction>& Plan, bool AskAll) {
  int Written = 0, Skipped = 0;
  std::vector<std::string> Damaged;
  FAskOverwrite = true;
  FAskAll = AskAll;
  // oaSkip is neither of the "all" values, so a "Replace all" given in an earlier run does not
  // carry over into this one.
  FOverwriteAll = oaSkip;
  // The destructor switches the question off again even when an exception leaves this method;
  // otherwise later extractions would ask as well.
  struct TEnd {
    bool& Ask;
    ~TEnd() { Ask = false; }
  } End{FAskOverwrite};
  // Folder steps are left out, so the "(2 of 3)" in the progress text counts files only.
  int Files = 0;
  for (const TExtraction& E : Plan)
    if (!E.FileName.empty()) ++Files;
  const bool Completed = RunCommand("Extracting files", [&](TWorkContext& W) {
    int Done = 0;
    for (const TExtraction& E : Plan) {
      W.CheckCancel();
      const std::string& Stored = MoxDbZip1->Entries()->Items(E.Index)->FileName();
      if (!FExtractRoot.empty()) {
        // Below the chosen folder the engine walks the folders itself, never
        // through a link that already lies there.
        const std::string Root = IncludeTrailingPathDelimiter(FExtractRoot);
        // Both paths end in a delimiter before they are compared, so "/out2" is not taken for a
        // folder below "/out".
        const std::string Inside = IncludeTrailingPathDelimiter(E.Folder);
        // With the root "/out", the folder "/out/docs" and the file "a.txt", this gives
        // "docs/a.txt". A folder step for the same folder gives "docs/".
        const std::string Relative =
            (StartsStr(Root, Inside) ? Inside.substr(Root.size()) : std::string()) + E.FileName;
        if (E.FileName.empty() && Relative.empty()) continue;  // the chosen folder itself
        if (!E.FileName.empty())
          W.SetItem(E.FileName + "  (" + std::to_string(++Done) + " of " + std::to_string(Files) +
                    ")");
        try {
          const bool Wrote = MoxDbZip1->ExtractToFolder(E.Index, FExtractRoot, Relative);
          if (!E.FileName.empty()) ++(Wrote ? Written : Skipped);
        } catch (const EAbort&) {
          // A cancel has to leave the loop and must not be listed as a damaged entry.
          throw;
        } catch (const EZipError& X) {
          // An unsafe target joins the refused names, which ReportRefused shows after the run;
          // other zip errors are listed as files that could not be extracted.
          if (X.Code() != zeUnsafe) {
            Damaged.push_back(Stored + ": " + X.Message());
            continue;
          }
          FRefused.push_back(Stored);
        } catch (const Exception& X) {
          Damaged.push_back(Stored + ": " + X.Message());
        }
        continue;
      }
      // Reached only when no root is set, as for a single file or a drag. A folder that cannot be
      // made ends the run, while a failing file below is only noted.
      if (!E.Folder.empty() && !ForceDirectories(E.Folder))
        throw Exception("Cannot create the folder " + E.Folder);
      if (E.FileName.empty()) continue;  // a folder entry: the folder is all there is
      const std::string Target = IncludeTrailingPathDelimiter(E.Folder) + E.FileName;
      W.SetItem(E.FileName + "  (" + std::to_string(++Done) + " of " + std::to_string(Files) + ")");
      // Has to be asked before extracting, since afterwards the file is there in either case.
      const bool Existed = FileExists(Target);
      // Reset for each file: the overwrite handler sets it only when it is called, and the
      // previous file's answer must not be counted for this one.
      FLastDecision = oaSkip;
      try {
        MoxDbZip1->ExtractToFile(E.Index, Target);
      } catch (const EAbort&) {
        throw;
      } catch (const Exception& X) {
        // A damaged entry (or one that cannot be written) stops nothing else.
        Damaged.push_back(Stored + ": " + X.Message());
        continue;
      }
      // A new file counts as written without any question; one that was already there counts only
      // if the answer was to replace it.
      if (!Existed || FLastDecision == oaOverwrite || FLastDecision == oaOverwriteAll)
        ++Written;
      else
        ++Skipped;
    }
  });
  std::string Text = Plural(size_t(Written), "file", "files") + " written, " +
                     std::to_string(Skipped) + " skipped";
  if (!Damaged.empty()) Text += ", " + std::to_string(Damaged.size()) + " could not be extracted";
  // A cancelled run with one file written and two skipped reads "Extraction cancelled: 1 file
  // written, 2 skipped; the files written stay."
  if (!Completed) Text = "Extraction cancelled: " + Text + "; the files written stay";
  StatusBar1->showMessage(ToQString(" " + Text + "."));
  if (!Damaged.empty()) {
    std::string Message = "These files could not be extracted:";
    for (const std::string& D : Damaged) Message += "\n" + D;
    ShowStop(FUi, Message);
  }
  return Completed;
}

void TForm1::Extractfile1Click() {
  TProgressReset Reset(ProgressBar1);
  TListItem* Item = ListView1->Selected();
  if (!Item) return;
  const bool IsFile = !IsFolderItem(Item);
  const int Index = static_cast<int>(Item->Data());
  SaveDialog1.SetFileName(Item->Caption());
  // The user names the target, so the stored name decides nothing here.
  if (!SaveDialog1.Execute(FUi) || !IsFile || !MoxDbZip1->IsZipFile()) return;
  // The index was read before the dialog was shown, so it is checked against the entries as they
  // are now.
  if (Index < 0 || Index >= MoxDbZip1->Entries()->Count()) return;
  if (!ConfirmDamagedExtraction()) return;
  const std::string Target = SaveDialog1.FileName();
  // A plan of one step, made without PlanEntry. FExtractRoot is empty here, so the file goes to
  // exactly the path chosen, and "all" answers would have no use.
  RunExtraction({{Index, ExtractFilePath(Target), ExtractFileName(Target)}}, false);
}

// The common frame of the four extractions into a folder: it asks about damage, then for the
// folder, lets Plan fill the steps, and runs them. FRefused is cleared first, so the closing
// report holds names of this run only.
void TForm1::ExtractInto(const std::function<void(const std::string&, TMoxZipEntries&,
                                                  std::vector<TExtraction>&)>& Plan) {
  TProgressReset Reset(ProgressBar1);
  FRefused.clear();
  if (!MoxDbZip1->IsZipFile()) return;
  if (!ConfirmDamagedExtraction()) return;
  const std::string D = BrowseForFolder(kBrowseTitle, 1);
  // The archive is tested again after the dialog, because its entries are read next.
  if (D.empty() || !MoxDbZip1->IsZipFile()) return;
  std::vector<TExtraction> Steps;
  Plan(D, *MoxDbZip1->Entries(), Steps);
  // Setting the root switches RunExtraction to ExtractToFolder. It must be cleared on every way
  // out, or a later single file or drag would be extracted below this folder.
  FExtractRoot = D;
  struct TEnd {
    std::string& Root;
    ~TEnd() { Root.clear(); }
  } End{FExtractRoot};
  // PlanEntry may have refused every entry, so the report follows even when there is nothing to
  // run.
  if (!Steps.empty()) RunExtraction(Steps, true);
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
    // With "docs\" shown, the folder item "Sub" gives the prefix "docs\sub\"; a file item gives an
    // empty one.
    Body(Item, IsFolderItem(Item) ? LowerCase(Shown + Item->Caption() + "\\") : std::string());
  }
}

// Plans the selection relative to the shown folder, whose own path is dropped. Dragging out uses
// the same plan with a temporary folder as D.
void TForm1::PlanSelected(const std::string& D, TMoxZipEntries& Entries,
                          std::vector<TExtraction>& P) {
  ForEachSelected([&](TListItem* Item, const std::string& Prefix) {
    if (!IsFolderItem(Item)) {
      const int Index = static_cast<int>(Item->Data());
      if (Index >= 0 && Index < Entries.Count()) PlanEntry(P, Index, D, Item->Caption());
      return;
    }
    // The folder comes back inside D with its whole sub-tree.
    for (int i = 0; i < Entries.Count(); ++i) {
      const std::string Folder = EntryFolder(*Entries.Items(i));
      // The prefix ends in "\", so "docs\sub\" matches itself and "docs\sub\x\" but not
      // "docs\subway\".
      if (!StartsStr(Prefix, LowerCase(Folder))) continue;
      // For the prefix "docs\sub\" and the entry folder "docs\Sub\x\", this gives "Sub\x\", so the
      // files land in D/Sub/x. Only the comparison is in lower case; the spelling of the names is
      // kept.
      const std::string Sub = Item->Caption() + "\\" + Folder.substr(Prefix.size());
      PlanEntry(P, i, Below(D, Sub), EntryFile(*Entries.Items(i)));
    }
  });
}

void TForm1::Extractselectedfiles1Click() {
  ExtractInto([this](const std::string& D, TMoxZipEntries& Entries, std::vector<TExtraction>& P) {
    PlanSelected(D, Entries, P);
  });
}

void TForm1::Extractallfiles1Click() {
  ExtractInto([this](const std::string& D, TMoxZipEntries& Entries, std::vector<TExtraction>& P) {
    for (int i = 0; i < Entries.Count(); ++i) {
      const TMoxZipEntriesEntry* E = Entries.Items(i);
      // This plan puts every file directly into D, so folder entries have nothing to add. Entries
      // "docs/a.txt" and "img/a.txt" both aim at D/a.txt, and the second meets the file of the
      // first.
      if (E->ExternalAttributes() & faDirectory) continue;
      PlanEntry(P, i, D, GetFileName(ToDosName(E->FileName())));
    }
  });
}

void TForm1::Extractselectedfileswithfullpathnames1Click() {
  ExtractInto([this](const std::string& D, TMoxZipEntries& Entries, std::vector<TExtraction>& P) {
    ForEachSelected([&](TListItem* Item, const std::string& Prefix) {
      if (IsFolderItem(Item)) {
        // The whole folder path inside the archive is reproduced.
        for (int i = 0; i < Entries.Count(); ++i) {
          // Unlike in PlanSelected, the path above the selected folder is kept: "docs\Sub\a.txt"
          // goes to D/docs/Sub/a.txt, not to D/Sub/a.txt.
          const std::string Folder = EntryFolder(*Entries.Items(i));
          if (StartsStr(Prefix, LowerCase(Folder)))
            PlanEntry(P, i, Below(D, Folder), EntryFile(*Entries.Items(i)));
        }
        return;
      }
      const int Index = static_cast<int>(Item->Data());
      if (Index < 0 || Index >= Entries.Count()) return;
      const std::string Q = EntryFolder(*Entries.Items(Index));
      // An entry at the top of the archive has no folder and goes straight into D.
      PlanEntry(P, Index, Q.empty() ? D : Below(D, Q), Item->Caption());
    });
  });
}

void TForm1::Extractallfileswithfullpathnames1Click() {
  ExtractInto([this](const std::string& D, TMoxZipEntries& Entries, std::vector<TExtraction>& P) {
    for (int i = 0; i < Entries.Count(); ++i) {
      const TMoxZipEntriesEntry* E = Entries.Items(i);
      // Folders arise from the paths of the files in them, so a folder entry without files leaves
      // nothing behind.
      if (E->ExternalAttributes() & faDirectory) continue;
      std::string Name = E->FileName();
      // The name is split in its "\" form and Below turns the folder part back: "docs/a.txt"
      // becomes "docs\a.txt" and ends up as a.txt in D/docs.
      for (char& C : Name)
        if (C == '/') C = '\\';
      const std::string Folder = GetFilePath(Name);
      PlanEntry(P, i, Folder.empty() ? D : Below(D, Folder), GetFileName(Name));
    }
  });
}
