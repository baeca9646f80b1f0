/*
 * Checks the number parsing, number formatting, text helpers and printf-like Format of SysUtils
 * against fixed inputs and results. The tests share no state, and each builds its own settings
 * where the separators matter. Refusals are checked in both styles: the Try functions answer
 * false, while the plain ones throw EConvertError.
 */
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

TEST(SysUtilsIntegers, ParsesDecimalAndHexAndRefusesTheRest) {
  // Hex input fills all 32 bits, so $FFFFFFFF is read as the bit pattern of -1, while decimal
  // 2147483648 is out of range and refused. The lowest int is written as -2147483647 - 1 because
  // 2147483648 does not fit an int literal.
  const struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"0", true, 0},
      {"-12", true, -12},
      {"+7", true, 7},
      {"$FF", true, 255},
      {"0x10", true, 16},
      {"$FFFFFFFF", true, -1},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"1.0", false, 0},
      {"abc", false, 0},
      {"-", false, 0},
      {"$", false, 0},
  };
  for (const auto& c : cases) {
    int v = 12345;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  try {
    StrToInt("x1");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
  }
  EXPECT_EQ(StrToIntDef("zz", 5), 5);
}

TEST(SysUtilsFloats, UseTheSettingsDecimalSeparator) {
  TFormatSettings comma = InvariantFormatSettings();
  comma.DecimalSeparator = ',';
  comma.ThousandSeparator = '.';
  EXPECT_EQ(FloatToStr(12.5, comma), "12,5");
  EXPECT_EQ(FloatToStr(0.1, comma), "0,1");
  EXPECT_EQ(FloatToStr(1e20), "1E20");
  EXPECT_EQ(FloatToStr(1.5e-7), "1.5E-7");
  EXPECT_EQ(FloatToStr(-3), "-3");
  EXPECT_DOUBLE_EQ(StrToFloat("12,5", comma), 12.5);
  double v;
  EXPECT_FALSE(TryStrToFloat("12.5", v, comma));  // the other separator is not a number
  EXPECT_FALSE(TryStrToFloat("inf", v));
  EXPECT_FALSE(TryStrToFloat("", v));
  // Blanks around a float are accepted, whereas the integer parser refuses " 1" and "1 ".
  EXPECT_TRUE(TryStrToFloat(" -1.25E2 ", v));
  EXPECT_DOUBLE_EQ(v, -125);
  EXPECT_EQ(FloatToStrFixed(1234567.891, 2, true, comma), "1.234.567,89");
  EXPECT_THROW(StrToFloat("1..2"), EConvertError);
}

TEST(SysUtilsText, FoldsAsciiOnlyAndCountsFromOne) {
  EXPECT_EQ(UpperCase("abc\xC3\xA9z"), "ABC\xC3\xA9Z");  // UTF-8 bytes unchanged
  EXPECT_TRUE(SameText("Docs", "DOCS"));
  EXPECT_FALSE(SameText("Docs", "Doc"));
  EXPECT_LT(CompareText("a", "B"), 0);
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
  EXPECT_EQ(Pos("b", "abcb"), 2);
  // The search starts at position 3 and so skips the b at 2, but the result still counts from the
  // start of the string.
  EXPECT_EQ(PosEx("b", "abcb", 3), 4);
  EXPECT_EQ(Pos("", "abc"), 0);
  EXPECT_EQ(Copy("abcdef", 2, 3), "bcd");
  EXPECT_EQ(Copy("abc", 3, 10), "c");
  EXPECT_EQ(Copy("abc", 4, 1), "");
  EXPECT_EQ(StringReplace("aXbxc", "x", "-", rfReplaceAll | rfIgnoreCase), "a-b-c");
  EXPECT_EQ(StringReplace("aXbxc", "x", "-", rfReplaceAll), "aXb-c");
  EXPECT_EQ(StringReplace("xx", "x", "y", 0), "yx");
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(DequotedStr("'it''s'"), "it's");
}

TEST(SysUtilsFormat, HandlesTheDirectivesInUse) {
  EXPECT_EQ(Format("%d files, %s", {3, "done"}), "3 files, done");
  // A dot without digits means no decimals: 42.4 gives "42", and 5.6 rounds to "6", which the
  // width of 2 pads to " 6".
  EXPECT_EQ(Format("%2.f%%", {42.4}), "42%");
  EXPECT_EQ(Format("%2.f%%", {5.6}), " 6%");
  EXPECT_EQ(Format("%x|%.8X", {255, 48879}), "ff|0000BEEF");
  EXPECT_EQ(Format("%-4s|%4d", {"ab", 7}), "ab  |   7");
  EXPECT_EQ(Format("%1:s %0:s", {"a", "b"}), "b a");
  // The precision counts digits only, so the sign comes on top of the three.
  EXPECT_EQ(Format("%.3d", {-5}), "-005");
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s %s", {"one"}), EConvertError);
  EXPECT_THROW(Format("50%", {}), EConvertError);
}
