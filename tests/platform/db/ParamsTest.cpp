/*
 * Checks how a parameter list is built from SQL text, how parameters take on values and types, and
 * how variants convert and compare. The table-driven cases give ParseSQL one statement each and
 * compare the rewritten text and the collected names. The later tests fill parameters by hand,
 * from another list or from a data set field, then read type and value back.
 */
#include <gtest/gtest.h>

#include "Fixtures.h"

namespace {

// One statement, the text ParseSQL must return for it, and the names it must collect in order of
// first appearance. A repeated name keeps its first spelling: a=:p OR b=:P gives the single name
// p, though both places become a question mark.
struct ParseCase {
  const char* name;
  std::string sql;
  std::string parsed;
  std::vector<std::string> params;
};

class ParseSql : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseSql, FindsReferencesOutsideLiterals) {
  const ParseCase& c = GetParam();
  TParams params;
  // No case expects this name, so the comparison below fails unless ParseSQL empties the list
  // before collecting.
  params.Add("stale");
  EXPECT_EQ(params.ParseSQL(c.sql, true), c.parsed);
  std::vector<std::string> names;
  for (int i = 0; i < params.Count(); ++i) names.push_back(params[i]->Name());
  EXPECT_EQ(names, c.params);
}

// The last argument makes each test's suffix from the case name; GoogleTest needs these to be
// unique and made of letters, digits or underscores. In EscapedColon the doubled colon shrinks to
// one and starts no parameter, so a::text becomes a:text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSql,
    ::testing::Values(
        ParseCase{"Two",
                  "SELECT * FROM T WHERE Name = :Name AND Id = :Id",
                  "SELECT * FROM T WHERE Name = ? AND Id = ?",
                  {"Name", "Id"}},
        ParseCase{"NoneAtAll", "SELECT 1", "SELECT 1", {}},
        ParseCase{"EscapedColon",
                  "SELECT '10:30' AS t, a::text FROM x WHERE b = :b",
                  "SELECT '10:30' AS t, a:text FROM x WHERE b = ?",
                  {"b"}},
        ParseCase{"InsideSingleQuotes",
                  "WHERE a = ':notme' AND b = :me",
                  "WHERE a = ':notme' AND b = ?",
                  {"me"}},
        ParseCase{"InsideDoubleQuotes",
                  "SELECT \":x\" FROM t WHERE y=:y",
                  "SELECT \":x\" FROM t WHERE y=?",
                  {"y"}},
        ParseCase{"DoubledQuoteStaysInTheLiteral",
                  "WHERE a = 'it''s :no' AND b=:yes",
                  "WHERE a = 'it''s :no' AND b=?",
                  {"yes"}},
        ParseCase{
            "RepeatedNameIsOneParameter", "a=:p OR b=:P OR c=:q", "a=? OR b=? OR c=?", {"p", "q"}},
        ParseCase{"QuotedName", "WHERE a = :\"first name\"", "WHERE a = ?", {"first name"}},
        ParseCase{"EndsRightAfterTheName", "a=:last", "a=?", {"last"}},
        ParseCase{"LoneColon", "a : b", "a : b", {}},
        ParseCase{"TimeOfDayIsNoReference",
                  "WHERE d = #3/14/2005 10:30:00# AND e = :e",
                  "WHERE d = #3/14/2005 10:30:00# AND e = ?",
                  {"e"}},
        ParseCase{"NameStopsAtPunctuation", "(:a,:b_2)", "(?,?)", {"a", "b_2"}},
        ParseCase{"UnclosedLiteralHidesTheRest", "a = 'x :y", "a = 'x :y", {}}),
    [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

TEST(Params, WithoutCreateTheParametersStay) {
  TParams p;
  p.Add("kept");
  // With false the reference still becomes a question mark, but its name is not added to the list.
  EXPECT_EQ(p.ParseSQL("x = :other", false), "x = ?");
  ASSERT_EQ(p.Count(), 1);
  EXPECT_EQ(p[0]->Name(), "kept");
}

TEST(Params, TypesValuesAndNull) {
  TParams p;
  TParam* name = p.Add("Name");
  EXPECT_TRUE(name->IsNull());
  EXPECT_EQ(name->DataType(), ftUnknown);
  EXPECT_FALSE(name->Bound());
  name->SetAsString("O'Brien");
  EXPECT_EQ(name->DataType(), ftString);
  EXPECT_TRUE(name->Bound());
  TParam* id = p.Add("Id");
  id->SetValue(3);
  EXPECT_EQ(id->DataType(), ftInteger);
  EXPECT_EQ(id->AsInteger(), 3);
  // 1 << 40 is 1099511627776, too large for 32 bits, so the value selects ftLargeint where 3
  // selected ftInteger.
  p.Add("Big")->SetValue(int64_t{1} << 40);
  EXPECT_EQ(p.ParamByName("big")->DataType(), ftLargeint);
  TParam* when = p.Add("When");
  when->SetAsDate(EncodeDate(2005, 3, 14));
  EXPECT_EQ(when->DataType(), ftDate);
  EXPECT_EQ(when->AsDateTime(), EncodeDate(2005, 3, 14));
  when->Clear();
  EXPECT_TRUE(when->IsNull());
  EXPECT_EQ(when->DataType(), ftDate);  // clearing keeps the type
  TParam* typed = p.CreateParam(ftInteger, "Typed", ptInput);
  typed->SetValue("12");  // a typed parameter keeps its type
  EXPECT_EQ(typed->DataType(), ftInteger);
  EXPECT_EQ(typed->ParamType(), ptInput);
  try {
    p.ParamByName("missing");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Parameter 'missing' not found");
  }
  EXPECT_EQ(p.FindParam("missing"), nullptr);
}

TEST(Params, NewTextKeepsTheValuesOfSameNamedParameters) {
  TParams old;
  old.Add("A")->SetAsInteger(1);
  old.Add("B")->SetAsString("b");
  TParams fresh;
  fresh.ParseSQL("SELECT :b, :c", true);
  // Parameters are matched by name, ignoring case: b takes the value and type of B, while c has no
  // match and stays null.
  fresh.AssignValues(old);
  EXPECT_EQ(fresh.ParamByName("B")->AsString(), "b");
  EXPECT_EQ(fresh.ParamByName("B")->DataType(), ftString);
  EXPECT_TRUE(fresh.ParamByName("C")->IsNull());
  TParams copy = fresh;
  EXPECT_TRUE(copy.IsEqual(fresh));
  // The copy has parameters of its own, so this write must not show up in fresh.
  copy[0]->SetAsString("changed");
  EXPECT_FALSE(copy.IsEqual(fresh));
  EXPECT_EQ(fresh[0]->AsString(), "b");
}

TEST(Params, TakeAFieldsValueAndType) {
  TMemDataSet ds;
  FillNumbered(ds, 1);
  ds.Open();
  TParam untyped("ID");
  untyped.AssignField(ds.FieldByName("ID"));
  EXPECT_EQ(untyped.DataType(), ftInteger);
  EXPECT_EQ(untyped.AsInteger(), 1);
  // A type given at construction wins over the field's type, and the value still reads back as
  // 1.5.
  TParam typed("Score", ftString);
  typed.AssignField(ds.FieldByName("Score"));
  EXPECT_EQ(typed.DataType(), ftString);
  EXPECT_DOUBLE_EQ(typed.AsFloat(), 1.5);
  TParam blob("Data");
  blob.AssignField(ds.FieldByName("Data"));
  // A null field passes on its type even though it has no value to give.
  EXPECT_TRUE(blob.IsNull());
  EXPECT_EQ(blob.DataType(), ftBlob);
}

TEST(Variant, ConversionsAndEquality) {
  EXPECT_EQ(TVariant(" 12 ").AsInt64(), 12);
  EXPECT_EQ(TVariant(2.5).AsInt64(), 2);
  EXPECT_THROW(TVariant("x").AsInt64(), EConvertError);
  EXPECT_THROW(TVariant(int64_t{1} << 40).AsInteger(), EConvertError);
  EXPECT_TRUE(TVariant::Null() == TVariant());
  EXPECT_FALSE(TVariant::Null() == TVariant(0));
  // Numbers compare by value across integer and floating types, but the text 1 does not equal the
  // number 1.
  EXPECT_TRUE(TVariant(1) == TVariant(1.0));
  EXPECT_FALSE(TVariant("1") == TVariant(1));
  EXPECT_TRUE(TVariant(std::vector<TVariant>{1, "a"}) == TVariant(std::vector<TVariant>{1, "a"}));
  EXPECT_TRUE(TVariant("TRUE").AsBoolean());
  EXPECT_EQ(TVariant::Null().AsString(), "");
}

}  // namespace
