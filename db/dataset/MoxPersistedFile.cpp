// Persisted recordset files: format, safe replacement, posting (see
// MoxPersistedFile.h).
#include "db/dataset/MoxPersistedFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/ado/Persistence.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Stream.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileSync.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The library of the formats is static: make sure its handler is registered.
const bool kFormatsInstalled = (Ado::InstallRecordsetPersistence(), true);

// The permission bits a file created here would get.
int NewFileMode() {
  mode_t Mask = ::umask(0);
  ::umask(Mask);
  return 0666 & ~static_cast<int>(Mask);
}

}  // namespace

namespace MoxPersistedFile {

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

TPersistentFormat Detect(const std::string& FileName) {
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

// The new content goes to a temporary file beside the target, which is renamed
// over the target only once it is complete and on disk: a failure at any point
// leaves the old file as it was.
void Replace(Ado::Recordset& Rs, const std::string& FileName, TPersistentFormat Format) {
  Ado::Stream Content;
  Content.Open();
  Rs.Save(Content, AdoFormat(Format));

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

void Post(Ado::Recordset& Rs, TComponent& Poster, const std::string& Url,
          TPersistentFormat Format) {
  Ado::Stream S;
  S.SetType(Format == pfXML ? Ado::adTypeText : Ado::adTypeBinary);
  S.Open();
  Rs.Save(S, AdoFormat(Format));
  S.SetPosition(0);
  std::string Data = Format == pfXML ? S.ReadText() : S.Data();
  S.Close();
  auto Put = [&](const char* Name, const std::string& Value) {
    if (!Poster.SetStrProp(Name, Value))
      throw EDatabaseError(::Format("The XMLHTTP component has no property \"%s\"", {Name}));
  };
  std::string Current;
  if (!Poster.GetStrProp("URL", Current))
    throw EDatabaseError("The XMLHTTP component has no property \"URL\"");
  if (Current.empty()) Put("URL", Url);
  Put("XML", Data);
  Put("Activate", "True");
}

}  // namespace MoxPersistedFile
