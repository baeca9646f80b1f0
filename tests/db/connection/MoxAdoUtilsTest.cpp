#include "db/connection/MoxAdoUtils.h"

#include <gtest/gtest.h>

namespace {
std::string Parsed(const std::string& Text) {
  TStringList items;
  ParseConnectionString(Text, items);
  return JoinConnectionItems(items);
}
}  // namespace

TEST(ConnectionStringParse, SplitsTrimsAndKeepsQuotedSeparators) {
  const struct {
    const char* text;
    const char* items;
  } cases[] = {
      {"", ""},
      {"Provider=P;Data Source=db.mdb", "Provider=P;Data Source=db.mdb"},
      {"Provider=P;", "Provider=P"},  // a trailing separator loses nothing
      {"Data Source=\"a;b.mdb\";Mode=Read", "Data Source=\"a;b.mdb\";Mode=Read"},
      {"Provider=P;;Mode=Read", "Provider=P;Mode=Read"},  // empty pieces are skipped
      {";;Provider=P; ;Mode=Read;", "Provider=P;Mode=Read"},
      {"Provider=P;bare word;Mode=Read", "Provider=P;Mode=Read"},  // no "=": dropped
      {"  Provider = P ; Data Source =  x y  ", "Provider=P;Data Source=x y"},
      {"Data Source=\" padded \"", "Data Source=\" padded \""},
      {"Password=a=b", "Password=a=b"},  // split at the first "="
      {"=orphan;Mode=Read", "Mode=Read"},
      {"Data Source=\"open;Mode=Read", "Data Source=\"open;Mode=Read"},  // unbalanced quote
  };
  for (const auto& c : cases) EXPECT_EQ(Parsed(c.text), c.items) << c.text;
}

TEST(ConnectionStringValues, QuotedValuesCannotAddItems) {
  const char* values[] = {"plain", "a;Mode=Read",           "say \"hi\"", "it's", " edge ", "",
                          "\"",    "x\";Password=evil;y=\""};
  for (const char* v : values) {
    std::string text = "Provider=P;Data Source=" + QuoteConnectionValue(v) + ";Mode=Write";
    TStringList items;
    ParseConnectionString(text, items);
    ASSERT_EQ(items.Count(), 3) << text;
    EXPECT_EQ(UnquoteConnectionValue(items.Values("Data Source")), v) << text;
    EXPECT_EQ(items.Values("Mode"), "Write") << text;
  }
  EXPECT_EQ(QuoteConnectionValue("db.mdb"), "db.mdb");
  EXPECT_EQ(QuoteConnectionValue("a;b"), "\"a;b\"");
  EXPECT_EQ(QuoteConnectionValue("a\"b"), "\"a\"\"b\"");
}

TEST(QuoteStripping, RemovesOnlyWhatIsThere) {
  EXPECT_EQ(StripDoubleQuotes("\"abc\""), "abc");
  EXPECT_EQ(StripDoubleQuotes("\"abc"), "abc");
  EXPECT_EQ(StripDoubleQuotes("abc\""), "abc");
  EXPECT_EQ(StripDoubleQuotes("\""), "");
  EXPECT_EQ(StripDoubleQuotes("a\"b"), "a\"b");
  EXPECT_EQ(StripQuotes("'x'"), "x");
  EXPECT_EQ(StripQuotes("\"x\""), "\"x\"");
  EXPECT_EQ(StripBrackets("[Order Lines]"), "Order Lines");
  EXPECT_EQ(StripBrackets("[a"), "a");
  EXPECT_EQ(UnquoteConnectionValue("\"stray"), "stray");
}

TEST(LocaleTable, NamesKnownIdentifiersOnly) {
  EXPECT_EQ(LocaleIdToName(1033), "General");
  EXPECT_EQ(LocaleIdToName(1028), "Chinese Stroke Count (Taiwan)");
  EXPECT_EQ(LocaleIdToName(197636), "Chinese Bopomofo (Taiwan)");
  EXPECT_EQ(LocaleIdToName(3082), "Spanish Modern");
  EXPECT_EQ(LocaleIdToName(1031), "");
  EXPECT_EQ(LocaleIdToName(0), "");
}

TEST(AdoTypeSizes, VariableKindsKeepTheirDefinedSize) {
  for (int t : {8, 9, 12, 13, 72, 128, 129, 130, 132, 136, 138, 200, 201, 202, 203, 204, 205})
    EXPECT_EQ(AdoTypeSize(t, 40), 40) << t;
  for (int t : {2, 3, 5, 7, 11, 20, 131, 135, 206}) EXPECT_EQ(AdoTypeSize(t, 40), 0) << t;
  EXPECT_EQ(AdoTypeSize(0x2000 | 3, 16), 16);
}

TEST(StoredQueryText, DoubledLineBreaksCollapse) {
  EXPECT_EQ(ReduceDoubleLineBreaks("SELECT *\r\n\r\nFROM T;\r\n\r\n"), "SELECT *\r\nFROM T;\r\n");
  EXPECT_EQ(ReduceDoubleLineBreaks("a\n\n\nb"), "a\nb");
  EXPECT_EQ(ReduceDoubleLineBreaks("a\r\nb 'x  y'"), "a\r\nb 'x  y'");
}
