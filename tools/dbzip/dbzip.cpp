// dbzip: the database-bound archive on the command line, for scripts and machines
// without a display. It works on a database file, or on the database a
// connection string names (a PostgreSQL server's), through the connection, the
// table dataset and TMoxDbZip, as the demo window does: every change writes the
// row's ZIP column and its Files list together, in one transaction. A change that
// finds the row changed by another writer (or the database busy or being
// compacted) is made again on the row as it is then, a bounded number of times.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "db/connection/MoxAdoApi.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/connection/MoxAdoUtils.h"
#include "db/connection/MoxAdoXApi.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "tools/dbzip/DbzipSession.h"
#include "tools/zipcli/ZipCli.h"

// The usage, every command once (the manual page has a section for each).
const char* const Usage =
    "usage (DB is a database file, or a connection string such as\n"
    "       'Provider=PostgreSQL;Data Source=HOST[:PORT];Initial Catalog=NAME;User ID=USER',\n"
    "       whose password comes from ~/.pgpass or PGPASSFILE):\n"
    "  dbzip DB create\n"
    "  dbzip DB rows\n"
    "  dbzip DB store DIR-OR-ZIP [--desc TEXT] [--threads N] [-q]\n"
    "  dbzip DB add ID [--threads N] [-q] FILES...\n"
    "  dbzip DB remove ID NAMES...\n"
    "  dbzip DB delete ID\n"
    "  dbzip DB list ID [--tsv] [--verbose]\n"
    "  dbzip DB extract ID -d DIR [--paths] [-o|--overwrite] [-q] [NAMES...]\n"
    "  dbzip DB save ID FILE.zip\n"
    "  dbzip DB test ID|--all [-q]\n"
    "  dbzip DB find TEXT [--deleted]\n"
    "  dbzip DB history [ID] [--tsv]\n"
    "  dbzip DB history --purge [ID]\n"
    "  dbzip DB restore ID [NAMES...] [--at TIME] [-o|--overwrite]\n"
    "  dbzip DB undo ID\n"
    "  dbzip DB settings [NAME [VALUE]]\n"
    "  dbzip DB compact\n";

namespace {

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

TArgs Parse(int argc, char** argv) {
  if (argc < 3) UsageError(argc < 2 ? "missing database" : "missing command");
  TArgs a;
  a.Db = argv[1];
  a.Command = argv[2];
  bool options = true;
  for (int i = 3; i < argc; ++i) {
    std::string s = argv[i];
    auto value = [&](const char* What) {
      if (++i >= argc) UsageError(s + " needs " + What);
      return std::string(argv[i]);
    };
    if (options && s == "--")
      options = false;
    else if (options && s == "--tsv")
      a.Tsv = true;
    else if (options && s == "--verbose")
      a.Verbose = true;
    else if (options && s == "--paths")
      a.Paths = true;
    else if (options && (s == "-o" || s == "--overwrite"))
      a.Overwrite = true;
    else if (options && (s == "-q" || s == "--quiet"))
      a.Quiet = true;
    else if (options && s == "--all" && a.Command == "test")
      a.All = true;
    else if (options && s == "--purge" && a.Command == "history")
      a.Purge = true;
    else if (options && s == "--deleted" && a.Command == "find")
      a.All = true;
    else if (options && s == "--at" && a.Command == "restore") {
      a.At = value("a time");
      a.HasAt = true;
    } else if (options && s == "-d")
      a.Dir = value("a folder");
    else if (options && s == "--desc") {
      a.Desc = value("a text");
      a.HasDesc = true;
    } else if (options && s == "--threads" && (a.Command == "store" || a.Command == "add")) {
      a.Threads = StrToIntDef(value("a number"), -1);
      if (a.Threads < 0) UsageError("--threads needs a number (0: one per core)");
    } else if (options && s.size() > 1 && s[0] == '-' && a.Command != "find" && !IsDigit(s[1]))
      UsageError("unknown option " + s);
    else
      a.Words.push_back(s);
  }
  return a;
}

// Cuts Text to at most Max bytes without splitting a character.
std::string Truncated(const std::string& Text, size_t Max) {
  if (Text.size() <= Max) return Text;
  size_t n = Max;
  while (n > 0 && (static_cast<unsigned char>(Text[n]) & 0xC0) == 0x80) --n;
  return Text.substr(0, n);
}

// On a server: the database is made when it is missing (and the role may), and
// the table in it; a database that exists already gets the table only.
int CreateOnServer(const TArgs& A) {
  const std::string cs = ConnectionStringFor(A.Db);
  std::unique_ptr<Ado::Catalog> catalog = CoCatalog::Create();
  std::shared_ptr<Ado::Connection> c;
  try {
    c = catalog->Create(cs);
  } catch (const EOleException& E) {
    if (E.ErrorCode() != Ado::adErrDatabaseExists) throw;
    c = CoConnection::Create();
    c->Open(cs);
  }
  try {
    if (HasArchiveTable(*c) ||
        !c->OpenSchema(Ado::adSchemaTables,
                       Ado::VarArrayOf({Ado::Variant(), Ado::Variant(), Ado::Variant(TableName)}))
             ->IsEOF())
      throw Exception("The database already has a table " + std::string(TableName));
    c->Execute(TableDefinition);
  } catch (...) {
    c->Close();
    throw;
  }
  c->Close();
  return 0;
}

int Create(const TArgs& A) {
  CheckWords(A, 0, 0, "");
  if (IsConnectionString(A.Db)) return CreateOnServer(A);
  if (FileExists(A.Db) || DirectoryExists(A.Db)) throw Exception(A.Db + " already exists");
  std::unique_ptr<Ado::Catalog> catalog = CoCatalog::Create();
  std::shared_ptr<Ado::Connection> c = catalog->Create(ConnectionStringFor(A.Db));
  try {
    c->Execute(TableDefinition);
  } catch (...) {
    c->Close();
    DeleteFile(A.Db);
    throw;
  }
  c->Close();
  return 0;
}

int Rows(const TArgs& A) {
  CheckWords(A, 0, 0, "");
  TSession s(A.Db);
  s.Bind();
  std::printf("%s\t%s\t%s\t%s\n", "ID", "Desc", "Entries", "Size");
  for (s.Table.First(); !s.Table.Eof(); s.Table.Next()) {
    int64_t size = s.Zip.IsZipFile() ? s.Zip.ArchiveStream()->Size() : s.ZipField()->BlobSize();
    std::string entries = s.Zip.IsZipFile() ? IntToStr(s.Zip.Entries()->Count()) : size ? "-" : "0";
    std::printf("%lld\t%s\t%s\t%lld\n", (long long)s.CurrentId(),
                EscapedName(s.Table.FieldByName("Desc")->AsString()).c_str(), entries.c_str(),
                (long long)size);
  }
  return 0;
}

// An archive of the tree below Folder in a file that has no name (it goes with the
// stream), built before the database is touched.
std::shared_ptr<TFileStream> ArchiveOfTree(const std::string& Folder, const TArgs& A) {
  std::shared_ptr<TFileStream> file = OpenUnnamedFile({}, "dbzip");
  if (!file) throw Exception("Cannot create a temporary file in " + GetTempDir());
  file->WriteString(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  TMoxZip zip;
  zip.Open(file.get());  // an archive: it stays the caller's
  zip.SetMaxThreads(A.Threads);
  if (!A.Quiet) TellAdded(zip);
  // One batch, so that the files are packed side by side.
  zip.AddPaths(ListAdds({{Folder, ""}}, A.Quiet));
  zip.Close();
  return file;
}

int Store(const TArgs& A) {
  CheckWords(A, 1, 1, "folder or archive");
  const std::string source = ExcludeTrailingPathDelimiter(A.Words[0]);
  const bool folder = DirectoryExists(source);
  if (!folder && !FileExists(source)) throw Exception("File \"" + source + "\" not found!");
  std::shared_ptr<TStream> archive;
  if (folder) {
    archive = ArchiveOfTree(source, A);
  } else {
    TMoxZip probe;
    probe.Open(source);
    if (!probe.IsZipFile()) throw Exception(source + " is not a ZIP archive");
    probe.Close();
    archive = std::make_shared<TFileStream>(source, fmOpenRead | fmShareDenyWrite);
  }
  // The row, its archive and its file list in one transaction: a store that is
  // killed leaves no row at all.
  TSession s(A.Db);
  s.Bind();
  s.Table.Insert();
  s.Zip.PutArchive(archive);
  s.Table.FieldByName("Desc")->SetAsString(
      Truncated(A.HasDesc ? A.Desc : ExpandFileName(source), 255));
  s.Table.Post();
  std::printf("%lld\n", (long long)s.CurrentId());
  return 0;
}

int Add(const TArgs& A) {
  CheckWords(A, 2, SIZE_MAX, "files to add");
  const int64_t id = RowId(A.Words[0]);
  return WithRetries(A, [&](TSession& s) {
    s.OpenArchive(id);
    std::vector<std::pair<std::string, std::string>> named;
    for (size_t i = 1; i < A.Words.size(); ++i)
      named.emplace_back(A.Words[i], SafeRelativePath(A.Words[i]));
    s.Zip.SetMaxThreads(A.Threads);
    if (!A.Quiet) TellAdded(s.Zip);
    // One batch and one write for all the files; what was added before a failure
    // is stored.
    s.Zip.AddPaths(ListAdds(named, A.Quiet));
    return 0;
  });
}

int Remove(const TArgs& A) {
  CheckWords(A, 2, SIZE_MAX, "names to remove");
  const int64_t id = RowId(A.Words[0]);
  std::vector<std::string> names(A.Words.begin() + 1, A.Words.end());
  return WithRetries(A, [&](TSession& s) {
    s.OpenArchive(id);
    std::vector<int> list;
    for (int i = 0; i < s.Zip.Entries()->Count(); ++i)
      if (EntrySelected(*s.Zip.Entries()->Items(i), names)) list.push_back(i);
    if (list.empty()) throw Exception("No entry matches");
    s.Zip.Remove(list);
    return 0;
  });
}

int List(const TArgs& A) {
  CheckWords(A, 1, 1, "row ID");
  TSession s(A.Db);
  s.OpenArchive(RowId(A.Words[0]));
  PrintListing(s.Zip, A.Tsv, A.Verbose);
  return 0;
}

int Extract(const TArgs& A) {
  CheckWords(A, 1, SIZE_MAX, "row ID");
  TSession s(A.Db);
  s.OpenArchive(RowId(A.Words[0]));
  TExtractOptions o{A.Dir,  A.Paths, A.Overwrite, A.Quiet, {A.Words.begin() + 1, A.Words.end()},
                    "dbzip"};
  return ExtractEntries(s.Zip, o) ? 1 : 0;
}

int Save(const TArgs& A) {
  CheckWords(A, 2, 2, "row ID and file");
  TSession s(A.Db);
  const int64_t id = RowId(A.Words[0]);
  s.SeekRow(id);
  if (s.ZipField()->IsNull()) throw Exception("Row " + IntToStr(id) + " holds no archive");
  s.ZipField()->SaveToFile(A.Words[1]);
  return 0;
}

// Discards what it is given: testing needs the decoding, not the bytes.
class TNullStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t Count) override { return Count; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};

// Every entry of the current row's archive decoded with its CRC-32 checked; the
// problems found are told on standard error. Answers whether the row is sound.
bool TestRow(TSession& S, int64_t Id, bool Quiet) {
  const std::string row = "row " + IntToStr(Id);
  if (!S.Zip.IsZipFile()) {
    if (S.ZipField()->IsNull() || S.ZipField()->BlobSize() == 0) {
      if (!Quiet) std::cout << row << ": no archive\n";
      return true;
    }
    std::cerr << "dbzip: " << row << " holds no ZIP archive\n";
    return false;
  }
  int bad = 0;
  for (int i = 0; i < S.Zip.Entries()->Count(); ++i) {
    try {
      TNullStream sink;
      S.Zip.ExtractToStream(i, sink);
    } catch (const std::exception& ex) {
      std::cerr << "dbzip: " << row << ": " << ex.what() << "\n";
      ++bad;
    }
  }
  if (S.Zip.EntriesDamaged()) {
    std::cerr << "dbzip: " << row << ": the archive's directory is damaged\n";
    ++bad;
  }
  if (!bad && !Quiet) std::cout << row << ": ok (" << S.Zip.Entries()->Count() << " entries)\n";
  return bad == 0;
}

int Test(const TArgs& A) {
  CheckWords(A, A.All ? 0 : 1, A.All ? 0 : 1, "row ID or --all");
  TSession s(A.Db);
  std::vector<int64_t> bad;
  if (A.All) {
    s.Bind();
    for (s.Table.First(); !s.Table.Eof(); s.Table.Next())
      if (!TestRow(s, s.CurrentId(), A.Quiet)) bad.push_back(s.CurrentId());
  } else {
    const int64_t id = RowId(A.Words[0]);
    s.SeekRow(id);
    s.Bind();
    if (!TestRow(s, id, A.Quiet)) bad.push_back(id);
  }
  bool fileOk = true;
  // The embedded file checks its own pages; a server keeps its pages itself.
  if (s.Db.IsJet()) {
    std::shared_ptr<Ado::Recordset> check = s.Db.Connection()->Execute("PRAGMA quick_check");
    for (; !check->IsEOF(); check->MoveNext()) {
      std::string line = check->Fields().Item(0).Value().AsString();
      if (SameText(line, "ok")) continue;
      std::cerr << "dbzip: database file: " << line << "\n";
      fileOk = false;
    }
  }
  std::string rows;
  for (int64_t id : bad) rows += (rows.empty() ? "" : ", ") + IntToStr(id);
  if (!bad.empty())
    std::cout << "errors found in row" << (bad.size() > 1 ? "s " : " ") << rows << "\n";
  if (!fileOk) std::cout << "errors found in the database file\n";
  if (bad.empty() && fileOk) std::cout << "no errors in " << ShownName(A.Db) << "\n";
  return bad.empty() && fileOk ? 0 : 1;
}

int Find(const TArgs& A) {
  CheckWords(A, 1, 1, "text to find");
  const std::string text = AnsiLowerCase(A.Words[0]);
  TSession s(A.Db);
  for (s.Table.First(); !s.Table.Eof(); s.Table.Next()) {
    TStrings lines;
    lines.SetText(s.Table.FieldByName("Files")->AsString());
    for (int i = 0; i < lines.Count(); ++i)
      if (AnsiLowerCase(lines[i]).find(text) != std::string::npos)
        // In the form of stored names, as list, extract and remove take them.
        std::printf("%lld\t%s\n", (long long)s.CurrentId(),
                    EscapedName(StringReplace(lines[i], "\\", "/", rfReplaceAll)).c_str());
  }
  // Deleted files: the row they were in, the name, and when they went.
  if (A.All)
    for (const THistoryMatch& M : s.History->Find(A.Words[0]))
      std::printf("%lld\t%s\tdeleted %s\n", (long long)M.Item.RowID, EscapedName(M.Name).c_str(),
                  FormatDateTime("yyyy-mm-dd'T'hh:nn:ss", M.Item.At).c_str());
  return 0;
}

int Compact(const TArgs& A) {
  CheckWords(A, 0, 0, "");
  TMoxAdoDatabase db;
  std::string file = A.Db;
  if (IsConnectionString(A.Db)) {
    db.SetConnectionString(A.Db);
    file = db.DataSource();
  }
  // A server compacts its database in place; a file is compacted into a copy.
  if (!SameText(db.Provider(), "PostgreSQL") && !FileExists(file))
    throw Exception("File \"" + file + "\" not found!");
  db.CompactDatabase(file, "", "", "", "", "", "", "", false, false, "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TArgs a = Parse(argc, argv);
  try {
    if (a.Command == "create") return Create(a);
    if (a.Command == "rows") return Rows(a);
    if (a.Command == "store") return Store(a);
    if (a.Command == "add") return Add(a);
    if (a.Command == "remove") return Remove(a);
    if (a.Command == "list") return List(a);
    if (a.Command == "extract") return Extract(a);
    if (a.Command == "save") return Save(a);
    if (a.Command == "test") return Test(a);
    if (a.Command == "find") return Find(a);
    if (a.Command == "compact") return Compact(a);
    if (a.Command == "history") return History(a);
    if (a.Command == "restore") return Restore(a);
    if (a.Command == "undo") return Undo(a);
    if (a.Command == "delete") return DeleteRow(a);
    if (a.Command == "settings") return Settings(a);
    UsageError("unknown command " + a.Command);
  } catch (const std::exception& e) {
    std::cerr << "dbzip: " << e.what() << "\n";
    return 1;
  }
}
