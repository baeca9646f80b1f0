/*
 * Checks what field objects do with values: conversion and range checks on writing, conversion on
 * reading, display text, blobs and streams, calculated and lookup fields, and the field and index
 * definitions behind them. The FieldValues fixture holds one null row in edit state, so its tests
 * write and read the fields directly; CalcFields joins two datasets so that a lookup field of one
 * reads the other. The last tests work on definitions and field lists without a fixture. Format
 * settings are global, so the first fixture swaps in fixed ones and puts the old ones back.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Fixtures.h"
#include "TempDir.h"
#include "platform/rtl/Rtl.h"

namespace {

// One column of every kind of field, one row of nulls, in edit state.
class FieldValues : public ::testing::Test {
 protected:
  void SetUp() override {
    // Separators and date formats come from a global, and tests here compare text such as
    // 1,234.50, so the invariant settings go in before any value is formatted.
    saved = FormatSettings();
    FormatSettings() = InvariantFormatSettings();
    // The order fixes each column's index: BL is the fifteenth, hence Values[14] in the blob test.
    // Strings get a size of 10, which the width test relies on.
    for (auto [name, type] : std::vector<std::pair<const char*, TFieldType>>{{"S", ftString},
                                                                             {"SI", ftSmallint},
                                                                             {"I", ftInteger},
                                                                             {"W", ftWord},
                                                                             {"L", ftLargeint},
                                                                             {"F", ftFloat},
                                                                             {"C", ftCurrency},
                                                                             {"B", ftBoolean},
                                                                             {"D", ftDate},
                                                                             {"T", ftTime},
                                                                             {"DT", ftDateTime},
                                                                             {"BY", ftBytes},
                                                                             {"M", ftMemo},
                                                                             {"A", ftAutoInc},
                                                                             {"BL", ftBlob}})
      ds.AddColumn({name, type, type == ftString ? 10 : 0});
    ds.AddRow({});
    ds.Open();
    ds.Edit();
  }
  // gtest calls this even after a failed assertion, so the changed global settings do not leak
  // into other tests.
  void TearDown() override { FormatSettings() = saved; }
  TField* F(const char* name) { return ds.FieldByName(name); }

  TFormatSettings saved;
  TMemDataSet ds;
};

struct ConvCase {
  const char* name;
  const char* field;
  std::function<void(TField*)> act;
  // The field's AsString afterwards, or "!convert: <message>" / "!db: <message>"
  // for the error the action must raise.
  std::string want;
};

TEST_F(FieldValues, ConversionsAndRangeChecks) {
  // Two kinds of refusal are told apart. Text that cannot be parsed gives a conversion error; a
  // parsed number outside the range, or access as the wrong type, gives a database error. So -1
  // for a Word is a range error, while 9223372036854775808 is a conversion error, because it is
  // one above the largest 64-bit integer and no number results. Halves round to the even
  // neighbour: 12.5 becomes 12 and 13.5 becomes 14.
  const ConvCase cases[] = {
      {"int from text", "I", [](TField* f) { f->SetAsString("42"); }, "42"},
      {"int text is trimmed", "I", [](TField* f) { f->SetAsString(" 17 "); }, "17"},
      {"int from non-number", "I", [](TField* f) { f->SetAsString("abc"); },
       "!convert: 'abc' is not a valid integer value for field 'I'"},
      {"int refuses a fraction as text", "I", [](TField* f) { f->SetAsString("12.5"); },
       "!convert: '12.5' is not a valid integer value for field 'I'"},
      {"int from float rounds half to even", "I", [](TField* f) { f->SetAsFloat(12.5); }, "12"},
      {"int from float rounds", "I", [](TField* f) { f->SetAsFloat(13.5); }, "14"},
      {"int above 32 bits", "I", [](TField* f) { f->SetAsLargeInt(2147483648LL); },
       "!db: 2147483648 is not a valid value for field 'I'. The allowed range is -2147483648 "
       "to 2147483647"},
      {"int from empty text is null", "I", [](TField* f) { f->SetAsString(""); }, ""},
      {"int from variant text", "I", [](TField* f) { f->SetValue(TVariant("7")); }, "7"},
      {"smallint top", "SI", [](TField* f) { f->SetAsInteger(32767); }, "32767"},
      {"smallint above", "SI", [](TField* f) { f->SetAsInteger(32768); },
       "!db: 32768 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
      {"smallint below", "SI", [](TField* f) { f->SetAsInteger(-32769); },
       "!db: -32769 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
      {"word top", "W", [](TField* f) { f->SetAsInteger(65535); }, "65535"},
      {"word negative", "W", [](TField* f) { f->SetAsString("-1"); },
       "!db: -1 is not a valid value for field 'W'. The allowed range is 0 to 65535"},
      {"largeint full range", "L", [](TField* f) { f->SetAsString("9223372036854775807"); },
       "9223372036854775807"},
      {"largeint overflowing text", "L", [](TField* f) { f->SetAsString("9223372036854775808"); },
       "!convert: '9223372036854775808' is not a valid integer value for field 'L'"},
      {"autoinc from text", "A", [](TField* f) { f->SetAsString("5"); }, "5"},
      {"float from text", "F", [](TField* f) { f->SetAsString("1.5"); }, "1.5"},
      {"float from non-number", "F", [](TField* f) { f->SetAsString("1,5x"); },
       "!convert: '1,5x' is not a valid floating point value for field 'F'"},
      {"float as integer", "F", [](TField* f) { f->SetAsFloat(-2.5); }, "-2.5"},
      {"boolean from a prefix", "B", [](TField* f) { f->SetAsString("t"); }, "True"},
      {"boolean without case", "B", [](TField* f) { f->SetAsString("FALSE"); }, "False"},
      {"boolean from other text", "B", [](TField* f) { f->SetAsString("no"); },
       "!convert: 'no' is not a valid boolean value for field 'B'"},
      {"boolean as integer is refused", "B", [](TField* f) { f->SetAsInteger(1); },
       "!db: Cannot access field 'B' as type Integer"},
      {"integer as boolean is refused", "I", [](TField* f) { f->SetAsBoolean(true); },
       "!db: Cannot access field 'I' as type Boolean"},
      {"string from integer", "S", [](TField* f) { f->SetAsInteger(5); }, "5"},
      {"string longer than its size is kept whole", "S",
       [](TField* f) { f->SetAsString("twelve chars"); }, "twelve chars"},
      {"date from text", "D", [](TField* f) { f->SetAsString("nonsense"); },
       "!convert: 'nonsense' is not a valid date value for field 'D'"},
      {"bytes keep zero bytes", "BY", [](TField* f) { f->SetAsString(std::string("a\0b", 3)); },
       std::string("a\0b", 3)},
      {"memo from text", "M", [](TField* f) { f->SetAsString("line1\r\nline2"); },
       "line1\r\nline2"},
  };
  for (const ConvCase& c : cases) {
    SCOPED_TRACE(c.name);
    TField* f = F(c.field);
    // Starts each case from null, so a value left by an earlier case cannot pass for this one's
    // result.
    f->Clear();
    try {
      c.act(f);
      EXPECT_EQ(f->AsString(), c.want);
      // Empty text reads the same for null and for an empty string, so null is checked separately.
      if (c.want.empty()) {
        EXPECT_TRUE(f->IsNull());
      }
    } catch (const EConvertError& e) {
      EXPECT_EQ("!convert: " + e.Message(), c.want);
    } catch (const EDatabaseError& e) {
      EXPECT_EQ("!db: " + e.Message(), c.want);
    }
  }
}

TEST_F(FieldValues, ReadingConvertsBetweenTypes) {
  F("F")->SetAsFloat(2.5);
  EXPECT_EQ(F("F")->AsInteger(), 2);
  F("S")->SetAsString("yes");
  EXPECT_TRUE(F("S")->AsBoolean());
  F("S")->SetAsString("x1");
  EXPECT_THROW(F("S")->AsInteger(), EConvertError);
  // 2 to the power 40 needs more than 32 bits, so AsInteger raises an error instead of cutting it
  // off; Value() still gives it whole.
  F("L")->SetAsLargeInt(int64_t{1} << 40);
  EXPECT_THROW(F("L")->AsInteger(), EDatabaseError);
  EXPECT_EQ(F("L")->Value().AsInt64(), int64_t{1} << 40);
  EXPECT_TRUE(F("I")->Value().IsNull());
  // Null reads as 0 through AsInteger, so a caller that must tell the two apart has to test for
  // null.
  EXPECT_EQ(F("I")->AsInteger(), 0);
  EXPECT_EQ(F("S")->DisplayText(), "x1");
}

TEST_F(FieldValues, DatesKeepOnlyTheirPart) {
  TDateTime when = EncodeDateTime(2005, 3, 14, 10, 30, 0, 0);
  F("D")->SetAsDateTime(when);
  F("T")->SetAsDateTime(when);
  F("DT")->SetAsDateTime(when);
  // TDateTime keeps days in the whole part and the time in the fraction. A bare date is therefore
  // a whole number and can be compared exactly, while values with a time are compared with a small
  // tolerance.
  EXPECT_EQ(F("D")->AsDateTime(), EncodeDate(2005, 3, 14));
  EXPECT_DOUBLE_EQ(F("T")->AsDateTime(), EncodeTime(10, 30, 0, 0));
  EXPECT_DOUBLE_EQ(F("DT")->AsDateTime(), when);
  EXPECT_EQ(F("D")->AsString(), DateToStr(when));
  EXPECT_EQ(F("DT")->DisplayText(), DateTimeToStr(when));
  // In these formats nn stands for minutes, since mm is the month.
  F("DT")->SetDisplayFormat("yyyy-mm-dd hh:nn");
  EXPECT_EQ(F("DT")->DisplayText(), "2005-03-14 10:30");
  F("D")->SetAsString(DateToStr(EncodeDate(1999, 12, 31)));
  EXPECT_EQ(F("D")->AsDateTime(), EncodeDate(1999, 12, 31));
}

TEST_F(FieldValues, CurrencyDisplaysTwoDecimalsAndBooleanItsDisplayValues) {
  F("C")->SetAsFloat(1234.5);
  EXPECT_EQ(F("C")->AsString(), "1234.5");
  EXPECT_EQ(F("C")->DisplayText(), "1,234.50");
  auto* b = static_cast<TBooleanField*>(F("B"));
  // The text for true comes first. The letter n is enough to match No, and the width of 3 comes
  // from the longer text, Yes.
  b->SetDisplayValues("Yes;No");
  b->SetAsString("n");
  EXPECT_EQ(b->DisplayText(), "No");
  EXPECT_FALSE(b->AsBoolean());
  EXPECT_EQ(b->DisplayWidth(), 3);
}

TEST_F(FieldValues, MinAndMaxValuesNarrowTheRange) {
  auto* i = static_cast<TIntegerField*>(F("I"));
  i->SetMinValue(1);
  i->SetMaxValue(10);
  i->SetAsInteger(10);
  EXPECT_THROW(i->SetAsInteger(11), EDatabaseError);
  EXPECT_EQ(i->AsInteger(), 10);
  auto* fl = static_cast<TFloatField*>(F("F"));
  fl->SetMaxValue(1.0);
  EXPECT_THROW(fl->SetAsFloat(1.5), EDatabaseError);
}

TEST_F(FieldValues, TextEventsReplaceTheTypesOwnText) {
  TField* s = F("S");
  // The flag is true for DisplayText() and false for Text(). AsString() does not go through this
  // event, so the handler can call it without recursion; abc is stored as ABC and comes out in
  // angle or square brackets.
  s->OnGetText = [](TField* f, std::string& text, bool display) {
    text = (display ? "<" : "[") + f->AsString() + (display ? ">" : "]");
  };
  s->OnSetText = [](TField* f, const std::string& text) { f->SetAsString(UpperCase(text)); };
  s->SetText("abc");
  EXPECT_EQ(s->AsString(), "ABC");
  EXPECT_EQ(s->DisplayText(), "<ABC>");
  EXPECT_EQ(s->Text(), "[ABC]");
}

TEST_F(FieldValues, ValidCharactersAndWidths) {
  EXPECT_TRUE(F("I")->IsValidChar('7'));
  EXPECT_FALSE(F("I")->IsValidChar('x'));
  EXPECT_TRUE(F("S")->IsValidChar('x'));
  TFieldChars guid = FieldChars("-0123456789ABCDEFabcdef{}");
  F("BY")->SetValidChars(guid);
  EXPECT_EQ(F("BY")->ValidChars(), guid);
  EXPECT_EQ(F("S")->DisplayWidth(), 10);
  F("S")->SetDisplayWidth(30);
  EXPECT_EQ(F("S")->DisplayWidth(), 30);
}

TEST_F(FieldValues, BlobStreamsRoundTripThroughStreamsAndFiles) {
  auto* blob = static_cast<TBlobField*>(F("BL"));
  EXPECT_TRUE(blob->IsNull());
  EXPECT_EQ(blob->DisplayText(), "(blob)");
  // The length is given because the first byte is zero, where a plain C string would end. The six
  // bytes are 0, 1, z, i, p and 255.
  std::string bytes("\x00\x01zip\xff", 6);
  TMemoryStream in;
  in.WriteString(bytes);
  blob->LoadFromStream(in);
  EXPECT_TRUE(blob->Modified());
  EXPECT_FALSE(blob->IsNull());
  EXPECT_EQ(blob->BlobSize(), 6);
  EXPECT_EQ(blob->DisplayText(), "(BLOB)");
  TMemoryStream out;
  // Saving must write after what the stream already holds and not replace it, hence the text in
  // front.
  out.WriteString("head:");
  blob->SaveToStream(out);
  EXPECT_EQ(out.DataString(), "head:" + bytes);
  TempDir dir;
  blob->SaveToFile(dir / "a.bin");
  blob->Clear();
  EXPECT_TRUE(blob->IsNull());
  blob->LoadFromFile(dir / "a.bin");
  EXPECT_EQ(blob->AsString(), bytes);
  EXPECT_THROW(blob->LoadFromFile(dir / "missing.bin"), EFOpenError);
  ds.Post();
  EXPECT_FALSE(blob->Modified());
  EXPECT_EQ(ds.Rows()[0].Values[14].AsString(), bytes);
}

TEST_F(FieldValues, BlobWritesNeedAnEditAndAWritableDataset) {
  // Leaves the edit state that SetUp entered, so the first load is refused for lack of an edit.
  ds.Post();
  auto* blob = static_cast<TBlobField*>(F("BL"));
  TMemoryStream in;
  in.WriteString("x");
  EXPECT_THROW(blob->LoadFromStream(in), EDatabaseError);
  ds.SetReadOnly(true);
  ds.SetReadOnly(false);
  ds.Edit();
  // Set after Edit(), because a read-only dataset refuses to start one; this way the blob write
  // itself meets the check.
  ds.SetReadOnly(true);
  try {
    blob->LoadFromStream(in);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot write to ReadOnly table!");
  }
}

// --- Calculated and lookup fields ---------------------------------------------------------

class CalcFields : public ::testing::Test {
 protected:
  void SetUp() override {
    countries.AddColumn({"CID", ftInteger});
    countries.AddColumn({"CName", ftString, 20});
    countries.AddRow({1, "Austria"});
    countries.AddRow({2, "Brazil"});
    countries.Open();

    people.AddColumn({"ID", ftInteger});
    people.AddColumn({"Country", ftInteger});
    // The third person gets country 9, which has no row in countries, to cover a lookup without a
    // match.
    for (int i = 1; i <= 3; ++i) people.AddRow({i, i == 3 ? 9 : i});
    // Once a dataset has fields of its own, opening adds no default ones, so the two stored
    // columns need field objects made by hand next to the calculated and lookup fields.
    for (const char* n : {"ID", "Country"}) {
      TField* f = new TIntegerField(&people);
      f->SetFieldName(n);
      f->SetDataSet(&people);
    }
    twice = new TIntegerField(&people);
    twice->SetFieldName("Twice");
    twice->SetFieldKind(fkCalculated);
    twice->SetDataSet(&people);
    name = new TStringField(&people);
    name->SetFieldName("CountryName");
    name->SetFieldKind(fkLookup);
    name->SetKeyFields("Country");
    name->SetLookupDataSet(&countries);
    name->SetLookupKeyFields("CID");
    name->SetLookupResultField("CName");
    name->SetDataSet(&people);
    people.OnCalcFields = [this](TDataSet* d) {
      ++calcs;
      twice->SetAsInteger(d->FieldByName("ID")->AsInteger() * 2);
    };
  }
  // countries is declared first and so destroyed last, after the people dataset whose lookup field
  // points at it.
  TMemDataSet countries, people;
  TField* twice = nullptr;
  TField* name = nullptr;
  int calcs = 0;
};

TEST_F(CalcFields, ComputedForEveryFetchedRow) {
  people.Open();
  EXPECT_FALSE(people.DefaultFields());
  EXPECT_GT(people.CalcFieldsSize(), 0);
  std::vector<std::string> seen;
  for (; !people.Eof(); people.Next()) seen.push_back(twice->AsString() + ":" + name->AsString());
  EXPECT_EQ(seen, (std::vector<std::string>{"2:Austria", "4:Brazil", "6:"}));
  EXPECT_TRUE(name->IsNull());                           // key 9 has no country
  EXPECT_THROW(twice->SetAsInteger(1), EDatabaseError);  // only while calculating
}

TEST_F(CalcFields, FollowAnEditAtOnce) {
  people.Open();
  people.Edit();
  // Writing the key or the ID recomputes the dependent field at once, without a post: country 2
  // gives Brazil and ID 50 gives 100. Cancel brings both back to what the stored row yields.
  people.FieldByName("Country")->SetAsInteger(2);
  EXPECT_EQ(name->AsString(), "Brazil");
  people.FieldByName("ID")->SetAsInteger(50);
  EXPECT_EQ(twice->AsInteger(), 100);
  people.Cancel();
  EXPECT_EQ(twice->AsInteger(), 2);
  EXPECT_EQ(name->AsString(), "Austria");
}

TEST_F(CalcFields, LookupCacheReadsTheLookupDatasetOnce) {
  name->SetLookupCache(true);
  people.Open();
  EXPECT_EQ(name->LookupList().Count(), 2);
  // Changes the stored row behind the open dataset. Refreshing people does not rebuild the cache,
  // so Austria stays until RefreshLookupList(); with the cache off, a refresh reads the lookup
  // dataset itself and finds Live.
  countries.Rows()[0].Values[1] = "Changed";
  people.Refresh();
  EXPECT_EQ(name->AsString(), "Austria");  // from the cache
  name->RefreshLookupList();
  people.Refresh();
  EXPECT_EQ(name->AsString(), "Changed");
  name->SetLookupCache(false);
  countries.Rows()[0].Values[1] = "Live";
  people.Refresh();
  EXPECT_EQ(name->AsString(), "Live");
}

TEST(LookupList, KeysThatCompareEqualAreOneKey) {
  TLookupList list;
  // Four adds leave three keys: 1 and 1.0 compare equal, while the text "1" is a key apart. Array
  // keys compare element by element, so a pair with 1.0 finds the one stored with 1. A missing or
  // null key gives null, not an error.
  list.Add(1, "one");
  list.Add(1.0, "second one");  // the first value wins
  list.Add("1", "text one");
  list.Add(TVariant(std::vector<TVariant>{1, "a"}), "pair");
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.ValueOfKey(1.0).AsString(), "one");
  EXPECT_EQ(list.ValueOfKey("1").AsString(), "text one");
  EXPECT_EQ(list.ValueOfKey(TVariant(std::vector<TVariant>{1.0, "a"})).AsString(), "pair");
  EXPECT_TRUE(list.ValueOfKey(2).IsNull());
  EXPECT_TRUE(list.ValueOfKey(TVariant::Null()).IsNull());
}

TEST_F(CalcFields, LookupDatasetGoingAwayIsForgotten) {
  auto* other = new TMemDataSet;
  other->AddColumn({"CID", ftInteger});
  other->AddColumn({"CName", ftString, 20});
  // Replaces the dataset given in SetUp, so the field points at an object the test can delete. The
  // deletion must clear that pointer, and opening afterwards yields a null lookup value.
  name->SetLookupDataSet(other);
  delete other;
  EXPECT_EQ(name->LookupDataSet(), nullptr);
  people.Open();
  EXPECT_TRUE(name->IsNull());
}

// --- Definitions ----------------------------------------------------------------------------

TEST(FieldDefs, AttributesAndTheFieldsMadeFromThem) {
  TMemDataSet ds;
  TFieldDefs& defs = ds.FieldDefs();
  TFieldDef* id = defs.Add("ID", ftAutoInc, 0, true);
  EXPECT_EQ(id->Attributes(), static_cast<TFieldAttributes>(faRequired));
  id->SetAttributes(id->Attributes() | faFixed | faReadonly);
  TFieldDef* price = defs.Add("Price", ftFloat);
  price->SetPrecision(7);
  TFieldDef* row = defs.Add("RowKey", ftBytes, 8);
  row->SetAttributes(faHiddenCol);
  EXPECT_EQ(defs.Find("price"), price);
  // Field numbers count from 1, so the second definition is 2.
  EXPECT_EQ(price->FieldNo(), 2);
  EXPECT_THROW(defs.Find("nope"), EDatabaseError);
  // Clears that one attribute; the read-only one stays, which is why the field created below is
  // read-only.
  id->SetRequired(false);
  EXPECT_EQ(id->Attributes() & faRequired, 0u);

  TField* f = id->CreateField(&ds, nullptr);
  EXPECT_TRUE(f->ReadOnly());
  EXPECT_NE(dynamic_cast<TAutoIncField*>(f), nullptr);
  delete f;
  TField* p = price->CreateField(&ds, nullptr);
  EXPECT_EQ(static_cast<TFloatField*>(p)->Precision(), 7);
  delete p;
}

TEST(FieldDefs, HiddenColumnsGetNoDefaultField) {
  class THidden : public TMemDataSet {
   protected:
    void InternalInitFieldDefs() override {
      // The base fills the definitions first, since entry 1 does not exist before that. Doing this
      // in the override sets the attribute again whenever the definitions are rebuilt.
      TMemDataSet::InternalInitFieldDefs();
      FieldDefs()[1]->SetAttributes(faHiddenCol);
    }
  } ds;
  ds.AddColumn({"ID", ftInteger});
  ds.AddColumn({"Hidden", ftInteger});
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 1);
  ds.Close();
  // Changed while the dataset is closed, because the default fields are made on opening.
  ds.FieldDefs().SetHiddenFields(true);
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 2);
  ds.Close();
}

TEST(FieldDefs, UpdateOnAClosedDataset) {
  TMemDataSet ds;
  FillNumbered(ds, 1);
  ds.FieldDefs().Update();
  EXPECT_EQ(ds.FieldDefs().Count(), 4);
  EXPECT_TRUE(ds.FieldDefs().Updated());
  EXPECT_FALSE(ds.Active());
}

TEST(IndexDefs, FindByNameAndByFields) {
  TMemDataSet ds;
  TIndexDefs& ix = ds.IndexDefs();
  ix.Add("PK", "ID", ixPrimary | ixUnique);
  TIndexDef* byName = ix.Add("ByName", "Last;First", 0);
  byName->SetDescFields("First");
  EXPECT_EQ(ix.Find("pk")->Options(), static_cast<TIndexOptions>(ixPrimary | ixUnique));
  // Both lookups ignore case: pk finds PK, and last;first finds Last;First.
  EXPECT_EQ(ix.FindIndexForFields("last;first"), byName);
  try {
    ix.Find("none");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Index 'none' not found");
  }
  ix.Delete(0);
  EXPECT_EQ(ix.Count(), 1);
  EXPECT_EQ(ix.IndexOf("PK"), -1);
}

TEST(FieldList, PersistentFieldNamesMustBeUniqueAndFieldsStayPutWhileOpen) {
  TMemDataSet ds;
  FillNumbered(ds, 1);
  TField* a = new TIntegerField(&ds);
  a->SetFieldName("ID");
  a->SetDataSet(&ds);
  TField* b = new TIntegerField(&ds);
  b->SetFieldName("id");
  // Names are compared without case, so id clashes with ID. The refused field has not joined the
  // dataset, and the test deletes it itself.
  EXPECT_THROW(b->SetDataSet(&ds), EDatabaseError);
  delete b;
  ds.Open();
  TField* c = new TStringField(&ds);
  c->SetFieldName("Name");
  // This name is free, so the refusal comes from the dataset being open.
  EXPECT_THROW(c->SetDataSet(&ds), EDatabaseError);
  delete c;
  EXPECT_EQ(ds.FieldCount(), 1);
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 1);  // persistent fields outlive the close
}

}  // namespace
