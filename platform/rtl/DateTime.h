// Dates and times: TDateTime counts days since 1899-12-30, its fraction the time
// of day (for days before the epoch the fraction still counts forward: -1.25 is
// 1899-12-29 06:00). Time stamps count days since 0001-01-01 plus one and
// milliseconds since midnight. DOS date-times pack a local date from 1980.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/rtl/FormatSettings.h"

using TDateTime = double;

constexpr int DateDelta = 693594;  // time-stamp day number of 1899-12-30
constexpr int64_t MSecsPerDay = 86400000;

struct TTimeStamp {
  int Time = 0;  // milliseconds since midnight
  int Date = 0;  // one plus days since 0001-01-01
};

bool IsLeapYear(int Year);
int DaysInMonth(int Year, int Month);

// Invalid parts raise EConvertError "Invalid argument to date encode" / "... time
// encode"; the Try forms answer false instead.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time);
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec);
// Joins a date and a time of day the way the fraction rule above wants.
TDateTime ComposeDateTime(TDateTime Date, TDateTime Time);
void DecodeDate(TDateTime DateTime, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime DateTime, int& Hour, int& Min, int& Sec, int& MSec);
void DecodeDateTime(TDateTime DateTime, int& Year, int& Month, int& Day, int& Hour, int& Min,
                    int& Sec, int& MSec);
int DayOfWeek(TDateTime DateTime);  // 1 Sunday .. 7 Saturday
TDateTime DateOf(TDateTime DateTime);
TDateTime TimeOf(TDateTime DateTime);

TDateTime Now();
TDateTime Date();
TDateTime Time();

// Whether DateTime is a number within the years 1..9999, the dates a time stamp holds.
bool IsValidDateTime(TDateTime DateTime);
// A DateTime that is not valid raises EConvertError.
TTimeStamp DateTimeToTimeStamp(TDateTime DateTime);
// Raises EConvertError for a stamp with a day below 1 or a time outside the day.
TDateTime TimeStampToDateTime(const TTimeStamp& TimeStamp);
int64_t TimeStampToMSecs(const TTimeStamp& TimeStamp);
TTimeStamp MSecsToTimeStamp(int64_t MSecs);

// Local time conversions with the C library's time zone.
TDateTime UnixToDateTime(time_t T);
time_t DateTimeToUnix(TDateTime DateTime);

// DOS date-time: high word date (year-1980, month, day), low word time (hours,
// minutes, seconds / 2). Invalid packed values answer false.
bool TryFileDateToDateTime(uint32_t FileDate, TDateTime& DateTime);
uint32_t DateTimeToFileDate(TDateTime DateTime);

// Pattern letters: c, d, dd, ddd, dddd, ddddd, dddddd, m, mm, mmm, mmmm (minutes
// right after an hour), yy, yyyy, h, hh, n, nn, s, ss, z, zzz, t, tt, am/pm, a/p,
// ampm, "/" date separator, ":" time separator, 'quoted' and "quoted" text.
std::string FormatDateTime(std::string_view Format, TDateTime DateTime,
                           const TFormatSettings& S = FormatSettings());
// Short date, a blank and the long time; the time is left out at exactly midnight.
std::string DateTimeToStr(TDateTime DateTime, const TFormatSettings& S = FormatSettings());
std::string DateToStr(TDateTime DateTime, const TFormatSettings& S = FormatSettings());
std::string TimeToStr(TDateTime DateTime, const TFormatSettings& S = FormatSettings());

// Parse text written in the settings' short date order (and a time with optional
// seconds, milliseconds and AM/PM). Failures raise EConvertError
// "'<text>' is not a valid date" / "... time" / "... date and time".
bool TryStrToDate(std::string_view S, TDateTime& Value,
                  const TFormatSettings& FS = FormatSettings());
bool TryStrToTime(std::string_view S, TDateTime& Value,
                  const TFormatSettings& FS = FormatSettings());
bool TryStrToDateTime(std::string_view S, TDateTime& Value,
                      const TFormatSettings& FS = FormatSettings());
TDateTime StrToDate(std::string_view S, const TFormatSettings& FS = FormatSettings());
TDateTime StrToTime(std::string_view S, const TFormatSettings& FS = FormatSettings());
TDateTime StrToDateTime(std::string_view S, const TFormatSettings& FS = FormatSettings());
