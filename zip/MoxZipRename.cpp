// Renaming entries: new stored names are written into the local and the central
// records. Names of the same length are overwritten in place (the old bytes are
// put back when a write fails); otherwise the archive is rebuilt into a new copy,
// which replaces the archive stream only once it is complete.
#include <algorithm>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "zip/MoxZip.h"
#include "zip/ZipInternal.h"

namespace {

constexpr size_t RenameCopyChunk = 1 << 20;
constexpr uint16_t Utf8NameFlag = 0x0800;
constexpr int LocalFlagOffset = 6;

bool AsciiOnly(const std::string& S) {
  return std::all_of(S.begin(), S.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// Count bytes from Source at From to Target at its position (or at To when To >= 0).
void CopyBytes(TStream& Source, uint64_t From, TStream& Target, int64_t To, uint64_t Count) {
  std::string buf;
  for (uint64_t done = 0; done < Count;) {
    const size_t n = size_t(std::min<uint64_t>(RenameCopyChunk, Count - done));
    buf.resize(n);
    Source.SetPosition(int64_t(From + done));
    Source.ReadBuffer(buf.data(), int64_t(n));
    if (To >= 0) Target.SetPosition(To + int64_t(done));
    Target.WriteBuffer(buf.data(), int64_t(n));
    done += n;
  }
}

void WriteU16At(TStream& S, uint64_t Pos, uint16_t V) {
  uint8_t b[2];
  StoreU16(b, V);
  S.SetPosition(int64_t(Pos));
  S.WriteBuffer(b, 2);
}

}  // namespace

void TMoxZip::Rename(const std::vector<std::pair<int, std::string>>& Renames) {
  CheckWritable();
  const int n = FEntries->Count();
  // Everything is checked before a byte changes.
  std::vector<std::string> names(static_cast<size_t>(n));  // the new stored names; empty: unchanged
  std::vector<bool> asked(size_t(n), false);
  for (const auto& [index, name] : Renames) {
    TMoxZipEntriesEntry* e = FEntries->Items(index);
    const std::string& old = e->FileName();
    if (asked[size_t(index)]) throw Exception("Cannot rename " + old + " twice in one change");
    asked[size_t(index)] = true;
    const std::string z = ToZipName(name);
    if (z.empty()) throw Exception("Cannot rename " + old + ": the new name is empty");
    if (z.size() > MaxZipFieldLength)
      throw Exception("Cannot rename " + old + ": names are limited to 65,535 bytes");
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
    return uint16_t(AsciiOnly(names[size_t(i)]) ? flag : flag | Utf8NameFlag);
  };

  TStream& s = *FArchiveStream;
  const uint32_t dirStart = FEndRecord.OffsetOfStartOfCentralDirectory;
  bool inPlace = FSaveMethod == FastSave && !FTailPending;
  for (int i : changed) {
    const TMoxZipEntriesEntry* e = FEntries->Items(i);
    inPlace = inPlace && names[size_t(i)].size() == e->FileName().size() &&
              e->LocalHeader.LocalFileHeaderSignature == LocalFileHeaderSig &&
              e->LocalHeader.FilenameLength == e->CentralHeader.FilenameLength &&
              uint64_t(e->HeaderOffset()) + e->LocalRecordSize() <= dirStart;
  }

  if (inPlace) {
    const int64_t oldSize = s.Size();
    std::string oldTail(size_t(oldSize - dirStart), '\0');
    if (!ReadStreamAt(s, dirStart, oldTail.data(), oldTail.size()))
      throw EReadError("Stream read error");
    std::vector<std::pair<TLocalFile, TCentralDirectoryFile>> saved;
    for (int i : changed)
      saved.push_back({FEntries->Items(i)->LocalHeader, FEntries->Items(i)->CentralHeader});
    try {
      for (int i : changed) {
        TMoxZipEntriesEntry* e = FEntries->Items(i);
        const uint16_t flag = newFlag(i);
        WriteU16At(s, uint64_t(e->HeaderOffset()) + LocalFlagOffset, flag);
        s.SetPosition(int64_t(e->HeaderOffset()) + LocalFileHeaderSize);
        s.WriteString(names[size_t(i)]);
        e->LocalHeader.FileName = e->CentralHeader.FileName = names[size_t(i)];
        e->LocalHeader.GeneralPurposeBitFlag = e->CentralHeader.GeneralPurposeBitFlag = flag;
      }
      WriteTail(dirStart, nullptr, true);
    } catch (...) {
      try {
        for (size_t k = 0; k < changed.size(); ++k) {
          TMoxZipEntriesEntry* e = FEntries->Items(changed[k]);
          std::tie(e->LocalHeader, e->CentralHeader) = saved[k];
          WriteU16At(s, uint64_t(e->HeaderOffset()) + LocalFlagOffset,
                     e->LocalHeader.GeneralPurposeBitFlag);
          s.SetPosition(int64_t(e->HeaderOffset()) + LocalFileHeaderSize);
          s.WriteString(e->LocalHeader.FileName);
        }
        s.SetPosition(dirStart);
        s.WriteString(oldTail);
        s.SetSize(oldSize);
      } catch (...) {
        ReloadAfterFailure();
      }
      throw;
    }
  } else {
    // The new archive, record by record, with the new names in both records.
    uint64_t total = EndOfCentralDirSize + FCommentBytes.size();
    for (int i = 0; i < n; ++i) {
      const TMoxZipEntriesEntry* e = FEntries->Items(i);
      const bool present = e->LocalHeader.LocalFileHeaderSignature == LocalFileHeaderSig;
      const uint64_t nameLength = names[size_t(i)].empty() ? 0 : names[size_t(i)].size();
      total += (present ? e->LocalRecordSize() : LocalFileHeaderSize) + e->CentralRecordSize();
      if (nameLength) {
        if (present) total += nameLength - e->LocalHeader.FilenameLength;
        total += nameLength - e->CentralHeader.FilenameLength;
      }
    }
    if (total > MaxZipOffset) throw Exception("Archives are limited to 4 GiB");
    CheckArchiveSize(total);

    std::string tempName;
    std::unique_ptr<TStream> target;
    try {
      if (FUseTempFiles) {
        MakeTempFileName(tempName);
        target = std::make_unique<TFileStream>(tempName, fmCreate);
      } else {
        target = std::make_unique<TMemoryStream>();
      }
      TStream& t = *target;
      const int64_t size = s.Size();
      std::vector<uint32_t> offsets(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        CheckCancel();
        const TMoxZipEntriesEntry* e = FEntries->Items(i);
        offsets[size_t(i)] = uint32_t(t.Position());
        if (e->LocalHeader.LocalFileHeaderSignature != LocalFileHeaderSig) {
          t.WriteString(std::string(LocalFileHeaderSize, '\0'));
          continue;
        }
        const uint64_t length = e->LocalRecordSize();
        if (uint64_t(e->HeaderOffset()) + length > uint64_t(size))
          throw Exception("Cannot rename in the archive: the data of " + e->FileName() +
                          " runs past the end of the archive");
        if (names[size_t(i)].empty()) {
          CopyBytes(s, e->HeaderOffset(), t, -1, length);
        } else {
          TLocalFile l = e->LocalHeader;
          l.FileName = names[size_t(i)];
          l.FilenameLength = uint16_t(l.FileName.size());
          l.GeneralPurposeBitFlag = newFlag(i);
          WriteLocalHeader(t, l, false);
          const uint64_t head =
              LocalFileHeaderSize + e->LocalHeader.FilenameLength + e->LocalHeader.ExtraFieldLength;
          CopyBytes(s, e->HeaderOffset() + head, t, -1, length - head);
        }
        if (OnProgress) OnProgress(this, t.Position(), int64_t(total));
      }
      TZipEndRecord end = FEndRecord;
      end.EndOfCentralDirSignature = EndOfCentralDirSig;
      end.TotalEntriesOnThisDisk = end.TotalEntries = uint16_t(n);
      end.OffsetOfStartOfCentralDirectory = uint32_t(t.Position());
      TByteWriter w;
      for (int i = 0; i < n; ++i) {
        TCentralDirectoryFile c = FEntries->Items(i)->CentralHeader;
        if (!names[size_t(i)].empty()) {
          c.FileName = names[size_t(i)];
          c.FilenameLength = uint16_t(c.FileName.size());
          c.GeneralPurposeBitFlag = newFlag(i);
        }
        c.RelativeOffsetOfLocalHeader = offsets[size_t(i)];
        AppendCentralHeader(w, c);
      }
      end.SizeOfTheCentralDirectory = uint32_t(w.Data().size());
      end.ZipfileCommentLength = uint16_t(FCommentBytes.size());
      AppendEndRecord(w, end);
      w.Data() += FCommentBytes;
      t.WriteString(w.Data());
      CheckCancel();

      // The copy replaces the archive. Growing first makes a full disk fail
      // before anything is overwritten.
      const int64_t newSize = t.Size();
      const int64_t oldSize = s.Size();
      try {
        if (auto* f = dynamic_cast<TFileStream*>(&s))
          f->Reserve(newSize);
        else if (newSize > oldSize)
          s.SetSize(newSize);
        if (s.Size() < newSize) throw EWriteError("Cannot grow the archive stream");
      } catch (...) {
        try {
          s.SetSize(oldSize);
        } catch (...) {
        }
        throw;
      }
      try {
        CopyBytes(t, 0, s, 0, uint64_t(newSize));
        s.SetSize(newSize);
      } catch (const std::exception& ex) {
        // The archive is part old, part new now: the complete new one is kept.
        std::string keep;
        if (FUseTempFiles) {
          target.reset();
          keep = tempName;
        } else {
          keep = CreateTempFile({}, "moxzip");
          if (!keep.empty()) {
            try {
              static_cast<TMemoryStream&>(t).SaveToFile(keep);
            } catch (...) {
              DeleteFile(keep);
              keep.clear();
            }
          }
        }
        tempName.clear();  // kept: not deleted below
        ReloadAfterFailure();
        throw Exception("Cannot write the renamed archive (" + std::string(ex.what()) + ")" +
                        (keep.empty() ? std::string() : "; a copy is kept in \"" + keep + "\""));
      }
      target.reset();
      if (!tempName.empty()) DeleteFile(tempName);
      tempName.clear();
      FIsZipFile = LoadDirectory(s);
    } catch (...) {
      target.reset();
      if (!tempName.empty()) DeleteFile(tempName);
      throw;
    }
  }
  FNamesDirty = true;
  if (!FInBatch) SendChange(this, zcAdded);
}
