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
#include "tools/zipcli/ZipCli.h"
#include "zip/MoxZip.h"
#include "zip/ZipTree.h"

namespace {

// Parse turns the command line into one TArgs, and main hands it to the function of the named
// command, whose result is the exit status. Apart from repair, the commands open their archive
// through OpenArchive, which raises for a file that is no ZIP archive. Usage mistakes end with
// status 2 through UsageError; exceptions reach main and end with 1. Add makes its change as one
// batch that is cancelled on failure, and test and extract also answer 1 for problems they
// survived.
const char* Usage =
    "usage:\n"
    "  moxzip list ARCHIVE [--verbose] [--tsv]\n"
    "  moxzip extract ARCHIVE [-d DIR] [--paths] [-o|--overwrite] [-q] [NAMES...]\n"
    "  moxzip add ARCHIVE [--rebuild] [--temp] [--level 0-9|none|fast|normal|maximum] "
    "[--threads N] [-q] FILES...\n"
    "  moxzip remove ARCHIVE [--rebuild] NAMES...\n"
    "  moxzip comment ARCHIVE [TEXT]\n"
    "  moxzip test ARCHIVE [-q]\n"
    "  moxzip repair ARCHIVE\n";

struct TArgs {
  std::string Command, Archive, Dir = ".", Level;
  int Threads = 0;  // 0: one per core
  // The words after the archive: paths for add, names to select for extract and remove, pieces of
  // the text for comment.
  std::vector<std::string> Names;
  bool Verbose = false, Tsv = false, Paths = false, Overwrite = false, Quiet = false,
       Rebuild = false, Temp = false, HasText = false;
};

// std::exit runs no destructors of local objects and no catch blocks, so call this only before a
// command has something to close or undo.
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
    // After "--" every word is an operand, even one starting with a dash: "add a.zip -- -x.txt"
    // adds the file -x.txt.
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
    } else if (options && s == "--threads") {
      if (++i >= argc) UsageError("--threads needs a number");
      // The default of -1 sends text that is no number into the same refusal as a negative one,
      // while 0 passes.
      a.Threads = StrToIntDef(argv[i], -1);
      if (a.Threads < 0) UsageError("--threads needs a number (0: one per core)");
    } else if (options && s.size() > 1 && s[0] == '-' &&
               !(a.Command == "comment" && !a.Archive.empty())) {
      // A lone "-" is an operand. Once the archive of comment is known, unknown dashed words count
      // as its text, but the options recognised above are still taken as options.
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

void OpenArchive(TMoxZip& Zip, const std::string& Name) {
  Zip.Open(Name);
  if (!Zip.IsZipFile()) throw Exception(Name + " is not a ZIP archive");
}

int List(const TArgs& A) {
  TMoxZip zip;
  OpenArchive(zip, A.Archive);
  PrintListing(zip, A.Tsv, A.Verbose);
  return 0;
}

int Extract(const TArgs& A) {
  TMoxZip zip;
  OpenArchive(zip, A.Archive);
  // The options go by position, and swapping two of the flags would still compile.
  return ExtractEntries(zip, {A.Dir, A.Paths, A.Overwrite, A.Quiet, A.Names, "moxzip"}) ? 1 : 0;
}

// Digits are grouped, so 4, 5 and 6 all give ctNormal, and no level at all gives ctMaximum.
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
  // This must come before the archive is created: a bad level exits the program at once, and the
  // cleanup below would not run.
  TZipCompressionType level = ParseLevel(A.Level);
  // Remembered so that a failure deletes only an archive this run made, never one that was there
  // before.
  const bool created = !FileExists(A.Archive);
  if (created) {
    // An empty archive is just its end record: 4 signature bytes and 18 zeros, 22 in all. The
    // inner block closes the stream before the archive is opened by name.
    TFileStream f(A.Archive, fmCreate);
    f.WriteString(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  }
  TMoxZip zip;
  try {
    OpenArchive(zip, A.Archive);
    zip.SetCompressionType(level);
    zip.SetSaveMethod(A.Rebuild ? RebuildAll : FastSave);
    zip.SetUseTempFiles(A.Temp);
    zip.SetMaxThreads(A.Threads);
    // The whole command is one batch, so that its files are packed side by side.
    std::vector<std::pair<std::string, std::string>> named;
    for (const std::string& n : A.Names) named.emplace_back(n, StoredNameOfPath(n));
    // The files are listed before BeginUpdate, so a failure while listing leaves no batch to
    // cancel.
    const std::vector<TAddItem> items = ListAdds(named, A.Quiet);
    if (!A.Quiet) TellAdded(zip);
    zip.BeginUpdate();
    try {
      zip.AddPaths(items);
    } catch (...) {
      // One command, one change: a failure leaves the archive as it was.
      zip.CancelUpdate();
      throw;
    }
    zip.EndUpdate();
  } catch (...) {
    // The archive is closed first so that its file is no longer in use when it is deleted.
    zip.Close();
    if (created) DeleteFile(A.Archive);
    throw;
  }
  return 0;
}

int RemoveCmd(const TArgs& A) {
  if (A.Names.empty()) UsageError("nothing to remove");
  TMoxZip zip;
  OpenArchive(zip, A.Archive);
  zip.SetSaveMethod(A.Rebuild ? RebuildAll : FastSave);
  // Indexes are gathered first and removed in one call; removing inside the loop could shift the
  // entries still to be visited.
  std::vector<int> list;
  for (int i = 0; i < zip.Entries()->Count(); ++i)
    if (EntrySelected(*zip.Entries()->Items(i), A.Names)) list.push_back(i);
  if (list.empty()) throw Exception("No entry matches");
  zip.Remove(list);
  return 0;
}

int CommentCmd(const TArgs& A) {
  TMoxZip zip;
  OpenArchive(zip, A.Archive);
  if (A.Names.empty()) {
    std::cout << zip.CommentBytes();
    // A line end is added only where the comment lacks one, and an empty comment prints nothing.
    if (!zip.CommentBytes().empty() && zip.CommentBytes().back() != '\n') std::cout << '\n';
    return 0;
  }
  std::string text;
  // The words are joined by single spaces. An explicit empty argument makes Names hold one empty
  // string, so the comment is set to empty text instead of being printed.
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
  // The full Count is reported as written, since a smaller number would look like a short write.
  int64_t Write(const void*, int64_t Count) override { return Count; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};

int TestCmd(const TArgs& A) {
  TMoxZip zip;
  OpenArchive(zip, A.Archive);
  int bad = 0;
  for (int i = 0; i < zip.Entries()->Count(); ++i) {
    TMoxZipEntriesEntry& e = *zip.Entries()->Items(i);
    // The try is inside the loop, so one bad entry is counted and the rest are still tested.
    try {
      TNullStream sink;
      zip.ExtractToStream(i, sink);
      if (!A.Quiet) std::cerr << "  OK: " << EscapedName(e.FileName()) << "\n";
    } catch (const std::exception& ex) {
      std::cerr << "moxzip: " << ex.what() << "\n";
      ++bad;
    }
  }
  // A damaged directory counts as an error even when each listed entry decodes.
  if (zip.EntriesDamaged()) {
    std::cerr << "moxzip: the archive's directory is damaged (moxzip repair rewrites it)\n";
    ++bad;
  }
  // The verdict alone goes to standard output, even with -q; the lines for single entries go to
  // standard error.
  std::cout << (bad ? "errors found in " : "no errors in ") << A.Archive << "\n";
  // The count itself would not do as a status: usually only its low 8 bits survive, so 256 errors
  // would look like 0.
  return bad ? 1 : 0;
}

int RepairCmd(const TArgs& A) {
  TMoxZip zip;
  // Repair gets the name directly, because OpenArchive would refuse a file too damaged to be
  // recognised. Dropped entries are reported but leave the status at 0.
  std::vector<std::string> dropped = zip.Repair(A.Archive);
  for (const std::string& n : dropped)
    std::cerr << "moxzip: dropped " << EscapedName(n) << ": its data is cut off\n";
  std::cout << "repaired " << A.Archive << ": " << zip.Entries()->Count() << " entries\n";
  return 0;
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
    if (a.Command == "repair") return RepairCmd(a);
    // Reached only with an archive given, as Parse reports a missing one first.
    UsageError("unknown command " + a.Command);
  } catch (const std::exception& e) {
    std::cerr << "moxzip: " << e.what() << "\n";
    return 1;
  }
}
