// The dbzip command: a database's rows as archives from the command line, its
// exit statuses, and extraction that stays inside the folder chosen.
#include <gtest/gtest.h>

#include "SqliteFile.h"
#include "TempDir.h"
#include "platform/rtl/FileUtils.h"
#include "zip/ZipTestUtil.h"

namespace {

int Dbzip(const std::string& Args, std::string* Output = nullptr) {
  return Shell(std::string(DBZIP_EXE) + " " + Args, Output);
}

bool Contains(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

class DbzipTool : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Dbzip(Db + " create", &Out), 0) << Out; }

  TempDir Dir;
  // A name that must reach the connection as one value.
  std::string File = Dir / "my data;x.mdb";
  std::string Db = Quote(File);
  std::string Out;
};

TEST_F(DbzipTool, StoreListChangeSaveFindAndCompact) {
  ForceDirectories(Dir / "src/sub/empty");
  WriteFileBytes(Dir / "src/a.txt", "alpha\n");
  WriteFileBytes(Dir / "src/sub/readme.txt", SampleData(50000));
  ASSERT_EQ(Dbzip(Db + " store -q " + Quote(Dir / "src") + " --desc 'the tree'", &Out), 0) << Out;
  EXPECT_EQ(Out, "1\n");
  ASSERT_EQ(Dbzip(Db + " list 1 --tsv", &Out), 0) << Out;
  for (const char* Name : {"a.txt\t6\t", "sub/\t", "sub/readme.txt\t50000\t", "sub/empty/\t"})
    EXPECT_TRUE(Contains(Out, Name)) << Name << " in " << Out;

  // The row, its archive and its file list are what another program reads.
  {
    TSqliteFile Raw(File);
    EXPECT_EQ(Raw.Value("SELECT \"Desc\" FROM Table1 WHERE ID = 1"), "the tree");
    EXPECT_EQ(Raw.Value("SELECT Files FROM Table1 WHERE ID = 1"),
              "a.txt\r\nsub\\\r\nsub\\empty\\\r\nsub\\readme.txt\r\n");
  }
  ASSERT_EQ(Dbzip(Db + " rows", &Out), 0);
  EXPECT_TRUE(Contains(Out, "1\tthe tree\t4\t")) << Out;

  WriteFileBytes(Dir / "new.txt", "new");
  ASSERT_EQ(
      Shell("cd " + Quote(Dir.Path()) + " && " + DBZIP_EXE + " " + Db + " add 1 -q new.txt", &Out),
      0)
      << Out;
  ASSERT_EQ(Dbzip(Db + " remove 1 a.txt", &Out), 0) << Out;
  ASSERT_EQ(Dbzip(Db + " find README", &Out), 0);
  EXPECT_EQ(Out, "1\tsub/readme.txt\n");
  ASSERT_EQ(Dbzip(Db + " find a.txt", &Out), 0);
  EXPECT_EQ(Out, "");

  ASSERT_EQ(Dbzip(Db + " save 1 " + Quote(Dir / "out.zip"), &Out), 0) << Out;
  {
    TSqliteFile Raw(File);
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
  ASSERT_EQ(Dbzip(Db + " extract 2 -q -d " + Quote(Dir / "flat"), &Out), 0) << Out;
  EXPECT_TRUE(FileExists(Dir / "flat/readme.txt"));
  ASSERT_EQ(Dbzip(Db + " rows", &Out), 0);
  EXPECT_TRUE(Contains(Out, "2\t" + ExpandFileName(Dir / "out.zip") + "\t4\t")) << Out;
}

TEST_F(DbzipTool, StoringATreeWithAPipeDoesNotWaitForIt) {
  ForceDirectories(Dir / "src");
  WriteFileBytes(Dir / "src/a.txt", "a");
  ASSERT_EQ(Shell("mkfifo " + Quote(Dir / "src/pipe")), 0);
  ASSERT_EQ(Dbzip(Db + " store -q " + Quote(Dir / "src"), &Out), 0) << Out;
  ASSERT_EQ(Dbzip(Db + " list 1 --tsv", &Out), 0);
  EXPECT_TRUE(Contains(Out, "a.txt\t")) << Out;
  EXPECT_FALSE(Contains(Out, "pipe")) << Out;
}

TEST_F(DbzipTool, ExtractionStaysInsideTheFolder) {
  WriteFileBytes(Dir / "hostile.zip",
                 Craft({Stored("../up.txt", "u"), Stored("/abs.txt", "a"),
                        Stored("x/../../../x.txt", "x"), Stored("ok/fine.txt", "f")}));
  ASSERT_EQ(Dbzip(Db + " store " + Quote(Dir / "hostile.zip"), &Out), 0) << Out;
  ForceDirectories(Dir / "deep/out");
  Dbzip(Db + " extract 1 -q --paths -d " + Quote(Dir / "deep/out"), &Out);
  EXPECT_FALSE(FileExists(Dir / "deep/up.txt"));
  EXPECT_FALSE(FileExists(Dir / "up.txt"));
  EXPECT_FALSE(FileExists("/abs.txt"));
  EXPECT_FALSE(FileExists(Dir / "x.txt"));
  EXPECT_EQ(ReadFileBytes(Dir / "deep/out/ok/fine.txt"), "f");
  EXPECT_EQ(ReadFileBytes(Dir / "deep/out/up.txt"), "u");
  EXPECT_EQ(ReadFileBytes(Dir / "deep/out/abs.txt"), "a");
}

TEST_F(DbzipTool, FailuresAreReportedWithAStatus) {
  WriteFileBytes(Dir / "not.zip", "plain text");
  {
    TSqliteFile Raw(File);
    Raw.ExecBlob("INSERT INTO Table1 (ZIP) VALUES (?)", std::nullopt);
  }
  struct TCase {
    std::string Args;
    int Status;
    std::string Message;
  };
  const TCase Cases[] = {
      {Db + " create", 1, "already exists"},
      {Quote(Dir / "missing.mdb") + " rows", 1, "dbzip: "},
      {Db + " list 1", 1, "Row 1 holds no ZIP archive"},
      {Db + " save 1 " + Quote(Dir / "s.zip"), 1, "Row 1 holds no archive"},
      {Db + " list 7", 1, "There is no row with ID 7"},
      {Db + " list seven", 2, "not a row ID: seven"},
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
  EXPECT_EQ(Raw.Value("SELECT COUNT(*) FROM Table1"), "1");
}

}  // namespace
