// Extraction: the overwrite decision, decoding an entry's data (stored, deflated,
// bzip2) with its CRC-32 checked, and replacing the target only once the data is
// known to be sound.
#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "zip/MoxZip.h"
#include "zip/ZipInternal.h"

namespace {

constexpr size_t InputChunk = 64 * 1024;

[[noreturn]] void Fail(const TMoxZipEntriesEntry& Entry, const std::string& Why) {
  throw Exception("Cannot process this file: " + Entry.FileName() + " (" + Why + ")");
}

// Grows Out by what the decoder may deliver next, never past the declared size.
size_t Room(std::string& Out, size_t Used, size_t Declared) {
  if (Used >= Declared) return 0;
  size_t want = std::min(Declared, std::max<size_t>(Used * 2, 256 * 1024));
  if (Out.size() < want) Out.resize(want);
  return Out.size() - Used;
}

}  // namespace

std::string TMoxZip::ExtractData(TMoxZipEntriesEntry& Entry) {
  uint16_t method = Entry.Method();
  if ((method != 0 && method != 8 && method != 12) || Entry.Encrypted())
    throw Exception("Cannot process this file: " + Entry.FileName() + " ");
  if (!FArchiveStream) throw Exception("No archive is open");
  TLocalFile local =
      ReadLocalHeader(*FArchiveStream, Entry.HeaderOffset(), false, &Entry.CentralHeader);
  if (local.LocalFileHeaderSignature != LocalFileHeaderSig) Fail(Entry, "no local header");
  const size_t packed = Entry.PackedSize();
  if (local.CompressedData.size() < packed) Fail(Entry, "compressed data is truncated");
  local.CompressedData.resize(packed);
  const std::string& in = local.CompressedData;
  const size_t declared = Entry.UnpackedSize();
  FProgressTotal = declared;
  const int total = int(std::min<size_t>(declared, 0x7FFFFFFF));
  std::string out;
  size_t used = 0;
  if (method == 0) {
    if (packed < declared) Fail(Entry, "stored data is shorter than its size");
    out = in.substr(0, declared);
    used = declared;
  } else if (method == 8) {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) Fail(Entry, "cannot start the inflater");
    size_t taken = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END && used < declared) {
      if (zs.avail_in == 0) {
        if (taken >= in.size()) break;
        size_t n = std::min(InputChunk, in.size() - taken);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()) + taken);
        zs.avail_in = uInt(n);
        taken += n;
        if (OnDecompressFile)
          OnDecompressFile(this, int(std::min<size_t>(used, 0x7FFFFFFF)), total);
      }
      size_t room = std::min<size_t>(Room(out, used, declared), 1u << 30);
      zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
      zs.avail_out = uInt(room);
      rc = inflate(&zs, Z_NO_FLUSH);
      used += room - zs.avail_out;
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        std::string msg = zs.msg ? zs.msg : "corrupt compressed data";
        inflateEnd(&zs);
        Fail(Entry, msg);
      }
      if (rc == Z_BUF_ERROR && zs.avail_in == 0 && taken >= in.size()) break;
    }
    inflateEnd(&zs);
  } else {
    bz_stream bs{};
    if (BZ2_bzDecompressInit(&bs, 0, 0) != BZ_OK) Fail(Entry, "cannot start the bzip2 decoder");
    size_t taken = 0;
    int rc = BZ_OK;
    while (rc != BZ_STREAM_END && used < declared) {
      if (bs.avail_in == 0) {
        if (taken >= in.size()) break;
        size_t n = std::min(InputChunk, in.size() - taken);
        bs.next_in = const_cast<char*>(in.data()) + taken;
        bs.avail_in = unsigned(n);
        taken += n;
      }
      size_t room = std::min<size_t>(Room(out, used, declared), 1u << 30);
      bs.next_out = out.data() + used;
      bs.avail_out = unsigned(room);
      rc = BZ2_bzDecompress(&bs);
      used += room - bs.avail_out;
      if (rc != BZ_OK && rc != BZ_STREAM_END) {
        BZ2_bzDecompressEnd(&bs);
        Fail(Entry, "corrupt bzip2 data");
      }
      if (OnDecompressFile) OnDecompressFile(this, int(std::min<size_t>(used, 0x7FFFFFFF)), total);
    }
    BZ2_bzDecompressEnd(&bs);
  }
  if (used < declared) Fail(Entry, "data is shorter than its declared size");
  out.resize(used);
  if (StringCrc32(out) != Entry.CrcValue()) throw Exception("CRC error in " + Entry.FileName());
  return out;
}

void TMoxZip::ExtractToStream(int Index, TStream& Stream) {
  TMoxZipEntriesEntry* entry = FEntries->Items(Index);
  if (entry->Folder()) return;
  std::string data = ExtractData(*entry);
  Stream.WriteString(data);
}

void TMoxZip::ExtractToFile(int Index, const std::string& AFileName) {
  TMoxZipEntriesEntry* entry = FEntries->Items(Index);
  std::string target = AFileName;
  TOverwriteAction action = FOverwriteAction;
  if (action != oaOverwriteAll && action != oaSkipAll) {
    if (!FileExists(target))
      action = oaOverwrite;
    else if (OnOverwriteFile)
      OnOverwriteFile(this, target, action);
  }
  if (action == oaOverwrite || action == oaOverwriteAll) ExtractEntryToFile(*entry, target);
}

void TMoxZip::ExtractEntryToFile(TMoxZipEntriesEntry& Entry, const std::string& AFileName) {
  if (AFileName.empty())
    throw Exception("Cannot extract " + Entry.FileName() + ": no target name was given");
  if (Entry.Folder()) {
    if (!ForceDirectories(AFileName)) throw Exception("Cannot create the folder " + AFileName);
    return;
  }
  // Decode and check first: a failed extraction must not destroy an existing file.
  std::string data = ExtractData(Entry);
  std::string target = ToNativePath(AFileName);
  std::error_code ec;
  namespace fs = std::filesystem;
  fs::file_status st = fs::symlink_status(target, ec);
  const bool present = !ec && fs::exists(st);  // a link counts, dangling or not
  if (present && fs::is_regular_file(st) && fs::hard_link_count(target, ec) == 1 && !ec &&
      !(FileGetAttr(target) & faReadOnly)) {
    // A plain file is overwritten in place once the data is known to be sound,
    // with the space reserved first: neither bad data nor a full disk can cost
    // the old contents, and the file keeps its inode (replacing thousands of
    // inodes is what makes a re-extraction slow).
    TFileStream f(target, fmOpenReadWrite);
    const int64_t old = f.Size();
    try {
      f.Reserve(int64_t(data.size()));
    } catch (...) {
      try {
        f.SetSize(old);
      } catch (...) {
      }
      throw;
    }
    f.SetPosition(0);
    f.WriteString(data);
    f.SetSize(int64_t(data.size()));
  } else if (present) {
    // Links and read-only files are replaced by a new file renamed over them.
    std::string temp = CreateTempFile(ExtractFilePath(target), "." + ExtractFileName(target) + ".");
    if (temp.empty()) throw EFCreateError("Cannot create file \"" + target + "\"");
    try {
      {
        TFileStream f(temp, fmCreate);
        f.WriteString(data);
      }
      int mode = FileGetMode(target);
      if (mode >= 0) FileSetMode(temp, mode & 07777);
      if (!RenameFile(temp, target)) throw EFCreateError("Cannot replace file \"" + target + "\"");
    } catch (...) {
      DeleteFile(temp);
      throw;
    }
  } else {
    TFileStream f(target, fmCreate);
    f.WriteString(data);
  }
  if (!FApplyAtributes) return;
  uint32_t attr = Entry.ExternalAttributes();
  if (Entry.MadeOnUnix() && (attr >> 16) != 0)
    FileSetMode(target, int((attr >> 16) & 0777));
  else
    FileSetAttr(target, faArchive | int(attr & (faReadOnly | faHidden | faSysFile)));
}
