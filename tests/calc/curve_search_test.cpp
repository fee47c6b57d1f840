// Curve searches, peak centring and curve-text splitting, with the hand-checkable cases of the
// conversion's documentation as expected values.
#include "calc/curve_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "data/data_module.h"
#include "runtime/errors.h"
#include "tests/support/test_scopes.h"

namespace {

using pmx::calc::TStringList;

struct IndexCase {
  TStringList list;
  int expected;
};

TEST(GetTDCIndex, NearestToZeroAtTheKeptPrecision) {
  const IndexCase cases[] = {
      {{"-2.00", "-1.00", "0.50", "1.00"}, 2},
      {{"-0.50", "0.50"}, 0},  // 0.5 is exact in both precisions: the earlier wins
      {{"-0.10", "0.10"}, 1},  // the kept double 0.1 lies above the extended 0.1
      {{}, 0},
      {{"100000", "-120000"}, 0},  // nothing below 99999
      {{"99999", "5"}, 1},         // the bound itself does not count as smaller
      {{"120000", "99999"}, 0},
      {{"3.00", "-3.00", "2.99"}, 2},
  };
  for (const IndexCase& c : cases) {
    EXPECT_EQ(pmx::data::TDM::GetTDCIndex(c.list), c.expected);
    // The fast form's search over the values the texts read as gives the same index.
    std::vector<long double> values;
    for (const std::string& text : c.list) values.push_back(std::strtold(text.c_str(), nullptr));
    EXPECT_EQ(pmx::calc::TDCIndexOfAngles(values), c.expected);
  }
}

TEST(GetTDCIndex, NotANumberPassesTheConversionError) {
  EXPECT_THROW(pmx::data::TDM::GetTDCIndex({"1.00", "x", "0.00"}), pmx::EConvertError);
}

struct PeakCase {
  TStringList list;
  double value;
  int pos;
};

TEST(FindPeak, FirstLargestThenMiddleOfItsRun) {
  const PeakCase cases[] = {
      {{"1.00", "7.00", "7.00", "7.00", "2.00"}, 7.0, 2},
      {{"1.00", "7.00", "7.00", "2.00"}, 7.0, 1},
      {{"1.00", "7.10", "7.10", "7.10", "2.00"}, 7.1, 1},  // 7.10 is not exact in a double
      {{"-1.00", "-2.00"}, 0.0, 0},
      {{"1.00", "7.25", "7.25", "7.25", "7.25", "7.25"}, 7.25, 3},  // 7.25 is exact
      {{"9.00", "1.00", "2.00", "9.00"}, 9.0, 0},                   // the walk does not wrap to the last 9.00
      // The walk stops at the latest on coming back to the peak: all equal gives the middle.
      {{"5.00"}, 5.0, 0},
      {{"0.00", "0.00", "0.00", "0.00", "0.00"}, 0.0, 2},
      {{"0.00", "0.00", "0.00", "0.00"}, 0.0, 1},
      {{"-1.00", "0.00", "0.00"}, 0.0, 1},  // nothing exceeds 0: index 0, then the run after it
  };
  for (const PeakCase& c : cases) {
    double value = -1;
    int pos = -1;
    pmx::calc::FindPeak(c.list, value, pos);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(pos, c.pos) << c.list.size();
  }
}

TEST(FindPeak, EmptyListIsAListIndexError) {
  double value = 0;
  int pos = 0;
  EXPECT_THAT([&] { pmx::calc::FindPeak({}, value, pos); },
              ::testing::ThrowsMessage<pmx::EListError>(::testing::StrEq("List index out of bounds (0)")));
}

TEST(FindMaxAbsIndex, LargestMagnitudeAtTheKeptPrecision) {
  const IndexCase cases[] = {
      {{"179.50", "-180.00", "180.00"}, 1},  // 180 is exact: the first wins
      {{"-179.95", "179.95"}, 1},            // the kept double 179.95 lies below the extended one
      {{}, 0},
      {{"0.00", "0.00"}, 0},
      {{"-1.00", "2.00", "-3.00"}, 2},
  };
  for (const IndexCase& c : cases) EXPECT_EQ(pmx::calc::FindMaxAbsIndex(c.list), c.expected);
}

struct CenterCase {
  TStringList list;
  const char* expected;
};

TEST(CenterOnPeak, PeakLandsAtTheMiddleAndTheRestFollowsCircularly) {
  const CenterCase cases[] = {
      {{"5.00", "9.00", "1.00", "2.00", "3.00"}, "3.00\r\n5.00\r\n9.00\r\n1.00\r\n2.00\r\n"},
      {{"9.00", "1.00", "2.00", "9.00"}, "2.00\r\n9.00\r\n9.00\r\n1.00\r\n"},
      {{"5.00"}, "5.00\r\n"},
      {{"1.00", "2.00"}, "1.00\r\n2.00\r\n"},
      {{"2.00", "1.00"}, "1.00\r\n2.00\r\n"},
  };
  for (const CenterCase& c : cases) {
    const TStringList before = c.list;
    EXPECT_EQ(pmx::calc::CenterOnPeak(c.list), c.expected);
    EXPECT_EQ(c.list, before);
  }
}

TEST(CenterOnPeak, EmptyListIsAListIndexError) { EXPECT_THROW(pmx::calc::CenterOnPeak({}), pmx::EListError); }

struct SplitCase {
  const char* text;
  TStringList expected;
};

TEST(SplitCurveText, LineEndsAndEmptyLines) {
  const SplitCase cases[] = {
      {"1\r\n2\r\n3\r\n", {"1", "2", "3"}},
      {"1\n2\n3\n", {"1", "2", "3"}},
      {"1\r2\r3\r", {"1", "2", "3"}},
      {"1\r\n2\n3\r4", {"1", "2", "3", "4"}},  // mixed, no final break
      {"1\r\n\r\n3\r\n", {"1", "", "3"}},      // an empty line elsewhere is an entry
      {"1\n\n", {"1", ""}},                    // only the very last break adds nothing
      {"\n1", {"", "1"}},
      {"", {}},
      {"\r\n", {""}},
      {"5", {"5"}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(pmx::calc::SplitCurveText(c.text), c.expected) << c.text;
}

}  // namespace
