// Persisted recordsets: both formats written from real tables and reopened through
// a Recordset, exact round trips of every value kind and pending change, detection
// by content, and damaged or foreign files.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "AdoFixture.h"
#include "platform/ado/Persistence.h"
#include "platform/ado/detail/PersistBinary.h"
#include "platform/ado/detail/PersistXml.h"
#include "platform/rtl/Streams.h"

using namespace Ado;

namespace {

// Same kind and same value, doubles bit for bit, text and bytes byte for byte.
bool Same(const Variant& A, const Variant& B) {
  // The kind is compared before the value, so Integer 1 and Double 1.0 differ, as do Null and
  // Empty. A format that returns the right number in another kind therefore fails.
  if (A.GetKind() != B.GetKind()) return false;
  switch (A.GetKind()) {
    case Variant::Kind::Empty:
    case Variant::Kind::Null:
      return true;
    case Variant::Kind::Integer:
    case Variant::Kind::BigInt:
    case Variant::Kind::Boolean:
      return A.AsInt64() == B.AsInt64();
    case Variant::Kind::Double:
    case Variant::Kind::Currency:
    case Variant::Kind::Date: {
      double X = A.AsDouble(), Y = B.AsDouble();
      // Comparing the bytes tells -0.0 from 0.0, which == would treat as equal. Two NaNs count as
      // the same even when their bits differ, because a NaN has no single bit pattern.
      return std::memcmp(&X, &Y, sizeof X) == 0 || (std::isnan(X) && std::isnan(Y));
    }
    case Variant::Kind::Text:
    case Variant::Kind::Bytes:
      return A.Bytes() == B.Bytes();
    case Variant::Kind::Array:
      // The sizes must agree before the loop, since it indexes B with A's count. Items are
      // compared by the same rules, so arrays inside arrays are followed to the bottom.
      if (A.Items().size() != B.Items().size()) return false;
      for (size_t I = 0; I < A.Items().size(); ++I)
        if (!Same(A.Items()[I], B.Items()[I])) return false;
      return true;
  }
  return false;
}

std::string Show(const Variant& V) {
  // Used while a failure message is being built, so a value that cannot be turned into text must
  // not throw out of the check. In that case the kind number alone is shown.
  try {
    return "kind " + std::to_string(static_cast<int>(V.GetKind())) + " '" + V.AsString() + "'";
  } catch (const Exception&) {
    return "kind " + std::to_string(static_cast<int>(V.GetKind()));
  }
}

void ExpectSameValues(const std::vector<Variant>& A, const std::vector<Variant>& B,
                      const std::string& Where) {
  // A failed ASSERT returns from this helper, not from the test that called it. It is needed here
  // because the loop would otherwise read B past its end when B has fewer values.
  ASSERT_EQ(A.size(), B.size()) << Where;
  for (size_t I = 0; I < A.size(); ++I)
    EXPECT_TRUE(Same(A[I], B[I])) << Where << " column " << I << ": " << Show(A[I]) << " vs "
                                  << Show(B[I]);
}

void ExpectSameColumns(const RecordsetData& A, const RecordsetData& B) {
  ASSERT_EQ(A.Columns.size(), B.Columns.size());
  // Columns are paired by position, not by name, so a format that returns the right columns in
  // another order fails here.
  for (size_t I = 0; I < A.Columns.size(); ++I) {
    const ColumnInfo &X = A.Columns[I], &Y = B.Columns[I];
    EXPECT_EQ(X.Name, Y.Name);
    EXPECT_EQ(X.Type, Y.Type) << X.Name;
    EXPECT_EQ(X.DefinedSize, Y.DefinedSize) << X.Name;
    EXPECT_EQ(X.Precision, Y.Precision) << X.Name;
    EXPECT_EQ(X.NumericScale, Y.NumericScale) << X.Name;
    EXPECT_EQ(X.Attributes, Y.Attributes) << X.Name;
    EXPECT_EQ(X.BaseTable, Y.BaseTable) << X.Name;
    EXPECT_EQ(X.BaseColumn, Y.BaseColumn) << X.Name;
    EXPECT_EQ(X.AutoIncrement, Y.AutoIncrement) << X.Name;
    EXPECT_EQ(X.Key, Y.Key) << X.Name;
  }
}

// Rows compared as far as the format keeps them: the XML format has no Empty
// (absent is Null) and keeps original values only for updated and deleted rows.
void ExpectSameRows(const RecordsetData& A, const RecordsetData& B, PersistFormatEnum F) {
  ASSERT_EQ(A.Rows.size(), B.Rows.size());
  // Takes its vector by value, so the caller's snapshot stays as it was. For the binary format the
  // copy passes through unchanged, which keeps the difference between Empty and Null under test
  // there.
  auto Norm = [&](std::vector<Variant> V) {
    if (F == adPersistXML)
      for (auto& X : V)
        if (X.IsEmpty()) X = Variant::Null();
    return V;
  };
  for (size_t R = 0; R < A.Rows.size(); ++R) {
    std::string Where = "row " + std::to_string(R + 1);
    EXPECT_EQ(A.Rows[R].State, B.Rows[R].State) << Where;
    ExpectSameValues(Norm(A.Rows[R].Values), Norm(B.Rows[R].Values), Where);
    // The binary format has to keep the original values of every row, whatever its state. For XML
    // the originals of unmodified and inserted rows are not compared.
    bool KeepsOriginal = F == adPersistADTG || A.Rows[R].State == RowState::Modified ||
                         A.Rows[R].State == RowState::Deleted;
    std::vector<Variant> Orig = A.Rows[R].Original;
    if (F == adPersistXML)  // an Empty original (a long value never read) is taken as the value
      for (size_t C = 0; C < Orig.size() && C < A.Rows[R].Values.size(); ++C)
        if (Orig[C].IsEmpty()) Orig[C] = A.Rows[R].Values[C];
    if (KeepsOriginal) ExpectSameValues(Norm(Orig), Norm(B.Rows[R].Original), Where + " original");
  }
}

std::string SaveBytes(const RecordsetData& D, PersistFormatEnum F) {
  TStringStream S;
  StandardRecordsetPersistence().Save(D, F, S);
  return S.DataString();
}

RecordsetData LoadBytes(const std::string& Bytes) {
  // No format is passed in. The loader has to recognise it from the content, so each round trip
  // through this helper tests detection too.
  TStringStream S(Bytes);
  return StandardRecordsetPersistence().Load(S);
}

// The result becomes part of the test name, where GoogleTest allows letters, digits and
// underscores but no spaces or dashes.
std::string FormatName(const ::testing::TestParamInfo<PersistFormatEnum>& I) {
  return I.param == adPersistXML ? "Xml" : "Binary";
}

ColumnInfo Col(std::string Name, DataTypeEnum T, int Size, int Prec = 0, int Scale = 0) {
  ColumnInfo C;
  C.Name = std::move(Name);
  C.Type = T;
  C.DefinedSize = Size;
  C.Precision = Prec;
  C.NumericScale = Scale;
  return C;
}

// Every value kind in the column of its type, with the values at the edges.
RecordsetData EveryKind(size_t MemoSize = 100000) {
  RecordsetData D;
  // Tests reach these columns by position (8 is Text, 9 is Memo) and the rows below list their
  // values in the same order, so a new column belongs at the end. The count is also fixed
  // elsewhere: a damaged file test expects the message to say 17.
  D.Columns = {Col("I2", adSmallInt, 2, 5),
               Col("I4", adInteger, 4, 10),
               Col("U1", adUnsignedTinyInt, 1, 3),
               Col("I8", adBigInt, 8, 19),
               Col("R8", adDouble, 8, 15),
               Col("Money", adCurrency, 8, 19),
               Col("Num", adNumeric, 19, 10, 2),
               Col("Flag", adBoolean, 2),
               Col("Text", adVarWChar, 255),
               Col("Memo", adLongVarWChar, 536870910),
               Col("Bin", adVarBinary, 20),
               Col("Blob", adLongVarBinary, 1073741823),
               Col("Stamp", adDBTimeStamp, 16),
               Col("Day", adDBDate, 6),
               Col("Clock", adDBTime, 6),
               Col("When", adDate, 8),
               Col("Id", adGUID, 16)};
  // This is the one column marked as key and autoincrement. The XML schema test reads both marks
  // from it, and the BadMark case replaces its key mark in the saved text.
  D.Columns[0].Key = true;
  D.Columns[0].AutoIncrement = true;
  D.Columns[0].Attributes = adFldUpdatable | adFldKeyColumn | adFldFixed;
  D.Columns[8].BaseTable = "Table1";
  D.Columns[8].BaseColumn = "Desc";
  D.Columns[9].Attributes |= adFldLong | adFldMayDefer;
  D.Columns[11].Attributes = adFldLong | adFldUnknownUpdatable;
  std::string AllBytes;
  // The counter is an int because a char cannot reach 256, and the loop would not end.
  for (int I = 0; I < 256; ++I) AllBytes += static_cast<char>(I);
  // The explicit length 3 keeps the NUL inside the text, which would otherwise end after 'a'. The
  // rest is hard for XML: a control character, carriage returns that a parser would turn into line
  // feeds unless written as references, both quotes, markup characters, the CDATA end mark and
  // UTF-8 characters of two and three bytes.
  std::string Awkward = std::string("a\0b", 3) + "\x01\t\r\n\r' \"&<>]]> caf\xC3\xA9 \xE2\x82\xAC";
  auto Row = [&](std::vector<Variant> V) {
    RowData R;
    R.Values = std::move(V);
    D.Rows.push_back(std::move(R));
  };
  // Mostly the low ends of the ranges. The memo closes with the bytes 32 to 255, whose upper half
  // is not valid UTF-8, so text has to survive byte for byte. The 1e-9 day added to the time stamp
  // is about 86 microseconds, which is lost if the time is rounded to milliseconds. The damage
  // cases look for pieces of this row in the saved XML.
  Row({Variant(-32768), Variant(std::numeric_limits<int>::min()), Variant(255),
       Variant(std::numeric_limits<int64_t>::max()), Variant(0.1),
       Variant::FromCurrency(-922337203685477.5), Variant(12345678.91), Variant(true),
       Variant(Awkward), Variant(std::string(MemoSize, 'm') + AllBytes.substr(32)),
       Variant::FromBytes(AllBytes.substr(0, 20)), Variant::FromBytes(AllBytes),
       Variant::FromDate(EncodeDateTime(2026, 12, 22, 17, 5, 9, 123) + 1e-9),
       Variant::FromDate(EncodeDate(1, 1, 1)), Variant::FromDate(EncodeTime(23, 59, 59, 999)),
       Variant::FromDate(-1.25), Variant("{6B29FC40-CA47-1067-B31D-00DD010662DA}")});
  // The other ends, and the empty values: an empty text, empty bytes and a single zero byte must
  // come back as themselves and not as Null. Now() makes the content differ from call to call, so
  // a test that compares two saves has to use one returned object for both.
  Row({Variant(32767), Variant(std::numeric_limits<int>::max()), Variant(0),
       Variant(std::numeric_limits<int64_t>::min()), Variant(-0.0), Variant::FromCurrency(0.0001),
       Variant(-1e300), Variant(false), Variant(std::string()), Variant(std::string()),
       Variant::FromBytes(std::string()), Variant::FromBytes(std::string(1, '\0')),
       Variant::FromDate(EncodeDate(9999, 12, 31) + 0.5),
       Variant::FromDate(EncodeDate(2000, 2, 29)), Variant::FromDate(0.0), Variant::FromDate(Now()),
       Variant("")});
  // Doubles that a short decimal form would spoil: 5e-324 is the smallest positive double, and 1.0
  // / 3.0 needs 17 significant digits to come back with the same bits.
  Row({Variant(0), Variant(0), Variant(1), Variant(int64_t(1) << 40), Variant(5e-324),
       Variant::FromCurrency(1.5), Variant(std::numeric_limits<double>::infinity()), Variant(true),
       Variant("x"), Variant("y"), Variant::FromBytes("z"), Variant::FromBytes("w"),
       Variant::FromDate(1.0 / 3.0), Variant::FromDate(2.0), Variant::FromDate(0.75),
       Variant::FromDate(45000.000000123), Variant("{}")});
  // Must stay the last row: the XML schema test takes the last row element and expects no values
  // from these columns in it.
  std::vector<Variant> Nulls(D.Columns.size(), Variant::Null());
  Row(Nulls);
  return D;
}

class PersistFormatTest : public AdoTest, public ::testing::WithParamInterface<PersistFormatEnum> {
 protected:
  // Save and Open on a Recordset go through what is installed here. The tests outside this fixture
  // that open files make the same call themselves, while SaveBytes and LoadBytes use
  // StandardRecordsetPersistence directly.
  void SetUp() override { InstallRecordsetPersistence(); }

  // A table with a column of every type the provider maps, and rows with edge values.
  std::shared_ptr<Connection> CreateAllTypes() {
    auto C = CreateDemo(3);
    C->Execute(
        "CREATE TABLE AllTypes (ID COUNTER, B BYTE, S SHORT, L LONG, BI BIGINT, D DOUBLE, "
        "SG SINGLE, C CURRENCY, N DECIMAL(10,2), YN YESNO, T TEXT(50), M MEMO, "
        "VB VARBINARY(20), LB LONGBINARY, DT DATETIME, DA DATE, TI TIME, G GUID)");
    auto R = OpenTable(C, "AllTypes");
    // Writes into the row that R stands on, so it is meant for use between AddNew and Update.
    auto Set = [&](const char* F, Variant V) { R->Fields()[F].SetValue(std::move(V)); };
    R->AddNew();
    Set("B", Variant(200));
    Set("S", Variant(-300));
    Set("L", Variant(2000000000));
    Set("BI", Variant(int64_t(-9000000000000000000)));
    Set("D", Variant(3.141592653589793));
    Set("SG", Variant(1.5));
    Set("C", Variant::FromCurrency(1234.5678));
    Set("N", Variant(99.25));
    Set("YN", Variant(true));
    Set("T", Variant("O'Brien & <Sons> \"quoted\"\ttab\nline"));
    Set("M", Variant(std::string(70000, 'q')));
    Set("DT", Variant::FromDate(EncodeDateTime(2024, 2, 29, 13, 14, 15, 16)));
    // A date before 30 December 1899, the zero day of these date values, so the stored number is
    // negative (-29). The time set next is the opposite case, a fraction of a day with no date
    // part.
    Set("DA", Variant::FromDate(EncodeDate(1899, 12, 1)));
    Set("TI", Variant::FromDate(EncodeTime(7, 8, 9, 0)));
    Set("G", Variant("{6B29FC40-CA47-1067-B31D-00DD010662DA}"));
    R->Update();
    R->AddNew();  // a row of nulls
    Set("T", Variant::Null());
    R->Update();
    R->Close();
    // Bytes go in as SQL literals: binding them from a recordset edit is unsafe in
    // the provider for values longer than a short string (the buffer is a copy that
    // dies before the statement runs).
    C->Execute("UPDATE AllTypes SET VB = X'000102FF', LB = X'" + std::string(10000, '8') +
               "' WHERE ID = 1");
    return C;
  }

  std::shared_ptr<Recordset> OpenFile(const std::string& Path) {
    auto R = std::make_shared<Recordset>();
    // A null connection with adCmdFile makes the path itself the source. Batch locking lets the
    // reopened rows be edited while their changes stay pending, which the test of pending changes
    // relies on.
    R->Open(Path, nullptr, adOpenStatic, adLockBatchOptimistic, adCmdFile);
    return R;
  }
};

TEST_P(PersistFormatTest, EveryColumnTypeOfATableSurvivesSaveAndReopen) {
  auto C = CreateAllTypes();
  for (const char* Table : {"AllTypes", "Table1"}) {
    auto R = OpenTable(C, Table);
    // Taken before Save, so the reopened file is compared with what the table gave and not with a
    // state that saving might have altered.
    RecordsetData Before = R->Snapshot();
    if (std::string(Table) == "AllTypes") {
      // Column 13, counting from 0, is LB. Its literal of 10000 digits '8' makes 5000 bytes of
      // 0x88. Checking this first shows that the snapshot holds the long value itself; if it held
      // an unread Empty, the later comparison would prove little.
      ASSERT_TRUE(Before.Rows[0].Values[13].Bytes() == std::string(5000, '\x88'));
    }
    std::string Path = Dir / (std::string(Table) + ".persisted");
    R->Save(Path, GetParam());
    auto Back = OpenFile(Path);
    EXPECT_EQ(Back->RecordCount(), R->RecordCount());
    RecordsetData After = Back->Snapshot();
    ExpectSameColumns(Before, After);
    ExpectSameRows(Before, After, GetParam());
    // The reopened fields answer as the table's did.
    for (int I = 0; I < R->Fields().Count(); ++I) {
      EXPECT_EQ(Back->Fields()[I].Type(), R->Fields()[I].Type());
      EXPECT_EQ(Back->Fields()[I].DefinedSize(), R->Fields()[I].DefinedSize());
    }
  }
}

TEST_P(PersistFormatTest, OpensThroughThePersistenceProvider) {
  auto C = CreateDemo();
  for (int I = 1; I <= 2; ++I)
    C->Execute("INSERT INTO Table1 (ZIP, [Desc], Files) VALUES (X'" + std::string(2 * I, '7') +
               "', 'row " + std::to_string(I) + "', 'file" + std::to_string(I) + ".txt')");
  auto R = OpenTable(C);
  std::string Path = Dir / "demo.file";
  R->Save(Path, GetParam());
  auto P = std::make_shared<Connection>();
  P->Open("Provider=MSPersist");
  auto Back = std::make_shared<Recordset>();
  // Only the path and the connection are given. With the MSPersist provider the source is taken as
  // a file, with no adCmdFile and no word about which format it has.
  Back->Open(Path, P);
  ASSERT_EQ(Back->RecordCount(), 2);
  Back->MoveLast();
  EXPECT_EQ(Back->Fields()["Desc"].Value().AsString(), "row 2");
  EXPECT_EQ(Back->Fields()["ZIP"].Value().Bytes(), "ww");
  EXPECT_EQ(Back->Fields()["Files"].Value().AsString(), "file2.txt");
}

TEST_P(PersistFormatTest, EveryValueKindRoundTripsExactly) {
  RecordsetData D = EveryKind();
  // The binary format stores a kind with each value, so an integer in a text column or a nested
  // array comes back unchanged. XML values are plain text read by the column's type, so these
  // changes are left out for it.
  if (GetParam() == adPersistADTG) {
    // Values whose kind differs from their column's type, and Empty, are kept too.
    D.Rows[2].Values[8] = Variant(int64_t(7));
    D.Rows[2].Values[4] = Variant("not a number");
    D.Rows[3].Values[0] = Variant();
    D.Rows[3].Values[1] = VarArrayOf({Variant(1), VarArrayOf({Variant("a"), Variant::Null()})});
  }
  RecordsetData Back = LoadBytes(SaveBytes(D, GetParam()));
  ExpectSameColumns(D, Back);
  ExpectSameRows(D, Back, GetParam());
  // Saving what was read gives the same bytes.
  EXPECT_EQ(SaveBytes(Back, GetParam()), SaveBytes(D, GetParam()));
}

TEST_P(PersistFormatTest, PendingChangesSurviveAndReSave) {
  auto C = CreateDemo(4);
  auto R = OpenTable(C, "Table1", adUseClient, adLockBatchOptimistic);
  // Builds the three pending states in one recordset: the first row updated, the second deleted
  // and a new one inserted. Update under batch locking leaves them pending, so Save has to write
  // the states along with the values.
  R->MoveFirst();
  R->Fields()["Desc"].SetValue(Variant("changed"));
  R->Fields()["Files"].SetValue(Variant::Null());
  R->Update();
  R->MoveNext();
  R->Delete();
  R->AddNew();
  R->Fields()["Desc"].SetValue(Variant("new"));
  R->Fields()["ZIP"].SetValue(Variant::FromBytes("PK"));
  R->Update();
  RecordsetData Before = R->Snapshot();
  std::string First = Dir / "first", Second = Dir / "second";
  R->Save(First, GetParam());

  auto Back = OpenFile(First);
  ExpectSameRows(Before, Back->Snapshot(), GetParam());
  // The constant is passed as a number; as text it would be read as criteria. An empty Variant
  // removes this filter again below.
  Back->SetFilter(Variant(static_cast<int>(adFilterPendingRecords)));
  EXPECT_EQ(Back->RecordCount(), 2);  // the update and the insert; the delete is hidden
  Back->SetFilter(Variant());
  Back->MoveFirst();
  // The edit was made before the file was written, so this old value can only have come from the
  // file.
  EXPECT_EQ(Back->Fields()["Desc"].OriginalValue().AsString(), "row 1");
  EXPECT_TRUE(Back->Fields()["Files"].Value().IsNull());

  // Edited again and re-saved, the file keeps both generations of changes.
  Back->MoveLast();
  // Edits a recordset that already carries pending changes from the file. The second file has to
  // hold the result of both rounds, as the last comparison checks.
  Back->Fields()["Desc"].SetValue(Variant("newer"));
  Back->Update();
  RecordsetData Edited = Back->Snapshot();
  Back->Save(Second, GetParam());
  ExpectSameRows(Edited, OpenFile(Second)->Snapshot(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(BothFormats, PersistFormatTest,
                         ::testing::Values(adPersistXML, adPersistADTG), FormatName);

TEST(PersistDetectTest, FormatIsToldByContent) {
  EXPECT_EQ(DetectPersistentFormat(SaveRecordsetBinary(EveryKind())), adPersistADTG);
  EXPECT_EQ(DetectPersistentFormat(SaveRecordsetXml(EveryKind())), adPersistXML);
  // Two bytes of whatever value, then 'TG!' in capitals, are enough for binary. Everything else
  // counts as XML, even empty content, so the XML reader is the one that reports on unknown files.
  EXPECT_EQ(DetectPersistentFormat(std::string_view("..TG!")), adPersistADTG);
  EXPECT_EQ(DetectPersistentFormat(std::string_view(".TG!")), adPersistXML);  // too short
  EXPECT_EQ(DetectPersistentFormat(std::string_view("..tg!")), adPersistXML);
  EXPECT_EQ(DetectPersistentFormat(std::string_view()), adPersistXML);
  // The stream's position is kept.
  TStringStream S("abcdeTG!x");
  // Detection looks from the current position, not from the start: after skipping 'abc' the two
  // bytes 'de' stand before the mark. The position has to come back to 3, or a loader that follows
  // would start too late.
  S.SetPosition(3);
  EXPECT_EQ(DetectPersistentFormat(S), adPersistADTG);
  EXPECT_EQ(S.Position(), 3);
}

TEST(PersistXmlTest, FileIsTheRowsetSchemaFormat) {
  RecordsetData D = EveryKind();
  // A space cannot stand in an XML attribute name, and 'xmlns' is reserved for namespaces, so
  // neither column can use its own name as the attribute. Each row then gets two more values,
  // because a row needs as many values as there are columns.
  D.Columns.push_back(Col("Order ID", adInteger, 4, 10));
  D.Columns.push_back(Col("xmlns", adInteger, 4, 10));
  for (auto& R : D.Rows) {
    R.Values.emplace_back(1);
    R.Values.emplace_back(2);
  }
  std::string Xml = SaveRecordsetXml(D);
  pugi::xml_document Doc;
  ASSERT_TRUE(Doc.load_string(Xml.c_str()));
  pugi::xml_node Root = Doc.document_element();
  EXPECT_STREQ(Root.name(), "xml");
  EXPECT_STREQ(Root.attribute("xmlns:s").value(), "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882");
  EXPECT_STREQ(Root.attribute("xmlns:dt").value(), "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882");
  EXPECT_STREQ(Root.attribute("xmlns:rs").value(), "urn:schemas-microsoft-com:rowset");
  EXPECT_STREQ(Root.attribute("xmlns:z").value(), "#RowsetSchema");
  pugi::xml_node Type = Root.child("s:Schema").child("s:ElementType");
  EXPECT_STREQ(Root.child("s:Schema").attribute("id").value(), "RowsetSchema");
  EXPECT_STREQ(Type.attribute("name").value(), "row");
  EXPECT_STREQ(Type.attribute("content").value(), "eltOnly");
  pugi::xml_node Id = Type.find_child_by_attribute("s:AttributeType", "name", "I2");
  EXPECT_STREQ(Id.attribute("rs:number").value(), "1");
  EXPECT_STREQ(Id.attribute("rs:keycolumn").value(), "true");
  EXPECT_STREQ(Id.attribute("rs:autoincrement").value(), "true");
  EXPECT_STREQ(Id.child("s:datatype").attribute("dt:type").value(), "i2");
  EXPECT_STREQ(Id.child("s:datatype").attribute("rs:fixedlength").value(), "true");
  // False because column I2 was given attributes without the nullable flags.
  EXPECT_STREQ(Id.child("s:datatype").attribute("rs:maybenull").value(), "false");
  pugi::xml_node Money = Type.find_child_by_attribute("s:AttributeType", "name", "Money");
  EXPECT_STREQ(Money.child("s:datatype").attribute("dt:type").value(), "number");
  EXPECT_STREQ(Money.child("s:datatype").attribute("rs:dbtype").value(), "currency");
  // Names that are no attribute names are stored under a stand-in.
  pugi::xml_node Order = Type.find_child_by_attribute("s:AttributeType", "rs:name", "Order ID");
  ASSERT_TRUE(Order);
  EXPECT_STRNE(Order.attribute("name").value(), "Order ID");
  EXPECT_TRUE(Type.find_child_by_attribute("s:AttributeType", "rs:name", "xmlns"));

  pugi::xml_node Row = Root.child("rs:data").child("z:row");
  EXPECT_STREQ(Row.attribute("I4").value(), "-2147483648");
  EXPECT_STREQ(Row.attribute("Flag").value(), "True");
  // Compared up to the fifth decimal, which shows that the part below a millisecond is written:
  // 9.123 seconds plus 86.4 microseconds is 9.1230864. The digits after that depend on how the
  // double rounds.
  EXPECT_EQ(std::string(Row.attribute("Stamp").value()).substr(0, 25), "2026-12-22T17:05:09.12308");
  EXPECT_STREQ(Row.attribute("Day").value(), "0001-01-01");
  EXPECT_STREQ(Row.attribute("Clock").value(), "23:59:59.999");
  EXPECT_STREQ(Row.attribute("Bin").value(), "AAECAwQFBgcICQoLDA0ODxAREhM=");
  EXPECT_STREQ(Row.attribute("Id").value(), "{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  // The row of nulls has no value attributes.
  pugi::xml_node Last = Root.child("rs:data").last_child();
  // The two that remain are the integers added above under 'Order ID' and 'xmlns'.
  EXPECT_EQ(std::distance(Last.attributes_begin(), Last.attributes_end()), 2);
}

TEST(PersistXmlTest, ArrayValuesAreRefusedWithAClearError) {
  RecordsetData D;
  D.Columns = {Col("A", adVariant, 0)};
  D.Rows.resize(1);
  D.Rows[0].Values = {VarArrayOf({Variant(1)})};
  // XML has no form for an array, so saving must stop with an error instead of dropping the value.
  // The row in the message counts from 1. The binary format takes the same data, as checked next.
  std::string Msg = OleMessage([&] { SaveRecordsetXml(D); });
  EXPECT_EQ(Msg, "An array value cannot be saved in XML (row 1, column 'A').");
  EXPECT_TRUE(
      Same(LoadRecordsetBinary(SaveRecordsetBinary(D)).Rows[0].Values[0], D.Rows[0].Values[0]));
}

// A file as other software writes it: other type names, hexadecimal bytes, other
// prefixes, an update listing only the changed column, and a column set to null.
TEST(PersistXmlTest, ReadsFilesOfOtherWriters) {
  // The row elements use the prefix 'row' where our own writer uses 'z', so they have to be
  // matched by namespace and not by prefix. The Photo column stands before Name but has the higher
  // number, and the column numbers decide the order after loading.
  const char* Xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<xml xmlns:s="uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882"
     xmlns:dt="uuid:C2F41010-65B3-11d1-A29F-00AA00C14882"
     xmlns:rs="urn:schemas-microsoft-com:rowset" xmlns:row="#RowsetSchema">
 <s:Schema id="RowsetSchema">
  <s:ElementType name="row" content="eltOnly">
   <s:AttributeType name="c0" rs:name="Customer ID" rs:number="1" rs:keycolumn="true">
    <s:datatype dt:type="int" dt:maxLength="4" rs:precision="10" rs:fixedlength="true" rs:maybenull="false"/>
   </s:AttributeType>
   <s:AttributeType name="Photo" rs:number="3" rs:nullable="true">
    <s:datatype dt:type="bin.hex" dt:maxLength="2147483647" rs:long="true"/>
   </s:AttributeType>
   <s:AttributeType name="Name" rs:number="2" rs:nullable="true" rs:write="true">
    <s:datatype dt:type="string" rs:dbtype="str" dt:maxLength="40"/>
   </s:AttributeType>
   <s:extends type="rs:rowbase"/>
  </s:ElementType>
 </s:Schema>
 <rs:data>
  <row:row c0="1" Name="Ann &amp; Bob&#x20AC;" Photo="00ff10"/>
  <rs:update>
   <rs:original><row:row c0="2" Name="Cy" Photo="ab"/></rs:original>
   <row:row Name="Di"><rs:forcenull name="Photo"/></row:row>
  </rs:update>
 </rs:data>
</xml>)";
  RecordsetData D = LoadRecordsetXml(Xml);
  ASSERT_EQ(D.Columns.size(), 3u);
  EXPECT_EQ(D.Columns[0].Name, "Customer ID");
  EXPECT_EQ(D.Columns[0].Type, adInteger);
  EXPECT_TRUE(D.Columns[0].Key);
  // Fixed length and key come from the marks on the column. With maybenull false neither nullable
  // flag may appear.
  EXPECT_EQ(D.Columns[0].Attributes, adFldFixed | adFldKeyColumn);
  EXPECT_EQ(D.Columns[1].Name, "Name");
  // The base type 'string' alone does not settle this: rs:dbtype 'str' selects the single-byte
  // text type.
  EXPECT_EQ(D.Columns[1].Type, adVarChar);
  EXPECT_EQ(D.Columns[1].Attributes, adFldIsNullable | adFldUpdatable | adFldMayBeNull);
  EXPECT_EQ(D.Columns[2].Type, adLongVarBinary);
  ASSERT_EQ(D.Rows.size(), 2u);
  EXPECT_TRUE(Same(D.Rows[0].Values[0], Variant(1)));
  EXPECT_EQ(D.Rows[0].Values[1].AsString(), "Ann & Bob\xE2\x82\xAC");
  // The length is given because the first byte is NUL, where a plain literal would end.
  EXPECT_EQ(D.Rows[0].Values[2].Bytes(), std::string("\x00\xff\x10", 3));
  EXPECT_EQ(D.Rows[1].State, RowState::Modified);
  EXPECT_TRUE(Same(D.Rows[1].Values[0], Variant(2)));  // unchanged: from the original
  EXPECT_EQ(D.Rows[1].Values[1].AsString(), "Di");
  // A column missing from an updated row means 'unchanged' and is filled from the original, so
  // setting one to null needs the explicit forcenull element. The original bytes must still be
  // there, as the last check shows.
  EXPECT_TRUE(D.Rows[1].Values[2].IsNull());
  EXPECT_EQ(D.Rows[1].Original[2].Bytes(), "\xab");
}

// Damaged and foreign content: each case gives an error naming the fault.
struct DamagedCase {
  // Used as the test's name, so it must be unique in the list and free of spaces and punctuation.
  const char* Name;
  // A function and not a string, so the content is built when its test runs and not while the
  // tests are being registered.
  std::function<std::string()> Content;
  const char* Message;
};

std::string Binary() {
  return SaveRecordsetBinary(EveryKind());
}
std::string Patched(std::string S, size_t At, std::string_view Bytes) {
  // Overwrites as many bytes as it is given, so the file keeps its length and later offsets stay
  // valid. The cases use these places in the header: 0 the first byte, 1 the version, 2 to 4 the
  // mark, 5 a byte that a text-mode transfer would change, 9 the column count in four bytes, 13
  // the row count in eight, and 21 the length of the first column name.
  S.replace(At, Bytes.size(), Bytes);
  return S;
}
std::string XmlWith(const std::string& From, const std::string& To) {
  std::string S = SaveRecordsetXml(EveryKind());
  // Finds the first occurrence only. The texts sought are spelled as the writer puts them, with
  // single quotes, so a change in its output makes this check fail with the missing text, instead
  // of leaving a case that loads an undamaged file.
  size_t P = S.find(From);
  EXPECT_NE(P, std::string::npos) << From;
  return P == std::string::npos ? S : S.replace(P, From.size(), To);
}
// The binary content of one text column and one row whose value is Bytes.
std::string OneValue(std::string_view Value) {
  RecordsetData D;
  D.Columns = {Col("T", adVarWChar, 10)};
  D.Rows.resize(1);
  D.Rows[0].Values = {Variant("")};
  std::string S = SaveRecordsetBinary(D);
  // Counts back from the end: four bytes 'END!', four zero bytes, and five for the empty text,
  // which are its kind byte and a four-byte length. The bytes given replace those five and the
  // tail is put back, so the reader meets them where it expects a value. Example: the single byte
  // 0x63 is read as kind 99.
  size_t At = S.size() - 4 - 4 - 5;  // the value's kind byte
  return S.substr(0, At) + std::string(Value) + std::string(4, '\0') + "END!";
}

class PersistDamagedTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(PersistDamagedTest, GivesAClearError) {
  const DamagedCase& C = GetParam();
  // The damage also passes through format detection. The case that changes the first byte still
  // reaches the binary reader, because the mark two bytes further on is intact.
  std::string Msg = OleMessage([&] { LoadBytes(C.Content()); });
  EXPECT_NE(Msg.find("The persisted recordset is damaged or not a recordset file"),
            std::string::npos)
      << Msg;
  // Both parts are required: the common sentence tells the user what is wrong with the file, and
  // this one tells which check refused it.
  EXPECT_NE(Msg.find(C.Message), std::string::npos) << Msg;
}

// Huge lengths test the bounds checks themselves. The name length F0 FF FF FF is 4294967280, and
// adding 16 or more to it in 32 bits would wrap round to a small offset that looks valid, so it
// must be compared with the bytes that remain. Contents with zero bytes in them are built with an
// explicit length, or they would be cut at the first zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, PersistDamagedTest,
    ::testing::Values(
        DamagedCase{"EmptyFile", [] { return std::string(); }, "the file is empty"},
        DamagedCase{"PlainText", [] { return std::string("hello, world"); }, "not well-formed"},
        DamagedCase{"OtherXml", [] { return std::string("<html><body/></html>"); },
                    "no rowset schema"},
        DamagedCase{
            "ForeignBinaryWithTheMark",
            [] { return std::string("\x01\x01TG!\x00\x00\x00\x00\x00\x00\x00\x00\x00", 13); },
            "binary header is missing"},
        DamagedCase{"OtherFirstByte", [] { return Patched(Binary(), 0, "X"); },
                    "not this system's"},
        DamagedCase{"LaterVersion", [] { return Patched(Binary(), 1, "\x07"); }, "version 7"},
        DamagedCase{"TextModeTransfer", [] { return Patched(Binary(), 5, "\n"); },
                    "text-mode transfer"},
        DamagedCase{"HugeColumnCount", [] { return Patched(Binary(), 9, "\xff\xff\xff\x7f"); },
                    "column count"},
        DamagedCase{"HugeRowCount",
                    [] { return Patched(Binary(), 13, "\xff\xff\xff\xff\xff\xff\xff\x7f"); },
                    "row count"},
        DamagedCase{"HugeNameLength", [] { return Patched(Binary(), 21, "\xf0\xff\xff\xff"); },
                    "a column name runs past the end of the file (column 1)"},
        DamagedCase{"HugeTextLength", [] { return OneValue("\x07\xff\xff\xff\xff"); },
                    "a text runs past the end"},
        DamagedCase{"UnknownValueKind", [] { return OneValue("\x63"); }, "unknown value kind 99"},
        DamagedCase{"BooleanOutOfRange", [] { return OneValue(std::string("\x06\x02", 2)); },
                    "neither 0 nor 1"},
        DamagedCase{"DeepArrays",
                    [] {
                      std::string S;
                      // Each round adds an array of one item, a kind byte and a four-byte count of
                      // 1, and the next round is that item. The reader has to stop at its depth
                      // limit within these 40 levels, before it runs out of content.
                      for (int I = 0; I < 40; ++I) S += std::string("\x0a\x01\0\0\0", 5);
                      return OneValue(S);
                    },
                    "nested too deeply"},
        DamagedCase{"BytesAfterTheEnd", [] { return Binary() + "x"; }, "after the end marker"},
        DamagedCase{"Truncated", [] { return Binary().substr(0, Binary().size() - 2); },
                    "end marker is missing"},
        DamagedCase{"UnknownDataType", [] { return XmlWith("dt:type='i2'", "dt:type='weird'"); },
                    "unknown type 'weird'"},
        DamagedCase{"ColumnNumberTwice", [] { return XmlWith("rs:number='2'", "rs:number='1'"); },
                    "column numbers"},
        DamagedCase{"BadBase64", [] { return XmlWith("Bin='AAEC", "Bin='!!EC"); },
                    "not base64 (row 1)"},
        DamagedCase{"UnknownColumnInRow", [] { return XmlWith("<z:row I2=", "<z:row Zz='1' I2="); },
                    "unknown column 'Zz'"},
        DamagedCase{"UnknownEntity", [] { return XmlWith("&amp;", "&bogus;"); },
                    "entity '&bogus;'"},
        DamagedCase{"BadCharacterReference", [] { return XmlWith("&#1;", "&#xD800;"); },
                    "character reference"},
        DamagedCase{"UnknownDataElement",
                    [] { return XmlWith("<rs:data>", "<rs:data><rs:oops/>"); },
                    "unexpected element 'rs:oops'"},
        DamagedCase{"UpdateWithoutOriginal",
                    [] { return XmlWith("<rs:data>", "<rs:data><rs:update><z:row/></rs:update>"); },
                    "no original"},
        DamagedCase{"BadMark",
                    [] { return XmlWith("rs:keycolumn='true'", "rs:keycolumn='maybe'"); },
                    "is not true or false"}),
    [](const ::testing::TestParamInfo<DamagedCase>& I) { return std::string(I.param.Name); });

// Every cut of a valid file is refused with an error, never a crash or a partial
// recordset taken as whole.
TEST(PersistDamagedTruncationTest, EveryPrefixIsRefused) {
  for (PersistFormatEnum F : {adPersistADTG, adPersistXML}) {
    // The short memo matters: every length tried is loaded from the start, so the work grows with
    // the square of the file size.
    std::string Full = SaveBytes(EveryKind(10), F);
    // Binary is cut at each byte, because its fields are small and a cut can fall inside one. The
    // longer XML text is sampled at each seventh.
    size_t Step = F == adPersistXML ? 7 : 1;
    for (size_t N = 0; N + 1 < Full.size(); N += Step) {
      std::string Cut = Full.substr(0, N);
      if (F == adPersistXML && N > Full.size() - 10) continue;  // only the final newline gone
      EXPECT_NE(OleCode([&] { LoadBytes(Cut); }), 0) << "format " << F << " length " << N;
    }
  }
}

TEST(PersistOpenTest, DamagedFileThroughRecordsetRaises) {
  InstallRecordsetPersistence();
  TempDir Dir;
  std::string Path = Dir / "bad.adtg";
  {
    TFileStream F(Path, fmCreate);
    // Leaves the header whole but only 19 bytes after it, as the columns begin at byte 21. The
    // count of 17 is then checked against what is left of the file, before room is made for the
    // columns.
    F.WriteString(Binary().substr(0, 40));
  }
  Recordset R;
  std::string Msg =
      OleMessage([&] { R.Open(Path, nullptr, adOpenStatic, adLockBatchOptimistic, adCmdFile); });
  EXPECT_NE(Msg.find("the column count 17 exceeds the file"), std::string::npos) << Msg;
  // A failed Open must leave the recordset closed, not half opened with the columns read so far.
  EXPECT_EQ(R.State(), adStateClosed);
}

// A date no time stamp can hold is a damaged file, not an overflow.
TEST(PersistOpenTest, ADamagedDateIsADamagedFile) {
  InstallRecordsetPersistence();
  TempDir Dir;
  RecordsetData Data;
  ColumnInfo C;
  C.Name = "D";
  C.Type = adDate;
  Data.Columns.push_back(C);
  // NaN is in the list because every ordered comparison with it is false: a test that only asks
  // whether a value is too small or too large would let it through. The writer stores these
  // numbers without complaint, so the check has to come when the file is opened.
  for (double Bad : {std::nan(""), 1e300, -1e300, 9.3e15}) {
    Data.Rows.assign(1, RowData());
    Data.Rows[0].Values = {Variant::FromDate(Bad)};
    std::string Path = Dir / "dates.adtg";
    {
      // fmCreate empties the file left by the round before. The inner block closes the stream
      // before the recordset opens the same path.
      TFileStream F(Path, fmCreate);
      F.WriteString(SaveRecordsetBinary(Data));
    }
    Recordset R;
    std::string Msg =
        OleMessage([&] { R.Open(Path, nullptr, adOpenStatic, adLockBatchOptimistic, adCmdFile); });
    EXPECT_NE(Msg.find("damaged"), std::string::npos) << Bad << ": " << Msg;
    EXPECT_EQ(R.State(), adStateClosed);
  }
}

// Rows without values cost memory for the row, not for each of its columns: 20
// NULL columns held as values would take 20 variants a row.
TEST(PersistOpenTest, EmptyRowsTakeMemoryForTheRowNotForItsColumns) {
  InstallRecordsetPersistence();
  TempDir Dir;
  RecordsetData D;
  for (int I = 0; I < 20; ++I) D.Columns.push_back(Col("C" + std::to_string(I), adInteger, 4));
  constexpr int Rows = 5000;
  D.Rows.resize(Rows);
  // Explicit Nulls, so the rows start out with all 20 values and the saving in memory has to come
  // from the loading side.
  for (RowData& R : D.Rows) R.Values.assign(D.Columns.size(), Variant::Null());
  // One row with a value in its last column keeps all the columns before it.
  D.Rows[7].Values[19] = Variant(42);
  for (PersistFormatEnum F : {adPersistXML, adPersistADTG}) {
    std::string Path = Dir / (F == adPersistXML ? "empty.xml" : "empty.adtg");
    {
      TFileStream Out(Path, fmCreate);
      Out.WriteString(SaveBytes(D, F));
    }
    Recordset R;
    R.Open(Path, nullptr, adOpenStatic, adLockBatchOptimistic, adCmdFile);
    ASSERT_EQ(R.RecordCount(), Rows);
    // The limit is the room of four variants a row, against 20 if each NULL were held. The one row
    // that has a value may keep its full width, since its cost spreads over 5000 rows.
    EXPECT_LT(R.RowMemoryBytes() / Rows, int64_t(4 * sizeof(Variant))) << FormatName({F, 0});
    // Open leaves the cursor on the first row, so moving on by 7 reaches the row at index 7.
    R.Move(7);
    EXPECT_EQ(R.Fields().Item(19).Value().AsInteger(), 42);
    EXPECT_TRUE(R.Fields().Item(18).Value().IsNull());
    R.MoveNext();
    // The row after it has no values stored, so reading its last column must give Null and not
    // reach past the end of what is held.
    EXPECT_TRUE(R.Fields().Item(19).Value().IsNull());
  }
}

}  // namespace
