// TMoxDbZip over a dataset whose rows live in memory: row loading, write-back,
// the re-entry flags and the mended failure paths, without a database.
#include <gtest/gtest.h>

#include <algorithm>

#include "DbZipTestUtil.h"
#include "TempDir.h"
#include "dbzip/MoxDbZip.h"
#include "platform/db/MemDataSet.h"
#include "platform/rtl/FileUtils.h"

namespace {

// Two files give three entries, because the folder of dir/b.txt gets an entry of its own: a.txt is
// 0, dir/ is 1 and dir/b.txt is 2. The tests rely on these positions, so a removal of entry 2
// takes dir/b.txt and the first added file is entry 3.
const TFileList FilesA = {{"a.txt", "alpha"}, {"dir/b.txt", "bravo bravo"}};
const TFileList FilesB = {{"c.txt", "charlie"}};

// Counting from 1 makes each name equal to the ID that FillTable gives its row, so the two must be
// changed together.
enum { RowA = 1, RowB, RowNull, RowEmpty, RowJunk };

// Rows 1 to 5 of the demo's table: two archives, NULL, empty and not an archive.
void FillTable(TMemDataSet& Table) {
  // The order of the columns fixes the places in TMemRow::Values that the tests read directly: 1
  // is ZIP and 2 is Desc.
  Table.AddColumn({"ID", ftAutoInc});
  Table.AddColumn({"ZIP", ftBlob});
  Table.AddColumn({"Desc", ftString, 255});
  Table.AddColumn({"Files", ftMemo});
  Table.AddRow({1, MakeZip(FilesA), "row A"});
  Table.AddRow({2, MakeZip(FilesB), "row B"});
  Table.AddRow({3, TVariant::Null(), "null"});
  Table.AddRow({4, std::string(), "empty"});
  Table.AddRow({5, std::string("this is not an archive"), "junk"});
}

// The stored bytes of the row with this id ("" for NULL).
std::string StoredZipOf(TMemDataSet& Table, int64_t Id) {
  // Reads the rows themselves and not the dataset's current record, so a change still pending in
  // an edit does not show here until it is posted.
  for (const TMemRow& R : Table.Rows())
    if (R.Id == Id) return R.Values[1].AsString();
  // Differs from "", so a wrong id cannot pass for a row whose field is NULL.
  return "<no row>";
}

// Counts in the dataset's own log, which the tests never clear, so the result covers the whole
// life of the table. Clearing the fixture's Log does not reset it.
int Posts(const TMemDataSet& Table) {
  return int(std::count(Table.Log.begin(), Table.Log.end(), "InternalPost"));
}

// Wires table, data source and component as an application would and records the events of both
// ends in one Log. A test clears Log, acts, and compares the whole sequence, which also proves the
// order between component and dataset events.
class MemDbZip : public ::testing::Test {
 protected:
  void SetUp() override {
    Table = std::make_unique<TMemDataSet>();
    FillTable(*Table);
    Source.SetDataSet(Table.get());
    Zip = std::make_unique<TMoxDbZip>();
    Zip->SetDataSource(&Source);
    Zip->SetDataField("ZIP");
    // The "w" suffix marks a call made while the component is writing to the field. An add
    // therefore logs "zip2w", whereas the calls made while a row loads have no suffix.
    Zip->OnZipChange = [this](TObject*, int Code) {
      Log.push_back("zip" + std::to_string(Code) + (Zip->InFieldWrite() ? "w" : ""));
    };
    Zip->OnAddItem = [this](TObject*, const std::string& Name) { Log.push_back("item " + Name); };
    Table->AfterEdit = [this](TDataSet*) { Log.push_back("edit"); };
    Table->AfterPost = [this](TDataSet*) { Log.push_back("post"); };
    Table->AfterCancel = [this](TDataSet*) { Log.push_back("cancel"); };
    // Opened last, with the link and the handlers in place, so that it is the opening that loads
    // row 1.
    Table->Open();
  }
  void TearDown() override {
    // The component goes before the dataset it follows. Tests that destroy the table themselves
    // leave an empty pointer here, and resetting that again does nothing.
    Zip.reset();
    Table.reset();
  }

  std::string StoredZip(int64_t Id) { return StoredZipOf(*Table, Id); }
  // The bookmark is the raw bytes of the row's key, so Id has to stay an int64_t. The jump goes
  // straight to the row and the component loads no row in between, which keeps the logged events
  // to those of one row change.
  void GoTo(int64_t Id) {
    Table->GotoBookmark(TBookmark(reinterpret_cast<const char*>(&Id), sizeof Id));
  }
  // The stream is gone when this returns, so the entry handed back must not depend on it. The time
  // is fixed and has an even second, which the two-second steps of a ZIP time can hold.
  TMoxZipEntriesEntry* AddText(const std::string& Name, const std::string& Data) {
    TStringStream In(Data);
    return Zip->AddStream(Name, 0x20, In, EncodeDateTime(2024, 1, 2, 3, 4, 6, 0));
  }

  std::unique_ptr<TMemDataSet> Table;
  TDataSource Source;
  std::unique_ptr<TMoxDbZip> Zip;
  std::vector<std::string> Log;
};

using Names = std::vector<std::string>;

// No row move takes place here. Byte equality with the stored value shows that loading does not
// rewrite the archive, and -1 that loading does not count as a change.
TEST_F(MemDbZip, OpeningTheTableLoadsTheFirstRow) {
  EXPECT_TRUE(Zip->IsZipFile());
  EXPECT_EQ(EntryNames(*Zip), (Names{"a.txt", "dir/", "dir/b.txt"}));
  EXPECT_EQ(Zip->LastChange(), -1);
  EXPECT_EQ(ArchiveBytes(*Zip), StoredZip(RowA));
}

struct TScrollCase {
  const char* Name;
  int Row;
  bool IsZip;
  Names Entries;
  Names Events;  // OnZipChange codes seen when the row becomes current
};

class MemDbZipScroll : public MemDbZip, public ::testing::WithParamInterface<TScrollCase> {};

// Checks one row change in isolation: which events it raises, what is open afterwards, and that
// the dataset stays in browse state.
TEST_P(MemDbZipScroll, RowChangeLoadsTheRowsField) {
  const TScrollCase& C = GetParam();
  // The target must not be the current row already, or the second move would be no row change.
  // RowA is current after opening, so its case first goes to RowB.
  GoTo(C.Row == RowA ? RowB : RowA);
  Log.clear();
  GoTo(C.Row);
  EXPECT_EQ(Zip->IsZipFile(), C.IsZip);
  EXPECT_EQ(EntryNames(*Zip), C.Entries);
  EXPECT_EQ(Log, C.Events);
  EXPECT_EQ(Zip->LastChange(), -1);
  if (!C.IsZip) {
    // A field that holds no archive must leave no stream of the previous row behind.
    EXPECT_EQ(Zip->ArchiveStream(), nullptr);
  }
  EXPECT_EQ(Table->State(), dsBrowse);
  EXPECT_EQ(Posts(*Table), 0);  // reading writes nothing back
}

// A NULL or empty field raises a single zip0. The junk row ends with zip1 just as an archive does,
// so that code alone does not tell that an archive is open; IsZipFile does. The names become parts
// of the test names and must be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(
    Rows, MemDbZipScroll,
    ::testing::Values(
        TScrollCase{"Archive", RowB, true, {"c.txt"}, {"zip0", "zip0", "zip1"}},
        TScrollCase{"NullField", RowNull, false, {}, {"zip0"}},
        TScrollCase{"EmptyField", RowEmpty, false, {}, {"zip0"}},
        TScrollCase{"NotAnArchive", RowJunk, false, {}, {"zip0", "zip0", "zip0", "zip1"}},
        TScrollCase{
            "BackToFirst", RowA, true, {"a.txt", "dir/", "dir/b.txt"}, {"zip0", "zip0", "zip1"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(MemDbZip, OneAddWithAutoPostWritesBackAndPostsOnce) {
  Zip->SetAutoPost(true);
  Log.clear();
  // Kept to check below that the pointer still refers to a live entry after the post, which a
  // reload in between would have replaced.
  TMoxZipEntriesEntry* Entry = AddText("new.txt", "fresh");
  // OnZipChange runs inside the write-back; the post only re-reads; OnAddItem last.
  EXPECT_EQ(Log, (Names{"zip2w", "edit", "post", "item new.txt"}));
  EXPECT_EQ(Table->State(), dsBrowse);
  EXPECT_EQ(Posts(*Table), 1);
  EXPECT_EQ(StoredZip(RowA), ArchiveBytes(*Zip));
  EXPECT_EQ(EntryNamesOf(StoredZip(RowA)), (Names{"a.txt", "dir/", "dir/b.txt", "new.txt"}));
  // The entry the add returned survived the component's own post.
  ASSERT_EQ(Entry, Zip->Entries()->Items(3));
  EXPECT_EQ(Entry->FileName(), "new.txt");
  // The code outlasts the component's own post. It is what the next notification on this row uses
  // up instead of reloading, as the first Refresh below shows.
  EXPECT_EQ(Zip->LastChange(), zcAdded);
  EXPECT_FALSE(Zip->InFieldWrite());

  // The next notification on the same row does not reload but ends the add...
  Log.clear();
  // A notification without a move to another row. The empty Log proves that the archive was
  // neither closed nor loaded again.
  Table->Refresh();
  EXPECT_EQ(Log, Names{});
  EXPECT_EQ(Zip->LastChange(), -1);
  EXPECT_EQ(Zip->Entries()->Items(3), Entry);
  // ...and the one after that reloads as usual.
  Table->Refresh();
  EXPECT_EQ(Log, (Names{"zip0", "zip0", "zip1"}));
  EXPECT_EQ(EntryNames(*Zip), (Names{"a.txt", "dir/", "dir/b.txt", "new.txt"}));
}

struct TWriteCase {
  const char* Name;
  bool AutoPost;
  bool Remove;
};

class MemDbZipWrite : public MemDbZip, public ::testing::WithParamInterface<TWriteCase> {};

// With AutoPost the change is in the stored row when the call returns. Without it the change waits
// in the edited record, and the test follows it from there through a second change to the caller's
// Post.
TEST_P(MemDbZipWrite, ChangeReachesTheField) {
  const TWriteCase& C = GetParam();
  Zip->SetAutoPost(C.AutoPost);
  const std::string Before = StoredZip(RowA);
  if (C.Remove)
    Zip->Remove(2);  // dir/b.txt
  else
    AddText("z.txt", "zulu");
  // Removing the only file of a folder leaves the entry dir/ in place.
  const Names Expected =
      C.Remove ? Names{"a.txt", "dir/"} : Names{"a.txt", "dir/", "dir/b.txt", "z.txt"};
  EXPECT_EQ(EntryNames(*Zip), Expected);
  // Modified and SaveToStream belong to the BLOB field class, hence the cast from the general
  // field.
  auto* Field = dynamic_cast<TBlobField*>(Table->FieldByName("ZIP"));
  if (C.AutoPost) {
    EXPECT_EQ(Table->State(), dsBrowse);
    EXPECT_EQ(StoredZip(RowA), ArchiveBytes(*Zip));
  } else {
    // Left in edit state with the field modified; nothing stored yet.
    EXPECT_EQ(Table->State(), dsEdit);
    EXPECT_TRUE(Field->Modified());
    EXPECT_EQ(StoredZip(RowA), Before);
    // The field gives the value in the edited record, while StoredZip gives the row. Until Post
    // the first already holds the new archive and the second still equals Before.
    TStringStream Pending;
    Field->SaveToStream(Pending);
    EXPECT_EQ(Pending.DataString(), ArchiveBytes(*Zip));
    // A second change in the same edit goes into the same field.
    AddText("y.txt", "yankee");
    EXPECT_EQ(Table->State(), dsEdit);
    Table->Post();
    EXPECT_EQ(StoredZip(RowA), ArchiveBytes(*Zip));
    EXPECT_TRUE(Zip->IsZipFile());
  }
  // Compares with the component and not with Expected, since the branch without AutoPost has added
  // y.txt too: AddNoAutoPost ends with a.txt, dir/, dir/b.txt, z.txt and y.txt.
  EXPECT_EQ(EntryNamesOf(StoredZip(RowA)), EntryNames(*Zip));
  // Other rows are untouched.
  EXPECT_EQ(EntryNamesOf(StoredZip(RowB)), (Names{"c.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, MemDbZipWrite,
                         ::testing::Values(TWriteCase{"AddAutoPost", true, false},
                                           TWriteCase{"AddNoAutoPost", false, false},
                                           TWriteCase{"RemoveAutoPost", true, true},
                                           TWriteCase{"RemoveNoAutoPost", false, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(MemDbZip, AddFilesWritesBackOnce) {
  TempDir Dir;
  TStrings List;
  for (const char* N : {"f1.txt", "f2.txt", "f3.txt"}) {
    // The stream lives for one pass of the loop, so each file is closed before AddFiles reads it.
    TFileStream F(Dir / N, fmCreate);
    F.WriteString(N);
    List.Add(Dir / N);
  }
  Zip->SetAutoPost(true);
  // The names expected below have no folder part and depend on this setting.
  Zip->SetStoreRelativePath(false);
  Log.clear();
  EXPECT_TRUE(Zip->AddFiles(List));
  // Three files, one post: the list is written back as a whole and not file by file.
  EXPECT_EQ(Posts(*Table), 1);
  EXPECT_EQ(EntryNamesOf(StoredZip(RowA)),
            (Names{"a.txt", "dir/", "dir/b.txt", "f1.txt", "f2.txt", "f3.txt"}));
}

// An edit the component did not begin closes the archive, and the post that ends it loads the row
// again. The logs show the order: the closing comes before AfterEdit, and the reload is complete
// before AfterPost.
TEST_F(MemDbZip, OutsideEditClosesAndThePostReloads) {
  Log.clear();
  Table->Edit();
  EXPECT_FALSE(Zip->IsZipFile());
  EXPECT_EQ(Log, (Names{"zip0", "edit"}));
  Table->FieldByName("Desc")->SetAsString("changed");
  Log.clear();
  Table->Post();
  EXPECT_TRUE(Zip->IsZipFile());
  EXPECT_EQ(EntryNames(*Zip), (Names{"a.txt", "dir/", "dir/b.txt"}));
  EXPECT_EQ(Log, (Names{"zip0", "zip0", "zip1", "post"}));
  EXPECT_EQ(Table->Rows()[0].Values[2].AsString(), "changed");
}

// An add lets one notification on its row pass without a reload. This test pins the limit of that
// rule: a move to another row always loads.
TEST_F(MemDbZip, MovingOnAfterAnAddLoadsTheNewRow) {
  Zip->SetAutoPost(true);
  AddText("only-in-a.txt", "a");
  EXPECT_EQ(Zip->LastChange(), zcAdded);
  // The first notification after the add is a move: it must load row B, or the
  // next add would write row A's archive into row B.
  Table->Next();
  EXPECT_EQ(EntryNames(*Zip), (Names{"c.txt"}));
  AddText("only-in-b.txt", "b");
  EXPECT_EQ(EntryNamesOf(StoredZip(RowB)), (Names{"c.txt", "only-in-b.txt"}));
  EXPECT_EQ(EntryNamesOf(StoredZip(RowA)), (Names{"a.txt", "dir/", "dir/b.txt", "only-in-a.txt"}));
}

// Next does two things in turn here. It posts row A with the pending archive, then makes row B
// current, and each row must end up with its own archive.
TEST_F(MemDbZip, NoAutoPostMoveToAnotherRowPostsAndLoadsIt) {
  AddText("pending.txt", "p");
  EXPECT_EQ(Table->State(), dsEdit);
  Table->Next();  // posts the pending edit first
  EXPECT_EQ(EntryNamesOf(StoredZip(RowA)), (Names{"a.txt", "dir/", "dir/b.txt", "pending.txt"}));
  EXPECT_EQ(EntryNames(*Zip), (Names{"c.txt"}));
}

TEST_F(MemDbZip, FailedPostRaisesAndShowsWhatTheRowHolds) {
  Zip->SetAutoPost(true);
  const std::string Before = StoredZip(RowA);
  // The failure strikes one post only: the add at the end of the test succeeds although the hook
  // is still set.
  Table->FailPost = 1;
  Table->Fail = [] { throw EDatabaseError("The row was refused"); };
  Log.clear();
  try {
    AddText("lost.txt", "x");
    FAIL() << "the failed post was not reported";
  } catch (const EDatabaseError& E) {
    EXPECT_STREQ(E.what(), "The row was refused");
  }
  // The edit begun for the write-back must not stay open after the failure, or the refused archive
  // would still be pending and could go out with a later post.
  EXPECT_EQ(Table->State(), dsBrowse);
  EXPECT_EQ(StoredZip(RowA), Before);
  EXPECT_FALSE(Zip->InFieldWrite());
  // The component had already added lost.txt to its archive. Names and bytes now match the row
  // again, so what is shown is what is stored.
  EXPECT_EQ(EntryNames(*Zip), (Names{"a.txt", "dir/", "dir/b.txt"}));
  EXPECT_EQ(ArchiveBytes(*Zip), Before);
  // The component works on afterwards.
  AddText("kept.txt", "k");
  EXPECT_EQ(EntryNamesOf(StoredZip(RowA)), (Names{"a.txt", "dir/", "dir/b.txt", "kept.txt"}));
}

// Prepare is a plain function pointer, so the lambdas cannot capture anything; they get the table
// and the data source as arguments.
struct TRefusedEditCase {
  const char* Name;
  void (*Prepare)(TMemDataSet&, TDataSource&);
  const char* Message;
};

class MemDbZipRefusedEdit : public MemDbZip,
                            public ::testing::WithParamInterface<TRefusedEditCase> {};

// Here the write-back fails a step earlier than in the refused post: the edit never begins, so no
// post is tried. The result for the caller is the same, an exception and an archive that again
// matches the row.
TEST_P(MemDbZipRefusedEdit, RaisesAndReloads) {
  const TRefusedEditCase& C = GetParam();
  Zip->SetAutoPost(true);
  const std::string Before = StoredZip(RowA);
  // Runs after the row has loaded, so the obstacle meets only the write-back and not the reading.
  C.Prepare(*Table, Source);
  try {
    AddText("lost.txt", "x");
    FAIL() << "the refused edit was not reported";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), C.Message);
  }
  EXPECT_EQ(Table->State(), dsBrowse);
  EXPECT_EQ(Posts(*Table), 0);
  EXPECT_EQ(StoredZip(RowA), Before);
  EXPECT_EQ(EntryNames(*Zip), (Names{"a.txt", "dir/", "dir/b.txt"}));
}

// Three different obstacles, set on the field, on the data source and on the dataset, end in the
// same message, which names the field.
INSTANTIATE_TEST_SUITE_P(
    Causes, MemDbZipRefusedEdit,
    ::testing::Values(
        TRefusedEditCase{
            "ReadOnlyField",
            [](TMemDataSet& T, TDataSource&) { T.FieldByName("ZIP")->SetReadOnly(true); },
            "Cannot store the archive in field 'ZIP': the dataset is not in edit mode"},
        TRefusedEditCase{
            "NoAutoEdit", [](TMemDataSet&, TDataSource& S) { S.SetAutoEdit(false); },
            "Cannot store the archive in field 'ZIP': the dataset is not in edit mode"},
        TRefusedEditCase{
            "ReadOnlyDataSet", [](TMemDataSet& T, TDataSource&) { T.SetReadOnly(true); },
            "Cannot store the archive in field 'ZIP': the dataset is not in edit mode"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The handler's exception reaches the caller of the add, but only after the archive has been
// stored and the write flag taken back. A flag left set would make the component take later
// dataset events for its own.
TEST_F(MemDbZip, RaisingChangeHandlerStillWritesBackAndClearsTheFlag) {
  Zip->SetAutoPost(true);
  Zip->OnZipChange = [](TObject*, int Code) {
    if (Code == zcAdded) throw Exception("handler failed");
  };
  EXPECT_THROW(AddText("h.txt", "h"), Exception);
  EXPECT_FALSE(Zip->InFieldWrite());
  EXPECT_EQ(EntryNamesOf(StoredZip(RowA)), (Names{"a.txt", "dir/", "dir/b.txt", "h.txt"}));
  // Still following the rows.
  Zip->OnZipChange = nullptr;
  Table->Next();
  EXPECT_EQ(EntryNames(*Zip), (Names{"c.txt"}));
}

// While a row loads there is no caller who asked for the change, so a handler's exception must not
// come out of the row move. An exception leaving GoTo would fail this test, and so would a row
// left unloaded.
TEST_F(MemDbZip, HandlerErrorsWhileLoadingDoNotLeakOrStop) {
  Zip->OnZipChange = [](TObject*, int) { throw Exception("view failed"); };
  GoTo(RowB);
  EXPECT_TRUE(Zip->IsZipFile());
  GoTo(RowJunk);
  EXPECT_FALSE(Zip->IsZipFile());
  GoTo(RowA);
  EXPECT_EQ(EntryNames(*Zip), (Names{"a.txt", "dir/", "dir/b.txt"}));
}

// Edit closes the archive when it comes from outside, but inside the write-back it must not. The
// handler only begins the edit and sets Desc; the component's own post then stores Desc and the
// archive together.
TEST_F(MemDbZip, DataSetActivityInsideTheChangeHandlerNeitherClosesNorReloads) {
  Zip->SetAutoPost(true);
  Zip->OnZipChange = [this](TObject*, int Code) {
    // Only the add may start an edit; other codes also arrive while a row loads.
    if (Code != zcAdded) return;
    Table->Edit();
    Table->FieldByName("Desc")->SetAsString("touched");
  };
  TMoxZipEntriesEntry* Entry = AddText("n.txt", "n");
  EXPECT_EQ(Entry->FileName(), "n.txt");
  EXPECT_TRUE(Zip->IsZipFile());
  EXPECT_EQ(Table->State(), dsBrowse);
  EXPECT_EQ(Table->Rows()[0].Values[2].AsString(), "touched");
  EXPECT_EQ(StoredZip(RowA), ArchiveBytes(*Zip));
}

TEST_F(MemDbZip, ClosingTheDataSetClosesTheArchive) {
  Table->Close();
  EXPECT_FALSE(Zip->IsZipFile());
  EXPECT_EQ(Zip->ArchiveStream(), nullptr);
  // With the dataset closed there is no archive to add to, and the call raises instead of doing
  // nothing.
  EXPECT_THROW(AddText("x.txt", "x"), Exception);
  Table->Open();
  EXPECT_EQ(EntryNames(*Zip), (Names{"a.txt", "dir/", "dir/b.txt"}));
}

TEST_F(MemDbZip, ChangingTheFieldNameFollowsTheLink) {
  // No column has this name. Setting it raises nothing and just leaves the component closed;
  // setting ZIP again loads the current row without any move.
  Zip->SetDataField("Desc_missing");
  EXPECT_FALSE(Zip->IsZipFile());
  Zip->SetDataField("ZIP");
  EXPECT_TRUE(Zip->IsZipFile());
}

// The reverse of the order in TearDown: the component outlives the dataset and must not keep a
// stream on a record that no longer exists.
TEST_F(MemDbZip, DestroyingTheDataSetFirstLeavesTheComponentClosed) {
  Table.reset();
  EXPECT_FALSE(Zip->IsZipFile());
  EXPECT_EQ(Zip->ArchiveStream(), nullptr);
}

TEST_F(MemDbZip, DestroyingTheDataSourceFirstUnlinksTheComponent) {
  // A second data source and component on the same table, so that this link can be broken while
  // the fixture's own stays whole.
  auto Own = std::make_unique<TDataSource>();
  Own->SetDataSet(Table.get());
  TMoxDbZip Other;
  Other.SetDataSource(Own.get());
  Other.SetDataField("ZIP");
  ASSERT_TRUE(Other.IsZipFile());
  Own.reset();
  EXPECT_EQ(Other.DataSource(), nullptr);
  EXPECT_FALSE(Other.IsZipFile());
  // Row B holds an archive, so a link that was still alive would open it here.
  Table->Next();  // nothing reaches the component any more
  EXPECT_FALSE(Other.IsZipFile());
}

TEST_F(MemDbZip, InsertClosesAndThePostedRowLoads) {
  Table->Insert();
  EXPECT_FALSE(Zip->IsZipFile());
  auto* Field = dynamic_cast<TBlobField*>(Table->FieldByName("ZIP"));
  TStringStream In(MakeZip(FilesB));
  // Fills the field directly, past the component. The archive can therefore only appear in it
  // through the load that the post brings about.
  Field->LoadFromStream(In);
  Table->Post();
  EXPECT_EQ(EntryNames(*Zip), (Names{"c.txt"}));
  Zip->SetAutoPost(true);
  AddText("d.txt", "d");
  // The table has handed out the ids 1 to 5, so the inserted row is 6.
  EXPECT_EQ(EntryNamesOf(StoredZip(6)), (Names{"c.txt", "d.txt"}));
}

TEST(MemDbZipLarge, AnArchiveIsCopiedOnlyToChangeItIntoAFileWithoutAName) {
  TempDir Tmp;
  // Sends temporary files to a folder of this test alone, so the search further down cannot meet
  // files of other tests. Tmp is declared first and is thus removed last, after the component has
  // gone.
  TmpDirOverride Private(Tmp.Path());
  TMemDataSet Table;
  FillTable(Table);
  // 9 << 20 is 9437184 bytes. They are stored with ctNone, so the archive in the row is at least
  // that large.
  std::string Big(9 << 20, '\0');
  uint32_t X = 1;
  // The 32-bit product wraps around, which is well defined for unsigned numbers, and the top byte
  // is used. From X = 1 the first value is 1103527590, whose top byte is 65, the letter A; each
  // run gives the same data.
  for (char& C : Big) C = char((X = X * 1103515245 + 12345) >> 24);
  Table.Rows()[0].Values[1] = MakeZip({{"big.bin", Big}}, ctNone);
  TDataSource Source;
  Source.SetDataSet(&Table);
  TMoxDbZip Zip;
  Zip.SetDataSource(&Source);
  Zip.SetDataField("ZIP");
  Zip.SetAutoPost(true);
  Table.Open();
  // The pointer is borrowed from the component and read again after the add, so the add has to go
  // on with the same stream object.
  auto* Row = dynamic_cast<TRowArchiveStream*>(Zip.ArchiveStream());
  ASSERT_NE(Row, nullptr);
  EXPECT_FALSE(Row->HasCopy()) << "listing reads the row as it is";
  TStringStream In("small");
  Zip.AddStream("small.txt", 0x20, In, Now());
  EXPECT_TRUE(Row->HasCopy());
  // Nothing of it is left in the temporary folder, even while it is open.
  EXPECT_TRUE(FindFiles(GetTempDir(), "moxdbzip*", faAnyFile).empty());
  // Entry 0 is big.bin, so the archive shrinks to one small file, and the row must receive the
  // shorter bytes without a remainder of the old ones.
  Zip.Remove(0);
  EXPECT_EQ(StoredZipOf(Table, RowA), ArchiveBytes(Zip));
  EXPECT_EQ(EntryNamesOf(StoredZipOf(Table, RowA)), (Names{"small.txt"}));
  Table.Next();
  EXPECT_EQ(EntryNames(Zip), (Names{"c.txt"}));
}

// The table is open before the component is linked, so setting the field name loads row 1 at once.
// The add then changes only the component's archive: neither the add nor EndLoading begins an edit
// or posts.
TEST(MemDbZipLoading, NothingIsWrittenBackWhileLoading) {
  TMemDataSet Table;
  FillTable(Table);
  TDataSource Source;
  Source.SetDataSet(&Table);
  Table.Open();
  TMoxDbZip Zip;
  Zip.SetAutoPost(true);
  Zip.BeginLoading();
  Zip.SetDataSource(&Source);
  Zip.SetDataField("ZIP");
  EXPECT_TRUE(Zip.IsZipFile());  // reading is fine while loading
  TStringStream In("x");
  Zip.AddStream("x.txt", 0x20, In, Now());
  Zip.EndLoading();
  EXPECT_EQ(Table.State(), dsBrowse);
  EXPECT_EQ(Posts(Table), 0);
  EXPECT_EQ(EntryNamesOf(StoredZipOf(Table, RowA)), (Names{"a.txt", "dir/", "dir/b.txt"}));
}

// Without a data source AutoPost has no effect, and changes go to the file that was opened.
TEST(MemDbZipUnlinked, WorksAsAPlainArchiveOnItsFile) {
  TempDir Dir;
  {
    TFileStream F(Dir / "plain.zip", fmCreate);
    F.WriteString(MakeZip(FilesB));
  }
  TMoxDbZip Zip;
  Zip.SetAutoPost(true);
  Zip.Open(Dir / "plain.zip");
  TStringStream In("e");
  ASSERT_NE(Zip.AddStream("e.txt", 0x20, In, Now()), nullptr);
  Zip.Remove(0);
  // Closed before the file is read back, so the check sees what is left on disk.
  Zip.Close();
  TMemoryStream F;
  F.LoadFromFile(Dir / "plain.zip");
  EXPECT_EQ(EntryNamesOf(F.DataString()), (Names{"e.txt"}));
}

TEST(MemDbZipUnlinked, ArchiveOpenedByNameIsNotWrittenIntoTheRow) {
  TempDir Dir;
  {
    TFileStream F(Dir / "other.zip", fmCreate);
    F.WriteString(MakeZip(FilesB));
  }
  TMemDataSet Table;
  FillTable(Table);
  TDataSource Source;
  Source.SetDataSet(&Table);
  TMoxDbZip Zip;
  Zip.SetAutoPost(true);
  Zip.SetDataSource(&Source);
  Zip.SetDataField("ZIP");
  Table.Open();
  // Takes the place of the archive loaded from row 1, although the link to the row stays. A
  // write-back now would put a foreign archive into that row, and AutoPost would store it at once.
  Zip.Open(Dir / "other.zip");
  TStringStream In("e");
  Zip.AddStream("e.txt", 0x20, In, Now());
  EXPECT_EQ(Posts(Table), 0);
  EXPECT_EQ(EntryNamesOf(StoredZipOf(Table, RowA)), (Names{"a.txt", "dir/", "dir/b.txt"}));
}

TEST(MemDbZipProperties, Defaults) {
  TMoxDbZip Zip;
  EXPECT_FALSE(Zip.AutoPost());
  EXPECT_EQ(Zip.DataField(), "");
  EXPECT_EQ(Zip.DataSource(), nullptr);
  EXPECT_EQ(Zip.ComponentVersion(), "2.0");
  // The setter accepts a value and ignores it; the version reads the same afterwards.
  Zip.SetComponentVersion("9.9");
  EXPECT_EQ(Zip.ComponentVersion(), "2.0");
  EXPECT_EQ(Zip.LastChange(), -1);
  EXPECT_EQ(Zip.CompressionType(), ctMaximum);
}

}  // namespace
