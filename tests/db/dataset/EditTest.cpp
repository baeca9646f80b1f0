// Edit, insert, post, cancel and delete against real provider failures.
#include "Fixture.h"

// AddRows leaves Files null, and the outside UPDATE lands after Open has read the row. A Post that
// wrote every column would put the stale null back over 'theirs'.
TEST_P(DatasetTest, APostWritesOnlyTheModifiedColumns) {
  AddRows(1);
  T->Open();
  // Another connection changes Files after the dataset read the row.
  Exec("UPDATE Table1 SET Files = 'theirs'");
  T->Edit();
  T->FieldByName("Desc")->SetAsString("mine");
  T->Post();
  EXPECT_EQ(Peek("SELECT [Desc] FROM Table1").AsString(), "mine");
  EXPECT_EQ(Peek("SELECT Files FROM Table1").AsString(), "theirs");
}

TEST_P(DatasetTest, ANewRowShowsItsKeyAfterPost) {
  AddRows(2);
  T->Open();
  T->Append();
  // ID is a COUNTER column, so the provider assigns it during Post. Rows 1 and 2 already exist,
  // which makes the new key 3.
  EXPECT_TRUE(T->FieldByName("ID")->IsNull());
  T->FieldByName("Desc")->SetAsString("new");
  T->Post();
  EXPECT_EQ(T->State(), dsBrowse);
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "new");
  EXPECT_EQ(T->FieldByName("ID")->AsInteger(), 3);
  EXPECT_EQ(CountRows(), 3);
  EXPECT_EQ(T->RecordCount(), 3);
  EXPECT_EQ(T->RecNo(), 3);
}

TEST_P(DatasetTest, EmptyTextPostsNull) {
  AddRows(1);
  T->Open();
  T->Edit();
  T->FieldByName("Desc")->SetAsString("");
  T->Post();
  EXPECT_TRUE(Peek("SELECT [Desc] FROM Table1").IsNull());
}

TEST_P(DatasetTest, NumbersPostAsNumbersInAnyLocale) {
  Exec("CREATE TABLE N (ID COUNTER PRIMARY KEY, F DOUBLE)");
  Exec("INSERT INTO N (F) VALUES (1)");
  // The settings are global to the process, so the copy is put back as soon as Post has run under
  // the comma locale.
  TFormatSettings Saved = FormatSettings();
  FormatSettings().DecimalSeparator = ',';
  FormatSettings().ThousandSeparator = '.';
  T->SetTableName("N");
  T->Open();
  T->Edit();
  T->FieldByName("F")->SetAsFloat(12.5);
  // Index 1 is F, as ID takes index 0. The edit text follows the locale ("12,5"), while Post must
  // still deliver the number 12.5, not 125.
  EXPECT_EQ((*T->CurrentLines())[1].Text, "12,5");
  T->Post();
  FormatSettings() = Saved;
  EXPECT_DOUBLE_EQ(Peek("SELECT F FROM N").AsDouble(), 12.5);
}

TEST_P(DatasetTest, CancellingAnInsertSendsNothing) {
  AddRows(1);
  T->Open();
  T->Insert();
  T->FieldByName("Desc")->SetAsString("never");
  T->Cancel();
  EXPECT_EQ(CountRows(), 1);
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "r1");
  // Besides restoring row "r1", Cancel must leave no AddNew open on the underlying recordset.
  EXPECT_EQ(T->Recordset()->EditMode(), Ado::adEditNone);
}

// Uses the UNIQUE constraint on Code to provoke real provider failures: the rows are (1, 'a') and
// (2, 'b'), so writing 'b' to row 1 or inserting another 'a' is refused.
class PostErrorTest : public DatasetTest {
 protected:
  void SetUp() override {
    DatasetTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function. Without this
    // check Exec would go on with no connection.
    if (NotSetUp()) return;
    Exec("CREATE TABLE U (ID COUNTER PRIMARY KEY, Code TEXT(10) NOT NULL UNIQUE)");
    Exec("INSERT INTO U (Code) VALUES ('a')");
    Exec("INSERT INTO U (Code) VALUES ('b')");
    T->SetTableName("U");
    T->Open();
  }
};

TEST_P(PostErrorTest, RetryAbortAndFail) {
  int Calls = 0;
  std::string Message;
  // The handler captures Answer by reference, so each stage below changes its reply without
  // installing a new handler.
  TDataAction Answer = daRetry;
  T->OnPostError = [&](TDataSet* DS, Exception& E, TDataAction& Action) {
    ++Calls;
    Message = E.Message();
    // The value is mended only for a retry; with 'b' left in place the second attempt would hit
    // the same constraint.
    if (Answer == daRetry) DS->FieldByName("Code")->SetAsString("c");
    Action = Answer;
  };
  // Retry after mending the value: one row written, once.
  T->Edit();
  T->FieldByName("Code")->SetAsString("b");
  T->Post();
  // One call: 'b' collides with row 2, the handler changes it to 'c', and the second attempt
  // succeeds.
  EXPECT_EQ(Calls, 1);
  EXPECT_FALSE(Message.empty());
  EXPECT_EQ(Peek("SELECT Code FROM U WHERE ID = 1").AsString(), "c");

  // Abort: silent, nothing written, the edit can still be cancelled.
  Answer = daAbort;
  T->Edit();
  T->FieldByName("Code")->SetAsString("b");
  EXPECT_THROW(T->Post(), EAbort);
  EXPECT_EQ(Calls, 2);
  EXPECT_EQ(Peek("SELECT Code FROM U WHERE ID = 1").AsString(), "c");
  // After the abort the row is still being edited with 'b' in it. Cancel brings back 'c' and frees
  // the dataset for the next Edit.
  T->Cancel();
  EXPECT_EQ(T->FieldByName("Code")->AsString(), "c");

  // Fail: the provider's message reaches the caller.
  Answer = daFail;
  T->Edit();
  T->FieldByName("Code")->SetAsString("b");
  try {
    T->Post();
    ADD_FAILURE();
  } catch (const EDatabaseError& E) {
    // The handler stored Message again during this same Post, so the comparison is with the text
    // of this failure.
    EXPECT_EQ(E.Message(), Message);
  }
  EXPECT_EQ(Calls, 3);
  T->Cancel();
  EXPECT_EQ(Peek("SELECT COUNT(*) FROM U").AsInteger(), 2);
}

TEST_P(PostErrorTest, ARetriedInsertIsNeverDoubled) {
  int Calls = 0;
  T->OnPostError = [&](TDataSet* DS, Exception&, TDataAction& Action) {
    ++Calls;
    // 'a' collides with row 1 and 'z' is free. Two rows plus one insert make 3; a first attempt
    // left pending could make the retry write a second row.
    DS->FieldByName("Code")->SetAsString("z");
    Action = daRetry;
  };
  T->Append();
  T->FieldByName("Code")->SetAsString("a");
  T->Post();
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(Peek("SELECT COUNT(*) FROM U").AsInteger(), 3);
  EXPECT_EQ(Peek("SELECT COUNT(*) FROM U WHERE Code = 'z'").AsInteger(), 1);
  EXPECT_EQ(T->Recordset()->EditMode(), Ado::adEditNone);
}

TEST_P(PostErrorTest, AFailedInsertWithoutHandlerLeavesNothingPending) {
  T->Append();
  T->FieldByName("Code")->SetAsString("a");
  EXPECT_THROW(T->Post(), EDatabaseError);
  // The two layers differ on purpose here: the dataset stays in dsInsert with the typed values,
  // while the recordset has already dropped its pending row.
  EXPECT_EQ(T->State(), dsInsert);
  EXPECT_EQ(T->Recordset()->EditMode(), Ado::adEditNone);
  T->Cancel();
  EXPECT_EQ(Peek("SELECT COUNT(*) FROM U").AsInteger(), 2);
  EXPECT_EQ(T->RecordCount(), 2);
}

TEST_P(DatasetTest, DeletingARowAnotherUserDeletedEndsQuietly) {
  AddRows(3);
  T->Open();
  T->Next();
  Exec("DELETE FROM Table1 WHERE [Desc] = 'r2'");
  // The cursor is on r2, which the other connection has just removed. With no OnDeleteError
  // handler, Delete must not throw and must drop the row from the dataset too.
  T->Delete();
  EXPECT_EQ(CountRows(), 2);
  EXPECT_EQ(T->RecordCount(), 2);
  std::vector<std::string> Left;
  for (T->First(); !T->Eof(); T->Next()) Left.push_back(T->FieldByName("Desc")->AsString());
  EXPECT_EQ(Left, (std::vector<std::string>{"r1", "r3"}));
}

TEST_P(DatasetTest, DeleteErrorEventSeesTheProviderFailure) {
  AddRows(2);
  T->Open();
  Exec("DELETE FROM Table1 WHERE [Desc] = 'r1'");
  int Calls = 0;
  T->OnDeleteError = [&](TDataSet*, Exception&, TDataAction& Action) {
    ++Calls;
    Action = daAbort;
  };
  // The same conflict as in the previous test, but a handler is set: it is asked first, and its
  // daAbort comes out as EAbort.
  EXPECT_THROW(T->Delete(), EAbort);
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(CountRows(), 1);
}

TEST_P(DatasetTest, DeleteMovesToTheNextRow) {
  AddRows(3);
  T->Open();
  T->Next();
  T->Delete();
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "r3");
  EXPECT_EQ(CountRows(), 2);
  T->Last();
  T->Delete();
  // r3 was the last row, so there is no next one and the cursor falls back to r1.
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "r1");
}

namespace {

// Stores text reversed: enough to see that values pass through the hook both ways.
class TReverser : public TComponent {
 public:
  bool GetStrProp(const std::string& Name, std::string& Value) const override {
    if (Name == "EncodedString")
      Value = FEncoded;
    else if (Name == "DecodedString")
      Value = FDecoded;
    else
      return false;
    return true;
  }
  bool SetStrProp(const std::string& Name, const std::string& Value) override {
    // Reversal is its own inverse, so one R serves both directions: setting DecodedString to "xyz"
    // makes EncodedString "zyx", and the other way round. An unknown name changes nothing and
    // returns false.
    std::string R(Value.rbegin(), Value.rend());
    if (Name == "EncodedString")
      FEncoded = Value, FDecoded = R;
    else if (Name == "DecodedString")
      FDecoded = Value, FEncoded = R;
    else
      return false;
    return true;
  }
  std::string FEncoded, FDecoded;
};

}  // namespace

TEST_P(DatasetTest, TheEncrypterSeesTextBothWays) {
  Exec("INSERT INTO Table1 ([Desc]) VALUES ('cba')");
  TReverser Enc;
  T->SetEncrypter(&Enc);
  T->Open();
  EXPECT_TRUE(T->EncoderReady());
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "abc");
  T->Edit();
  T->FieldByName("Desc")->SetAsString("xyz");
  T->Post();
  // Peek reads through the other connection, past the encrypter, and so sees the stored form.
  EXPECT_EQ(Peek("SELECT [Desc] FROM Table1").AsString(), "zyx");
  T->Close();
  // Enc is local while T lives on until TearDown, so T is closed and detached before Enc is
  // destroyed.
  T->SetEncrypter(nullptr);
}

TEST_P(DatasetTest, OldValuesShowTheRowBeforeTheEdit) {
  AddRows(1);
  T->Open();
  T->Edit();
  T->FieldByName("Desc")->SetAsString("changed");
  EXPECT_EQ(T->FieldByName("Desc")->OldValue().AsString(), "r1");
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "changed");
  T->Post();
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "changed");
}

TEST_P(DatasetTest, BatchOptimisticPostsReachTheFile) {
  AddRows(1);
  // Under ADO batch locking, Update only caches a change until UpdateBatch. If Post stopped there,
  // Peek would still read "r1".
  T->SetLockType(adLockBatchOptimistic);
  T->Open();
  T->Edit();
  T->FieldByName("Desc")->SetAsString("batched");
  T->Post();
  EXPECT_EQ(Peek("SELECT [Desc] FROM Table1").AsString(), "batched");
}

TEST_P(DatasetTest, AReadOnlyFieldKeepsItsValue) {
  AddRows(1);
  T->Open();
  T->Edit();
  // Raising and silently ignoring the assignment are both accepted; what counts is that the value
  // and the Modified flag stay as they were.
  try {
    T->FieldByName("ID")->SetAsInteger(99);
  } catch (const EDatabaseError&) {
  }
  EXPECT_EQ(T->FieldByName("ID")->AsInteger(), 1);
  EXPECT_FALSE((*T->CurrentLines())[0].Modified);
  T->Post();
  EXPECT_EQ(Peek("SELECT ID FROM Table1").AsInteger(), 1);
}

MOX_BOTH_PROVIDERS(PostErrorTest);
