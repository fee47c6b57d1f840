// The export file's texts that need no table: whole numbers, dates, firing order, file name, rows.
// Expected values are the documented examples or worked out by hand.
#include "export/vxr_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace pmx::vxr {
namespace {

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
  EXPECT_EQ(FileNameText("Mötör Ł", "010100_0000"), "MötörŁ_010100_0000.VXR");
}

// What Windows and a network share refuse in a file name (the control characters and
// < > : " / \ | ? *) never reaches it, on either system; everything else printable stays.
TEST(FileNameText, LeavesOutWhatWindowsOrAShareRefuses) {
  using namespace std::string_literals;
  struct Case {
    std::string engine, date, name;
  } const cases[] = {
      {"ctl\x01\x07\x1b[31m\x7f\tend", "090120_1008", "ctl[31mend_090120_1008.VXR"},
      {"a:b*c?d<e>f|g\"h", "080120_1007", "abcdefgh_080120_1007.VXR"},
      {"A*B?:\"<>|", "010100_0000", "AB_010100_0000.VXR"},
      {"nul\0byte"s, "010100_0000", "nulbyte_010100_0000.VXR"},
      {"line\r\nbreak", "010100_0000", "linebreak_010100_0000.VXR"},
      // Reserved device names and trailing points or blanks cannot come out: the date follows.
      {"CON", "010100_0000", "CON_010100_0000.VXR"},
      {"LPT1. ", "010100_0000", "LPT1_010100_0000.VXR"},
      {"#%&'()+,;=@[]^`{}~!$", "010100_0000", "#%&'()+,;=@[]^`{}~!$_010100_0000.VXR"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileNameText(c.engine, c.date), c.name) << c.name;

  // Every byte value alone as the engine name: Windows' list of refused characters, written out
  // here rather than taken from the code.
  const std::string refused = "<>:\"/\\|?*";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool dropped =
        b < 0x20 || b == 0x7F || b == '.' || b == ' ' || refused.find(c) != std::string::npos;
    EXPECT_EQ(FileNameText(std::string(1, c), "010100_0000"),
              (dropped ? std::string() : std::string(1, c)) + "_010100_0000.VXR")
        << "byte " << b;
    EXPECT_EQ(LeftOutOfFileName(c), dropped) << "byte " << b;
  }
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
      // Values of every length around the eight bytes the search for a CR takes at a time.
      {"long values",
       {"123456789.25\r\n1.5\r\n22222222222.75\r\n1234567\r\n12345678\r\n",
        "3.25\r\n4444444444.5\r\n5\r\n123456\r\n1234567890123456.75\r\n"},
       {"123456789.25;3.25", "1.5;4444444444.5", "22222222222.75;5", "1234567;123456",
        "12345678;1234567890123456.75"}},
      {"long curve one value short",
       {"1234567.5\r\n7654321.25\r\n", "9876543.5"},
       {"1234567.5;9876543.5", "7654321.25;"}},
      // The character after each CR is taken for its LF, whatever it is; without a CR there is
      // one value only; empty values stay empty.
      {"breaks without LF", {"1\r2\r3\r", "4\r5\r6\r"}, {"1;4", ";"}},
      {"line feeds only", {"1\n2\n"}, {}},
      {"empty values", {"\r\n\r\n1\r\n", "2\r\n\r\n\r\n"}, {";2", ";", "1;"}},
  };
  for (const Case& c : cases) {
    PressureRows rows;
    for (const std::string& curve : c.curves) rows.Add(curve);
    EXPECT_EQ(rows.Rows(), c.rows) << c.what;
    // The same rows as lines of a text, after what the text held.
    std::string text = "before\r\n";
    rows.AppendLines(text);
    std::string expected = "before\r\n";
    for (const std::string& row : c.rows) expected += row + "\r\n";
    EXPECT_EQ(text, expected) << c.what;
  }
}

// Curves in numbers (as the conversion hands most of them over) give the rows their texts would
// give, alone and beside curves in text.
TEST(PressureRows, CurvesInNumbersGiveTheRowsOfTheirTexts) {
  using Curve = std::variant<std::string, std::vector<std::uint64_t>>;
  struct Case {
    const char* what;
    std::vector<Curve> curves;
    std::vector<std::string> rows;
  };
  using H = std::vector<std::uint64_t>;
  const Case cases[] = {
      {"numbers of every length",
       {H{0, 5, 105, 1234, 99999, 100000, 12345678901}, H{7, 10, 999, 100, 20000, 9999999, 10000000}},
       {"0.00;0.07", "0.05;0.10", "1.05;9.99", "12.34;1.00", "999.99;200.00", "1000.00;99999.99",
        "123456789.01;100000.00"}},
      {"later curve in numbers shorter", {H{100, 200, 300}, H{400}}, {"1.00;4.00", "2.00;", "3.00;"}},
      {"later curve in numbers longer", {H{100}, H{400, 500}}, {"1.00;4.00"}},
      {"text first, numbers after",
       {std::string("1\r\n2\r\n3\r\n"), H{425, 550}},
       {"1;4.25", "2;5.50", "3;"}},
      {"numbers first, text after", {H{425, 550}, std::string("1\r\n")}, {"4.25;1", "5.50;"}},
      {"empty curve in numbers", {H{}, H{100}}, {}},
      {"empty curve in numbers after", {H{100, 200}, H{}, H{300, 400}}, {"1.00;;3.00", "2.00;;4.00"}},
  };
  for (const Case& c : cases) {
    PressureRows rows;
    for (const Curve& curve : c.curves) {
      if (const auto* text = std::get_if<std::string>(&curve)) {
        rows.Add(*text);
      } else {
        const H& h = std::get<H>(curve);
        rows.Add(calc::CentredCurve::OfHundredths(h, h.empty() ? 0 : *std::max_element(h.begin(), h.end())));
      }
    }
    EXPECT_EQ(rows.Rows(), c.rows) << c.what;
  }
}

}  // namespace
}  // namespace pmx::vxr
