// The commands that act on whole rows: a .zip file as a new row, as the current
// row's archive, and the current row's archive saved to a file. The bytes are
// copied unchanged; no archive operation runs.
#include <QStatusBar>

#include "app/Unit1.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/db/Field.h"
#include "platform/ui/QtText.h"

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
