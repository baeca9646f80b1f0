// The dbzip command: a database's rows as archives from the command line, its
// exit statuses, and extraction that stays inside the folder chosen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DbzipCommand.h"
#include "SqliteFile.h"
#include "TempDir.h"
#include "platform/rtl/FileUtils.h"
#include "zip/ZipTestUtil.h"

namespace {

// Fixture that starts each test with a new database file made by dbzip create in a temporary
// folder. File is the plain path, for opening the database directly with TSqliteFile, and Db is
// the same path quoted for a shell command. Both are initialised from members declared above them,
// so the order of declaration matters.
class DbzipTool : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Dbzip(Db + " create", &Out), 0) << Out; }

  TempDir Dir;
  // A name that must reach the connection as one value.
  std::string File = Dir / "my data;x.mdb";
  std::string Db = Quote(File);
  std::string Out;
};

// Follows one row through the commands, each step building on the one before: store, add, remove,
// save, then the saved file stored as row 2 and extracted. Moving a step changes the IDs and entry
// counts expected later.
TEST_F(DbzipTool, StoreListChangeSaveFindAndCompact) {
  ForceDirectories(Dir / "src/sub/empty");
  WriteFileBytes(Dir / "src/a.txt", "alpha\n");
  WriteFileBytes(Dir / "src/sub/readme.txt", SampleData(50000));
  ASSERT_EQ(Dbzip(Db + " store -q " + Quote(Dir / "src") + " --desc 'the tree'", &Out), 0) << Out;
  EXPECT_EQ(Out, "1\n");
  ASSERT_EQ(Dbzip(Db + " list 1 --tsv", &Out), 0) << Out;
  // The size follows the name: "alpha" and its line end are 6 bytes. Folders are listed as entries
  // of their own, with a slash at the end.
  for (const char* Name : {"a.txt\t6\t", "sub/\t", "sub/readme.txt\t50000\t", "sub/empty/\t"})
    EXPECT_TRUE(Contains(Out, Name)) << Name << " in " << Out;

  // The row, its archive and its file list are what another program reads.
  {
    TSqliteFile Raw(File);
    // Desc is quoted because DESC is an SQL keyword.
    EXPECT_EQ(Raw.Value("SELECT \"Desc\" FROM Table1 WHERE ID = 1"), "the tree");
    EXPECT_EQ(Raw.Value("SELECT Files FROM Table1 WHERE ID = 1"),
              "a.txt\r\nsub\\\r\nsub\\empty\\\r\nsub\\readme.txt\r\n");
  }
  ASSERT_EQ(Dbzip(Db + " rows", &Out), 0);
  // Four entries: a.txt, sub, sub/empty and sub/readme.txt.
  EXPECT_TRUE(Contains(Out, "1\tthe tree\t4\t")) << Out;

  WriteFileBytes(Dir / "new.txt", "new");
  ASSERT_EQ(
      Shell("cd " + Quote(Dir.Path()) + " && " + DBZIP_EXE + " " + Db + " add 1 -q new.txt", &Out),
      0)
      << Out;
  ASSERT_EQ(Dbzip(Db + " remove 1 a.txt", &Out), 0) << Out;
  ASSERT_EQ(Dbzip(Db + " find README", &Out), 0);
  EXPECT_EQ(Out, "1\tsub/readme.txt\n");
  // Finding nothing is no failure: the status stays 0 and the output is empty.
  ASSERT_EQ(Dbzip(Db + " find a.txt", &Out), 0);
  EXPECT_EQ(Out, "");

  ASSERT_EQ(Dbzip(Db + " save 1 " + Quote(Dir / "out.zip"), &Out), 0) << Out;
  {
    TSqliteFile Raw(File);
    // Saving must copy the column byte for byte, not write the archive anew.
    EXPECT_EQ(ReadFileBytes(Dir / "out.zip"), Raw.Value("SELECT ZIP FROM Table1 WHERE ID = 1"));
  }
  if (HavePeer("unzip")) {
    EXPECT_EQ(Shell("unzip -tq " + Quote(Dir / "out.zip"), &Out), 0) << Out;
  }
  // The saved archive stored again is a second row with the same bytes.
  ASSERT_EQ(Dbzip(Db + " store " + Quote(Dir / "out.zip"), &Out), 0) << Out;
  EXPECT_EQ(Out, "2\n");
  ASSERT_EQ(Dbzip(Db + " compact", &Out), 0) << Out;
  ASSERT_EQ(Dbzip(Db + " extract 2 -q --paths -d " + Quote(Dir / "tree"), &Out), 0) << Out;
  EXPECT_EQ(ReadFileBytes(Dir / "tree/sub/readme.txt"), SampleData(50000));
  EXPECT_EQ(ReadFileBytes(Dir / "tree/new.txt"), "new");
  EXPECT_TRUE(DirectoryExists(Dir / "tree/sub/empty"));
  EXPECT_FALSE(FileExists(Dir / "tree/a.txt"));
  // Without --paths the folder part of a name is dropped, so sub/readme.txt lands directly in
  // flat.
  ASSERT_EQ(Dbzip(Db + " extract 2 -q -d " + Quote(Dir / "flat"), &Out), 0) << Out;
  EXPECT_TRUE(FileExists(Dir / "flat/readme.txt"));
  ASSERT_EQ(Dbzip(Db + " rows", &Out), 0);
  // With no --desc, the row's description is the full path of the archive stored. The count is 4
  // once more: new.txt came and a.txt went.
  EXPECT_TRUE(Contains(Out, "2\t" + ExpandFileName(Dir / "out.zip") + "\t4\t")) << Out;
}

// Opening a named pipe for reading blocks until something opens it for writing, and nothing here
// does. A store that opened it would hang the test, so the pipe has to be left out and the rest
// stored with status 0.
TEST_F(DbzipTool, StoringATreeWithAPipeDoesNotWaitForIt) {
  ForceDirectories(Dir / "src");
  WriteFileBytes(Dir / "src/a.txt", "a");
  ASSERT_EQ(Shell("mkfifo " + Quote(Dir / "src/pipe")), 0);
  ASSERT_EQ(Dbzip(Db + " store -q " + Quote(Dir / "src"), &Out), 0) << Out;
  ASSERT_EQ(Dbzip(Db + " list 1 --tsv", &Out), 0);
  EXPECT_TRUE(Contains(Out, "a.txt\t")) << Out;
  EXPECT_FALSE(Contains(Out, "pipe")) << Out;
}

// Packing on several threads must not show in the result: entry order and compressed bytes have to
// match those of a single thread, for a new row and for an addition to an existing one.
TEST_F(DbzipTool, OneThreadOrManyStoreTheSameRowBytes) {
  // Mixed sizes, empty files and folders, a file past what a waiting file keeps
  // in memory.
  ForceDirectories(Dir / "src/empty");
  for (int d = 0; d < 4; ++d) ForceDirectories(Dir / ("src/d" + std::to_string(d)));
  // Every fifth file is empty, the others grow with the square of i: f1 has 40 bytes, f59 has 40 *
  // 59 * 59 = 139240 and goes to d3, as 59 % 4 is 3. The second argument varies with i too.
  for (int i = 0; i < 60; ++i)
    WriteFileBytes(Dir / ("src/d" + std::to_string(i % 4) + "/f" + std::to_string(i)),
                   SampleData(size_t(i % 5 == 0 ? 0 : 40 * i * i), uint32_t(i)));
  WriteFileBytes(Dir / "src/big.bin", SampleData(1 << 20, 7));
  ASSERT_EQ(Dbzip(Db + " store -q --threads 1 " + Quote(Dir / "src"), &Out), 0) << Out;
  ASSERT_EQ(Dbzip(Db + " store " + Quote(Dir / "src"), &Out), 0) << Out;
  // This run has no -q, so it names what it adds.
  EXPECT_TRUE(Contains(Out, "  adding: d3/f59\n")) << Out;
  TSqliteFile Raw(File);
  // Queries again on each call, so the same lambda sees the rows after the later adds.
  auto Row = [&](int Id) {
    return Raw.Value("SELECT ZIP FROM Table1 WHERE ID = " + std::to_string(Id));
  };
  ASSERT_TRUE(Row(1));
  // Keeps the comparison below from passing on two rows that are equal because little was stored
  // in them.
  EXPECT_GT(Row(1)->size(), size_t(500000));
  // Compared inside EXPECT_TRUE so that a failure does not print both archives.
  EXPECT_TRUE(Row(1) == Row(2));
  // The same tree added to both rows, the other way round.
  const std::string In = "cd " + Quote(Dir.Path()) + " && " + DBZIP_EXE + " " + Db;
  ASSERT_EQ(Shell(In + " add -q 1 src", &Out), 0) << Out;
  ASSERT_EQ(Shell(In + " add -q --threads 1 2 src", &Out), 0) << Out;
  EXPECT_GT(Row(1)->size(), size_t(1000000));
  EXPECT_TRUE(Row(1) == Row(2));
  EXPECT_EQ(Raw.Value("SELECT Files FROM Table1 WHERE ID = 1"),
            Raw.Value("SELECT Files FROM Table1 WHERE ID = 2"));
  // A thread count that is no number is an error in the command line, hence 2 and not 1.
  EXPECT_EQ(Dbzip(Db + " store --threads x " + Quote(Dir / "src"), &Out), 2);
}

// Entry names that climb or start at the root must not decide where a file is written, yet their
// data is still extracted, under the folder chosen.
TEST_F(DbzipTool, ExtractionStaysInsideTheFolder) {
  WriteFileBytes(Dir / "hostile.zip",
                 Craft({Stored("../up.txt", "u"), Stored("/abs.txt", "a"),
                        Stored("x/../../../x.txt", "x"), Stored("ok/fine.txt", "f")}));
  ASSERT_EQ(Dbzip(Db + " store " + Quote(Dir / "hostile.zip"), &Out), 0) << Out;
  // Two levels deep, so that the climbing names would still land inside Dir, where they can be
  // looked for. From deep/out, ../up.txt leads to deep/up.txt, and x/../../../x.txt goes into x,
  // back out, then up two levels to Dir/x.txt.
  ForceDirectories(Dir / "deep/out");
  // The exit status is left open here: the files on disk decide.
  Dbzip(Db + " extract 1 -q --paths -d " + Quote(Dir / "deep/out"), &Out);
  EXPECT_FALSE(FileExists(Dir / "deep/up.txt"));
  EXPECT_FALSE(FileExists(Dir / "up.txt"));
  EXPECT_FALSE(FileExists("/abs.txt"));
  EXPECT_FALSE(FileExists(Dir / "x.txt"));
  EXPECT_EQ(ReadFileBytes(Dir / "deep/out/ok/fine.txt"), "f");
  // The climbing part and the leading slash are dropped and the rest of the name is used inside
  // the folder.
  EXPECT_EQ(ReadFileBytes(Dir / "deep/out/up.txt"), "u");
  EXPECT_EQ(ReadFileBytes(Dir / "deep/out/abs.txt"), "a");
}

TEST_F(DbzipTool, FailuresAreReportedWithAStatus) {
  WriteFileBytes(Dir / "not.zip", "plain text");
  {
    TSqliteFile Raw(File);
    // A row whose ZIP is NULL, which becomes row 1 for the cases that need a row without an
    // archive.
    Raw.ExecBlob("INSERT INTO Table1 (ZIP) VALUES (?)", std::nullopt);
  }
  struct TCase {
    std::string Args;
    int Status;
    std::string Message;
  };
  // Status 2 means the command line itself was wrong, 1 that a well-formed command failed. A row
  // ID has to be plain decimal digits: 0x1, +1 and 1e0 are refused, not read as 1, so that a
  // mistyped ID cannot reach another row.
  const TCase Cases[] = {
      {Db + " create", 1, "already exists"},
      {Quote(Dir / "missing.mdb") + " rows", 1, "dbzip: "},
      {Db + " list 1", 1, "Row 1 holds no ZIP archive"},
      {Db + " save 1 " + Quote(Dir / "s.zip"), 1, "Row 1 holds no archive"},
      {Db + " list 7", 1, "There is no row with ID 7"},
      {Db + " list seven", 2, "not a row ID: seven"},
      {Db + " list 0x1", 2, "not a row ID: 0x1"},
      {Db + " list +1", 2, "not a row ID: +1"},
      {Db + " list -1", 2, "not a row ID: -1"},
      {Db + " list 1e0", 2, "not a row ID: 1e0"},
      {Db + " test", 2, "missing row ID or --all"},
      {Db + " store " + Quote(Dir / "not.zip"), 1, "is not a ZIP archive"},
      {Db + " store " + Quote(Dir / "none"), 1, "not found"},
      {Db + " frobnicate", 2, "unknown command frobnicate"},
      {Db + " list", 2, "missing row ID"},
      {Db + " rows --bogus", 2, "unknown option --bogus"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Args);
    EXPECT_EQ(Dbzip(C.Args + " 2>&1", &Out), C.Status);
    EXPECT_TRUE(Contains(Out, C.Message)) << Out;
  }
  // Nothing failed into a row.
  TSqliteFile Raw(File);
  // The one row is the NULL row inserted above; neither refused store added another.
  EXPECT_EQ(Raw.Value("SELECT COUNT(*) FROM Table1"), "1");
}

// Checks the file layout: the order of columns, the vacuum mode, and that changing a large archive
// neither scatters its pages nor leaves old copies in the file.
TEST_F(DbzipTool, NewDatabasesKeepTheArchiveLastAndDoNotGrowWithChanges) {
  TSqliteFile Raw(File);
  std::string Columns;
  for (int I = 0; I < 4; ++I)
    Columns += *Raw.Value("SELECT name FROM pragma_table_info('Table1') LIMIT 1 OFFSET " +
                          std::to_string(I)) +
               " ";
  // SQLite keeps a long row's tail on a chain of overflow pages. With ZIP last, the short columns
  // are reached without walking through the archive.
  EXPECT_EQ(Columns, "ID Desc Files ZIP ");
  // 2 is SQLite's incremental mode, where freed pages can be given back to the file system on
  // request.
  EXPECT_EQ(Raw.Value("PRAGMA auto_vacuum"), "2");
  std::string Big(8 << 20, '\0');
  uint32_t X = 5;
  // A simple generator with a fixed start gives the same 8 MiB on each run. The top byte is taken
  // because the low bits of such a generator repeat after short periods, and the unsigned
  // arithmetic wraps by definition.
  for (char& C : Big) C = char((X = X * 1103515245 + 12345) >> 24);
  WriteFileBytes(Dir / "big.zip", Craft({Stored("big.bin", Big)}));
  ASSERT_EQ(Dbzip(Db + " store " + Quote(Dir / "big.zip"), &Out), 0) << Out;
  const int64_t Before = FileSize(File);
  // Steps between the value's pages that are not to the next page: reading the
  // value's tail (every list) finds each next page without reading the one before
  // it only when they lie in order.
  const std::string Breaks =
      "SELECT COUNT(*) FROM (SELECT pageno - LAG(pageno) OVER (ORDER BY path) AS Step "
      "FROM dbstat WHERE name = 'Table1' AND pagetype = 'overflow') WHERE Step <> 1";
  bool HaveDbstat = true;
  try {
    // Run for its exception alone: dbstat is an optional part of SQLite, and without it the page
    // order goes unchecked.
    Raw.Value(Breaks);
  } catch (const std::exception&) {
    HaveDbstat = false;  // a build of SQLite without it
  }
  for (const char* Name : {"x.txt", "y.txt"}) {
    WriteFileBytes(Dir / Name, Name);
    ASSERT_EQ(Shell("cd " + Quote(Dir.Path()) + " && " + DBZIP_EXE + " " + Db + " add 1 -q " + Name,
                    &Out),
              0)
        << Out;
    if (HaveDbstat) {
      // Pages 10, 11, 12, 20, 21 would count as one break, the step from 12 to 20. The first page
      // has no page before it, so its step is NULL and not counted.
      EXPECT_LE(std::stoi(Raw.Value(Breaks).value_or("0")), 2) << "after adding " << Name;
    }
  }
  // The file starts a little above 8 MiB, so the limit is near 10 MiB. A second whole copy of the
  // archive left inside would bring it to about 16 MiB.
  EXPECT_LT(FileSize(File), Before + Before / 4);
  EXPECT_EQ(Raw.Value("SELECT Files FROM Table1 WHERE ID = 1"), "big.bin\r\nx.txt\r\ny.txt\r\n");
}

TEST_F(DbzipTool, ADatabaseWithoutTheArchiveTableIsToldSo) {
  const std::string Message =
      "This database has no archive table Table1 with ID, ZIP, Desc and Files";
  TSqliteFile Raw(File);
  Raw.Exec("ALTER TABLE Table1 RENAME TO Other");
  for (const char* Command : {" rows", " list 1", " add 1 x", " find x"}) {
    EXPECT_EQ(Dbzip(Db + Command, &Out), 1) << Command;
    EXPECT_TRUE(Contains(Out, Message)) << Out;
  }
  // A table with the right name but no Files column has to be refused in the same words as a
  // missing one.
  Raw.Exec("CREATE TABLE Table1 (ID INTEGER PRIMARY KEY, ZIP BLOB, \"Desc\" TEXT)");
  EXPECT_EQ(Dbzip(Db + " rows", &Out), 1);
  EXPECT_TRUE(Contains(Out, Message)) << Out;
}

TEST_F(DbzipTool, ExtractTakesNamesAndMasks) {
  WriteFileBytes(Dir / "in.zip",
                 Craft({Stored("a.txt", "a"), Stored("b.log", "b"), Stored("sub/c.txt", "c")}));
  ASSERT_EQ(Dbzip(Db + " store " + Quote(Dir / "in.zip"), &Out), 0) << Out;
  // The mask is quoted so that dbzip gets it and the shell does not expand it. It also has to
  // match c.txt inside sub.
  ASSERT_EQ(Dbzip(Db + " extract 1 -q --paths -d " + Quote(Dir / "o") + " '*.txt'", &Out), 0)
      << Out;
  EXPECT_TRUE(FileExists(Dir / "o/a.txt"));
  EXPECT_TRUE(FileExists(Dir / "o/sub/c.txt"));
  EXPECT_FALSE(FileExists(Dir / "o/b.log"));
  ASSERT_EQ(Dbzip(Db + " extract 1 -q -d " + Quote(Dir / "p") + " b.log", &Out), 0) << Out;
  EXPECT_EQ(ReadFileBytes(Dir / "p/b.log"), "b");
  EXPECT_FALSE(FileExists(Dir / "p/a.txt"));
  // Existing files stay unless -o.
  WriteFileBytes(Dir / "p/b.log", "mine");
  // Leaving an existing file alone counts as success, so only the content shows that it was
  // skipped.
  ASSERT_EQ(Dbzip(Db + " extract 1 -q -d " + Quote(Dir / "p") + " b.log", &Out), 0) << Out;
  EXPECT_EQ(ReadFileBytes(Dir / "p/b.log"), "mine");
  ASSERT_EQ(Dbzip(Db + " extract 1 -q -o -d " + Quote(Dir / "p") + " b.log", &Out), 0) << Out;
  EXPECT_EQ(ReadFileBytes(Dir / "p/b.log"), "b");
}

TEST_F(DbzipTool, TestDecodesEveryRowAndNamesTheBadOnes) {
  WriteFileBytes(Dir / "good.zip", Craft({Stored("g.txt", "good data")}));
  ASSERT_EQ(Dbzip(Db + " store " + Quote(Dir / "good.zip")), 0);
  ASSERT_EQ(Dbzip(Db + " store " + Quote(Dir / "good.zip")), 0);
  ASSERT_EQ(Dbzip(Db + " test 2", &Out), 0) << Out;
  EXPECT_TRUE(Contains(Out, "row 2: ok (1 entries)")) << Out;
  // Row 2's data no longer matches its CRC; row 1 stays sound.
  {
    TSqliteFile Raw(File);
    std::string Zip = *Raw.Value("SELECT ZIP FROM Table1 WHERE ID = 2");
    size_t At = Zip.find("good data");
    ASSERT_NE(At, std::string::npos);
    // One letter changes case, so the length and every offset in the archive still fit and the CRC
    // is the one thing that fails. This works because the entry's data lies uncompressed in the
    // archive, where find can locate it.
    Zip[At] = 'G';
    Raw.ExecBlob("UPDATE Table1 SET ZIP = ? WHERE ID = 2", Zip);
    // Becomes row 3: a value that is present but no archive, unlike a NULL.
    Raw.ExecBlob("INSERT INTO Table1 (ZIP) VALUES (?)", std::string("not an archive"));
  }
  // Testing one row by ID is not affected by damage in the others.
  EXPECT_EQ(Dbzip(Db + " test 1", &Out), 0) << Out;
  EXPECT_EQ(Dbzip(Db + " test 2", &Out), 1) << Out;
  EXPECT_TRUE(Contains(Out, "row 2: CRC error in g.txt")) << Out;
  // With --all a bad row does not end the run: row 3 is still reached after row 2 fails, and the
  // bad ones are summed up at the end.
  EXPECT_EQ(Dbzip(Db + " test --all", &Out), 1) << Out;
  EXPECT_TRUE(Contains(Out, "row 1: ok")) << Out;
  EXPECT_TRUE(Contains(Out, "row 3 holds no ZIP archive")) << Out;
  EXPECT_TRUE(Contains(Out, "errors found in rows 2, 3")) << Out;
}

TEST_F(DbzipTool, CompactionThroughALinkKeepsTheLinkTheModeAndNoLeftovers) {
  ForceDirectories(Dir / "real");
  ASSERT_TRUE(RenameFile(File, Dir / "real/db.mdb"));
  // File, and with it Db, now names a link to the moved database, so the commands below reach it
  // through the link.
  ASSERT_EQ(symlink((Dir / "real/db.mdb").c_str(), File.c_str()), 0);
  ASSERT_EQ(chmod((Dir / "real/db.mdb").c_str(), 0640), 0);
  // What a killed compaction leaves behind, and a file of another database.
  WriteFileBytes(Dir / "real/db.mdb.compact-0A1B2C3D.tmp", "left over");
  // Differs just in the database name before ".compact-", so a clean-up that matched the suffix
  // alone would delete it.
  WriteFileBytes(Dir / "real/other.mdb.compact-0A1B2C3D.tmp", "not ours");
  ASSERT_EQ(Dbzip(Db + " compact", &Out), 0) << Out;
  struct stat St;
  // lstat looks at the link itself. A compaction that renamed its new file over the path given
  // would have put a regular file here.
  ASSERT_EQ(lstat(File.c_str(), &St), 0);
  EXPECT_TRUE(S_ISLNK(St.st_mode));
  ASSERT_EQ(stat((Dir / "real/db.mdb").c_str(), &St), 0);
  // The compacted file must carry over the mode set above, not the one a newly created file would
  // get; the mask drops the file type bits.
  EXPECT_EQ(St.st_mode & 07777, 0640u);
  EXPECT_EQ(St.st_uid, getuid());
  EXPECT_FALSE(FileExists(Dir / "real/db.mdb.compact-0A1B2C3D.tmp"));
  EXPECT_TRUE(FileExists(Dir / "real/other.mdb.compact-0A1B2C3D.tmp"));
  EXPECT_EQ(Dbzip(Db + " rows", &Out), 0) << Out;
}

}  // namespace
