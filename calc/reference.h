// The curve conversion as it is defined: every sample, crank angle, piston position and pressure a
// text, each read back where the next step needs its value, over lists of texts. reference.cpp
// holds this definition (the public GenerateCrankAndPistonPosArray and ConvertData of
// calculate.h, and the pipeline of one cylinder through them) and nothing else; the fast form
// (curve_fast.h) is checked against it. The steps declared below the pipeline make no text: the
// fast form takes them from here as they are, so that the engine geometry, the calibration and
// the zero level are read and decided in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calc/formulas.h"
#include "data/data_module.h"

namespace pmx::calc::reference {

// The unit the conversion's reports name.
inline constexpr const char* kUnit = "PMXW_Calculate";

// The process-wide data module, read only by the routines that keep the system's names; the
// steps below them take it as a parameter.
data::TDM& DataModule();

// The whole conversion of one cylinder's raw memo text through the texts: GenerateCrankAndPiston-
// PosArray and ConvertData over DM->TBL_Measure's current record, then CenterOnPeak. Returns the
// curve text; `CentredAngles`, when given, receives the angle texts' values in the centred order
// (empty when the angle step left its list short).
std::string CurveThroughTexts(data::TDM& dm, std::string_view rawText, int CylinderNo,
                              std::vector<double>* CentredAngles);

// What the crank angles of `count` samples are made of: the engine type's stroke and its cycle
// (stroke × 180 degrees), the step between samples (cycle / count, 0 for no samples), the crank
// radius r (half the cylinder stroke) and the connecting rod L. Raises std::runtime_error for a
// stroke of 0 or less, whose angle wrapping would never end.
struct CrankGeometry {
  int stroke = 0;
  int cycle = 0;
  double delta = 0.0, r = 0.0, L = 0.0;
};
CrankGeometry ReadCrankGeometry(data::TDM& dm, std::size_t count);

// The TDC offset as given; an offset so far out that wrapping it into one cycle would take
// millions of steps (or never end) raises std::runtime_error.
double CheckedOffset(double theta0);

// A four-stroke cycle passes TDC twice; the angle at index `tdc` is 0 (the smallest). The other
// passage lies half a cycle on, at the returned index.
long long OtherTdc(long long tdc, long long count);

// The fields of a table's record that hold its calibration.
struct CalibrationFields {
  const data::TField *revs = nullptr, *scav = nullptr, *m1 = nullptr, *m2 = nullptr, *off = nullptr,
                     *fm1 = nullptr, *fm2 = nullptr, *foff = nullptr, *fz = nullptr, *sf = nullptr,
                     *single = nullptr;
};

// The calibration of a table's current record as the pressures use it, and where it was read
// (m2 from `fields.single` when the second factor is 0).
struct Calibration {
  int revs = 0;
  double scav = 0, m1 = 0, m2 = 0, off = 0, fm1 = 0, fm2 = 0, foff = 0;
  bool fz = false, sf = false, rx40 = false;
  CalibrationFields fields;
  bool m2FromSingle = false;
};
// False for a table that is neither the measurement nor the mean table. A value the pressures use
// (m1, m2, the offset, with a floating zero the scavenge pressure) that is not a finite number
// raises data::FieldValueError naming its field; the fuel's values are read as they are.
bool ReadCalibration(data::TDM& dm, const data::TTable* DataTable, Calibration& cal);

// For the pressure of one sample (`index` from 0, `text` as stored) that overflowed: when the
// sample with the neutral calibration (factors 1, offset and scavenge pressure 0) gives a pressure
// and so does the calibration with one of its values put back to neutral, the first such value in
// the formula's order (m1, offset, m2, scavenge pressure) is the cause: raises
// data::FieldValueError naming its field ("1E308 makes the pressure of sample 1 ('120')
// overflow"). Returns when no calibration value alone is the cause.
void RaiseIfCalibrationIsTheCause(const Calibration& cal, const formula::PressureInputs& in, long double v,
                                  std::size_t index, const std::string& text);

// The zero level and what its step reports, decided apart from making the report so that the
// fast form can make it only once it knows it will finish.
struct ZeroLevel {
  enum class Report : std::uint8_t { None, Rx40TooHigh, SensorTooHigh, Replaced };
  double z = 0;
  Report report = Report::None;
  double measured = 0;  // the level before it was replaced, for the report's slot
};
// `sum` is the sum of the ten samples from the crank's farthest point, as the loop stores it.
ZeroLevel DecideZeroLevel(const Calibration& cal, double sum);
void MakeZeroLevelReport(const ZeroLevel& level);

// What one pressure needs besides the sample, for the zero level z.
formula::PressureInputs PressureInputs(data::TDM& dm, const Calibration& cal, double z);

}  // namespace pmx::calc::reference
