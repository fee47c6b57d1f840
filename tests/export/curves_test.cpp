// The data set's curves as a picture needs them: the file's pressure rows against the
// conversion's crank angles, peaks and deviations. Expected angles are worked by hand from the
// fixtures: angle of sample i = i × C / N + TDC offset wrapped into [-C/2, C/2], the four-stroke
// exchange, then the rotation that puts the peak at index N div 2, made continuous from the peak.
#include "export/curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "data/data_module.h"
#include "errlog/basecom_interface.h"
#include "export/selection.h"
#include "fixtures.h"
#include "runtime/format_settings.h"
#include "tests/support/test_scopes.h"

using namespace pmx::testfixtures;
using pmx::vxr::CurveSection;
using pmx::vxr::CylinderCurve;

namespace {

struct ExpectedCylinder {
  int number;
  std::vector<double> angle;
  std::vector<double> pressure;  // NaN: no value in that row
  double peak;
  double peakAngle;  // NaN: no angles
  double deviation;
};

void ExpectSection(const CurveSection& section, const std::vector<ExpectedCylinder>& expected, int largest) {
  ASSERT_EQ(section.cylinders.size(), expected.size());
  EXPECT_EQ(section.largestDeviation, largest);
  for (std::size_t c = 0; c < expected.size(); ++c) {
    SCOPED_TRACE("cylinder " + std::to_string(expected[c].number));
    const CylinderCurve& got = section.cylinders[c];
    EXPECT_EQ(got.CylinderNo, expected[c].number);
    ASSERT_EQ(got.angle.size(), expected[c].angle.size());
    ASSERT_EQ(got.pressure.size(), expected[c].pressure.size());
    for (std::size_t k = 0; k < got.angle.size(); ++k) {
      EXPECT_DOUBLE_EQ(got.angle[k], expected[c].angle[k]) << "row " << k;
      if (std::isnan(expected[c].pressure[k]))
        EXPECT_TRUE(std::isnan(got.pressure[k])) << "row " << k;
      else
        EXPECT_DOUBLE_EQ(got.pressure[k], expected[c].pressure[k]) << "row " << k;
    }
    EXPECT_DOUBLE_EQ(got.peakPressure, expected[c].peak);
    if (std::isnan(expected[c].peakAngle))
      EXPECT_TRUE(std::isnan(got.peakAngle));
    else
      EXPECT_DOUBLE_EQ(got.peakAngle, expected[c].peakAngle);
    EXPECT_DOUBLE_EQ(got.deviation, expected[c].deviation);
  }
}

class CurvesTest : public ::testing::Test {
 protected:
  pmx::testing::RecordedReports log_;
  pmx::testing::RegionalSeparator regional_{'.'};
};

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Two-stroke data set 101: N = 5, C = 360, step 72, offset 0; sample angles 0, 72, 144, -144,
// -72. Pressures are the raw samples. Peaks 120, 130, 140: mean 130.
TEST_F(CurvesTest, TwoStrokeSectionsWithHandWorkedAngles) {
  for (const char separator : {'.', ','}) {
    SCOPED_TRACE(std::string("regional separator ") + separator);
    pmx::FormatSettings().DecimalSeparator = separator;
    MemoryDatabase db;
    TwoStrokeDatabase(db);
    pmx::data::TDM dm(db.storage());
    pmx::vxr::SelectEngine(dm);
    const pmx::vxr::DataSetCurves curves = pmx::vxr::GetDataSetCurves(dm);
    // Cylinder 1's peak is sample 0 (angle 0); rotated by 3 its rows hold samples 3, 4, 0, 1, 2.
    // Cylinder 2's peak is sample 2 already in the middle: angles 0, 72, 144, then -144 and -72
    // continue as 216 and 288. Cylinder 3's peak is sample 3 (-144): rows hold samples 1 to 4, 0.
    // The largest deviation in magnitude is 10 for cylinders 1 and 3: the first is marked.
    ExpectSection(curves.pressure,
                  {{1, {-144, -72, 0, 72, 144}, {10, 30, 120, 50, 20}, 120, 0, -10},
                   {2, {0, 72, 144, 216, 288}, {11.5, 22.25, 130, 40, 12}, 130, 144, 0},
                   {3, {-288, -216, -144, -72, 0}, {35, 60, 140, 45, 15}, 140, -144, 10}},
                  0);
    EXPECT_DOUBLE_EQ(curves.pressure.meanPeak, 130);
    // Filtered: cylinder 1's -3 gives 0.00. Peaks 118, 128.75, 138: mean 128.25.
    ExpectSection(curves.filtered,
                  {{1, {-144, -72, 0, 72, 144}, {9.5, 0, 118, 49, 21}, 118, 0, -10.25},
                   {2, {0, 72, 144, 216, 288}, {10, 21, 128.75, 39, 11}, 128.75, 144, 0.5},
                   {3, {-288, -216, -144, -72, 0}, {34, 59, 138, 44, 14}, 138, -144, 9.75}},
                  0);
  }
}

// Four-stroke data set 5001: N = 6, C = 720, step 120; sample angles 0, 120, 240, 360, -240,
// -120. Cylinder 1's sample 3 (70) is above sample 0 (20): the exchange gives 360, -240, -120,
// 0, 120, 240; its peak is sample 2 (-120), rows hold samples 5, 0 to 4. Cylinder 2 keeps its
// angles (26 is not above 155); its peak is sample 0, rows hold samples 3, 4, 5, 0, 1, 2.
TEST_F(CurvesTest, FourStrokeExchangeAndRotation) {
  MemoryDatabase db;
  FourStrokeDatabase(db);
  pmx::data::TDM dm(db.storage());
  pmx::vxr::SelectEngine(dm);
  const pmx::vxr::DataSetCurves curves = pmx::vxr::GetDataSetCurves(dm);
  ExpectSection(curves.pressure,
                {{1, {-480, -360, -240, -120, 0, 120}, {25, 20, 60, 150, 70, 30}, 150, -120, -2.5},
                 {2, {-360, -240, -120, 0, 120, 240}, {26, 21, 61, 155, 72, 33}, 155, 0, 2.5}},
                0);
  ExpectSection(
      curves.filtered,
      {{1, {-480, -360, -240, -120, 0, 120}, {24.5, 19.5, 59.5, 149.5, 69.5, 29.5}, 149.5, -120, -2.5},
       {2, {-360, -240, -120, 0, 120, 240}, {25.5, 20.5, 60.5, 154.5, 71.5, 32.5}, 154.5, 0, 2.5}},
      0);
}

// The file's rules for unequal curves hold in the picture too: a later curve one entry longer
// gives only its first rows, one entry shorter leaves its last row without a value, and its
// angles go on by the angle step.
TEST_F(CurvesTest, UnequalCurvesFollowTheRows) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  // Six entries (step 60): peak 130 is sample 2 (120), rows hold samples 5, 0 .. 4 of which the
  // first five are used. Four entries (step 90): peak 140 is sample 3 (-90 after the wrap of
  // 270), rows hold samples 1, 2, 3, 0; the fifth row has no value.
  db.table("MeasData.DB").Set(MeasureRow(db, 101, 2), "CylinderRAW", "11\r\n22\r\n130\r\n40\r\n12\r\n5\r\n");
  db.table("MeasData.DB").Set(MeasureRow(db, 101, 3), "CylinderRAW", "15\r\n35\r\n60\r\n140\r\n");
  pmx::data::TDM dm(db.storage());
  pmx::vxr::SelectEngine(dm);
  const pmx::vxr::DataSetCurves curves = pmx::vxr::GetDataSetCurves(dm);
  ExpectSection(curves.pressure,
                {{1, {-144, -72, 0, 72, 144}, {10, 30, 120, 50, 20}, 120, 0, -10},
                 {2, {-60, 0, 60, 120, 180}, {5, 11, 22, 130, 40}, 130, 120, 0},
                 {3, {-270, -180, -90, 0, 90}, {35, 60, 140, 15, NaN}, 140, -90, 10}},
                0);
}

// A connecting rod of 0 fails the piston position at the second sample: the angle step reports
// it and leaves its list short; the export goes on, and the picture uses the angle steps from
// the peak with the peak's angle unknown.
TEST_F(CurvesTest, CurveWithoutAnglesUsesStepsFromItsPeak) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  db.table("EngineTypes.DB").Set(1, "ConnectingRod", 0);
  pmx::data::TDM dm(db.storage());
  pmx::vxr::SelectEngine(dm);
  ASSERT_EQ(dm.TBL_EngineTypesConnectingRod->AsInteger(), 0);
  const pmx::vxr::DataSetCurves curves = pmx::vxr::GetDataSetCurves(dm);
  ExpectSection(curves.pressure,
                {{1, {-144, -72, 0, 72, 144}, {10, 30, 120, 50, 20}, 120, NaN, -10},
                 {2, {-144, -72, 0, 72, 144}, {11.5, 22.25, 130, 40, 12}, 130, NaN, 0},
                 {3, {-144, -72, 0, 72, 144}, {35, 60, 140, 45, 15}, 140, NaN, 10}},
                0);
  EXPECT_FALSE(log_.reports().empty());
}

TEST_F(CurvesTest, EmptyFilteredMemoLeavesOnlyThatSectionEmpty) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  db.table("MeasData.DB").Set(MeasureRow(db, 101, 2), "CylinderRAWFilter", "");
  pmx::data::TDM dm(db.storage());
  pmx::vxr::SelectEngine(dm);
  const pmx::vxr::DataSetCurves curves = pmx::vxr::GetDataSetCurves(dm);
  EXPECT_EQ(curves.pressure.cylinders.size(), 3U);
  EXPECT_TRUE(curves.filtered.cylinders.empty());
  EXPECT_EQ(curves.filtered.largestDeviation, -1);
}

TEST_F(CurvesTest, ConversionErrorPassesToTheCaller) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  db.table("MeasData.DB").Set(MeasureRow(db, 101, 3), "CylinderRAWFilter", "14\r\n34\r\nabc\r\n138\r\n");
  pmx::data::TDM dm(db.storage());
  pmx::vxr::SelectEngine(dm);
  try {
    pmx::vxr::GetDataSetCurves(dm);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("'abc' is not a valid floating point value"), std::string::npos)
        << e.what();
  }
}

}  // namespace
