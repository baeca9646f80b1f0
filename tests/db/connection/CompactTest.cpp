/*
 * Checks that compacting a database shrinks the file, keeps its rows and leaves no extra copy in
 * the folder, also when the work fails, is refused or is killed midway. The fixture makes a file
 * with unused space and remembers its rows as text, which the tests compare with afterwards. A
 * static step hook, called with the step reached, lets a test throw, write from a second
 * connection or kill the process at a chosen point. The kill tests compact in a forked child and
 * inspect the file from the parent.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempDir.h"
#include "TestDb.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/connection/MoxJROApi.h"
#include "platform/ado/JetEngine.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"

namespace {

using Step = TMoxAdoDatabase::TCompactStep;

// Compacts with the optional text arguments left empty, so a test only chooses the file and
// whether encryption is asked for.
void Compact(TMoxAdoDatabase& Db, const std::string& FileName, bool Encrypt = false) {
  Db.CompactDatabase(FileName, "", "", "", "", "", "", "", Encrypt, false, "");
}

class Compaction : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDatabase(file, 200);
    // Long values followed by the removal of the rows above ID 20 leave unused space in the file.
    // Without it there would be little to reclaim and the size comparisons would prove nothing.
    RunSql(file, {"UPDATE Table1 SET Files = '" + std::string(4000, 'x') + "'"});
    RunSql(file, {"DELETE FROM Table1 WHERE ID > 20"});
    content = QueryText(file, "SELECT ID, [Desc], Files FROM Table1 ORDER BY ID");
  }
  // The hook is static and outlives the test, while the lambdas put in it capture the test's
  // locals by reference. Left set, it would run in a later test with dangling references.
  void TearDown() override { TMoxAdoDatabase::CompactStepHook = nullptr; }
  // Only the database itself is left in the folder: no copy behind.
  void ExpectOnlyTheDatabase() {
    std::vector<TSearchRec> files = FindFiles(dir.Path(), "*", faAnyFile);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].Name, "db.mdb");
  }
  TempDir dir;
  std::string file = dir / "db.mdb";
  std::string content;
  TMoxAdoDatabase db;
};

}  // namespace

TEST_F(Compaction, KeepsTheContentAndShrinksTheFile) {
  int64_t before = FileSize(file);
  Compact(db, file);
  EXPECT_LT(FileSize(file), before);
  EXPECT_EQ(QueryText(file, "SELECT ID, [Desc], Files FROM Table1 ORDER BY ID"), content);
  ExpectOnlyTheDatabase();
}

TEST_F(Compaction, AFileWithoutFolderIsCompactedInTheCurrentFolder) {
  std::string cwd = GetCurrentDir();
  ASSERT_TRUE(SetCurrentDir(dir.Path()));
  int64_t before = FileSize(file);
  // An expectation, not an assertion: a failure here must not leave the test before the current
  // folder is put back.
  EXPECT_NO_THROW(Compact(db, "db.mdb"));
  SetCurrentDir(cwd);
  EXPECT_LT(FileSize(file), before);
  ExpectOnlyTheDatabase();
}

TEST_F(Compaction, OptionsAndOddFolderNamesStayInsideTheirItems) {
  int64_t before = FileSize(file);
  db.CompactDatabase(file, "", "5", "", "Admin", "", "", "", false, true, "1033");
  EXPECT_LT(FileSize(file), before);
  EXPECT_EQ(QueryText(file, "SELECT ID, [Desc], Files FROM Table1 ORDER BY ID"), content);
  // A folder whose name looks like more connection-string items.
  std::string odd = dir / "x;Mode=Read;Data Source=elsewhere";
  ASSERT_TRUE(ForceDirectories(odd));
  ASSERT_TRUE(RenameFile(file, odd + "/db.mdb"));
  // Rows 6 to 20 go, which leaves the five that the COUNT below reads as "5\n", since QueryText
  // ends the row with a line break.
  RunSql(odd + "/db.mdb", {"DELETE FROM Table1 WHERE ID > 5"});
  before = FileSize(odd + "/db.mdb");
  Compact(db, odd + "/db.mdb");
  EXPECT_LE(FileSize(odd + "/db.mdb"), before);
  EXPECT_EQ(QueryText(odd + "/db.mdb", "SELECT COUNT(*) FROM Table1"), "5\n");
  EXPECT_EQ(FindFiles(odd, "*", faAnyFile).size(), 1u);
  EXPECT_FALSE(FileExists(dir / "elsewhere"));
  ASSERT_TRUE(RenameFile(odd + "/db.mdb", file));
}

TEST_F(Compaction, AFailureAtAnyStepKeepsTheOriginal) {
  // Renamed is not among these steps; the kill test below covers it, where old or new content is
  // accepted.
  for (Step failAt : {Step::Copied, Step::Checked, Step::Flushed}) {
    int64_t before = FileSize(file);
    TMoxAdoDatabase::CompactStepHook = [&](Step S, const std::string&) {
      if (S == failAt) throw EDatabaseError("injected");
    };
    EXPECT_THROW(Compact(db, file), EDatabaseError);
    // A finished compaction would have made the file smaller. The equal size therefore shows that
    // the original is still there, which the rows alone cannot tell.
    EXPECT_EQ(FileSize(file), before);
    EXPECT_EQ(QueryText(file, "SELECT ID, [Desc], Files FROM Table1 ORDER BY ID"), content);
    ExpectOnlyTheDatabase();
  }
}

TEST_F(Compaction, OtherWritersWaitUntilTheCopyIsInPlace) {
  bool refused = false;
  TMoxAdoDatabase::CompactStepHook = [&](Step S, const std::string&) {
    if (S != Step::Checked) return;
    auto other = std::make_shared<Ado::Connection>();
    // The write is expected to be blocked, and compaction cannot go on until the hook returns. One
    // second keeps that wait short.
    other->SetCommandTimeout(1);
    other->Open(JetString(file));
    try {
      other->Execute("DELETE FROM Table1");
    } catch (const Exception&) {
      refused = true;  // its change would have been lost with the old file
    }
    other->Close();
  };
  Compact(db, file);
  EXPECT_TRUE(refused);
  EXPECT_EQ(QueryText(file, "SELECT ID, [Desc], Files FROM Table1 ORDER BY ID"), content);
}

TEST_F(Compaction, RefusesWhatItCannotDoSafely) {
  int64_t before = FileSize(file);
  // Encryption is not offered by this engine: refused, not pretended.
  EXPECT_THROW(Compact(db, file, true), Exception);
  // A file that a connection of this process has open.
  TMoxAdoDatabase open;
  open.SetConnectionString(JetString(file));
  open.Open();
  // Caught by hand so that the message can be checked too: it has to mention that the database is
  // open.
  try {
    Compact(db, file);
    ADD_FAILURE() << "compacted an open database";
  } catch (const EDatabaseError& E) {
    EXPECT_NE(std::string(E.what()).find("open"), std::string::npos);
  }
  open.Close();
  // A missing file.
  EXPECT_THROW(Compact(db, dir / "missing.mdb"), Exception);
  EXPECT_EQ(FileSize(file), before);
  ExpectOnlyTheDatabase();
}

TEST_F(Compaction, WithoutTheEngineNothingIsTouched) {
  // Stands in for a machine where the engine's class is not registered. The factory is replaced
  // only while noEngine is constructed and reset before Compact, so the object has to remember
  // that it got no engine. The fixture's db cannot be used, as it was constructed earlier.
  CoJetEngine::SetFactory([]() -> std::unique_ptr<Ado::JetEngine> {
    throw EOleException("Class not registered", 0x80040154);
  });
  TMoxAdoDatabase noEngine;
  CoJetEngine::SetFactory(nullptr);
  int64_t before = FileSize(file);
  try {
    Compact(noEngine, file);
    ADD_FAILURE() << "compacted without an engine";
  } catch (const EDatabaseError& E) {
    EXPECT_STREQ(E.what(), "Cannot compact the database: the compaction engine is not available");
  }
  EXPECT_EQ(FileSize(file), before);
  ExpectOnlyTheDatabase();
}

TEST_F(Compaction, AKilledProcessLeavesOldOrNewContent) {
  for (Step killAt : {Step::Copied, Step::Checked, Step::Flushed, Step::Renamed}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TMoxAdoDatabase::CompactStepHook = [&](Step S, const std::string&) {
        if (S == killAt) raise(SIGKILL);
      };
      TMoxAdoDatabase inChild;
      Compact(inChild, file);
      // Reached only if the step never came. _exit skips destructors, so the child does not remove
      // the folder the parent still uses, and the parent's WIFSIGNALED check then fails.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Compaction does not change the rows, so the same text is expected whether the old file or
    // the new one is in place.
    EXPECT_EQ(QueryText(file, "SELECT ID, [Desc], Files FROM Table1 ORDER BY ID"), content)
        << static_cast<int>(killAt);
    EXPECT_EQ(QueryText(file, "PRAGMA integrity_check"), "ok\n");
    // A copy left by the killed process is not the database; remove it for the next round.
    for (const TSearchRec& r : FindFiles(dir.Path(), "*.tmp", faAnyFile)) DeleteFile(dir / r.Name);
  }
}

TEST_F(Compaction, AKillAtAnyMomentLeavesAWholeDatabase) {
  // Delays in microseconds, from an immediate kill up to 20 ms, so that the signal lands at
  // different points of the work and not only at the hook's steps.
  for (int delay : {0, 300, 1000, 3000, 8000, 20000}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TMoxAdoDatabase inChild;
      // Repeats without end, so the child is still busy compacting even when the kill comes after
      // a first run has finished.
      for (;;) Compact(inChild, file);
    }
    usleep(static_cast<useconds_t>(delay));
    kill(child, SIGKILL);
    int status = 0;
    // Waiting until the child is really gone keeps it from changing the file while the parent
    // reads it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(QueryText(file, "SELECT ID, [Desc], Files FROM Table1 ORDER BY ID"), content)
        << delay;
    EXPECT_EQ(QueryText(file, "PRAGMA integrity_check"), "ok\n");
    for (const TSearchRec& r : FindFiles(dir.Path(), "*.tmp", faAnyFile)) DeleteFile(dir / r.Name);
  }
}
