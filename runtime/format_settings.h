// The process-wide regional format settings (decimal and thousands separator, short date and
// long time format, date and time separators, month names) and the date-time text built from them.
#pragma once

#include <array>
#include <string>

namespace pmx {

// A date-time value as the analyzer's tables and the export use it: days since 30 December 1899
// (midnight), the fraction of a day being the time of day.
using TDateTime = double;

// One record for the whole process, read once from the user's locale. Patterns use the
// letters d dd ddd dddd, m mm mmm mmmm, yy yyyy, h hh, n nn, s ss, z zzz, AM/PM,
// '/' for the date separator, ':' for the time separator, quoted literals.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongTimeFormat = "h:nn:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

  // Settings of a named locale (on POSIX systems its LC_NUMERIC and LC_TIME categories), without
  // touching the process's C locale; what the locale does not give keeps the default above. An
  // unknown locale name gives the defaults.
  static TFormatSettings FromLocale(const std::string& localeName);
  // Settings of the user's locale: on POSIX systems each category as the environment names it
  // (LC_ALL, then LC_NUMERIC or LC_TIME, then LANG); on Windows as Control Panel sets them.
  static TFormatSettings FromEnvironment();
};

// The process-wide record. It starts as FromEnvironment() on first use; tests assign to it.
TFormatSettings& FormatSettings();

// Text of a date-time value laid out by a pattern (letters as above). Texts are UTF-8.
std::string FormatDateTime(const std::string& pattern, TDateTime value,
                           const TFormatSettings& settings = FormatSettings());

// The date part in ShortDateFormat, the time part in LongTimeFormat.
std::string DateToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());

struct DateTimeParts {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, millisecond = 0;
  int dayOfWeek = 7;  // 1 = Sunday ... 7 = Saturday
};

// Splits a date-time value into calendar parts, the time rounded to the millisecond.
DateTimeParts DecodeDateTime(TDateTime value);

// Builds a date-time value from calendar parts (proleptic Gregorian calendar).
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int millisecond = 0);

}  // namespace pmx
