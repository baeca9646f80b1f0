/*
 * Wraps POSIX file calls and handles path text, accepting either slash and converting names to
 * forward slashes before they reach the system. Queries about a file share one stat helper, and
 * its mode bits plus a leading dot in the name yield the attribute flags. Failed system calls show
 * up in return values: false, -1, an empty string or list, or an errno value. The path functions
 * work on text alone, except that making a relative name absolute asks for the current directory.
 */
#include "platform/rtl/FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/rtl/Masks.h"

namespace {

// Answers &st or null, so callers can test and read in one expression. stat follows symbolic
// links: a link is described by its target, and a dangling one counts as missing.
struct stat* Stat(std::string_view Name, struct stat& st) {
  if (Name.empty()) return nullptr;
  return ::stat(ToNativePath(Name).c_str(), &st) == 0 ? &st : nullptr;
}

int AttrOf(const std::string& name, const struct stat& st) {
  int a = 0;
  if (S_ISDIR(st.st_mode))
    a |= faDirectory;
  else if (S_ISREG(st.st_mode))
    a |= faArchive;
  // The owner's write bit alone decides: mode 0464 is still read-only although the group may
  // write.
  if (!(st.st_mode & S_IWUSR)) a |= faReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= faHidden;
  return a;
}

TDateTime MTimeOf(const struct stat& st) {
  return UnixToDateTime(st.st_mtim.tv_sec);
}

std::string UniqueSuffix() {
  // One generator per thread: threads that make temporary files at the same time
  // (the workers of a batch add) must not share its state.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  uint64_t v = rng();
  // Takes four bits per digit, lowest first, so the low 32 bits of v are used and a final byte
  // 0x2F starts the suffix with "F2".
  for (int i = 0; i < 8; ++i) {
    s += digits[v & 15];
    v >>= 4;
  }
  return s;
}

}  // namespace

std::string ToNativePath(std::string_view Path) {
  std::string r(Path);
  std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

bool IsPathDelimiter(char C) {
  return C == '/' || C == '\\';
}

bool FileExists(std::string_view FileName) {
  struct stat st;
  return Stat(FileName, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view Directory) {
  struct stat st;
  return Stat(Directory, st) && S_ISDIR(st.st_mode);
}

int FileGetAttr(std::string_view FileName) {
  struct stat st;
  if (!Stat(FileName, st)) return -1;
  // Without dropping the trailing delimiter, "/home/.cfg/" would give an empty name and lose
  // faHidden.
  return AttrOf(ExtractFileName(ExcludeTrailingPathDelimiter(FileName)), st);
}

int FileSetAttr(std::string_view FileName, int Attr) {
  struct stat st;
  if (!Stat(FileName, st)) return errno ? errno : ENOENT;
  mode_t mode = st.st_mode & 07777;
  // Setting read-only clears all three write bits, but unsetting it gives back the owner's alone:
  // 0666 becomes 0444, then 0644. Other flags in Attr are ignored.
  if (Attr & faReadOnly)
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  if (::chmod(ToNativePath(FileName).c_str(), mode) != 0) return errno;
  return 0;
}

int FileGetMode(std::string_view FileName) {
  struct stat st;
  return Stat(FileName, st) ? static_cast<int>(st.st_mode) : -1;
}

bool FileSetMode(std::string_view FileName, int Mode) {
  // The mask drops the file type bits, so a value from FileGetMode can be passed back: 0100644
  // becomes 0644.
  return ::chmod(ToNativePath(FileName).c_str(), static_cast<mode_t>(Mode & 07777)) == 0;
}

bool FileAge(std::string_view FileName, TDateTime& FileDateTime) {
  struct stat st;
  if (!Stat(FileName, st)) return false;
  FileDateTime = MTimeOf(st);
  return true;
}

bool FileSetDate(std::string_view FileName, TDateTime FileDateTime) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; just the modification time changes.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = DateTimeToUnix(FileDateTime);
  times[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, ToNativePath(FileName).c_str(), times, 0) == 0;
}

int64_t FileSize(std::string_view FileName) {
  struct stat st;
  return Stat(FileName, st) ? static_cast<int64_t>(st.st_size) : -1;
}

std::vector<TSearchRec> FindFiles(std::string_view Directory, std::string_view Mask, int Attr) {
  std::vector<TSearchRec> out;
  std::string dir = ToNativePath(Directory);
  // Must precede the delimiter step below, which would turn an empty name into PathDelim alone.
  if (dir.empty()) dir = ".";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  std::string base = IncludeTrailingPathDelimiter(dir);
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // Skips entries that vanished since readdir and links whose target is missing.
    if (::stat((base + name).c_str(), &st) != 0) continue;
    int a = AttrOf(name, st);
    // Attr admits extra kinds rather than selecting: 0 lists visible non-directories, faDirectory
    // and faHidden add theirs, and other bits have no effect.
    if ((a & faDirectory) && !(Attr & faDirectory)) continue;
    if ((a & faHidden) && !(Attr & faHidden)) continue;
    // "*.*" means everything here, including names without a dot such as "Makefile".
    if (!Mask.empty() && Mask != "*" && Mask != "*.*" && !MatchesMask(name, Mask)) continue;
    TSearchRec r;
    r.Name = name;
    r.Attr = a;
    r.Size = static_cast<int64_t>(st.st_size);
    r.Time = MTimeOf(st);
    r.Mode = static_cast<int>(st.st_mode);
    out.push_back(std::move(r));
  }
  ::closedir(d);
  // readdir promises no order; sorting by byte value makes results repeatable, with "B" before
  // "a".
  std::sort(out.begin(), out.end(),
            [](const TSearchRec& a, const TSearchRec& b) { return a.Name < b.Name; });
  return out;
}

bool FindFile(std::string_view FileName, TSearchRec& Rec) {
  struct stat st;
  if (!Stat(FileName, st)) return false;
  Rec.Name = ExtractFileName(ExcludeTrailingPathDelimiter(FileName));
  Rec.Attr = AttrOf(Rec.Name, st);
  Rec.Size = static_cast<int64_t>(st.st_size);
  Rec.Time = MTimeOf(st);
  Rec.Mode = static_cast<int>(st.st_mode);
  return true;
}

bool CreateDir(std::string_view Dir) {
  return ::mkdir(ToNativePath(Dir).c_str(), 0777) == 0;
}
bool RemoveDir(std::string_view Dir) {
  return ::rmdir(ToNativePath(Dir).c_str()) == 0;
}

bool ForceDirectories(std::string_view Dir) {
  std::string d = ExcludeTrailingPathDelimiter(ToNativePath(Dir));
  if (d.empty()) return false;
  if (DirectoryExists(d)) return true;
  std::string parent = ExtractFileDir(d);
  // Creates the parents first: "a/b/c" makes "a", then "a/b". The test against d ends the
  // recursion at the root, whose parent is itself.
  if (!parent.empty() && parent != d && !ForceDirectories(parent)) return false;
  // The second check accepts a directory that someone else created in the meantime.
  return CreateDir(d) || DirectoryExists(d);
}

bool DeleteFile(std::string_view FileName) {
  return !FileName.empty() && ::unlink(ToNativePath(FileName).c_str()) == 0;
}

bool RenameFile(std::string_view OldName, std::string_view NewName) {
  // As rename does, this replaces an existing file of the new name and fails across file systems.
  return ::rename(ToNativePath(OldName).c_str(), ToNativePath(NewName).c_str()) == 0;
}

std::string GetCurrentDir() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

bool SetCurrentDir(std::string_view Dir) {
  return ::chdir(ToNativePath(Dir).c_str()) == 0;
}

std::string ExtractFilePath(std::string_view FileName) {
  size_t p = FileName.find_last_of("/\\");
  return p == std::string_view::npos ? std::string() : std::string(FileName.substr(0, p + 1));
}

std::string ExtractFileDir(std::string_view FileName) {
  size_t p = FileName.find_last_of("/\\");
  if (p == std::string_view::npos) return {};
  if (p == 0) return std::string(FileName.substr(0, 1));  // the root stays "/"
  return std::string(FileName.substr(0, p));
}

std::string ExtractFileName(std::string_view FileName) {
  size_t p = FileName.find_last_of("/\\");
  return std::string(p == std::string_view::npos ? FileName : FileName.substr(p + 1));
}

std::string ExtractFileExt(std::string_view FileName) {
  // Searching for dot and delimiters together keeps a folder's dot out: "dir.d/file" has no
  // extension. A name like ".profile" is all extension.
  size_t p = FileName.find_last_of("./\\");
  if (p == std::string_view::npos || FileName[p] != '.') return {};
  return std::string(FileName.substr(p));
}

std::string ChangeFileExt(std::string_view FileName, std::string_view Extension) {
  size_t p = FileName.find_last_of("./\\");
  std::string base(FileName);
  // Extension brings its own dot: "a.txt" with ".bak" gives "a.bak", and a name without an
  // extension just gets it appended.
  if (p != std::string_view::npos && FileName[p] == '.') base.resize(p);
  return base + std::string(Extension);
}

std::string IncludeTrailingPathDelimiter(std::string_view Path) {
  std::string r(Path);
  if (r.empty() || !IsPathDelimiter(r.back())) r += PathDelim;
  return r;
}

// Strips repeated delimiters but keeps the last character, so "/a//" becomes "/a" and "/" stays
// the root.
std::string ExcludeTrailingPathDelimiter(std::string_view Path) {
  std::string r(Path);
  while (r.size() > 1 && IsPathDelimiter(r.back())) r.pop_back();
  return r;
}

// Resolves by text without following links: "/a/./b/../c/" becomes "/a/c/", and ".." at the root
// is dropped.
std::string ExpandFileName(std::string_view FileName) {
  std::string p = ToNativePath(FileName);
  if (p.empty() || p[0] != '/') p = IncludeTrailingPathDelimiter(GetCurrentDir()) + p;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string seg = p.substr(i, j - i);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string r;
  for (const std::string& s : parts) r += "/" + s;
  if (r.empty()) r = "/";
  if (p.size() > 1 && p.back() == '/' && r != "/") r += '/';
  return r;
}

std::string ProgramDir() {
  char buf[PATH_MAX];
  // readlink writes no terminator, so one byte is held back for it.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return IncludeTrailingPathDelimiter(GetCurrentDir());
  buf[n] = 0;
  return ExtractFilePath(buf);
}

std::string GetTempDir() {
  const char* t = std::getenv("TMPDIR");
  std::string dir = (t && *t) ? t : "/tmp";
  return IncludeTrailingPathDelimiter(dir);
}

std::string CreateTempFile(std::string_view Dir, std::string_view Prefix) {
  std::string dir = Dir.empty() ? GetTempDir() : IncludeTrailingPathDelimiter(ToNativePath(Dir));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = dir + std::string(Prefix) + UniqueSuffix() + ".tmp";
    // O_EXCL refuses an existing name, so the file is newly made. It stays on disk, empty and
    // closed, for the caller to use and delete.
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    // A name collision is worth another try; other errors would just repeat.
    if (errno != EEXIST) return {};
  }
  return {};
}

std::string CreateTempDir(std::string_view Prefix) {
  std::string tmpl = GetTempDir() + std::string(Prefix) + "XXXXXX";
  // mkdtemp overwrites the X characters in place, hence a writable, terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!::mkdtemp(buf.data())) return {};
  return std::string(buf.data());
}
