// The export file's texts that need no table: numbers, dates, firing order, file name, rows.
// Expected values are the documented examples or worked out by hand.
#include "export/vxr_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "calc/fixed_str_to_x.h"

namespace pmx::vxr {
namespace {

TEST(RealText, GeneralFormatWithTheGivenSeparator) {
  struct Case {
    double value;
    char separator;
    const char* expected;
  };
  const Case cases[] = {
      {95.25, '.', "95.25"},
      {95.25, ',', "95,25"},
      {12000, '.', "12000"},
      {12000, ',', "12000"},
      {95.5, ',', "95,5"},
      {0.753, '.', "0.753"},
      {2, '.', "2"},
      {0, ',', "0"},
      {-0.0, '.', "0"},
      {-95.25, '.', "-95.25"},
      // 0.1 + 0.2 is 0.30000000000000004: fifteen digits leave 0.3.
      {0.1 + 0.2, '.', "0.3"},
      {1.0 / 3, '.', "0.333333333333333"},
      {2.0 / 3, ',', "0,666666666666667"},
      // 999999999999999.875 rounds up through every digit to 1E15.
      {999999999999999.9, '.', "1E15"},
      {1e20, '.', "1E20"},
      {1.5e-7, ',', "1,5E-7"},
      {0.0001, '.', "0.0001"},
      {0.00001, '.', "1E-5"},
      {123456789012345678.0, '.', "1.23456789012346E17"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RealText(c.value, c.separator), c.expected) << c.value << " with '" << c.separator << "'";
  }
}

// The same general format as the conversion's own number text, apart from the separator.
TEST(RealText, AgreesWithTheConversionsFloatToStr) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-8, 18);
  for (int i = 0; i < 20000; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    ASSERT_EQ(RealText(value, '.'), FixedStrToX::FloatToStr(value)) << value;
  }
  for (double value : {95.25, 0.5, 1e15, 999999999999999.9, 0.1 + 0.2, 5e-5, 123.456}) {
    EXPECT_EQ(RealText(value, '.'), FixedStrToX::FloatToStr(value)) << value;
  }
}

TEST(FiringOrderText, LineBreaksBecomeSemicolonsWithoutTrailingOne) {
  struct Case {
    const char* stored;
    const char* expected;
  };
  const Case cases[] = {
      {"1\r\n5\r\n3\r\n4\r\n2\r\n6\r\n", "1;5;3;4;2;6"},  // the documented example
      // Mended: the last number without a line break after it stays whole (the old rule cut
      // its last digit and gave "1;5;").
      {"1\r\n5\r\n3", "1;5;3"},
      {"1\r\n5\r\n12", "1;5;12"},
      {"", ""},
      {"\r\n", ""},
      {"1;5;3", "1;5;3"},          // typed with semicolons: nothing is cut
      {"1\r\n5\r\n\r\n", "1;5;"},  // a blank line at the end: only the last break's ";" goes
  };
  for (const Case& c : cases) EXPECT_EQ(FiringOrderText(c.stored), c.expected) << c.stored;
}

TEST(FileNameText, RemovesPointSlashBackslashBlank) {
  EXPECT_EQ(FileNameText("M/E No. 2", "270116_1405"), "MENo2_270116_1405.VXR");
  EXPECT_EQ(FileNameText("MainEngine1", "270116_1405"), "MainEngine1_270116_1405.VXR");
  EXPECT_EQ(FileNameText(". /\\", "301299_0000"), "_301299_0000.VXR");
  EXPECT_EQ(FileNameText("A*B?:\"<>|", "010100_0000"), "A*B?:\"<>|_010100_0000.VXR");
  EXPECT_EQ(FileNameText("Mötör Ł", "010100_0000"), "MötörŁ_010100_0000.VXR");
}

TEST(SelectedDateText, DayMonthYearUnderscoreHourMinute) {
  EXPECT_EQ(SelectedDateText(EncodeDateTime(2016, 1, 27, 14, 5)), "270116_1405");
  EXPECT_EQ(SelectedDateText(0), "301299_0000");
  EXPECT_EQ(SelectedDateText(EncodeDateTime(2000, 3, 1, 23, 59, 59, 999)), "010300_2359");
  EXPECT_EQ(SelectedDateText(EncodeDateTime(2009, 12, 31, 0, 7)), "311209_0007");
}

TEST(DateTimeText, RegionalShortDateAndLongTime) {
  TFormatSettings settings;
  settings.ShortDateFormat = "dd/mm/yyyy";
  settings.DateSeparator = '.';
  settings.LongTimeFormat = "hh:nn:ss";
  settings.TimeSeparator = ':';
  const TDateTime date = EncodeDateTime(2016, 1, 27);
  const TDateTime time = EncodeDateTime(1899, 12, 30, 14, 5);
  EXPECT_EQ(DateTimeText(false, date, false, time, settings), "27.01.2016 14:05:00");
  EXPECT_EQ(DateTimeText(true, 0, false, time, settings), " 14:05:00");
  EXPECT_EQ(DateTimeText(false, date, true, 0, settings), "27.01.2016 ");
  EXPECT_EQ(DateTimeText(true, 0, true, 0, settings), " ");
}

TEST(PressureRows, RowsFollowTheFirstCurve) {
  struct Case {
    const char* what;
    std::vector<std::string> curves;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"equal length", {"1\r\n2\r\n3\r\n", "4\r\n5\r\n6\r\n"}, {"1;4", "2;5", "3;6"}},
      {"single cylinder", {"1.00\r\n2.00\r\n"}, {"1.00", "2.00"}},
      {"later curve one line longer", {"1\r\n2\r\n", "4\r\n5\r\n6\r\n"}, {"1;4", "2;5"}},
      {"last curve one line fewer", {"1\r\n2\r\n3\r\n", "4\r\n5\r\n"}, {"1;4", "2;5", "3;"}},
      {"middle curve one line fewer",
       {"1\r\n2\r\n3\r\n", "4\r\n5\r\n", "7\r\n8\r\n9\r\n"},
       {"1;4;7", "2;5;8", "3;;9"}},
      // Mended: two or more lines fewer gives empty values, never a read beyond the curve.
      {"later curve two lines fewer", {"1\r\n2\r\n3\r\n", "4\r\n"}, {"1;4", "2;", "3;"}},
      {"later curve three lines fewer", {"1\r\n2\r\n3\r\n", "", "7\r\n8\r\n9\r\n"}, {"1;;7", "2;;8", "3;;9"}},
      {"no curves", {}, {}},
      {"curve without final break", {"1\r\n2"}, {"1"}},
  };
  for (const Case& c : cases) {
    PressureRows rows;
    for (const std::string& curve : c.curves) rows.Add(curve);
    EXPECT_EQ(rows.Rows(), c.rows) << c.what;
  }
}

TEST(JoinLines, EveryLineEndsWithCrLf) {
  EXPECT_EQ(JoinLines({"RPM", "", "95.5"}), "RPM\r\n\r\n95.5\r\n");
  EXPECT_EQ(JoinLines({}), "");
}

}  // namespace
}  // namespace pmx::vxr
