/*
 * Checks the string list: text splitting and joining, name=value lookup, sorted insertion, data
 * attached to lines, change events and delimited text. Most cases build a list and compare its
 * whole content, often through a bracketed rendering. Sorting, duplicate handling and update
 * blocks are switched on per list and change what later calls do.
 */
#include "platform/rtl/Strings.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

namespace {

// The brackets make empty lines visible: no lines gives an empty result, while one empty line
// gives [].
std::string Joined(const TStringList& L) {
  std::string r;
  for (int i = 0; i < L.Count(); ++i) r += "[" + L[i] + "]";
  return r;
}

}  // namespace

TEST(StringsText, JoinsEveryLineWithCrLf) {
  TStringList l;
  EXPECT_EQ(l.Text(), "");
  l.Add("a");
  l.Add("");
  l.Add("b");
  EXPECT_EQ(l.Text(), "a\r\n\r\nb\r\n");
}

TEST(StringsText, SplitsAtCrLfCrOrLf) {
  // A final line break ends the last line without starting another, so a followed by CR LF is one
  // line, and only a second break adds an empty one.
  const struct {
    const char* text;
    const char* lines;
  } cases[] = {
      {"", ""},
      {"a", "[a]"},
      {"a\r\n", "[a]"},
      {"a\r\nb", "[a][b]"},
      {"a\nb\rc\r\nd", "[a][b][c][d]"},
      {"a\n\nb", "[a][][b]"},
      {"\r\n", "[]"},
      {"a\r\n\r\n", "[a][]"},
      {"a\n\r", "[a][]"},  // LF then a lone CR: two breaks
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetText(c.text);
    EXPECT_EQ(Joined(l), c.lines) << "text: " << testing::PrintToString(std::string(c.text));
  }
}

TEST(StringsNameValue, LooksUpNamesIgnoringCaseAndRemovesEmptyValues) {
  TStringList l;
  l.SetText("Provider=X\r\nData Source=a=b.mdb\r\nnovalue\r\n");
  EXPECT_EQ(l.Values("data source"), "a=b.mdb");  // only the first "=" separates
  EXPECT_EQ(l.Names(1), "Data Source");
  EXPECT_EQ(l.ValueFromIndex(1), "a=b.mdb");
  EXPECT_EQ(l.Values("novalue"), "");
  EXPECT_EQ(l.IndexOfName("NOVALUE"), -1);
  EXPECT_EQ(l.Names(2), "");
  // The line is replaced where it stands and takes the new spelling of the name; an unknown name
  // is appended instead.
  l.SetValues("PROVIDER", "Y");
  EXPECT_EQ(l[0], "PROVIDER=Y");
  l.SetValues("New", "1");
  EXPECT_EQ(l[3], "New=1");
  // An empty value deletes the line, taking the count from 4 to 3.
  l.SetValues("provider", "");
  EXPECT_EQ(l.IndexOfName("Provider"), -1);
  EXPECT_EQ(l.Count(), 3);
}

TEST(StringsSorted, OrdersIgnoringCaseAndHandlesDuplicatesByMode) {
  TStringList l;
  l.SetSorted(true);
  for (const char* s : {"b", "A", "c", "a", "B"}) l.Add(s);
  EXPECT_EQ(Joined(l), "[A][b][c]");  // duplicates ignored, first one kept
  int i = -1;
  EXPECT_TRUE(l.Find("C", i));
  EXPECT_EQ(i, 2);
  EXPECT_FALSE(l.Find("bb", i));
  // On a miss the index is where the line would be inserted: bb belongs between b and c, at 2.
  EXPECT_EQ(i, 2);
  // A chosen position could break the order, so a sorted list refuses Insert.
  EXPECT_THROW(l.Insert(0, "x"), EListError);

  TStringList acc;
  acc.SetSorted(true);
  acc.SetDuplicates(dupAccept);
  for (const char* s : {"b", "a", "B"}) acc.Add(s);
  EXPECT_EQ(Joined(acc), "[a][b][B]");  // equal lines keep insertion order

  TStringList err;
  err.SetSorted(true);
  err.SetDuplicates(dupError);
  err.Add("x");
  EXPECT_THROW(err.Add("X"), EListError);
}

TEST(StringsObjects, KeepsDataAlongsideLinesAndReportsBadIndexes) {
  TStringList l;
  l.AddData("one", 1);
  l.AddData("two", -1);
  // Inserting moves the attached data along with the lines, so the values become 0, 1, -1.
  l.Insert(0, "zero");
  EXPECT_EQ(l.Data(0), 0);
  EXPECT_EQ(l.Data(2), -1);
  l.Delete(0);
  EXPECT_EQ(l.Data(0), 1);
  EXPECT_THROW(l.Strings(2), EListError);
  EXPECT_THROW(l.Delete(-1), EListError);
}

TEST(StringsChange, FiresOncePerUpdateBlock) {
  TStringList l;
  int changes = 0;
  l.OnChange = [&](TObject*) { ++changes; };
  l.Add("a");
  EXPECT_EQ(changes, 1);
  // The three changes inside the block are held back and reported as one event by EndUpdate.
  l.BeginUpdate();
  l.Add("b");
  l.Add("c");
  l.Delete(0);
  EXPECT_EQ(changes, 1);
  l.EndUpdate();
  EXPECT_EQ(changes, 2);
  l.SetText("x\r\ny");
  EXPECT_EQ(changes, 3);
}

TEST(StringsDelimited, QuotesAndSplitsBack) {
  TStringList l;
  l.Add("plain");
  l.Add("with,comma");
  l.Add("say \"hi\"");
  l.Add("");
  std::string t = l.CommaText();
  // Quotes inside a quoted item are doubled, and the final comma stands for the empty last line,
  // which must survive the way back.
  EXPECT_EQ(t, "plain,\"with,comma\",\"say \"\"hi\"\"\",");
  TStringList back;
  back.SetCommaText(t);
  EXPECT_TRUE(back.Equals(l)) << Joined(back);
}
