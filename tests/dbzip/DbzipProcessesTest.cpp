// dbzip as several processes see it at once: writers adding to one row, a store
// killed with a real signal at many moments, changes made while the file is being
// compacted. Whatever happens, no change reported as stored is lost, no change
// reported as failed is stored, and every row's file list matches its archive.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "DbZipTestUtil.h"
#include "DbzipCommand.h"
#include "KillAfter.h"
#include "SqliteFile.h"
#include "TempDir.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "zip/ZipTestUtil.h"

namespace {

using Names = std::vector<std::string>;

// Lets several dbzip processes work on one SQLite file, side by side or killed partway, and then
// inspects the file from outside. The fixture stores first.txt as row 1, and the tests add entries
// to that row or store further rows. What each process reported is compared with the entries read
// back through TSqliteFile, and ExpectConsistent then checks every row. Noise fills a string from
// a linear congruential generator, taking the top eight bits of each state, so equal seeds give
// equal bytes.
std::string Noise(size_t Size, uint32_t Seed) {
  std::string S(Size, '\0');
  for (char& C : S) C = char((Seed = Seed * 1103515245 + 12345) >> 24);
  return S;
}

// What must hold of the file after anything: it is sound, and each row's Files is
// the list of the archive it holds.
void ExpectConsistent(const std::string& File) {
  TSqliteFile Raw(File);
  EXPECT_EQ(Raw.Value("PRAGMA integrity_check"), "ok");
  int Rows = std::stoi(*Raw.Value("SELECT COUNT(*) FROM Table1"));
  // IDs may have gaps, so the loop goes on until it has seen as many archives as there are rows.
  // The limit of 1000 ends it when a row has no archive.
  for (int Row = 1, Seen = 0; Seen < Rows && Row < 1000; ++Row) {
    auto Zip = Raw.Value("SELECT ZIP FROM Table1 WHERE ID = " + std::to_string(Row));
    if (!Zip) continue;
    ++Seen;
    auto Stream = std::make_unique<TMemoryStream>();
    Stream->WriteString(*Zip);
    TMoxZip Archive;
    Archive.Open(Stream.get());
    ASSERT_TRUE(Archive.IsZipFile()) << "row " << Row;
    // A null Files counts as the empty list.
    EXPECT_EQ(Raw.Value("SELECT Files FROM Table1 WHERE ID = " + std::to_string(Row)).value_or(""),
              TMoxDbZip::FileListText(Archive))
        << "row " << Row;
  }
}

class DbzipProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Dbzip(Db + " create", &Out), 0) << Out;
    ForceDirectories(Dir / "start");
    WriteFileBytes(Dir / "start/first.txt", "first");
    ASSERT_EQ(Dbzip(Db + " store -q " + Quote(Dir / "start"), &Out), 0) << Out;
  }
  Names EntriesOf(int Row) {
    TSqliteFile Raw(File);
    return EntryNamesOf(*Raw.Value("SELECT ZIP FROM Table1 WHERE ID = " + std::to_string(Row)));
  }

  // Members are initialised in this order: File needs Dir, and Db needs File.
  TempDir Dir;
  std::string File = Dir / "db.mdb";
  std::string Db = Quote(File);
  std::string Out;
};

}  // namespace

TEST_F(DbzipProcesses, ThreeWritersAddingFortyFilesEachToOneRowLoseNothing) {
  std::string Script;
  for (int W = 1; W <= 3; ++W) {
    // Each writer is a subshell in the background with file names of its own, w2-17.txt for
    // example. An add that fails prints a refused line and the loop goes on.
    Script += "(cd " + Quote(Dir.Path()) + " && for i in $(seq 1 40); do echo " +
              std::to_string(W) + "-$i > w" + std::to_string(W) + "-$i.txt; " + DBZIP_EXE + " " +
              Db + " add 1 -q w" + std::to_string(W) + "-$i.txt || echo refused w" +
              std::to_string(W) + "-$i.txt; done) & ";
  }
  // The closing wait keeps the shell from returning before all three writers are done.
  ASSERT_EQ(Shell(Script + "wait", &Out), 0);
  std::set<std::string> Refused;
  // The name starts 8 characters on, after "refused ", and runs to the end of the line.
  for (size_t At = Out.find("refused "); At != std::string::npos; At = Out.find("refused ", At + 1))
    Refused.insert(Out.substr(At + 8, Out.find('\n', At) - At - 8));
  // Each refusal says why; none of them is silent.
  EXPECT_TRUE(Refused.empty()) << Out;
  Names Entries = EntriesOf(1);
  std::set<std::string> Have(Entries.begin(), Entries.end());
  // first.txt and the 120 added files, less the refused ones.
  EXPECT_EQ(Have.size(), 1 + 120 - Refused.size());
  for (int W = 1; W <= 3; ++W)
    for (int I = 1; I <= 40; ++I) {
      std::string Name = "w" + std::to_string(W) + "-" + std::to_string(I) + ".txt";
      EXPECT_EQ(Have.count(Name), Refused.count(Name) ? 0u : 1u) << Name;
    }
  ExpectConsistent(File);
}

TEST_F(DbzipProcesses, AStoreOrAddKilledAtAnyMomentLeavesNoRowOrAWholeOne) {
  // The contents are stored uncompressed, so the full 12 MiB have to be written and there is time
  // for a kill to strike.
  WriteFileBytes(Dir / "big.zip",
                 MakeZip({{"a.bin", Noise(6 << 20, 1)}, {"b.bin", Noise(6 << 20, 2)}}, ctNone));
  WriteFileBytes(Dir / "more.bin", Noise(4 << 20, 3));
  const std::string Store = std::string(DBZIP_EXE) + " " + Db + " store " + Quote(Dir / "big.zip");
  const std::string Add =
      "cd " + Quote(Dir.Path()) + " && " + DBZIP_EXE + " " + Db + " add 1 -q more.bin";
  // How long a whole run takes, to spread the kills over it.
  auto T0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Dbzip(Db + " store " + Quote(Dir / "big.zip"), &Out), 0) << Out;
  auto Whole =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - T0);
  for (int Step = 0; Step <= 12; ++Step) {
    SCOPED_TRACE(Step);
    // Runs from 0 to 120 percent of the measured store; the smaller add gets the same delays.
    auto Delay = Whole * Step / 10;
    int Before = std::stoi(*TSqliteFile(File).Value("SELECT COUNT(*) FROM Table1"));
    KillAfter(Store, Delay);
    int After = std::stoi(*TSqliteFile(File).Value("SELECT COUNT(*) FROM Table1"));
    // Either count is right, as the kill may come before or after the row is stored; what matters
    // is that no half row is left.
    EXPECT_TRUE(After == Before || After == Before + 1) << Before << " -> " << After;
    // Read again at each step, as an earlier add may have got through before its kill.
    Names Row1 = EntriesOf(1);
    KillAfter(Add, Delay);
    Names Now = EntriesOf(1);
    // If the add went through, the new entry must stand at the end with the others untouched. An
    // unchanged list is just as good.
    if (Now != Row1) {
      Row1.push_back("more.bin");
      EXPECT_EQ(Now, Row1);
    }
    ExpectConsistent(File);
  }
}

TEST_F(DbzipProcesses, ChangesWhileTheFileIsCompactedWaitOrFailWithoutStoringAnything) {
  // Something for the compactions to do.
  WriteFileBytes(Dir / "filler.zip", MakeZip({{"f.bin", Noise(3 << 20, 4)}}, ctNone));
  for (int I = 0; I < 4; ++I) ASSERT_EQ(Dbzip(Db + " store -q " + Quote(Dir / "filler.zip")), 0);
  const std::string Compactions = "for i in $(seq 1 15); do " + std::string(DBZIP_EXE) + " " + Db +
                                  " compact || echo compaction failed; done";
  // Each add reports stored or failed by its exit status and writes its errors to a file of its
  // own, so that the reason can be looked up by number later.
  std::string Adds = "cd " + Quote(Dir.Path()) +
                     " && for i in $(seq 1 30); do echo $i > c$i.txt; " + DBZIP_EXE + " " + Db +
                     " add 1 -q c$i.txt 2>c$i.err && echo stored c$i.txt || echo failed c$i.txt; "
                     "done";
  std::string CompactOut;
  // Runs the 15 compactions beside the adds, so that the two meet at changing moments.
  std::thread Compacting([&] { Shell(Compactions, &CompactOut); });
  ASSERT_EQ(Shell(Adds, &Out), 0);
  Compacting.join();
  Names Entries = EntriesOf(1);
  std::set<std::string> Have(Entries.begin(), Entries.end());
  for (int I = 1; I <= 30; ++I) {
    std::string Name = "c" + std::to_string(I) + ".txt";
    bool Stored = Out.find("stored " + Name + "\n") != std::string::npos;
    // Fails both ways: for an entry reported as stored but absent, and for one reported as failed
    // but present.
    EXPECT_EQ(Have.count(Name), Stored ? 1u : 0u) << Name << " in " << Out;
    if (!Stored) {
      std::string Why = ReadFileBytes(Dir / ("c" + std::to_string(I) + ".err"));
      // An add may give up for these two reasons only; any other message is an error.
      EXPECT_TRUE(Why.find("The database is being compacted") != std::string::npos ||
                  Why.find("The database is busy") != std::string::npos)
          << Why;
    }
  }
  ExpectConsistent(File);
  // No compaction file is left beside the database.
  EXPECT_TRUE(FindFiles(Dir.Path(), "db.mdb.compact-*", faAnyFile).empty());
}
