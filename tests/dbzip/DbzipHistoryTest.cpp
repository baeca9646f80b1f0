// dbzip's history commands as scripts run them, on a database file and on a store
// of the test server: the listing in both forms, restore by name, mask, folder
// and time, undo, a deleted row restored as a new row, a delete killed at any
// moment, the settings, and the refusals with their statuses.
#include <gtest/gtest.h>

#include <chrono>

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

// Runs the dbzip program with its history commands on both providers and checks exit status,
// output and stored rows. SetUp creates the database and stores a small folder as row 1, which the
// tests then change through dbzip. Raw reads the tables directly, so what the program reports is
// held against what is really stored. The runs share Out and each one replaces its text, Names()
// included, so it has to be read before the next run. Lines splits at line feeds and drops a last
// line that has none.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Out;
  size_t Start = 0;
  for (size_t End; (End = Text.find('\n', Start)) != std::string::npos; Start = End + 1)
    Out.push_back(Text.substr(Start, End - Start));
  return Out;
}

class DbzipHistory : public ::testing::TestWithParam<TProvider> {
 protected:
  void SetUp() override {
    if (GetParam() == TProvider::Postgres) {
      REQUIRE_PG_SERVER();
      // Db starts as the quoted file path; with the connection string in its place the same
      // commands run on the server.
      Db = Quote(Store.ConnectionString());
      Store.MarkCreated();
    }
    ASSERT_EQ(Dbzip(Db + " create", &Out), 0) << Out;
    ForceDirectories(Dir / "src/docs");
    WriteFileBytes(Dir / "src/docs/a.txt", "alpha");
    WriteFileBytes(Dir / "src/docs/b.txt", SampleData(20000));
    WriteFileBytes(Dir / "src/readme.txt", "read me");
    ASSERT_EQ(Dbzip(Db + " store -q " + Quote(Dir / "src"), &Out), 0) << Out;
    // Leaves room for the megabytes one test removes, so that the size limit does not drop items
    // the tests look for. SettingsAndPurge expects this very number.
    ASSERT_EQ(Dbzip(Db + " settings history-max-size 100000000", &Out), 0) << Out;
    // Only now is there a database to open, as the create command above makes it.
    Raw = TRawStore::Open(Store);
  }
  void TearDown() override { Raw.reset(); }
  // The first column of the listing, each name followed by a space, so one comparison covers
  // names, order and number. The status is not checked: a failed listing shows up as wrong names.
  std::string Names(int Row) {
    Dbzip(Db + " list " + std::to_string(Row) + " --tsv", &Out);
    std::string Names;
    for (const std::string& L : Lines(Out)) Names += L.substr(0, L.find('\t')) + " ";
    return Names;
  }
  std::string Field(int Row, const std::string& Column) {
    // A dash stands for a cell without a value.
    return Raw->Cell(Column, Row).value_or("-");
  }

  // Row's Files is the list of the archive it holds.
  void ExpectConsistent(int Row) {
    auto Zip = Raw->Cell("ZIP", Row);
    ASSERT_TRUE(Zip) << "row " << Row;
    auto Stream = std::make_unique<TMemoryStream>();
    Stream->WriteString(*Zip);
    // Declared after Stream and so destroyed before it, while the bytes it reads still exist.
    TMoxZip Archive;
    Archive.Open(Stream.get());
    ASSERT_TRUE(Archive.IsZipFile()) << "row " << Row;
    EXPECT_EQ(Field(Row, "Files"), TMoxDbZip::FileListText(Archive)) << "row " << Row;
    if (GetParam() == TProvider::Sqlite) {
      EXPECT_EQ(Raw->Value("PRAGMA integrity_check"), "ok");
    }
  }

  TTestStore Store{GetParam()};
  TempDir Dir;
  std::string Db = Quote(Store.File());
  std::string Out;
  std::unique_ptr<TRawStore> Raw;
};

}  // namespace

TEST_P(DbzipHistory, RemovedEntriesAreListedAndComeBackByNameMaskOrFolder) {
  // The quotes keep the shell from expanding the mask. The mask takes the two files and docs/ the
  // folder's own entry, which makes the three history items below.
  ASSERT_EQ(Dbzip(Db + " remove 1 'docs/*' docs/", &Out), 0) << Out;
  EXPECT_EQ(Names(1), "readme.txt ");
  ASSERT_EQ(Dbzip(Db + " history 1 --tsv", &Out), 0) << Out;
  std::vector<std::string> Tsv = Lines(Out);
  ASSERT_EQ(Tsv.size(), 3u) << Out;
  // row, change, time, user, operation, kind, size, bytes kept, name
  std::vector<std::string> F;
  // The last field has no tab behind it, so its end is the line's end. Allowing At to equal the
  // size counts an empty last field too; the step after it goes past the size and ends the loop.
  for (size_t At = 0, Tab; At <= Tsv[1].size(); At = Tab + 1) {
    Tab = Tsv[1].find('\t', At);
    if (Tab == std::string::npos) Tab = Tsv[1].size();
    F.push_back(Tsv[1].substr(At, Tab - At));
  }
  ASSERT_EQ(F.size(), 9u) << Tsv[1];
  EXPECT_EQ(F[0], "1");
  EXPECT_EQ(F[1], "1");
  // A time has the form 2024-01-02T03:04:05: 19 characters, with the T at index 10.
  EXPECT_EQ(F[2].size(), 19u);
  EXPECT_EQ(F[2][10], 'T');
  EXPECT_EQ(F[4], "Delete");
  EXPECT_EQ(F[5], "removed");
  // The size of the content, the five letters of alpha.
  EXPECT_EQ(F[6], "5");
  EXPECT_EQ(F[8], "docs/a.txt");
  ASSERT_EQ(Dbzip(Db + " history 1", &Out), 0) << Out;
  EXPECT_TRUE(Contains(Out, "Delete")) << Out;
  EXPECT_TRUE(Contains(Out, "3 items, ")) << Out;

  ASSERT_EQ(Dbzip(Db + " restore 1 'docs/b*'", &Out), 0) << Out;
  // A restored entry goes to the end of the archive, not back to its old place.
  EXPECT_EQ(Names(1), "readme.txt docs/b.txt ");
  // A folder's name brings back the folder and what lay in it. An entry that is there already is
  // reported but does not make the command fail.
  ASSERT_EQ(Dbzip(Db + " restore 1 docs/", &Out), 0) << Out;
  // docs/b.txt is there already: kept as it is unless -o.
  EXPECT_TRUE(Contains(Out, "docs/b.txt is in the archive already")) << Out;
  EXPECT_EQ(Names(1), "readme.txt docs/b.txt docs/ docs/a.txt ");
  ASSERT_EQ(Dbzip(Db + " test 1 -q", &Out), 0) << Out;
  ASSERT_EQ(Dbzip(Db + " find B.TXT --deleted", &Out), 0) << Out;
  // The line feed right after the name marks the entry in the archive; the one from the history
  // goes on with a tab and the word deleted.
  EXPECT_TRUE(Contains(Out, "1\tdocs/b.txt\n")) << Out;
  EXPECT_TRUE(Contains(Out, "1\tdocs/b.txt\tdeleted ")) << Out;
  // The column writes names with backslashes and ends each with CR LF, the last one too.
  EXPECT_EQ(Field(1, "Files"), "readme.txt\r\ndocs\\b.txt\r\ndocs\\\r\ndocs\\a.txt\r\n");
}

TEST_P(DbzipHistory, RestoreByTimeUndoAndOverwrite) {
  ForceDirectories(Dir / "docs");
  WriteFileBytes(Dir / "docs/a.txt", "second alpha");
  ASSERT_EQ(Dbzip(Db + " remove 1 docs/a.txt", &Out), 0) << Out;
  ASSERT_EQ(Dbzip(Db + " history 1 --tsv", &Out), 0) << Out;
  // The line starts with row and change, "1", tab, "1", tab, which is four characters; the time is
  // the next 19. This holds only while both numbers have one digit.
  const std::string FirstTime = Lines(Out)[0].substr(4, 19);
  // Times are kept to the second. Without the pause both removals could bear the same time, and
  // --at could not tell them apart.
  sleep(1);
  // Run from inside the folder, so that the relative path gives the same stored name, docs/a.txt,
  // as the first version had.
  ASSERT_EQ(
      Shell("cd " + Quote(Dir.Path()) + " && " + DBZIP_EXE + " " + Db + " add 1 -q docs/a.txt",
            &Out),
      0)
      << Out;
  ASSERT_EQ(Dbzip(Db + " remove 1 docs/a.txt", &Out), 0) << Out;
  // The newest by default; the one of a time with --at.
  ASSERT_EQ(Dbzip(Db + " restore 1 docs/a.txt", &Out), 0) << Out;
  ASSERT_EQ(Dbzip(Db + " extract 1 -d " + Quote(Dir / "out1") + " -q docs/a.txt", &Out), 0) << Out;
  // The file lands directly in the output folder, without docs. Each extract gets a folder of its
  // own, so an earlier copy cannot be mistaken for the new one.
  EXPECT_EQ(ReadFileBytes(Dir / "out1/a.txt"), "second alpha");
  ASSERT_EQ(Dbzip(Db + " restore 1 docs/a.txt --at " + FirstTime, &Out), 0) << Out;
  ASSERT_EQ(Dbzip(Db + " extract 1 -d " + Quote(Dir / "out2") + " -q docs/a.txt", &Out), 0) << Out;
  EXPECT_EQ(ReadFileBytes(Dir / "out2/a.txt"), "second alpha");  // not replaced without -o
  // The entry replaced here is itself kept as a change, and that is what undo brings back below.
  ASSERT_EQ(Dbzip(Db + " restore 1 docs/a.txt -o --at " + FirstTime, &Out), 0) << Out;
  ASSERT_EQ(Dbzip(Db + " extract 1 -d " + Quote(Dir / "out3") + " -q docs/a.txt", &Out), 0) << Out;
  EXPECT_EQ(ReadFileBytes(Dir / "out3/a.txt"), "alpha");
  // Undo takes the replacement back.
  ASSERT_EQ(Dbzip(Db + " undo 1", &Out), 0) << Out;
  ASSERT_EQ(Dbzip(Db + " extract 1 -d " + Quote(Dir / "out4") + " -q docs/a.txt", &Out), 0) << Out;
  EXPECT_EQ(ReadFileBytes(Dir / "out4/a.txt"), "second alpha");
}

TEST_P(DbzipHistory, ADeletedRowComesBackWholeAsANewRow) {
  // Read before the delete, as there is no row 1 to compare with afterwards.
  const std::string Zip = Field(1, "ZIP"), Files = Field(1, "Files"), Desc = Field(1, "Desc");
  ASSERT_EQ(Dbzip(Db + " delete 1", &Out), 0) << Out;
  ASSERT_EQ(Dbzip(Db + " rows", &Out), 0) << Out;
  EXPECT_EQ(Out, "ID\tDesc\tEntries\tSize\n");
  ASSERT_EQ(Dbzip(Db + " find readme --deleted", &Out), 0) << Out;
  EXPECT_TRUE(Contains(Out, "1\treadme.txt\tdeleted ")) << Out;
  // A single entry needs its row to go back into; only a restore without names makes a new row.
  EXPECT_EQ(Dbzip(Db + " restore 1 readme.txt", &Out), 1);
  EXPECT_TRUE(Contains(Out, "There is no row with ID 1")) << Out;
  ASSERT_EQ(Dbzip(Db + " restore 1", &Out), 0) << Out;
  // The output is the new row's ID. The old ID 1 is not used again.
  EXPECT_EQ(Out, "2\n");
  EXPECT_EQ(Field(2, "ZIP"), Zip);
  EXPECT_EQ(Field(2, "Files"), Files);
  EXPECT_EQ(Field(2, "Desc"), Desc);
}

TEST_P(DbzipHistory, SettingsAndPurge) {
  ASSERT_EQ(Dbzip(Db + " settings", &Out), 0) << Out;
  EXPECT_EQ(Out, "history-max-age\t30\nhistory-max-size\t100000000\n");
  ASSERT_EQ(Dbzip(Db + " settings history-max-age 7.5", &Out), 0) << Out;
  EXPECT_EQ(Out, "history-max-age\t7.5\n");
  ASSERT_EQ(Dbzip(Db + " settings history-max-size default", &Out), 0) << Out;
  EXPECT_TRUE(Contains(Out, "\tdefault\n")) << Out;
  // A fraction such as 7.5 is accepted as an age, but a size has to be written in plain digits.
  for (const char* Bad : {"history-max-age -1", "history-max-age soon", "history-max-size 1e9",
                          "history-max-size -5", "history-colour red"})
    EXPECT_EQ(Dbzip(Db + " settings " + Bad, &Out), 2) << Bad;
  ASSERT_EQ(Dbzip(Db + " remove 1 readme.txt", &Out), 0) << Out;
  // The item was made a moment ago, so a purge with an age leaves it; without one the purge takes
  // everything.
  ASSERT_EQ(Dbzip(Db + " history --purge 2", &Out), 0) << Out;
  EXPECT_EQ(Out, "0 items removed from the history\n");
  ASSERT_EQ(Dbzip(Db + " history --purge", &Out), 0) << Out;
  EXPECT_EQ(Out, "1 item removed from the history\n");
  ASSERT_EQ(Dbzip(Db + " history --tsv", &Out), 0) << Out;
  EXPECT_EQ(Out, "");
}

TEST_P(DbzipHistory, RefusalsSayWhy) {
  // Status 2 means the command line itself is wrong, status 1 that it was understood but the
  // database holds nothing to act on.
  struct {
    const char* Args;
    int Status;
    const char* Says;
  } const Cases[] = {
      {"undo 1", 1, "keeps no change of row 1"},
      {"restore 1 nothing.txt", 1, "keeps no entry of that name"},
      {"restore 1", 1, "keeps no archive of row 1"},
      {"restore 1 x --at yesterday", 2, "not a time"},
      {"restore 1 x --at 2024-13-01T00:00:00", 2, "not a time"},
      {"restore 0x1 x", 2, "not a row ID"},
      {"delete 9", 1, "There is no row with ID 9"},
      {"history 1 2", 2, "too many operands"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(Dbzip(Db + " " + C.Args, &Out), C.Status) << C.Args << ": " << Out;
    EXPECT_TRUE(Contains(Out, C.Says)) << C.Args << ": " << Out;
  }
}

TEST_P(DbzipHistory, ADeleteKilledAtAnyMomentLeavesTheRowAndItsHistoryTogether) {
  // The entry removed lies between two large ones, so that removing it moves data.
  const std::string Zip = MakeZip({{"first.bin", SampleData(5 << 20, 5)},
                                   {"middle.bin", SampleData(1 << 20, 6)},
                                   {"last.bin", SampleData(5 << 20, 7)}},
                                  ctNone);
  WriteFileBytes(Dir / "row.zip", Zip);
  ASSERT_EQ(Dbzip(Db + " store -q " + Quote(Dir / "row.zip"), &Out), 0) << Out;
  const std::string Files = Field(2, "Files");
  // The list is put between apostrophes in the UPDATE below without escaping, so it must not
  // contain one.
  ASSERT_EQ(Files.find('\''), std::string::npos);
  std::string Record;
  {
    // Takes the raw record of middle.bin from the untouched archive; the history has to keep
    // exactly these bytes.
    TMemZip Original(Zip);
    TMemoryStream Copy;
    std::string Central;
    Original.Zip.CopyRawRecord(Original.Zip.Entries()->IndexOf("middle.bin"), Copy, Central);
    Record = Copy.DataString();
  }
  const std::string Remove = std::string(DBZIP_EXE) + " " + Db + " remove 2 middle.bin";
  auto T0 = std::chrono::steady_clock::now();
  // Besides giving the time, this whole run makes the history table, which the DELETE in the loop
  // needs.
  ASSERT_EQ(Shell(Remove, &Out), 0) << Out;
  auto Whole =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - T0);
  int Removed = 0, Kept = 0;
  // Kills spread over the measured run; the last step lets the run end, however
  // much slower a loaded machine makes it than the measured one.
  constexpr int LastStep = 13;
  // Steps 0 to 12 kill after 0 to 120 percent of the measured time; step 13 allows five minutes.
  for (int Step = 0; Step <= LastStep; ++Step) {
    SCOPED_TRACE(Step);
    // The row as it was, and no history.
    Raw->ExecBlob("UPDATE \"Table1\" SET \"ZIP\" = ? WHERE \"ID\" = 2", Zip);
    Raw->Exec("UPDATE \"Table1\" SET \"Files\" = '" + Files + "' WHERE \"ID\" = 2");
    Raw->Exec("DELETE FROM \"MoxHistory\"");
    KillAfter(Remove, Step == LastStep ? std::chrono::microseconds(std::chrono::minutes(5))
                                       : Whole * Step / 10);
    const std::vector<std::string> Now = EntryNamesOf(Field(2, "ZIP"));
    const int Items = std::stoi(*Raw->Value("SELECT COUNT(*) FROM \"MoxHistory\""));
    // Only two states are allowed: the old archive with no history item, or the new one with
    // exactly one. Anything between means that the row and its history were not stored together.
    if (Now == std::vector<std::string>{"first.bin", "middle.bin", "last.bin"}) {
      EXPECT_EQ(Items, 0);
    } else {
      ++Removed;
      // The outer parentheses keep the commas of the list from splitting the macro's arguments.
      EXPECT_EQ(Now, (std::vector<std::string>{"first.bin", "last.bin"}));
      ASSERT_EQ(Items, 1);
      EXPECT_EQ(Raw->Value("SELECT \"Name\" FROM \"MoxHistory\""), "middle.bin");
      // Adds 1 when the kept bytes equal the record, so Kept can match Removed at the end only if
      // each of them did.
      Kept += Raw->Value("SELECT \"Record\" FROM \"MoxHistory\"") == Record;
    }
    ExpectConsistent(2);
  }
  // Some runs got past the change, and each of those kept the record whole.
  EXPECT_GT(Removed, 0);
  // At least one of the 14 steps must have been killed before its change was stored, or the test
  // would have shown nothing about interrupted runs.
  EXPECT_LT(Removed, LastStep + 1);
  EXPECT_EQ(Kept, Removed);
}

TEST_P(DbzipHistory, TheFirstChangesOfSeveralUsersAtOnceAllKeepTheirHistory) {
  // No change has been kept yet, so each add finds no history table and makes it.
  constexpr int Rows = 7;
  // SetUp made row 1, so these stores make rows 2 to 7.
  for (int R = 2; R <= Rows; ++R)
    ASSERT_EQ(Dbzip(Db + " store -q " + Quote(Dir / "src"), &Out), 0) << Out;
  // Each file is written before its dbzip starts in the background. The script then waits for each
  // process by its number and exits with the count of those that failed, so 0 means that every add
  // succeeded.
  std::string Script = "cd " + Quote(Dir.Path()) + " && pids=''; for r in $(seq 1 " +
                       std::to_string(Rows) + "); do echo $r > new$r.txt; " + DBZIP_EXE + " " + Db +
                       " add $r -q new$r.txt 2>&1 & pids=\"$pids $!\"; done; failed=0; "
                       "for p in $pids; do wait $p || failed=$((failed + 1)); done; exit $failed";
  EXPECT_EQ(Shell(Script, &Out), 0) << Out;
  for (int R = 1; R <= Rows; ++R)
    EXPECT_TRUE(Contains(Names(R), "new" + std::to_string(R) + ".txt")) << R;
  // One item for each add: one lost to a clash over making the table would show here.
  EXPECT_EQ(Raw->Value("SELECT COUNT(*) FROM \"MoxHistory\""), std::to_string(Rows));
}

MOX_BOTH_PROVIDERS(DbzipHistory);
