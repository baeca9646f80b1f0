// Repair: a new central directory and end record from a scan of the local
// records, for archives left without a sound directory by other tools.
#include <map>

#include "platform/rtl/FileUtils.h"
#include "zip/MoxZip.h"
#include "zip/detail/ZipInternal.h"

std::vector<std::string> TMoxZip::Repair(const std::string& AFileName) {
  Close();
  TSearchRec rec;
  if (!FindFile(AFileName, rec))
    throw EZipError(zeNotFound, "File \"" + AFileName + "\" not found!");
  FArchiveStream = new TFileStream(AFileName, fmOpenReadWrite | fmShareDenyNone);
  FStreamIsExternal = false;
  std::vector<std::string> dropped;
  try {
    TStream& s = *FArchiveStream;
    // What a readable directory says of the records the scan finds again.
    std::map<uint64_t, TCentralDirectoryFile> known;
    std::string comment;
    try {
      if (FindEndRecord(s)) {
        for (const auto& e : FEntries->FItems) known[e->HeaderOffset()] = e->CentralHeader;
        comment = FCommentBytes;
      }
    } catch (const Exception&) {
    }
    if (!ScanLocalHeaders(s, &dropped))
      throw EZipError(zeDamaged, "No local records at the start of \"" + AFileName + "\"");
    for (const auto& e : FEntries->FItems) {
      auto it = known.find(e->HeaderOffset());
      const TCentralDirectoryFile& c = e->CentralHeader;
      if (it != known.end() && it->second.FileName == c.FileName &&
          it->second.CompressedSize == c.CompressedSize && it->second.Crc32 == c.Crc32) {
        e->CentralHeader = it->second;
        e->DeriveFromCentral();
      }
    }
    FEntries->Changed();
    FCommentBytes = comment;
    FIsZipFile = true;
    WriteTail(FEndRecord.OffsetOfStartOfCentralDirectory, true);
  } catch (...) {
    Close();
    throw;
  }
  Close();
  Open(AFileName);
  return dropped;
}
