// Renaming entries: new stored names are written into the local and the central
// records. Names of the same length are overwritten in place (the old bytes are
// put back when a write fails); otherwise the archive is rebuilt with the new
// names (see RebuildInto), which replaces the archive stream only once complete.
#include <unordered_map>

#include "platform/rtl/DebugLog.h"
#include "platform/rtl/SysUtils.h"
#include "zip/MoxZip.h"
#include "zip/detail/ZipInternal.h"

namespace {

constexpr uint64_t LocalFlagOffset = 6;

void WriteU16At(TStream& S, uint64_t Pos, uint16_t V) {
  uint8_t b[2];
  StoreU16(b, V);
  WriteStreamAt(S, Pos, b, 2);
}

}  // namespace

void TMoxZip::Rename(const std::vector<std::pair<int, std::string>>& Renames) {
  CheckWritable();
  FlushPending();
  const int n = FEntries->Count();
  // Everything is checked before a byte changes.
  std::vector<std::string> names(static_cast<size_t>(n));  // new stored names; empty: unchanged
  std::vector<bool> asked(static_cast<size_t>(n), false);
  for (const auto& [index, name] : Renames) {
    TMoxZipEntriesEntry* e = FEntries->Items(index);
    const std::string& old = e->FileName();
    if (asked[size_t(index)]) throw Exception("Cannot rename " + old + " twice in one change");
    asked[size_t(index)] = true;
    const std::string z = ToZipName(name);
    if (z.empty()) throw EZipError(zeLimit, "Cannot rename " + old + ": the new name is empty");
    if (z.size() > MaxZipFieldLength)
      throw EZipError(zeLimit, "Cannot rename " + old + ": names are limited to 65,535 bytes");
    const bool folder = !old.empty() && old.back() == '/';
    if (folder != (z.back() == '/'))
      throw Exception("Cannot rename " + old + " to " + z + ": " +
                      (folder ? "the name of a folder ends with \"/\""
                              : "the name of a file cannot end with \"/\""));
    if (z != old) names[size_t(index)] = z;
  }
  // Two entries may not end up with one name (letter case ignored, as names are
  // looked up); names that clashed before and are left alone stay as they are.
  std::unordered_map<std::string, int> taken;
  for (int i = 0; i < n; ++i) {
    const bool renamed = !names[size_t(i)].empty();
    const std::string& finalName = renamed ? names[size_t(i)] : FEntries->Items(i)->FileName();
    auto [it, fresh] = taken.emplace(LowerCase(finalName), i);
    if (fresh) continue;
    const int other = it->second;
    if (!renamed && names[size_t(other)].empty()) continue;
    const int who = renamed ? i : other;
    throw Exception("Cannot rename " + FEntries->Items(who)->FileName() + " to " +
                    names[size_t(who)] + ": the archive already holds an entry of that name");
  }
  std::vector<int> changed;
  for (int i = 0; i < n; ++i)
    if (!names[size_t(i)].empty()) changed.push_back(i);
  if (changed.empty()) return;
  auto newFlag = [&](int i) {
    const uint16_t flag = FEntries->Items(i)->CentralHeader.GeneralPurposeBitFlag;
    return uint16_t(NeedsUtf8Flag(names[size_t(i)]) ? flag | FlagUtf8 : flag);
  };

  TStream& s = *FArchiveStream;
  LoadLocalHeaders();
  const uint64_t dirStart = FEndRecord.OffsetOfStartOfCentralDirectory;
  bool inPlace = FSaveMethod == FastSave;
  for (int i : changed) {
    const TMoxZipEntriesEntry* e = FEntries->Items(i);
    const TLocalFile& l = e->LocalHeader();
    inPlace = inPlace && names[size_t(i)].size() == e->FileName().size() &&
              l.LocalFileHeaderSignature == LocalFileHeaderSig &&
              l.FilenameLength == e->CentralHeader.FilenameLength &&
              uint64_t(e->HeaderOffset()) + e->LocalRecordSize() <= dirStart;
  }

  if (inPlace) {
    std::vector<std::pair<TLocalFile, TCentralDirectoryFile>> saved;
    for (int i : changed)
      saved.push_back({FEntries->Items(i)->LocalHeader(), FEntries->Items(i)->CentralHeader});
    size_t written = 0;  // local headers rewritten so far
    try {
      for (int i : changed) {
        TMoxZipEntriesEntry* e = FEntries->Items(i);
        const uint16_t flag = newFlag(i);
        TLocalFile l = e->LocalHeader();
        l.FileName = names[size_t(i)];
        l.GeneralPurposeBitFlag =
            uint16_t((l.GeneralPurposeBitFlag & ~FlagUtf8) | (flag & FlagUtf8));
        ++written;
        WriteU16At(s, uint64_t(e->HeaderOffset()) + LocalFlagOffset, l.GeneralPurposeBitFlag);
        WriteStreamAt(s, uint64_t(e->HeaderOffset()) + LocalFileHeaderSize, l.FileName);
        e->SetLocal(std::move(l));
        e->CentralHeader.FileName = names[size_t(i)];
        e->CentralHeader.GeneralPurposeBitFlag = flag;
      }
      // Puts its own old bytes back when it fails.
      WriteTail(dirStart, true);
    } catch (...) {
      try {
        for (size_t k = 0; k < changed.size(); ++k) {
          TMoxZipEntriesEntry* e = FEntries->Items(changed[k]);
          if (k < written) {
            WriteU16At(s, uint64_t(e->HeaderOffset()) + LocalFlagOffset,
                       saved[k].first.GeneralPurposeBitFlag);
            WriteStreamAt(s, uint64_t(e->HeaderOffset()) + LocalFileHeaderSize,
                          saved[k].first.FileName);
          }
          e->SetLocal(saved[k].first);
          e->CentralHeader = saved[k].second;
        }
      } catch (...) {
        // The first failure is the one to report; reloading only tidies up after it.
        DebugLogDropped("reloading the directory after a failed rename");
        ReloadAfterFailure();
      }
      throw;
    }
  } else {
    // The central records take the new names now; a failure re-reads the
    // directory from the stream, which is then as it was.
    for (int i : changed) {
      TCentralDirectoryFile& c = FEntries->Items(i)->CentralHeader;
      c.GeneralPurposeBitFlag = newFlag(i);
      c.FileName = names[size_t(i)];
      c.FilenameLength = uint16_t(c.FileName.size());
    }
    Rebuild(nullptr, nullptr, true, &names);
  }
  FNamesDirty = true;
  if (!FInBatch) SendChange(this, zcAdded);
}
