// Jet-style DDL and the types it gives, names in brackets and quotes, and the
// schema rowsets with their restrictions.
#include "AdoFixture.h"

using namespace Ado;

namespace {
// One row of the mapping table. Ddl is pasted behind the column name in CREATE TABLE, and the
// other members are what the opened Field must report. Size is compared with DefinedSize, which
// counts characters for text (TEXT(50) gives 50) and bytes for fixed types (LONG gives 4).
struct TypeCase {
  const char* Ddl;
  DataTypeEnum Type;
  int Size;
  bool AutoIncrement;
};
}  // namespace

TEST_F(AdoTest, JetColumnTypesMapToAdoTypesThatKeepDataWhole) {
  auto C = CreateDemo();
  const TypeCase Cases[] = {
      {"COUNTER", adInteger, 4, true},
      {"LONG", adInteger, 4, false},
      {"INTEGER", adInteger, 4, false},
      {"SHORT", adSmallInt, 2, false},
      {"BYTE", adUnsignedTinyInt, 1, false},
      {"BIGINT", adBigInt, 8, false},
      {"DOUBLE", adDouble, 8, false},
      {"SINGLE", adSingle, 4, false},
      {"CURRENCY", adCurrency, 8, false},
      {"YESNO", adBoolean, 2, false},
      {"DATETIME", adDBTimeStamp, 16, false},
      {"DATE", adDBDate, 6, false},
      {"TIME", adDBTime, 6, false},
      {"TEXT(50)", adVarWChar, 50, false},
      {"TEXT", adVarWChar, 255, false},
      {"MEMO", adLongVarWChar, 536870910, false},
      {"LONGBINARY", adLongVarBinary, 1073741823, false},
      {"BINARY(16)", adVarBinary, 16, false},
      {"GUID", adGUID, 16, false},
  };
  // Every case gets a table of its own, T1, T2 and so on, since all of them are created in the
  // same database.
  int N = 0;
  for (auto& K : Cases) {
    std::string T = "T" + std::to_string(++N);
    // The brackets allow the space in the column name. They belong to the SQL only: BASECOLUMNNAME
    // must give My Col without them.
    C->Execute("CREATE TABLE [" + T + "] ([My Col] " + K.Ddl + ")");
    auto R = OpenTable(C, T);
    Field& F = R->Fields()[0];
    EXPECT_EQ(F.Type(), K.Type) << K.Ddl;
    EXPECT_EQ(F.DefinedSize(), K.Size) << K.Ddl;
    EXPECT_EQ(F.Properties()["ISAUTOINCREMENT"].Value().AsBoolean(), K.AutoIncrement) << K.Ddl;
    EXPECT_EQ(F.Properties()["BASETABLENAME"].Value().AsString(), T);
    EXPECT_EQ(F.Properties()["BASECOLUMNNAME"].Value().AsString(), "My Col");
  }
}

TEST_F(AdoTest, ValuesRoundTripThroughTheirColumnTypes) {
  auto C = CreateDemo();
  C->Execute(
      "CREATE TABLE V (ID COUNTER PRIMARY KEY, B BIGINT, D DATETIME, DD DATE, TT TIME, Y YESNO, "
      "M CURRENCY, G GUID, X BINARY(8), T TEXT(20))");
  auto R = OpenTable(C, "V");
  R->AddNew();
  TDateTime When = EncodeDateTime(2005, 3, 14, 10, 30, 15, 0);
  // Larger than a 32-bit integer can hold (2,147,483,647), so a narrowing on the way in or out
  // would change the number.
  R->Fields()["B"].SetValue(Variant(int64_t(9000000000123)));
  R->Fields()["D"].SetValue(Variant::FromDate(When));
  // Text is accepted for a date column and must read back as the bare date, equal to EncodeDate
  // with no time part.
  R->Fields()["DD"].SetValue(Variant("2005-03-14"));
  R->Fields()["TT"].SetValue(Variant::FromDate(EncodeTime(10, 30, 0, 0)));
  R->Fields()["Y"].SetValue(Variant("True"));
  R->Fields()["M"].SetValue(Variant("12.3456"));
  R->Fields()["G"].SetValue(Variant("{8c3f2b10-1234-4abc-9def-0123456789ab}"));
  // The length is passed because the first byte is zero: built from the literal alone, the string
  // would end there and be empty.
  R->Fields()["X"].SetValue(Variant::FromBytes(std::string("\0\1\2\xff", 4)));
  // The leading zeros would be lost if the digits were taken for a number anywhere: 00123 would
  // come back as 123.
  R->Fields()["T"].SetValue(Variant("00123"));
  R->Update();
  // The counter value is there right after Update, before the rows are fetched again.
  EXPECT_EQ(R->Fields()["ID"].Value().AsInteger(), 1);
  // Fetches the rows again, so the checks below compare stored values and not the ones just
  // assigned.
  R->Requery();
  EXPECT_EQ(R->Fields()["B"].Value().AsInt64(), 9000000000123);
  EXPECT_DOUBLE_EQ(R->Fields()["D"].Value().AsDateTime(), When);
  EXPECT_DOUBLE_EQ(R->Fields()["DD"].Value().AsDateTime(), EncodeDate(2005, 3, 14));
  // The tolerance is in days: 1e-9 of a day is under a tenth of a millisecond.
  EXPECT_NEAR(R->Fields()["TT"].Value().AsDateTime(), EncodeTime(10, 30, 0, 0), 1e-9);
  EXPECT_TRUE(R->Fields()["Y"].Value().AsBoolean());
  EXPECT_DOUBLE_EQ(R->Fields()["M"].Value().AsDouble(), 12.3456);
  // Entered in lower case, the GUID comes back in upper case with its braces.
  EXPECT_EQ(R->Fields()["G"].Value().AsString(), "{8C3F2B10-1234-4ABC-9DEF-0123456789AB}");
  EXPECT_EQ(R->Fields()["X"].Value().Bytes(), std::string("\0\1\2\xff", 4));
  EXPECT_EQ(R->Fields()["T"].Value().AsString(), "00123");  // text stays text
  // The assignment stands outside OleCode, so it must take the text without raising; the
  // conversion fails only in Update. CancelUpdate then drops the pending edit.
  R->Fields()["M"].SetValue(Variant("abc"));
  EXPECT_EQ(OleCode([&] { R->Update(); }), DB_E_CANTCONVERTVALUE);
  R->CancelUpdate();
}

TEST_F(AdoTest, TablesRowsetListsByTypeWithRestrictions) {
  auto C = CreateDemo();
  C->Execute("CREATE TABLE [Order Lines] (ID COUNTER, Qty LONG)");
  C->Execute("CREATE VIEW \"Big Orders\" AS SELECT * FROM [Order Lines] WHERE Qty > 10");
  // Opens the tables rowset and gives its rows as name:type, in rowset order. Restrictions go by
  // position: the third is the table name, the fourth the type.
  auto Names = [&](const Variant& Restr) {
    std::vector<std::string> Out;
    auto R = C->OpenSchema(adSchemaTables, Restr);
    for (; !R->IsEOF(); R->MoveNext())
      Out.push_back(R->Fields()["TABLE_NAME"].Value().AsString() + ":" +
                    R->Fields()["TABLE_TYPE"].Value().AsString());
    return Out;
  };
  // Without restrictions the list also holds the demo and system tables, so this looks for single
  // entries instead of comparing the whole list.
  auto All = Names(Variant());
  EXPECT_NE(std::find(All.begin(), All.end(), "Order Lines:TABLE"), All.end());
  EXPECT_NE(std::find(All.begin(), All.end(), "Big Orders:VIEW"), All.end());
  EXPECT_NE(std::find(All.begin(), All.end(), "mox_catalog:SYSTEM TABLE"), All.end());
  EXPECT_EQ(Names(VarArrayOf({Variant(), Variant(), Variant(), Variant("VIEW")})),
            std::vector<std::string>{"Big Orders:VIEW"});
  // Names match without regard to case, and the result keeps the stored spelling: table1 finds
  // Table1.
  EXPECT_EQ(Names(VarArrayOf({Variant(""), Variant(""), Variant("table1"), Variant("")})),
            std::vector<std::string>{"Table1:TABLE"});
  // The array may be shorter than the full set of restrictions; here the type is left out and the
  // view is still found.
  EXPECT_EQ(Names(VarArrayOf({Variant(), Variant(), Variant("big ORDERS")})),
            std::vector<std::string>{"Big Orders:VIEW"});
  // A name that matches nothing gives an empty rowset, not an error.
  EXPECT_EQ(Names(VarArrayOf({Variant(), Variant(), Variant("No Such Table")})),
            std::vector<std::string>{});
  auto R = C->OpenSchema(adSchemaTables,
                         VarArrayOf({Variant(), Variant(), Variant("Table1"), Variant()}));
  EXPECT_FALSE(R->Fields()["DATE_CREATED"].Value().IsNull());
  // A kind of rowset that is not supported must raise, so callers can tell it from an empty
  // result.
  EXPECT_EQ(OleCode([&] { C->OpenSchema(adSchemaCubes); }), adErrFeatureNotAvailable);
}

TEST_F(AdoTest, ColumnsRowsetGivesDefaultsAndNullability) {
  auto C = CreateDemo();
  C->Execute(
      "CREATE TABLE D (ID COUNTER, Name TEXT(40) NOT NULL DEFAULT 'anon', N LONG DEFAULT 7, "
      "W DATETIME DEFAULT '2005-03-14 10:20:30', Z MEMO)");
  auto R =
      C->OpenSchema(adSchemaColumns, VarArrayOf({Variant(), Variant(), Variant("D"), Variant()}));
  // Keyed by column name, so the checks do not depend on the order of the rowset's rows.
  std::map<std::string, std::pair<std::string, bool>> Got;
  for (; !R->IsEOF(); R->MoveNext())
    Got[R->Fields()["COLUMN_NAME"].Value().AsString()] = {
        R->Fields()["COLUMN_DEFAULT"].Value().AsString(),
        R->Fields()["IS_NULLABLE"].Value().AsBoolean()};
  // Defaults come back as Jet expressions, not as the SQL wrote them: 'anon' turns into "anon" in
  // double quotes, 7 stays bare, and 2005-03-14 10:20:30 becomes #3/14/2005 10:20:30# with the
  // month first.
  EXPECT_EQ(Got["Name"], std::make_pair(std::string("\"anon\""), false));
  EXPECT_EQ(Got["N"], std::make_pair(std::string("7"), true));
  EXPECT_EQ(Got["W"], std::make_pair(std::string("#3/14/2005 10:20:30#"), true));
  EXPECT_EQ(Got["Z"], std::make_pair(std::string(), true));
  // The counter counts as not nullable although its declaration has no NOT NULL.
  EXPECT_FALSE(Got["ID"].second);
  EXPECT_TRUE(
      C->OpenSchema(adSchemaColumns, VarArrayOf({Variant(), Variant(), Variant("Missing")}))
          ->IsEOF());
}

TEST_F(AdoTest, IndexesRowsetReportsKeysUniqueAndCollation) {
  auto C = CreateDemo();
  // Desc in brackets is the column; the DESC behind it is the sort direction.
  C->Execute("CREATE UNIQUE INDEX ByDesc ON Table1 ([Desc] DESC, Files)");
  // In this rowset the table name is the fifth restriction and the index name the third, unlike
  // the tables rowset.
  auto R = C->OpenSchema(
      adSchemaIndexes, VarArrayOf({Variant(), Variant(), Variant(), Variant(), Variant("Table1")}));
  std::vector<std::string> Rows;
  // The rowset has one row for each column of an index. Each is packed into a line: P for primary
  // key, U for unique, then the collation, 1 for ascending and 2 for descending. ByDesc therefore
  // gives two lines, Desc with 2 and Files with 1.
  for (; !R->IsEOF(); R->MoveNext())
    Rows.push_back(R->Fields()["INDEX_NAME"].Value().AsString() + " " +
                   R->Fields()["COLUMN_NAME"].Value().AsString() + " " +
                   (R->Fields()["PRIMARY_KEY"].Value().AsBoolean() ? "P" : "-") +
                   (R->Fields()["UNIQUE"].Value().AsBoolean() ? "U" : "-") +
                   R->Fields()["COLLATION"].Value().AsString());
  EXPECT_EQ(Rows,
            (std::vector<std::string>{"PrimaryKey ID PU1", "ByDesc Desc -U2", "ByDesc Files -U1"}));
  auto One = C->OpenSchema(adSchemaIndexes, VarArrayOf({Variant(), Variant(), Variant("ByDesc"),
                                                        Variant(), Variant("Table1")}));
  EXPECT_EQ(One->RecordCount(), 2);
}

TEST_F(AdoTest, ProceduresAndTheirParametersAreListed) {
  auto C = CreateDemo(3);
  C->Execute(
      "CREATE PROCEDURE FindDesc (pDesc TEXT(255), pMin LONG) AS SELECT * FROM Table1 WHERE [Desc] "
      "= pDesc AND ID >= pMin");
  auto P = C->OpenSchema(adSchemaProcedures);
  // An assertion, because the field reads below need a current row.
  ASSERT_EQ(P->RecordCount(), 1);
  EXPECT_EQ(P->Fields()["PROCEDURE_NAME"].Value().AsString(), "FindDesc");
  EXPECT_NE(P->Fields()["PROCEDURE_DEFINITION"].Value().AsString().find("SELECT"),
            std::string::npos);
  auto Pa = C->OpenSchema(adSchemaProcedureParameters,
                          VarArrayOf({Variant(), Variant(), Variant("FindDesc"), Variant()}));
  std::vector<std::string> Got;
  for (; !Pa->IsEOF(); Pa->MoveNext())
    Got.push_back(Pa->Fields()["PARAMETER_NAME"].Value().AsString() + ":" +
                  Pa->Fields()["PARAMETER_TYPE"].Value().AsString() + ":" +
                  Pa->Fields()["DATA_TYPE"].Value().AsString());
  // Parameters keep their declared order. The middle number 1 means input; 202 is adVarWChar for
  // TEXT and 3 is adInteger for LONG.
  EXPECT_EQ(Got, (std::vector<std::string>{"pDesc:1:202", "pMin:1:3"}));
  // A second procedure of the same name is refused even though its parameters and body differ.
  EXPECT_EQ(OleMessage([&] { C->Execute("CREATE PROCEDURE FindDesc AS SELECT 1"); }),
            "Object 'FindDesc' already exists.");
  C->Execute("DROP PROCEDURE FindDesc");
  EXPECT_EQ(C->OpenSchema(adSchemaProcedures)->RecordCount(), 0);
}
