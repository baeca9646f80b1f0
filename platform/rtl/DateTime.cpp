/*
 * Converts between TDateTime, a double counting days with the time of day as its fraction, and
 * calendar parts, text, timestamps, Unix time and packed file dates. Decoding goes through
 * DateTimeToTimeStamp, which checks the range and rounds to whole milliseconds; encoding from
 * calendar parts goes through TryEncodeDate and TryEncodeTime. Formatting walks a pattern, and
 * date parsing takes its field order from the short date pattern, both steered by the
 * TFormatSettings passed in. The Try functions report bad input by returning false, while their
 * plain counterparts raise EConvertError.
 */
#include "platform/rtl/DateTime.h"

#include <sys/time.h>

#include <cctype>
#include <cmath>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The row is picked by IsLeapYear; column 0 is padding so that months index as 1 to 12.
const int kDays[2][13] = {{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                          {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Day number (0001-01-01 is 1) to year, month, day.
void DecodeDayNumber(int T, int& Year, int& Month, int& Day) {
  if (T <= 0) {
    Year = Month = Day = 0;
    return;
  }
  // Days in 1, 4, 100 and 400 years: 365, 1461, 36524 and 146097. The day count is split by the
  // largest cycle first.
  constexpr int D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
  --T;
  int y = 1;
  y += (T / D400) * 400;
  T %= D400;
  int i = T / D100, d = T % D100;
  // Only the last day of a 400-year cycle gives 4 here, because the fourth century is a day
  // longer. It is put back into that century: for 2000-12-31 the remainder 146096 splits into 4
  // and 0, which becomes 3 and 36524.
  if (i == 4) {
    --i;
    d += D100;
  }
  y += i * 100;
  i = d / D4;
  d %= D4;
  y += i * 4;
  i = d / D1;
  d %= D1;
  // The same correction for day 366 of a leap year, which would otherwise count as the first day
  // of a fifth year.
  if (i == 4) {
    --i;
    d += D1;
  }
  y += i;
  const int* table = kDays[IsLeapYear(y)];
  int m = 1;
  while (d >= table[m]) {
    d -= table[m];
    ++m;
  }
  Year = y;
  Month = m;
  Day = d + 1;
}

std::string Pad(int V, int Width) {
  std::string s = std::to_string(V);
  if (static_cast<int>(s.size()) < Width) s.insert(0, static_cast<size_t>(Width) - s.size(), '0');
  return s;
}

bool StartsNoCase(std::string_view text, size_t at, std::string_view word) {
  return text.size() - at >= word.size() && SameText(text.substr(at, word.size()), word);
}

void AppendFormatted(std::string& out, std::string_view f, TDateTime dt, const TFormatSettings& S,
                     int depth);

// True when the pattern holds an AM/PM designator, which switches hours to a
// 12-hour clock.
bool HasAmPm(std::string_view f) {
  char quote = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    // Quoted text is skipped, so a designator inside a literal does not change the clock.
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if (StartsNoCase(f, i, "am/pm") || StartsNoCase(f, i, "a/p") || StartsNoCase(f, i, "ampm"))
      return true;
  }
  return false;
}

void AppendFormatted(std::string& out, std::string_view f, TDateTime dt, const TFormatSettings& S,
                     int depth) {
  // A settings pattern may itself contain "c", "t" or "ddddd" and lead back to itself; the limit
  // ends that recursion.
  if (depth > 2) return;
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  const bool twelve = HasAmPm(f);
  // Makes "m" mean minutes after an hour: in "hh:mm" the separator leaves the flag set, while in
  // "yyyy-mm" it is false and the month is written.
  bool lastWasHour = false;
  size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t run = 1;
    while (i + run < f.size() && std::tolower(static_cast<unsigned char>(f[i + run])) == lc &&
           std::isalpha(c))
      ++run;
    switch (lc) {
      case '\'':
      case '"': {
        size_t end = f.find(c, i + 1);
        if (end == std::string_view::npos) end = f.size();
        out.append(f.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      case '/':
        out += S.DateSeparator;
        i += 1;
        continue;
      case ':':
        out += S.TimeSeparator;
        i += 1;
        continue;
      case 'c':
        AppendFormatted(out, S.ShortDateFormat, dt, S, depth + 1);
        if (TimeOf(dt) != 0) {
          out += ' ';
          AppendFormatted(out, S.LongTimeFormat, dt, S, depth + 1);
        }
        i += run;
        continue;
      case 'y':
        // One or two letters give 2005 as "05"; three or more give "2005".
        out += run <= 2 ? Pad(y % 100, 2) : Pad(y, 4);
        i += run;
        lastWasHour = false;
        continue;
      case 'd': {
        int wd = DayOfWeek(dt) - 1;
        if (run == 1)
          out += std::to_string(d);
        else if (run == 2)
          out += Pad(d, 2);
        else if (run == 3)
          out += S.ShortDayNames[wd];
        else if (run == 4)
          out += S.LongDayNames[wd];
        else if (run == 5)
          AppendFormatted(out, S.ShortDateFormat, dt, S, depth + 1);
        else
          AppendFormatted(out, S.LongDateFormat, dt, S, depth + 1);
        i += run;
        lastWasHour = false;
        continue;
      }
      case 'm':
        // Three or more letters stay a month name even after an hour.
        if (lastWasHour && run <= 2) {
          out += run == 1 ? std::to_string(mi) : Pad(mi, 2);
        } else if (run == 1) {
          out += std::to_string(mo);
        } else if (run == 2) {
          out += Pad(mo, 2);
        } else if (run == 3) {
          out += S.ShortMonthNames[mo - 1];
        } else {
          out += S.LongMonthNames[mo - 1];
        }
        i += run;
        lastWasHour = false;
        continue;
      case 'h': {
        int hh = h;
        if (twelve) {
          // On a 12-hour clock 0 and 12 both show as 12, and 13 shows as 1.
          hh = h % 12;
          if (hh == 0) hh = 12;
        }
        out += run == 1 ? std::to_string(hh) : Pad(hh, 2);
        i += run;
        lastWasHour = true;
        continue;
      }
      case 'n':
        out += run == 1 ? std::to_string(mi) : Pad(mi, 2);
        i += run;
        lastWasHour = false;
        continue;
      case 's':
        out += run == 1 ? std::to_string(s) : Pad(s, 2);
        i += run;
        lastWasHour = false;
        continue;
      case 'z':
        out += run >= 3 ? Pad(ms, 3) : std::to_string(ms);
        i += run;
        continue;
      case 't':
        AppendFormatted(out, run == 1 ? S.ShortTimeFormat : S.LongTimeFormat, dt, S, depth + 1);
        i += run;
        continue;
      case 'a':
        if (StartsNoCase(f, i, "am/pm")) {
          std::string w = h < 12 ? "am" : "pm";
          // The case of the pattern's first letter sets the case of the output: "AM/PM" gives
          // "PM", "am/pm" gives "pm".
          out += std::isupper(static_cast<unsigned char>(f[i])) ? UpperCase(w) : w;
          i += 5;
        } else if (StartsNoCase(f, i, "a/p")) {
          std::string w = h < 12 ? "a" : "p";
          out += std::isupper(static_cast<unsigned char>(f[i])) ? UpperCase(w) : w;
          i += 3;
        } else if (StartsNoCase(f, i, "ampm")) {
          out += h < 12 ? S.TimeAMString : S.TimePMString;
          i += 4;
        } else {
          out += c;
          ++i;
        }
        continue;
      default:
        out += c;
        ++i;
        continue;
    }
  }
}

// Splits "12/31/1999" at any of the given separators into numbers.
bool SplitNumbers(std::string_view s, std::string_view seps, std::vector<int>& parts,
                  std::vector<int>* widths = nullptr) {
  parts.clear();
  size_t i = 0;
  while (i <= s.size()) {
    size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    // Refuses an empty part, which also covers empty text and a trailing separator. The nine-digit
    // limit keeps stoi within int.
    if (i == start || i - start > 9) return false;
    parts.push_back(std::stoi(std::string(s.substr(start, i - start))));
    if (widths) widths->push_back(static_cast<int>(i - start));
    if (i == s.size()) return true;
    if (seps.find(s[i]) == std::string_view::npos) return false;
    ++i;
  }
  return false;
}

}  // namespace

bool IsLeapYear(int Year) {
  return (Year % 4 == 0) && ((Year % 100 != 0) || (Year % 400 == 0));
}

int DaysInMonth(int Year, int Month) {
  if (Month < 1 || Month > 12) return 0;
  return kDays[IsLeapYear(Year)][Month];
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
      Day > DaysInMonth(Year, Month))
    return false;
  const int* table = kDays[IsLeapYear(Year)];
  // Day becomes the day of the year; the whole years before it add 365 days each plus their leap
  // days. For 2000-01-01 that is 729635 + 499 - 19 + 4 + 1 = 730120, from which DateDelta is taken
  // to reach the TDateTime origin.
  for (int m = 1; m < Month; ++m) Day += table[m];
  int i = Year - 1;
  Date = static_cast<double>(i * 365 + i / 4 - i / 100 + i / 400 + Day - DateDelta);
  return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time) {
  if (Hour < 0 || Hour >= 24 || Min < 0 || Min >= 60 || Sec < 0 || Sec >= 60 || MSec < 0 ||
      MSec >= 1000)
    return false;
  // A fraction of a day: 18:00 is 64800000 of 86400000 milliseconds, or 0.75.
  Time = static_cast<double>(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) /
         static_cast<double>(MSecsPerDay);
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime d;
  if (!TryEncodeDate(Year, Month, Day, d)) throw EConvertError("Invalid argument to date encode");
  return d;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime t;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, t))
    throw EConvertError("Invalid argument to time encode");
  return t;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec) {
  return ComposeDateTime(EncodeDate(Year, Month, Day), EncodeTime(Hour, Min, Sec, MSec));
}

TDateTime ComposeDateTime(TDateTime Date, TDateTime Time) {
  double t = std::fabs(Time - std::trunc(Time));
  double d = std::trunc(Date);
  // Before day zero the fraction grows away from zero, so date -1 with time 0.25 is -1.25; adding
  // would give -0.75, which lies on another day.
  return d < 0 ? d - t : d + t;
}

void DecodeDate(TDateTime DateTime, int& Year, int& Month, int& Day) {
  DecodeDayNumber(DateTimeToTimeStamp(DateTime).Date, Year, Month, Day);
}

void DecodeTime(TDateTime DateTime, int& Hour, int& Min, int& Sec, int& MSec) {
  int t = DateTimeToTimeStamp(DateTime).Time;
  Hour = t / 3600000;
  t %= 3600000;
  Min = t / 60000;
  t %= 60000;
  Sec = t / 1000;
  MSec = t % 1000;
}

void DecodeDateTime(TDateTime DateTime, int& Year, int& Month, int& Day, int& Hour, int& Min,
                    int& Sec, int& MSec) {
  DecodeDate(DateTime, Year, Month, Day);
  DecodeTime(DateTime, Hour, Min, Sec, MSec);
}

int DayOfWeek(TDateTime DateTime) {
  int d = DateTimeToTimeStamp(DateTime).Date;
  // Day number 1, 0001-01-01, is a Monday, so the result runs from 1 for Sunday to 7 for Saturday.
  return d % 7 + 1;
}

TDateTime DateOf(TDateTime DateTime) {
  return std::trunc(DateTime);
}

TDateTime TimeOf(TDateTime DateTime) {
  // The timestamp route gives a non-negative time in whole milliseconds, also for dates before day
  // zero.
  TTimeStamp ts = DateTimeToTimeStamp(DateTime);
  return static_cast<double>(ts.Time) / static_cast<double>(MSecsPerDay);
}

TDateTime Now() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm lt;
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &lt);
  // A leap second can report 60, which EncodeTime would refuse with an exception, hence the cap at
  // 59.
  return ComposeDateTime(EncodeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday),
                         EncodeTime(lt.tm_hour, lt.tm_min, std::min(lt.tm_sec, 59),
                                    static_cast<int>(tv.tv_usec / 1000)));
}

TDateTime Date() {
  // Each call reads the clock afresh, so Date() and Time() called in turn may straddle midnight;
  // Now() gives both from one reading.
  return DateOf(Now());
}
TDateTime Time() {
  return TimeOf(Now());
}

bool IsValidDateTime(TDateTime DateTime) {
  // The limits lie just outside 0001-01-01, which is -693593, and 9999-12-31, which is 2958465, so
  // a time on the last day still passes. NaN and infinities fail.
  return std::isfinite(DateTime) && DateTime > -693594.0 && DateTime < 2958466.0;
}

TTimeStamp DateTimeToTimeStamp(TDateTime DateTime) {
  // Anything else would overflow the milliseconds (or be no number at all).
  if (!IsValidDateTime(DateTime))
    throw EConvertError("'" + FloatToStr(DateTime) + "' is not a valid date and time");
  // Rounded once in milliseconds and then split, so that date and time cannot disagree: a time
  // that rounds up to 24:00 carries into the day. For negative values the division truncates
  // toward zero and the sign of the time is dropped, so -1.25 is day -1 at 06:00.
  int64_t ms = std::llround(DateTime * static_cast<double>(MSecsPerDay));
  TTimeStamp r;
  r.Date = static_cast<int>(DateDelta + ms / MSecsPerDay);
  r.Time = static_cast<int>((ms < 0 ? -ms : ms) % MSecsPerDay);
  return r;
}

TDateTime TimeStampToDateTime(const TTimeStamp& TimeStamp) {
  if (TimeStamp.Time < 0 || TimeStamp.Time >= MSecsPerDay || TimeStamp.Date <= 0)
    throw EConvertError("'" + std::to_string(TimeStamp.Date) + "." +
                        std::to_string(TimeStamp.Time) + "' is not a valid timestamp");
  return ComposeDateTime(static_cast<double>(TimeStamp.Date - DateDelta),
                         static_cast<double>(TimeStamp.Time) / static_cast<double>(MSecsPerDay));
}

int64_t TimeStampToMSecs(const TTimeStamp& TimeStamp) {
  return static_cast<int64_t>(TimeStamp.Date) * MSecsPerDay + TimeStamp.Time;
}

TTimeStamp MSecsToTimeStamp(int64_t MSecs) {
  TTimeStamp r;
  r.Date = static_cast<int>(MSecs / MSecsPerDay);
  r.Time = static_cast<int>(MSecs % MSecsPerDay);
  return r;
}

TDateTime UnixToDateTime(time_t T) {
  struct tm lt;
  localtime_r(&T, &lt);
  TDateTime d, t = 0;
  if (!TryEncodeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, d)) return 0;
  TryEncodeTime(lt.tm_hour, lt.tm_min, std::min(lt.tm_sec, 59), 0, t);
  return ComposeDateTime(d, t);
}

time_t DateTimeToUnix(TDateTime DateTime) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(DateTime, y, mo, d, h, mi, s, ms);
  struct tm lt = {};
  lt.tm_year = y - 1900;
  lt.tm_mon = mo - 1;
  lt.tm_mday = d;
  lt.tm_hour = h;
  lt.tm_min = mi;
  lt.tm_sec = s;
  // Lets mktime work out whether daylight saving applies; 0 would claim standard time.
  lt.tm_isdst = -1;
  return mktime(&lt);
}

bool TryFileDateToDateTime(uint32_t FileDate, TDateTime& DateTime) {
  // High word: seven bits of years since 1980, four of month, five of day. Low word: five bits of
  // hour, six of minute, five of seconds halved. The date 2000-01-01 is 0x2821 in the high word.
  // Impossible fields, such as month 0, make the function return false.
  int date = static_cast<int>(FileDate >> 16), time = static_cast<int>(FileDate & 0xFFFF);
  TDateTime d, t;
  if (!TryEncodeDate((date >> 9) + 1980, (date >> 5) & 15, date & 31, d)) return false;
  if (!TryEncodeTime(time >> 11, (time >> 5) & 63, (time & 31) * 2, 0, t)) return false;
  DateTime = d + t;
  return true;
}

uint32_t DateTimeToFileDate(TDateTime DateTime) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(DateTime, y, mo, d, h, mi, s, ms);
  // Clamp to what the format holds rather than writing an invalid value.
  if (y < 1980) return (1u << 5 | 1u) << 16;
  if (y > 2107) return ((127u << 9) | (12u << 5) | 31u) << 16 | (23u << 11) | (59u << 5) | 29u;
  uint32_t date = static_cast<uint32_t>(((y - 1980) << 9) | (mo << 5) | d);
  // An odd second loses one: 59 is stored as 29 and reads back as 58.
  uint32_t time = static_cast<uint32_t>((h << 11) | (mi << 5) | (s / 2));
  return date << 16 | time;
}

std::string FormatDateTime(std::string_view Format, TDateTime DateTime, const TFormatSettings& S) {
  std::string out;
  AppendFormatted(out, Format.empty() ? std::string_view("c") : Format, DateTime, S, 0);
  return out;
}

std::string DateTimeToStr(TDateTime DateTime, const TFormatSettings& S) {
  return FormatDateTime("c", DateTime, S);
}

std::string DateToStr(TDateTime DateTime, const TFormatSettings& S) {
  return FormatDateTime(S.ShortDateFormat, DateTime, S);
}

std::string TimeToStr(TDateTime DateTime, const TFormatSettings& S) {
  return FormatDateTime(S.LongTimeFormat, DateTime, S);
}

bool TryStrToDate(std::string_view Text, TDateTime& Value, const TFormatSettings& FS) {
  std::string s = Trim(Text);
  std::vector<int> parts, widths;
  std::string seps(1, FS.DateSeparator);
  if (!SplitNumbers(s, seps, parts, &widths) || parts.size() < 2 || parts.size() > 3) return false;
  // Order of day, month and year from the short date pattern.
  std::string order;
  for (char c : LowerCase(FS.ShortDateFormat))
    if ((c == 'd' || c == 'm' || c == 'y') && order.find(c) == std::string::npos) order += c;
  // A pattern that lacks one of the three letters cannot order the parts, so month, day, year is
  // assumed.
  if (order.size() != 3) order = "mdy";
  int y = 0, m = 0, d = 0;
  bool yearGiven = parts.size() == 3;
  int yearWidth = 4;
  if (!yearGiven) {
    // Two parts are day and month of the current year, in pattern order.
    std::string dm;
    for (char c : order)
      if (c != 'y') dm += c;
    order = dm;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    switch (order[i]) {
      case 'd':
        d = parts[i];
        break;
      case 'm':
        m = parts[i];
        break;
      case 'y':
        y = parts[i];
        // The number of digits typed matters, not the value: "05" goes through the century window,
        // "0005" stays year 5.
        yearWidth = widths[i];
        break;
    }
  }
  if (!yearGiven) {
    int cy, cm, cd;
    DecodeDate(Date(), cy, cm, cd);
    y = cy;
  } else if (yearWidth <= 2) {
    int cy, cm, cd;
    DecodeDate(Date(), cy, cm, cd);
    // The window starts this many years before the current one. In 2024 with a window of 50 the
    // pivot is 1974: "74" becomes 1974, while "73" gives 1973, falls before the pivot and becomes
    // 2073. A window of 0 keeps the current century.
    int pivot = cy - FS.TwoDigitYearCenturyWindow;
    y += (pivot / 100) * 100;
    if (FS.TwoDigitYearCenturyWindow > 0 && y < pivot) y += 100;
  }
  return TryEncodeDate(y, m, d, Value);
}

bool TryStrToTime(std::string_view Text, TDateTime& Value, const TFormatSettings& FS) {
  std::string s = Trim(Text);
  int pm = -1;  // -1 none, 0 AM, 1 PM
  auto cutSuffix = [&](const std::string& word, int flag) {
    if (!word.empty() && EndsText(word, s)) {
      s = TrimRight(s.substr(0, s.size() - word.size()));
      pm = flag;
      return true;
    }
    return false;
  };
  // The words of the settings are tried before the English ones, and the chain stops at the first
  // that is cut off.
  if (!cutSuffix(FS.TimeAMString, 0) && !cutSuffix(FS.TimePMString, 1) && !cutSuffix("AM", 0))
    cutSuffix("PM", 1);
  std::string ms;
  if (auto dot = s.find_first_of(".,"); dot != std::string::npos && s[dot] != FS.TimeSeparator) {
    ms = s.substr(dot + 1);
    s.resize(dot);
  }
  std::vector<int> parts;
  if (!SplitNumbers(s, std::string(1, FS.TimeSeparator), parts) || parts.empty() ||
      parts.size() > 3)
    return false;
  int h = parts[0], mi = parts.size() > 1 ? parts[1] : 0, sec = parts.size() > 2 ? parts[2] : 0;
  int msec = 0;
  if (!ms.empty()) {
    if (ms.size() > 3 || !TryStrToInt(ms, msec)) return false;
    // The digits are a decimal fraction, so "5" means 500 and "05" means 50.
    while (ms.size() < 3) {
      ms += '0';
      msec *= 10;
    }
  }
  if (pm >= 0) {
    if (h < 1 || h > 12) return false;
    // 12 AM is hour 0 and 12 PM is hour 12, so 12 becomes 0 before the PM half-day is added.
    if (h == 12) h = 0;
    if (pm == 1) h += 12;
  }
  return TryEncodeTime(h, mi, sec, msec, Value);
}

bool TryStrToDateTime(std::string_view Text, TDateTime& Value, const TFormatSettings& FS) {
  std::string s = Trim(Text);
  size_t blank = s.find(' ');
  std::string datePart = blank == std::string::npos ? s : s.substr(0, blank);
  TDateTime d = 0, t = 0;
  if (TryStrToDate(datePart, d, FS)) {
    // Once the first word has parsed as a date, a bad remainder fails the whole text instead of
    // being tried as a time.
    if (blank != std::string::npos && !TryStrToTime(s.substr(blank + 1), t, FS)) return false;
    Value = ComposeDateTime(d, t);
    return true;
  }
  // A time alone, such as "3:15 PM", is tried on the whole text, since its blank is no date
  // boundary; the result lies on day zero.
  if (TryStrToTime(s, t, FS)) {
    Value = t;
    return true;
  }
  return false;
}

TDateTime StrToDate(std::string_view S, const TFormatSettings& FS) {
  TDateTime v;
  if (!TryStrToDate(S, v, FS)) throw EConvertError("'" + std::string(S) + "' is not a valid date");
  return v;
}

TDateTime StrToTime(std::string_view S, const TFormatSettings& FS) {
  TDateTime v;
  if (!TryStrToTime(S, v, FS)) throw EConvertError("'" + std::string(S) + "' is not a valid time");
  return v;
}

TDateTime StrToDateTime(std::string_view S, const TFormatSettings& FS) {
  TDateTime v;
  if (!TryStrToDateTime(S, v, FS))
    throw EConvertError("'" + std::string(S) + "' is not a valid date and time");
  return v;
}
