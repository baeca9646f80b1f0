// Criteria texts per field type, Locate and Lookup on keys of every kind, and the
// filter settings they honour.
#include "Fixture.h"
#include "db/dataset/MoxAdoCriteria.h"
#include "platform/rtl/DateTime.h"

namespace {

// Fills K with five rows whose ID equals Num, so Id() tells which row a search reached. Rows 1 and
// 2 differ only in the case of the name, row 3 holds the text 'NULL' and null dates, and row 4 has
// a real null name.
class LocateTest : public DatasetTest {
 protected:
  void SetUp() override {
    DatasetTest::SetUp();
    if (NotSetUp()) return;
    Exec(
        "CREATE TABLE K (ID COUNTER PRIMARY KEY, Name TEXT(50), Num LONG, Amount DOUBLE, "
        "Flag YESNO, Born DATE, At TIME, Stamp DATETIME, [Order] TEXT(20))");
    Exec(
        "INSERT INTO K (Name, Num, Amount, Flag, Born, At, Stamp, [Order]) VALUES "
        "('Alpha', 1, 1234.5, 1, '2020-12-31', '22:20:30', '2020-12-31 22:20:30', 'o1'),"
        "('alpha', 2, 2.25, 0, '2021-01-01', '08:00:00', '2021-01-01 08:00:00', 'o2'),"
        "('NULL', 3, -7, 1, NULL, NULL, NULL, 'o3'),"
        "(NULL, 4, 0, 0, '2021-01-02', '10:20:30', '2021-01-02 10:20:30', 'o4'),"
        "('Beta', 5, 5, 1, '2021-01-03', '12:00:00', '2021-01-03 12:00:00', 'o5')");
    T->SetTableName("K");
  }
  int Id() { return T->FieldByName("ID")->AsInteger(); }
  // Builds the criteria for one field and value. The name callback returns its argument unchanged,
  // so columns appear without brackets. The field is looked up on T, so the tests open T first.
  std::string Criteria(const char* Field, const TVariant& V, TLocateOptions O = 0,
                       TKeyCriteria Kind = kcLocate) {
    return BuildKeyCriteria({T->FieldByName(Field)}, {V}, O, Kind,
                            [](const std::string& N) { return N; });
  }
};

}  // namespace

TEST_P(LocateTest, CriteriaTextsForEveryFieldType) {
  T->Open();
  TFormatSettings Saved = FormatSettings();
  // Input texts are read with a decimal comma and a thousands point, while criteria must use a
  // point: "1.234,5" becomes 1234.5.
  FormatSettings().DecimalSeparator = ',';
  FormatSettings().ThousandSeparator = '.';
  struct Case {
    const char* Field;
    TVariant Value;
    TLocateOptions Options;
    const char* Want;
  } Cases[] = {
      {"Name", TVariant("O'Brien"), 0, "(Name = 'O''Brien')"},
      {"Name", TVariant("Ab%_"), loPartialKey, "(Name LIKE 'Ab[%][_]%')"},
      {"Name", TVariant("ABC"), loCaseInsensitive, "(Name = 'abc')"},
      {"Name", TVariant("NULL"), 0, "(Name = 'NULL')"},  // a text, not Null
      {"Name", TVariant::Null(), 0, "(Name = NULL)"},
      {"Num", TVariant(42), 0, "(Num = 42)"},
      {"Num", TVariant("1.234"), 0, "(Num = 1234)"},  // thousands separator dropped
      {"Amount", TVariant("1.234,5"), 0, "(Amount = 1234.5)"},
      {"Amount", TVariant(2.25), 0, "(Amount = 2.25)"},
      {"Amount", TVariant(""), 0, "(Amount = NULL)"},
      {"Flag", TVariant(true), 0, "(Flag = True)"},
      {"Flag", TVariant("no"), 0, "(Flag = False)"},
      // A date column is a date-time field where its rows do not decide.
      {"Born", TVariant::FromDateTime(EncodeDate(2020, 12, 31)), 0,
       OnServer() ? "(Born = #12/31/2020 00:00:00#)" : "(Born = #12/31/2020#)"},
      {"At", TVariant::FromDateTime(EncodeTime(22, 20, 30, 0)), 0, "(At = #22:20:30#)"},
      {"Stamp", TVariant::FromDateTime(EncodeDate(2021, 1, 2) + EncodeTime(10, 20, 30, 0)), 0,
       "(Stamp = #01/02/2021 10:20:30#)"},
  };
  for (const Case& K : Cases)
    EXPECT_EQ(Criteria(K.Field, K.Value, K.Options), K.Want) << K.Field << " " << K.Want;
  // Text that is no number never reaches the criteria.
  EXPECT_THROW(Criteria("Num", TVariant("1 OR 1=1")), EConvertError);
  // This text has no digits and must raise. The next one has some and must convert, but without
  // carrying its OR into the criteria.
  EXPECT_THROW(Criteria("Born", TVariant("') OR ('a'='a")), EConvertError);
  EXPECT_EQ(Criteria("Born", TVariant("') OR (1=1")).find("OR"), std::string::npos);
  FormatSettings() = Saved;
  // Order is a reserved word in SQL, so the column is searched with bracketed names.
  T->SetUseBracketSigns(true);
  EXPECT_EQ(T->Lookup("Order", TVariant("o3"), "Num").AsInt64(), 3);
}

TEST_P(LocateTest, DateTextIsCleanedKeepingItsTime) {
  TFormatSettings FS = InvariantFormatSettings();
  FS.ShortDateFormat = "m/d/yyyy";
  EXPECT_EQ(NormalizeDateText("12/31/2020 10:20:30 PM", FS), "12/31/2020 10:20:30 PM");
  EXPECT_EQ(NormalizeDateText("22:20:30", FS), "22:20:30");
  EXPECT_EQ(NormalizeDateText("  12/31/2020\xE3\x2E  ", FS), "12/31/2020");
  // Words are dropped and the blanks around the slashes closed up, but the gap between date and
  // time stays.
  EXPECT_EQ(NormalizeDateText("on 12 / 31 / 2020 at 10:20", FS), "12/31/2020 10:20");
  T->Open();
  TFormatSettings Saved = FormatSettings();
  // Locate is not given FS; it relies on the global settings, so the month-first format has to be
  // set there as well.
  FormatSettings().ShortDateFormat = "m/d/yyyy";
  FormatSettings().DateSeparator = '/';
  FormatSettings().TimeSeparator = ':';
  // 10:20:30 PM is 22:20:30, the time in row 1. If the PM were lost, no Stamp would match.
  EXPECT_TRUE(T->Locate("Stamp", TVariant("12/31/2020 10:20:30 PM"), 0));
  EXPECT_EQ(Id(), 1);
  EXPECT_TRUE(T->Locate("At", TVariant("10:20:30 AM"), 0));
  EXPECT_EQ(Id(), 4);
  EXPECT_TRUE(T->Locate("Born", TVariant("1/1/2021"), 0));
  EXPECT_EQ(Id(), 2);
  FormatSettings() = Saved;
}

TEST_P(LocateTest, LocateComparesByTypeAndCaseOnlyWhenAsked) {
  T->Open();
  // Starting on row 5 proves that Locate also finds rows before the current one. The handler is
  // installed afterwards so that this move is not counted.
  T->Last();
  int Scrolls = 0;
  T->AfterScroll = [&](TDataSet*) { ++Scrolls; };
  EXPECT_TRUE(T->Locate("Name", TVariant("alpha"), 0));
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(T->RecNo(), 2);
  EXPECT_EQ(Scrolls, 1);
  EXPECT_TRUE(T->Locate("Name", TVariant("ALPHA"), loCaseInsensitive));
  EXPECT_EQ(Id(), 1);
  EXPECT_FALSE(T->Locate("Name", TVariant("ALPHA"), 0));
  EXPECT_EQ(Id(), 1);  // not moved, no scroll
  // Two successful searches gave two scrolls; the failed one added none.
  EXPECT_EQ(Scrolls, 2);
  // Without loCaseInsensitive the prefix "al" passes over 'Alpha' and stops at row 2.
  EXPECT_TRUE(T->Locate("Name", TVariant("al"), loPartialKey));
  EXPECT_EQ(Id(), 2);
  EXPECT_TRUE(T->Locate("Name", TVariant::Null(), 0));
  EXPECT_EQ(Id(), 4);
  EXPECT_TRUE(T->Locate("Name", TVariant("NULL"), 0));
  EXPECT_EQ(Id(), 3);
  // The array pairs its values with the fields in order and every pair must match, so Beta with 4
  // finds nothing. A single value for two fields raises, as does an unknown field.
  EXPECT_TRUE(T->Locate("Name;Num", TVariant(std::vector<TVariant>{"Beta", 5}), 0));
  EXPECT_EQ(Id(), 5);
  EXPECT_FALSE(T->Locate("Name;Num", TVariant(std::vector<TVariant>{"Beta", 4}), 0));
  EXPECT_TRUE(T->Locate("Amount", TVariant(-7), 0));
  EXPECT_EQ(Id(), 3);
  EXPECT_TRUE(T->Locate("At", TVariant::FromDateTime(EncodeTime(22, 20, 30, 0)), 0));
  EXPECT_EQ(Id(), 1);
  EXPECT_THROW(T->Locate("Name;Num", TVariant("x"), 0), EDatabaseError);
  EXPECT_THROW(T->Locate("Nope", TVariant("x"), 0), EDatabaseError);
}

TEST_P(LocateTest, SearchesSeeOnlyTheRowsTheDatasetShows) {
  T->Open();
  T->SetFilter("Num >= 3");
  T->SetFiltered(true);
  EXPECT_FALSE(T->Locate("Name", TVariant("Alpha"), 0));
  EXPECT_EQ(T->Lookup("Name", TVariant("Alpha"), "Num"), TVariant(false));
  EXPECT_TRUE(T->Locate("Num", TVariant(5), 0));
  // The filter leaves rows 3, 4 and 5, so row 5 is number 3.
  EXPECT_EQ(T->RecNo(), 3);  // the dataset's row number, not the clone's
  // Several result fields come back as an array in the order they are named; a search without a
  // match gives plain false.
  TVariant Both = T->Lookup("Num", TVariant(4), "ID;Flag");
  ASSERT_TRUE(Both.IsArray());
  EXPECT_EQ(Both.Elements()[0].AsInt64(), 4);
  EXPECT_EQ(Both.Elements()[1].AsBoolean(), false);
  EXPECT_EQ(T->RecNo(), 3);  // Lookup does not move
  T->SetFiltered(false);
  EXPECT_TRUE(T->Locate("Name", TVariant("Alpha"), 0));
  EXPECT_THROW(T->Lookup("Num", TVariant(1), ""), EDatabaseError);
  EXPECT_THROW(T->Lookup("Num", TVariant(1), "Nope"), EDatabaseError);
}

TEST_P(LocateTest, SortedRowsAreSearchedInTheirOrder) {
  T->SortedBy().Add("Num DESC");
  T->Open();
  EXPECT_TRUE(T->Locate("Name", TVariant("al"), loPartialKey | loCaseInsensitive));
  // Num descending gives rows 5, 4, 3, 2, 1. Both 'alpha' and 'Alpha' match the prefix, and row 2
  // is met first, as the fourth row.
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(T->RecNo(), 4);
}

TEST_P(LocateTest, AnOnFilterRecordFilterTurnsLocateOff) {
  T->Open();
  T->SetOnFilterRecord([](TDataSet*, bool& Accept) { Accept = true; });
  T->SetFilter("");
  T->SetFiltered(true);
  EXPECT_EQ(T->FilterType(), adFilterApp);
  // The handler accepts every row and Num 5 exists, so the refusal comes from the filter type
  // alone, and the cursor stays on row 1.
  EXPECT_FALSE(T->Locate("Num", TVariant(5), 0));
  EXPECT_EQ(Id(), 1);
  // Lookup passes over the rows the handler rejects.
  T->SetOnFilterRecord(
      [](TDataSet* D, bool& Accept) { Accept = D->FieldByName("Num")->AsInteger() != 2; });
  EXPECT_EQ(T->Lookup("Name", TVariant("alpha"), "Num"), TVariant(false));
  // Rows 2 and 4 have Flag false; the handler rejects row 2, so the answer is 4.
  EXPECT_EQ(T->Lookup("Flag", TVariant(false), "Num").AsInt64(), 4);
  EXPECT_EQ(T->Lookup("Flag", TVariant(true), "Num").AsInt64(), 1);
}

TEST_P(LocateTest, FilterTypesAndRecordGroups) {
  T->Open();
  T->SetFilterType(adFilterApp);  // no handler
  // Without a handler the application filter cannot be chosen, and the type falls back to none.
  EXPECT_EQ(T->FilterType(), adFilterNone);
  T->SetFilter("Num = 2");
  EXPECT_EQ(T->FilterType(), adFilterSQL);
  // Filter text alone hides nothing; rows drop out only once Filtered is true.
  EXPECT_EQ(T->RecordCount(), 5);
  T->SetFiltered(true);
  EXPECT_EQ(T->RecordCount(), 1);
  T->SetFilterType(adFilterFetchedRecords);
  // Choosing a record group clears the filter text but leaves Filtered on, whereas adFilterNone
  // below turns Filtered off.
  EXPECT_EQ(T->Filter(), "");
  EXPECT_TRUE(T->Filtered());
  EXPECT_EQ(T->RecordCount(), 5);
  EXPECT_TRUE(T->Locate("Num", TVariant(4), 0));
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(T->Lookup("Num", TVariant(5), "Name").AsString(), "Beta");
  T->SetFilterType(adFilterNone);
  EXPECT_FALSE(T->Filtered());
}

TEST_P(LocateTest, LookupOfNothingIsFalse) {
  T->Open();
  EXPECT_EQ(T->Lookup("Num", TVariant(99), "Name"), TVariant(false));
  // A null key is a real search: it finds row 4 and returns its Num, unlike the false given for no
  // match.
  EXPECT_EQ(T->Lookup("Name", TVariant::Null(), "Num").AsInt64(), 4);
  EXPECT_FALSE(T->FindFirst());  // no find key is ever set
  T->SetFilter("Num = 99");
  T->SetFiltered(true);
  EXPECT_FALSE(T->Locate("Num", TVariant(99), 0));  // empty dataset
  EXPECT_EQ(T->Lookup("Num", TVariant(99), "Name"), TVariant(false));
}

TEST_P(LocateTest, WithoutBookmarksLocateScansWithTheSameMeaning) {
  T->SetCursorLocation(adUseServer);
  T->SetCursorType(adOpenForwardOnly);
  T->Open();
  // The rest is meaningful only if this cursor really lacks bookmarks, so the test stops here
  // otherwise.
  ASSERT_FALSE(T->CanBookmark());
  EXPECT_TRUE(T->Locate("Name", TVariant("alpha"), 0));
  EXPECT_EQ(Id(), 2);
  EXPECT_TRUE(T->Locate("Name", TVariant("Be"), loPartialKey));  // a prefix, as on a clone
  EXPECT_EQ(Id(), 5);
  // "eta" occurs inside 'Beta' but does not begin it.
  EXPECT_FALSE(T->Locate("Name", TVariant("eta"), loPartialKey));
  // Row 1 lies behind the current row 5, so the scan cannot just continue forward.
  EXPECT_TRUE(T->Locate("Name", TVariant("ALPHA"), loCaseInsensitive));
  EXPECT_EQ(Id(), 1);
  EXPECT_TRUE(T->Locate("Name", TVariant::Null(), 0));
  EXPECT_EQ(Id(), 4);
}

TEST_P(LocateTest, TheIndexSeekAgreesWithTheFilter) {
  Exec("CREATE INDEX ByName ON K (Name)");
  T->SetTableType(adCmdTableDirect);
  T->SetIndexName("ByName");
  T->Open();
  if (T->IndexDefs().IndexOf("ByName") < 0) T->IndexDefs().Add("ByName", "Name", 0);
  // If the recordset were not on this index, the searches below would not exercise the seek.
  ASSERT_EQ(T->Recordset()->Index(), "ByName");
  // Index order: null first, then "Alpha"/"alpha" (equal to the index), "Beta", "NULL".
  EXPECT_TRUE(T->Locate("Name", TVariant("alpha"), 0));
  // The index treats 'Alpha' and 'alpha' as equal, so a seek alone could stop at row 1. Case has
  // to be compared as well, which is also why "ALPHA" finds nothing.
  EXPECT_EQ(Id(), 2);
  EXPECT_TRUE(T->Locate("Name", TVariant("Alpha"), 0));
  EXPECT_EQ(Id(), 1);
  EXPECT_TRUE(T->Locate("Name", TVariant("NULL"), 0));
  EXPECT_EQ(Id(), 3);
  EXPECT_FALSE(T->Locate("Name", TVariant("ALPHA"), 0));
  T->SetFilter("Num <> 5");
  T->SetFiltered(true);
  EXPECT_FALSE(T->Locate("Name", TVariant("Beta"), 0));
}

TEST_P(LocateTest, LookupComputesCalculatedResultsFromTheFoundRow) {
  // The fields are created by hand before Open, with T as owner, because a calculated field has no
  // column in K to come from.
  TField* IdField = new TIntegerField(T.get(), ftAutoInc);
  IdField->SetFieldName("ID");
  IdField->SetDataSet(T.get());
  TField* Num = new TIntegerField(T.get());
  Num->SetFieldName("Num");
  Num->SetDataSet(T.get());
  TField* Twice = new TIntegerField(T.get());
  Twice->SetFieldName("Twice");
  Twice->SetFieldKind(fkCalculated);
  Twice->SetDataSet(T.get());
  T->OnCalcFields = [&](TDataSet*) { Twice->SetAsInteger(Num->AsInteger() * 2); };
  T->Open();
  TVariant V = T->Lookup("Num", TVariant(4), "Twice;ID");
  ASSERT_TRUE(V.IsArray());
  EXPECT_EQ(V.Elements()[0].AsInt64(), 8);
  EXPECT_EQ(V.Elements()[1].AsInt64(), 4);
  // Lookup had the handler compute 4 * 2 = 8 in this same field, yet the current row must show 1 *
  // 2 = 2 again.
  EXPECT_EQ(Twice->AsInteger(), 2);  // the current row's value is untouched
  EXPECT_EQ(T->RecNo(), 1);
}

TEST_P(LocateTest, FindStepsThroughTheMatchesBothWays) {
  T->Open();
  EXPECT_FALSE(T->FindFirst());  // no find key yet
  T->SetFindKey("Name", TVariant("alpha"), loCaseInsensitive);
  EXPECT_TRUE(T->FindFirst());
  EXPECT_EQ(Id(), 1);
  EXPECT_TRUE(T->FindNext());
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(T->RecNo(), 2);
  // Only rows 1 and 2 match, so there is no third step, and a failed find leaves the cursor in
  // place.
  EXPECT_FALSE(T->FindNext());
  EXPECT_EQ(Id(), 2);
  EXPECT_TRUE(T->FindPrior());
  EXPECT_EQ(Id(), 1);
  EXPECT_TRUE(T->FindLast());
  EXPECT_EQ(Id(), 2);
  T->SetFindKey("Name", TVariant("alpha"));
  EXPECT_TRUE(T->FindFirst());
  EXPECT_EQ(Id(), 2);  // with case
  // The empty Name is skipped and Num = 5 becomes the key, which leads to row 5.
  T->SetFindKey("Name;Num", TVariant(std::vector<TVariant>{"", 5}));
  EXPECT_TRUE(T->FindFirst());  // the first key with a value
  EXPECT_EQ(Id(), 5);
}

MOX_BOTH_PROVIDERS(LocateTest);
