// dbzip: the database-bound archive on the command line, for scripts and machines
// without a display. It works on a database file through the connection, the
// table dataset and TMoxDbZip, as the demo window does: every change is written
// back into the row's ZIP column and the row's Files column is rewritten after it.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "db/connection/MoxAdoDatabase.h"
#include "db/connection/MoxAdoUtils.h"
#include "db/connection/MoxAdoXApi.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "tools/zipcli/ZipCli.h"

namespace {

const char* Usage =
    "usage:\n"
    "  dbzip DB create\n"
    "  dbzip DB rows\n"
    "  dbzip DB store DIR-OR-ZIP [--desc TEXT] [-q]\n"
    "  dbzip DB add ID [-q] FILES...\n"
    "  dbzip DB remove ID NAMES...\n"
    "  dbzip DB list ID [--tsv] [--verbose]\n"
    "  dbzip DB extract ID -d DIR [--paths] [-o|--overwrite] [-q] [NAMES...]\n"
    "  dbzip DB save ID FILE.zip\n"
    "  dbzip DB find TEXT\n"
    "  dbzip DB compact\n";

const char* TableName = "Table1";
const char* TableDefinition =
    "CREATE TABLE Table1 (ID COUNTER PRIMARY KEY, ZIP LONGBINARY, [Desc] TEXT(255), Files MEMO)";

struct TArgs {
  std::string Db, Command, Desc, Dir = ".";
  std::vector<std::string> Words;  // the operands after the command
  bool Tsv = false, Verbose = false, Paths = false, Overwrite = false, Quiet = false,
       HasDesc = false;
};

[[noreturn]] void UsageError(const std::string& Why) {
  std::cerr << "dbzip: " << Why << "\n" << Usage;
  std::exit(2);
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
    else if (options && s == "-d")
      a.Dir = value("a folder");
    else if (options && s == "--desc") {
      a.Desc = value("a text");
      a.HasDesc = true;
    } else if (options && s.size() > 1 && s[0] == '-' && a.Command != "find")
      UsageError("unknown option " + s);
    else
      a.Words.push_back(s);
  }
  return a;
}

std::string ConnectionStringFor(const std::string& File) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + QuoteConnectionValue(File);
}

int64_t RowId(const std::string& Text) {
  int64_t id = 0;
  if (!TryStrToInt64(Text, id) || id <= 0) UsageError("not a row ID: " + Text);
  return id;
}

// Cuts Text to at most Max bytes without splitting a character.
std::string Truncated(const std::string& Text, size_t Max) {
  if (Text.size() <= Max) return Text;
  size_t n = Max;
  while (n > 0 && (static_cast<unsigned char>(Text[n]) & 0xC0) == 0x80) --n;
  return Text.substr(0, n);
}

// The connection, the table, its data source and the archive component on one
// database file, wired as the demo window wires them. The archive component is
// bound only once a row has been chosen, so that seeking loads no archives.
class TSession {
 public:
  explicit TSession(const std::string& File) {
    Db.SetLoginPrompt(false);
    Db.SetConnectionString(ConnectionStringFor(File));
    Table.SetDatabase(&Db);
    Table.SetTableName(TableName);
    Source.SetDataSet(&Table);
    Zip.SetAutoPost(true);
    Zip.SetDataField("ZIP");
    Db.Open();
    Table.Open();
  }
  ~TSession() {
    try {
      Zip.SetDataSource(nullptr);
      Table.Close();
      Db.Close();
    } catch (const std::exception&) {
    }
  }

  void Bind() { Zip.SetDataSource(&Source); }
  int64_t CurrentId() { return Table.FieldByName("ID")->AsLargeInt(); }
  // Makes the row with this ID current; raises when there is none.
  void SeekRow(int64_t Id) {
    for (Table.First(); !Table.Eof(); Table.Next())
      if (CurrentId() == Id) return;
    throw Exception("There is no row with ID " + IntToStr(Id));
  }
  // The row's archive, bound and loaded; raises when the row holds none.
  void OpenArchive(int64_t Id) {
    SeekRow(Id);
    Bind();
    if (!Zip.IsZipFile()) throw Exception("Row " + IntToStr(Id) + " holds no ZIP archive");
  }
  // Rewrites the row's Files column from the archive's entries. The text is
  // taken first: the edit closes the archive until the post reloads it.
  void StoreFileList() {
    std::string text = Zip.FileNames()->Text();
    Table.Edit();
    Table.FieldByName("Files")->SetAsString(text);
    Table.Post();
  }
  TBlobField* ZipField() { return dynamic_cast<TBlobField*>(Table.FieldByName("ZIP")); }

  TMoxAdoDatabase Db;
  TMoxAdoTable Table;
  TDataSource Source;
  TMoxDbZip Zip;
};

void CheckWords(const TArgs& A, size_t Min, size_t Max, const char* What) {
  if (A.Words.size() < Min) UsageError(std::string("missing ") + What);
  if (A.Words.size() > Max) UsageError("too many operands");
}

int Create(const TArgs& A) {
  CheckWords(A, 0, 0, "");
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

int Store(const TArgs& A) {
  CheckWords(A, 1, 1, "folder or archive");
  const std::string source = ExcludeTrailingPathDelimiter(A.Words[0]);
  const bool folder = DirectoryExists(source);
  if (!folder && !FileExists(source)) throw Exception("File \"" + source + "\" not found!");
  if (!folder) {
    TMoxZip probe;
    probe.Open(source);
    if (!probe.IsZipFile()) throw Exception(source + " is not a ZIP archive");
  }
  TSession s(A.Db);
  s.Bind();
  s.Table.Insert();
  if (folder) {
    TStringStream empty(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    s.ZipField()->LoadFromStream(empty);
  } else {
    s.ZipField()->LoadFromFile(source);
  }
  s.Table.FieldByName("Desc")->SetAsString(
      Truncated(A.HasDesc ? A.Desc : ExpandFileName(source), 255));
  s.Table.Post();
  const int64_t id = s.CurrentId();
  if (folder) {
    if (!s.Zip.IsZipFile()) throw Exception("The new row's archive did not load");
    // One write-back for the whole tree.
    s.Zip.BeginUpdate();
    try {
      AddTree(s.Zip, source, "", A.Quiet);
    } catch (...) {
      s.Zip.EndUpdate();
      s.Table.Delete();  // no half-stored tree is left behind
      throw;
    }
    s.Zip.EndUpdate();
  }
  s.StoreFileList();
  std::printf("%lld\n", (long long)id);
  return 0;
}

int Add(const TArgs& A) {
  CheckWords(A, 2, SIZE_MAX, "files to add");
  TSession s(A.Db);
  s.OpenArchive(RowId(A.Words[0]));
  s.Zip.BeginUpdate();
  try {
    for (size_t i = 1; i < A.Words.size(); ++i)
      AddTree(s.Zip, A.Words[i], SafeRelativePath(A.Words[i]), A.Quiet);
  } catch (...) {
    // What was added before the failure is stored, with its file list.
    s.Zip.EndUpdate();
    s.StoreFileList();
    throw;
  }
  s.Zip.EndUpdate();
  s.StoreFileList();
  return 0;
}

int Remove(const TArgs& A) {
  CheckWords(A, 2, SIZE_MAX, "names to remove");
  TSession s(A.Db);
  s.OpenArchive(RowId(A.Words[0]));
  std::vector<std::string> names(A.Words.begin() + 1, A.Words.end());
  std::vector<int> list;
  for (int i = 0; i < s.Zip.Entries()->Count(); ++i)
    if (EntrySelected(*s.Zip.Entries()->Items(i), names)) list.push_back(i);
  if (list.empty()) throw Exception("No entry matches");
  s.Zip.Remove(list);
  s.StoreFileList();
  return 0;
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
  return 0;
}

int Compact(const TArgs& A) {
  CheckWords(A, 0, 0, "");
  if (!FileExists(A.Db)) throw Exception("File \"" + A.Db + "\" not found!");
  TMoxAdoDatabase db;
  db.CompactDatabase(A.Db, "", "", "", "", "", "", "", false, false, "");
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
    if (a.Command == "find") return Find(a);
    if (a.Command == "compact") return Compact(a);
    UsageError("unknown command " + a.Command);
  } catch (const std::exception& e) {
    std::cerr << "dbzip: " << e.what() << "\n";
    return 1;
  }
}
