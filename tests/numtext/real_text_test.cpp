// The general text of a real value: the format, the separator, and the platform's rounding of
// 18 significant digits at the 15th. Expected texts are the documented examples, worked out by
// hand, or computed in exact rational arithmetic by reference/general_text_cases.py.
#include "numtext/real_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace pmx::numtext {
namespace {

TEST(RealText, GeneralFormatWithTheGivenSeparator) {
  struct Case {
    long double value;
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
      {-2.5, '.', "-2.5"},
      {100, '.', "100"},
      {0, ',', "0"},
      {-0.0, '.', "0"},
      {-95.25, '.', "-95.25"},
      // 0.1 + 0.2 is 0.30000000000000004: fifteen digits leave 0.3.
      {0.1 + 0.2, '.', "0.3"},
      {1.0 / 3, '.', "0.333333333333333"},
      {2.0 / 3, ',', "0,666666666666667"},
      {2.0L / 3.0L, '.', "0.666666666666667"},
      {123456789012345.0, '.', "123456789012345"},
      {999999999999999.0, '.', "999999999999999"},
      // 999999999999999.875 rounds up through every digit to 1E15.
      {999999999999999.9, '.', "1E15"},
      {1e15, '.', "1E15"},
      {1234567890123456.0, '.', "1.23456789012346E15"},
      {123456789012345678.0, '.', "1.23456789012346E17"},
      {1e20, '.', "1E20"},
      {0.0001, '.', "0.0001"},
      {0.00012, '.', "0.00012"},
      {0.00001, '.', "1E-5"},
      {1.5e-7, ',', "1,5E-7"},
      {1.5e-7, '.', "1.5E-7"},
      {-1.25e-10, '.', "-1.25E-10"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RealText(c.value, c.separator), c.expected)
        << static_cast<double>(c.value) << " with '" << c.separator << "'";
  }
}

TEST(RealText, NotFiniteValues) {
  EXPECT_EQ(RealText(std::numeric_limits<long double>::quiet_NaN(), '.'), "NAN");
  EXPECT_EQ(RealText(std::numeric_limits<long double>::infinity(), ','), "INF");
  EXPECT_EQ(RealText(-std::numeric_limits<long double>::infinity(), '.'), "-INF");
}

// The value is first reduced to 18 significant digits, and those digits are rounded half away
// from zero at the 15th: a value just below a half-way point of the 15th digit, but within half
// a unit of the 18th, is written one unit higher than a single rounding of the value gives, and
// an exact half-way value is rounded away from zero, not to the even digit. Doubles are written
// as the shortest text that reads back as them; the extended values by their bits.
TEST(RealText, RoundsTheEighteenDigitsAtTheFifteenth) {
  struct Case {
    long double value;
    const char* expected;
  };
  const Case cases[] = {
      {1.727477629735595e-06, "1.7274776297356E-6"},    // single rounding: 1.72747762973559E-6
      {0.0003498092608071675, "0.000349809260807168"},  // single rounding: 0.000349809260807167
      {0.01284331171289365, "0.0128433117128937"},      // single rounding: 0.0128433117128936
      {6.190651547355845, "6.19065154735585"},          // single rounding: 6.19065154735584
      {945.0789005720045, "945.078900572005"},          // single rounding: 945.078900572004
      {58665.58460410915, "58665.5846041092"},          // single rounding: 58665.5846041091
      {3130770.890764385, "3130770.89076439"},          // single rounding: 3130770.89076438
      {301962505.7789675, "301962505.778968"},          // single rounding: 301962505.778967
      {40041392031.40625, "40041392031.4063"},          // single rounding: 40041392031.4062
      {7101244442239.125, "7101244442239.13"},          // single rounding: 7101244442239.12
      {512323887709116.5, "512323887709117"},           // single rounding: 512323887709116
      {1.053711859397745e+16, "1.05371185939775E16"},   // single rounding: 1.05371185939774E16
      {478.2696966210695, "478.26969662107"},           // single rounding: 478.269696621069
      {1234567890123.125, "1234567890123.13"},          // single rounding: 1234567890123.12
      {10000000000000.25, "10000000000000.3"},          // single rounding: 10000000000000.2
      {0.30000000000000004, "0.3"},
      {999999999999999.9, "1E15"},
      {0.1, "0.1"},
      {95.25, "95.25"},
      {2.5e-05, "2.5E-5"},
      {0x9FFFFFFFFFFFE97BP-60L, "10"},                   // single rounding: 9.99999999999999
      {0xAAAAAAAAAAAAC2ADP-65L, "0.333333333333334"},    // single rounding: 0.333333333333333
      {0xD6BF94D5E57B70F7P-87L, "1.00000000000001E-7"},  // single rounding: 1E-7
      {0xB3A73CE2FF28CCCCP-20L, "12345678901234.6"},     // single rounding: 12345678901234.5
  };
  for (const Case& c : cases) EXPECT_EQ(RealText(c.value, '.'), c.expected) << static_cast<double>(c.value);
  // The separator stands where the point stood.
  EXPECT_EQ(RealText(478.2696966210695, ','), "478,26969662107");
  EXPECT_EQ(RealText(-478.2696966210695, '.'), "-478.26969662107");
}

TEST(JoinLines, EveryLineEndsWithCrLf) {
  EXPECT_EQ(JoinLines({"RPM", "", "95.5"}), "RPM\r\n\r\n95.5\r\n");
  EXPECT_EQ(JoinLines({"1.00"}), "1.00\r\n");
  EXPECT_EQ(JoinLines({}), "");
}

}  // namespace
}  // namespace pmx::numtext
