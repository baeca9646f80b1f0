// dbzip on a store of the PostgreSQL test server, named by a connection string
// where a file name was: the commands, their failures, writers adding to one row
// at once, and stores, adds and deletes kept in the history killed with a real
// signal. The connection strings hold no password: the server's come from
// PGPASSFILE, as they should.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "DbZipTestUtil.h"
#include "DbzipCommand.h"
#include "KillAfter.h"
#include "RawStore.h"
#include "TempDir.h"
#include "TestStore.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/FileUtils.h"
#include "zip/ZipTestUtil.h"

namespace {

using Names = std::vector<std::string>;

// Fixture that gives each test its own PostgreSQL store. SetUp has dbzip itself create the table,
// then opens Raw, a second connection that reads the table directly, so what a command wrote is
// checked apart from what it printed. Db holds the connection string already quoted for the shell.
class DbzipServer : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PG_SERVER();
    Db = Quote(Store.ConnectionString());
    // Marked before create runs, so the mark is set even when the assertion below ends SetUp
    // early.
    Store.MarkCreated();
    ASSERT_EQ(Dbzip(Db + " create", &Out), 0) << Out;
    Raw = TRawStore::Open(Store);
  }
  void TearDown() override { Raw.reset(); }
  // A NULL cell or a missing row reads as "-", so a comparison fails with a message where
  // dereferencing an empty optional would be undefined.
  std::string Column(const char* Name, int Id) { return Raw->Cell(Name, Id).value_or("-"); }
  Names EntriesOf(int Row) { return EntryNamesOf(Column("ZIP", Row)); }
  // The table name is quoted because PostgreSQL folds unquoted names to lower case.
  int Rows() { return std::stoi(*Raw->Value("SELECT COUNT(*) FROM \"Table1\"")); }
  // Each row's Files is the list of the archive it holds.
  void ExpectConsistent() {
    // IDs are probed one by one and gaps passed over, since a killed store may leave some. A test
    // that makes IDs above 50 must raise this bound.
    for (int Row = 1; Row <= 50; ++Row) {
      auto Zip = Raw->Cell("ZIP", Row);
      if (!Zip) continue;
      auto Stream = std::make_unique<TMemoryStream>();
      Stream->WriteString(*Zip);
      TMoxZip Archive;
      Archive.Open(Stream.get());
      // An ASSERT in a helper leaves just the helper: the calling test goes on after it.
      ASSERT_TRUE(Archive.IsZipFile()) << "row " << Row;
      EXPECT_EQ(Column("Files", Row), TMoxDbZip::FileListText(Archive)) << "row " << Row;
    }
  }

  TTestStore Store{TProvider::Postgres};
  TempDir Dir;
  std::string Db, Out;
  std::unique_ptr<TRawStore> Raw;
};

TEST_F(DbzipServer, StoreListChangeSaveFindTestAndCompact) {
  ForceDirectories(Dir / "src/sub");
  WriteFileBytes(Dir / "src/a.txt", "alpha\n");
  WriteFileBytes(Dir / "src/sub/readme.txt", SampleData(50000));
  ASSERT_EQ(Dbzip(Db + " store -q " + Quote(Dir / "src") + " --desc 'the tree'", &Out), 0) << Out;
  EXPECT_EQ(Out, "1\n");
  EXPECT_EQ(Column("Desc", 1), "the tree");
  // The column writes backslashes, CRLF line ends and a line for each folder, while the command
  // line prints the same names with forward slashes.
  EXPECT_EQ(Column("Files", 1), "a.txt\r\nsub\\\r\nsub\\readme.txt\r\n");
  ASSERT_EQ(Dbzip(Db + " rows", &Out), 0) << Out;
  // The 3 counts a.txt, the folder sub and sub/readme.txt.
  EXPECT_TRUE(Contains(Out, "1\tthe tree\t3\t")) << Out;
  WriteFileBytes(Dir / "new.txt", "new");
  // Run from inside Dir so that the path given, and with it the entry's name, is plain new.txt.
  ASSERT_EQ(
      Shell("cd " + Quote(Dir.Path()) + " && " + DBZIP_EXE + " " + Db + " add 1 -q new.txt", &Out),
      0)
      << Out;
  ASSERT_EQ(Dbzip(Db + " remove 1 a.txt", &Out), 0) << Out;
  // Capitals on purpose: the search has to find readme.txt whatever the case.
  ASSERT_EQ(Dbzip(Db + " find README", &Out), 0) << Out;
  EXPECT_EQ(Out, "1\tsub/readme.txt\n");
  ASSERT_EQ(Dbzip(Db + " save 1 " + Quote(Dir / "out.zip"), &Out), 0) << Out;
  EXPECT_EQ(ReadFileBytes(Dir / "out.zip"), Column("ZIP", 1));
  if (HavePeer("unzip")) {
    EXPECT_EQ(Shell("unzip -tq " + Quote(Dir / "out.zip"), &Out), 0) << Out;
  }
  // Without -q, yet the output is still just the new ID: a ready archive is taken as it is, with
  // no files to report.
  ASSERT_EQ(Dbzip(Db + " store " + Quote(Dir / "out.zip"), &Out), 0) << Out;
  EXPECT_EQ(Out, "2\n");
  ASSERT_EQ(Dbzip(Db + " test --all", &Out), 0) << Out;
  // Three entries again: the first three, plus new.txt, less a.txt.
  EXPECT_TRUE(Contains(Out, "row 2: ok (3 entries)")) << Out;
  ASSERT_EQ(Dbzip(Db + " compact", &Out), 0) << Out;
  ASSERT_EQ(Dbzip(Db + " extract 2 -q --paths -d " + Quote(Dir / "tree"), &Out), 0) << Out;
  EXPECT_EQ(ReadFileBytes(Dir / "tree/sub/readme.txt"), SampleData(50000));
  EXPECT_EQ(ReadFileBytes(Dir / "tree/new.txt"), "new");
  EXPECT_FALSE(FileExists(Dir / "tree/a.txt"));
  ExpectConsistent();
}

// Each case joins stderr to stdout, so both the expected message and the search for the password
// cover everything the command printed. The second case adds a wrong password to the connection
// string, which the server's own refusal must not bring into the output.
TEST_F(DbzipServer, FailuresSayWhatTheServerSaidAndNeverShowThePassword) {
  struct TCase {
    std::string Args;
    int Status;
    std::string Message;
  } Cases[] = {
      {Db + " create", 1, "The database already has a table Table1"},
      {Quote(Store.ConnectionString() + ";Password=Secret-123") + " rows", 1,
       "password authentication failed for user \"" + PgServer().User + "\""},
      {Quote(PgConnectionString("mox_no_such_store")) + " rows", 1, "does not exist"},
      {Db + " list 7", 1, "There is no row with ID 7"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Args);
    EXPECT_EQ(Dbzip(C.Args + " 2>&1", &Out), C.Status);
    EXPECT_TRUE(Contains(Out, C.Message)) << Out;
    EXPECT_FALSE(Contains(Out, "Secret-123")) << Out;
  }
  // Comes after the table of cases because those need Table1 under its own name.
  Raw->Exec("ALTER TABLE \"Table1\" RENAME TO \"Other\"");
  EXPECT_EQ(Dbzip(Db + " rows 2>&1", &Out), 1);
  EXPECT_TRUE(
      Contains(Out, "This database has no archive table Table1 with ID, ZIP, Desc and Files"))
      << Out;
}

TEST_F(DbzipServer, ThreeWritersAddingToOneRowLoseNothing) {
  ForceDirectories(Dir / "start");
  WriteFileBytes(Dir / "start/first.txt", "first");
  ASSERT_EQ(Dbzip(Db + " store -q " + Quote(Dir / "start"), &Out), 0) << Out;
  std::string Script;
  for (int W = 1; W <= 3; ++W) {
    std::string N = std::to_string(W);
    // Each writer is a background subshell that adds its 15 files one after another, such as
    // w2-1.txt to w2-15.txt for writer 2. A failed add prints "refused" because its exit status
    // would be lost in the background.
    Script += "(cd " + Quote(Dir.Path()) + " && for i in $(seq 1 15); do echo " + N + "-$i > w" +
              N + "-$i.txt; " + DBZIP_EXE + " " + Db + " add 1 -q w" + N +
              "-$i.txt || echo refused w" + N + "-$i.txt; done) & ";
  }
  // A bare wait returns 0 whatever the writers did, so the check for "refused" below is the one
  // that sees a failed add.
  ASSERT_EQ(Shell(Script + "wait", &Out), 0);
  EXPECT_FALSE(Contains(Out, "refused")) << Out;
  Names Entries = EntriesOf(1);
  std::set<std::string> Have(Entries.begin(), Entries.end());
  for (int W = 1; W <= 3; ++W)
    for (int I = 1; I <= 15; ++I)
      EXPECT_EQ(Have.count("w" + std::to_string(W) + "-" + std::to_string(I) + ".txt"), 1u);
  // Distinct names: first.txt and 3 times 15 added files, 46 in all.
  EXPECT_EQ(Have.size(), 1u + 45u);
  ExpectConsistent();
}

TEST_F(DbzipServer, AStoreOrAddKilledAtAnyMomentLeavesNoRowOrAWholeOne) {
  ForceDirectories(Dir / "start");
  WriteFileBytes(Dir / "start/first.txt", "first");
  ASSERT_EQ(Dbzip(Db + " store -q " + Quote(Dir / "start"), &Out), 0) << Out;
  // Stored without compression, so about 4 MiB really travel to the server and the kill has a long
  // stretch to land in.
  WriteFileBytes(Dir / "big.zip", MakeZip({{"a.bin", SampleData(4 << 20)}}, ctNone));
  WriteFileBytes(Dir / "more.bin", SampleData(3 << 20));
  const std::string StoreCmd =
      std::string(DBZIP_EXE) + " " + Db + " store " + Quote(Dir / "big.zip");
  // The folder changed by env, so that the signal reaches dbzip itself.
  const std::string AddCmd =
      "env -C " + Quote(Dir.Path()) + " " + DBZIP_EXE + " " + Db + " add 1 -q more.bin";
  // One full run is timed to scale the delays below. It also leaves a complete row behind.
  auto T0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Shell(StoreCmd, &Out), 0) << Out;
  auto Whole =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - T0);
  for (int Step = 0; Step <= 8; ++Step) {
    SCOPED_TRACE(Step);
    // From 0 to 8/6 of a full run: if that took 600 ms, the kills come at 0, 100, 200 and so on up
    // to 800 ms. The last steps normally let the command finish.
    auto Delay = Whole * Step / 6;
    int Before = Rows();
    KillAfter(StoreCmd, Delay);
    int After = Rows();
    // Both counts are right, as the signal may come before or after the commit.
    EXPECT_TRUE(After == Before || After == Before + 1) << Before << " -> " << After;
    Names Row1 = EntriesOf(1);
    KillAfter(AddCmd, Delay);
    Names Now = EntriesOf(1);
    // An unchanged list is accepted. A changed one may differ just by more.bin at its end, with
    // the earlier entries kept in order.
    if (Now != Row1) {
      Row1.push_back("more.bin");
      EXPECT_EQ(Now, Row1);
    }
    ExpectConsistent();
  }
}

}  // namespace
