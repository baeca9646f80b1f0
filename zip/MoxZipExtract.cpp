// Extraction: the overwrite decision, decoding an entry's data in pieces with its
// CRC-32 checked, targets that only ever hold complete and sound data, folders
// below a target folder reached without following links, and extractions of
// several entries that go on past a damaged one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "zip/MoxZip.h"
#include "zip/detail/ZipInternal.h"
#include "zip/detail/ZipTargetFolder.h"

namespace {

// Existing files up to this size are decoded into memory and written over in
// place (keeping their inode, which is what makes re-extracting many small files
// fast); larger ones go through a temporary file renamed over them.
constexpr uint64_t InPlaceLimit = 4 << 20;
// Longest link target restored.
constexpr uint64_t MaxLinkTarget = 4095;

struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
  int Release() {
    int f = Fd;
    Fd = -1;
    return f;
  }
};

}  // namespace

uint32_t TMoxZip::UnpackEntry(TMoxZipEntriesEntry& Entry,
                              const std::function<void(const char*, size_t)>& Out) {
  const uint16_t method = Entry.Method();
  if ((method != MethodStored && method != MethodDeflated && method != MethodBzip2) ||
      Entry.Encrypted())
    throw EZipError(zeUnsupportedMethod, "Cannot process this file: " + Entry.FileName() + " ");
  if (!FArchiveStream) throw EZipError(zeNotFound, "No archive is open");
  const TLocalFile& local = Entry.LocalHeader();
  auto fail = [&](TZipErrorCode Code, const std::string& Why) {
    return EZipError(Code, "Cannot process this file: " + Entry.FileName() + " (" + Why + ")");
  };
  if (local.LocalFileHeaderSignature != LocalFileHeaderSig)
    throw fail(zeDamaged, "no local header");
  const uint64_t dataPos = uint64_t(Entry.HeaderOffset()) + LocalFileHeaderSize +
                           local.FilenameLength + local.ExtraFieldLength;
  const uint64_t declared = Entry.UnpackedSize();
  FProgressTotal = int64_t(declared);
  TCodecHooks hooks;
  hooks.BetweenPieces = [this] { CheckCancel(); };
  hooks.OnPiece = [this, declared](uint64_t Done) { Progress(int64_t(Done), int64_t(declared)); };
  if (method != MethodStored)
    hooks.OnInputChunk = [this, declared](uint64_t Produced) {
      if (!OnDecompressFile) return;
      int current, total;
      ScaleProgress(Produced, declared, current, total);
      OnDecompressFile(this, current, total);
    };
  // Errors of the consumer pass unchanged; those of the data name the entry.
  bool outFailed = false;
  auto out = [&](const char* P, size_t N) {
    try {
      Out(P, N);
    } catch (...) {
      outFailed = true;
      throw;
    }
  };
  uint32_t crc;
  try {
    crc = UnpackRange(*FArchiveStream, dataPos, Entry.PackedSize(), method, declared, out, hooks);
  } catch (const EZipError& e) {
    if (outFailed) throw;
    throw fail(e.Code(), e.what());
  }
  if (crc != Entry.CrcValue()) throw EZipError(zeCrc, "CRC error in " + Entry.FileName());
  return crc;
}

void TMoxZip::ExtractToStream(int Index, TStream& Stream) {
  TMoxZipEntriesEntry* entry = FEntries->Items(Index);
  if (entry->Folder()) return;
  UnpackEntry(*entry, [&](const char* P, size_t N) { WriteStream(Stream, P, N); });
}

bool TMoxZip::DecideOverwrite(std::string& Target, bool Exists) {
  TOverwriteAction action = FOverwriteAction;
  if (action != oaOverwriteAll && action != oaSkipAll) {
    if (!Exists)
      action = oaOverwrite;
    else if (OnOverwriteFile)
      OnOverwriteFile(this, Target, action);
  }
  return action == oaOverwrite || action == oaOverwriteAll;
}

void TMoxZip::ExtractToFile(int Index, const std::string& AFileName) {
  TMoxZipEntriesEntry* entry = FEntries->Items(Index);
  std::string target = AFileName;
  if (!DecideOverwrite(target, FileExists(target))) return;
  if (target.empty())
    throw EZipError(zeNotFound,
                    "Cannot extract " + entry->FileName() + ": no target name was given");
  if (entry->Folder()) {
    if (!ForceDirectories(target)) throw EZipError(zeIO, "Cannot create the folder " + target);
    return;
  }
  // The folder is the caller's choice; only the file itself is guarded.
  TTargetFolder folder(ExtractFileDir(target));
  ExtractEntryTo(*entry, folder.Open({}, false), ExtractFileName(target), target, 0);
}

bool TMoxZip::ExtractToFolder(int Index, const std::string& Folder, const std::string& Path) {
  FEntries->Items(Index);
  TTargetFolder root(Folder);
  return ExtractBelow(root, Index, Path);
}

bool TMoxZip::ExtractBelow(TTargetFolder& Root, int Index, const std::string& Path) {
  TMoxZipEntriesEntry* entry = FEntries->Items(Index);
  std::vector<std::string> parts;
  if (!SplitRelativePath(Path, parts) || parts.empty())
    throw EZipError(zeUnsafe, "Cannot extract " + entry->FileName() + ": the path \"" + Path +
                                  "\" leads outside the folder");
  std::string full = Root.Root();
  for (const std::string& p : parts) full += "/" + p;
  // The folders on the way, named for the entry when one is a link.
  auto open = [&](const std::vector<std::string>& Parts) {
    try {
      return Root.Open(Parts, true);
    } catch (const EZipError& e) {
      throw EZipError(e.Code(), "Cannot extract " + entry->FileName() + ": " + e.what());
    }
  };
  if (entry->Folder()) {
    open(parts);
    return true;
  }
  const std::string name = parts.back();
  parts.pop_back();
  const int dir = open(parts);
  struct stat st;
  const bool exists =
      ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
  std::string target = full;
  if (!DecideOverwrite(target, exists)) return false;
  if (target != full) {
    // The handler chose another file: it stands for the user, as in ExtractToFile.
    TTargetFolder other(ExtractFileDir(target));
    ExtractEntryTo(*entry, other.Open({}, false), ExtractFileName(target), target, 0);
  } else {
    ExtractEntryTo(*entry, dir, name, full, parts.size());
  }
  return true;
}

void TMoxZip::ExtractItems(const std::vector<TExtractItem>& Items, const std::string& Folder,
                           TExtractReport* Report) {
  TExtractReport own;
  TExtractReport& r = Report ? *Report : own;
  TTargetFolder root(Folder);
  for (const TExtractItem& item : Items) {
    CheckCancel();
    TExtractOutcome outcome = eoFailed;
    try {
      outcome = ExtractBelow(root, item.Index, item.Path) ? eoWritten : eoSkipped;
      ++(outcome == eoWritten ? r.Written : r.Skipped);
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      std::string name = item.Index >= 0 && item.Index < FEntries->Count()
                             ? FEntries->Items(item.Index)->FileName()
                             : item.Path;
      const auto* z = dynamic_cast<const EZipError*>(&e);
      r.Failures.push_back({name, e.what(), z ? z->Code() : zeIO});
    }
    if (r.OnItem) r.OnItem(item, outcome);
  }
  if (!r.Failures.empty()) throw EZipExtractError(r.Failures);
}

// Writes Entry as Name in the folder DirFd, whose path is Depth folders below the
// extraction root (for the link check); FullName names it in messages.
bool TMoxZip::ExtractEntryTo(TMoxZipEntriesEntry& Entry, int DirFd, const std::string& Name,
                             const std::string& FullName, size_t Depth) {
  const std::string& stored = Entry.FileName();
  auto refused = [&](TZipErrorCode Code, const std::string& Why) {
    return EZipError(Code, "Cannot extract " + stored + ": " + Why);
  };
  auto sinkTo = [&](int Fd) {
    return [&, Fd, at = uint64_t(0)](const char* P, size_t N) mutable {
      if (!WriteFileAt(Fd, at, P, N)) throw refused(zeIO, std::strerror(errno));
      at += N;
    };
  };
  // Mode and time go on through the open descriptor, never through a name.
  auto finish = [&](int Fd) {
    if (FApplyAtributes) {
      const uint32_t attr = Entry.ExternalAttributes();
      struct stat now;
      if (Entry.MadeOnUnix() && (attr >> UnixModeShift) != 0) {
        // The stored permissions under the process's mask; never set-ID or sticky.
        ::fchmod(Fd, mode_t(Entry.UnixMode() & UnixPermissionMask) & ~ProcessUmask());
      } else if (::fstat(Fd, &now) == 0) {
        mode_t m = now.st_mode & 07777;
        ::fchmod(Fd, (attr & faReadOnly) ? (m & ~mode_t(0222)) : (m | S_IWUSR));
      }
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = DateTimeToUnix(Entry.ModifiedTime());
    times[1].tv_nsec = 0;
    ::futimens(Fd, times);
  };
  const uint64_t declared = Entry.UnpackedSize();

  if (Entry.SymbolicLink()) {
    if (declared > MaxLinkTarget) throw refused(zeUnsafe, "the link target is too long");
    std::string link;
    UnpackEntry(Entry, [&](const char* P, size_t N) { link.append(P, N); });
    if (!LinkStaysInside(link, Depth))
      throw refused(zeUnsafe, "the link to \"" + link + "\" leads outside the folder");
    std::string temp = TemporaryNameFor(Name);
    if (::symlinkat(link.c_str(), DirFd, temp.c_str()) != 0)
      throw refused(zeIO, std::strerror(errno));
    if (::renameat(DirFd, temp.c_str(), DirFd, Name.c_str()) != 0) {
      int e = errno;
      ::unlinkat(DirFd, temp.c_str(), 0);
      throw refused(zeIO, std::strerror(e));
    }
    return true;
  }

  struct stat st;
  const bool present = ::fstatat(DirFd, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (present && S_ISDIR(st.st_mode))
    throw EZipError(zeIO, "Cannot create file \"" + FullName + "\". Is a directory");

  if (!present) {
    // A new file is written under its own name and removed again on failure.
    TFd f;
    f.Fd =
        ::openat(DirFd, Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (f.Fd >= 0) {
      try {
        UnpackEntry(Entry, sinkTo(f.Fd));
        finish(f.Fd);
        if (::close(f.Release()) != 0) throw refused(zeIO, std::strerror(errno));
      } catch (...) {
        if (f.Fd >= 0) ::close(f.Release());
        ::unlinkat(DirFd, Name.c_str(), 0);
        throw;
      }
      return true;
    }
    if (errno != EEXIST)
      throw EZipError(zeIO, "Cannot create file \"" + FullName + "\". " + std::strerror(errno));
    // Created meanwhile: handled as an existing file below.
  }

  if (present && S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_mode & S_IWUSR) &&
      declared <= InPlaceLimit) {
    // Decoded and checked first, written over the old bytes with the space
    // reserved beforehand: neither bad data nor a full disk costs the old file.
    std::string data;
    data.reserve(size_t(declared));
    UnpackEntry(Entry, [&](const char* P, size_t N) { data.append(P, N); });
    TFd f;
    f.Fd = ::openat(DirFd, Name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (f.Fd >= 0) {
      if (data.size() > uint64_t(st.st_size)) {
        int rc = ::posix_fallocate(f.Fd, 0, off_t(data.size()));
        if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) throw refused(zeIO, std::strerror(rc));
      }
      if (!WriteFileAt(f.Fd, 0, data.data(), data.size()) ||
          ::ftruncate(f.Fd, off_t(data.size())) != 0)
        throw refused(zeIO, std::strerror(errno));
      finish(f.Fd);
      if (::close(f.Release()) != 0) throw refused(zeIO, std::strerror(errno));
      return true;
    }
  }

  // Links, read-only, shared and large files: a temporary file beside the target,
  // renamed over it once it holds the whole, checked data.
  const std::string temp = TemporaryNameFor(Name);
  TFd f;
  f.Fd = ::openat(DirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (f.Fd < 0)
    throw EZipError(zeIO, "Cannot create file \"" + FullName + "\". " + std::strerror(errno));
  try {
    UnpackEntry(Entry, sinkTo(f.Fd));
    if (present && S_ISREG(st.st_mode))
      ::fchmod(f.Fd, st.st_mode & 07777);
    else
      ::fchmod(f.Fd, 0666 & ~ProcessUmask());
    finish(f.Fd);
    if (::close(f.Release()) != 0) throw refused(zeIO, std::strerror(errno));
    if (::renameat(DirFd, temp.c_str(), DirFd, Name.c_str()) != 0)
      throw EZipError(zeIO, "Cannot replace file \"" + FullName + "\". " + std::strerror(errno));
  } catch (...) {
    if (f.Fd >= 0) ::close(f.Release());
    ::unlinkat(DirFd, temp.c_str(), 0);
    throw;
  }
  return true;
}
