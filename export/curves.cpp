// A data set's curves taken from the export's own pressure rows.
#include "export/curves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "numtext/fixed_str_to_x.h"

namespace pmx::vxr {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The value at `column` of a row of ";"-separated texts; NaN for an empty or missing value.
double RowValue(std::string_view row, std::size_t column) {
  std::size_t start = 0;
  for (std::size_t c = 0; c < column; ++c) {
    const std::size_t semicolon = row.find(';', start);
    if (semicolon == std::string_view::npos) return kNaN;
    start = semicolon + 1;
  }
  const std::size_t end = row.find(';', start);
  const std::string_view text = row.substr(start, end == std::string_view::npos ? row.npos : end - start);
  long double value = 0;
  if (text.empty() || !numtext::TryParseNumber(text, value)) return kNaN;
  return static_cast<double>(value);
}

// The difference of two neighbouring crank angles brought into one step: a wrap from +C/2 to
// -C/2 (or the four-stroke exchange's 360 degrees) is taken out.
double StepBetween(double from, double to, double cycle) {
  double step = to - from;
  while (step > cycle / 2) step -= cycle;
  while (step < -cycle / 2) step += cycle;
  return step;
}

// `rows` angles for a curve of `entries` entries whose peak is entry `peak`: its own angles
// made continuous outwards from the peak, or, without them, the angle steps from the peak.
// Rows past the curve's end continue by its angle step.
std::vector<double> ContinuousAngles(const std::vector<double>& angles, std::size_t entries, std::size_t peak,
                                     std::size_t rows, double cycle) {
  const double step = entries == 0 ? 0.0 : cycle / static_cast<double>(entries);
  std::vector<double> out(rows);
  const bool known = angles.size() == entries && entries > 0;
  for (std::size_t k = 0; k < rows; ++k) {
    out[k] = (static_cast<double>(k) - static_cast<double>(peak)) * step;
  }
  if (!known) return out;
  const std::size_t last = std::min(rows, entries);
  if (peak >= last) return out;
  out[peak] = angles[peak];
  for (std::size_t k = peak + 1; k < last; ++k)
    out[k] = out[k - 1] + StepBetween(angles[k - 1], angles[k], cycle);
  for (std::size_t k = peak; k-- > 0;) out[k] = out[k + 1] - StepBetween(angles[k], angles[k + 1], cycle);
  for (std::size_t k = last; k < rows; ++k) out[k] = out[k - 1] + step;
  return out;
}

}  // namespace

CurveSection CurveSectionFrom(const PressureSection& section, double cycle) {
  CurveSection out;
  if (section.rows.empty()) return out;
  const std::size_t rows = section.rows.size();
  double sum = 0;
  int peaks = 0;
  for (std::size_t c = 0; c < section.cylinders.size(); ++c) {
    const PressureSection::Cylinder& cylinder = section.cylinders[c];
    CylinderCurve& curve = out.cylinders.emplace_back();
    curve.CylinderNo = cylinder.number;
    curve.pressure.reserve(rows);
    for (const std::string& row : section.rows) curve.pressure.push_back(RowValue(row, c));
    const std::size_t peak = cylinder.entries / 2;
    curve.angle = ContinuousAngles(cylinder.angles, cylinder.entries, peak, rows, cycle);
    curve.peakPressure = peak < rows ? curve.pressure[peak] : kNaN;
    curve.peakAngle = peak < rows && cylinder.angles.size() == cylinder.entries ? curve.angle[peak] : kNaN;
    if (!std::isnan(curve.peakPressure)) {
      sum += curve.peakPressure;
      ++peaks;
    }
  }
  out.meanPeak = peaks > 0 ? sum / peaks : kNaN;
  double largest = -1;
  for (std::size_t c = 0; c < out.cylinders.size(); ++c) {
    CylinderCurve& curve = out.cylinders[c];
    curve.deviation = curve.peakPressure - out.meanPeak;
    if (!std::isnan(curve.deviation) && std::fabs(curve.deviation) > largest) {
      largest = std::fabs(curve.deviation);
      out.largestDeviation = static_cast<int>(c);
    }
  }
  return out;
}

DataSetCurves GetDataSetCurves(data::TDM& dm) {
  DataSetCurves curves;
  const PressureSection pressure = ConvertPressureSection(dm, false, true);
  const PressureSection filtered = ConvertPressureSection(dm, true, true);
  // Angles exist only where the conversion accepted the stroke (2 or 4).
  const int stroke = dm.TBL_EngineTypesStroke->AsInteger();
  const double cycle = stroke > 0 ? stroke * 180.0 : 360.0;
  curves.pressure = CurveSectionFrom(pressure, cycle);
  curves.filtered = CurveSectionFrom(filtered, cycle);
  return curves;
}

}  // namespace pmx::vxr
