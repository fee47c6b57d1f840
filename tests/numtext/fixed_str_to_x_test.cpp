// Number text with a fixed '.': accepted syntax, exact values, formatting and the reports of a
// regional decimal separator other than '.'.
#include "numtext/fixed_str_to_x.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

#include "runtime/errors.h"
#include "tests/support/test_scopes.h"

namespace {

using pmx::EConvertError;
namespace X = pmx::FixedStrToX;

struct ParseCase {
  const char* text;
  long double expected;
};

TEST(StrToFloat, AcceptedTexts) {
  const ParseCase cases[] = {
      {"  12.50  ", 12.5L},
      {"-3", -3.0L},
      {"1e3", 1000.0L},
      {"1E+3", 1000.0L},
      {".", 0.0L},
      {"+.5", 0.5L},
      {"5.", 5.0L},
      {"-.25e-2", -0.0025L},
      {"0.1", 0.1L},
      {"179.95", 179.95L},
      {"7.10", 7.1L},
      {"000123.4500", 123.45L},
      {"1e-3", 0.001L},
      {"2.5E0", 2.5L},
      // More digits than the short path takes: still the correctly rounded value.
      {"3.14159265358979323846264338327950288", 3.14159265358979323846264338327950288L},
      {"0.000000000000000000000000000000123456", 1.23456e-31L},
      {"123456789012345678901234567890", 123456789012345678901234567890.0L},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(X::StrToFloat(c.text), c.expected) << c.text;
}

TEST(StrToFloat, RejectedTextsQuoteTheText) {
  const char* cases[] = {"",   "   ", "12,5", "1 000", "12.5.1", "abc",  "\t1", "1\t",
                         "1e", "e5",  "1e5x", "--1",   "+-1",    "0x10", "1e+", "1e99999"};
  for (const char* text : cases) {
    try {
      X::StrToFloat(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid floating point value");
    }
  }
}

TEST(StrToFloat, EmbeddedNulIsNotANumber) {
  EXPECT_THROW(X::StrToFloat(std::string("1\0"
                                         "2",
                                         3)),
               EConvertError);
}

// The short path (significand of up to 19 digits, exact power of ten) against the C library's
// conversion of the same text.
TEST(StrToFloat, AgreesWithTheLibraryConversionOnRandomTexts) {
  std::mt19937_64 rng(20240309);
  for (int n = 0; n < 50000; ++n) {
    const int intDigits = static_cast<int>(rng() % 8);
    const int fracDigits = static_cast<int>(rng() % 12);
    std::string text;
    if (rng() % 2) text += '-';
    for (int i = 0; i < intDigits; ++i) text += static_cast<char>('0' + rng() % 10);
    text += '.';
    for (int i = 0; i < fracDigits; ++i) text += static_cast<char>('0' + rng() % 10);
    if (intDigits + fracDigits == 0) text += '0';
    if (rng() % 4 == 0) text += "e" + std::to_string(static_cast<int>(rng() % 41) - 20);
    long double expected = 0;
    std::string forLibrary = text;
    if (forLibrary.find('.') == 0 || forLibrary.find("-.") == 0) forLibrary.insert(forLibrary.find('.'), "0");
#ifdef _WIN32
    // mingw-w64's from_chars for long double is not correctly rounded; its strtold is.
    char* end = nullptr;
    expected = std::strtold(forLibrary.c_str(), &end);
    ASSERT_EQ(end, forLibrary.c_str() + forLibrary.size()) << forLibrary;
#else
    const auto res = std::from_chars(forLibrary.data(), forLibrary.data() + forLibrary.size(), expected);
    ASSERT_EQ(res.ec, std::errc()) << forLibrary;
#endif
    ASSERT_EQ(X::StrToFloat(text), expected) << text;
  }
}

struct FormatCase {
  const char* pattern;
  long double value;
  const char* expected;
};

TEST(FormatFloat, RoundsHalfAwayFromZeroAtThePatternsLastDecimal) {
  const FormatCase cases[] = {
      {"0.00", 0.125L, "0.13"},
      {"0.00", -0.125L, "-0.13"},
      {"0.00", 0.005L, "0.01"},
      {"0.00", 1234567.891L, "1234567.89"},
      {"0.00", -0.004L, "0.00"},
      {"0.00", -0.006L, "-0.01"},
      {"0.00", 0.0L, "0.00"},
      {"0.00", -0.0L, "0.00"},
      {"0.00", 180.0L, "180.00"},
      {"0.00", -179.0L, "-179.00"},
      {"0.00", 1000.5L, "1000.50"},
      {"0.00", 9.995L, "10.00"},
      {"0.00", 99.999L, "100.00"},
      {"0.0", 0.05L, "0.1"},
      {"0.0", 0.04999L, "0.0"},
      {"0.0", 270.0L, "270.0"},
      {"0.0", -12.25L, "-12.3"},
      {"0", 2.5L, "3"},
      {"0.0##", 1.5L, "1.5"},
      {"0.0##", 1.23456L, "1.235"},
      {"#.00", 0.5L, ".50"},
      {"0.00", 1e20L, "100000000000000000000.00"},
      // The double nearest 2.675 lies below it; the 18-digit reduction does not lift it.
      {"0.00", static_cast<long double>(2.675), "2.67"},
      // The extended 1.005 is within the 18-digit reduction of the half-way point; the double
      // nearest 1.005 (1.00499999999999989...) is not.
      {"0.00", 1.005L, "1.01"},
      {"0.00", static_cast<long double>(1.005), "1.00"},
      // 0.285 as a double is 0.28499999999999998 (18 digits: 0.284999999999999976): stays down.
      {"0.00", static_cast<long double>(0.285), "0.28"},
      // 18-digit reduction lifts a value a hair below the half-way point onto it.
      {"0.00", 0.12499999999999999999L, "0.13"},
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(X::FormatFloat(c.pattern, c.value), c.expected)
        << c.pattern << " " << static_cast<double>(c.value);
}

TEST(FormatFloat, NoGroupingWhateverTheRegionalThousandsSeparator) {
  pmx::testing::RegionalSeparator sep('.', ' ');
  EXPECT_EQ(X::FormatFloat("0.00", 1234567.891L), "1234567.89");
}

TEST(FormatFloat, UnsupportedPatternIsRefused) {
  EXPECT_THROW(X::FormatFloat("#,##0.00", 1.0L), std::invalid_argument);
  EXPECT_THROW(X::FormatFloat("", 1.0L), std::invalid_argument);
}

// The fast decision against the exact decimal expansion, on random values and on values right at
// half-way points, where only the exact form may decide.
TEST(FormatFloat, FastPathGivesTheExactTexts) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> wide(-5000.0, 5000.0);
  for (int n = 0; n < 50000; ++n) {
    const long double v = static_cast<long double>(wide(rng));
    for (int decimals : {1, 2}) {
      ASSERT_EQ(pmx::numtext::FormatFixed(v, decimals), pmx::numtext::FormatFixedExact(v, decimals))
          << static_cast<double>(v);
    }
  }
  // Magnitudes from 10^-3 to 10^15, across the end of the fast form's range.
  std::uniform_real_distribution<double> exponent(-3.0, 15.0);
  for (int n = 0; n < 50000; ++n) {
    const long double v = (n % 2 ? -1.0L : 1.0L) * std::pow(10.0L, static_cast<long double>(exponent(rng)));
    for (int decimals : {0, 1, 2, 3, 4})
      ASSERT_EQ(pmx::numtext::FormatFixed(v, decimals), pmx::numtext::FormatFixedExact(v, decimals))
          << static_cast<double>(v) << " " << decimals;
  }
  for (int k = -20000; k <= 20000; ++k) {
    const long double tie = (k + 0.5L) / 100;  // extended nearest to a half-way point
    const long double asDouble = static_cast<double>(tie);
    for (long double v : {tie, asDouble, std::nextafter(tie, 0.0L), std::nextafter(tie, 1e9L)})
      ASSERT_EQ(pmx::numtext::FormatFixed(v, 2), pmx::numtext::FormatFixedExact(v, 2))
          << static_cast<double>(v);
  }
}

// The whole-number digits of a double against the exact decimal expansion (the 18-digit reduction,
// then half away from zero): on random values, on the doubles next to every half-way point of a
// range (on it, just below and just above by a few units in the last place), and at large
// magnitudes where the reduction decides between the two whole numbers.
TEST(FixedUnits, OfADoubleAreTheDigitsOfItsExactText) {
  auto expectSame = [](double v, int decimals) {
    std::uint64_t fast = 0, exact = 0;
    const bool fastDone = pmx::numtext::FixedUnits(v, decimals, fast);
    const bool exactDone = pmx::numtext::FixedUnitsExact(static_cast<long double>(v), decimals, exact);
    ASSERT_EQ(fastDone, exactDone) << v;
    if (exactDone) {
      ASSERT_EQ(fast, exact) << std::setprecision(17) << v << " decimals " << decimals;
    }
  };
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> wide(-5000.0, 5000.0);
  for (int n = 0; n < 100000; ++n)
    for (int decimals : {0, 1, 2, 3}) expectSame(wide(rng), decimals);
  for (int k = 0; k <= 200000; ++k) {
    const double tie = (k + 0.5) / 100;
    double below = tie, above = tie;
    expectSame(tie, 2);
    for (int step = 0; step < 4; ++step) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, 1e300);
      expectSame(below, 2);
      expectSame(above, 2);
    }
  }
  // Between 10^8 and 10^14 a double holds fewer decimals than the text; the digits beyond the
  // 18th decide nothing there, the reduction does.
  std::uniform_int_distribution<std::uint64_t> whole(0, 99999999999999ULL);
  for (int n = 0; n < 100000; ++n) {
    for (int decimals : {1, 2, 3}) {
      const double scale = std::pow(10.0, decimals);
      const double tie = (static_cast<double>(whole(rng) % 100000000000ULL) + 0.5) / scale;
      expectSame(tie, decimals);
      expectSame(std::nextafter(tie, 0.0), decimals);
      expectSame(std::nextafter(tie, 1e300), decimals);
    }
  }
  std::uniform_real_distribution<double> exponent(-12.0, 14.5);
  for (int n = 0; n < 100000; ++n) {
    const double v = std::pow(10.0, exponent(rng));
    for (int decimals : {0, 1, 2, 3, 4}) expectSame(v, decimals);
  }
  for (double v :
       {0.0, -0.0, 0.005, 0.015, 1e-300, 4.9e-324, 2.44140625e-4, 4.8828125e-4, 99999999999999.99, 1e14,
        -1e14, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    for (int decimals : {0, 1, 2, 3}) expectSame(v, decimals);
}

// The hundredths found in floating point, where they are found, against the exact decimal
// expansion: random values over the whole range and beyond, the doubles on and next to every
// half-way point up to 10^4 (where the product by 100 rounds onto the half-way point or next to
// it), and the ends of the range. Most values must be answered, or the quick form would be no help.
TEST(ClearHundredths, WhereItAnswersItGivesTheDigitsOfTheExactText) {
  long answered = 0, asked = 0;
  auto expectSame = [&](double v) {
    ++asked;
    std::uint64_t quick = 0, exact = 0;
    if (!pmx::numtext::ClearHundredths(v, quick)) return;
    ++answered;
    ASSERT_TRUE(pmx::numtext::FixedUnitsExact(static_cast<long double>(v), 2, exact)) << v;
    ASSERT_EQ(quick, exact) << std::setprecision(17) << v;
  };
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> range(0.0, 11000.0);
  for (int n = 0; n < 1000000; ++n) ASSERT_NO_FATAL_FAILURE(expectSame(range(rng)));
  EXPECT_GT(answered, asked * 9 / 10);
  for (int k = 0; k <= 1000000; ++k) {
    const double tie = (k + 0.5) / 100;
    double below = tie, above = tie;
    ASSERT_NO_FATAL_FAILURE(expectSame(tie));
    for (int step = 0; step < 3; ++step) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, 1e300);
      ASSERT_NO_FATAL_FAILURE(expectSame(below));
      ASSERT_NO_FATAL_FAILURE(expectSame(above));
    }
  }
  for (const double v : {0.0, -0.0, 4.9e-324, 0.005, 10485.755, 10485.76, std::nextafter(10485.76, 0.0), 1e14,
                         std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    expectSame(v);
  // Outside its range it does not answer: below 0, and from 2^20 hundredths on.
  std::uint64_t q = 0;
  for (const double v : {-0.01, -1e-300, -std::numeric_limits<double>::infinity(), 10485.76, 1e6,
                         std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(pmx::numtext::ClearHundredths(v, q)) << v;
}

// The text of every whole number of hundredths below 10^7 (the word-at-a-time form below 10^5)
// and of larger ones, against the C library's; the bytes it writes stay within the room asked for.
TEST(WriteHundredthsWide, WritesTheTextOfEveryNumberBelowTenMillionAndBeyond) {
  char expected[32];
  char buffer[48];
  auto check = [&](std::uint64_t u) {
    const int length =
        std::snprintf(expected, sizeof expected, "%llu.%02llu", static_cast<unsigned long long>(u / 100),
                      static_cast<unsigned long long>(u % 100));
    std::memset(buffer, '#', sizeof buffer);
    const char* end = pmx::numtext::WriteHundredthsWide(u, buffer + 8);
    ASSERT_EQ(std::string_view(buffer + 8, static_cast<std::size_t>(end - buffer - 8)),
              std::string_view(expected))
        << u;
    ASSERT_EQ(buffer[7], '#') << u;                        // nothing before the text
    ASSERT_EQ(buffer[8 + std::max(length, 4)], '#') << u;  // nothing beyond the room
  };
  for (std::uint64_t u = 0; u < 10'000'000; ++u) ASSERT_NO_FATAL_FAILURE(check(u));
  for (const std::uint64_t u : {10'000'000ull, 10'000'001ull, 99'999'999ull, 100'000'000ull,
                                123'456'789'012ull, 99'999'999'999'999'999ull, 18'446'744'073'709'551'615ull})
    check(u);
}

// The curve pipeline keeps its crank angles as values: each must be the very value that writing
// the angle text and reading it back gives, bit for bit, sign of zero included.
TEST(RoundTripFixed, IsTheValueOfTheWrittenTextReadBack) {
  auto expectSame = [](long double v, int decimals) {
    long double viaText = 0.0L;
    const std::string text = pmx::numtext::FormatFixed(v, decimals);
    ASSERT_TRUE(pmx::numtext::TryParseNumber(text, viaText)) << text;
    const long double direct = pmx::numtext::RoundTripFixed(v, decimals);
    ASSERT_EQ(std::memcmp(&direct, &viaText, 10), 0) << "value " << static_cast<double>(v) << " text " << text
                                                     << " direct " << static_cast<double>(direct);
  };
  for (const long double v : {0.0L, -0.0L, -0.004L, -0.005L, 0.005L, 0.125L, -179.995L, 179.995L, 39.675L,
                              360.0L, -360.0L, 1e13L, -99999999999999.99L, 1e15L})
    for (int decimals : {0, 1, 2, 4}) expectSame(v, decimals);
  // Angles as the pipeline makes them: i x step + offset, held as doubles, for steps of 360/448,
  // 720/1000 and 0.5 degrees and offsets on and beside half-way points.
  for (const int count : {448, 1000, 720}) {
    const double step = static_cast<double>((count == 1000 ? 720.0L : 360.0L) / count);
    for (const double offset : {0.005, -12.345, 179.995, 17.3, -0.125}) {
      for (int i = 0; i < count; ++i)
        expectSame(static_cast<double>(i * static_cast<long double>(step) + offset), 2);
    }
  }
  for (int k = -20000; k <= 20000; ++k) {
    const long double tie = (k + 0.5L) / 100;
    for (long double v : {tie, static_cast<long double>(static_cast<double>(tie)), std::nextafter(tie, 0.0L)})
      expectSame(v, 2);
  }
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> wide(-5000.0, 5000.0);
  for (int n = 0; n < 50000; ++n) expectSame(wide(rng), 2);
  EXPECT_THROW(pmx::numtext::RoundTripFixed(std::numeric_limits<long double>::infinity(), 2),
               pmx::EConvertError);
}

struct ToStrCase {
  long double value;
  const char* expected;
};

TEST(FloatToStr, GeneralFormatWithFifteenDigits) {
  const ToStrCase cases[] = {
      {0.753L, "0.753"},
      {2.0L, "2"},
      {-2.5L, "-2.5"},
      {0.0L, "0"},
      {0.1L, "0.1"},
      {0.0001L, "0.0001"},
      {0.00001L, "1E-5"},
      {1.5e-7L, "1.5E-7"},
      {1e20L, "1E20"},
      {123456789012345.0L, "123456789012345"},
      {1234567890123456.0L, "1.23456789012346E15"},
      {0.125L, "0.125"},
      {static_cast<long double>(0.1), "0.1"},
      {2.0L / 3.0L, "0.666666666666667"},
  };
  for (const ToStrCase& c : cases) EXPECT_EQ(X::FloatToStr(c.value), c.expected);
}

class RegionalSeparatorReports : public ::testing::Test {
 protected:
  pmx::testing::RegionalSeparator separator{','};
  pmx::testing::RecordedReports log;
};

TEST_F(RegionalSeparatorReports, EveryCallReportsAndConvertsWithAPoint) {
  pmx::errlog::ErrVarArray2[0] = "left from an earlier report";
  EXPECT_EQ(X::StrToFloat("1.5"), 1.5L);
  EXPECT_EQ(X::FormatFloat("0.00", 1.5L), "1.50");
  EXPECT_EQ(X::FloatToStr(1.5L), "1.5");
  ASSERT_EQ(log.reports().size(), 3u);
  const char* routines[] = {"StrToFloat", "FormatFloat", "FloatToStr"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& r = log.reports()[i];
    EXPECT_EQ(r.unitTag, "FixedStrToX");
    EXPECT_EQ(r.routine, routines[i]);
    EXPECT_EQ(r.message, "DecimalSeparator corrupted");
    EXPECT_EQ(r.flag, 0);
    // The arrays are neither cleared nor filled for these reports.
    EXPECT_EQ(r.vars2[0].str(), "left from an earlier report");
  }
  EXPECT_EQ(pmx::FormatSettings().DecimalSeparator, ',');
}

// The regional settings are never changed, also not by a failed conversion: later calls keep
// finding and reporting the wrong separator.
TEST_F(RegionalSeparatorReports, FailedConversionLeavesTheRegionalSeparatorInPlace) {
  EXPECT_THROW(X::StrToFloat("abc"), EConvertError);
  EXPECT_EQ(pmx::FormatSettings().DecimalSeparator, ',');
  EXPECT_EQ(X::StrToFloat("2.25"), 2.25L);
  ASSERT_EQ(log.reports().size(), 2u);
  EXPECT_EQ(log.reports()[1].routine, "StrToFloat");
}

TEST(RegionalSeparator, PointReportsNothing) {
  pmx::testing::RegionalSeparator separator{'.'};
  pmx::testing::RecordedReports log;
  X::StrToFloat("1.5");
  X::FormatFloat("0.00", 1.5L);
  X::FloatToStr(1.5L);
  EXPECT_TRUE(log.reports().empty());
}

}  // namespace
