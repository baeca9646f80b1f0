// Values and names that used to lose something on their way through the dataset:
// the last digits of a double, a table name with a closing bracket, a damaged date
// in a persisted file, and the memory of rows without values.
#include <stdlib.h>

#include <cmath>
#include <string>

#include "Fixture.h"
#include "platform/ado/RecordsetData.h"
#include "platform/rtl/Streams.h"

TEST_P(DatasetTest, DoublesKeepEveryDigitThroughTheRecordBuffer) {
  Exec("CREATE TABLE N (ID COUNTER PRIMARY KEY, F DOUBLE)");
  // Each needs 16 or 17 significant digits to read back.
  const double Values[] = {0.1 + 0.2, 1.0 / 3, 2.0 / 3 * 1e-300, 123456789.12345678,
                           -9007199254740993.0};
  for (double V : Values) InsertRow("N", {{"F", Ado::Variant(V)}});
  T->SetTableName("N");
  T->Open();
  for (double V : Values) {
    EXPECT_EQ(T->FieldByName("F")->AsFloat(), V) << T->FieldByName("F")->AsString();
    T->Next();
  }

  T->First();
  T->Edit();
  T->FieldByName("F")->SetAsFloat(1.0 / 3);
  T->Post();
  EXPECT_EQ(Peek("SELECT F FROM N WHERE ID = 1").AsDouble(), 1.0 / 3);
  EXPECT_EQ(T->FieldByName("F")->AsFloat(), 1.0 / 3);
}

TEST(FloatToBufferText, WritesTheShortestTextThatReadsBack) {
  struct Case {
    double Value;
    const char* Text;
  } Cases[] = {{12.5, "12.5"},
               {0.1, "0.1"},
               {0.1 + 0.2, "0.30000000000000004"},
               {1.0 / 3, "0.3333333333333333"},
               {1e20, "1E20"},
               {1e-5, "1E-5"},
               {1e300 * 1.0000000000000002, "1.0000000000000002E300"}};
  for (const Case& C : Cases) {
    EXPECT_EQ(FloatToBufferText(C.Value), C.Text);
    double Back = 0;
    ASSERT_TRUE(TryStrToFloat(FloatToBufferText(C.Value), Back)) << C.Text;
    EXPECT_EQ(Back, C.Value) << C.Text;
  }
}

TEST_P(DatasetTest, ATableNamedWithAClosingBracketOpens) {
  Exec("CREATE TABLE [we]]ird] (ID COUNTER PRIMARY KEY, [Desc] TEXT(20))");
  Exec("INSERT INTO [we]]ird] ([Desc]) VALUES ('odd')");
  std::string Last = "odd";
  for (bool Brackets : {false, true}) {
    for (TCmdType Type : {adCmdUnknown, adCmdTable}) {
      std::string Case = std::string(Brackets ? "brackets" : "bare") +
                         (Type == adCmdTable ? " table" : " unknown");
      TMoxAdoTable D;
      D.SetDatabase(Db.get());
      D.SetUseBracketSigns(Brackets);
      D.SetTableType(Type);
      D.SetTableName("we]ird");
      D.Open();
      EXPECT_EQ(D.FieldByName("Desc")->AsString(), Last) << Case;
      D.Edit();
      D.FieldByName("Desc")->SetAsString(Case);
      ASSERT_NO_THROW(D.Post()) << Case;
      EXPECT_EQ(Peek("SELECT [Desc] FROM [we]]ird]").AsString(), Case);
      Last = Case;
    }
  }
}

// A provider error that a step drops on purpose is seen in the developer log, and
// only there: the index a table lacks leaves its rows in stored order.
TEST_F(DatasetFixture, ADroppedProviderErrorShowsInTheDeveloperLogOnly) {
  for (bool On : {false, true}) {
    if (On)
      setenv("MOX_DEBUG", "1", 1);
    else
      unsetenv("MOX_DEBUG");
    TMoxAdoTable D;
    D.SetDatabase(Db.get());
    D.SetTableType(adCmdTableDirect);
    D.SetTableName("Table1");
    D.SetIndexName("NoSuchIndex");
    testing::internal::CaptureStderr();
    D.Open();
    std::string Log = testing::internal::GetCapturedStderr();
    unsetenv("MOX_DEBUG");
    EXPECT_TRUE(D.Active());
    if (On)
      EXPECT_NE(Log.find("mox debug: the index to order the table by: dropped error 0x800A0CC1"),
                std::string::npos)
          << Log;
    else
      EXPECT_EQ(Log, "");
  }
}
