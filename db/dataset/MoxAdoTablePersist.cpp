// TMoxAdoTable over persisted recordset files: the explicit saves to XML and ADTG
// (to a file or through an HTTP posting component) and the automatic saves after
// post, after delete and before close. How a file is written is MoxPersistedFile's.
#include "db/dataset/MoxAdoTable.h"
#include "db/dataset/MoxPersistedFile.h"
#include "db/dataset/detail/MoxRecordsetSource.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

TPersistentFormat TMoxAdoTable::DetectPersistentFormat(const std::string& FileName) {
  return MoxPersistedFile::Detect(FileName);
}

void TMoxAdoTable::AfterPersistentOpen() {
  FPersistentFormat = DetectPersistentFormat(FTableName);
  // No catalog describes a file's columns: the file itself says which may be NULL.
  for (size_t I = 0; I < FSource->FieldInfo().size() && I < FSource->Required().size(); ++I)
    FSource->Required()[I] = (FSource->FieldInfo()[I].Attributes & Ado::adFldIsNullable) == 0;
}

void TMoxAdoTable::SetXMLHTTP(TComponent* Value) {
  if (Value == FXMLHTTP) return;
  if (FXMLHTTP) FXMLHTTP->RemoveFreeNotification(this);
  FXMLHTTP = Value;
  if (FXMLHTTP) FXMLHTTP->FreeNotification(this);
}

void TMoxAdoTable::SaveToXML(const std::string& FileName, bool Overwrite) {
  SavePersistent(FileName, Overwrite, pfXML, false);
}

void TMoxAdoTable::SaveToADTG(const std::string& FileName, bool Overwrite) {
  SavePersistent(FileName, Overwrite, pfADTG, false);
}

void TMoxAdoTable::SavePersistent(const std::string& FileName, bool Overwrite,
                                  TPersistentFormat Format, bool Automatic) {
  const char* Kind = MoxPersistedFile::FormatName(Format);
  if (!FCursorOpen) DatabaseError(::Format("Cannot save to %s while table is not open!", {Kind}));
  // An automatic save must also write a file whose last row was deleted, or whose
  // rows are all hidden by a filter.
  if (!Automatic && !IsDestroying() && IsEmpty())
    DatabaseError(::Format("Cannot save to %s while table empty!", {Kind}));
  if (!IsDestroying()) CheckBrowseMode();

  Ado::Recordset& Rs = *FRecordset;
  Ado::Variant Mark;
  if (FCanBookmark) {
    try {
      if (!Rs.IsBOF() && !Rs.IsEOF()) Mark = Rs.Bookmark();
    } catch (const Exception&) {
      // The save keeps going without the position; the dataset stays on its row.
      DebugLogDropped("remembering the position before a save");
    }
  }
  auto RestoreMark = [&] {
    if (Mark.IsNullOrEmpty()) return;
    try {
      Rs.SetBookmark(Mark);
    } catch (const Exception&) {
      // The file is written; the cursor only returns to its row.
      DebugLogDropped("returning to the position after a save");
    }
  };
  try {
    bool Url = MoxPersistedFile::IsUrl(FileName);
    if (Url && FXMLHTTP)
      MoxPersistedFile::Post(Rs, *FXMLHTTP, FileName, Format);
    else if (Url || !Overwrite)
      Rs.Save(FileName, MoxPersistedFile::AdoFormat(Format));
    else
      MoxPersistedFile::Replace(Rs, FileName, Format);
  } catch (const std::exception& E) {
    RestoreMark();
    DatabaseError(::Format("Cannot save to %s file %s: %s", {Kind, FileName, E.what()}));
  }
  RestoreMark();
}

void TMoxAdoTable::SavePersistentFile(bool AutoFlush) {
  if (FTableType != adCmdFile || !FCursorOpen) return;
  if (AutoFlush ? !FAutoFlushPersistent : (!FAutoSavePersistent || !FPersistentChanged)) return;
  try {
    SavePersistent(FTableName, true, FPersistentFormat, true);
    FPersistentChanged = false;
  } catch (const std::exception& E) {
    // The changed mark stays, so the next save tries again.
    if (!IsDestroying()) throw;
    InternalHandleException(E);
  }
}
