// The commands that act on whole rows: a .zip file as a new row, as the current
// row's archive, and the current row's archive saved to a file. The bytes are
// copied unchanged; no archive operation runs.
#include "app/Unit1.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/db/Field.h"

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
  if (NewRow)
    MoxAdoTable1->Insert();
  else
    MoxAdoTable1->Edit();
  // The archive, its file list and Desc reach the row in the post's one write:
  // a failure or a cancel leaves no half-made row.
  MoxDbZip1->PutArchiveFile(File);
  MoxAdoTable1->FieldByName("Desc")->SetAsString(LeadingChars(File, 255));
  MoxAdoTable1->Post();
}

void TForm1::Addnewarchivetothedatabasetable1Click() {
  LoadArchiveIntoRow(true);
}

void TForm1::ReplaceArchiveinthedatabasetable1Click() {
  LoadArchiveIntoRow(false);
}

void TForm1::Saveblobfieldtoarchivefile1Click() {
  if (SaveDialog2.Execute(FUi)) ZipField(MoxAdoTable1)->SaveToFile(SaveDialog2.FileName());
}
