// The history of a row's archive on a real store, on both providers: what a
// change takes away is kept raw in the change's own write and comes back with the
// bytes it had; undo takes back adds, replacements and whole archives; deleted
// rows come back as new rows; the history keeps to its age and size and survives
// a compaction.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "BoundTable.h"
#include "DbZipTestUtil.h"
#include "RawStore.h"
#include "TempDir.h"
#include "TestStore.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/HistoryRestore.h"
#include "dbzip/MoxDbZip.h"
#include "dbzip/RowHistory.h"
#include "platform/ado/Connection.h"
#include "zip/ZipTestUtil.h"

namespace {

using Names = std::vector<std::string>;

std::string Noise(size_t Size, uint32_t Seed) {
  std::string S(Size, '\0');
  for (char& C : S) C = char((Seed = Seed * 1103515245 + 12345) >> 24);
  return S;
}

std::string ProcessUserName() {
  const passwd* P = getpwuid(geteuid());
  return P ? P->pw_name : "";
}

// An entry as an archive's bytes hold it: its raw local record and its central
// record without the offset.
struct TStoredEntry {
  std::string Record;
  std::string Central;
  bool operator==(const TStoredEntry&) const = default;
};

TStoredEntry StoredEntry(const std::string& ZipBytes, const std::string& Name) {
  TMemZip Z(ZipBytes);
  const int I = Z.Zip.Entries()->IndexOf(Name);
  if (I < 0) return {"<missing " + Name + ">", ""};
  TMemoryStream Out;
  TStoredEntry E;
  Z.Zip.CopyRawRecord(I, Out, E.Central);
  E.Record = Out.DataString();
  E.Central.replace(42, 4, 4, '\0');  // the offset is where the entry lies now
  return E;
}

struct THistoryRow : TBoundTable {
  explicit THistoryRow(const std::string& File) : TBoundTable(File) {
    History = std::make_unique<TRowHistory>(Db.Connection());
    History->Clock = [this] { return Clock; };
    Zip.SetHistory(History.get());
  }
  ~THistoryRow() { Zip.SetHistory(nullptr); }
  void GoTo(int64_t Id) { ASSERT_TRUE(Table.Locate("ID", TVariant(Id), 0)); }
  void RemoveNames(const Names& Which) {
    std::vector<int> List;
    for (const std::string& N : Which) List.push_back(Zip.Entries()->IndexOf(N));
    Zip.Remove(List);
  }
  std::vector<std::string> Operations(int64_t Row) {
    std::vector<std::string> Ops;
    for (const THistoryItem& I : History->Items(Row))
      if (Ops.empty() || Ops.back() != I.Operation) Ops.push_back(I.Operation);
    return Ops;
  }

  TDateTime Clock = EncodeDateTime(2024, 6, 1, 12, 0, 0, 0);
  std::unique_ptr<TRowHistory> History;
};

class RowHistory : public ::testing::TestWithParam<TProvider> {
 protected:
  void SetUp() override {
    if (GetParam() == TProvider::Postgres) REQUIRE_PG_SERVER();
    Store = std::make_unique<TTestStore>(GetParam());
    File = Store->ConnectionString();
    Store->MarkCreated();
    CreateArchiveDatabase(File);
    Raw = TRawStore::Open(*Store);
    Original = MakeZip({{"readme.txt", "read me first"},
                        {"docs/a.txt", std::string(5000, 'a')},
                        {"docs/b.bin", Noise(70000, 2)},
                        {"docs/c.txt", "charlie"}});
    Raw->ExecBlob(
        "INSERT INTO \"Table1\" (\"Desc\", \"Files\", \"ZIP\") VALUES ('first', "
        "'readme.txt\r\ndocs\\\r\ndocs\\a.txt\r\ndocs\\b.bin\r\ndocs\\c.txt\r\n', ?)",
        Original);
    Raw->ExecBlob(
        "INSERT INTO \"Table1\" (\"Desc\", \"Files\", \"ZIP\") VALUES ('second', 'x.txt\r\n', ?)",
        MakeZip({{"x.txt", "x"}}));
  }
  void TearDown() override {
    Raw.reset();
    Store.reset();
  }
  bool OnServer() const { return GetParam() == TProvider::Postgres; }
  std::string Column(const char* Name, int Id) { return Raw->Cell(Name, Id).value_or("-"); }
  std::string StoredZip(int Id) { return Column("ZIP", Id); }
  std::string StoredFiles(int Id) { return Column("Files", Id); }
  int Count(const std::string& Sql) { return std::stoi(Raw->Value(Sql).value_or("0")); }
  bool HasHistoryTable() {
    return Count(OnServer() ? "SELECT COUNT(*) FROM pg_tables WHERE tablename = 'MoxHistory'"
                            : "SELECT COUNT(*) FROM sqlite_master WHERE name = 'MoxHistory'") > 0;
  }
  // What the store takes, as the default bound of the history reads it.
  int64_t StoreSize() {
    if (!OnServer()) return FileSize(Store->File());
    return std::stoll(*Raw->Value("SELECT pg_database_size(current_database())"));
  }

  std::unique_ptr<TTestStore> Store;
  std::string File;  // the store's connection string
  std::unique_ptr<TRawStore> Raw;
  std::string Original;
};

const Names Folder{"docs/", "docs/a.txt", "docs/b.bin", "docs/c.txt"};

}  // namespace

TEST_P(RowHistory, ADeletedFolderComesBackWithTheBytesItHad) {
  THistoryRow R(File);
  R.History->SetMaxBytes(1 << 30);
  R.RemoveNames(Folder);
  EXPECT_EQ(EntryNamesOf(StoredZip(1)), (Names{"readme.txt"}));
  std::vector<THistoryItem> Kept = R.History->Items(1);
  ASSERT_EQ(Kept.size(), 4u);
  int64_t Bytes = 0;
  for (const THistoryItem& I : Kept) {
    EXPECT_EQ(I.Kind, THistoryKind::Removed);
    EXPECT_EQ(I.Operation, "Delete");
    EXPECT_EQ(I.At, R.Clock);
    // The role the server let in; the process's user for a file.
    EXPECT_EQ(I.User, OnServer() ? PgServer().User : ProcessUserName());
    Bytes += I.Bytes;
  }
  // What was removed, not the archive: the folder's records and a little more.
  const int64_t Records = int64_t(StoredEntry(Original, "docs/b.bin").Record.size());
  EXPECT_GT(Bytes, Records);
  EXPECT_LT(Bytes, Records + 6000);

  EXPECT_EQ(RestoreEntries(R.Zip, *R.History, Kept, nullptr), 4);
  const std::string Now = StoredZip(1);
  for (const std::string& Name : Folder)
    EXPECT_TRUE(StoredEntry(Now, Name) == StoredEntry(Original, Name)) << Name;
  EXPECT_EQ(StoredFiles(1), TMoxDbZip::FileListText(R.Zip));
  TMemoryStream Out;
  R.Zip.ExtractToStream(R.Zip.Entries()->IndexOf("docs/b.bin"), Out);
  EXPECT_EQ(Out.DataString(), Noise(70000, 2));
  WriteFileBytes(Store->Dir() / "row.zip", Now);
  if (HavePeer("unzip")) {
    EXPECT_EQ(Shell("unzip -tqq " + Quote(Store->Dir() / "row.zip")), 0);
  }
  // The restore is a change like any other: undoing it takes the folder away again.
  EXPECT_EQ(R.Operations(1), (Names{"Delete", "Restore"}));
  ASSERT_TRUE(UndoLastChange(R.Zip, *R.History));
  EXPECT_EQ(EntryNamesOf(StoredZip(1)), (Names{"readme.txt"}));
}

TEST_P(RowHistory, UndoTakesBackAnAddAndAReplacement) {
  THistoryRow R(File);
  R.History->SetMaxBytes(1 << 30);
  R.AddText("new/added.txt", "added");
  EXPECT_EQ(EntryNamesOf(StoredZip(1)).size(), 7u);
  ASSERT_TRUE(UndoLastChange(R.Zip, *R.History));
  EXPECT_EQ(EntryNamesOf(StoredZip(1)), EntryNamesOf(Original));

  R.AddText("docs/a.txt", "a newer a");
  EXPECT_FALSE(StoredEntry(StoredZip(1), "docs/a.txt") == StoredEntry(Original, "docs/a.txt"));
  ASSERT_TRUE(UndoLastChange(R.Zip, *R.History));
  EXPECT_TRUE(StoredEntry(StoredZip(1), "docs/a.txt") == StoredEntry(Original, "docs/a.txt"));
  EXPECT_EQ(EntryNames(R.Zip).size(), EntryNamesOf(Original).size());
  EXPECT_EQ(StoredFiles(1), TMoxDbZip::FileListText(R.Zip));
  EXPECT_EQ(R.Operations(1), (Names{"Add", "Undo", "Replace", "Undo"}));
  // Another row's history is its own.
  R.GoTo(2);
  EXPECT_FALSE(UndoLastChange(R.Zip, *R.History));
}

TEST_P(RowHistory, AReplacedArchiveIsKeptWholeAndComesBack) {
  THistoryRow R(File);
  const std::string Files = StoredFiles(1);
  R.Table.Edit();
  R.Zip.PutArchive(std::make_shared<TStringStream>(MakeZip({{"other.txt", "other"}})));
  R.Table.FieldByName("Desc")->SetAsString("replaced");
  R.Table.Post();
  std::vector<THistoryItem> Kept = R.History->Items(1);
  ASSERT_EQ(Kept.size(), 1u);
  EXPECT_EQ(Kept[0].Kind, THistoryKind::Archive);
  EXPECT_EQ(Kept[0].Operation, "Replace archive");
  EXPECT_EQ(Kept[0].Name, "first");
  EXPECT_EQ(Kept[0].Size, int64_t(Original.size()));
  // Its files are found by the search.
  std::vector<THistoryMatch> Found = R.History->Find("B.BIN");
  ASSERT_EQ(Found.size(), 1u);
  EXPECT_EQ(Found[0].Name, "docs/b.bin");

  ASSERT_TRUE(UndoLastChange(R.Zip, *R.History));
  EXPECT_EQ(StoredZip(1), Original);
  EXPECT_EQ(StoredFiles(1), Files);
  EXPECT_EQ(Column("Desc", 1), "first");
  EXPECT_EQ(EntryNames(R.Zip), EntryNamesOf(Original));
}

TEST_P(RowHistory, ADeletedRowComesBackAsANewRow) {
  THistoryRow R(File);
  const std::string Files = StoredFiles(1);
  DeleteRowKeepingArchive(R.Table, R.History.get(), "ZIP");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM \"Table1\""), 1);
  std::vector<THistoryItem> Kept = R.History->Items(1);
  ASSERT_EQ(Kept.size(), 1u);
  EXPECT_EQ(Kept[0].Operation, "Delete row");
  ASSERT_EQ(R.History->Find("c.txt").size(), 1u);

  const int64_t Id = RestoreArchiveAsNewRow(R.Zip, *R.History, Kept[0]);
  EXPECT_EQ(Id, 3);
  EXPECT_EQ(StoredZip(3), Original);
  EXPECT_EQ(StoredFiles(3), Files);
  EXPECT_EQ(Column("Desc", 3), "first");
  EXPECT_EQ(EntryNames(R.Zip), EntryNamesOf(Original));
}

TEST_P(RowHistory, ItemsGoByAgeAndSizeOldestFirstAndTheLastChangeStays) {
  THistoryRow R(File);
  R.History->SetMaxBytes(1 << 30);
  auto Change = [&](const std::string& Name, double Days) {
    R.Clock = EncodeDateTime(2024, 6, 1, 12, 0, 0, 0) + Days;
    R.RemoveNames({Name});
  };
  Change("docs/c.txt", 0);
  Change("docs/a.txt", 10);
  EXPECT_EQ(R.History->Items(1).size(), 2u);
  // Thirty days after the first change it goes, with the next change.
  Change("readme.txt", 30.5);
  std::vector<THistoryItem> Kept = R.History->Items(1);
  ASSERT_EQ(Kept.size(), 2u);
  EXPECT_EQ(Kept[0].Name, "docs/a.txt");
  EXPECT_EQ(Kept[1].Name, "readme.txt");

  // Room for about one of these: the older goes, the newest always stays.
  R.History->SetMaxBytes(StoredEntry(Original, "docs/b.bin").Record.size() + 300);
  Change("docs/b.bin", 31);
  Kept = R.History->Items(1);
  ASSERT_EQ(Kept.size(), 1u);
  EXPECT_EQ(Kept[0].Name, "docs/b.bin");
  R.History->SetMaxBytes(10);
  Change("docs/", 31);
  Kept = R.History->Items(1);
  ASSERT_EQ(Kept.size(), 1u);
  EXPECT_EQ(Kept[0].Name, "docs/");
  // A maximum of 0 keeps nothing more.
  R.History->SetMaxBytes(0);
  R.AddText("late.txt", "late");
  EXPECT_EQ(R.History->Items(1).size(), 1u);
  EXPECT_EQ(R.History->Purge(), 1);
  EXPECT_TRUE(R.History->Items().empty());
}

TEST_P(RowHistory, NothingIsKeptWhenItIsOffAndTheTableComesOnFirstUse) {
  {
    THistoryRow R(File);
    R.History->SetMaxBytes(0);
    R.RemoveNames({"readme.txt"});
  }
  EXPECT_FALSE(HasHistoryTable());
  THistoryRow R(File);
  R.History->SetMaxBytes(std::nullopt);
  // By default a tenth of what the store takes (1 GB at most): the file, or the
  // database on the server.
  const int64_t Before = StoreSize();
  const int64_t Bound = R.History->MaxBytes();
  EXPECT_GE(Bound, Before / 10);
  EXPECT_LE(Bound, StoreSize() / 10);
  R.RemoveNames({"docs/c.txt"});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MoxHistory\""), 1);
}

TEST_P(RowHistory, AChangeWhoseHistoryCannotBeWrittenIsNotMade) {
  THistoryRow R(File);
  R.RemoveNames({"docs/c.txt"});
  if (OnServer())
    Raw->Exec(
        "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION "
        "'no room'; END $$; CREATE TRIGGER refuse BEFORE INSERT ON \"MoxHistory\" FOR EACH ROW "
        "EXECUTE FUNCTION refuse();");
  else
    Raw->Exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON MoxHistory BEGIN SELECT RAISE(ABORT, 'no room'); "
        "END");
  const std::string Before = StoredZip(1);
  EXPECT_THROW(R.RemoveNames({"docs/a.txt"}), Exception);
  EXPECT_EQ(StoredZip(1), Before);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MoxHistory\""), 1);
  // The archive shows the row as stored.
  EXPECT_EQ(EntryNames(R.Zip), EntryNamesOf(Before));
}

TEST_P(RowHistory, ACompactionKeepsTheHistory) {
  {
    THistoryRow R(File);
    R.RemoveNames({"docs/b.bin"});
  }
  TMoxAdoDatabase Db;
  Db.SetConnectionString(File);
  Raw.reset();  // it would go on reading the file the compaction replaces
  // A file is rewritten; a server's database is vacuumed in place.
  Db.CompactDatabase(OnServer() ? Store->Database() : Store->File(), "", "", "", "", "", "", "",
                     false, false, "");
  Raw = TRawStore::Open(*Store);
  THistoryRow R(File);
  std::vector<THistoryItem> Kept = R.History->Items(1);
  ASSERT_EQ(Kept.size(), 1u);
  EXPECT_EQ(RestoreEntries(R.Zip, *R.History, Kept, nullptr), 1);
  EXPECT_TRUE(StoredEntry(StoredZip(1), "docs/b.bin") == StoredEntry(Original, "docs/b.bin"));
}

TEST_P(RowHistory, AnEntryWhoseRecordIsGoneCanStillBeRemoved) {
  std::string Damaged = Craft({Stored("good.txt", "good"), Stored("bad.txt", "bad")});
  const size_t Bad = Damaged.find("PK\x03\x04", 4);
  Damaged[Bad + 2] = 'X';  // the second local header is no longer there
  Raw->ExecBlob("UPDATE \"Table1\" SET \"ZIP\" = ? WHERE \"ID\" = 2", Damaged);
  THistoryRow R(File);
  R.GoTo(2);
  R.RemoveNames({"bad.txt"});
  EXPECT_EQ(EntryNamesOf(StoredZip(2)), (Names{"good.txt"}));
  EXPECT_TRUE(R.History->Items(2).empty());
}

MOX_BOTH_PROVIDERS(RowHistory);
