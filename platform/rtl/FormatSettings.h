// Number and date formats of the process locale, read once at first use. Tests
// and programs may change the returned settings; every conversion reads them.
#pragma once

#include <string>

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "m/d/yyyy";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::string ShortTimeFormat = "h:nn AMPM";
  std::string LongTimeFormat = "h:nn:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortMonthNames[12];
  std::string LongMonthNames[12];
  std::string ShortDayNames[7];  // Sunday first
  std::string LongDayNames[7];
  int TwoDigitYearCenturyWindow = 50;
};

// The process-wide settings the conversions use by default.
TFormatSettings& FormatSettings();
// Settings read from the C library's current LC_NUMERIC and LC_TIME locale.
TFormatSettings LocaleFormatSettings();
// Settings of the "C" locale with four-digit years (stable text for files and tests).
TFormatSettings InvariantFormatSettings();
