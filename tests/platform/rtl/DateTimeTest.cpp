/*
 * Checks the date and time routines: calendar encoding, time stamps, formatting, parsing and
 * packed file dates. A date-time is a double whose whole part counts days from 1899-12-30 and
 * whose fraction is the time of day. Most groups convert in both directions, so a mistake on one
 * side shows up against fixed numbers or the other side. Text tests carry their own format
 * settings instead of relying on the machine's locale.
 */
#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/Exceptions.h"

TEST(DateTimeEncode, CountsDaysFromTheEpochBothWays) {
  const struct {
    int y, m, d;
    double value;
  } cases[] = {
      {1899, 12, 30, 0},    {1899, 12, 31, 1},  {1899, 12, 29, -1},      {1900, 1, 1, 2},
      {2000, 2, 29, 36585}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDate(c.y, c.m, c.d), c.value) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    DecodeDate(c.value, y, m, d);
    // Packing year, month and day into one number, such as 20000229, compares all three at once.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.value;
  }
}

TEST(DateTimeEncode, RefusesInvalidParts) {
  // Covers both leap year rules: 2001 is not divisible by 4, and 1900 is a century not divisible
  // by 400. The others step just outside the range of a year, month or day.
  const int bad[][3] = {{2001, 2, 29}, {1900, 2, 29}, {2000, 13, 1}, {2000, 0, 1},
                        {2000, 4, 31}, {0, 1, 1},     {10000, 1, 1}, {2000, 1, 0}};
  for (const auto& b : bad) {
    TDateTime d;
    EXPECT_FALSE(TryEncodeDate(b[0], b[1], b[2], d)) << b[0] << "-" << b[1] << "-" << b[2];
  }
  EXPECT_THROW(EncodeDate(2001, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
}

TEST(DateTimeTimeStamp, KeepsTheForwardFractionBeforeTheEpoch) {
  // -1.25 is 1899-12-29 06:00: the day counts back, the time of day forward.
  const struct {
    double value;
    int date, time;
  } cases[] = {
      {0, 693594, 0},
      {0.5, 693594, 43200000},
      {-1.25, 693593, 21600000},
      {-0.25, 693594, 21600000},
      {1.75, 693595, 64800000},
      {-693593, 1, 0},
  };
  for (const auto& c : cases) {
    TTimeStamp ts = DateTimeToTimeStamp(c.value);
    EXPECT_EQ(ts.Date, c.date) << c.value;
    EXPECT_EQ(ts.Time, c.time) << c.value;
  }
  EXPECT_DOUBLE_EQ(TimeStampToDateTime({21600000, 693593}), -1.25);
  EXPECT_DOUBLE_EQ(TimeStampToDateTime({43200000, 693595}), 1.5);
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  int h, n, s, ms;
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(h, 6);

  TTimeStamp ts = DateTimeToTimeStamp(EncodeDateTime(2020, 5, 17, 13, 14, 15, 16));
  EXPECT_EQ(MSecsToTimeStamp(TimeStampToMSecs(ts)).Date, ts.Date);
  EXPECT_EQ(MSecsToTimeStamp(TimeStampToMSecs(ts)).Time, ts.Time);
  // Days start at 1, and a day's last millisecond is 86399999, so each of these three stamps is
  // just out of range.
  EXPECT_THROW(TimeStampToDateTime({0, 0}), EConvertError);
  EXPECT_THROW(TimeStampToDateTime({-1, 5}), EConvertError);
  EXPECT_THROW(TimeStampToDateTime({86400000, 5}), EConvertError);
}

// Values no time stamp can hold (a damaged file's, say) are refused before the
// milliseconds are counted: they would overflow 64 bits.
TEST(DateTimeTimeStamp, RefusesValuesOutsideTheYearsItHolds) {
  // The last two values are the day before 0001-01-01 and the day after 9999-12-31.
  for (double Bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, -693594.0, 2958466.0}) {
    EXPECT_FALSE(IsValidDateTime(Bad)) << Bad;
    EXPECT_THROW(DateTimeToTimeStamp(Bad), EConvertError) << Bad;
  }
  // -693593.5 is below the number for 0001-01-01 yet valid: the fraction counts forward, so it
  // means noon on that day. A plain comparison with the lower bound would refuse it.
  for (double Good : {-693593.5, EncodeDate(1, 1, 1), EncodeDate(9999, 12, 31) + 0.999}) {
    EXPECT_TRUE(IsValidDateTime(Good)) << Good;
    EXPECT_NO_THROW(DateTimeToTimeStamp(Good)) << Good;
  }
}

TEST(DateTimeText, DefaultFormLeavesOutMidnight) {
  TFormatSettings fs = InvariantFormatSettings();
  fs.ShortDateFormat = "d/m/yyyy";
  // The slash in a format stands for this separator, so d/m/yyyy prints 5.3.2024.
  fs.DateSeparator = '.';
  fs.LongTimeFormat = "hh:nn:ss";
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5), fs), "5.3.2024");
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2024, 3, 5, 7, 8, 9, 0), fs), "5.3.2024 07:08:09");
  EXPECT_EQ(
      FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", EncodeDateTime(1999, 12, 31, 23, 59, 58, 7), fs),
      "1999-12-31 23:59:58.007");
  // Right after an hour, mm means minutes rather than month, and am/pm switches the hour to the
  // 12-hour clock.
  EXPECT_EQ(FormatDateTime("h:mm am/pm", EncodeTime(13, 5, 0, 0), fs), "1:05 pm");
  EXPECT_EQ(FormatDateTime("'at' hh\"h\"", EncodeTime(9, 0, 0, 0), fs), "at 09h");
  EXPECT_EQ(FormatDateTime("ddd mmm", EncodeDate(2024, 3, 5), fs), "Tue Mar");
}

TEST(DateTimeText, ParsesInTheSettingsOrder) {
  TFormatSettings fs = InvariantFormatSettings();
  fs.ShortDateFormat = "dd/mm/yyyy";
  fs.DateSeparator = '.';
  EXPECT_DOUBLE_EQ(StrToDate("31.12.1999", fs), EncodeDate(1999, 12, 31));
  EXPECT_DOUBLE_EQ(StrToDateTime("1.2.2003 10:20:30", fs),
                   EncodeDateTime(2003, 2, 1, 10, 20, 30, 0));
  EXPECT_DOUBLE_EQ(StrToTime("10:20 PM", fs), EncodeTime(22, 20, 0, 0));
  // 12 AM is hour 0, and the .5 is a fraction of a second, giving 500 milliseconds.
  EXPECT_DOUBLE_EQ(StrToTime("12:00:01.5 AM", fs), EncodeTime(0, 0, 1, 500));
  EXPECT_THROW(StrToDate("31.02.1999", fs), EConvertError);
  // Refused because the text uses dashes while the settings ask for dots.
  EXPECT_THROW(StrToDate("1999-12-31", fs), EConvertError);
  EXPECT_THROW(StrToTime("25:00", fs), EConvertError);
  TFormatSettings us = InvariantFormatSettings();
  EXPECT_DOUBLE_EQ(StrToDate("12/31/1999", us), EncodeDate(1999, 12, 31));
}

TEST(DateTimeDos, PacksAndClampsToTheFormatsRange) {
  // The packed form keeps seconds in steps of two, so an even 44 survives the round trip exactly.
  TDateTime dt = EncodeDateTime(2010, 6, 15, 10, 30, 44, 0);
  uint32_t packed = DateTimeToFileDate(dt);
  TDateTime back;
  ASSERT_TRUE(TryFileDateToDateTime(packed, back));
  EXPECT_DOUBLE_EQ(back, dt);
  // Dates outside the packed range move to its nearest end: 1975 becomes the start of 1980, and
  // 2200 the last even second of 2107.
  ASSERT_TRUE(TryFileDateToDateTime(DateTimeToFileDate(EncodeDate(1975, 1, 1)), back));
  EXPECT_DOUBLE_EQ(back, EncodeDate(1980, 1, 1));
  ASSERT_TRUE(TryFileDateToDateTime(DateTimeToFileDate(EncodeDate(2200, 1, 1)), back));
  EXPECT_DOUBLE_EQ(back, EncodeDateTime(2107, 12, 31, 23, 59, 58, 0));
  EXPECT_FALSE(TryFileDateToDateTime(0, back));  // month 0, day 0
}
