// The commands that act on whole rows: a .zip file as a new row, as the current
// row's archive, and the current row's archive saved to a file. The bytes are
// copied unchanged; no archive operation runs.
#include <QStatusBar>

#include "app/Unit1.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/HistoryRestore.h"
#include "dbzip/MoxDbZip.h"
#include "platform/db/Field.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/ui/QtText.h"
#include "tools/mkdb/MakeDatabase.h"

namespace {

// At most Count characters of a UTF-8 text, never cutting one in two.
std::string LeadingChars(const std::string& S, size_t Count) {
  size_t Pos = 0;
  for (size_t Chars = 0; Pos < S.size() && Chars < Count; ++Chars) {
    ++Pos;
    while (Pos < S.size() && (static_cast<unsigned char>(S[Pos]) & 0xC0) == 0x80) ++Pos;
  }
  return S.substr(0, Pos);
}

TBlobField* ZipField(TMoxAdoTable* Table) {
  auto* Field = dynamic_cast<TBlobField*>(Table->FieldByName("ZIP"));
  if (!Field) throw EDatabaseError("Field 'ZIP' is not a BLOB field");
  return Field;
}

}  // namespace

void TForm1::LoadArchiveIntoRow(bool NewRow) {
  if (!OpenDialog3.Execute(FUi)) return;
  const std::string File = OpenDialog3.FileName();
  const std::string Shown = ShownFolder();
  const std::string Caption = NewRow ? "Adding a new row" : "Replacing the archive of " + RowName();
  const bool Completed = RunCommand(Caption, [&](TWorkContext& W) {
    W.SetItem(File);
    if (NewRow)
      MoxAdoTable1->Insert();
    else
      MoxAdoTable1->Edit();
    try {
      // The archive, its file list and Desc reach the row in the post's one
      // write: a failure or a cancel leaves no half-made row.
      MoxDbZip1->PutArchiveFile(File);
      MoxAdoTable1->FieldByName("Desc")->SetAsString(LeadingChars(File, 255));
      W.CheckCancel();
      MoxAdoTable1->Post();  // the table's cancel point refuses it after a cancel
    } catch (const EAbort&) {
      // Cancelled: no row is created and the current one is left as it was. (After
      // other errors the row stays in edit, for the user to post or cancel.)
      if (MoxAdoTable1->State() == dsInsert || MoxAdoTable1->State() == dsEdit)
        MoxAdoTable1->Cancel();
      throw;
    }
  });
  if (!Completed) {
    StatusBar1->showMessage(ToQString(
        " Cancelled: " + std::string(NewRow ? "no row was added." : "the row was not changed.")));
    return;
  }
  if (!NewRow) ReshowFolder(Shown);
}

void TForm1::Addnewarchivetothedatabasetable1Click() {
  LoadArchiveIntoRow(true);
}

void TForm1::ReplaceArchiveinthedatabasetable1Click() {
  LoadArchiveIntoRow(false);
}

void TForm1::Saveblobfieldtoarchivefile1Click() {
  if (!SaveDialog2.Execute(FUi)) return;
  const std::string File = SaveDialog2.FileName();
  RunCommand("Saving the archive of " + RowName(), [&](TWorkContext& W) {
    // One write: nothing to stop half way.
    W.SetCancellable(false);
    W.SetItem(File);
    ZipField(MoxAdoTable1)->SaveToFile(File);
  });
}

// --- Rows from folders, deleting rows, descriptions ------------------------------------------

void TForm1::StoreFolder1Click() {
  const std::string Dir = BrowseForFolder("Select Folder to store as a new row", 1);
  if (Dir.empty()) return;
  // The folder's contents make the archive, as the command-line tool stores it.
  std::vector<std::string> Children;
  for (const TSearchRec& R : FindFiles(Dir, "*", faAnyFile | faDirectory | faHidden))
    Children.push_back(IncludeTrailingPathDelimiter(Dir) + R.Name);
  std::vector<std::string> Skipped;
  std::vector<TAddition> Additions;
  if (!PlanAdditions(Children, "", Additions, Skipped)) return;
  const std::string Desc = LeadingChars(ExpandFileName(ExcludeTrailingPathDelimiter(Dir)), 255);
  const std::string Caption = "Storing " + Dir + " as a new row";
  const bool Added = RunCommand(Caption, [&](TWorkContext& W) {
    W.SetItem(Dir);
    MoxAdoTable1->Insert();
    try {
      MoxDbZip1->PutArchive(std::make_shared<TStringStream>(EmptyArchive()));
      MoxAdoTable1->FieldByName("Desc")->SetAsString(Desc);
      W.CheckCancel();
      MoxAdoTable1->Post();
    } catch (const EAbort&) {
      if (MoxAdoTable1->State() == dsInsert) MoxAdoTable1->Cancel();
      throw;
    }
  });
  if (!Added) {
    StatusBar1->showMessage(" Cancelled: no row was added.");
    return;
  }
  if (!MoxDbZip1->IsZipFile()) throw Exception("The new row's archive did not load");
  if (!Additions.empty() && !AddToArchive(Additions, Caption)) {
    // Cancelled: no half-stored folder is left behind.
    RunCommand("Removing the new row", [&](TWorkContext& W) {
      W.SetCancellable(false);
      MoxAdoTable1->Delete();
    });
    StatusBar1->showMessage(" Cancelled: no row was added.");
    return;
  }
  if (!Skipped.empty()) {
    std::string Text = "These were not stored:";
    for (const std::string& S : Skipped) Text += "\n" + S;
    ShowStop(FUi, Text);
  }
}

void TForm1::DeleteRow1Click() {
  if (!MoxAdoTable1->Active() || MoxAdoTable1->IsEmpty()) return;
  if (MoxAdoTable1->State() == dsInsert) {
    MoxAdoTable1->Cancel();  // a row not yet posted is simply dropped
    return;
  }
  const std::string Id = MoxAdoTable1->FieldByName("ID")->AsString();
  const std::string Desc = MoxAdoTable1->FieldByName("Desc")->AsString();
  if (!AskQuestion(FUi, "Are you sure to delete row " + Id +
                            (Desc.empty() ? "" : " (" + Desc + ")") +
                            " with its archive from the database table?"))
    return;
  RunCommand("Deleting row " + Id, [&](TWorkContext& W) {
    W.SetCancellable(false);  // one transaction: nothing to stop half way
    // The row's archive stays in the history, so the row can come back.
    DeleteRowKeepingArchive(*MoxAdoTable1, History(), "ZIP");
    CompactOnAction();
  });
  StatusBar1->showMessage(ToQString(" Row " + Id + " was deleted."));
}

void TForm1::SetDescription(const std::string& Text) {
  if (!MoxAdoTable1->Active() || MoxAdoTable1->IsEmpty() || FReadOnlyDatabase) return;
  const std::string Value = LeadingChars(Text, 255);
  if (Value == MoxAdoTable1->FieldByName("Desc")->AsString()) return;
  const std::string Shown = ShownFolder();
  MoxAdoTable1->Edit();
  try {
    MoxAdoTable1->FieldByName("Desc")->SetAsString(Value);
    MoxAdoTable1->Post();
  } catch (...) {
    if (MoxAdoTable1->State() == dsEdit) MoxAdoTable1->Cancel();
    throw;
  }
  // The post reloaded the row's archive; the folder shown stays.
  ReshowFolder(Shown);
}
