// Regional settings read from the locale database and the date-time texts built from them.
#include "runtime/format_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pmx {
namespace {

TEST(DateTimeValue, EncodesDaysSinceEndOf1899) {
  EXPECT_EQ(EncodeDateTime(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDateTime(1900, 1, 1), 2.0);
  // 27 January 2016 is day 42396 in every spreadsheet that counts from 30 December 1899.
  EXPECT_EQ(EncodeDateTime(2016, 1, 27), 42396.0);
  EXPECT_EQ(EncodeDateTime(2016, 1, 27, 12), 42396.5);
}

// Before 30 December 1899 the whole days count back and the time of day forward: the value's
// integer part is the day and its fraction the time, both with the day's sign (hand-counted).
TEST(DateTimeValue, MomentsBefore1900KeepTheTimeAsAFractionOfTheSameSign) {
  struct Case {
    int year, month, day, hour;
    double value;
  };
  for (const Case& c :
       {Case{1899, 12, 29, 6, -1.25}, Case{1899, 12, 28, 18, -2.75}, Case{1899, 12, 30, 6, 0.25},
        Case{1899, 12, 31, 18, 1.75}, Case{1899, 12, 29, 0, -1.0}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(EncodeDateTime(c.year, c.month, c.day, c.hour), c.value);
    const DateTimeParts p = DecodeDateTime(c.value);
    EXPECT_EQ(p.year, c.year);
    EXPECT_EQ(p.month, c.month);
    EXPECT_EQ(p.day, c.day);
    EXPECT_EQ(p.hour, c.hour);
  }
}

TEST(DateTimeValue, DecodesTimeRoundedToTheMillisecond) {
  // 14:05 as a fraction of a day is not exact in binary; it must not show as 14:04:59.
  const double value = 42396.0 + (14.0 * 60 + 5) / 1440.0;
  const DateTimeParts p = DecodeDateTime(value);
  EXPECT_EQ(p.year, 2016);
  EXPECT_EQ(p.month, 1);
  EXPECT_EQ(p.day, 27);
  EXPECT_EQ(p.hour, 14);
  EXPECT_EQ(p.minute, 5);
  EXPECT_EQ(p.second, 0);
  EXPECT_EQ(p.dayOfWeek, 4);  // a Wednesday
}

struct PatternCase {
  const char* pattern;
  const char* expected;
};

class FormatDateTimePattern : public testing::TestWithParam<PatternCase> {};

TEST_P(FormatDateTimePattern, LaysOutTheValue) {
  TFormatSettings fs;  // defaults: '/' and ':' separators, English month names
  fs.DateSeparator = '.';
  fs.TimeSeparator = ':';
  const double value = EncodeDateTime(2016, 1, 27, 14, 5, 9, 7);
  EXPECT_EQ(FormatDateTime(GetParam().pattern, value, fs), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Patterns, FormatDateTimePattern,
                         testing::Values(PatternCase{"dd/mm/yyyy hh:nn:ss", "27.01.2016 14:05:09"},
                                         PatternCase{"DD mmm YYYY", "27 Jan 2016"},
                                         PatternCase{"HH:MM", "14:05"},  // m right after an hour is minutes
                                         PatternCase{"d/m/yy", "27.1.16"}, PatternCase{"mmmm", "January"},
                                         PatternCase{"ddd dddd", "Wed Wednesday"},
                                         PatternCase{"h:nn AMPM", "2:05 PM"},
                                         PatternCase{"hh:nn:ss.zzz", "14:05:09.007"},
                                         PatternCase{"yyyy\"y\"mm", "2016y01"}));

TEST(FormatDateTime, TwelveHourClockShowsMidnightAsTwelve) {
  TFormatSettings fs;
  EXPECT_EQ(FormatDateTime("h:nn AMPM", EncodeDateTime(2020, 5, 1, 0, 30), fs), "12:30 AM");
}

// The C library's locale database (the Windows forms are checked in tests/platform/windows_test.cpp).
#ifndef _WIN32
TEST(FormatSettingsFromLocale, GermanUsesCommaAndDayMonthYear) {
  const TFormatSettings de = TFormatSettings::FromLocale("de_DE.UTF-8");
  EXPECT_EQ(de.DecimalSeparator, ',');
  EXPECT_EQ(de.ThousandSeparator, '.');
  EXPECT_EQ(de.DateSeparator, '.');
  EXPECT_EQ(de.TimeSeparator, ':');
  const double value = EncodeDateTime(2016, 1, 27, 14, 5);
  EXPECT_EQ(DateToStr(value, de) + " " + TimeToStr(value, de), "27.01.2016 14:05:00");
  EXPECT_EQ(de.ShortMonthNames[2], "Mär");
}

TEST(FormatSettingsFromLocale, UnitedStatesUsesMonthDayYearAndTwelveHours) {
  const TFormatSettings us = TFormatSettings::FromLocale("en_US.UTF-8");
  EXPECT_EQ(us.DecimalSeparator, '.');
  const double value = EncodeDateTime(2016, 1, 27, 14, 5);
  EXPECT_EQ(DateToStr(value, us), "01/27/2016");
  EXPECT_EQ(TimeToStr(value, us), "02:05:00 PM");
}

TEST(FormatSettingsFromLocale, UnknownLocaleGivesDefaults) {
  const TFormatSettings fs = TFormatSettings::FromLocale("xx_NOWHERE.UTF-8");
  EXPECT_EQ(fs.DecimalSeparator, '.');
  EXPECT_EQ(fs.ShortDateFormat, TFormatSettings{}.ShortDateFormat);
}
#endif

}  // namespace
}  // namespace pmx

namespace pmx {
namespace {

#ifndef _WIN32
// Numbers and dates may come from different locales; each category follows its own variable.
TEST(FormatSettingsFromEnvironment, EachCategoryFollowsItsOwnVariable) {
  unsetenv("LC_ALL");
  setenv("LANG", "C", 1);
  setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
  setenv("LC_TIME", "en_US.UTF-8", 1);
  const TFormatSettings fs = TFormatSettings::FromEnvironment();
  EXPECT_EQ(fs.DecimalSeparator, ',');
  EXPECT_EQ(DateToStr(EncodeDateTime(2016, 1, 27), fs), "01/27/2016");
}
#endif

}  // namespace
}  // namespace pmx
