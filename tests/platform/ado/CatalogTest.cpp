// The catalog: creating databases, tables, columns with their properties, indexes,
// stored queries and views, and commands with parameters.
#include "AdoFixture.h"
#include "platform/rtl/FileUtils.h"

using namespace Ado;

// A second Create on a path that exists must raise instead of overwriting, even while the first
// connection still holds the file open.
TEST_F(AdoTest, CreateMakesANewFileAndRefusesAnExistingOne) {
  Catalog Cat;
  auto C = Cat.Create(Cs());
  EXPECT_TRUE(C->IsOpen());
  EXPECT_TRUE(FileExists(File));
  Catalog Again;
  EXPECT_EQ(OleMessage([&] { Again.Create(Cs()); }), "Database already exists.");
  EXPECT_NE(OleMessage([&] {
              Again.Create(Cs(Dir / "x.mdb") + ";Jet OLEDB:Database Password=pw");
            }).find("not supported"),
            std::string::npos);
  EXPECT_FALSE(FileExists(Dir / "x.mdb"));
}

// The table is built wholly in memory, written by one Append, then judged by what a fresh read of
// the file gives and by a row added to it.
TEST_F(AdoTest, TablesAppendedWithColumnsKeysAndProperties) {
  Catalog Cat;
  Cat.Create(Cs());
  auto T = std::make_shared<Table>();
  T->SetName("People");
  auto Id = std::make_shared<Column>("ID", adInteger);
  Id->Properties()["Autoincrement"].SetValue(Variant(true));
  T->Columns().Append(Id);
  auto Name = std::make_shared<Column>("Name", adVarWChar, 40);
  Name->Properties()["Nullable"].SetValue(Variant(false));
  // The default is an expression, so its outer double quotes belong to the property text: it reads
  // back with them, while a new row gets only what stands between them. The quote and the DROP
  // inside must pass through as plain text.
  Name->Properties()["Default"].SetValue(Variant("\"nobody'; DROP TABLE People; --\""));
  T->Columns().Append(Name);
  T->Columns().Append("Born", adDBTimeStamp);
  auto K = std::make_shared<Key>();
  K->SetName("PK");
  K->SetType(adKeyPrimary);
  K->Columns().Append("ID");
  T->Keys().Append(K);
  Cat.Tables().Append(T);

  Cat.SetActiveConnection(Cat.ActiveConnection());  // read back from the file
  // Looked up in lower case although it was created as "People": table names match without regard
  // to case.
  Table& P = Cat.Tables()["people"];
  EXPECT_EQ(P.Type(), "TABLE");
  ASSERT_EQ(P.Columns().Count(), 3);
  EXPECT_TRUE(P.Columns()["ID"].Properties()["Autoincrement"].Value().AsBoolean());
  EXPECT_FALSE(P.Columns()["Name"].Properties()["Nullable"].Value().AsBoolean());
  EXPECT_EQ(P.Columns()["Name"].Properties()["Default"].Value().AsString(),
            "\"nobody'; DROP TABLE People; --\"");
  EXPECT_EQ(P.Columns()["Name"].DefinedSize(), 40);
  EXPECT_TRUE(P.Columns()["Born"].Properties()["Nullable"].Value().AsBoolean());
  EXPECT_EQ(P.Columns()["Born"].Type(), adDBTimeStamp);
  // The default reaches new rows; the table is intact.
  auto R = OpenTable(Cat.ActiveConnection(), "People");
  // Only Born is assigned. ID and Name are left out so that the counter gives 1 and the default
  // fills the name, both readable right after Update.
  R->AddNew();
  R->Fields()["Born"].SetValue(Variant::FromDate(EncodeDate(2000, 1, 2)));
  R->Update();
  EXPECT_EQ(R->Fields()["Name"].Value().AsString(), "nobody'; DROP TABLE People; --");
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 1);
  // Columns appended to a table in the file are added at once.
  P.Columns().Append("Note", adLongVarWChar);
  EXPECT_EQ(OpenTable(Cat.ActiveConnection(), "People")->Fields().Count(), 4);
  Cat.Tables().Delete("People");
  EXPECT_EQ(Cat.Tables().Find("People"), nullptr);
}

TEST_F(AdoTest, IndexesAppendWithPrimaryUniqueAndDescendingAndDelete) {
  // The two rows hold ('row 1', 'file1.txt') and ('row 2', 'file2.txt'), so a unique index over
  // both columns can be built on the existing data.
  auto C = CreateDemo(2);
  Catalog Cat;
  Cat.SetActiveConnection(C);
  Table& T = Cat.Tables()["Table1"];
  auto X = std::make_shared<Index>();
  X->SetName("ByDescFiles");
  X->SetUnique(true);
  X->Columns().Append("Desc");
  // Inside an index a Column only names a table column and carries its sort order, so no type is
  // given. Despite the variable's name this one is Files.
  auto Desc = std::make_shared<Column>("Files");
  Desc->SetSortOrder(adSortDescending);
  X->Columns().Append(Desc);
  T.Indexes().Append(X);
  auto P = std::make_shared<Index>();
  P->SetName("AltKey");
  P->SetPrimaryKey(true);
  P->Columns().Append("Desc");
  P->Columns().Append("ID");
  T.Indexes().Append(P);
  // Restrictions go by position: third the index name, fifth the table. An empty Variant leaves
  // its position open.
  auto Rows = C->OpenSchema(adSchemaIndexes, VarArrayOf({Variant(), Variant(), Variant("AltKey"),
                                                         Variant(), Variant("Table1")}));
  EXPECT_TRUE(Rows->Fields()["PRIMARY_KEY"].Value().AsBoolean());
  T.Indexes().Refresh();
  Index& Back = T.Indexes()["ByDescFiles"];
  EXPECT_TRUE(Back.Unique());
  ASSERT_EQ(Back.Columns().Count(), 2);
  EXPECT_EQ(Back.Columns()[1].SortOrder(), adSortDescending);
  // A unique index refuses a duplicate row.
  C->Execute("INSERT INTO Table1 ([Desc], Files) VALUES ('d', 'f')");
  // The same pair a second time breaks ByDescFiles alone; AltKey also holds ID, which the counter
  // makes different for the new row.
  EXPECT_EQ(OleCode([&] { C->Execute("INSERT INTO Table1 ([Desc], Files) VALUES ('d', 'f')"); }),
            DB_E_INTEGRITYVIOLATION);
  auto Bad = std::make_shared<Index>();
  Bad->SetName("Bad");
  Bad->Columns().Append("Nope");
  EXPECT_EQ(OleCode([&] { T.Indexes().Append(Bad); }), adErrItemNotFound);
  C->Execute("CREATE TABLE Later (ID COUNTER, X LONG)");
  Table& Later = Cat.Tables()["Later"];  // made by SQL after the list was read
  EXPECT_EQ(Later.Columns().Count(), 2);
  // Finding Later must not rebuild the Table objects already handed out: T is a plain reference
  // and is used again below.
  EXPECT_EQ(&Cat.Tables()["Table1"], &T);  // the objects read before stay valid
  T.Indexes().Delete("ByDescFiles");
  EXPECT_EQ(C->OpenSchema(adSchemaIndexes, VarArrayOf({Variant(), Variant(), Variant("ByDescFiles"),
                                                       Variant(), Variant()}))
                ->RecordCount(),
            0);
  // Not every index can be dropped: "PrimaryKey" is refused as an unavailable feature, not
  // reported as missing.
  EXPECT_EQ(OleCode([&] { T.Indexes().Delete("PrimaryKey"); }), adErrFeatureNotAvailable);
}

TEST_F(AdoTest, StoredQueriesRunWithTheirParameters) {
  auto C = CreateDemo(4);
  Catalog Cat;
  Cat.SetActiveConnection(C);
  Command Def;
  Def.SetCommandText(
      "PARAMETERS [Least] LONG, pText TEXT(255); SELECT * FROM Table1 WHERE ID >= [Least] AND "
      "[Desc] <> pText");
  Cat.Procedures().Append("Q1", Def);
  Command Plain;
  Plain.SetCommandText("SELECT ID FROM Table1 WHERE ID < 3");
  Cat.Procedures().Append("Small", Plain);  // a query without parameters is a view
  // Setting the connection again makes the lists come from the file, so the split into procedures
  // and views is checked as stored.
  Cat.SetActiveConnection(C);
  ASSERT_NE(Cat.Procedures().Find("Q1"), nullptr);
  EXPECT_EQ(Cat.Procedures().Find("Small"), nullptr);
  ASSERT_NE(Cat.Views().Find("Small"), nullptr);
  EXPECT_EQ(Cat.Views()["Small"].Command()->CommandText(), "SELECT ID FROM Table1 WHERE ID < 3");

  auto Cmd = Cat.Procedures()["Q1"].Command();
  // Refresh fills the parameters from the stored PARAMETERS clause: two of them, LONG read as
  // adInteger, and [Least] known as Least without its brackets.
  Cmd->Parameters().Refresh();
  ASSERT_EQ(Cmd->Parameters().Count(), 2);
  EXPECT_EQ(Cmd->Parameters()[0].Direction(), adParamInput);
  EXPECT_EQ(Cmd->Parameters()[0].Type(), adInteger);
  // As the dataset opens it: by quoted name, stored-procedure kind, values by name.
  Cmd->SetCommandText("\"Q1\"");
  Cmd->SetCommandType(adCmdStoredProc);
  Cmd->SetNamedParameters(true);
  Cmd->Parameters()["pText"].SetValue(Variant("row 3"));
  // Given as text for an integer parameter. ID >= 2 keeps rows 2, 3 and 4, and pText then drops
  // "row 3", which leaves 2 and 4.
  Cmd->Parameters()["Least"].SetValue(Variant("2"));
  Recordset R;
  R.SetCursorLocation(adUseClient);
  R.Open(*Cmd, adOpenStatic, adLockOptimistic);
  std::vector<int> Ids;
  for (; !R.IsEOF(); R.MoveNext()) Ids.push_back(R.Fields()["ID"].Value().AsInteger());
  EXPECT_EQ(Ids, (std::vector<int>{2, 4}));
  EXPECT_TRUE(R.Supports(adUpdate));
  // An empty Variant counts as no value at all, so opening must fail rather than compare with NULL
  // and return no rows.
  Cmd->Parameters()["Least"].SetValue(Variant());
  Recordset Missing;
  EXPECT_EQ(OleMessage([&] { Missing.Open(*Cmd); }),
            "No value given for one or more required parameters.");
  // Opened as a table by name, a view reads like one.
  auto V = OpenTable(C, "Small");
  EXPECT_EQ(V->RecordCount(), 2);
  EXPECT_TRUE(V->Supports(adUpdate));  // one base table with its key
  // Walk is opened from V but keeps its own position: it goes to the last row, ID 2, while V stays
  // on its first row.
  Recordset Walk;
  Walk.Open(*V);
  Walk.MoveLast();
  EXPECT_EQ(Walk.Fields()["ID"].Value().AsInteger(), 2);
  EXPECT_EQ(V->AbsolutePosition(), 1);
  EXPECT_EQ(OleMessage([&] { Cat.Procedures().Append("Q1", Def); }), "Object 'Q1' already exists.");
  // A query with bad syntax is refused when it is stored, not when it is first run.
  Command Broken;
  Broken.SetCommandText("PARAMETERS p LONG; SELEC * FROM Table1");
  EXPECT_EQ(OleCode([&] { Cat.Procedures().Append("Broken", Broken); }), DB_E_ERRORSINCOMMAND);
}

TEST_F(AdoTest, ParameterValuesNeverBecomeSql) {
  auto C = CreateDemo(2);
  Command Cmd;
  Cmd.SetActiveConnection(C);
  Cmd.SetCommandText("UPDATE Table1 SET [Desc] = :d WHERE ID = :id");
  Cmd.SetNamedParameters(true);
  Cmd.Parameters().Append(Cmd.CreateParameter("d", adVarWChar, adParamInput, 255,
                                              Variant("x'); DROP TABLE Table1; --")));
  Cmd.Parameters().Append(Cmd.CreateParameter("id", adInteger, adParamInput, 0, Variant(1)));
  int N = 0;
  Cmd.Execute(&N);
  EXPECT_EQ(N, 1);
  auto R = OpenTable(C);
  // The first row, ID 1, now holds the whole text, quote and DROP included, and the count of 2
  // shows that the table is still there with both rows.
  EXPECT_EQ(R->Fields()["Desc"].Value().AsString(), "x'); DROP TABLE Table1; --");
  EXPECT_EQ(R->RecordCount(), 2);
}

TEST_F(AdoTest, NamesWithQuotesAndBlanksStayNames) {
  Catalog Cat;
  auto C = Cat.Create(Cs());
  auto T = std::make_shared<Table>();
  T->SetName("Odd \"Table\"; DROP");
  auto Id = std::make_shared<Column>("ID", adInteger);
  Id->Properties()["Autoincrement"].SetValue(Variant(true));
  T->Columns().Append(Id);
  T->Columns().Append("Col 'x\" y", adVarWChar, 20);
  Cat.Tables().Append(T);
  // With adCmdTable the source may be a quoted name, its inner quotes doubled. The
  // adCmdTableDirect call below passes the same name bare.
  auto R = OpenTable(C, "\"Odd \"\"Table\"\"; DROP\"");
  R->AddNew();
  R->Fields()["Col 'x\" y"].SetValue(Variant("v"));
  R->Update();
  // Brackets keep the quotes and the blank inside the column name, in the filter here and in the
  // sort below.
  R->SetFilter(Variant("[Col 'x\" y] = 'v'"));
  EXPECT_EQ(R->RecordCount(), 1);
  R->SetSort("[Col 'x\" y] DESC");
  R->Delete();
  EXPECT_EQ(OpenTable(C, "Odd \"Table\"; DROP", adUseClient, adLockOptimistic, adCmdTableDirect)
                ->RecordCount(),
            0);
  auto Cols =
      C->OpenSchema(adSchemaColumns,
                    VarArrayOf({Variant(), Variant(), Variant("Odd \"Table\"; DROP"), Variant()}));
  EXPECT_EQ(Cols->RecordCount(), 2);
}

TEST_F(AdoTest, ReadTableReadsOneTableAsTheListDoes) {
  Catalog Cat;
  auto C = Cat.Create(Cs());
  C->Execute("CREATE TABLE People (ID COUNTER PRIMARY KEY, Name TEXT(40) NOT NULL DEFAULT 'x')");
  C->Execute("CREATE TABLE Other (N INTEGER)");
  C->Execute("CREATE INDEX ByName ON People (Name)");

  Catalog One;
  One.SetActiveConnection(C);
  // ReadTable is called before One.Tables(), so it has to work without the full list; Cat's list
  // supplies the values to compare with.
  std::shared_ptr<Table> P = One.ReadTable("people");
  ASSERT_TRUE(P);
  Table& Listed = Cat.Tables()["People"];
  EXPECT_EQ(P->Name(), Listed.Name());
  EXPECT_EQ(P->Type(), "TABLE");
  ASSERT_EQ(P->Columns().Count(), Listed.Columns().Count());
  for (int I = 0; I < P->Columns().Count(); ++I)
    for (const char* Prop : {"Default", "Nullable", "Autoincrement"})
      EXPECT_EQ(P->Columns().Item(I).Properties()[Prop].Value().AsString(),
                Listed.Columns().Item(I).Properties()[Prop].Value().AsString())
          << P->Columns().Item(I).Name() << " " << Prop;
  EXPECT_EQ(P->Indexes().Count(), Listed.Indexes().Count());
  EXPECT_EQ(One.ReadTable("Missing"), nullptr);
  // The list is read when asked for, whole.
  EXPECT_NE(One.Tables().Find("Other"), nullptr);
}
