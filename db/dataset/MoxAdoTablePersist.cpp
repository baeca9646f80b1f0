// TMoxAdoTable over persisted recordset files: format detection, the explicit
// saves to XML and ADTG (to a file or through an HTTP posting component) and the
// automatic saves after post, after delete and before close.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "db/dataset/MoxAdoTable.h"
#include "platform/ado/Persistence.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Stream.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileSync.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The library of the formats is static: make sure its handler is registered.
const bool kFormatsInstalled = (Ado::InstallRecordsetPersistence(), true);

const char* FormatName(TPersistentFormat Format) {
  return Format == pfXML ? "XML" : "ADTG";
}

Ado::PersistFormatEnum AdoFormat(TPersistentFormat Format) {
  return Format == pfXML ? Ado::adPersistXML : Ado::adPersistADTG;
}

bool IsUrl(const std::string& Name) {
  std::string L = LowerCase(Name);
  return L.rfind("http://", 0) == 0 || L.rfind("shttp://", 0) == 0;
}

// The permission bits a file created here would get.
int NewFileMode() {
  mode_t Mask = ::umask(0);
  ::umask(Mask);
  return 0666 & ~static_cast<int>(Mask);
}

}  // namespace

TPersistentFormat TMoxAdoTable::DetectPersistentFormat(const std::string& FileName) {
  (void)kFormatsInstalled;
  if (FileExists(FileName)) {
    try {
      TFileStream F(ToNativePath(FileName), fmOpenRead);
      char Head[5];
      int64_t N = F.Read(Head, sizeof Head);
      return Ado::DetectPersistentFormat(std::string_view(Head, N > 0 ? size_t(N) : 0)) ==
                     Ado::adPersistADTG
                 ? pfADTG
                 : pfXML;
    } catch (const Exception&) {
      // An unreadable file is judged by its name like a missing one.
      DebugLogDropped("reading a persisted file's format");
    }
  }
  std::string Ext = LowerCase(ExtractFileExt(FileName));
  return Ext == ".adt" || Ext == ".adtg" ? pfADTG : pfXML;
}

void TMoxAdoTable::AfterPersistentOpen() {
  FPersistentFormat = DetectPersistentFormat(FTableName);
  // No catalog describes a file's columns: the file itself says which may be NULL.
  for (size_t I = 0; I < FFieldInfo.size() && I < FFieldRequired.size(); ++I)
    FFieldRequired[I] = (FFieldInfo[I].Attributes & Ado::adFldIsNullable) == 0;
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
  const char* Kind = FormatName(Format);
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
    bool Url = IsUrl(FileName);
    if (Url && FXMLHTTP)
      HandPersistentToXMLHTTP(FileName, Format);
    else if (Url || !Overwrite)
      Rs.Save(FileName, AdoFormat(Format));
    else
      WritePersistentFile(FileName, Format);
  } catch (const std::exception& E) {
    RestoreMark();
    DatabaseError(::Format("Cannot save to %s file %s: %s", {Kind, FileName, E.what()}));
  }
  RestoreMark();
}

// The new content goes to a temporary file beside the target, which is renamed
// over the target only once it is complete and on disk: a failure at any point
// leaves the old file as it was.
void TMoxAdoTable::WritePersistentFile(const std::string& FileName, TPersistentFormat Format) {
  Ado::Stream Content;
  Content.Open();
  FRecordset->Save(Content, AdoFormat(Format));

  std::string Target = ToNativePath(FileName);
  std::string Dir = ExtractFilePath(Target);
  if (Dir.empty()) Dir = "./";
  std::string Temp = CreateTempFile(Dir, "." + ExtractFileName(Target) + ".");
  if (Temp.empty())
    throw EFCreateError(
        ::Format("Cannot create a temporary file in %s: %s", {Dir, std::strerror(errno)}));
  try {
    {
      TFileStream F(Temp, fmCreate);
      errno = 0;
      try {
        F.WriteString(Content.Data());
      } catch (const EWriteError&) {
        // A short write says no more than that: the system's reason (a full disk)
        // is what the user needs.
        throw EWriteError(
            ::Format("Cannot write %s: %s", {Temp, std::strerror(errno ? errno : EIO)}));
      }
    }
    if (!FlushFileToDisk(Temp)) throw EWriteError("Cannot write " + Temp + " to disk");
    int Mode = FileGetMode(Target);
    FileSetMode(Temp, Mode >= 0 ? Mode : NewFileMode());
    if (!RenameFile(Temp, Target))
      throw EWriteError(::Format("Cannot replace %s: %s", {Target, std::strerror(errno)}));
  } catch (...) {
    DeleteFile(Temp);
    throw;
  }
  FlushDirectoryToDisk(Dir);
}

void TMoxAdoTable::HandPersistentToXMLHTTP(const std::string& Url, TPersistentFormat Format) {
  Ado::Stream S;
  S.SetType(Format == pfXML ? Ado::adTypeText : Ado::adTypeBinary);
  S.Open();
  FRecordset->Save(S, AdoFormat(Format));
  S.SetPosition(0);
  std::string Data = Format == pfXML ? S.ReadText() : S.Data();
  S.Close();
  auto Put = [&](const char* Name, const std::string& Value) {
    if (!FXMLHTTP->SetStrProp(Name, Value))
      throw EDatabaseError(::Format("The XMLHTTP component has no property \"%s\"", {Name}));
  };
  std::string Current;
  if (!FXMLHTTP->GetStrProp("URL", Current))
    throw EDatabaseError("The XMLHTTP component has no property \"URL\"");
  if (Current.empty()) Put("URL", Url);
  Put("XML", Data);
  Put("Activate", "True");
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
