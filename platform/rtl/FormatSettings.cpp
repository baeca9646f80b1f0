/*
 * Builds the patterns, separators and names that number and date conversions use, either fixed
 * English ones or ones read from the C library's current locale. The locale variant starts from
 * the invariant settings and replaces formats and names only where nl_langinfo gives non-empty
 * text, so a sparse locale still yields complete settings. Date and time patterns pass through a
 * strftime translator that also stores the date separator it meets. The process-wide instance is
 * built once, on first use, so setlocale has to run before that.
 */
#include "platform/rtl/FormatSettings.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace {

const char* const kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};
const char* const kShortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};

void SetEnglishNames(TFormatSettings& S) {
  for (int i = 0; i < 12; ++i) {
    S.ShortMonthNames[i] = kShortMonths[i];
    S.LongMonthNames[i] = kLongMonths[i];
  }
  for (int i = 0; i < 7; ++i) {
    S.ShortDayNames[i] = kShortDays[i];
    S.LongDayNames[i] = kLongDays[i];
  }
}

// A separator must be one byte; a multi-byte one (such as a narrow no-break space)
// becomes a plain blank so that formatted numbers still parse back.
char OneByte(const char* s, char fallback) {
  // The "C" locale has an empty THOUSEP and therefore gets the fallback.
  if (!s || !*s) return fallback;
  if (static_cast<unsigned char>(s[0]) < 0x80 && s[1] == 0) return s[0];
  return ' ';
}

// Converts a strftime pattern ("%d.%m.%Y", "%H:%M:%S", "%I:%M:%S %p") to the
// runtime's pattern letters. Years are always written with four digits, so dates
// survive a round trip through text.
std::string FromStrftime(const char* f, TFormatSettings& S, bool isDate) {
  // For "%d.%m.%Y" the result is "dd/mm/yyyy" with S.DateSeparator set to '.': the pattern keeps a
  // neutral '/' and the real character lives in the settings. With several different separators
  // the last one wins.
  std::string out;
  for (const char* p = f; *p; ++p) {
    if (*p != '%') {
      if (isDate && (*p == '.' || *p == '/' || *p == '-')) {
        S.DateSeparator = *p;
        out += '/';
      } else if (!isDate && *p == ':') {
        out += ':';
      } else {
        out += *p;
      }
      continue;
    }
    ++p;
    // E and O are strftime modifiers; only the field letter after them counts, so "%Ey" is handled
    // as "%y".
    if (*p == 'E' || *p == 'O') ++p;
    switch (*p) {
      case 'd':
        out += "dd";
        break;
      case 'e':
        out += "d";
        break;
      case 'm':
        out += "mm";
        break;
      case 'y':
      case 'Y':
        out += "yyyy";
        break;
      case 'H':
        out += "hh";
        break;
      case 'k':
        out += "h";
        break;
      case 'I':
        out += "hh";
        break;
      case 'l':
        out += "h";
        break;
      case 'M':
        out += "nn";
        break;
      case 'S':
        out += "ss";
        break;
      case 'p':
        out += "AMPM";
        break;
      case 'T':
        out += "hh:nn:ss";
        break;
      case 'R':
        out += "hh:nn";
        break;
      case 'D':
        out += "mm/dd/yyyy";
        break;
      case 'F':
        out += "yyyy/mm/dd";
        S.DateSeparator = '-';
        break;
      case 'r':
        out += "hh:nn:ss AMPM";
        break;
      case 'b':
      case 'h':
        out += "mmm";
        break;
      case 'B':
        out += "mmmm";
        break;
      case 'a':
        out += "ddd";
        break;
      case 'A':
        out += "dddd";
        break;
      case 'n':
      case 't':
        out += ' ';
        break;
      case '%':
        out += '%';
        break;
      // A lone '%' at the end has moved p onto the terminator; another turn of the loop would step
      // past it.
      case 0:
        return out;
      // Unknown fields vanish: "%H:%M:%S %Z" becomes "hh:nn:ss " here, and the trim below removes
      // the blank.
      default:
        break;
    }
  }
  // Trim blanks left by dropped fields.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

TFormatSettings InvariantFormatSettings() {
  TFormatSettings S;
  SetEnglishNames(S);
  S.ShortDateFormat = "mm/dd/yyyy";
  S.LongTimeFormat = "hh:nn:ss";
  S.ShortTimeFormat = "hh:nn";
  return S;
}

TFormatSettings LocaleFormatSettings() {
  TFormatSettings S = InvariantFormatSettings();
  S.DecimalSeparator = OneByte(nl_langinfo(RADIXCHAR), '.');
  S.ThousandSeparator = OneByte(nl_langinfo(THOUSEP), ',');
  // Equal separators would make "1,234" ambiguous. A locale with decimal ',' and no thousands
  // separator gets ',' from the fallback as well, and this turns the thousands one into '.'.
  if (S.ThousandSeparator == S.DecimalSeparator)
    S.ThousandSeparator = S.DecimalSeparator == ',' ? '.' : ',';
  const char* dfmt = nl_langinfo(D_FMT);
  if (dfmt && *dfmt) S.ShortDateFormat = FromStrftime(dfmt, S, true);
  const char* tfmt = nl_langinfo(T_FMT);
  if (tfmt && *tfmt) {
    S.LongTimeFormat = FromStrftime(tfmt, S, false);
    if (S.LongTimeFormat.find("AMPM") != std::string::npos) {
      const char* am = nl_langinfo(AM_STR);
      const char* pm = nl_langinfo(PM_STR);
      if (am && *am) S.TimeAMString = am;
      if (pm && *pm) S.TimePMString = pm;
    }
  }
  // The casts rely on the month constants having consecutive values from January; the day
  // constants below start at Sunday, as the English tables do.
  for (int i = 0; i < 12; ++i) {
    const char* sm = nl_langinfo(static_cast<nl_item>(ABMON_1 + i));
    const char* lm = nl_langinfo(static_cast<nl_item>(MON_1 + i));
    if (sm && *sm) S.ShortMonthNames[i] = sm;
    if (lm && *lm) S.LongMonthNames[i] = lm;
  }
  for (int i = 0; i < 7; ++i) {
    const char* sd = nl_langinfo(static_cast<nl_item>(ABDAY_1 + i));
    const char* ld = nl_langinfo(static_cast<nl_item>(DAY_1 + i));
    if (sd && *sd) S.ShortDayNames[i] = sd;
    if (ld && *ld) S.LongDayNames[i] = ld;
  }
  return S;
}

// Returns the one shared object, so a change made by one caller is seen by all; a later setlocale
// does not refresh it.
TFormatSettings& FormatSettings() {
  static TFormatSettings settings = LocaleFormatSettings();
  return settings;
}
