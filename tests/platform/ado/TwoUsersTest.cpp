// Two connections on one file behave as two users.
#include "AdoFixture.h"

using namespace Ado;

// Each test runs once with a client cursor and once with a server cursor; GetParam() gives the
// location to OpenTable.
class TwoUsersTest : public AdoTest, public ::testing::WithParamInterface<CursorLocationEnum> {};

TEST_P(TwoUsersTest, ChangesOfTheOtherShowAfterResyncOrRequery) {
  // Creates the file and lets go of the creating connection at once, so the test works through A
  // and B.
  CreateDemo(3).reset();
  auto A = Connect(), B = Connect();
  auto R = OpenTable(A, "Table1", GetParam());
  B->Execute("UPDATE Table1 SET [Desc] = 'by B' WHERE ID = 1");
  B->Execute("INSERT INTO Table1 ([Desc]) VALUES ('new by B')");
  // Move(0) stays on the row but makes it current again, which is enough for a server cursor to
  // show the change. The client cursor is checked only after Resync.
  if (GetParam() == adUseServer) {
    R->Move(0);
    EXPECT_EQ(R->Fields()["Desc"].Value().AsString(), "by B");  // keyset rows are read when current
  }
  R->Resync(adAffectCurrent);
  EXPECT_EQ(R->Fields()["Desc"].Value().AsString(), "by B");
  EXPECT_EQ(R->RecordCount(), 3);  // resync does not bring new rows
  Variant Mark = R->Bookmark();
  R->Requery();
  EXPECT_EQ(R->RecordCount(), 4);
  R->SetBookmark(Mark);  // the same row keeps its bookmark across Requery
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 1);
}

TEST_P(TwoUsersTest, RowDeletedByTheOtherGivesTheDeletedRowErrorWhenTouched) {
  CreateDemo(3).reset();
  auto A = Connect(), B = Connect();
  auto R = OpenTable(A, "Table1", GetParam());
  R->MoveNext();
  B->Execute("DELETE FROM Table1 WHERE ID = 2");
  // Three ways to reach the vanished row. Each must give the same error, both as the exception's
  // code and as the first entry of the connection's Errors.
  struct Touch {
    const char* Name;
    std::function<void()> Do;
  } Touches[] = {
      {"long value", [&] { R->Fields()["ZIP"].Value(); }},
      {"update",
       [&] {
         R->Fields()["Desc"].SetValue(Variant("lost?"));
         R->Update();
       }},
      {"resync", [&] { R->Resync(adAffectCurrent); }},
  };
  for (auto& T : Touches) {
    EXPECT_EQ(OleCode(T.Do), DB_E_DELETEDROW) << T.Name;
    ASSERT_GE(A->Errors().Count(), 1);
    EXPECT_EQ(A->Errors()[0].Number, DB_E_DELETEDROW) << T.Name;
    // The update case leaves its edit pending after the failure; it has to be dropped before the
    // next touch.
    if (R->EditMode() != adEditNone) R->CancelUpdate();
  }
  // Nothing was written back for the vanished row.
  EXPECT_EQ(OpenTable(B, "SELECT * FROM Table1 WHERE [Desc] = 'lost?'", adUseClient, adLockReadOnly,
                      adCmdText)
                ->RecordCount(),
            0);
  // Resync of all rows takes the deleted one out of the recordset: 3 rows become 2.
  R->Resync(adAffectAll);
  EXPECT_EQ(R->RecordCount(), 2);
}

TEST_P(TwoUsersTest, DeletingARowTheOtherDeletedReportsIt) {
  CreateDemo(2).reset();
  auto A = Connect(), B = Connect();
  auto R = OpenTable(A, "Table1", GetParam());
  B->Execute("DELETE FROM Table1 WHERE ID = 1");
  EXPECT_EQ(OleCode([&] { R->Delete(); }), DB_E_DELETEDROW);
  // The failed Delete must leave the cursor usable, so that the next move reaches the row with ID
  // 2.
  R->MoveNext();
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 2);
}

TEST_P(TwoUsersTest, ChangingAValueTheOtherChangedIsAConflictNotALostUpdate) {
  CreateDemo(2).reset();
  auto A = Connect(), B = Connect();
  auto R = OpenTable(A, "Table1", GetParam());
  R->Fields()["Desc"].Value();  // read as the dataset reads before editing
  // B writes after A has read the old text, so A's update is based on a value that is no longer
  // stored.
  B->Execute("UPDATE Table1 SET [Desc] = 'by B' WHERE ID = 1");
  R->Fields()["Desc"].SetValue(Variant("by A"));
  EXPECT_EQ(OleCode([&] { R->Update(); }), DB_E_CONCURRENCYVIOLATION);
  R->CancelUpdate();
  EXPECT_EQ(OpenTable(B)->Fields()["Desc"].Value().AsString(), "by B");
  // Takes B's text as the new base, after which the same change by A goes through.
  R->Resync(adAffectCurrent);
  R->Fields()["Desc"].SetValue(Variant("by A"));
  R->Update();
  EXPECT_EQ(OpenTable(B)->Fields()["Desc"].Value().AsString(), "by A");
}

INSTANTIATE_TEST_SUITE_P(BothLocations, TwoUsersTest, ::testing::Values(adUseClient, adUseServer),
                         [](const auto& I) {
                           return I.param == adUseClient ? "Client" : "Server";
                         });
