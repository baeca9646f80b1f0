// Literal wildcards in LIKE patterns: one character between brackets stands for
// itself, so a search text with %, *, [ in it can be matched exactly.
#include <gtest/gtest.h>

#include "platform/ado/Criteria.h"

using namespace Ado;

TEST(LikeEscapeTest, BracketedCharactersMatchThemselves) {
  struct Case {
    const char* Text;
    const char* Pattern;
    bool Match;
  } Cases[] = {
      {"100%", "%100[%]%", true},
      {"1000", "%100[%]%", false},
      {"a*b", "%a[*]b%", true},
      {"aXb", "%a[*]b%", false},
      {"a_b", "%a[_]b%", true},
      {"a?b", "a[?]b", true},
      {"x[y", "%[[]y%", true},
      {"x]y", "%[]]y%", true},
      {"[abc]", "[abc]", true},  // not a one-character group: ordinary brackets
      {"b", "[abc]", false},
      {"a[", "a[", true},  // an unclosed bracket is ordinary
      {"ab]", "ab]", true},
      {"%", "[%]", true},
      {"", "[%]", false},
      {"50%OFF", "50[%]%", true},
      {"50% OFF", "%[%] off", true},  // folding still applies
      {"a%%b", "a[%][%]b", true},
      {"a%b", "a[%][%]b", false},
  };
  for (const Case& K : Cases) {
    EXPECT_EQ(LikeMatch(K.Text, K.Pattern), K.Match) << K.Text << " LIKE " << K.Pattern;
    EXPECT_EQ(LikePattern(K.Pattern).Matches(K.Text), K.Match) << K.Pattern;
  }
}

TEST(LikeEscapeTest, EscapedPatternsWorkThroughTheCriteriaLanguage) {
  Criteria C = Criteria::Parse("Files LIKE '%x[%]'' OR ''a''=''a%'");
  C.Bind([](const std::string&) { return 0; });
  auto Row = [&](const char* Text) {
    Variant V(Text);
    return C.MatchesRef([&](int) -> const Variant& { return V; });
  };
  EXPECT_TRUE(Row("one x%' OR 'a'='a two"));
  EXPECT_FALSE(Row("x' OR 'a'='a"));
  EXPECT_FALSE(Row("anything"));
}
