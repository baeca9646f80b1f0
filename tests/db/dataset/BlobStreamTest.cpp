// BLOB streams: reading in pieces, writing, seeking, truncation and the post of
// exactly the written bytes.
#include <memory>

#include "Fixture.h"
#include "db/dataset/MoxBlobStream.h"
#include "platform/db/Field.h"

namespace {

std::unique_ptr<TStream> OpenStream(TMoxAdoTable& T, TBlobStreamMode Mode) {
  return std::unique_ptr<TStream>(T.CreateBlobStream(T.FieldByName("ZIP"), Mode));
}

std::string Bytes(int N) {
  std::string S(N, '\0');
  for (int I = 0; I < N; ++I) S[I] = static_cast<char>(I * 7 + 1);
  return S;
}

}  // namespace

class BlobTest : public DatasetTest {
 protected:
  // Leaves T open on row 1, whose ZIP and Files are null; row 2 holds 1000 bytes in ZIP. The tests
  // reach row 2 with Next() and find it in SQL as ID = 2.
  void SetUp() override {
    DatasetTest::SetUp();
    if (NotSetUp()) return;
    Exec("INSERT INTO Table1 ([Desc]) VALUES ('null blob')");
    auto Rs = std::make_shared<Ado::Recordset>();
    Rs->Open("Table1", Direct, Ado::adOpenKeyset, Ado::adLockOptimistic, Ado::adCmdTable);
    Rs->AddNew();
    // Written through a recordset of its own, so the bytes do not depend on the dataset code under
    // test.
    Rs->Fields().Item("ZIP").SetValue(Ado::Variant::FromBytes(Bytes(1000)));
    Rs->Update();
    Rs->Close();
    T->Open();
  }
};

TEST_P(BlobTest, ReadsInPiecesAndThenNothing) {
  auto Null = OpenStream(*T, bmRead);
  EXPECT_EQ(Null->Size(), 0);
  char Buf[400];
  EXPECT_EQ(Null->Read(Buf, sizeof Buf), 0);
  T->Next();
  EXPECT_EQ(static_cast<TBlobField*>(T->FieldByName("ZIP"))->BlobSize(), 1000);
  // With a 400 byte buffer the 1000 bytes arrive as at most 400 at a time, and a read of 0 ends
  // the loop.
  auto S = OpenStream(*T, bmRead);
  EXPECT_EQ(S->Size(), 1000);
  std::string All;
  int64_t N;
  while ((N = S->Read(Buf, sizeof Buf)) > 0) All.append(Buf, N);
  EXPECT_EQ(All, Bytes(1000));
  EXPECT_EQ(S->Read(Buf, 1), 0);
  // A position before the start or past the end is accepted by Seek, and reading there gives 0
  // bytes rather than an error.
  S->Seek(-5, soBeginning);
  EXPECT_EQ(S->Read(Buf, 1), 0);
  S->Seek(2000, soBeginning);
  EXPECT_EQ(S->Read(Buf, 1), 0);
}

TEST_P(BlobTest, AWrittenStreamPostsExactlyItsBytes) {
  T->Edit();
  {
    // The inner scope destroys the stream before the line is checked and the row posted.
    auto S = OpenStream(*T, bmWrite);
    S->Write("hello", 5);
  }
  // Index 1 is the second column, here ZIP.
  EXPECT_EQ((*T->CurrentLines())[1].Text, "hello");
  EXPECT_TRUE((*T->CurrentLines())[1].Modified);
  T->Post();
  EXPECT_EQ(Peek("SELECT ZIP FROM Table1 WHERE [Desc] = 'null blob'").Bytes(), "hello");
  auto R = OpenStream(*T, bmRead);
  EXPECT_EQ(R->ReadAll(), "hello");
}

TEST_P(BlobTest, AWriteDropsTheTailAndFillsGaps) {
  T->Edit();
  auto S = OpenStream(*T, bmWrite);
  S->Write("abcde", 5);
  S->Seek(2, soBeginning);
  // Writing at 2 cuts off what followed: abcde becomes abX, size 3.
  S->Write("X", 1);
  EXPECT_EQ(S->Size(), 3);
  S->Seek(-1, soBeginning);
  // Nothing can be written before the start, so the count is 0 and the size stays 3.
  EXPECT_EQ(S->Write("Y", 1), 0);
  EXPECT_EQ(S->Size(), 3);
  S->Seek(5, soBeginning);
  // Position 5 lies two past the end at 3, so bytes 3 and 4 are filled with zeros and Z makes the
  // size 6.
  S->Write("Z", 1);
  EXPECT_EQ(S->Size(), 6);
  S->Seek(0, soBeginning);
  // The explicit length 6 is needed because the literal contains zero bytes.
  EXPECT_EQ(S->ReadAll(), std::string("abX\0\0Z", 6));
  S.reset();
  EXPECT_EQ(T->FieldByName("ZIP")->AsString(), std::string("abX\0\0Z", 6));
  T->Cancel();
}

TEST_P(BlobTest, AReadStreamSeesAnUnpostedChange) {
  T->Next();
  T->Edit();
  std::string Any = Dir / "any.bin";
  {
    TFileStream F(Any, fmCreate);
    F.WriteString(Bytes(1500));  // any bytes will do
  }
  static_cast<TBlobField*>(T->FieldByName("ZIP"))->LoadFromFile(Any);
  auto R = OpenStream(*T, bmRead);
  std::string Written = R->ReadAll();
  // The stored value has 1000 bytes, so a longer result can only be the loaded file, not yet
  // posted.
  EXPECT_GT(Written.size(), 1000u);
  T->Post();
  EXPECT_EQ(Peek("SELECT length(ZIP) FROM Table1 WHERE ID = 2").AsInteger(),
            static_cast<int>(Written.size()));
}

TEST_P(BlobTest, WritesOfAReadStreamReachTheLine) {
  // The database-bound archive edits its archive through a read stream.
  T->Next();
  auto R = OpenStream(*T, bmRead);
  R->Seek(0, soEnd);
  R->Write("tail", 4);
  EXPECT_EQ(R->Size(), 1004);
  T->Edit();
  // R stands at its end after the write, yet 1004 bytes are expected in the table: the load takes
  // the whole stream, not just the rest from its position.
  static_cast<TBlobField*>(T->FieldByName("ZIP"))->LoadFromStream(*R);
  T->Post();
  EXPECT_EQ(Peek("SELECT length(ZIP) FROM Table1 WHERE ID = 2").AsInteger(), 1004);
}

TEST_P(BlobTest, WriteStreamsAreRefusedOnReadOnlyData) {
  try {
    // No Edit() came before, so opening the stream must throw; reaching the next line is the
    // failure.
    OpenStream(*T, bmWrite);
    ADD_FAILURE();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), "Dataset not in edit or insert mode");
  }
  T->SetReadOnly(true);
  try {
    OpenStream(*T, bmWrite);
    ADD_FAILURE();
  } catch (const EDatabaseError& E) {
    // The dataset is still not in edit mode, so this message shows that the read-only check comes
    // first.
    EXPECT_EQ(E.Message(), "Cannot write to ReadOnly table!");
  }
}

TEST_P(BlobTest, AStreamOutlivingItsRowNeverTouchesIt) {
  T->Next();
  auto R = OpenStream(*T, bmRead);
  T->Close();
  EXPECT_EQ(R->Write("x", 1), 1);
  // Size 1, not 1000 or more: once the table is closed, the stream no longer shows the row's
  // stored bytes.
  EXPECT_EQ(R->Size(), 1);
  T->Open();
  // The reopened table stands on row 1, whose null ZIP reads as empty text; the written x must not
  // turn up there.
  EXPECT_EQ((*T->CurrentLines())[1].Text, "");
  R.reset();
}

// Two kinds of default meet here: S has one in the table definition, Notes one set on the field.
// Both show in the new row before it is posted.
TEST_P(BlobTest, ANewRowStartsFromTheDefaults) {
  Exec("CREATE TABLE M (ID COUNTER PRIMARY KEY, S TEXT(9) DEFAULT 'x', Notes MEMO)");
  T->Close();
  T->SetTableName("M");
  T->Open();
  T->FieldByName("Notes")->SetDefaultExpression("'none'");
  T->Append();
  EXPECT_EQ(T->FieldByName("S")->AsString(), "x");
  EXPECT_FALSE((*T->CurrentLines())[1].Modified);  // the database applies its own default
  // A row that is not posted yet has no bookmark.
  EXPECT_EQ(T->Bookmark(), "");
  std::unique_ptr<TStream> S(T->CreateBlobStream(T->FieldByName("Notes"), bmRead));
  EXPECT_EQ(S->ReadAll(), "none");
  T->Post();
  EXPECT_EQ(Peek("SELECT Notes FROM M").AsString(), "none");
  EXPECT_EQ(Peek("SELECT S FROM M").AsString(), "x");
}

TEST_P(BlobTest, AStreamReadsItsOwnRowAfterTheDatasetMovedOn) {
  T->Next();
  auto R = OpenStream(*T, bmRead);
  T->First();
  T->Refresh();
  T->Last();
  // The first read comes only after the moves and the refresh, and still finds row 2, where the
  // stream was opened.
  EXPECT_EQ(R->ReadAll(), Bytes(1000));
  EXPECT_EQ(T->RecNo(), 2);
}

TEST_P(BlobTest, ContentFromAStreamIsPostedInTheRowsOneWriteAndFollowedByItsReader) {
  // Updates.n counts the updates that the triggers below see on Table1, so the test can tell one
  // write from two.
  Exec("CREATE TABLE Updates (n INTEGER)");
  Exec("INSERT INTO Updates VALUES (0)");
  if (OnServer()) {
    Exec(
        "CREATE FUNCTION count_updates() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN UPDATE "
        "Updates SET n = n + 1; RETURN NULL; END $$");
    Exec(
        "CREATE TRIGGER count_updates AFTER UPDATE ON Table1 FOR EACH ROW EXECUTE FUNCTION "
        "count_updates()");
  } else {
    Exec(
        // Not the statement that gives up the old value's pages first.
        "CREATE TRIGGER count_updates AFTER UPDATE ON Table1 WHEN NEW.ZIP IS NOT NULL BEGIN "
        "UPDATE Updates SET n = n + 1; END");
  }
  T->Next();
  std::unique_ptr<TStream> Reader(T->CreateBlobStream(T->FieldByName("ZIP"), bmRead));
  auto* Stored = dynamic_cast<TBlobStream*>(Reader.get());
  ASSERT_TRUE(Stored && Stored->FollowsStoredValue());
  // Releasing does not end the reader: it is handed to SetBlobContent and read again after the
  // post.
  Stored->Release();
  T->Edit();
  auto Content = std::make_shared<TStringStream>(Bytes(3000));
  // The reader goes in as a plain pointer and stays owned by the test, which keeps it alive beyond
  // the post.
  T->SetBlobContent(T->FieldByName("ZIP"), {Content, Reader.get(), {}});
  // A second changed column: a count of 1 after the post means ZIP and Files went out in the same
  // update.
  T->FieldByName("Files")->SetAsString("list");
  // Read back before the post, the field shows the content it will get.
  EXPECT_EQ(static_cast<TBlobField*>(T->FieldByName("ZIP"))->BlobSize(), 3000);
  T->Post();
  EXPECT_EQ(Peek("SELECT n FROM Updates").AsInteger(), 1);
  EXPECT_EQ(Peek("SELECT ZIP FROM Table1 WHERE ID = 2").Bytes(), Bytes(3000));
  EXPECT_EQ(Peek("SELECT Files FROM Table1 WHERE ID = 2").AsString(), "list");
  // The reader of the replaced value reads the new one, and notices a stranger's.
  Reader->SetPosition(0);
  EXPECT_EQ(Reader->ReadAll(), Bytes(3000));
  Stored->Release();
  Exec(OnServer() ? "UPDATE Table1 SET ZIP = decode('00', 'hex') WHERE ID = 2"
                  : "UPDATE Table1 SET ZIP = x'00' WHERE ID = 2");
  Reader->SetPosition(0);
  char B;
  // The outside update left a single byte in place of the 3000 the reader follows, so the read
  // throws instead of returning foreign content.
  EXPECT_THROW(Reader->Read(&B, 1), ERowChanged);
  // A post that replaces a value another user changed since it was read stores
  // nothing.
  T->Edit();
  T->SetBlobContent(T->FieldByName("ZIP"), {Content, Reader.get(), {}});
  EXPECT_THROW(T->Post(), ERowChanged);
  T->Cancel();
  // Length 1 is the other user's byte; the refused post did not put the 3000 bytes over it.
  EXPECT_EQ(Peek("SELECT length(ZIP) FROM Table1 WHERE ID = 2").AsInteger(), 1);
}

TEST_P(BlobTest, SizesAndNullTestsReadNoContent) {
  Exec("UPDATE Table1 SET Files = '" + std::string(5000, 'f') + "' WHERE ID = 2");
  T->Close();
  T->SetTrimTextFields(false);  // trimmed text has a size of its own
  T->Open();
  T->Next();
  auto* Memo = static_cast<TBlobField*>(T->FieldByName("Files"));
  EXPECT_FALSE(Memo->IsNull());
  EXPECT_EQ(Memo->BlobSize(), 5000);
  std::unique_ptr<TStream> S(T->CreateBlobStream(Memo, bmRead));
  // A stream that follows the stored value reads it in place, so opening one needs no copy of the
  // 5000 characters.
  EXPECT_TRUE(dynamic_cast<TBlobStream*>(S.get())->FollowsStoredValue()) << "read in place";
  T->First();
  EXPECT_TRUE(static_cast<TBlobField*>(T->FieldByName("Files"))->IsNull());
}

MOX_BOTH_PROVIDERS(BlobTest);
