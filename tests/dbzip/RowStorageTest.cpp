// How a row's archive is stored, on a real store in the layout new databases get
// (ZIP last): read in place, each change one update of the archive and its file
// list, another user's change never overwritten, and a refused or cancelled
// change leaving the row exactly as it was; on both providers.
#include <gtest/gtest.h>

#include "BoundTable.h"
#include "DbZipTestUtil.h"
#include "RawStore.h"
#include "TempDir.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/ado/Connection.h"
#include "zip/ZipTestUtil.h"

namespace {

using Names = std::vector<std::string>;

std::string Noise(size_t Size, uint32_t Seed) {
  std::string S(Size, '\0');
  for (char& C : S) C = char((Seed = Seed * 1103515245 + 12345) >> 24);
  return S;
}

struct TRow : TBoundTable {
  using TBoundTable::TBoundTable;
  TRowArchiveStream* Stream() { return dynamic_cast<TRowArchiveStream*>(Zip.ArchiveStream()); }
  void LowerLimit(int Bytes) { Db.Connection()->LimitValueSize(Bytes); }
};

class RowStorage : public ::testing::TestWithParam<TProvider> {
 protected:
  void SetUp() override {
    if (GetParam() == TProvider::Postgres) REQUIRE_PG_SERVER();
    Store = std::make_unique<TTestStore>(GetParam());
    File = Store->ConnectionString();
    Store->MarkCreated();
    CreateArchiveDatabase(File);
    Raw = TRawStore::Open(*Store);
    Raw->CountUpdates();
    Raw->ExecBlob(
        "INSERT INTO \"Table1\" (\"Desc\", \"Files\", \"ZIP\") VALUES ('one', 'big.bin\r\n', ?)",
        MakeZip({{"big.bin", Noise(2 << 20, 1)}}, ctNone));
    Raw->ExecBlob(
        "INSERT INTO \"Table1\" (\"Desc\", \"Files\", \"ZIP\") VALUES ('two', 'c.txt\r\n', ?)",
        MakeZip({{"c.txt", "charlie"}}));
    Before = Stored(1);
  }
  void TearDown() override {
    Raw.reset();
    Store.reset();
  }
  bool OnServer() const { return GetParam() == TProvider::Postgres; }
  std::string Column(const char* Name, int Id) { return Raw->Cell(Name, Id).value_or("-"); }
  // ZIP and Files of a row as another program reads them.
  std::string Stored(int Id) { return Column("ZIP", Id) + "|" + Column("Files", Id); }
  int Updates() { return std::stoi(*Raw->Value("SELECT n FROM \"Updates\"")); }
  int Rows() { return std::stoi(*Raw->Value("SELECT COUNT(*) FROM \"Table1\"")); }

  TempDir Dir;
  std::unique_ptr<TTestStore> Store;
  std::string File;  // the store's connection string
  std::unique_ptr<TRawStore> Raw;
  std::string Before;
};

}  // namespace

TEST_P(RowStorage, TheArchiveIsReadInPlaceAndCopiedOnlyToChangeIt) {
  TRow R(File);
  ASSERT_NE(R.Stream(), nullptr);
  EXPECT_FALSE(R.Stream()->HasCopy());
  TStringStream Out;
  R.Zip.ExtractToStream(0, Out);
  EXPECT_EQ(Out.DataString(), Noise(2 << 20, 1));
  EXPECT_FALSE(R.Stream()->HasCopy());
  // Reading does not keep others from writing.
  Raw->Exec("UPDATE \"Table1\" SET \"Desc\" = 'x' WHERE \"ID\" = 2");
  R.AddText("small.txt", "s");
  // Stored, and read in place again.
  EXPECT_FALSE(R.Stream()->HasCopy());
  EXPECT_EQ(EntryNames(R.Zip), (Names{"big.bin", "small.txt"}));
  EXPECT_EQ(Stored(1), ArchiveBytes(R.Zip) + "|big.bin\r\nsmall.txt\r\n");
}

TEST_P(RowStorage, EachChangeIsOneUpdateOfTheArchiveAndItsFileList) {
  TRow R(File);
  int Events = 0;
  R.Zip.OnZipChange = [&](TObject*, int) { ++Events; };
  R.AddText("docs/readme.txt", "read me");  // a folder entry and the file
  EXPECT_EQ(Updates(), 2);
  EXPECT_EQ(Column("Files", 1), "big.bin\r\ndocs\\\r\ndocs\\readme.txt\r\n");
  std::vector<int> Both{0, 2};
  R.Zip.Remove(Both);
  EXPECT_EQ(Updates(), 3);
  EXPECT_EQ(Stored(1), ArchiveBytes(R.Zip) + "|docs\\\r\n");
  // No reload of what was just written: one notice per change.
  EXPECT_EQ(Events, 3);
  TRow Other(File);
  EXPECT_EQ(EntryNames(Other.Zip), (Names{"docs/"}));
}

TEST_P(RowStorage, AnotherUsersChangeIsNeverOverwritten) {
  TRow A(File), B(File);
  A.AddText("from-a.txt", "a");
  const std::string AfterA = Stored(1);
  try {
    B.AddText("from-b.txt", "b");
    FAIL() << "B wrote over A's change";
  } catch (const ERowChanged& E) {
    EXPECT_STREQ(E.what(), "The row was changed by another user");
  }
  EXPECT_EQ(Stored(1), AfterA);
  // B shows the row as stored, and its next change goes onto that.
  EXPECT_EQ(B.Table.State(), dsBrowse);
  EXPECT_EQ(EntryNames(B.Zip), (Names{"big.bin", "from-a.txt"}));
  B.AddText("from-b.txt", "b");
  EXPECT_EQ(EntryNamesOf(Column("ZIP", 1)), (Names{"big.bin", "from-a.txt", "from-b.txt"}));
  EXPECT_EQ(Column("Files", 1), "big.bin\r\nfrom-a.txt\r\nfrom-b.txt\r\n");
  // The other user's write may also come while B's change is on its way: between
  // B's copy and B's write back.
  TRow Late(File);
  bool Once = false;
  B.Zip.OnZipChange = [&](TObject*, int Code) {
    if (Code == zcAdded && !std::exchange(Once, true)) Late.AddText("late-a.txt", "a");
  };
  EXPECT_THROW(B.AddText("late-b.txt", "b"), ERowChanged);
  B.Zip.OnZipChange = nullptr;
  EXPECT_EQ(EntryNames(B.Zip), (Names{"big.bin", "from-a.txt", "from-b.txt", "late-a.txt"}));
  EXPECT_EQ(EntryNamesOf(Column("ZIP", 1)), EntryNames(B.Zip));
}

TEST_P(RowStorage, AnArchiveTooLargeForTheDatabaseIsRefusedBeforeAnythingChanges) {
  TRow R(File);
  R.LowerLimit(2200000);
  try {
    R.AddText("more.bin", Noise(300000, 2));
    FAIL() << "stored past the limit";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(std::string(E.what()).rfind("The archive (2,397,", 0), 0u) << E.what();
    // The file's limit holds for the whole row, the server's for each value.
    EXPECT_NE(std::string(E.what()).find(
                  OnServer() ? "bytes) is larger than this database can hold in one value "
                               "(2,200,000 bytes)"
                             : "bytes) is larger than this database can hold in one value (2,199,"),
              std::string::npos)
        << E.what();
  }
  EXPECT_EQ(Stored(1), Before);
  EXPECT_EQ(Updates(), 0);
  EXPECT_EQ(EntryNames(R.Zip), (Names{"big.bin"}));
  // Files as a whole row, too.
  R.Table.Insert();
  const std::string Big = Dir / "big.zip";
  WriteFileBytes(Big, MakeZip({{"x.bin", Noise(2300000, 3)}}, ctNone));
  EXPECT_THROW(R.Zip.PutArchiveFile(Big), EDatabaseError);
  R.Table.Cancel();
  EXPECT_EQ(Rows(), 2);
}

TEST_P(RowStorage, ACancelledChangeOrNewRowLeavesTheTableAsItWas) {
  TRow R(File);
  // Asked for while the change is written back: the pieces stop, the write is
  // rolled back and the archive shows the row as stored.
  R.Zip.OnZipChange = [&](TObject*, int Code) {
    if (Code == zcAdded) R.Zip.Cancel();
  };
  EXPECT_THROW(R.AddText("late.txt", "l"), EAbort);
  R.Zip.OnZipChange = nullptr;
  EXPECT_EQ(Stored(1), Before);
  EXPECT_EQ(EntryNames(R.Zip), (Names{"big.bin"}));
  const std::string Zip = Dir / "new.zip";
  WriteFileBytes(Zip, MakeZip({{"n.txt", "n"}}));
  R.Table.Insert();
  R.Zip.PutArchiveFile(Zip);
  R.Zip.Cancel();
  EXPECT_THROW(R.Table.Post(), EAbort);
  R.Table.Cancel();
  EXPECT_EQ(Rows(), 2);
  // Without a cancel the row comes whole: archive, list and description at once.
  R.Table.Insert();
  R.Zip.PutArchiveFile(Zip);
  R.Table.FieldByName("Desc")->SetAsString("new");
  R.Table.Post();
  EXPECT_EQ(Rows(), 3);
  EXPECT_EQ(Stored(3), MakeZip({{"n.txt", "n"}}) + "|n.txt\r\n");
  EXPECT_EQ(EntryNames(R.Zip), (Names{"n.txt"}));
}

TEST_P(RowStorage, NamesHoldingLineBreaksKeepToOneLineOfTheList) {
  TRow R(File);
  R.AddText("two\nlines\r.txt", "x");
  EXPECT_EQ(Column("Files", 1), "big.bin\r\ntwo\xE2\x90\x8Alines\xE2\x90\x8D.txt\r\n");
}

MOX_BOTH_PROVIDERS(RowStorage);
