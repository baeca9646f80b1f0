// Recordset navigation, bookmarks, positions, editing, resync and requery, on both
// cursor locations.
#include "AdoFixture.h"

using namespace Ado;

// Runs each case once with a client and once with a server cursor, so callers can rely on the same
// behaviour from both. The few real differences are spelt out with GetParam.
class CursorTest : public AdoTest, public ::testing::WithParamInterface<CursorLocationEnum> {};

TEST_P(CursorTest, MovesReachEveryRowAndStopAtTheEnds) {
  auto C = CreateDemo(5);
  auto R = OpenTable(C, "Table1", GetParam());
  // The location decides the type that is really provided: a client cursor is static, a server
  // cursor here is a keyset.
  EXPECT_EQ(R->CursorType(), GetParam() == adUseClient ? adOpenStatic : adOpenKeyset);
  EXPECT_EQ(R->RecordCount(), 5);
  EXPECT_FALSE(R->IsBOF());
  EXPECT_EQ(R->AbsolutePosition(), 1);
  std::vector<int> Ids;
  for (; !R->IsEOF(); R->MoveNext()) Ids.push_back(R->Fields()["ID"].Value().AsInteger());
  EXPECT_EQ(Ids, (std::vector<int>{1, 2, 3, 4, 5}));
  // The loop ended at EOF. Stepping onto EOF was allowed; moving on from it is an error, and so is
  // reading a field there.
  EXPECT_EQ(OleCode([&] { R->MoveNext(); }), adErrNoCurrentRecord);
  EXPECT_EQ(OleCode([&] { R->Fields()[0].Value(); }), adErrNoCurrentRecord);
  R->MoveLast();
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 5);
  // From row 5, three back is row 2. Five back from there would pass the first row, so the cursor
  // stops at BOF without an error.
  R->Move(-3);
  EXPECT_EQ(R->AbsolutePosition(), 2);
  R->Move(-5);
  EXPECT_TRUE(R->IsBOF());
  EXPECT_EQ(R->AbsolutePosition(), adPosBOF);
  R->MoveFirst();
  R->MovePrevious();
  EXPECT_TRUE(R->IsBOF());
  R->SetAbsolutePosition(4);
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 4);
  // With two rows a page, five rows make the pages 1-2, 3-4 and 5. Row 4 is therefore on page 2 of
  // 3, and going to page 3 lands on row 5.
  R->SetPageSize(2);
  EXPECT_EQ(R->AbsolutePage(), 2);
  EXPECT_EQ(R->PageCount(), 3);
  R->SetAbsolutePage(3);
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 5);
}

// A bookmark names a row and not a position, so it must stay valid through a sort and fail once
// its row is deleted.
TEST_P(CursorTest, BookmarksAreDoublesThatFollowTheirRow) {
  auto C = CreateDemo(5);
  auto R = OpenTable(C, "Table1", GetParam());
  // Move counts from the current row, so three on from row 1 is the row with ID 4.
  R->Move(3);
  Variant B = R->Bookmark();
  EXPECT_EQ(B.GetKind(), Variant::Kind::Double);
  R->MoveFirst();
  // Passing the bare number through a new Variant shows that a caller may keep a bookmark as a
  // plain double.
  R->SetBookmark(Variant(B.AsDouble()));
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 4);
  if (GetParam() == adUseClient) {
    // Sorted descending the ids run 5, 4, 3, 2, 1, so the same bookmark now finds ID 4 at position
    // 2.
    R->SetSort("ID DESC");
    R->SetBookmark(B);
    EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 4);
    EXPECT_EQ(R->AbsolutePosition(), 2);
  }
  // A number outside the rows and a fractional one are both bad bookmarks. Neither attempt moves
  // the cursor, so the Delete below removes the row that B names, which then gives an error of its
  // own.
  EXPECT_EQ(OleCode([&] { R->SetBookmark(Variant(99.0)); }), DB_E_BADBOOKMARK);
  EXPECT_EQ(OleCode([&] { R->SetBookmark(Variant(1.5)); }), DB_E_BADBOOKMARK);
  R->Delete();
  EXPECT_EQ(OleCode([&] { R->SetBookmark(B); }), DB_E_DELETEDROW);
}

TEST_P(CursorTest, EmptyTableIsBothBofAndEof) {
  auto C = CreateDemo(0);
  auto R = OpenTable(C, "Table1", GetParam());
  EXPECT_TRUE(R->IsBOF());
  EXPECT_TRUE(R->IsEOF());
  EXPECT_EQ(R->RecordCount(), 0);
  // With no rows the position is unknown, not BOF, although IsBOF is true.
  EXPECT_EQ(R->AbsolutePosition(), adPosUnknown);
  R->MoveFirst();  // allowed on an empty recordset
  EXPECT_EQ(OleCode([&] { R->Bookmark(); }), adErrNoCurrentRecord);
}

TEST_P(CursorTest, AddNewShowsTheNewKeyAfterUpdate) {
  auto C = CreateDemo(2);
  auto R = OpenTable(C, "Table1", GetParam());
  R->AddNew();
  EXPECT_EQ(R->EditMode(), adEditAdd);
  R->Fields()["Desc"].SetValue(Variant("new"));
  R->Fields()["ZIP"].SetValue(Variant::FromBytes("PK"));
  R->Update();
  EXPECT_EQ(R->EditMode(), adEditNone);
  // The new row stays current after Update and already shows its key, 3 after the two demo rows.
  // Files was not assigned and reads as null.
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 3);
  EXPECT_EQ(R->Fields()["ZIP"].Value().Bytes(), "PK");
  EXPECT_EQ(R->Fields()["Files"].Value().IsNull(), true);
  EXPECT_EQ(R->RecordCount(), 3);
  auto Check = OpenTable(C);
  Check->MoveLast();
  EXPECT_EQ(Check->Fields()["Desc"].Value().AsString(), "new");
}

TEST_P(CursorTest, EditWritesOnlyChangedColumnsAndCancelDropsTheEdit) {
  auto C = CreateDemo(2);
  auto R = OpenTable(C, "Table1", GetParam());
  // Assigning a value starts the edit. Until Update, Value shows the pending text and
  // OriginalValue the stored one.
  R->Fields()["Desc"].SetValue(Variant("changed"));
  EXPECT_EQ(R->EditMode(), adEditInProgress);
  EXPECT_EQ(R->Fields()["Desc"].Value().AsString(), "changed");
  EXPECT_EQ(R->Fields()["Desc"].OriginalValue().AsString(), "row 1");
  // Another connection changes a column this edit does not touch.
  Connect()->Execute("UPDATE Table1 SET Files = 'other' WHERE ID = 1");
  // R read its row before the other connection set Files. If Update wrote all columns, it would
  // put the old Files value back; that 'other' survives shows that only Desc was sent.
  R->Update();
  auto Check = OpenTable(Connect());
  EXPECT_EQ(Check->Fields()["Desc"].Value().AsString(), "changed");
  EXPECT_EQ(Check->Fields()["Files"].Value().AsString(), "other");
  R->Fields()["Desc"].SetValue(Variant::Null());
  R->CancelUpdate();
  EXPECT_EQ(R->EditMode(), adEditNone);
  // Cancelling goes back to the last updated value, "changed", and not to the "row 1" that was
  // first read.
  EXPECT_EQ(R->Fields()["Desc"].Value().AsString(), "changed");
  R->Fields()["Desc"].SetValue(Variant::Null());
  R->MoveNext();  // a move writes the pending edit, as Update would
  EXPECT_TRUE(OpenTable(Connect())->Fields()["Desc"].Value().IsNull());
  // The counter column refuses the value at assignment, before any Update.
  EXPECT_EQ(OleCode([&] { R->Fields()["ID"].SetValue(Variant(77)); }), adErrIllegalOperation);
}

// The deleted row stays current, though its fields cannot be read. MoveNext therefore goes from
// deleted row 2 to row 3; if Delete had moved on by itself, row 3 would be skipped.
TEST_P(CursorTest, DeleteKeepsPositionForTheNextMove) {
  auto C = CreateDemo(3);
  auto R = OpenTable(C, "Table1", GetParam());
  R->MoveNext();
  R->Delete();
  EXPECT_EQ(OleCode([&] { R->Fields()["Desc"].Value(); }), DB_E_DELETEDROW);
  R->MoveNext();
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 3);
  EXPECT_EQ(R->RecordCount(), 2);
  EXPECT_EQ(OpenTable(C)->RecordCount(), 2);
}

TEST_P(CursorTest, LongValuesAreReadOnDemandWithTheirSizes) {
  auto C = CreateDemo(3);
  auto R = OpenTable(C, "Table1", GetParam());
  R->MoveLast();
  // This reference is kept through the edit and Update below, and must then report the new value
  // of the row.
  Field& Zip = R->Fields()["ZIP"];
  EXPECT_EQ(Zip.Type(), adLongVarBinary);
  EXPECT_EQ(Zip.ActualSize(), 3);
  EXPECT_EQ(Zip.Value().Bytes(), "zzz");
  EXPECT_TRUE(Zip.Attributes() & adFldLong);
  R->Fields()["ZIP"].SetValue(Variant::Null());
  // The text is "déjà": four characters, but é and à take two bytes each in UTF-8, which makes
  // six.
  R->Fields()["Files"].SetValue(Variant("d\xc3\xa9j\xc3\xa0"));
  R->Update();
  EXPECT_EQ(Zip.ActualSize(), 0);
  EXPECT_TRUE(Zip.Value().IsNull());
  EXPECT_EQ(R->Fields()["Files"].ActualSize(), 6);  // bytes, not characters
}

// The lambda turns the parameter into the suffix of the test name, so a failure says which
// location it happened on.
INSTANTIATE_TEST_SUITE_P(BothLocations, CursorTest, ::testing::Values(adUseClient, adUseServer),
                         [](const auto& I) {
                           return I.param == adUseClient ? "Client" : "Server";
                         });

TEST_F(AdoTest, ForwardOnlyServerCursorMovesOnlyForward) {
  auto C = CreateDemo(3);
  Recordset R;
  R.SetCursorLocation(adUseServer);
  R.Open("Table1", C, adOpenForwardOnly, adLockReadOnly, adCmdTable);
  EXPECT_EQ(R.CursorType(), adOpenForwardOnly);
  EXPECT_FALSE(R.Supports(adMovePrevious));
  EXPECT_FALSE(R.Supports(adBookmark));
  R.MoveNext();
  EXPECT_EQ(OleCode([&] { R.MovePrevious(); }), adErrFeatureNotAvailable);
  // A clone shares bookmarks with its source, so a cursor without bookmarks cannot be cloned.
  EXPECT_EQ(OleCode([&] { R.Clone(); }), adErrFeatureNotAvailable);
}

TEST_F(AdoTest, SupportsAnswersWhatTheCursorDoes) {
  auto C = CreateDemo(1);
  auto Rw = OpenTable(C);
  for (auto O : {adAddNew, adDelete, adUpdate, adBookmark, adMovePrevious, adResync, adFind,
                 adApproxPosition})
    EXPECT_TRUE(Rw->Supports(O)) << O;
  EXPECT_FALSE(Rw->Supports(adIndex));
  EXPECT_FALSE(Rw->Supports(adUpdateBatch));
  auto Ro = OpenTable(C, "Table1", adUseClient, adLockReadOnly);
  EXPECT_FALSE(Ro->Supports(adUpdate));
  // Index and Seek come with a table opened directly on the server; the client cursor above does
  // not offer Index.
  auto Direct = OpenTable(C, "Table1", adUseServer, adLockOptimistic, adCmdTableDirect);
  EXPECT_TRUE(Direct->Supports(adIndex));
  EXPECT_TRUE(Direct->Supports(adSeek));
  auto Join = std::make_shared<Recordset>();
  Join->SetCursorLocation(adUseClient);
  // Optimistic locking is requested, but a join cannot be written back. Open still succeeds, and
  // LockType reports read-only instead of repeating the request.
  Join->Open("SELECT a.ID, b.[Desc] FROM Table1 a, Table1 b", C, adOpenStatic, adLockOptimistic,
             adCmdText);
  EXPECT_EQ(Join->LockType(), adLockReadOnly);  // what is really provided
  EXPECT_FALSE(Join->Supports(adUpdate));
}

TEST_F(AdoTest, SqlOnOneTableWithItsKeyIsUpdatable) {
  auto C = CreateDemo(3);
  // The filter leaves IDs 3 and 2 in that order, so the first row is ID 3. Having ID in the column
  // list is what allows the row to be written back.
  auto R = OpenTable(C, "SELECT ID, [Desc], ZIP FROM Table1 WHERE ID >= 2 ORDER BY ID DESC",
                     adUseClient, adLockOptimistic, adCmdText);
  EXPECT_TRUE(R->Supports(adUpdate));
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 3);
  EXPECT_EQ(R->Fields()["ZIP"].ActualSize(), 3);
  EXPECT_EQ(R->Fields()["ZIP"].Value().Bytes(), "zzz");
  R->Fields()["Desc"].SetValue(Variant("via sql"));
  R->Update();
  EXPECT_EQ(
      OpenTable(C, "SELECT [Desc] FROM Table1 WHERE ID = 3", adUseClient, adLockReadOnly, adCmdText)
          ->Fields()[0]
          .Value()
          .AsString(),
      "via sql");
  auto Count = OpenTable(C, "SELECT count(*) AS N, max([Desc]) FROM Table1", adUseClient,
                         adLockReadOnly, adCmdText);
  EXPECT_EQ(Count->Fields()[0].Type(), adInteger);
  EXPECT_EQ(Count->Fields()[1].Type(), adVarWChar);
  // A computed column belongs to no table, so its base table name is null.
  EXPECT_TRUE(Count->Fields()[0].Properties()["BASETABLENAME"].Value().IsNull());
}

// Callers set these properties by name, so each must exist and be marked writable. Others refuse a
// change, and an unknown name is an error of its own.
TEST_F(AdoTest, RecordsetPropertiesAreWritableWhereCallersSetThem) {
  auto C = CreateDemo(1);
  auto R = OpenTable(C);
  for (const char* Name : {"Update Resync", "Unique Table", "Unique Schema", "Unique Catalog",
                           "Preserve On Commit", "Preserve On Abort"}) {
    Property& P = R->Properties()[Name];
    EXPECT_TRUE(P.Attributes() & adPropWritable) << Name;
  }
  R->Properties()["Update Resync"].SetValue(Variant(adResyncAutoIncrement | adResyncInserts));
  R->Properties()["Unique Table"].SetValue(Variant("Table1"));
  EXPECT_EQ(OleCode([&] { R->Properties()["Bookmarkable"].SetValue(Variant(false)); }),
            adErrIllegalOperation);
  EXPECT_EQ(OleCode([&] { R->Properties()["No such"]; }), adErrItemNotFound);
}

TEST_F(AdoTest, MaxRecordsLimitsTheRowsRead) {
  auto C = CreateDemo(10);
  Recordset R;
  R.SetCursorLocation(adUseClient);
  // The limit is applied while rows are read, so it has to be set before Open; afterwards a change
  // is refused.
  R.SetMaxRecords(4);
  R.Open("Table1", C, adOpenStatic, adLockOptimistic, adCmdTable);
  EXPECT_EQ(R.RecordCount(), 4);
  EXPECT_EQ(OleCode([&] { R.SetMaxRecords(2); }), adErrObjectOpen);
}

TEST_F(AdoTest, ClosingWithAPendingEditIsRefused) {
  auto C = CreateDemo(1);
  auto R = OpenTable(C);
  R->Fields()["Desc"].SetValue(Variant("x"));
  // Close neither writes nor drops a pending edit by itself. The caller must decide with Update or
  // CancelUpdate first.
  EXPECT_EQ(OleCode([&] { R->Close(); }), adErrIllegalOperation);
  R->CancelUpdate();
  Field* F = &R->Fields()["Desc"];
  // Kept is held past Close to show that a field used afterwards reports a closed object.
  auto Kept = R->Fields().ItemPtr(0);
  R->Close();
  EXPECT_EQ(OleCode([&] { Kept->Value(); }), adErrObjectClosed);
  (void)F;
}

TEST_F(AdoTest, BatchOptimisticKeepsChangesUntilUpdateBatch) {
  auto C = CreateDemo(2);
  auto R = OpenTable(C, "Table1", adUseClient, adLockBatchOptimistic);
  EXPECT_TRUE(R->Supports(adUpdateBatch));
  R->Fields()["Desc"].SetValue(Variant("batched"));
  // With batch locking Update only completes the edit inside the recordset. The database is not
  // touched until UpdateBatch.
  R->Update();
  R->AddNew();
  R->Fields()["Desc"].SetValue(Variant("added"));
  R->Update();
  // The filter shows the changed row and the added one and hides the untouched second row, hence
  // 2. An empty Variant takes the filter off again.
  R->SetFilter(Variant(adFilterPendingRecords));
  EXPECT_EQ(R->RecordCount(), 2);
  R->SetFilter(Variant());
  // Another connection still reads the old text, so nothing has been written yet.
  EXPECT_EQ(OpenTable(Connect())->Fields()["Desc"].Value().AsString(), "row 1");
  R->UpdateBatch();
  auto Check = OpenTable(Connect());
  EXPECT_EQ(Check->Fields()["Desc"].Value().AsString(), "batched");
  // Both pending changes arrive together: the two demo rows and the added one make 3.
  EXPECT_EQ(Check->RecordCount(), 3);
}
