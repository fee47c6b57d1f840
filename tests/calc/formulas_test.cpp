// The per-sample formulas: crank-angle wrapping, piston position and the pressure branches.
#include "calc/formulas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "numtext/fixed_str_to_x.h"

namespace {

namespace F = pmx::calc::formula;
using pmx::FixedStrToX::FormatFloat;

std::string AngleText(int i, double delta, double theta0, int cycle) {
  return FormatFloat("0.00", F::CrankAngle(i, delta, theta0, cycle));
}

TEST(CrankAngle, WrapsIntoOneCycleCentredOnTdcKeepingBothEnds) {
  struct Case {
    int i;
    double delta, theta0;
    int cycle;
    const char* expected;
  } cases[] = {
      {0, 1.0, 0.0, 360, "0.00"},       {179, 1.0, 0.0, 360, "179.00"},
      {180, 1.0, 0.0, 360, "180.00"},  // exactly C/2 stays
      {181, 1.0, 0.0, 360, "-179.00"},  {359, 1.0, 0.0, 360, "-1.00"},
      {0, 1.0, 400.0, 360, "40.00"},    {0, 1.0, -180.0, 360, "-180.00"},
      {0, 1.0, -540.0, 360, "-180.00"}, {360, 1.0, 0.0, 720, "360.00"},
      {361, 1.0, 0.0, 720, "-359.00"},  {7, 0.5, 0.0, 720, "3.50"},
  };
  for (const auto& c : cases) EXPECT_EQ(AngleText(c.i, c.delta, c.theta0, c.cycle), c.expected) << c.i;
}

// Cases found with the exact-rational reference (tests/calc/reference/extended_reference.py
// angles): i × Δ + θ0 lands on a half-way point, which the extended sum keeps and the plain double
// sum loses (39.67, 50.92 and 28.82 the double way).
TEST(CrankAngle, SumIsHeldAtExtendedPrecisionUntilStored) {
  const double delta = static_cast<double>(360.0L / 448);
  struct Case {
    int i;
    double theta0;
    const char* expected;
  } cases[] = {{49, 0.3, "39.68"}, {63, 0.3, "50.93"}, {35, 0.7, "28.83"}};
  for (const auto& c : cases) EXPECT_EQ(AngleText(c.i, delta, c.theta0, 360), c.expected) << c.i;
}

TEST(PistonPosition, ZeroAtTdcAndTheStrokeAtBdc) {
  const double r = 0.5, L = 2.0;  // stroke 1.0
  EXPECT_EQ(FormatFloat("0.00", F::PistonPosition(0.0, r, L)), "0.00");
  EXPECT_EQ(FormatFloat("0.00", F::PistonPosition(180.0, r, L)), "1.00");
  EXPECT_EQ(FormatFloat("0.00", F::PistonPosition(-180.0, r, L)), "1.00");
  // 90 degrees: (L + r) − √(L² − r²) = 2.5 − √3.75 = 0.563508...
  EXPECT_EQ(FormatFloat("0.00", F::PistonPosition(90.0, r, L)), "0.56");
}

TEST(PistonPosition, RodShorterThanTheCrankReachIsAnInvalidOperation) {
  EXPECT_EQ(F::PistonPosition(0.0, 0.5, 0.0), 0.0);  // nothing under the root is negative yet
  EXPECT_THROW(F::PistonPosition(1.0, 0.5, 0.0), pmx::EInvalidOp);
  EXPECT_THROW(F::PistonPosition(180.0, 0.5, 0.0), pmx::EInvalidOp);  // sin π (double) is not 0
  EXPECT_THAT(
      [] { static_cast<void>(F::PistonPosition(90.0, 1.0, 0.5)); },
      ::testing::ThrowsMessage<pmx::EInvalidOp>(::testing::StrEq("Invalid floating point operation")));
}

F::PressureInputs FloatingZeroRx800(double z) {
  F::PressureInputs in;
  in.floatingZero = true;
  in.z = z;
  in.scav = 0.5;
  in.revs = 10;
  return in;
}

TEST(Pressure, BranchesOfSensorFloatingZeroAndDatalogger) {
  const long double v = pmx::FixedStrToX::StrToFloat("1.3");
  struct Case {
    F::PressureInputs in;
    const char* expected;
  } cases[] = {
      {FloatingZeroRx800(0.3), "1000.50"},    // (1.3 − 0.3) × 1000 + 0.5
      {FloatingZeroRx800(0.125), "1175.50"},  // (1.3 − 0.125) × 1000 + 0.5
      {[] {
         auto in = FloatingZeroRx800(0.3);
         in.floatingZero = false;
         in.z = 0;
         return in;
       }(),
       "1300.00"},  // no zero level, no scav
      {[] {
         auto in = FloatingZeroRx800(0.5);
         in.sensor = true;
         in.m2 = 2;
         return in;
       }(),
       "0.90"},  // (1.3 − 0.5) / 2 + 0.5
      {[] {
         auto in = FloatingZeroRx800(0.5);
         in.sensor = true;
         in.floatingZero = false;
         in.m2 = 2;
         return in;
       }(),
       "0.40"},  // (1.3 − 0.5) / 2
      {[] {
         auto in = FloatingZeroRx800(0.3);
         in.rx40 = true;
         return in;
       }(),
       "0.60"},  // (1.3 − 0.3) / 10 + 0.5
      {[] {
         auto in = FloatingZeroRx800(0.3);
         in.m1 = 2;
         in.off = 0.1;
         in.m2 = 3;
         return in;
       }(),
       "1200.50"},                       // ((1.3 − 0.3) / 2 − 0.1) × 3 × 1000 + 0.5
      {FloatingZeroRx800(2.0), "0.00"},  // negative pressure written as 0
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat("0.00", F::Pressure(v, c.in)), c.expected);
}

// Half-way pressures found with the exact-rational reference (extended_reference.py pressures):
// (v − 0.3) × 1.1 × 1000 + 0.5 is 0.555, 0.665 and 1.765 exactly; evaluated the plain double way
// they come out 0.55, 0.66 and 1.76.
TEST(Pressure, HalfWayPressuresFollowTheExtendedEvaluation) {
  auto in = FloatingZeroRx800(0.3);
  in.m2 = 1.1;
  struct Case {
    const char* sample;
    const char* expected;
  } cases[] = {{"0.30005", "0.56"}, {"0.30015", "0.67"}, {"0.30115", "1.77"}};
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat("0.00", F::Pressure(pmx::FixedStrToX::StrToFloat(c.sample), in)), c.expected)
        << c.sample;
}

TEST(Pressure, DataSetMult2ZeroDividesByRevsAboveTwoPointFive) {
  auto in = FloatingZeroRx800(0.0);
  in.meanMult2IsZero = true;
  in.scav = 0;
  EXPECT_EQ(FormatFloat("0.00", F::Pressure(3.0L, in)), "0.30");     // 3 / 10
  EXPECT_EQ(FormatFloat("0.00", F::Pressure(2.5L, in)), "2500.00");  // not above 2.5: × 1000
}

TEST(Pressure, DivisionByZeroRevsRaisesThePlatformFaults) {
  auto in = FloatingZeroRx800(0.0);
  in.rx40 = true;
  in.revs = 0;
  EXPECT_THROW(F::Pressure(1.0L, in), pmx::EZeroDivide);
  EXPECT_THROW(F::Pressure(0.0L, in), pmx::EInvalidOp);  // 0 / 0
}

TEST(Pressure, ResultTooLargeForADoubleIsAnOverflow) {
  auto in = FloatingZeroRx800(0.0);
  EXPECT_THROW(F::Pressure(1e400L, in), pmx::EOverflow);
}

// Every step that faults, once raising and once carried on: the carried-on pressure is never
// finite (so a caller that sees a finite one knows that no step faulted), and a pressure that is
// negative but finite stays negative until Pressure makes it 0.
TEST(Pressure, WithoutChecksAFaultingStepLeavesAPressureThatIsNotFinite) {
  using F::Faults;
  struct Case {
    const char* step;
    long double v;
    F::PressureInputs in;
  } cases[] = {
      {"stored product", 1e400L, FloatingZeroRx800(0.0)},
      {"stored negative product", -1e400L, FloatingZeroRx800(0.0)},
      {"product by 1000", 1e306L, FloatingZeroRx800(0.0)},
      {"negative product by 1000", -1e306L, FloatingZeroRx800(0.0)},
      {"division by 0 revolutions", 1.0L,
       [] {
         auto in = FloatingZeroRx800(0.0);
         in.rx40 = true;
         in.revs = 0;
         return in;
       }()},
      {"0 / 0 revolutions", 0.0L,
       [] {
         auto in = FloatingZeroRx800(0.0);
         in.rx40 = true;
         in.revs = 0;
         in.scav = 0;
         return in;
       }()},
      {"sum with the scavenge pressure", 1.7e305L,
       [] {
         auto in = FloatingZeroRx800(0.0);
         in.scav = 1.7e308;
         return in;
       }()},
  };
  for (const auto& c : cases) {
    EXPECT_ANY_THROW(F::Pressure(c.v, c.in)) << c.step;
    EXPECT_FALSE(std::isfinite(F::SignedPressure<Faults::Propagate>(c.v, c.in))) << c.step;
  }
  const auto in = FloatingZeroRx800(2.0);  // (1.3 - 2) x 1000 + 0.5
  EXPECT_EQ(F::SignedPressure<Faults::Propagate>(1.3L, in), F::SignedPressure<Faults::Raise>(1.3L, in));
  EXPECT_LT(F::SignedPressure<Faults::Propagate>(1.3L, in), 0.0);
  EXPECT_EQ(F::Pressure(1.3L, in), 0.0);
}

}  // namespace
