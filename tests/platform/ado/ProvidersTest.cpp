// Values, the provider list and data-link files.
#include "AdoFixture.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

using namespace Ado;

// Pins down the conversions at their edges: rounding, overflow, null and text that is not a
// number.
TEST(VariantTest, ConversionsTheCallersUse) {
  EXPECT_EQ(Variant(42).AsString(), "42");
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant(false).AsString(), "False");
  // 2^40 does not fit in 32 bits. AsInt64 returns it whole, while AsInteger, further down, throws
  // instead of cutting it off.
  EXPECT_EQ(Variant(int64_t(1) << 40).AsInt64(), int64_t(1) << 40);
  EXPECT_EQ(Variant("12").AsInteger(), 12);
  // Text with a fraction is rounded, not truncated: 12.6 gives 13.
  EXPECT_EQ(Variant("12.6").AsInteger(), 13);
  EXPECT_DOUBLE_EQ(Variant("2.5").AsDouble(), 2.5);
  EXPECT_TRUE(Variant("yes").AsBoolean());
  EXPECT_FALSE(Variant("False").AsBoolean());
  EXPECT_TRUE(Variant::Null().IsNull());
  // Null turns into empty text but has no number, so AsInteger throws and does not return 0.
  EXPECT_EQ(Variant::Null().AsString(), "");
  EXPECT_THROW(Variant::Null().AsInteger(), EConvertError);
  EXPECT_THROW(Variant("abc").AsDouble(), EConvertError);
  EXPECT_THROW(Variant(int64_t(1) << 40).AsInteger(), EConvertError);
  Variant B = Variant::FromBytes(std::string("\0\xff", 2));
  EXPECT_EQ(B.VarType(), varArray | varByte);
  // The high bound is the last index, so two bytes give 1. The element 0xFF must read as 255 and
  // not as -1.
  EXPECT_EQ(B.ArrayHighBound(), 1);
  EXPECT_EQ(B.ArrayItem(1).AsInteger(), 255);
  Variant A = VarArrayOf({Variant(1), Variant("x")});
  EXPECT_EQ(A.ArrayCount(), 2);
  EXPECT_EQ(A.ArrayItem(1).AsString(), "x");
  EXPECT_TRUE(Variant(3) == Variant(3.0));
  // Null and a Variant that was never given a value are different things, whereas 3 and 3.0 above
  // are equal by value.
  EXPECT_FALSE(Variant::Null() == Variant());
  TDateTime D = EncodeDate(2005, 3, 14);
  EXPECT_DOUBLE_EQ(Variant::FromDate(D).AsDateTime(), D);
  // Currency rounds to four decimals: 1.23456 becomes 1.2346.
  EXPECT_DOUBLE_EQ(Variant::FromCurrency(1.23456).AsDouble(), 1.2346);
}

TEST(ProvidersTest, SourcesRowsetListsTheDataProviders) {
  auto R = EnumerateSources();
  ASSERT_GE(R->RecordCount(), 1);
  // Only the first row is looked at, so the Jet provider has to be listed first.
  EXPECT_EQ(R->Fields()["SOURCES_NAME"].Value().AsString(), "Microsoft.Jet.OLEDB.4.0");
  EXPECT_EQ(R->Fields()["SOURCES_TYPE"].Value().AsInteger(), 1);
  EXPECT_EQ(R->Fields()["SOURCES_DESCRIPTION"].Value().AsString(),
            "Microsoft Jet 4.0 OLE DB Provider");
  // Lookup ignores case and returns null for an unknown name.
  ASSERT_NE(FindProvider("msperSIST"), nullptr);
  EXPECT_EQ(FindProvider("MSPersist")->Description, "Microsoft OLE DB Persistence Provider");
  EXPECT_EQ(FindProvider("Other.Provider"), nullptr);
}

TEST(DataLinkTest, ReadsBothEncodingsAndRefusesOtherFiles) {
  TempDir Dir;
  std::string Cs =
      "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Dätä\\db.mdb;Persist Security Info=False";
  WriteDataLinkFile(Dir / "a.udl", Cs);
  std::string Raw = TFileStream(Dir / "a.udl", fmOpenRead).ReadAll();
  // The writer produces UTF-16 little-endian: the mark FF FE, then '[' as 5B 00. The explicit
  // length keeps that zero byte in the expected string.
  EXPECT_EQ(Raw.substr(0, 4), std::string("\xFF\xFE[\0", 4));
  EXPECT_EQ(ReadDataLinkFile(Dir / "a.udl"), Cs);
  // UTF-8 with its byte order mark, CRLF line ends and a comment line. The next file has no mark,
  // bare LF ends, a blank line and no final line break; both must give the same connection string.
  TFileStream(Dir / "b.udl", fmCreate)
      .WriteString("\xEF\xBB\xBF[oledb]\r\n; comment\r\n" + Cs + "\r\n");
  EXPECT_EQ(ReadDataLinkFile(Dir / "b.udl"), Cs);
  TFileStream(Dir / "c.udl", fmCreate).WriteString("[oledb]\n\n;x\n" + Cs);
  EXPECT_EQ(ReadDataLinkFile(Dir / "c.udl"), Cs);
  // A connection string does follow, but without the header line the file is refused.
  TFileStream(Dir / "d.udl", fmCreate).WriteString("not a data link\n" + Cs);
  EXPECT_NE(OleMessage([&] { ReadDataLinkFile(Dir / "d.udl"); }).find("[oledb] header is missing"),
            std::string::npos);
  EXPECT_NE(OleMessage([&] { ReadDataLinkFile(Dir / "none.udl"); }).find("Could not open"),
            std::string::npos);
  // An odd byte count or a lone surrogate does not crash the reader.
  TFileStream(Dir / "e.udl", fmCreate)
      .WriteString(std::string("\xFF\xFE[\0o\0l\0e\0d\0b\0]\0\n\0\x00\xD8X", 22));
  EXPECT_NO_THROW(ReadDataLinkFile(Dir / "e.udl"));
}

TEST(StreamTest, BinaryAndTextReads) {
  Stream S;
  S.Open();
  S.Write(Variant::FromBytes("abcdef"));
  // Writing leaves the position behind the last byte, so reading has to start by going back.
  S.SetPosition(0);
  EXPECT_EQ(S.Read(2).Bytes(), "ab");
  EXPECT_EQ(S.Read().Bytes(), "cdef");
  // At the end Read gives Null, not an empty array, so a caller can tell that nothing is left.
  EXPECT_TRUE(S.Read().IsNull());
  // ADO allows the type to change only at position 0, so this step must come before SetType.
  S.SetPosition(0);
  S.SetType(adTypeText);
  EXPECT_EQ(S.ReadText(), "abcdef");
  EXPECT_EQ(OleCode([&] { S.SetPosition(99); }), adErrInvalidArgument);
  S.Close();
  EXPECT_EQ(OleCode([&] { S.ReadText(); }), adErrObjectClosed);
}

TEST_F(AdoTest, SaveWithoutAPersistenceFormatIsAClearError) {
  // The standard formats register themselves; take them away for this test.
  struct Restore {
    std::shared_ptr<RecordsetPersistence> Saved = RegisteredRecordsetPersistence();
    ~Restore() { RegisterRecordsetPersistence(Saved); }
  } restore;
  RegisterRecordsetPersistence(nullptr);
  auto C = CreateDemo(1);
  auto R = OpenTable(C);
  EXPECT_EQ(OleMessage([&] { R->Save(Dir / "x.xml", adPersistXML); }),
            "Persisted recordset formats are not available.");
  Recordset F;
  EXPECT_EQ(OleCode([&] {
              F.Open(Dir / "x.adtg", nullptr, adOpenStatic, adLockBatchOptimistic, adCmdFile);
            }),
            adErrFeatureNotAvailable);
}

namespace {
// A trivial format: enough to see that the seam carries rows both ways.
class LineFormat : public RecordsetPersistence {
 public:
  void Save(const RecordsetData& Data, PersistFormatEnum, TStream& Out) override {
    for (auto& R : Data.Rows) Out.WriteString(R.Values[2].AsString() + "\n");
  }
  RecordsetData Load(TStream& In) override {
    RecordsetData D;
    ColumnInfo C;
    C.Name = "Desc";
    D.Columns.push_back(C);
    TStringList L;
    L.SetText(In.ReadAll());
    for (int I = 0; I < L.Count(); ++I) {
      RowData R;
      R.Values.push_back(Variant(L[I]));
      D.Rows.push_back(R);
    }
    return D;
  }
};
}  // namespace

TEST_F(AdoTest, PersistenceSeamSavesAndOpensFiles) {
  auto C = CreateDemo(3);
  RegisterRecordsetPersistence(std::make_shared<LineFormat>());
  auto R = OpenTable(C);
  R->Save(Dir / "rows.txt", adPersistXML);
  // The file exists from the first Save, and Save does not overwrite by default.
  EXPECT_EQ(OleCode([&] { R->Save(Dir / "rows.txt", adPersistXML); }), E_FAIL_);
  Recordset F;
  F.Open(Dir / "rows.txt", nullptr, adOpenStatic, adLockBatchOptimistic, adCmdFile);
  EXPECT_EQ(F.RecordCount(), 3);
  EXPECT_EQ(F.Fields()["Desc"].Value().AsString(), "row 1");
  // The recordset was opened without a connection, so there is nothing to resync with. Update then
  // only marks the row as modified in memory, which the snapshot shows.
  EXPECT_FALSE(F.Supports(adResync));
  F.Fields()["Desc"].SetValue(Variant("edited"));
  F.Update();
  EXPECT_EQ(F.Snapshot().Rows[0].State, RowState::Modified);
  RegisterRecordsetPersistence(nullptr);
}
