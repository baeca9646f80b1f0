// The window's history commands: "Restore deleted files…" lists what the current
// row's history keeps and brings back the chosen files (or a whole archive),
// "Undo last change" takes back the row's last change, and with "Also search
// deleted files" the global search lists the deleted files that match, from any
// row, for restoring. The questions are asked before the work starts; the work
// runs as a long command like every other change of the row.
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QStatusBar>
#include <algorithm>
#include <map>

#include "app/Unit1.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/HistoryRestore.h"
#include "dbzip/MoxDbZip.h"
#include "dbzip/RowHistory.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SizeText.h"

namespace {

// In this format "nn" stands for minutes, as "mm" is taken by the month: 2 May 2021, five past
// three in the afternoon, reads "2021-05-02 15:05:00".
std::string WhenText(TDateTime At) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", At);
}

// A kept whole archive is described by those words instead of its Name, so that the list shows
// which rows bring back everything at once.
std::string WhatText(const THistoryItem& I) {
  return I.Operation + ": " + (I.Kind == THistoryKind::Archive ? "the whole archive" : I.Name);
}

}  // namespace

// Must run after CreateMainMenu, which makes EditMenu and ArchiveMenu, and after PopupMenu1 and
// CheckBox1 exist. Both commands are single actions shared by the pop-up menu and the menu bar, so
// enabling one in UpdateHistoryCommands changes it in both places.
void TForm1::CreateHistoryCommands() {
  FHistory = std::make_unique<TRowHistory>(MoxAdoDatabase1->Connection());
  // Only a plain pointer is handed over: FHistory keeps the ownership, so it must not be reset
  // while MoxDbZip1 may still use it.
  MoxDbZip1->SetHistory(FHistory.get());
  AddItem(PopupMenu1, PopupMenu1Items, "-", nullptr);
  Restoredeletedfiles1 = AddItem(PopupMenu1, PopupMenu1Items, "Restore deleted files…",
                                 &TForm1::Restoredeletedfiles1Click);
  Undolastchange1 =
      AddItem(PopupMenu1, PopupMenu1Items, "Undo last change", &TForm1::Undolastchange1Click);
  // The menu bar offers them as well: undo first in Edit, with the usual key
  // (a focused text box keeps Ctrl+Z for itself), restore beside the deletions.
  Undolastchange1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  addAction(Undolastchange1);
  // Read before anything is inserted, so that both insertions go in front of the same old first
  // action and the order becomes undo, separator, the rest. For an empty menu value(0) gives null,
  // and Qt then appends instead.
  QAction* First = EditMenu->actions().value(0);
  EditMenu->insertAction(First, Undolastchange1);
  EditMenu->insertSeparator(First);
  ArchiveMenu->addAction(Restoredeletedfiles1);
  CheckBox2 = new QCheckBox("Also search deleted files", CheckBox1->parentWidget());
  CheckBox2->setObjectName("CheckBox2");
  // Above "Compact database on Action", clear of the heading's letters.
  CheckBox2->setGeometry(560, 33, 159, 17);
  // With a wide font the caption may need more than the 159 pixels given above; only the width
  // grows, as the height has to fit its place in the heading.
  if (CheckBox2->sizeHint().width() > CheckBox2->width())
    CheckBox2->resize(CheckBox2->sizeHint().width(), CheckBox2->height());
}

// Restoring and undoing need a writable table with a current row, while the check box only needs
// an open table, because searching the history changes nothing. IsEmpty is not asked when Writable
// is false.
void TForm1::UpdateHistoryCommands(bool Writable) {
  const bool Row = Writable && !MoxAdoTable1->IsEmpty();
  Restoredeletedfiles1->setEnabled(Row);
  Undolastchange1->setEnabled(Row);
  CheckBox2->setEnabled(MoxAdoTable1->Active());
}

// Needs an open table with a current row; the click handlers below return early when there is
// none.
int64_t TForm1::CurrentRowID() const {
  return MoxAdoTable1->FieldByName("ID")->AsLargeInt();
}

// Makes RowID the current row and tells whether it could. A miss in an unfiltered table is final;
// in a filtered one Button2Click runs and the row is looked for once more, so a successful call
// can leave the user without the search that was showing.
bool TForm1::GoToRow(int64_t RowID) {
  auto At = [&] { return MoxAdoTable1->Locate("ID", TVariant(RowID), 0); };
  if (At()) return true;
  // Not among the rows the search shows: among all of them.
  if (!MoxAdoTable1->Filtered()) return false;
  Button2Click();
  return At();
}

// Works on the current row, so a caller with items of another row has to call GoToRow first. Items
// are split into whole archives and single files: one archive replaces the row's archive, files
// are put back into it one by one.
void TForm1::RestoreFromHistory(const std::vector<THistoryItem>& Items) {
  std::vector<THistoryItem> Entries, Archives;
  for (const THistoryItem& I : Items)
    (I.Kind == THistoryKind::Archive ? Archives : Entries).push_back(I);
  // One archive alone or three files alone go on; two archives, or one archive and one file, stop
  // here, as the archive would replace what the files were restored into.
  if (Archives.size() > 1 || (!Archives.empty() && !Entries.empty())) {
    ShowStop(FUi, "Choose either files or one whole archive to restore.");
    return;
  }
  // Remembered before the work, because ReshowFolder needs it once the archive has changed.
  const std::string Shown = ShownFolder();
  // This branch ends before CheckArchiveChangeable: the present archive is replaced as a whole,
  // not edited.
  if (!Archives.empty()) {
    const THistoryItem& A = Archives.front();
    if (!AskQuestion(FUi, "Replace the archive of " + RowName() + " by the one kept on " +
                              WhenText(A.At) + "?"))
      return;
    if (RunCommand("Restoring the archive of " + RowName(), [&](TWorkContext& W) {
          W.SetCancellable(false);
          RestoreArchive(*MoxDbZip1, *FHistory, A);
          CompactOnAction();
        }))
      StatusBar1->showMessage(ToQString(" The archive of " + RowName() + " was restored."));
    ReshowFolder(Shown);
    return;
  }
  CheckArchiveChangeable();
  // Every question before anything changes.
  std::vector<THistoryItem> Chosen;
  for (const THistoryItem& I : NewestOfEachName(Entries)) {
    // The exact name is compared, letter case included, and the scan ends at the first hit.
    bool Held = false;
    for (int i = 0; i < MoxDbZip1->Entries()->Count() && !Held; ++i)
      Held = MoxDbZip1->Entries()->Items(i)->FileName() == I.Name;
    if (Held) {
      const int Answer =
          FUi.MessageBox("The archive already holds " + I.Name +
                             ". Replace it by the one deleted on " + WhenText(I.At) + "?",
                         "Question", miQuestion, mbYesNoCancel);
      // Nothing has been written yet, so Cancel drops the whole restore, files already agreed to
      // included. No leaves out just this file: of three files with No for the second, the first
      // and third are restored.
      if (Answer == idCancel) return;
      if (Answer != idYes) continue;
    }
    Chosen.push_back(I);
  }
  if (Chosen.empty()) return;
  int Restored = 0;
  const bool Completed = RunCommand("Restoring deleted files", [&](TWorkContext& W) {
    W.SetItem(std::to_string(Chosen.size()) + (Chosen.size() == 1 ? " file" : " files"));
    // Every clash can be answered with Replace here, since files the user refused to replace never
    // got into Chosen.
    Restored = RestoreEntries(*MoxDbZip1, *FHistory, Chosen,
                              [](const THistoryItem&) { return TRestoreClash::Replace; });
    // Cancel works while the files are being restored, but no longer once they are in and the
    // compacting starts.
    W.SetCancellable(false);
    CompactOnAction();
  });
  ReshowFolder(Shown);
  if (!Completed) {
    TellNotChanged();
    return;
  }
  StatusBar1->showMessage(ToQString(" " + std::to_string(Restored) +
                                    (Restored == 1 ? " file" : " files") + " restored to " +
                                    RowName() + "."));
}

void TForm1::Restoredeletedfiles1Click() {
  if (!MoxAdoTable1->Active() || MoxAdoTable1->IsEmpty()) return;
  std::vector<THistoryItem> Kept;
  // Additions took nothing away, so there is nothing of them to restore. Inserting at the front
  // turns the history's order round: items 1, 2, 3 are listed as 3, 2, 1.
  for (const THistoryItem& I : FHistory->Items(CurrentRowID()))
    if (I.Kind != THistoryKind::Added) Kept.insert(Kept.begin(), I);  // newest first
  if (Kept.empty()) {
    FUi.MessageBox("The history keeps no deleted files of " + RowName() + ".", "Information",
                   miInformation, mbOK);
    return;
  }
  TRowChoiceRequest R;
  R.Title = "Restore deleted files";
  R.Text = "What changes took away from " + RowName() +
           ", newest first. Choose the files to restore, or one whole archive.";
  R.Columns = {"When", "Who", "What", "Size"};
  for (const THistoryItem& I : Kept)
    R.Rows.push_back({WhenText(I.At), I.User, WhatText(I), SizeText(uint64_t(I.Size))});
  R.Confirm = "Restore";
  std::vector<int> Chosen;
  if (!FUi.ChooseRows(R, Chosen)) return;
  std::vector<THistoryItem> Items;
  // A chosen number is a row of the list and also an index into Kept, because the rows were built
  // from Kept in the same order. Sorting or filtering one without the other would restore the
  // wrong items.
  for (int C : Chosen) Items.push_back(Kept[size_t(C)]);
  RestoreFromHistory(Items);
}

void TForm1::Undolastchange1Click() {
  if (!MoxAdoTable1->Active() || MoxAdoTable1->IsEmpty()) return;
  const std::vector<THistoryItem> Last = FHistory->LastChange(CurrentRowID());
  if (Last.empty()) {
    FUi.MessageBox("The history keeps no change of " + RowName() + " to undo.", "Information",
                   miInformation, mbOK);
    return;
  }
  // Operation, time and user are read from the first item and stand for the whole change in the
  // question.
  const THistoryItem& First = Last.front();
  // A single Archive item is enough to treat the change as one of the whole archive; the question
  // then gives no number of entries.
  const bool WholeArchive = std::any_of(Last.begin(), Last.end(), [](const THistoryItem& I) {
    return I.Kind == THistoryKind::Archive;
  });
  const std::string What = WholeArchive ? First.Operation
                                        : First.Operation + " of " + std::to_string(Last.size()) +
                                              (Last.size() == 1 ? " entry" : " entries");
  if (!AskQuestion(FUi, "Undo the last change of " + RowName() + " (" + What + " on " +
                            WhenText(First.At) + " by " + First.User + ")?"))
    return;
  // An undo that brings back the whole archive skips this check, just as RestoreFromHistory does
  // for a whole archive.
  if (!WholeArchive) CheckArchiveChangeable();
  const std::string Shown = ShownFolder();
  const bool Completed =
      RunCommand("Undoing the last change of " + RowName(), [&](TWorkContext& W) {
        W.SetCancellable(false);
        // Last served only for the question: UndoLastChange is given no items and finds the change
        // itself.
        UndoLastChange(*MoxDbZip1, *FHistory);
        CompactOnAction();
      });
  ReshowFolder(Shown);
  if (Completed)
    StatusBar1->showMessage(ToQString(" The last change of " + RowName() + " was undone."));
}

// Searches the history of all rows, then restores the choice row by row. Rows that still exist go
// through RestoreFromHistory with its questions; for a deleted row only a whole archive can come
// back, as a new row.
void TForm1::FindDeletedFiles(const std::string& Text) {
  const std::vector<THistoryMatch> Found = FHistory->Find(Text);
  if (Found.empty()) {
    StatusBar1->showMessage(ToQString(" No deleted file matches " + Text + "."));
    return;
  }
  TRowChoiceRequest R;
  R.Title = "Deleted files";
  R.Text = "Deleted files whose names contain \"" + Text +
           "\", from every row. Choose the ones to restore into their rows.";
  R.Columns = {"File Name", "Row", "Deleted", "By", "Size"};
  // For a file inside a kept archive the size is that of the archive, hence the different wording.
  for (const THistoryMatch& M : Found)
    R.Rows.push_back({M.Name + " (deleted)", std::to_string(M.Item.RowID), WhenText(M.Item.At),
                      M.Item.User,
                      M.Item.Kind == THistoryKind::Archive
                          ? "in an archive of " + SizeText(uint64_t(M.Item.Size))
                          : SizeText(uint64_t(M.Item.Size))});
  R.Confirm = "Restore";
  std::vector<int> Chosen;
  if (!FUi.ChooseRows(R, Chosen)) return;
  // Row by row: each restore is a change of that row's archive.
  std::map<int64_t, std::vector<THistoryItem>> ByRow;
  for (int C : Chosen) {
    const THistoryItem& I = Found[size_t(C)].Item;
    std::vector<THistoryItem>& Items = ByRow[I.RowID];
    // Several matches can lie in the same kept archive and then share one history item. Without
    // this test, choosing two files of one archive would count as two archives, and
    // RestoreFromHistory would refuse them.
    if (std::none_of(Items.begin(), Items.end(),
                     [&](const THistoryItem& Other) { return Other.ID == I.ID; }))
      Items.push_back(I);
  }
  // The map goes through the rows by ascending RowID, whatever order they were chosen in.
  for (const auto& [RowID, Items] : ByRow) {
    if (GoToRow(RowID)) {
      RestoreFromHistory(Items);
      continue;
    }
    // The row is gone: its archive comes back as a new row.
    if (std::none_of(Items.begin(), Items.end(),
                     [](const THistoryItem& I) { return I.Kind == THistoryKind::Archive; })) {
      // Single files have no archive left to go into; the remaining rows are still handled.
      ShowStop(FUi, "Row " + std::to_string(RowID) +
                        " was deleted: restore its whole archive, listed as in an archive.");
      continue;
    }
    // Each archive gets its own question and its own new row, so two kept archives of one deleted
    // row can become two rows. Single files chosen along with them are passed over.
    for (const THistoryItem& I : Items) {
      if (I.Kind != THistoryKind::Archive) continue;
      if (!AskQuestion(FUi, "Row " + std::to_string(RowID) + " was deleted on " + WhenText(I.At) +
                                ". Restore its archive as a new row?"))
        continue;
      RunCommand("Restoring deleted row " + std::to_string(RowID), [&](TWorkContext& W) {
        W.SetCancellable(false);
        RestoreArchiveAsNewRow(*MoxDbZip1, *FHistory, I);
      });
    }
  }
}
