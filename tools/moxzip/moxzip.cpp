// moxzip: the archive engine on the command line, for users, scripts and
// benchmarks. Every failure prints a message and ends with a non-zero status.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Masks.h"
#include "platform/rtl/SysUtils.h"
#include "zip/MoxZip.h"

namespace {

const char* Usage =
    "usage:\n"
    "  moxzip list ARCHIVE [--verbose] [--tsv]\n"
    "  moxzip extract ARCHIVE [-d DIR] [--paths] [-o|--overwrite] [-q] [NAMES...]\n"
    "  moxzip add ARCHIVE [--rebuild] [--temp] [--level 0-9|none|fast|normal|maximum] [-q] "
    "FILES...\n"
    "  moxzip remove ARCHIVE [--rebuild] NAMES...\n"
    "  moxzip comment ARCHIVE [TEXT]\n"
    "  moxzip test ARCHIVE [-q]\n";

struct TArgs {
  std::string Command, Archive, Dir = ".", Level;
  std::vector<std::string> Names;
  bool Verbose = false, Tsv = false, Paths = false, Overwrite = false, Quiet = false,
       Rebuild = false, Temp = false, HasText = false;
};

[[noreturn]] void UsageError(const std::string& Why) {
  std::cerr << "moxzip: " << Why << "\n" << Usage;
  std::exit(2);
}

TArgs Parse(int argc, char** argv) {
  TArgs a;
  if (argc < 2) UsageError("missing command");
  a.Command = argv[1];
  bool options = true;
  for (int i = 2; i < argc; ++i) {
    std::string s = argv[i];
    if (options && s == "--") {
      options = false;
    } else if (options && s == "--verbose") {
      a.Verbose = true;
    } else if (options && s == "--tsv") {
      a.Tsv = true;
    } else if (options && s == "--paths") {
      a.Paths = true;
    } else if (options && (s == "-o" || s == "--overwrite")) {
      a.Overwrite = true;
    } else if (options && (s == "-q" || s == "--quiet")) {
      a.Quiet = true;
    } else if (options && s == "--rebuild") {
      a.Rebuild = true;
    } else if (options && s == "--temp") {
      a.Temp = true;
    } else if (options && s == "-d") {
      if (++i >= argc) UsageError("-d needs a folder");
      a.Dir = argv[i];
    } else if (options && s == "--level") {
      if (++i >= argc) UsageError("--level needs a value");
      a.Level = argv[i];
    } else if (options && s.size() > 1 && s[0] == '-' &&
               !(a.Command == "comment" && !a.Archive.empty())) {
      UsageError("unknown option " + s);
    } else if (a.Archive.empty()) {
      a.Archive = s;
    } else {
      a.Names.push_back(s);
    }
  }
  if (a.Archive.empty()) UsageError("missing archive");
  return a;
}

// Names in listings stay on one line and one field.
std::string Escaped(const std::string& S) {
  std::string r;
  for (unsigned char c : S) {
    if (c == '\\')
      r += "\\\\";
    else if (c == '\t')
      r += "\\t";
    else if (c == '\n')
      r += "\\n";
    else if (c == '\r')
      r += "\\r";
    else if (c < 0x20 || c == 0x7F)
      r += "\\x" + IntToHex(c, 2);
    else
      r += char(c);
  }
  return r;
}

std::string MethodName(uint16_t M) {
  switch (M) {
    case 0:
      return "Stored";
    case 8:
      return "Deflated";
    case 9:
      return "Deflate64";
    case 12:
      return "BZip2";
    default:
      return "Method" + IntToStr(M);
  }
}

std::string AttrText(const TMoxZipEntriesEntry& E) {
  uint32_t a = E.ExternalAttributes();
  std::string dos;
  dos += (a & faDirectory) || E.Folder() ? 'd' : '-';
  dos += (a & faReadOnly) ? 'r' : '-';
  dos += (a & faHidden) ? 'h' : '-';
  dos += (a & faSysFile) ? 's' : '-';
  dos += (a & faArchive) ? 'a' : '-';
  if (E.MadeOnUnix() && (a >> 16)) {
    char mode[16];
    std::snprintf(mode, sizeof mode, " %06o", unsigned(a >> 16));
    dos += mode;
  }
  return dos;
}

bool Selected(const TMoxZipEntriesEntry& E, const std::vector<std::string>& Names) {
  if (Names.empty()) return true;
  for (const std::string& n : Names)
    if (E.FileName() == n || MatchesMask(E.FileName(), n)) return true;
  return false;
}

void OpenArchive(TMoxZip& Zip, const std::string& Name) {
  Zip.Open(Name);
  if (!Zip.IsZipFile()) throw Exception(Name + " is not a ZIP archive");
}

int List(const TArgs& A) {
  TMoxZip zip;
  OpenArchive(zip, A.Archive);
  TMoxZipEntries& entries = *zip.Entries();
  if (A.Tsv) {
    for (int i = 0; i < entries.Count(); ++i) {
      const TMoxZipEntriesEntry& e = *entries[i];
      std::cout << Escaped(e.FileName()) << '\t' << e.UnpackedSize() << '\t' << e.PackedSize()
                << '\t' << e.Method() << '\t' << IntToHex(e.CrcValue(), 8) << '\t'
                << e.ExternalAttributes() << '\t' << (e.Encrypted() ? 1 : 0) << '\t'
                << FormatDateTime("yyyy-mm-dd'T'hh:nn:ss", e.ModifiedTime()) << '\t'
                << Escaped(e.EntryComment()) << '\n';
    }
    return 0;
  }
  std::printf("%10s %10s %5s  %-19s  %-8s  %-8s  %-12s %s\n", "Length", "Size", "Ratio", "Date",
              "CRC-32", "Method", "Attr", "Name");
  uint64_t total = 0, packed = 0;
  for (int i = 0; i < entries.Count(); ++i) {
    const TMoxZipEntriesEntry& e = *entries[i];
    int ratio = e.UnpackedSize() ? int(100 - (100.0 * e.PackedSize()) / e.UnpackedSize()) : 0;
    std::printf("%10u %10u %4d%%  %-19s  %08X  %-8s  %-12s %s\n", e.UnpackedSize(), e.PackedSize(),
                ratio, FormatDateTime("yyyy-mm-dd hh:nn:ss", e.ModifiedTime()).c_str(),
                e.CrcValue(), MethodName(e.Method()).c_str(), AttrText(e).c_str(),
                Escaped(e.FileName()).c_str());
    if (A.Verbose && !e.EntryComment().empty())
      std::printf("%10s %s\n", "", Escaped(e.EntryComment()).c_str());
    total += e.UnpackedSize();
    packed += e.PackedSize();
  }
  std::printf("%10llu %10llu %29s  %d entries%s\n", (unsigned long long)total,
              (unsigned long long)packed, "", entries.Count(),
              zip.EntriesDamaged() ? " (damaged)" : "");
  if (A.Verbose && !zip.CommentBytes().empty()) std::printf("\n%s\n", zip.CommentBytes().c_str());
  return 0;
}

// The stored name as a path below the target folder: separators of either kind,
// no empty, "." or ".." parts, no drive, no NUL. Empty when nothing is left.
std::string SafeRelativePath(const std::string& Stored) {
  std::string out, part;
  auto flush = [&] {
    if (part.size() == 2 && part[1] == ':' && out.empty()) part.clear();  // a drive
    if (!part.empty() && part != "." && part != "..") out += (out.empty() ? "" : "/") + part;
    part.clear();
  };
  for (char c : Stored) {
    if (c == '/' || c == '\\')
      flush();
    else
      part += c == '\0' ? '_' : c;
  }
  flush();
  return out;
}

int Extract(const TArgs& A) {
  TMoxZip zip;
  OpenArchive(zip, A.Archive);
  zip.SetOverwriteAction(A.Overwrite ? oaOverwriteAll : oaSkip);
  if (!ForceDirectories(A.Dir)) throw Exception("Cannot create the folder " + A.Dir);
  std::string root = IncludeTrailingPathDelimiter(A.Dir);
  int failures = 0;
  for (int i = 0; i < zip.Entries()->Count(); ++i) {
    TMoxZipEntriesEntry& e = *zip.Entries()->Items(i);
    if (!Selected(e, A.Names)) continue;
    std::string rel = SafeRelativePath(e.FileName());
    if (!A.Paths) {
      if (e.Folder()) continue;
      size_t p = rel.rfind('/');
      if (p != std::string::npos) rel = rel.substr(p + 1);
    }
    if (rel.empty()) {
      std::cerr << "moxzip: skipped " << Escaped(e.FileName()) << ": no usable name\n";
      ++failures;
      continue;
    }
    std::string target = root + rel;
    try {
      if (e.Folder()) {
        zip.ExtractToFile(i, target);
        continue;
      }
      if (A.Paths && !ForceDirectories(ExtractFilePath(target)))
        throw Exception("Cannot create the folder " + ExtractFilePath(target));
      if (!A.Overwrite && FileExists(target)) {
        if (!A.Quiet) std::cerr << "  skipped (exists): " << rel << "\n";
        continue;
      }
      if (!A.Quiet) std::cerr << "  extracting: " << rel << "\n";
      zip.ExtractToFile(i, target);
    } catch (const std::exception& ex) {
      std::cerr << "moxzip: " << ex.what() << "\n";
      ++failures;
    }
  }
  return failures ? 1 : 0;
}

// Adds a file, or a folder with everything below it, under the path as given
// without ".", ".." and leading "/" parts.
void AddTree(TMoxZip& Zip, const std::string& Path, bool Quiet) {
  TSearchRec rec;
  if (!FindFile(Path, rec)) throw Exception("File \"" + Path + "\" not found!");
  std::string stored = SafeRelativePath(Path);
  if (!(rec.Attr & faDirectory)) {
    if (!Quiet) std::cerr << "  adding: " << stored << "\n";
    Zip.AddFile(Path, stored);
    return;
  }
  std::error_code ec;
  if (std::filesystem::is_symlink(Path, ec)) return;  // no loops through links
  if (!stored.empty() && Zip.Entries()->IndexOf(stored + "/") < 0) {
    TStringStream none;
    Zip.AddStream(stored + "/", faDirectory, none, rec.Time, rec.Mode);
  }
  std::string folder = IncludeTrailingPathDelimiter(Path);
  for (const TSearchRec& r : FindFiles(Path, "*", faAnyFile | faDirectory | faHidden))
    AddTree(Zip, folder + r.Name, Quiet);
}

TZipCompressionType ParseLevel(const std::string& L) {
  if (L.empty() || L == "maximum" || L == "9" || L == "8" || L == "7") return ctMaximum;
  if (L == "none" || L == "0") return ctNone;
  if (L == "fast" || L == "1" || L == "2" || L == "3") return ctFast;
  if (L == "superfast") return ctSuperFast;
  if (L == "normal" || L == "4" || L == "5" || L == "6") return ctNormal;
  UsageError("unknown level " + L);
}

int Add(const TArgs& A) {
  if (A.Names.empty()) UsageError("nothing to add");
  TZipCompressionType level = ParseLevel(A.Level);
  if (!FileExists(A.Archive)) {
    TFileStream f(A.Archive, fmCreate);
    f.WriteString(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  }
  TMoxZip zip;
  OpenArchive(zip, A.Archive);
  zip.SetCompressionType(level);
  zip.SetSaveMethod(A.Rebuild ? RebuildAll : FastSave);
  zip.SetUseTempFiles(A.Temp);
  zip.BeginUpdate();
  try {
    for (const std::string& n : A.Names) AddTree(zip, n, A.Quiet);
  } catch (...) {
    zip.EndUpdate();
    throw;
  }
  zip.EndUpdate();
  return 0;
}

int RemoveCmd(const TArgs& A) {
  if (A.Names.empty()) UsageError("nothing to remove");
  TMoxZip zip;
  OpenArchive(zip, A.Archive);
  zip.SetSaveMethod(A.Rebuild ? RebuildAll : FastSave);
  std::vector<int> list;
  for (int i = 0; i < zip.Entries()->Count(); ++i)
    if (Selected(*zip.Entries()->Items(i), A.Names)) list.push_back(i);
  if (list.empty()) throw Exception("No entry matches");
  zip.Remove(list);
  return 0;
}

int CommentCmd(const TArgs& A) {
  TMoxZip zip;
  OpenArchive(zip, A.Archive);
  if (A.Names.empty()) {
    std::cout << zip.CommentBytes();
    if (!zip.CommentBytes().empty() && zip.CommentBytes().back() != '\n') std::cout << '\n';
    return 0;
  }
  std::string text;
  for (size_t i = 0; i < A.Names.size(); ++i) text += (i ? " " : "") + A.Names[i];
  TStrings lines;
  lines.SetText(text);
  zip.SetComment(lines);
  return 0;
}

// Discards what it is given: testing needs the decoding, not the bytes.
class TNullStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t Count) override { return Count; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};

int TestCmd(const TArgs& A) {
  TMoxZip zip;
  OpenArchive(zip, A.Archive);
  int bad = 0;
  for (int i = 0; i < zip.Entries()->Count(); ++i) {
    TMoxZipEntriesEntry& e = *zip.Entries()->Items(i);
    try {
      TNullStream sink;
      zip.ExtractToStream(i, sink);
      if (!A.Quiet) std::cerr << "  OK: " << Escaped(e.FileName()) << "\n";
    } catch (const std::exception& ex) {
      std::cerr << "moxzip: " << ex.what() << "\n";
      ++bad;
    }
  }
  if (zip.EntriesDamaged()) {
    std::cerr << "moxzip: the archive's directory is damaged\n";
    ++bad;
  }
  std::cout << (bad ? "errors found in " : "no errors in ") << A.Archive << "\n";
  return bad ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  TArgs a = Parse(argc, argv);
  try {
    if (a.Command == "list") return List(a);
    if (a.Command == "extract") return Extract(a);
    if (a.Command == "add") return Add(a);
    if (a.Command == "remove") return RemoveCmd(a);
    if (a.Command == "comment") return CommentCmd(a);
    if (a.Command == "test") return TestCmd(a);
    UsageError("unknown command " + a.Command);
  } catch (const std::exception& e) {
    std::cerr << "moxzip: " << e.what() << "\n";
    return 1;
  }
}
