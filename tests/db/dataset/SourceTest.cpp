// Stored queries, schema rowsets, joins, GUID columns and registration.
#include "Fixture.h"
#include "db/dataset/MoxAdoTableText.h"
#include "platform/ado/Command.h"

// Opens the dataset on sources other than a plain table, such as stored queries, a schema rowset,
// a join and a GUID column, and then checks how it follows its connection and reports a failed
// post. QueryDefTest adds three rows and two stored queries to the common fixture. It creates them
// through Direct, while the tests read them through Db and T. The other tests create the extra
// tables they need themselves.
class QueryDefTest : public DatasetTest {
 protected:
  void SetUp() override {
    DatasetTest::SetUp();
    if (NotSetUp()) return;
    // The tests below count on IDs 1 to 3 with Desc r1 to r3.
    AddRows(3);
    Ado::Catalog Cat;
    Cat.SetActiveConnection(Direct);
    Ado::Command ByDesc;
    // The order in the text fixes the positions: :d is the first parameter, :i the second.
    ByDesc.SetCommandText("SELECT * FROM Table1 WHERE [Desc] = :d OR ID = :i");
    Cat.Procedures().Append("ByDesc", ByDesc);
    Ado::Command All;
    All.SetCommandText("SELECT * FROM Table1");
    Cat.Procedures().Append("All \"Rows\"", All);
    // The connection reads its catalog once: reconnect to see the new queries.
    Db->Close();
    Db->Open();
  }
};

TEST_P(QueryDefTest, AStoredQueryTakesItsParametersByPosition) {
  T->SetQueryDefName("ByDesc");
  EXPECT_EQ(T->TableName(), "");
  // The type follows from the query: one with parameters runs as a stored procedure, one without
  // opens like a table, as the next test shows.
  EXPECT_EQ(T->TableType(), adCmdStoredProc);
  EXPECT_NE(T->QueryDefSQLText().Text().find(":d"), std::string::npos);
  EXPECT_EQ(T->QueryDefType(), CmdTypeName(Db->GetQueryDefType("ByDesc")));
  try {
    T->Open();
    ADD_FAILURE();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), "This Query requires parameters but they are not set!");
  }
  // Fewer values than input parameters is refused the same way.
  T->QueryDefParameters().SetText("r2");
  EXPECT_THROW(T->Open(), EDatabaseError);
  // One value to a line: r2 goes to :d and 3 to :i, so rows 2 and 3 match.
  T->QueryDefParameters().SetText("r2\r\n3");
  T->Open();
  EXPECT_EQ(T->RecordCount(), 2);
  T->Close();
  // Names pick the parameter; NULL gives null.
  T->QueryDefParamNames().SetText("i\r\nd");
  T->QueryDefParameters().SetText("1\r\nNULL");
  T->Open();
  EXPECT_EQ(T->RecordCount(), 1);
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "r1");
  T->Close();
  // A missing or empty name line assigns to the parameter being walked.
  T->QueryDefParamNames().SetText("\r\n");
  T->QueryDefParameters().SetText("r3\r\n1");
  T->Open();
  EXPECT_EQ(T->RecordCount(), 2);
}

TEST_P(QueryDefTest, AQueryWithoutParametersOpensByName) {
  T->SetQueryDefName("All \"Rows\"");
  EXPECT_EQ(T->TableType(), adCmdTable);
  T->Open();
  EXPECT_EQ(T->RecordCount(), 3);
}

TEST_P(DatasetTest, SchemaRowsetsOpenByName) {
  T->SetTableType(adCmdSchema);
  T->SetTableName("tables");
  T->Open();
  bool Found = false;
  for (; !T->Eof(); T->Next())
    Found = Found || T->FieldByName("TABLE_NAME")->AsString() == "Table1";
  EXPECT_TRUE(Found);
  EXPECT_TRUE(T->ReadOnly());
}

TEST_P(DatasetTest, BracketSignsQuoteTableNames) {
  Exec("CREATE TABLE [Order Lines] (ID COUNTER PRIMARY KEY, [a-b] TEXT(5))");
  Exec("INSERT INTO [Order Lines] ([a-b]) VALUES ('x')");
  // Neither the space in the table's name nor the hyphen in the column's could stand unquoted in a
  // statement.
  T->SetUseBracketSigns(true);
  T->SetTableName("Order Lines");
  T->Open();
  EXPECT_EQ(T->RecordCount(), 1);
  // The field's name comes back without the brackets; index 0 is ID.
  EXPECT_EQ(T->Fields(1)->FieldName(), "a-b");
}

TEST_P(DatasetTest, JoinsAreRecognised) {
  Exec("CREATE TABLE B (ID COUNTER PRIMARY KEY, X TEXT(5))");
  AddRows(1);
  Exec("INSERT INTO B (X) VALUES ('x')");
  T->SQL().SetText("SELECT Table1.ID, Table1.[Desc], B.X FROM Table1, B WHERE Table1.ID = B.ID");
  T->Open();
  EXPECT_TRUE(T->QueryIsJoin());
  EXPECT_EQ(T->FieldByName("X")->AsString(), "x");
}

TEST_P(DatasetTest, GuidColumnsShowTheirText) {
  Exec("CREATE TABLE G (ID COUNTER PRIMARY KEY, K GUID)");
  Exec("INSERT INTO G (K) VALUES ('{00112233-4455-6677-8899-AABBCCDDEEFF}')");
  T->SetTableName("G");
  T->SetShowGUID(true);
  T->Open();
  TField* K = T->FieldByName("K");
  EXPECT_EQ(K->DataType(), ftBytes);
  EXPECT_EQ(T->FieldDefs().Find("K")->Precision(), 47554944);
  EXPECT_EQ(K->DisplayText(), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  T->Edit();
  K->SetText("{00112233-4455-6677-8899-AABBCCDDEEF}");  // 37 characters: ignored
  EXPECT_EQ(K->DisplayText(), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  K->SetText("{FFEEDDCC-BBAA-9988-7766-554433221100}");
  T->Post();
  // Peek reads the stored value rather than the field's, and UpperCase keeps the letters' case out
  // of the comparison.
  EXPECT_EQ(UpperCase(Peek("SELECT K FROM G").AsString()),
            "{FFEEDDCC-BBAA-9988-7766-554433221100}");
  T->Edit();
  K->SetAsString(std::string(16, '\0'));  // the null GUID is NULL
  EXPECT_TRUE(K->IsNull());
  // Drops the null again, so it is not posted.
  T->Cancel();
}

TEST_P(DatasetTest, ClosingTheConnectionClosesItsDatasets) {
  AddRows(1);
  T->Open();
  ASSERT_EQ(Db->DatasetCount(), 1);
  EXPECT_EQ(Db->DatasetName(0), "T");
  Db->Close();
  EXPECT_FALSE(T->Active());
  EXPECT_EQ(Db->DatasetCount(), 0);
  Db->Open();
  T->Open();
  EXPECT_EQ(Db->DatasetCount(), 1);
  Db.reset();  // the dataset forgets a connection that goes away
  EXPECT_FALSE(T->Active());
  // A pointer kept here would lead to a destroyed object.
  EXPECT_EQ(T->Database(), nullptr);
}

TEST_P(DatasetTest, TableDatesAnswerTextWithoutFailing) {
  // For an existing table only the absence of an exception is checked; a table that does not exist
  // gives empty text, not an error.
  EXPECT_NO_THROW(T->TableDateCreated());
  EXPECT_NO_THROW(T->TableLastUpdated());
  T->SetTableName("NoSuchTable");
  EXPECT_EQ(T->TableDateCreated(), "");
}

TEST_P(DatasetTest, APostOfARowAnotherUserDeletedReportsTheProvider) {
  AddRows(2);
  T->Open();
  T->Edit();
  T->FieldByName("Desc")->SetAsString("late");
  // T is still editing r1 when the row goes, so the loss shows only at Post.
  Exec("DELETE FROM Table1 WHERE [Desc] = 'r1'");
  int Calls = 0;
  T->OnPostError = [&](TDataSet*, Exception& E, TDataAction& Action) {
    ++Calls;
    auto* Ado = dynamic_cast<EMoxAdoError*>(&E);
    // A failed ASSERT leaves just this handler, not the test.
    ASSERT_NE(Ado, nullptr);
    EXPECT_EQ(Ado->ErrorCode(), Ado::DB_E_DELETEDROW);
    // daFail hands the error on to the caller of Post; the count of one shows that the post was
    // not tried again.
    Action = daFail;
  };
  EXPECT_THROW(T->Post(), EMoxAdoError);
  EXPECT_EQ(Calls, 1);
  // Ends the edit that the failed post left open; r2 is the one row remaining.
  T->Cancel();
  EXPECT_EQ(CountRows(), 1);
}

MOX_BOTH_PROVIDERS(QueryDefTest);
