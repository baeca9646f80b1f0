// The database services' cases that every provider must pass alike: the Jet-style
// DDL and its types read back, names found without regard to case, keys of new
// rows, transactions, long values read in place and written from streams, the
// lost-update check, stored queries and the catalog.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AdoFixture.h"
#include "TestStore.h"
#include "platform/ado/Ado.h"
#include "platform/rtl/Streams.h"

using namespace Ado;

namespace {

// Runs each case on a fresh store of the provider given as the test parameter. C is the connection
// the cases work through. Where a case must show what was really stored, it reads through a second
// connection from Connect, so the answer cannot come from the recordset that did the writing.
class ProviderCases : public ::testing::TestWithParam<TProvider> {
 protected:
  void SetUp() override {
    if (GetParam() == TProvider::Postgres) REQUIRE_PG_SERVER();
    Store = std::make_unique<TTestStore>(GetParam());
    C = Store->Create();
  }
  // GoogleTest calls TearDown even when SetUp stopped early, so C may still be null here. The
  // connection is closed and released before the store it points to goes away.
  void TearDown() override {
    if (C && C->IsOpen()) C->Close();
    C.reset();
    Store.reset();
  }
  // Gives an independent connection to the same store, which stands for another user. It sees only
  // what C has committed.
  std::shared_ptr<Connection> Connect() {
    auto X = std::make_shared<Connection>();
    X->Open(Store->ConnectionString());
    return X;
  }
  // Opens a table by name unless Options says adCmdText, and uses C when On is null. The cursor
  // location is set before Open because ADO does not let an open recordset change it.
  std::shared_ptr<Recordset> Open(const std::string& Source, std::shared_ptr<Connection> On = {},
                                  CursorLocationEnum Loc = adUseClient, int Options = adCmdTable) {
    auto R = std::make_shared<Recordset>();
    R->SetCursorLocation(Loc);
    R->Open(Source, On ? On : C, adOpenKeyset, adLockOptimistic, Options);
    return R;
  }
  std::string One(const std::string& Sql) {
    auto R = C->Execute(Sql);
    return R->IsEOF() ? std::string("<none>") : R->Fields().Item(0).Value().AsString();
  }
  // Field order matters to the cases: ID is index 0 and Desc is index 1. Desc is bracketed because
  // it is also an SQL keyword. The counter starts at 1, so cases name rows by the order of their
  // inserts.
  void Demo() {
    C->Execute(
        "CREATE TABLE Table1 (ID COUNTER PRIMARY KEY, [Desc] TEXT(255), Files MEMO, ZIP "
        "LONGBINARY)");
  }

  // Declared before C, so that even without TearDown the connection would be destroyed first.
  std::unique_ptr<TTestStore> Store;
  std::shared_ptr<Connection> C;
};

// The table has no rows, so the types must come from the column descriptions and not from values.
// A COUNTER reads back as adInteger just like a LONG; only the ISAUTOINCREMENT property tells the
// two apart.
TEST_P(ProviderCases, JetTypesReadBackAsTheirFieldTypes) {
  C->Execute(
      "CREATE TABLE T (ID COUNTER, L LONG, S SHORT, B BYTE, D DOUBLE, F SINGLE, M CURRENCY, "
      "N DECIMAL(10,3), Y YESNO, W DATETIME, G GUID, X TEXT(20), O MEMO, Z LONGBINARY)");
  auto R = Open("T");
  struct Want {
    const char* Name;
    DataTypeEnum Type;
  } Wants[] = {{"ID", adInteger}, {"L", adInteger},  {"D", adDouble},       {"F", adSingle},
               {"M", adCurrency}, {"N", adNumeric},  {"Y", adBoolean},      {"W", adDBTimeStamp},
               {"G", adGUID},     {"X", adVarWChar}, {"O", adLongVarWChar}, {"Z", adLongVarBinary},
               {"S", adSmallInt}};
  for (auto& W : Wants) EXPECT_EQ(R->Fields()[W.Name].Type(), W.Type) << W.Name;
  EXPECT_EQ(R->Fields()["X"].DefinedSize(), 20);
  EXPECT_TRUE(R->Fields()["ID"].Properties()["ISAUTOINCREMENT"].Value().AsBoolean());
}

TEST_P(ProviderCases, ValuesOfEachTypeComeBackAsWritten) {
  C->Execute(
      "CREATE TABLE T (ID COUNTER, L LONG, D DOUBLE, M CURRENCY, Y YESNO, W DATETIME, G GUID, "
      "X TEXT(20), O MEMO, Z LONGBINARY)");
  auto R = Open("T");
  R->AddNew();
  R->Fields()["L"].SetValue(Variant(-42));
  R->Fields()["D"].SetValue(Variant(2.5));
  // Currency keeps four decimals, so 12.3456 comes back without rounding.
  R->Fields()["M"].SetValue(Variant::FromCurrency(12.3456));
  R->Fields()["Y"].SetValue(Variant(true));
  R->Fields()["W"].SetValue(Variant::FromDate(EncodeDateTime(2024, 5, 6, 7, 8, 9, 0)));
  R->Fields()["G"].SetValue(Variant("{0123ABCD-4567-89EF-0123-456789ABCDEF}"));
  R->Fields()["X"].SetValue(Variant("grüße"));
  R->Fields()["O"].SetValue(Variant(std::string(5000, 'm')));
  // The length is given because the first byte is zero: built from the bare literal, the string
  // would end at once and be empty. The seven bytes also include values above 0x7F, which a text
  // conversion on the way would damage.
  std::string Bytes("\0\x01\xff\x80zip", 7);
  R->Fields()["Z"].SetValue(Variant::FromBytes(Bytes));
  R->Update();
  // The new key is on the current row straight after Update, without a requery.
  EXPECT_GT(R->Fields()["ID"].Value().AsInteger(), 0);
  auto Back = Open("T", Connect());
  EXPECT_EQ(Back->Fields()["L"].Value().AsInteger(), -42);
  EXPECT_DOUBLE_EQ(Back->Fields()["D"].Value().AsDouble(), 2.5);
  EXPECT_DOUBLE_EQ(Back->Fields()["M"].Value().AsDouble(), 12.3456);
  EXPECT_TRUE(Back->Fields()["Y"].Value().AsBoolean());
  EXPECT_DOUBLE_EQ(Back->Fields()["W"].Value().AsDateTime(),
                   EncodeDateTime(2024, 5, 6, 7, 8, 9, 0));
  EXPECT_EQ(Back->Fields()["G"].Value().AsString(), "{0123ABCD-4567-89EF-0123-456789ABCDEF}");
  EXPECT_EQ(Back->Fields()["X"].Value().AsString(), "grüße");
  EXPECT_EQ(Back->Fields()["O"].ActualSize(), 5000);
  EXPECT_EQ(Back->Fields()["Z"].Value().Bytes(), Bytes);
  EXPECT_EQ(Back->Fields()["Z"].ActualSize(), 7);
}

// Statements and field lookups use other letter cases than CREATE TABLE did, while Name and the
// schema rowset must give back the spelling of CREATE TABLE.
TEST_P(ProviderCases, NamesAreFoundWithoutRegardToCaseAndKeepTheirSpelling) {
  Demo();
  C->Execute("INSERT INTO table1 ([desc], FILES) VALUES ('a', 'x.txt')");
  EXPECT_EQ(One("SELECT [DESC] FROM TABLE1 WHERE id = 1"), "a");
  auto R = Open("TABLE1");
  EXPECT_EQ(R->Fields()[1].Name(), "Desc");
  EXPECT_EQ(R->Fields()["desc"].Value().AsString(), "a");
  // The restrictions are positional: catalog, schema, table name. An empty Variant leaves its
  // position unrestricted.
  auto T = C->OpenSchema(adSchemaTables, VarArrayOf({Variant(), Variant(), Variant("Table1")}));
  ASSERT_FALSE(T->IsEOF());
  EXPECT_EQ(T->Fields()["TABLE_NAME"].Value().AsString(), "Table1");
  // Names with the characters a list of names must quote, and a Yes/No column
  // compared with a number.
  C->Execute("CREATE TABLE [Odd \"Na\\me{1},x] (ID COUNTER, [Is On] YESNO)");
  // Jet's true is -1, so the row is written and then counted with that number instead of a boolean
  // word.
  C->Execute("INSERT INTO [odd \"na\\me{1},X] ([is on]) VALUES (-1)");
  EXPECT_EQ(One("SELECT COUNT(*) FROM [ODD \"NA\\ME{1},X] WHERE [IS ON] = -1"), "1");
  // A name is spelt as the tables of its statement spell it, whatever other tables hold.
  C->Execute("CREATE TABLE Lower ([note] TEXT(10))");
  C->Execute("CREATE TABLE Upper ([Note] TEXT(10))");
  // NOTE has to become note here, although Upper holds a column spelt Note. PostgreSQL compares
  // quoted names exactly, so taking the spelling from the wrong table would miss the column.
  C->Execute("INSERT INTO Lower (NOTE) VALUES ('low')");
  EXPECT_EQ(One("SELECT Note FROM Lower"), "low");
}

// PostgreSQL's own LIKE minds case, so matching 'Readme.TXT' with '%readme%' takes work from the
// provider there. The date between the # signs is month first: 3/14 can only be 14 March.
TEST_P(ProviderCases, LikeIgnoresCaseAndDatesInSignsAreDates) {
  C->Execute("CREATE TABLE T (ID COUNTER, N TEXT(20), W DATETIME)");
  C->Execute("INSERT INTO T (N, W) VALUES ('Readme.TXT', #3/14/2005 10:20:30#)");
  EXPECT_EQ(One("SELECT COUNT(*) FROM T WHERE N LIKE '%readme%'"), "1");
  EXPECT_EQ(One("SELECT COUNT(*) FROM T WHERE W = #3/14/2005 10:20:30#"), "1");
}

TEST_P(ProviderCases, NewRowsGetTheirKeyAndRowsAreReadInKeyOrder) {
  Demo();
  auto R = Open("Table1");
  for (int I = 0; I < 3; ++I) {
    R->AddNew();
    R->Fields()["Desc"].SetValue(Variant("r" + std::to_string(I)));
    R->Update();
    // The counter gives 1, 2 and 3 for I = 0, 1 and 2.
    EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), I + 1);
  }
  // A change moves nothing: the table still opens in key order.
  R->MoveFirst();
  R->Fields()["Desc"].SetValue(Variant("changed"));
  R->Update();
  // Without an ordering by key, PostgreSQL may return an updated row after the others, and the ids
  // would then read "231".
  auto Again = Open("Table1");
  std::string Ids;
  for (; !Again->IsEOF(); Again->MoveNext()) Ids += Again->Fields()["ID"].Value().AsString();
  EXPECT_EQ(Ids, "123");
}

// Covers three things in one run: a failed statement inside a transaction, a nested transaction
// rolled back within one that commits, and a plain rollback.
TEST_P(ProviderCases, RolledBackChangesAreGoneAndAFailedStatementKeepsTheTransaction) {
  Demo();
  C->BeginTrans();
  C->Execute("INSERT INTO Table1 ([Desc]) VALUES ('kept')");
  // PostgreSQL on its own refuses further statements in a transaction after one has failed. The
  // insert that follows must still work, and the row before it must survive.
  EXPECT_NE(OleCode([&] { C->Execute("INSERT INTO NoSuchTable (A) VALUES (1)"); }), 0);
  C->Execute("INSERT INTO Table1 ([Desc]) VALUES ('kept too')");
  // Rows are read inside the transaction, by a command and by a recordset.
  EXPECT_EQ(One("SELECT COUNT(*) FROM Table1"), "2");
  // 'kept too' sorts after its own prefix 'kept', so MAX also shows that the row added after the
  // failure is visible to a server cursor.
  EXPECT_EQ(Open("SELECT MAX([Desc]) FROM Table1", {}, adUseServer, adCmdText)
                ->Fields()
                .Item(0)
                .Value()
                .AsString(),
            "kept too");
  // The inner level drops only its own row: the count goes from 2 to 3 and back to 2, and the
  // outer commit keeps those two.
  C->BeginTrans();
  C->Execute("INSERT INTO Table1 ([Desc]) VALUES ('dropped')");
  C->RollbackTrans();
  C->CommitTrans();
  EXPECT_EQ(One("SELECT COUNT(*) FROM Table1"), "2");
  C->BeginTrans();
  C->Execute("DELETE FROM Table1");
  C->RollbackTrans();
  EXPECT_EQ(One("SELECT COUNT(*) FROM Table1"), "2");
}

TEST_P(ProviderCases, ALongValueIsReadInPlaceInPieces) {
  Demo();
  std::string Value;
  for (int I = 0; I < 300000; ++I) Value += static_cast<char>('a' + I % 26);
  auto R = Open("Table1");
  R->AddNew();
  R->Fields()["ZIP"].SetValue(Variant::FromBytes(Value));
  R->Update();
  auto Reader = Connect();
  auto Rs = Open("Table1", Reader);
  auto S = Rs->Fields()["ZIP"].OpenValueStream();
  ASSERT_TRUE(S);
  EXPECT_EQ(S->Size(), static_cast<int64_t>(Value.size()));
  char Buf[10];
  // These ten bytes end exactly at the end of the value. The next read goes back to offset 5, so
  // the stream must seek in both directions.
  S->SetPosition(299990);
  ASSERT_EQ(S->Read(Buf, 10), 10);
  EXPECT_EQ(std::string(Buf, 10), Value.substr(299990));
  S->SetPosition(5);
  ASSERT_EQ(S->Read(Buf, 3), 3);
  EXPECT_EQ(std::string(Buf, 3), "fgh");
  // The stream stands at offset 8 by now, yet its version must equal the one computed from the
  // whole value.
  TStringStream Whole(Value);
  EXPECT_EQ(S->Version(), VersionOf(Whole));
}

// Each streamed write names the version of the value it means to replace. The store accepts it
// only while that version is still the current one, which is how two users are kept from
// overwriting each other unnoticed.
TEST_P(ProviderCases, AStreamedWriteReplacingAChangedValueStoresNothing) {
  Demo();
  C->Execute("INSERT INTO Table1 ([Desc]) VALUES ('r')");
  auto Writer = Connect();
  auto Rw = Open("Table1", Writer);
  // Hands the field a source, its size and the version being replaced; Update does the storing.
  // The returned version is what the next writer passes as Replaces.
  auto Write = [&](Recordset& R, const std::string& Bytes, ValueVersion Replaces) {
    StreamedValue V;
    V.Source = std::make_shared<TStringStream>(Bytes);
    V.Size = static_cast<int64_t>(Bytes.size());
    V.Replaces = Replaces;
    R.Fields()["ZIP"].SetValueFromStream(V);
    R.Update();
    return R.Fields()["ZIP"].WrittenVersion();
  };
  // ZIP holds no value yet, so the first write passes an empty version.
  ValueVersion First = Write(*Rw, "first archive", {});
  TStringStream Check("first archive");
  EXPECT_EQ(First, VersionOf(Check));
  // Another user replaces it.
  auto Other = Open("Table1", Connect());
  // Other passes First, which is still current, so this write goes through and First becomes
  // outdated.
  Write(*Other, "another archive", First);
  // A write that was made to the first value is refused and stores nothing.
  EXPECT_EQ(OleMessage([&] { Write(*Rw, "lost update", First); }), kRowChanged);
  // The refused edit is still pending on Rw and has to be dropped explicitly.
  Rw->CancelUpdate();
  EXPECT_EQ(One("SELECT [Desc] FROM Table1"), "r");
  auto Now = Open("Table1", Connect());
  EXPECT_EQ(Now->Fields()["ZIP"].Value().Bytes(), "another archive");
}

TEST_P(ProviderCases, AValuePastTheLimitIsRefusedBeforeAnythingChanges) {
  Demo();
  C->Execute("INSERT INTO Table1 ([Desc]) VALUES ('r')");
  auto R = Open("Table1");
  R->Fields()["ZIP"].SetValue(Variant::FromBytes("old"));
  R->Update();
  // The limit is set after "old" is stored. Assigning 2000 bytes is accepted by the field; it is
  // Update that refuses them against the limit of 1000.
  C->LimitValueSize(1000);
  R->Fields()["ZIP"].SetValue(Variant::FromBytes(std::string(2000, 'x')));
  EXPECT_EQ(OleCode([&] { R->Update(); }), DB_E_DATAOVERFLOW);
  R->CancelUpdate();
  EXPECT_EQ(Open("Table1", Connect())->Fields()["ZIP"].Value().Bytes(), "old");
}

TEST_P(ProviderCases, StoredQueriesTakeTheirParameters) {
  Demo();
  C->Execute("INSERT INTO Table1 ([Desc]) VALUES ('a')");
  C->Execute("INSERT INTO Table1 ([Desc]) VALUES ('b')");
  // The body uses Wanted as a bare name, so it has to be recognised as the declared parameter and
  // not looked up as a column.
  C->Execute(
      "CREATE PROCEDURE ByDesc (Wanted TEXT(10)) AS SELECT ID FROM Table1 WHERE [Desc] = "
      "Wanted");
  Command Cmd;
  Cmd.SetActiveConnection(C);
  Cmd.SetCommandText("ByDesc");
  Cmd.SetCommandType(adCmdStoredProc);
  // Refresh fills the list from the stored query's declaration, so the value can be set by index
  // without building a parameter by hand. The count of 1 means that no return value is listed
  // beside Wanted.
  Cmd.Parameters().Refresh();
  ASSERT_EQ(Cmd.Parameters().Count(), 1);
  Cmd.Parameters()[0].SetValue(Variant("b"));
  auto R = Cmd.Execute();
  ASSERT_FALSE(R->IsEOF());
  // 'b' was the second insert, hence ID 2.
  EXPECT_EQ(R->Fields()[0].Value().AsInteger(), 2);
  auto P = C->OpenSchema(adSchemaProcedures);
  ASSERT_FALSE(P->IsEOF());
  EXPECT_EQ(P->Fields()["PROCEDURE_NAME"].Value().AsString(), "ByDesc");
}

TEST_P(ProviderCases, TheCatalogListsTablesColumnsAndIndexes) {
  Demo();
  Catalog Cat;
  Cat.SetActiveConnection(C);
  auto X = std::make_shared<Index>();
  X->SetName("ByDesc");
  // The column must be appended first, since the sort order is set on the item this creates.
  X->Columns().Append("Desc");
  X->Columns().Item(0).SetSortOrder(adSortDescending);
  Cat.Tables()["Table1"].Indexes().Append(X);
  // Refresh makes the checks read the index back from the database. T is taken after it, and the
  // last check looks the table up anew after the next Refresh, so no reference is carried across
  // one.
  Cat.Tables().Refresh();
  Table& T = Cat.Tables()["table1"];
  EXPECT_EQ(T.Name(), "Table1");
  EXPECT_EQ(T.Columns().Count(), 4);
  ASSERT_TRUE(T.Indexes().Find("ByDesc"));
  EXPECT_EQ(T.Indexes()["ByDesc"].Columns()[0].SortOrder(), adSortDescending);
  // Demo gives its primary key no name; the catalog lists it as "PrimaryKey".
  ASSERT_TRUE(T.Indexes().Find("PrimaryKey"));
  EXPECT_TRUE(T.Indexes()["PrimaryKey"].PrimaryKey());
  T.Indexes().Delete("ByDesc");
  Cat.Tables().Refresh();
  EXPECT_FALSE(Cat.Tables()["Table1"].Indexes().Find("ByDesc"));
}

TEST_P(ProviderCases, AResultOfOneTableWithItsKeyIsUpdatableAndASelfJoinIsNot) {
  Demo();
  C->Execute("INSERT INTO Table1 ([Desc]) VALUES ('a')");
  // A row can be written back only if its key is in the result. The self-joins do include an ID,
  // and all their columns come from Table1, but each result row is built from two table rows, so
  // comparing base table names alone would not be enough. A subquery on the same table also makes
  // the result read-only.
  struct Case {
    const char* Sql;
    bool Updatable;
  } Cases[] = {
      {"SELECT ID, [Desc] FROM Table1", true},
      {"SELECT t.ID, t.[Desc] FROM Table1 t WHERE t.ID > 0", true},
      {"SELECT [Desc] FROM Table1", false},  // no key
      {"SELECT a.ID, b.[Desc] FROM Table1 a, Table1 b WHERE a.ID = b.ID", false},
      {"SELECT a.ID, b.[Desc] FROM Table1 a JOIN Table1 b ON a.ID = b.ID", false},
      {"SELECT ID, [Desc] FROM Table1 WHERE ID IN (SELECT ID FROM Table1)", false},
  };
  for (auto& X : Cases) {
    auto R = std::make_shared<Recordset>();
    R->SetCursorLocation(adUseClient);
    // Optimistic locking is requested for every case. A result that cannot be updated still opens,
    // and only Supports tells the difference.
    R->Open(X.Sql, C, adOpenStatic, adLockOptimistic, adCmdText);
    EXPECT_EQ(R->Supports(adUpdate), X.Updatable) << X.Sql;
  }
}

// TEST_P merely defines the cases; they run once parameters are attached to the fixture.
MOX_BOTH_PROVIDERS(ProviderCases);

}  // namespace
