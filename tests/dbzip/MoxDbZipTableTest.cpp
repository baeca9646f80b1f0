// TMoxDbZip on a real store through the connection and the dataset, as the demo
// binds it: rows with NULL, empty, non-archive and archive fields, the write-back
// with and without AutoPost, outside edits and a refused update; on both
// providers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <tuple>

#include "DbZipTestUtil.h"
#include "RawStore.h"
#include "SqliteFile.h"
#include "TempDir.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/rtl/FileUtils.h"
#include "zip/ZipTestUtil.h"
#include "zip/ZipTree.h"

namespace {

using Names = std::vector<std::string>;

// As in the tests in memory, the folder of dir/b.txt is an entry of its own, so NamesA has three
// names for two files.
const TFileList FilesA = {{"a.txt", "alpha"}, {"dir/b.txt", "bravo bravo"}};
const TFileList FilesB = {{"c.txt", "charlie"}};
const Names NamesA = {"a.txt", "dir/", "dir/b.txt"};

// A new store with the demo's table, and a count of the updates of its rows,
// whoever makes them.
void CreateDatabase(TTestStore& Store) {
  // The creating connection is closed before the raw one sets up the counting. The rows are added
  // later as inserts, which do not count, so a test starts with zero updates.
  auto C = Store.Create();
  C->Execute(
      "CREATE TABLE Table1 (ID COUNTER PRIMARY KEY, ZIP LONGBINARY, [Desc] TEXT(255), Files "
      "MEMO)");
  C->Close();
  TRawStore::Open(Store)->CountUpdates();
}

// One connection, table, data source and archive component on a store, wired
// as the demo window wires them. AsForm: the settings are made while the
// components are loading, as a form makes them; EndLoading ends it.
struct TBinding {
  // For a form the loading state has to begin before the first setting is made, since the settings
  // themselves are what must be handled as loaded values.
  explicit TBinding(const std::string& ConnectionString, bool AsForm = false) {
    if (AsForm)
      for (TComponent* C : Components()) C->BeginLoading();
    Db.SetLoginPrompt(false);
    Db.SetConnectionString(ConnectionString);
    Table.SetDatabase(&Db);
    Table.SetTableName("Table1");
    Source.SetDataSet(&Table);
    Zip.SetDataSource(&Source);
    Zip.SetDataField("ZIP");
  }
  // The table is closed while its connection is still open. Afterwards the members go in reverse
  // order of declaration, so each is destroyed before the one it refers to.
  ~TBinding() {
    Table.Close();
    Db.Close();
  }
  void Open() {
    Db.Open();
    Table.Open();
  }
  // Skips components whose loading was ended one by one before, as a test does with the
  // connection.
  void EndLoading() {
    for (TComponent* C : Components())
      if (C->IsLoading()) C->EndLoading();
  }
  std::vector<TComponent*> Components() { return {&Db, &Table, &Source, &Zip}; }
  // Moves to the row with this ID, from the first row on.
  void GoTo(int Id) {
    // Walks row by row, and the component loads every row it passes, so callers that check events
    // clear Log afterwards. An ID that does not exist leaves the table at its end.
    Table.First();
    while (!Table.Eof() && Table.FieldByName("ID")->AsInteger() != Id) Table.Next();
  }

  // Declared in the order of dependence: the table needs the connection, the source the table, and
  // the component the source.
  TMoxAdoDatabase Db;
  TMoxAdoTable Table;
  TDataSource Source;
  TMoxDbZip Zip;
};

// Looks at one store from two sides. B works through the components, while Raw reads and prepares
// rows on its own connection, so a check never trusts the dataset under test. The provider is a
// virtual method because the derived classes carry it in parameters of different shape.
class TableDbZipBase : public ::testing::Test {
 protected:
  virtual TProvider Provider() const = 0;
  void SetUp() override {
    if (Provider() == TProvider::Postgres) REQUIRE_PG_SERVER();
    Store = std::make_unique<TTestStore>(Provider());
    CreateDatabase(*Store);
    Raw = TRawStore::Open(*Store);
    // Makes the store refuse updates to a row whose Desc is 'locked', which the refusal tests use
    // to provoke a failing write.
    Raw->RefuseLockedRows();
    AddRow(MakeZip(FilesA), "row A");     // 1
    AddRow(MakeZip(FilesB), "row B");     // 2
    AddRow(std::nullopt, "null");         // 3
    AddRow(std::string(), "empty");       // 4
    AddRow(std::string("junk"), "junk");  // 5
    B = std::make_unique<TBinding>(Store->ConnectionString());
    B->Zip.OnZipChange = [this](TObject*, int Code) {
      Log.push_back("zip" + std::to_string(Code) + (B->Zip.InFieldWrite() ? "w" : ""));
    };
    B->Zip.OnAddItem = [this](TObject*, const std::string& Name) { Log.push_back("item " + Name); };
    B->Table.AfterEdit = [this](TDataSet*) { Log.push_back("edit"); };
    B->Table.AfterPost = [this](TDataSet*) { Log.push_back("post"); };
    B->Open();
  }
  void TearDown() override {
    // The handler reads B->Zip, but reset empties B before it destroys the object. A change event
    // raised during the destruction would then go through a null pointer. B itself is null when
    // SetUp ended early.
    if (B) B->Zip.OnZipChange = nullptr;
    B.reset();
    Raw.reset();
    Store.reset();
  }

  // ID is left to the store, so the order of the calls in SetUp is what gives the rows 1 to 5. An
  // absent value stores NULL, which row 3 needs to differ from the empty row 4.
  void AddRow(const std::optional<std::string>& Zip, const std::string& Desc) {
    Raw->ExecBlob("INSERT INTO \"Table1\" (\"ZIP\", \"Desc\") VALUES (?, '" + Desc + "')", Zip);
  }
  // Read on the raw connection, so an edit still pending in the table does not show.
  std::optional<std::string> StoredZip(int Id) { return Raw->Cell("ZIP", Id); }
  int Updates() { return std::stoi(*Raw->Value("SELECT n FROM \"Updates\"")); }
  TMoxZipEntriesEntry* AddText(const std::string& Name, const std::string& Data) {
    TStringStream In(Data);
    return B->Zip.AddStream(Name, 0x20, In, EncodeDateTime(2024, 1, 2, 3, 4, 6, 0));
  }
  // The archive of row Id as a new connection loads it.
  Names ReopenedEntries(int Id) {
    // A connection of its own has nothing from B in its buffers; what it lists has really reached
    // the database.
    TBinding Other(Store->ConnectionString());
    Other.Open();
    Other.GoTo(Id);
    return EntryNames(Other.Zip);
  }

  std::unique_ptr<TTestStore> Store;
  std::unique_ptr<TRawStore> Raw;
  std::unique_ptr<TBinding> B;
  std::vector<std::string> Log;
};

class TableDbZip : public TableDbZipBase, public ::testing::WithParamInterface<TProvider> {
 protected:
  TProvider Provider() const override { return GetParam(); }
};

TEST_P(TableDbZip, RowsLoadAsTheyAreStored) {
  struct TCase {
    int Id;
    bool IsZip;
    Names Entries;
    Names Events;
  };
  const TCase Cases[] = {
      {2, true, {"c.txt"}, {"zip0", "zip0", "zip1"}},
      {3, false, {}, {"zip0"}},
      {4, false, {}, {"zip0"}},
      {5, false, {}, {"zip0", "zip0", "zip0", "zip1"}},
  };
  EXPECT_EQ(EntryNames(B->Zip), NamesA);
  for (const TCase& C : Cases) {
    SCOPED_TRACE("row " + std::to_string(C.Id));
    // Stops one row short, so that the single Next below causes all the logged events. For row 5
    // that means going to row 4 first.
    B->GoTo(C.Id - 1);
    Log.clear();
    B->Table.Next();
    EXPECT_EQ(B->Zip.IsZipFile(), C.IsZip);
    EXPECT_EQ(EntryNames(B->Zip), C.Entries);
    EXPECT_EQ(Log, C.Events);
  }
  B->Table.First();
  EXPECT_EQ(EntryNames(B->Zip), NamesA);
  // Moving through all rows, archive or not, must not write any of them back.
  EXPECT_EQ(Updates(), 0);
}

TEST_P(TableDbZip, OneAddWithAutoPost) {
  B->Zip.SetAutoPost(true);
  Log.clear();
  TMoxZipEntriesEntry* Entry = AddText("new.txt", "fresh");
  EXPECT_EQ(Log, (Names{"zip2w", "edit", "post", "item new.txt"}));
  EXPECT_EQ(B->Table.State(), dsBrowse);
  // Counted by the store itself, so a second write would show even if it stored the same bytes.
  EXPECT_EQ(Updates(), 1);
  EXPECT_EQ(StoredZip(1), ArchiveBytes(B->Zip));
  ASSERT_EQ(Entry, B->Zip.Entries()->Items(3));
  EXPECT_EQ(Entry->FileName(), "new.txt");
  EXPECT_EQ(ReopenedEntries(1), (Names{"a.txt", "dir/", "dir/b.txt", "new.txt"}));
}

struct TWriteCase {
  const char* Name;
  bool AutoPost;
  bool Remove;
};

class TableDbZipWrite : public TableDbZipBase,
                        public ::testing::WithParamInterface<std::tuple<TProvider, TWriteCase>> {
 protected:
  TProvider Provider() const override { return std::get<0>(GetParam()); }
};

// Either mode must cost exactly one update. With AutoPost it comes with the change, without it
// with the caller's Post, and until then the store shows neither new bytes nor a count.
TEST_P(TableDbZipWrite, ChangeReachesTheDatabase) {
  const TWriteCase& C = std::get<1>(GetParam());
  B->Zip.SetAutoPost(C.AutoPost);
  const auto Before = StoredZip(1);
  if (C.Remove)
    B->Zip.Remove(0);
  else
    AddText("z.txt", "zulu");
  const Names Expected =
      C.Remove ? Names{"dir/", "dir/b.txt"} : Names{"a.txt", "dir/", "dir/b.txt", "z.txt"};
  EXPECT_EQ(EntryNames(B->Zip), Expected);
  if (C.AutoPost) {
    EXPECT_EQ(B->Table.State(), dsBrowse);
  } else {
    EXPECT_EQ(B->Table.State(), dsEdit);
    EXPECT_TRUE(dynamic_cast<TBlobField*>(B->Table.FieldByName("ZIP"))->Modified());
    EXPECT_EQ(StoredZip(1), Before);
    EXPECT_EQ(Updates(), 0);
    B->Table.Post();
    EXPECT_TRUE(B->Zip.IsZipFile());
    // The post reloads the row, so this also shows that the stored archive can be read again.
    EXPECT_EQ(EntryNames(B->Zip), Expected);
  }
  EXPECT_EQ(Updates(), 1);
  EXPECT_EQ(StoredZip(1), ArchiveBytes(B->Zip));
  EXPECT_EQ(ReopenedEntries(1), Expected);
  EXPECT_EQ(ReopenedEntries(2), (Names{"c.txt"}));
}

// Two providers with four cases each make eight tests.
INSTANTIATE_TEST_SUITE_P(
    Modes, TableDbZipWrite,
    ::testing::Combine(::testing::Values(TProvider::Sqlite, TProvider::Postgres),
                       ::testing::Values(TWriteCase{"AddAutoPost", true, false},
                                         TWriteCase{"AddNoAutoPost", false, false},
                                         TWriteCase{"RemoveAutoPost", true, true},
                                         TWriteCase{"RemoveNoAutoPost", false, true})),
    [](const auto& Info) {
      // Puts the provider in front, as in Sqlite_AddAutoPost, which keeps the names unique across
      // both halves.
      return std::string(std::get<0>(Info.param) == TProvider::Sqlite ? "Sqlite" : "Postgres") +
             "_" + std::get<1>(Info.param).Name;
    });

TEST_P(TableDbZip, OutsideEditClosesAndThePostReloads) {
  B->Table.Edit();
  EXPECT_FALSE(B->Zip.IsZipFile());
  // Line ends and the backslash must come back from the store exactly as they were set.
  B->Table.FieldByName("Files")->SetAsString("a.txt\r\ndir\\b.txt\r\n");
  Log.clear();
  B->Table.Post();
  EXPECT_TRUE(B->Zip.IsZipFile());
  EXPECT_EQ(EntryNames(B->Zip), NamesA);
  EXPECT_EQ(Log, (Names{"zip0", "zip0", "zip1", "post"}));
  EXPECT_EQ(Raw->Value("SELECT \"Files\" FROM \"Table1\" WHERE \"ID\" = 1"),
            "a.txt\r\ndir\\b.txt\r\n");
}

TEST_P(TableDbZip, StoringTheFileListAfterAnAddAsTheWindowDoes) {
  B->Zip.SetAutoPost(true);
  AddText("docs/readme.txt", "read me");
  // Copied before Edit, because an edit begun outside the component can close the archive that the
  // list comes from.
  const std::string List = B->Zip.FileNames()->Text();
  B->Table.Edit();
  B->Table.FieldByName("Files")->SetAsString(List);
  B->Table.Post();
  EXPECT_EQ(EntryNames(B->Zip), (Names{"a.txt", "dir/", "dir/b.txt", "docs/", "docs/readme.txt"}));
  EXPECT_EQ(Raw->Value("SELECT \"Files\" FROM \"Table1\" WHERE \"ID\" = 1"), List);
  // The new folder entry and the file each write back, then the file list.
  EXPECT_EQ(Updates(), 3);
}

TEST_P(TableDbZip, MovingOnAfterAnAddLoadsTheNewRow) {
  B->Zip.SetAutoPost(true);
  AddText("only-in-a.txt", "a");
  // The first notification after the add, and a move: it must load row 2 and not pass without a
  // reload. The later checks use new connections to show that neither row got the other's file.
  B->Table.Next();
  EXPECT_EQ(EntryNames(B->Zip), (Names{"c.txt"}));
  AddText("only-in-b.txt", "b");
  EXPECT_EQ(ReopenedEntries(2), (Names{"c.txt", "only-in-b.txt"}));
  EXPECT_EQ(ReopenedEntries(1), (Names{"a.txt", "dir/", "dir/b.txt", "only-in-a.txt"}));
}

TEST_P(TableDbZip, RefusedUpdateRaisesAndShowsWhatTheRowHolds) {
  Raw->StopCountingUpdates();
  // This statement itself still goes through. From now on the row refuses updates.
  Raw->Exec("UPDATE \"Table1\" SET \"Desc\" = 'locked' WHERE \"ID\" = 1");
  // The row was changed past the dataset, which has to read it again to start from its present
  // values.
  B->Table.Refresh();
  B->Zip.SetAutoPost(true);
  const auto Before = StoredZip(1);
  try {
    AddText("lost.txt", "x");
    FAIL() << "the refused update was not reported";
  } catch (const EDatabaseError& E) {
    // The text of the store's own refusal has to survive on its way to the caller, whatever the
    // provider puts around it.
    EXPECT_NE(std::string(E.what()).find("locked"), std::string::npos) << E.what();
  }
  EXPECT_EQ(B->Table.State(), dsBrowse);
  EXPECT_FALSE(B->Zip.InFieldWrite());
  EXPECT_EQ(StoredZip(1), Before);
  EXPECT_EQ(EntryNames(B->Zip), NamesA);
  EXPECT_EQ(ReopenedEntries(1), NamesA);
}

TEST_P(TableDbZip, ABatchAddWritesTheRowOnce) {
  TempDir Dir;
  ForceDirectories(Dir / "tree/empty");
  ForceDirectories(Dir / "tree/sub");
  // The sizes run from 20000 to 281000 bytes, so files handled at the same time finish at
  // different moments. Numbering from 10 to 39 keeps the order by name equal to the order by
  // number.
  for (int i = 0; i < 30; ++i)
    WriteFileBytes(Dir / ("tree/f" + std::to_string(10 + i)), SampleData(20000 + 9000 * i, i));
  WriteFileBytes(Dir / "tree/sub/zero", "");
  B->Zip.SetAutoPost(true);
  B->Zip.SetMaxThreads(4);
  Log.clear();
  EXPECT_TRUE(B->Zip.AddTree(Dir / "tree", "tree").empty());
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "post"), 1);
  EXPECT_EQ(Updates(), 1);
  Names Expected = NamesA;
  // Builds the expected list from the order of the tree. With four threads the entries must still
  // appear in that order, folders with a trailing slash.
  for (const TAddItem& Item : ListTree(Dir / "tree", "tree"))
    Expected.push_back(Item.StoredName + (DirectoryExists(Item.Path) ? "/" : ""));
  // The 34 are the 30 numbered files, tree/sub/zero and the three folders tree, tree/empty and
  // tree/sub.
  ASSERT_EQ(Expected.size(), NamesA.size() + 34);
  EXPECT_EQ(EntryNames(B->Zip), Expected);
  EXPECT_EQ(StoredZip(1), ArchiveBytes(B->Zip));
  EXPECT_EQ(ReopenedEntries(1), Expected);
}

TEST_P(TableDbZip, ABatchStoppedByAFileWritesWhatCameBeforeIt) {
  TempDir Dir;
  WriteFileBytes(Dir / "a", SampleData(300000, 1));
  WriteFileBytes(Dir / "b", SampleData(300000, 2));
  // A named pipe exists as a path but cannot be added as a file, so the batch fails in the middle.
  ASSERT_EQ(::mkfifo((Dir / "pipe").c_str(), 0600), 0);
  // With several threads x/b may be in work before the pipe fails. It comes later in the list and
  // must not appear in the archive.
  const std::vector<TAddItem> Items{
      {Dir / "a", "x/a"}, {Dir / "pipe", "x/pipe"}, {Dir / "b", "x/b"}};
  B->Zip.SetAutoPost(true);
  B->Zip.SetMaxThreads(4);
  EXPECT_THROW(B->Zip.AddPaths(Items), EFOpenError);
  EXPECT_EQ(Updates(), 1);
  const Names Added = {"a.txt", "dir/", "dir/b.txt", "x/", "x/a"};
  EXPECT_EQ(EntryNames(B->Zip), Added);
  EXPECT_EQ(ReopenedEntries(1), Added);

  // When the row refuses that write too, its refusal is what the caller hears:
  // nothing was stored.
  Raw->StopCountingUpdates();
  Raw->Exec("UPDATE \"Table1\" SET \"Desc\" = 'locked' WHERE \"ID\" = 1");
  B->Table.Refresh();
  const auto Before = StoredZip(1);
  // Both errors occur in this call. The file y/b comes before the pipe, so there is something to
  // write back, and the refused write outweighs the file that could not be opened.
  EXPECT_THROW(B->Zip.AddPaths({{Dir / "b", "y/b"}, {Dir / "pipe", "y/pipe"}}), EDatabaseError);
  EXPECT_EQ(B->Table.State(), dsBrowse);
  EXPECT_EQ(StoredZip(1), Before);
  EXPECT_EQ(EntryNames(B->Zip), Added);
}

// Built without the fixture, because the row has to exist before the binding and the binding has
// to start in the loading state.
TEST(TableDbZipLoading, NothingIsWrittenBackWhileTheFormLoads) {
  TTestStore Store(TProvider::Sqlite);
  CreateDatabase(Store);
  TSqliteFile Raw(Store.File());
  Raw.ExecBlob("INSERT INTO Table1 (ZIP) VALUES (?)", MakeZip(FilesA));
  TBinding B(Store.ConnectionString(), true);
  B.Zip.SetAutoPost(true);
  // The table is opened while loading, as a stored Active does it.
  B.Db.EndLoading();
  B.Db.Open();
  // The table itself is still loading at this point, as are the source and the archive component.
  B.Table.SetActive(true);
  B.EndLoading();
  EXPECT_EQ(B.Table.State(), dsBrowse);
  // The archive is there although the table was opened during loading, while the count of 0 shows
  // that AutoPost wrote nothing.
  EXPECT_EQ(EntryNames(B.Zip), NamesA);
  EXPECT_EQ(*Raw.Value("SELECT n FROM Updates"), "0");
}

// Supplies the providers for the tests of TableDbZip; TableDbZipWrite has its own list above, as
// its parameter is a pair.
MOX_BOTH_PROVIDERS(TableDbZip);

}  // namespace
