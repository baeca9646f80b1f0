// Folders below an extraction root, opened without following links.
#include "zip/detail/ZipTargetFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/rtl/FileUtils.h"
#include "zip/ZipErrors.h"

namespace {

// Opens folders below a root one path part at a time, each relative to the descriptor of the one
// before and refusing links, and supplies the helpers for paths, link targets, temporary names and
// writes. SplitRelativePath yields parts in the form Open takes. The object owns the descriptors
// Open returns: callers must not close them, and one for a subfolder is good only until Open
// succeeds for a different subfolder.
constexpr int DirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

TTargetFolder::TTargetFolder(const std::string& Root) : FRoot(Root.empty() ? "." : Root) {
  FRootFd = ::open(ToNativePath(FRoot).c_str(), DirFlags);
  if (FRootFd < 0)
    throw EZipError(zeIO, "Cannot open the folder \"" + FRoot + "\": " + std::strerror(errno));
}

TTargetFolder::~TTargetFolder() {
  if (FCachedFd >= 0) ::close(FCachedFd);
  if (FRootFd >= 0) ::close(FRootFd);
}

int TTargetFolder::Open(const std::vector<std::string>& Parts, bool Create) {
  if (Parts.empty()) return FRootFd;
  if (FCachedFd >= 0 && Parts == FCachedParts) return FCachedFd;
  int fd = FRootFd;
  std::string path = FRoot;
  for (const std::string& part : Parts) {
    path += "/" + part;
    // O_NOFOLLOW guards only the last component of a path, which is why each part gets its own
    // openat.
    int next = ::openat(fd, part.c_str(), DirFlags | O_NOFOLLOW);
    if (next < 0 && errno == ENOENT && Create) {
      // EEXIST means something else made the entry since the openat above; the second openat still
      // refuses it if it is a link.
      if (::mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
        int e = errno;
        if (fd != FRootFd) ::close(fd);
        throw EZipError(zeIO, "Cannot create the folder \"" + path + "\": " + std::strerror(e));
      }
      next = ::openat(fd, part.c_str(), DirFlags | O_NOFOLLOW);
    }
    // Saved first, because close may change errno.
    int e = errno;
    if (fd != FRootFd) ::close(fd);
    if (next < 0) {
      if (e == ELOOP || e == ENOTDIR)
        throw EZipError(zeUnsafe, "\"" + path + "\" is a symbolic link or not a folder");
      throw EZipError(zeIO, "Cannot open the folder \"" + path + "\": " + std::strerror(e));
    }
    fd = next;
  }
  // The old descriptor goes only after the whole walk succeeded, so a failed Open leaves the cache
  // usable.
  if (FCachedFd >= 0) ::close(FCachedFd);
  FCachedFd = fd;
  FCachedParts = Parts;
  return fd;
}

mode_t ProcessUmask() {
  static mode_t mask = [] {
    // The status file tells it without the set-and-restore race of umask().
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
      char line[256];
      unsigned value = 0;
      bool found = false;
      while (!found && std::fgets(line, sizeof line, f))
        found = std::sscanf(line, "Umask: %o", &value) == 1;
      std::fclose(f);
      if (found) return mode_t(value);
    }
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    // umask() tells the old mask only by setting a new one, so 022 is in force until the next
    // line.
    mode_t old = ::umask(022);
    ::umask(old);
    return old;
  }();
  return mask;
}

// Both slashes separate, and empty and "." parts are dropped: "a//./b" gives a, b. Any ".." fails,
// even in "a/../b"; Parts may then hold the parts before it. An empty path succeeds with no parts,
// which Open takes as the root.
bool SplitRelativePath(const std::string& Path, std::vector<std::string>& Parts) {
  Parts.clear();
  if (!Path.empty() && (Path[0] == '/' || Path[0] == '\\')) return false;
  std::string part;
  auto flush = [&] {
    bool ok = part != "..";
    if (!part.empty() && part != "." && ok) Parts.push_back(part);
    part.clear();
    return ok;
  };
  for (char c : Path) {
    if (c == '\0') return false;
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      part += c;
    }
  }
  return flush();
}

// Depth is how many leading ".." the target may have. With Depth 1, "../x" passes, while "../../x"
// and "a/../x" fail.
bool LinkStaysInside(const std::string& Target, size_t Depth) {
  if (Target.empty() || Target[0] == '/' || Target.find('\0') != std::string::npos) return false;
  size_t ups = 0;
  bool named = false;
  size_t start = 0;
  while (start <= Target.size()) {
    size_t end = Target.find('/', start);
    if (end == std::string::npos) end = Target.size();
    std::string part = Target.substr(start, end - start);
    if (part == "..") {
      // After a name, ".." would climb out of whatever that name resolves to.
      if (named) return false;
      ++ups;
    } else if (!part.empty() && part != ".") {
      named = true;
    }
    start = end + 1;
  }
  return ups <= Depth;
}

std::string TemporaryNameFor(const std::string& Name) {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = std::random_device{}() ^ uint64_t(::getpid()) << 32;
  // The multiplier is odd, so the low 48 bits kept below do not repeat within a process until the
  // counter has run through 2^48 values.
  uint64_t n = seed + counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
  char unique[20];
  std::snprintf(unique, sizeof unique, "%012llx", (unsigned long long)(n & 0xFFFFFFFFFFFFull));
  // At most 200 + 18 = 218 bytes, below the usual 255-byte limit for a file name.
  return "." + Name.substr(0, 200) + "." + unique + ".tmp";
}

bool WriteFileAt(int Fd, uint64_t Offset, const char* Data, size_t Count) {
  while (Count > 0) {
    ssize_t n = ::pwrite(Fd, Data, Count, off_t(Offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so one is supplied for the caller to report.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    Data += n;
    Offset += uint64_t(n);
    Count -= size_t(n);
  }
  return true;
}
