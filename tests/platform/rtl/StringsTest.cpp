#include "platform/rtl/Strings.h"

#include <gtest/gtest.h>

TEST(StringsText, JoinsEveryLineWithCrLf) {
  TStringList l;
  l.Add("a");
  l.Add("");
  l.Add("b");
  EXPECT_EQ(l.Text(), "a\r\n\r\nb\r\n");
}
