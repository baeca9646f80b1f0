// Long values in pieces on a real file: the read stream over a stored value, the
// update that writes a value from a stream, and what must hold when such an update
// is refused (another writer changed the row, a cancel, a value past the limit):
// the row stays exactly as it was.
#include <sqlite3.h>

#include <thread>

#include "AdoFixture.h"
#include "platform/ado/ValueStream.h"
#include "platform/ado/detail/Internal.h"
#include "platform/rtl/FileUtils.h"

namespace {

// Incompressible bytes, different for each seed.
std::string Noise(size_t Size, uint32_t Seed) {
  std::string S(Size, '\0');
  // A linear congruential generator whose unsigned product wraps on overflow. The top byte is
  // taken because the low bits of such a sequence repeat after short periods.
  for (char& C : S) C = char((Seed = Seed * 1103515245 + 12345) >> 24);
  return S;
}

class ValueStreamTest : public AdoTest {
 protected:
  void SetUp() override {
    // The order matters: the rows must be stored before the recordset opens on the first of them,
    // and Original keeps row 1 for later comparison.
    C = Catalog.Create(Cs());
    C->Execute("CREATE TABLE Table1 (ID COUNTER, [Desc] TEXT(255), Files MEMO, ZIP LONGBINARY)");
    Raw("INSERT INTO Table1 ([Desc], Files, ZIP) VALUES ('one', 'a.txt', randomblob(3000000)),"
        " ('two', 'b.txt', x'0102')");
    Rs = OpenTable(C);
    Original = Stored(1);
  }
  // Runs SQL through a separate SQLite handle, so the change comes from another writer that the
  // recordset knows nothing of. It waits up to five seconds for a lock; a stream that still holds
  // the file must be released first.
  void Raw(const std::string& Sql) {
    sqlite3* Db = nullptr;
    ASSERT_EQ(sqlite3_open(File.c_str(), &Db), SQLITE_OK);
    sqlite3_busy_timeout(Db, 5000);
    char* Error = nullptr;
    EXPECT_EQ(sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &Error), SQLITE_OK)
        << (Error ? Error : "");
    // The message is allocated by SQLite and must be freed by it; freeing null does nothing.
    sqlite3_free(Error);
    sqlite3_close(Db);
  }
  // The row's ZIP and Files as another connection reads them.
  std::string Stored(int Id) {
    // A fresh connection shows what is in the file, not what the open recordset holds.
    auto Other = Connect();
    auto R = Other->Execute("SELECT ZIP, Files FROM Table1 WHERE ID = " + std::to_string(Id));
    std::string Out =
        R->Fields().Item(0).Value().Bytes() + "|" + R->Fields().Item(1).Value().AsString();
    Other->Close();
    return Out;
  }
  int Rows() {
    return Connect()->Execute("SELECT COUNT(*) FROM Table1")->Fields()[0].Value().AsInteger();
  }
  // Leaves the replaced version and the cancel check empty; tests that need them set Replaces and
  // CheckCancel.
  Ado::StreamedValue From(const std::string& Bytes) {
    return {std::make_shared<TStringStream>(Bytes), static_cast<int64_t>(Bytes.size()), {}, {}};
  }

  Ado::Catalog Catalog;
  std::shared_ptr<Ado::Connection> C;
  std::shared_ptr<Ado::Recordset> Rs;
  std::string Original;
};

}  // namespace

TEST_F(ValueStreamTest, ReadsAStoredValueInPlaceAtAnyOffset) {
  std::unique_ptr<Ado::ValueStream> S = Rs->Fields()["ZIP"].OpenValueStream();
  ASSERT_TRUE(S);
  // Cuts off the separator and the Files text that Stored puts behind the blob.
  const std::string Whole = Original.substr(0, 3000000);
  EXPECT_EQ(S->Size(), 3000000);
  Rs->MoveNext();  // the stream keeps to its row
  // The second read straddles 1 MiB (1,048,576), with 6 bytes before it and 14 after. The third
  // asks for 100 bytes but only 10 are left. Reads at the end or before the start give 0 and do
  // not raise.
  struct {
    int64_t At, Count;
  } Reads[] = {{0, 10}, {1048570, 20}, {2999990, 100}, {3000000, 5}, {-1, 5}};
  for (auto R : Reads) {
    SCOPED_TRACE(R.At);
    std::string Buf(static_cast<size_t>(R.Count), '\0');
    S->SetPosition(R.At);
    int64_t N = S->Read(Buf.data(), R.Count);
    int64_t Want = R.At < 0 ? 0 : std::max<int64_t>(0, std::min(R.Count, 3000000 - R.At));
    ASSERT_EQ(N, Want);
    if (N) {
      EXPECT_EQ(Buf.substr(0, size_t(N)), Whole.substr(size_t(R.At), size_t(N)));
    }
  }
  S->SetPosition(0);
  EXPECT_EQ(S->ReadAll(), Whole);
  // A NULL value has no stream: the field's value tells it.
  S->Release();
  // MoveNext above made row 2 current, so the Resync below picks up this NULL.
  Raw("UPDATE Table1 SET ZIP = NULL WHERE ID = 2");
  Rs->Resync(Ado::adAffectCurrent);
  EXPECT_EQ(Rs->Fields()["ZIP"].OpenValueStream(), nullptr);
}

TEST_F(ValueStreamTest, AReleasedStreamLetsOthersWriteAndNoticesTheirChange) {
  std::unique_ptr<Ado::ValueStream> S = Rs->Fields()["ZIP"].OpenValueStream();
  char B[16];
  S->SetPosition(100);
  ASSERT_EQ(S->Read(B, 16), 16);
  S->Release();
  Raw("UPDATE Table1 SET Files = 'x' WHERE ID = 1");  // not the value: the stream reads on
  S->SetPosition(0);
  EXPECT_EQ(S->Read(B, 16), 16);
  S->Release();
  // The new value has the same length as the old one, so the change cannot be noticed by size.
  Raw("UPDATE Table1 SET ZIP = randomblob(3000000) WHERE ID = 1");
  S->SetPosition(0);
  EXPECT_EQ(OleMessage([&] { S->Read(B, 16); }), Ado::kRowChanged);
  // The failure repeats: once the value has changed, reading again does not quietly continue with
  // the new bytes.
  EXPECT_EQ(OleCode([&] { S->Read(B, 16); }), Ado::DB_E_CONCURRENCYVIOLATION);
}

TEST_F(ValueStreamTest, AReaderThatHasNotReleasedKeepsWritersOut) {
  std::unique_ptr<Ado::ValueStream> S = Rs->Fields()["ZIP"].OpenValueStream();
  char B[4];
  // One read without Release is enough to hold the lock that blocks the writer below.
  ASSERT_EQ(S->Read(B, 4), 4);
  auto Other = Connect();
  // One second, so that the blocked update gives up soon.
  Other->SetCommandTimeout(1);
  auto Writer = OpenTable(Other);
  Writer->Fields()["Desc"].SetValue(Ado::Variant("blocked"));
  EXPECT_EQ(OleMessage([&] { Writer->Update(); }), "The database is busy");
  // The refused edit is dropped and made anew, which shows that the same recordset can write once
  // the reader lets go.
  Writer->CancelUpdate();
  S->Release();
  Writer->Fields()["Desc"].SetValue(Ado::Variant("free"));
  EXPECT_NO_THROW(Writer->Update());
}

TEST_F(ValueStreamTest, AStreamedValueIsWrittenWithTheRowsOtherValuesInOneUpdate) {
  const std::string Bytes = Noise(5 << 20, 7);
  std::unique_ptr<Ado::ValueStream> Read = Rs->Fields()["ZIP"].OpenValueStream();
  Ado::StreamedValue V = From(Bytes);
  // Ties the update to the value that was read, so that a change by someone else in between can be
  // detected.
  V.Replaces = Read->Version();
  int Pieces = 0;
  // Counts the calls made while the 5,242,880 bytes are written; more than four shows that they
  // did not go in one piece.
  V.CheckCancel = [&] { ++Pieces; };
  Rs->Fields()["ZIP"].SetValueFromStream(V);
  Rs->Fields()["Files"].SetValue(Ado::Variant("new.txt"));
  // The pending value already reports its new length before Update.
  EXPECT_EQ(Rs->Fields()["ZIP"].ActualSize(), 5 << 20);
  Rs->Update();
  EXPECT_GT(Pieces, 4) << "written in pieces";
  EXPECT_EQ(Stored(1), Bytes + "|new.txt");
  TStringStream Same(Bytes);
  // The version left by the write equals the one computed from the source bytes alone.
  EXPECT_EQ(Rs->Fields()["ZIP"].WrittenVersion(), Ado::VersionOf(Same));
  EXPECT_EQ(Rs->Fields()["ZIP"].ActualSize(), 5 << 20);
  // The stream over the replaced value follows it once told, and sees the new value.
  Read->Follow(Rs->Fields()["ZIP"].WrittenVersion());
  Read->SetPosition(0);
  EXPECT_EQ(Read->ReadAll(), Bytes);
}

namespace {

// One way for a streamed update to fail. Arrange runs after the value is prepared and before it is
// assigned, and may change the file, the connection or the value. NewRow chooses between adding a
// row and changing row 1.
struct TRefusal {
  const char* Name;
  bool NewRow;
  std::function<void(ValueStreamTest&, Ado::StreamedValue&)> Arrange;
  std::string Message;  // the start of the failure's message; "" for EAbort
};

// Opens the protected Raw and C to the Arrange functions, which are plain lambdas and not members
// of the fixture.
class ValueStreamRefusal : public ValueStreamTest, public ::testing::WithParamInterface<TRefusal> {
 public:
  using ValueStreamTest::Raw;
  std::shared_ptr<Ado::Connection>& Conn() { return C; }
};

void LowerLimit(Ado::Connection& C, int Bytes) {
  C.LimitValueSize(Bytes);
}

}  // namespace

TEST_P(ValueStreamRefusal, LeavesTheRowAsItWas) {
  const TRefusal& P = GetParam();
  std::unique_ptr<Ado::ValueStream> Read = Rs->Fields()["ZIP"].OpenValueStream();
  Ado::StreamedValue V = From(Noise(3 << 20, 9));
  // A new row has no earlier value that could have changed, so no version is given.
  if (!P.NewRow) V.Replaces = Read->Version();
  // Without this, the writer in Arrange would wait for the lock and fail.
  Read->Release();
  P.Arrange(*this, V);
  if (P.NewRow) Rs->AddNew();
  Rs->Fields()["ZIP"].SetValueFromStream(V);
  Rs->Fields()["Files"].SetValue(Ado::Variant("changed.txt"));
  try {
    Rs->Update();
    ADD_FAILURE() << "the update went through";
  } catch (const EAbort&) {
    // A cancel arrives as EAbort and the other refusals as EOleException; the expected message
    // tells which of the two the case allows.
    EXPECT_EQ(P.Message, "");
  } catch (const EOleException& E) {
    EXPECT_EQ(E.Message().substr(0, P.Message.size()), P.Message) << E.Message();
    EXPECT_NE(P.Message, "");
  }
  Rs->CancelUpdate();
  EXPECT_EQ(Rows(), 2);
  // In that case the other writer replaced the value of row 1 itself, so it cannot equal Original.
  // In the others both columns must be unchanged, and the row count above shows that no new row
  // stayed behind.
  if (std::string(P.Name) != "AnotherWriterChangedTheRow") {
    EXPECT_EQ(Stored(1), Original);
  }
  // SQLite answers with the single row ok when the file's structure is sound, also after a write
  // broken off midway.
  auto Check = Connect()->Execute("PRAGMA integrity_check");
  EXPECT_EQ(Check->Fields()[0].Value().AsString(), "ok");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueStreamRefusal,
    ::testing::Values(
        TRefusal{"AnotherWriterChangedTheRow", false,
                 [](ValueStreamTest& T, Ado::StreamedValue&) {
                   // The downcast holds because this suite's tests are built on
                   // ValueStreamRefusal.
                   static_cast<ValueStreamRefusal&>(T).Raw(
                       "UPDATE Table1 SET ZIP = randomblob(3000000) WHERE ID = 1");
                 },
                 Ado::kRowChanged},
        TRefusal{"CancelledBetweenPieces", false,
                 [](ValueStreamTest&, Ado::StreamedValue& V) {
                   // The counter is shared because the function may be copied along with the
                   // value. The first call passes and the second throws, so the write has begun
                   // when it is cancelled.
                   auto Calls = std::make_shared<int>(0);
                   V.CheckCancel = [Calls] {
                     if (++*Calls == 2) throw EAbort();
                   };
                 },
                 ""},
        TRefusal{
            "ANewRowCancelled", true,
            [](ValueStreamTest&, Ado::StreamedValue& V) { V.CheckCancel = [] { throw EAbort(); }; },
            ""},
        TRefusal{"PastTheLengthLimit", false,
                 [](ValueStreamTest& T, Ado::StreamedValue&) {
                   // Below the 3,145,728 bytes (3 << 20) of the new value. The expected text stops
                   // after 1,999, and so leaves the exact limit open.
                   LowerLimit(*static_cast<ValueStreamRefusal&>(T).Conn(), 2000000);
                 },
                 "The value of field 'ZIP' (3,145,728 bytes) is larger than this database can "
                 "hold in one value (1,999,"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ValueStreamTest, AValuePastTheLimitIsRefusedRatherThanStoredAsNull) {
  LowerLimit(*C, 100000);
  // Twice the lowered limit. The assignment is accepted and the refusal comes from Update.
  Rs->Fields()["ZIP"].SetValue(Ado::Variant::FromBytes(std::string(200000, 'x')));
  std::string Message = OleMessage([&] { Rs->Update(); });
  EXPECT_NE(Message.find("(200,000 bytes) is larger than this database can hold"),
            std::string::npos)
      << Message;
  Rs->CancelUpdate();
  EXPECT_EQ(Stored(1), Original);
  // A parameter of a statement is refused the same way.
  Ado::Command Cmd;
  Cmd.SetActiveConnection(C);
  Cmd.SetCommandText("UPDATE Table1 SET ZIP = :z WHERE ID = 2");
  Cmd.SetCommandType(Ado::adCmdText);
  Cmd.Parameters().Append(Cmd.CreateParameter("z", Ado::adLongVarBinary, Ado::adParamInput, 0,
                                              Ado::Variant::FromBytes(std::string(200000, 'y'))));
  EXPECT_EQ(OleCode([&] { Cmd.Execute(); }), Ado::DB_E_DATAOVERFLOW);
  // The length is given so that exactly the two stored bytes are compared, followed by the
  // untouched Files text.
  EXPECT_EQ(Stored(2), std::string("\x01\x02", 2) + "|b.txt");
}

TEST_F(ValueStreamTest, ReplacingAValueInANewDatabaseDoesNotGrowTheFile) {
  Raw("UPDATE Table1 SET ZIP = randomblob(8000000) WHERE ID = 1");
  Rs->Requery();
  const int64_t Before = FileSize(File);
  // Each round writes about 8 MB of different bytes. If the space of replaced values were not used
  // again, three rounds would add some 24 MB, far beyond the quarter allowed below.
  for (uint32_t Round = 1; Round <= 3; ++Round) {
    Rs->Fields()["ZIP"].SetValueFromStream(From(Noise(8000000 + Round, Round)));
    Rs->Update();
  }
  EXPECT_LT(FileSize(File), Before + Before / 4);
}
