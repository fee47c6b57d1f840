// The curve conversion over an in-memory measurement database: crank angles and piston positions,
// raw samples to pressures with the zero-level rules and reports, and the per-cylinder pipeline.
// Expected values are the hand-checkable cases of the conversion's documentation or computed by
// hand in the comments.
#include "calc/calculate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "data/data_module.h"
#include "data/memory_storage.h"
#include "errlog/basecom_interface.h"
#include "runtime/errors.h"
#include "tests/support/test_scopes.h"

namespace {

using pmx::calc::TStringList;
using pmx::data::Cell;
using pmx::data::TDataloggerType;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

struct Calibration {
  double tdc = 0, m1 = 1, m2 = 1, off = 0, scav = 0.5, mult = 0;
  int revs = 10;
  bool fz = true, sf = false;
  double fm1 = 1, fm2 = 1, foff = 0;
  double meanMult2 = 1;  // the data set's own second factor
};

TStringList Repeat(const std::string& text, std::size_t n) { return TStringList(n, text); }

constexpr int kNoEngineType = -1000;

class CalcTest : public ::testing::Test {
 protected:
  // One engine type, one measurement row and one data-set row; the data module open on them.
  void Open(int stroke, int cylStroke, int rod, const Calibration& c = {}) {
    if (stroke != kNoEngineType)
      db.table("EngineTypes.DB")
          .AddRow({{"Stroke", stroke}, {"CylStroke", cylStroke}, {"ConnectingRod", rod}});
    else
      db.table("EngineTypes.DB");  // no engine type at all: the fields read 0
    db.table("MeasData.DB")
        .AddRow({{"MeasureKey", 1},
                 {"CylinderNo", 1},
                 {"TDCOffset", c.tdc},
                 {"NumRevsMeasured", c.revs},
                 {"CylinderMult1", c.m1},
                 {"CylinderMult2", c.m2},
                 {"CylinderOffset", c.off},
                 {"ScavPress", c.scav},
                 {"CylinderMult", c.mult},
                 {"CylFloatingZero", c.fz},
                 {"CylismASensor", c.sf},
                 {"FuelMult1", c.fm1},
                 {"FuelMult2", c.fm2},
                 {"FuelOffset", c.foff}});
    db.table("MeanData.DB")
        .AddRow({{"MeasureKey", 1},
                 {"EngineNo", 1},
                 {"MeanTDCOffset", 400.0},
                 {"MeanNumRevsMeasured", 4},
                 {"MeanCylinderMult1", 2.0},
                 {"MeanCylinderMult2", c.meanMult2},
                 {"MeanCylinderOffset", 0.0},
                 {"MeanScavPress", 0.0},
                 {"CylFloatingZero", false},
                 {"CylismASensor", false}});
    MakeDataModule();
  }

  void MakeDataModule() {
    db.table("Engines.DB");
    db.table("General.DB");
    dm = std::make_unique<pmx::data::TDM>(db.storage());
    scope = std::make_unique<pmx::data::DMScope>(*dm);
    dm->TBL_Mean->Open();
  }

  void Generate(const TStringList& data, std::uint8_t source = 0, const pmx::data::TTable* table = nullptr) {
    pmx::calc::GenerateCrankAndPistonPosArray(1, table != nullptr ? table : dm->TBL_Measure, angles, pistons,
                                              data, source);
  }

  // Pressures of `data` with angles whose farthest-from-TDC entry is index `zeroAt`.
  void Convert(TStringList& data, std::size_t zeroAt = 0, bool fuel = false) {
    TStringList a(data.size(), "1.00");
    if (!a.empty()) a[zeroAt] = "180.00";
    pmx::calc::ConvertData(a, data, fuelList, fuel, dm->TBL_Measure);
  }

  const std::vector<pmx::errlog::ErrorReport>& reports() const { return log.reports(); }

  pmx::testing::RegionalSeparator separator{'.'};
  pmx::testing::RecordedReports log;
  pmx::data::MemoryDatabase db;
  std::unique_ptr<pmx::data::TDM> dm;
  std::unique_ptr<pmx::data::DMScope> scope;
  TStringList angles, pistons, fuelList;
};

// ---- crank angles and piston positions ----

TEST_F(CalcTest, TwoStrokeAnglesRunUpToPlus180ThenFromMinus179) {
  Open(2, 2, 4);
  Generate(Repeat("1.0", 360));
  ASSERT_EQ(angles.size(), 360u);
  ASSERT_EQ(pistons.size(), 360u);
  EXPECT_EQ(angles[0], "0.00");
  EXPECT_EQ(angles[1], "1.00");
  EXPECT_EQ(angles[179], "179.00");
  EXPECT_EQ(angles[180], "180.00");
  EXPECT_EQ(angles[181], "-179.00");
  EXPECT_EQ(angles[359], "-1.00");
  // r = 1, L = 4: 0 at TDC, the stroke 2 at ±180, 5 − √15 = 1.127 at 90 degrees.
  EXPECT_EQ(pistons[0], "0.00");
  EXPECT_EQ(pistons[180], "2.00");
  EXPECT_EQ(pistons[90], "1.13");
  EXPECT_EQ(pistons[270], "1.13");
  EXPECT_TRUE(reports().empty());
}

TEST_F(CalcTest, OffsetOf400PutsSampleZeroAt40) {
  Calibration c;
  c.tdc = 400;
  Open(2, 2, 4, c);
  Generate(Repeat("1.0", 360));
  EXPECT_EQ(angles[0], "40.00");
}

TEST_F(CalcTest, DataSetTableSuppliesItsOwnOffset) {
  Open(2, 2, 4);
  Generate(Repeat("1.0", 360), 0, dm->TBL_Mean);  // MeanTDCOffset 400
  EXPECT_EQ(angles[0], "40.00");
}

TEST_F(CalcTest, FourStrokeMovesZeroToTheTdcWithTheHigherSample) {
  Open(4, 2, 4);
  TStringList data = Repeat("1.0", 720);
  data[360] = "2.0";
  Generate(data);
  ASSERT_EQ(angles.size(), 720u);
  EXPECT_EQ(angles[0], "360.00");
  EXPECT_EQ(angles[360], "0.00");
  EXPECT_EQ(angles[1], "-359.00");
  EXPECT_EQ(angles[361], "1.00");
  EXPECT_EQ(angles[359], "-1.00");
  EXPECT_EQ(angles[719], "359.00");
  // Piston positions keep their computed order.
  EXPECT_EQ(pistons[0], "0.00");
  EXPECT_EQ(pistons[180], "2.00");
}

TEST_F(CalcTest, FourStrokeKeepsTheAnglesWhenTheTdcSampleIsHigherOrEqual) {
  Open(4, 2, 4);
  for (const char* other : {"0.5", "1.0"}) {
    TStringList data = Repeat("1.0", 720);
    data[360] = other;
    Generate(data);
    EXPECT_EQ(angles[0], "0.00");
    EXPECT_EQ(angles[360], "360.00");
    EXPECT_EQ(angles[361], "-359.00");
  }
}

TEST_F(CalcTest, EmptyTwoStrokeCurveLeavesBothListsEmptyWithoutReport) {
  Open(2, 2, 4);
  angles = {"old"};
  pistons = {"old"};
  Generate({});
  EXPECT_TRUE(angles.empty());
  EXPECT_TRUE(pistons.empty());
  EXPECT_TRUE(reports().empty());
}

TEST_F(CalcTest, MissingConnectingRodStopsAtTheFirstAngleOffTdc) {
  Open(2, 2, 0);
  pmx::errlog::ErrVarArray2[0] = "stale";
  Generate(Repeat("1.0", 360));
  ASSERT_EQ(reports().size(), 1u);
  const auto& r = reports()[0];
  EXPECT_EQ(r.unitTag, "PMXW_Calculate");
  EXPECT_EQ(r.routine, "GenerateCrankAndPistonPosArray");
  EXPECT_EQ(r.message, "Invalid floating point operation Check System Setup for Engine Types");
  EXPECT_EQ(r.flag, 0);
  EXPECT_TRUE(r.vars2[0].empty());  // arrays cleared before the report
  // Sample 0 complete, sample 1's angle but not its piston position.
  EXPECT_EQ(angles, (TStringList{"0.00", "1.00"}));
  EXPECT_EQ(pistons, (TStringList{"0.00"}));
}

// An engine-type table without a record reads 0 as well.
class NonPositiveStroke : public CalcTest, public ::testing::WithParamInterface<int> {};

TEST_P(NonPositiveStroke, IsRefusedInsteadOfLoopingForEver) {
  const int stroke = GetParam();
  Open(stroke, 2, 4);
  angles = {"kept"};
  Generate(Repeat("1.0", 360));
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].routine, "GenerateCrankAndPistonPosArray");
  EXPECT_EQ(reports()[0].message, "Stroke must be greater than 0, got " +
                                      std::to_string(stroke == kNoEngineType ? 0 : stroke) +
                                      ". Check System Setup for Engine Types");
  EXPECT_EQ(reports()[0].flag, 0);
  EXPECT_EQ(angles, TStringList{"kept"});
}

INSTANTIATE_TEST_SUITE_P(Strokes, NonPositiveStroke, ::testing::Values(0, -2, kNoEngineType));

// Only a stroke of 0 or less is refused: a stroke of 1 wraps into a cycle of 180 degrees.
TEST_F(CalcTest, AnyPositiveStrokeIsAccepted) {
  Open(1, 2, 4);
  Generate(Repeat("1.0", 4));
  EXPECT_TRUE(reports().empty());
  // Δ = 180 / 4 = 45; 135 wraps to 135 − 180 = −45; 90 is the end of the cycle and stays.
  EXPECT_EQ(angles, (TStringList{"0.00", "45.00", "90.00", "-45.00"}));
  // r = 1, L = 4: 5 − cos 45° − √15.5 = 0.3559 at ±45, 5 − √15 = 1.1270 at 90.
  EXPECT_EQ(pistons, (TStringList{"0.00", "0.36", "1.13", "0.36"}));
}

TEST_F(CalcTest, OffsetTooFarOutToWrapIsRefused) {
  Calibration c;
  c.tdc = 1e300;  // subtracting a cycle would never change it
  Open(2, 2, 4, c);
  angles = {"kept"};
  Generate(Repeat("1.0", 360));
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].message, "TDC offset 1e+300 is out of range. Check System Setup for Engine Types");
  EXPECT_EQ(angles, TStringList{"kept"});
}

TEST_F(CalcTest, UnknownTableIsReportedWithFlagOneAndTouchesNothing) {
  Open(2, 2, 4);
  angles = {"a"};
  pistons = {"p"};
  Generate(Repeat("1.0", 10), 0, dm->TBL_Engines);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].routine, "GenerateCrankAndPistonPosArray");
  EXPECT_EQ(reports()[0].message, "Unknown DataTable.");
  EXPECT_EQ(reports()[0].flag, 1);
  EXPECT_EQ(angles, TStringList{"a"});
  EXPECT_EQ(pistons, TStringList{"p"});
}

TEST_F(CalcTest, FourStrokeWithoutSamplesIsAListIndexError) {
  Open(4, 2, 4);
  Generate({});
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].message, "List index out of bounds (0) Check System Setup for Engine Types");
}

TEST_F(CalcTest, FourStrokeSampleThatIsNotANumberIsReported) {
  Open(4, 2, 4);
  TStringList data = Repeat("1.0", 720);
  data[360] = "x1";
  Generate(data);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].message,
            "'x1' is not a valid floating point value Check System Setup for Engine Types");
}

TEST_F(CalcTest, AdjustListRecomputedFromThePeakAndWrittenBack) {
  Open(2, 2, 4);
  dm->TDCAdjustOffsets = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"10"});
  TStringList data = Repeat("1.0", 360);
  data[100] = "5.0";  // peak at sample 100, Δ = 1: θ0 = 10 − 100 = −90, wrapped to 270
  Generate(data, 1);
  EXPECT_EQ((*dm->TDCAdjustOffsets)[0], "270.0");
  EXPECT_EQ(angles[0], "-90.00");
  EXPECT_TRUE(reports().empty());
  // Source 2 reads the entry as stored, without writing it.
  (*dm->TDCAdjustOffsets)[0] = " 12.5xyz";  // malformed: its leading number counts
  Generate(data, 2);
  EXPECT_EQ(angles[0], "12.50");
  EXPECT_EQ((*dm->TDCAdjustOffsets)[0], " 12.5xyz");
}

TEST_F(CalcTest, AbsentAdjustListOrEntryIsReported) {
  Open(2, 2, 4);
  angles = {"kept"};
  Generate(Repeat("1.0", 10), 2);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].message,
            "No TDC adjust offsets are loaded (cylinder 1). Check System Setup for Engine Types");
  dm->TDCAdjustOffsets = std::make_unique<std::vector<std::string>>();
  Generate(Repeat("1.0", 10), 1);
  ASSERT_EQ(reports().size(), 2u);
  EXPECT_EQ(reports()[1].message,
            "No TDC adjust offset for cylinder 1 among 0. Check System Setup for Engine Types");
  EXPECT_EQ(angles, TStringList{"kept"});
}

// ---- raw samples to pressures ----

TEST_F(CalcTest, ZeroLevelBelowHalfStays) {
  Open(2, 2, 4);
  TStringList data = Repeat("0.3", 10);
  data.push_back("1.3");
  Convert(data);
  EXPECT_EQ(data[10], "1000.50");  // (1.3 − 0.3) × 1000 + 0.5
  EXPECT_EQ(data[0], "0.50");
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(log.alertCount, 0);
}

TEST_F(CalcTest, ZeroLevelAboveHalfBecomesOneEighthSilently) {
  Open(2, 2, 4);
  TStringList data = Repeat("1.0", 10);
  data.push_back("1.3");
  Convert(data);
  EXPECT_EQ(data[10], "1175.50");  // (1.3 − 0.125) × 1000 + 0.5
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(log.alertCount, 0);
  EXPECT_EQ(pmx::errlog::ErrVarArray2[0].str(), "1");  // the zero level waits in slot 0
}

TEST_F(CalcTest, SensorZeroLevelAboveTheBoundAlertsReportsAndBecomesHalf) {
  Calibration c;
  c.sf = true;
  Open(2, 2, 4, c);
  TStringList data = Repeat("1.0", 10);
  data.push_back("1.3");
  Convert(data);
  EXPECT_EQ(log.alertCount, 1);
  ASSERT_EQ(reports().size(), 1u);
  const auto& r = reports()[0];
  EXPECT_EQ(r.unitTag, "PMXW_Calculate");
  EXPECT_EQ(r.routine, "ConvertData");
  EXPECT_EQ(r.message, "MinCyl value to high.");
  EXPECT_EQ(r.flag, 0);
  EXPECT_EQ(r.vars2[0].str(), "1");
  EXPECT_EQ(data[10], "1.30");  // (1.3 − 0.5) / 1 / 1 + 0.5
}

// The bound is the extended 0.8, below the double nearest 0.8: a zero level of exactly that
// double (8 / 10) is above it; 0.7 is not.
TEST_F(CalcTest, SensorBoundIsTheExtendedPointEight) {
  Calibration c;
  c.sf = true;
  Open(2, 2, 4, c);
  TStringList data = Repeat("0", 12);
  data[0] = "8";
  Convert(data);
  EXPECT_EQ(reports().size(), 1u);
  data = Repeat("0", 12);
  data[0] = "7";
  Convert(data);
  EXPECT_EQ(reports().size(), 1u);
  EXPECT_EQ(log.alertCount, 1);
}

TEST_F(CalcTest, ZeroLevelsOnTheBoundsStay) {
  Open(2, 2, 4);
  TStringList data = Repeat("2.5", 10);
  data.push_back("3.0");
  Convert(data);
  EXPECT_EQ(data[10], "500.50");  // z = 2.5 stays: (3 − 2.5) × 1000 + 0.5
  data = Repeat("0.5", 10);
  data.push_back("1.3");
  Convert(data);
  EXPECT_EQ(data[10], "800.50");  // z = 0.5 stays: (1.3 − 0.5) × 1000 + 0.5
  EXPECT_TRUE(reports().empty());
}

TEST_F(CalcTest, WithoutFloatingZeroTheLevelIsZeroEvenAfterItsReport) {
  Calibration c;
  c.sf = true;
  c.fz = false;
  Open(2, 2, 4, c);
  TStringList data = Repeat("1.0", 10);
  data.push_back("1.3");
  Convert(data);
  EXPECT_EQ(reports().size(), 1u);
  EXPECT_EQ(data[10], "1.30");  // (1.3 − 0) / 1 / 1, no scav
}

TEST_F(CalcTest, FactorsStoredAsZero) {
  Calibration c;
  c.m1 = 0;  // behaves as 1
  c.m2 = 0;  // floating zero, ordinary sensor, factor from CylinderMult
  c.mult = 2;
  c.sf = true;
  c.fz = false;
  Open(2, 2, 4, c);
  TStringList data = Repeat("0.3", 10);
  data.push_back("1.3");
  Convert(data);
  EXPECT_EQ(data[10], "2000.50");  // (1.3 − 0.3) / 1 × 2 × 1000 + 0.5
  EXPECT_TRUE(reports().empty());
}

TEST_F(CalcTest, NegativePressureIsWrittenAsZero) {
  Open(2, 2, 4);
  TStringList data = Repeat("0.3", 10);
  data.push_back("0.1");
  Convert(data);
  EXPECT_EQ(data[10], "0.00");
}

TEST_F(CalcTest, SampleThatIsNotANumberEndsThePressurePart) {
  Open(2, 2, 4);
  TStringList data = Repeat("0.3", 20);
  data[5] = "abc";
  data[4] = "1.3";
  pmx::errlog::ErrVarArray2[0] = "stale";
  Convert(data, 10);  // zero level from samples 10 to 19
  EXPECT_EQ(data[0], "0.50");
  EXPECT_EQ(data[4], "1000.50");
  EXPECT_EQ(data[5], "abc");
  EXPECT_EQ(data[6], "0.3");
  EXPECT_EQ(data[19], "0.3");
  ASSERT_EQ(reports().size(), 1u);
  const auto& r = reports()[0];
  EXPECT_EQ(r.routine, "Convertdata");
  EXPECT_EQ(r.flag, 1);
  EXPECT_EQ(r.message,
            "Cannot calculate data 'abc' is not a valid floating point value. Check system setup and "
            "regional settings (use . as desimal seperator)");
  EXPECT_TRUE(r.vars2[0].empty());
}

TEST_F(CalcTest, EmptySampleListConvertsAndReportsNothing) {
  Open(2, 2, 4);
  TStringList data;
  Convert(data);
  EXPECT_TRUE(data.empty());
  EXPECT_TRUE(reports().empty());
}

TEST_F(CalcTest, FewerThanTenSamplesWrapTheZeroLevelSum) {
  Open(2, 2, 4);
  TStringList data = {"3", "4", "5"};
  Convert(data);
  // z = (4 × 3 + 3 × 4 + 3 × 5) / 10 = 3.9: (5 − 3.9) × 1000 + 0.5 = 1100.5, (4 − 3.9) × 1000 + 0.5
  EXPECT_EQ(data, (TStringList{"0.00", "100.50", "1100.50"}));
}

TEST_F(CalcTest, UnknownTableConvertsNothingNotEvenFuel) {
  Open(2, 2, 4);
  TStringList data = {"1.0"};
  fuelList = {"2.0"};
  pmx::calc::ConvertData({"0.00"}, data, fuelList, true, dm->TBL_General);
  EXPECT_EQ(data, TStringList{"1.0"});
  EXPECT_EQ(fuelList, TStringList{"2.0"});
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].routine, "ConvertData");
  EXPECT_EQ(reports()[0].message, "Unknown DataTable.");
  EXPECT_EQ(reports()[0].flag, 1);
}

TEST_F(CalcTest, DataSetTableSuppliesItsOwnCalibration) {
  Open(2, 2, 4);
  TStringList data = {"3.0", "5.0"};
  // TBL_Mean: m1 2, no floating zero, ordinary sensor: (5 / 2) × 1 × 1000.
  pmx::calc::ConvertData({"180.00", "0.00"}, data, fuelList, false, dm->TBL_Mean);
  EXPECT_EQ(data, (TStringList{"1500.00", "2500.00"}));
}

TEST_F(CalcTest, DataSetSecondFactorZeroDividesLargeSamplesByRevs) {
  Calibration c;
  c.meanMult2 = 0;
  c.scav = 0;
  Open(2, 2, 4, c);
  TStringList data = Repeat("0.0", 10);
  data.push_back("3.0");
  data.push_back("2.5");
  Convert(data);
  EXPECT_EQ(data[10], "0.30");     // 3 / 10 revolutions
  EXPECT_EQ(data[11], "2500.00");  // not above 2.5: × 1000
}

TEST_F(CalcTest, ZeroRevolutionsRaiseTheDivisionFaults) {
  Calibration c;
  c.revs = 0;
  c.meanMult2 = 0;
  c.scav = 0;
  Open(2, 2, 4, c);
  TStringList data = Repeat("0.0", 10);
  data.push_back("3.0");
  EXPECT_THAT([&] { Convert(data); },
              ThrowsMessage<pmx::EZeroDivide>(StrEq("Floating point division by zero")));
  EXPECT_EQ(data[0], "0.00");  // converted before the fault
  EXPECT_EQ(data[10], "3.0");
  EXPECT_TRUE(reports().empty());
  // RX40 divides every pressure by the revolutions: 0 / 0 is an invalid operation.
  dm->DataloggerType = TDataloggerType::PMXDLog_RX40;
  data = Repeat("0", 10);
  EXPECT_THROW(Convert(data), pmx::EInvalidOp);
}

TEST_F(CalcTest, Rx40ZeroLevelAboveTheLimitIsReportedWithItsValue) {
  Calibration c;
  c.revs = 2;  // limit 50, replacement 26
  c.scav = 0;
  Open(2, 2, 4, c);
  dm->DataloggerType = TDataloggerType::PMXDLog_RX40;
  TStringList data = Repeat("60.5", 10);  // z = round(605 / 10) = 60 (ties to even)
  data.push_back("126");
  Convert(data);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].message, "MinCyl value to high.");
  EXPECT_EQ(reports()[0].vars2[0].str(), "60");
  EXPECT_EQ(log.alertCount, 1);
  EXPECT_EQ(data[10], "50.00");  // (126 − 26) / 2 + 0
}

TEST_F(CalcTest, FuelOfBothDataloggers) {
  Calibration c;
  c.fm1 = 2;
  c.foff = 0.25;
  c.fm2 = 10;
  c.revs = 8;
  Open(2, 2, 4, c);
  TStringList data;
  fuelList = {"2.0", "0.1"};
  Convert(data, 0, true);
  EXPECT_EQ(fuelList, (TStringList{"7.5", "0.0"}));  // (2 / 2 − 0.25) × 10; below 0 → 0
  dm->DataloggerType = TDataloggerType::PMXDLog_RX40;
  fuelList = {"12", " -4"};
  Convert(data, 0, true);
  EXPECT_EQ(fuelList, (TStringList{"27.5", "0.0"}));  // (12 × 2 / 8 − 0.25) × 10
  fuelList = {"1.5"};
  EXPECT_THAT([&] { Convert(data, 0, true); },
              ThrowsMessage<pmx::EConvertError>(StrEq("'1.5' is not a valid integer value")));
}

TEST_F(CalcTest, FuelFactorZeroRaisesTheDivisionFaults) {
  Calibration c;
  c.fm1 = 0;
  Open(2, 2, 4, c);
  TStringList data = Repeat("0.3", 10);
  fuelList = {"1.0"};
  EXPECT_THROW(Convert(data, 0, true), pmx::EZeroDivide);
  EXPECT_EQ(data[0], "0.50");  // the pressures are done before the fuel
  fuelList = {"0"};
  EXPECT_THROW(Convert(data, 0, true), pmx::EInvalidOp);
}

// A fuel factor or offset that is not a finite number fails the fuel's conversion naming its
// field, after the pressures, which do not use it; a curve converted without fuel ignores it.
TEST_F(CalcTest, FuelValueThatIsNotFiniteIsNamedWhenTheFuelIsConverted) {
  Calibration c;
  c.fm2 = -std::numeric_limits<double>::infinity();
  Open(2, 2, 4, c);
  TStringList data = Repeat("0.3", 10);
  fuelList = {"1.0"};
  EXPECT_THAT([&] { Convert(data, 0, true); }, ThrowsMessage<pmx::data::FieldValueError>(StrEq(
                                                   "MeasData.DB, FuelMult2: -INF is not a finite number")));
  EXPECT_EQ(data[0], "0.50");
  EXPECT_EQ(fuelList, (TStringList{"1.0"}));
  data = Repeat("0.3", 10);
  Convert(data, 0, false);
  EXPECT_EQ(data[0], "0.50");
  EXPECT_TRUE(reports().empty());
}

// ---- the pipeline ----

TEST_F(CalcTest, PipelineOnAHandComputedCurve) {
  Calibration c;
  c.scav = 0;
  Open(2, 2, 4, c);
  // Δ = 45: angles 0 45 90 135 180 −135 −90 −45; zero level from index 4, ten samples wrapping:
  // (4 × 3 + 5 + 6 + 7 + 8 + 3 + 3) / 10 = 4.4; pressures (v − 4.4) × 1000, negatives 0;
  // peak 3600 at index 3 lands at index 4.
  const std::string out = pmx::calc::ConvertCylinderCurve("5\r\n6\r\n7\r\n8\r\n3\r\n3\r\n3\r\n3\r\n", 1);
  EXPECT_EQ(out, "0.00\r\n600.00\r\n1600.00\r\n2600.00\r\n3600.00\r\n0.00\r\n0.00\r\n0.00\r\n");
  EXPECT_EQ(pmx::calc::ConvertCylinderCurve("5\n6\n7\n8\n3\n3\n3\n3", 1), out);
  EXPECT_EQ(pmx::calc::ConvertCylinderCurve("5\r6\r7\r8\r3\r3\r3\r3\r", 1), out);
  EXPECT_TRUE(reports().empty());
}

TEST_F(CalcTest, PipelineReportsAndRaisesForALineThatIsNotANumber) {
  Open(2, 2, 4);
  TStringList lines = Repeat("0.3", 40);
  lines[3] = "abc";
  std::string raw;
  for (const auto& l : lines) raw += l + "\r\n";
  EXPECT_THAT([&] { pmx::calc::ConvertCylinderCurve(raw, 1); },
              ThrowsMessage<pmx::EConvertError>(StrEq("'abc' is not a valid floating point value")));
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].routine, "Convertdata");
}

// The pipeline skips the piston-position texts it discards; its curves and reports must be those
// of the three documented steps run one after the other.
struct PipelineCase {
  int stroke, cylStroke, rod;
  const char* badLine;   // a line that is not a number, or null
  char separator = '.';  // the regional decimal separator
  double tdc = 17.3;     // the record's TDC offset
  int samples = 720;
};

class PipelineEquivalence : public CalcTest, public ::testing::WithParamInterface<PipelineCase> {};

TEST_P(PipelineEquivalence, SameTextsAndReportsAsTheStepsOneByOne) {
  const PipelineCase p = GetParam();
  pmx::testing::RegionalSeparator regional(p.separator);
  Calibration c;
  c.tdc = p.tdc;
  c.m2 = 1.1;
  Open(p.stroke, p.cylStroke, p.rod, c);
  std::string raw;
  TStringList lines;
  for (int i = 0; i < p.samples; ++i) {
    const double x = (i - 400) / 40.0;
    char buf[32];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, 0.31 + 2.2 * std::exp(-x * x), std::chars_format::fixed, 5);
    lines.emplace_back(buf, res.ptr);
  }
  if (p.badLine != nullptr) lines[200] = p.badLine;
  for (const auto& l : lines) raw += l + "\n";

  std::string stepResult, stepError, pipeResult, pipeError;
  try {
    TStringList a, x, data = lines, fuel;
    pmx::calc::GenerateCrankAndPistonPosArray(1, dm->TBL_Measure, a, x, data, 0);
    pmx::calc::ConvertData(a, data, fuel, false, dm->TBL_Measure);
    stepResult = pmx::calc::CenterOnPeak(data);
  } catch (const std::exception& e) {
    stepError = e.what();
  }
  const auto stepReports = reports();
  try {
    pipeResult = pmx::calc::ConvertCylinderCurve(raw, 1);
  } catch (const std::exception& e) {
    pipeError = e.what();
  }
  EXPECT_EQ(pipeResult, stepResult);
  EXPECT_EQ(pipeError, stepError);
  ASSERT_EQ(reports().size(), 2 * stepReports.size());
  const std::vector<pmx::errlog::ErrorReport> pipeReports(
      reports().begin() + static_cast<std::ptrdiff_t>(stepReports.size()), reports().end());
  if (p.separator == ',') {
    // The fast form makes a separator's reports of a curve as one report per kind with its count:
    // the same reports as often, in the same order of first arrival, which is what the log keeps.
    pmx::errlog::ReportTally steps, pipe;
    for (const auto& r : stepReports) steps.Add(r);
    for (const auto& r : pipeReports) pipe.Add(r);
    ASSERT_EQ(pipe.entries().size(), steps.entries().size());
    for (std::size_t i = 0; i < steps.entries().size(); ++i) {
      const auto& a = steps.entries()[i];
      const auto& b = pipe.entries()[i];
      EXPECT_EQ(b.report.routine, a.report.routine) << i;
      EXPECT_EQ(b.report.message, a.report.message) << i;
      EXPECT_EQ(b.report.vars2, a.report.vars2) << i;
      EXPECT_EQ(b.arrivals, a.arrivals) << i;
    }
    return;
  }
  for (std::size_t i = 0; i < stepReports.size(); ++i) {
    const auto& a = stepReports[i];
    const auto& b = pipeReports[i];
    EXPECT_EQ(b.unitTag, a.unitTag);
    EXPECT_EQ(b.routine, a.routine);
    EXPECT_EQ(b.message, a.message);
    EXPECT_EQ(b.flag, a.flag);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Engines, PipelineEquivalence,
    ::testing::Values(PipelineCase{2, 2400, 2600, nullptr}, PipelineCase{4, 2400, 2600, nullptr},
                      PipelineCase{2, 2400, 1000, nullptr},  // rod shorter than the crank radius
                      PipelineCase{2, 2400, 1200, nullptr},  // rod equal to the crank radius
                      PipelineCase{2, 2400, 0, nullptr}, PipelineCase{2, 2400, 2600, "abc"},
                      PipelineCase{4, 2400, 2600, "7,5"}, PipelineCase{2, 2400, 2600, nullptr, ','},
                      PipelineCase{4, 2400, 1000, nullptr, ','}, PipelineCase{2, 2400, 2600, "abc", ','},
                      // Steps of 360/448 and 720/1000 degrees with offsets on half-way points put
                      // many angles next to x.xx5, where the rounding of the angle texts decides.
                      PipelineCase{2, 2400, 2600, nullptr, '.', 0.005, 448},
                      PipelineCase{4, 2400, 2600, nullptr, '.', 179.995, 1000},
                      PipelineCase{4, 2400, 2600, nullptr, '.', -12.345, 448},
                      PipelineCase{2, 2400, 2600, nullptr, '.', -0.125, 7200}));

// A data set of eight cylinders as the analyzer stores it, converted under a '.' and a ','
// regional decimal separator: the same texts, and under ',' only separator reports.
class DataSetTest : public CalcTest {
 protected:
  static std::string RawCurve(int cylinder, int samples) {
    std::string raw;
    for (int i = 0; i < samples; ++i) {
      const double x = (i - samples / 2.0 - cylinder * 3) / (samples / 18.0);
      const double v = 0.28 + 0.01 * cylinder + 2.4 * std::exp(-x * x) + 0.0007 * ((i * 37 + cylinder) % 11);
      char buf[32];
      const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 5);
      raw.append(buf, res.ptr);
      raw += "\r\n";
    }
    return raw;
  }

  void OpenDataSet() {
    db.table("EngineTypes.DB").AddRow({{"Stroke", 2}, {"CylStroke", 2400}, {"ConnectingRod", 2600}});
    for (int cyl = 1; cyl <= 8; ++cyl)
      db.table("MeasData.DB")
          .AddRow({{"MeasureKey", 1},
                   {"CylinderNo", cyl},
                   {"TDCOffset", 12.5 + cyl},
                   {"NumRevsMeasured", 10},
                   {"CylinderMult1", 1.0},
                   {"CylinderMult2", 1.1},
                   {"CylinderOffset", 0.01},
                   {"ScavPress", 0.5},
                   {"CylFloatingZero", true},
                   {"CylismASensor", false},
                   {"CylinderRAW", RawCurve(cyl, 720)}});
    db.table("MeanData.DB").AddRow({{"MeasureKey", 1}, {"EngineNo", 1}, {"MeanCylinderMult2", 1.1}});
    MakeDataModule();
  }

  std::vector<std::string> ConvertAll() {
    std::vector<std::string> out;
    for (dm->TBL_Measure->First(); !dm->TBL_Measure->Eof(); dm->TBL_Measure->Next())
      out.push_back(pmx::calc::ConvertCylinderCurve(dm->TBL_MeasureCylinderRAW->AsString(),
                                                    dm->TBL_MeasureCylinderNo->AsInteger()));
    return out;
  }
};

TEST_F(DataSetTest, RegionalSeparatorChangesNoTextAndIsReported) {
  OpenDataSet();
  const std::vector<std::string> withPoint = ConvertAll();
  ASSERT_EQ(withPoint.size(), 8u);
  EXPECT_TRUE(reports().empty());
  for (const std::string& curve : withPoint) {
    EXPECT_EQ(pmx::calc::SplitCurveText(curve).size(), 720u);
    EXPECT_EQ(curve.find(','), std::string::npos);
  }
  std::vector<std::string> withComma;
  {
    pmx::testing::RegionalSeparator comma(',');
    withComma = ConvertAll();
    EXPECT_EQ(pmx::FormatSettings().DecimalSeparator, ',');
  }
  EXPECT_EQ(withComma, withPoint);
  ASSERT_FALSE(reports().empty());
  for (const auto& r : reports()) {
    EXPECT_EQ(r.unitTag, "FixedStrToX");
    EXPECT_EQ(r.message, "DecimalSeparator corrupted");
  }
}

// The seam: with CurvePath::Fast a long curve the fast form covers comes back as whole hundredths
// (the fast form made it), under either regional separator, with the text the definition gives;
// a curve it does not cover (a line that is not a number) comes back as the definition's text,
// and CurvePath::Texts always gives the text.
class PathChoice : public CalcTest, public ::testing::WithParamInterface<char> {};

TEST_P(PathChoice, FastFormMakesTheCurvesItCoversAndTheTextsTheRest) {
  pmx::testing::RegionalSeparator regional(GetParam());
  Calibration c;
  c.tdc = -160.5;
  c.m1 = 1.25;
  c.m2 = 0.8;
  c.off = -0.02;
  Open(2, 2000, 2400, c);
  std::string raw;
  for (int i = 0; i < 720; ++i)
    raw += std::to_string(2600 + (37 * i) % 23 + (i == 340 ? 2250 : 0)) + "e-3\r\n";
  raw = "2.6\r\n" + raw.substr(raw.find('\n') + 1);  // one line in another form
  const pmx::calc::CentredCurve fast = pmx::calc::ConvertCentredCurve(raw, 1);
  ASSERT_FALSE(fast.isText());
  EXPECT_EQ(fast.entryCount(), 720u);
  const pmx::calc::CentredCurve texts =
      pmx::calc::ConvertCentredCurve(raw, 1, nullptr, pmx::calc::CurvePath::Texts);
  ASSERT_TRUE(texts.isText());
  EXPECT_EQ(pmx::calc::CentredCurve(fast).Text(), texts.text());

  const std::string bad = raw.substr(0, raw.size() - 2) + "x\r\n";
  try {
    pmx::calc::ConvertCentredCurve(bad, 1);
    ADD_FAILURE() << "a line that is not a number must raise";
  } catch (const pmx::EConvertError&) {
  }
}

INSTANTIATE_TEST_SUITE_P(Separators, PathChoice, ::testing::Values('.', ','));

}  // namespace
