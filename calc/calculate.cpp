// Crank angles, pressures and the per-cylinder pipeline over the data module's current records.
#include "calc/calculate.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "calc/formulas.h"
#include "data/data_module.h"
#include "errlog/basecom_interface.h"
#include "numtext/fixed_str_to_x.h"
#include "numtext/short_lines.h"
#include "platform/beep.h"
#include "platform/errors.h"

namespace pmx::calc {
namespace {

using data::TDataloggerType;
using data::TDM;
using errlog::ClearErrVarArrays;
using errlog::ErrVarArray1;
using errlog::ErrVarArray2;
using errlog::WriteToErrSystemDB;
using formula::StoreDouble;

constexpr const char* kUnit = "PMXW_Calculate";

// The process-wide data module, read only by the routines that keep the system's names; the
// steps below them take it as a parameter.
TDM& DataModule() {
  if (data::DM == nullptr) throw std::logic_error("The data module does not exist.");
  return *data::DM;
}

const std::string& EntryAt(const TStringList& list, long long index) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) throw EListError::IndexOutOfBounds(index);
  return list[static_cast<std::size_t>(index)];
}

// The adjust-list entry of a cylinder; an absent list or a missing entry is an error.
std::string& AdjustEntry(TDM& dm, int CylinderNo) {
  if (!dm.TDCAdjustOffsets)
    throw std::runtime_error("No TDC adjust offsets are loaded (cylinder " + std::to_string(CylinderNo) +
                             ").");
  std::vector<std::string>& list = *dm.TDCAdjustOffsets;
  if (CylinderNo < 1 || static_cast<std::size_t>(CylinderNo) > list.size())
    throw std::runtime_error("No TDC adjust offset for cylinder " + std::to_string(CylinderNo) + " among " +
                             std::to_string(list.size()) + ".");
  return list[static_cast<std::size_t>(CylinderNo - 1)];
}

// The runtime's whole-number conversion: blanks, an optional sign, decimal digits, within 32 bits.
std::int32_t StrToInt(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  const std::size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value <= 2147483648LL)
    value = value * 10 + (text[i++] - '0');
  if (i == start || i != text.size() || value > (negative ? 2147483648LL : 2147483647LL))
    throw EConvertError("'" + text + "' is not a valid integer value");
  return static_cast<std::int32_t>(negative ? -value : value);
}

// An offset so far out that wrapping it into one cycle would take millions of steps (or never end,
// once subtracting a cycle no longer changes the value) is refused.
double CheckedOffset(double theta0) {
  if (!(std::fabs(theta0) <= 1e6)) {
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, theta0);
    throw std::runtime_error("TDC offset " + std::string(buf, res.ptr) + " is out of range.");
  }
  return theta0;
}

// The crank angles go into a list of texts, or, inside the pipeline, straight into the values
// that reading those texts back would give (the same rounding, no text written).
void AppendAngle(TStringList& angles, double theta) {
  angles.push_back(FixedStrToX::FormatFloat("0.00", theta));
}
void AppendAngle(std::vector<long double>& angles, double theta) {
  angles.push_back(numtext::RoundTripFixed(theta, 2));
}

// An angle as a plain value: read from its text without a separator report ("0.00" texts always
// use '.'), or the value kept instead of the text.
double AngleValue(long double angle) { return static_cast<double>(angle); }
double AngleValue(const std::string& angle) {
  long double value = 0;
  return numtext::TryParseNumber(angle, value) ? static_cast<double>(value) : std::nan("");
}

// The raw samples either as their texts (each read when needed, a text that is not a number
// raising EConvertError) or as read once from them: a line in the common short form as its digits
// with their sign and its count of decimals, its value made where it is used (an extended value
// passed through memory costs a 10-byte store and load that the processor cannot forward); a line
// in any other form as its value.
struct SampleValues {
  static constexpr std::uint8_t kOtherForm = 0xFF;
  // Room for every line of the text, `count` of them read.
  std::unique_ptr<std::int64_t[]> units;     // the signed digits; for kOtherForm the index in `other`
  std::unique_ptr<std::uint8_t[]> decimals;  // 0 to 18, or kOtherForm
  std::vector<long double> other;
  std::size_t count = 0;

  // The value StrToFloat gives for line i.
  long double operator[](std::size_t i) const {
    const std::uint8_t d = decimals[i];
    if (d == kOtherForm) [[unlikely]]
      return other[static_cast<std::size_t>(units[i])];
    return static_cast<long double>(units[i]) / numtext::detail::kPow10Double[d];
  }
};
std::size_t SampleCount(const TStringList& samples) { return samples.size(); }
std::size_t SampleCount(const SampleValues& samples) { return samples.count; }
long double SampleAt(const TStringList& samples, long long index) {
  return FixedStrToX::StrToFloat(EntryAt(samples, index));
}
long double SampleAt(const SampleValues& samples, long long index) {
  if (index < 0 || static_cast<std::size_t>(index) >= samples.count)
    throw EListError::IndexOutOfBounds(index);
  return samples[static_cast<std::size_t>(index)];
}

// StrListPistonPos may be null when the caller discards the piston positions (the pipeline): then
// they are computed only where they can fail and not written, while the report a wrong regional
// separator makes for each written text is still made, so angles and reports stay the same. The
// fast form (angles as values) makes no separator report here: it makes the pipeline's reports
// itself once it knows it will finish. False when the table is unknown (reported); the lists are
// then untouched.
template <typename AngleList, typename Samples>
bool MakeAngles(TDM& dm, int CylinderNo, const data::TTable* DataTable, AngleList& StrListAngle,
                TStringList* StrListPistonPos, const Samples& StrListData, std::uint8_t OffsetSource) {
  const std::size_t count = SampleCount(StrListData);
  const int stroke = dm.TBL_EngineTypesStroke->AsInteger();
  // A stroke of 0 or less (also an empty field or no engine-type record) would make the angle
  // wrapping endless; every positive stroke gives a cycle to wrap into.
  if (stroke <= 0)
    throw std::runtime_error("Stroke must be greater than 0, got " + std::to_string(stroke) + ".");
  const int cycle = stroke * 180;
  double delta = 0.0;
  if (count != 0) delta = StoreDouble(static_cast<long double>(cycle) / static_cast<long double>(count));
  const double r = dm.TBL_EngineTypesCylStroke->AsFloat() / 2.0;
  const double L = dm.TBL_EngineTypesConnectingRod->AsFloat();

  double theta0 = 0.0;
  if (OffsetSource == 1) {
    double peakValue = 0.0;
    int peak = 0;
    if constexpr (std::is_same_v<Samples, TStringList>)
      FindPeak(StrListData, peakValue, peak);
    else
      throw std::logic_error("The peak search needs the sample texts.");
    std::string& entry = AdjustEntry(dm, CylinderNo);
    theta0 = CheckedOffset(
        StoreDouble(numtext::ParseLeadingNumber(entry) - static_cast<long double>(peak) * delta));
    // One turn of 360 degrees, also for four-stroke engines; 0 and 360 both stay.
    while (theta0 < 0) theta0 = StoreDouble(theta0 + 360.0L);
    while (theta0 > 360) theta0 = StoreDouble(theta0 - 360.0L);
    entry = numtext::FormatFixed(theta0, 1);
  } else if (OffsetSource == 2) {
    theta0 = CheckedOffset(StoreDouble(numtext::ParseLeadingNumber(AdjustEntry(dm, CylinderNo))));
  } else if (DataTable != nullptr && DataTable == dm.TBL_Measure) {
    theta0 = CheckedOffset(dm.TBL_MeasureTDCOffset->AsFloat());
  } else if (DataTable != nullptr && DataTable == dm.TBL_Mean) {
    theta0 = CheckedOffset(dm.TBL_MeanMeanTDCOffset->AsFloat());
  } else {
    ClearErrVarArrays(ErrVarArray1, ErrVarArray2);
    WriteToErrSystemDB(kUnit, "GenerateCrankAndPistonPosArray", "Unknown DataTable.", ErrVarArray1,
                       ErrVarArray2, 1);
    return false;
  }

  StrListAngle.clear();
  StrListAngle.reserve(count);
  if (StrListPistonPos != nullptr) {
    StrListPistonPos->clear();
    StrListPistonPos->reserve(count);
  }
  // With the rod at least as long as the crank radius nothing under the root can be negative
  // (|r·sin φ| ≤ |r| ≤ |L| survives rounding), so a discarded position need not be computed.
  const bool positionCanFail = !(std::fabs(r) <= std::fabs(L));
  for (std::size_t i = 0; i < count; ++i) {
    const double theta = formula::CrankAngle(static_cast<int>(i), delta, theta0, cycle);
    AppendAngle(StrListAngle, theta);
    if (StrListPistonPos != nullptr)
      StrListPistonPos->push_back(FixedStrToX::FormatFloat("0.00", formula::PistonPosition(theta, r, L)));
    else {
      if (positionCanFail) formula::PistonPosition(theta, r, L);
      if constexpr (std::is_same_v<AngleList, TStringList>)
        numtext::ReportIfSeparatorCorrupted("FormatFloat");
    }
  }
  return true;
}

// A four-stroke cycle passes TDC twice; the angle at index `tdc` is 0 (the smallest). The other
// passage lies half a cycle on, at the returned index.
long long OtherTdc(long long tdc, long long count) {
  const long long j = tdc + count / 2;
  return j > count - 1 ? j - count : j;
}

// Puts 0 at the other passage: swaps each angle of the half cycle from `tdc` with the one half a
// cycle on.
template <typename AngleList>
void SwapHalfCycles(AngleList& angles, long long tdc) {
  const long long n = static_cast<long long>(angles.size());
  long long t = tdc, j = OtherTdc(tdc, n);
  for (long long step = 0; step < n / 2; ++step) {
    std::swap(angles[static_cast<std::size_t>(t)], angles[static_cast<std::size_t>(j)]);
    if (++t > n - 1) t = 0;
    if (++j > n - 1) j = 0;
  }
}

template <typename AngleList, typename Samples>
void Generate(TDM& dm, int CylinderNo, const data::TTable* DataTable, AngleList& StrListAngle,
              TStringList* StrListPistonPos, const Samples& StrListData, std::uint8_t OffsetSource) {
  if (!MakeAngles(dm, CylinderNo, DataTable, StrListAngle, StrListPistonPos, StrListData, OffsetSource))
    return;
  if (dm.TBL_EngineTypesStroke->AsInteger() != 4) return;
  // Put 0 at the passage of TDC with the higher sample.
  const long long n = static_cast<long long>(StrListAngle.size());
  long long t = 0;
  if constexpr (std::is_same_v<AngleList, TStringList>)
    t = dm.GetTDCIndex(StrListAngle);
  else
    t = TDCIndexOfAngles(StrListAngle);
  const long double atJ = SampleAt(StrListData, OtherTdc(t, n));
  const long double atT = SampleAt(StrListData, t);
  if (atJ > atT) SwapHalfCycles(StrListAngle, t);
}

template <typename AngleList>
void GenerateReported(TDM& dm, int CylinderNo, const data::TTable* DataTable, AngleList& StrListAngle,
                      TStringList* StrListPistonPos, const TStringList& StrListData,
                      std::uint8_t OffsetSource) {
  try {
    Generate(dm, CylinderNo, DataTable, StrListAngle, StrListPistonPos, StrListData, OffsetSource);
  } catch (const std::exception& e) {
    ClearErrVarArrays(ErrVarArray1, ErrVarArray2);
    WriteToErrSystemDB(kUnit, "GenerateCrankAndPistonPosArray",
                       std::string(e.what()) + " Check System Setup for Engine Types", ErrVarArray1,
                       ErrVarArray2, 0);
  }
}

}  // namespace

void GenerateCrankAndPistonPosArray(int CylinderNo, const data::TTable* DataTable, TStringList& StrListAngle,
                                    TStringList& StrListPistonPos, const TStringList& StrListData,
                                    std::uint8_t OffsetSource) {
  GenerateReported(DataModule(), CylinderNo, DataTable, StrListAngle, &StrListPistonPos, StrListData,
                   OffsetSource);
}

namespace {

// The calibration of DataTable's current record as the pressures use it.
struct Calibration {
  int revs = 0;
  double scav = 0, m1 = 0, m2 = 0, off = 0, fm1 = 0, fm2 = 0, foff = 0;
  bool fz = false, sf = false, rx40 = false;
};

// False for a table that is neither the measurement nor the mean table.
bool ReadCalibration(TDM& dm, const data::TTable* DataTable, Calibration& cal) {
  bool m2FromSingleFactor = false;
  if (DataTable != nullptr && DataTable == dm.TBL_Measure) {
    cal.revs = dm.TBL_MeasureNumRevsMeasured->AsInteger();
    cal.scav = dm.TBL_MeasureScavPress->AsFloat();
    cal.m1 = dm.TBL_MeasureCylinderMult1->AsFloat();
    cal.m2 = dm.TBL_MeasureCylinderMult2->AsFloat();
    cal.off = dm.TBL_MeasureCylinderOffset->AsFloat();
    cal.fm1 = dm.TBL_MeasureFuelMult1->AsFloat();
    cal.fm2 = dm.TBL_MeasureFuelMult2->AsFloat();
    cal.foff = dm.TBL_MeasureFuelOffset->AsFloat();
    cal.fz = dm.TBL_MeasureCylFloatingZero->AsBoolean();
    cal.sf = dm.TBL_MeasureCylismASensor->AsBoolean();
    if (cal.m2 == 0) {
      cal.m2 = dm.TBL_MeasureCylinderMult->AsFloat();
      m2FromSingleFactor = true;
    }
  } else if (DataTable != nullptr && DataTable == dm.TBL_Mean) {
    cal.revs = dm.TBL_MeanMeanNumRevsMeasured->AsInteger();
    cal.scav = dm.TBL_MeanMeanScavPress->AsFloat();
    cal.m1 = dm.TBL_MeanMeanCylinderMult1->AsFloat();
    cal.m2 = dm.TBL_MeanMeanCylinderMult2->AsFloat();
    cal.off = dm.TBL_MeanMeanCylinderOffset->AsFloat();
    cal.fm1 = dm.TBL_MeanMeanFuelMult1->AsFloat();
    cal.fm2 = dm.TBL_MeanMeanFuelMult2->AsFloat();
    cal.foff = dm.TBL_MeanMeanFuelOffset->AsFloat();
    cal.fz = dm.TBL_MeanCylFloatingZero->AsBoolean();
    cal.sf = dm.TBL_MeanCylismASensor->AsBoolean();
    if (cal.m2 == 0) {
      cal.m2 = dm.TBL_MeanMeanCylinderMult->AsFloat();
      m2FromSingleFactor = true;
    }
  } else {
    return false;
  }
  if (cal.m1 == 0) cal.m1 = 1.0;
  // A second factor of 0: the record keeps its factor in the single multiplier field, and the
  // curve is treated as a floating-zero curve of the ordinary sensor kind.
  if (m2FromSingleFactor) {
    cal.fz = true;
    cal.sf = false;
  }
  cal.rx40 = dm.DataloggerType == TDataloggerType::PMXDLog_RX40;
  return true;
}

// The zero level and what its step reports, decided apart from making the report so that the
// pipeline's fast form can make it only once it knows it will finish.
struct ZeroLevel {
  enum class Report : std::uint8_t { None, Rx40TooHigh, SensorTooHigh, Replaced };
  double z = 0;
  Report report = Report::None;
  double measured = 0;  // the level before it was replaced, for the report's slot
};

// `sum` is the sum of the ten samples from the crank's farthest point, as the loop stores it.
ZeroLevel DecideZeroLevel(const Calibration& cal, double sum) {
  ZeroLevel out;
  double z = sum;
  if (cal.rx40) {
    z = StoreDouble(std::nearbyint(z / 10.0L));
    if (z > cal.revs * 25) {
      out.report = ZeroLevel::Report::Rx40TooHigh;
      out.measured = z;
      z = cal.revs * 13;
    }
  } else {
    z = StoreDouble(z / 10.0L);
    if (z < 2.5) {
      if (cal.sf) {
        // The bound is the extended 0.8, a hair below the double 0.8: a zero level equal to
        // that double counts as above it.
        if (z > 0.8L) {
          out.report = ZeroLevel::Report::SensorTooHigh;
          out.measured = z;
          z = 0.5;
        }
      } else if (z > 0.5) {
        // Replaced without a report or alert; the value travels in slot 0 with the next
        // report that does not clear the arrays first.
        out.report = ZeroLevel::Report::Replaced;
        out.measured = z;
        z = 0.125;
      }
    }
  }
  if (!cal.fz) z = 0;
  out.z = z;
  return out;
}

void MakeZeroLevelReport(const ZeroLevel& level) {
  switch (level.report) {
    case ZeroLevel::Report::None:
      return;
    case ZeroLevel::Report::Rx40TooHigh:
      ClearErrVarArrays(ErrVarArray1, ErrVarArray2);
      ErrVarArray2[0] = FixedStrToX::FloatToStr(level.measured);
      platform::MessageBeep();
      WriteToErrSystemDB(kUnit, "ConvertData", "MinCyl value to high.", ErrVarArray1, ErrVarArray2, 0);
      return;
    case ZeroLevel::Report::SensorTooHigh:
      platform::MessageBeep();
      ClearErrVarArrays(ErrVarArray1, ErrVarArray2);
      ErrVarArray2[0] = FixedStrToX::FloatToStr(level.measured);
      WriteToErrSystemDB(kUnit, "ConvertData", "MinCyl value to high.", ErrVarArray1, ErrVarArray2, 0);
      return;
    case ZeroLevel::Report::Replaced:
      ClearErrVarArrays(ErrVarArray1, ErrVarArray2);
      ErrVarArray2[0] = FixedStrToX::FloatToStr(level.measured);
      return;
  }
}

// Zero level: ten samples from where the crank is farthest from TDC (index k), wrapping round.
template <typename Samples>
double ZeroLevelSumFrom(long long k, const Samples& StrListData) {
  const long long n = static_cast<long long>(SampleCount(StrListData));
  double z = 0;
  for (int c = 0; c < 10; ++c) {
    z = StoreDouble(z + SampleAt(StrListData, k));
    if (++k > n - 1) k = 0;
  }
  return z;
}

template <typename AngleList, typename Samples>
double ZeroLevelSum(const AngleList& StrListAngle, const Samples& StrListData) {
  return ZeroLevelSumFrom(FindMaxAbsIndex(StrListAngle), StrListData);
}

formula::PressureInputs PressureInputs(TDM& dm, const Calibration& cal, double z) {
  formula::PressureInputs in;
  in.sensor = cal.sf;
  in.floatingZero = cal.fz;
  in.rx40 = cal.rx40;
  in.z = z;
  in.m1 = cal.m1;
  in.m2 = cal.m2;
  in.off = cal.off;
  in.scav = cal.scav;
  in.revs = cal.revs;
  // The data set's own second factor decides, whichever table is converted.
  if (!cal.sf && cal.fz) in.meanMult2IsZero = dm.TBL_MeanMeanCylinderMult2->AsFloat() == 0;
  return in;
}

template <typename AngleList>
void ConvertData(TDM& dm, const AngleList& StrListAngle, TStringList& StrListData, TStringList& StrListFuel,
                 bool ConvertFuel, const data::TTable* DataTable) {
  Calibration cal;
  if (!ReadCalibration(dm, DataTable, cal)) {
    ClearErrVarArrays(ErrVarArray1, ErrVarArray2);
    WriteToErrSystemDB(kUnit, "ConvertData", "Unknown DataTable.", ErrVarArray1, ErrVarArray2, 1);
    return;
  }

  if (!StrListData.empty()) {
    try {
      const ZeroLevel level = DecideZeroLevel(cal, ZeroLevelSum(StrListAngle, StrListData));
      MakeZeroLevelReport(level);
      const formula::PressureInputs in = PressureInputs(dm, cal, level.z);
      for (std::string& entry : StrListData) {
        const long double v = FixedStrToX::StrToFloat(entry);
        entry = FixedStrToX::FormatFloat("0.00", formula::Pressure(v, in));
      }
    } catch (const EConvertError& e) {
      ClearErrVarArrays(ErrVarArray1, ErrVarArray2);
      WriteToErrSystemDB(kUnit, "Convertdata",
                         "Cannot calculate data " + std::string(e.what()) +
                             ". Check system setup and regional settings (use . as desimal seperator)",
                         ErrVarArray1, ErrVarArray2, 1);
    }
  }

  if (!ConvertFuel) return;
  for (std::string& entry : StrListFuel) {
    double f;
    if (cal.rx40)
      f = StoreDouble(formula::Divide(static_cast<long double>(StrToInt(entry)) * cal.fm1, cal.revs));
    else
      f = StoreDouble(formula::Divide(FixedStrToX::StrToFloat(entry), cal.fm1));
    f = StoreDouble(static_cast<long double>(f) - cal.foff);
    if (f < 0) f = 0;
    entry = FixedStrToX::FormatFloat("0.0", static_cast<long double>(f) * cal.fm2);
  }
}

// The peak search stops at the first entry that is not a number. When that entry is still the
// curve's line as stored (ConvertData leaves the line it could not read, and those after it, as
// they were), the error names that line.
void NameStoredLine(EConvertError& e, std::string_view rawText, const TStringList& entries) {
  const TStringList lines = SplitCurveText(rawText);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    long double value = 0;
    if (numtext::TryParseNumber(entries[i], value)) continue;
    if (i < lines.size() && entries[i] == lines[i]) e.SetCurveLine(i + 1);
    return;
  }
}

// The pipeline through texts: every sample, angle and pressure a text, each read back where the
// next step needs its value.
std::string CurveThroughTexts(TDM& dm, std::string_view rawText, int CylinderNo,
                              std::vector<double>* CentredAngles) {
  TStringList samples = SplitCurveText(rawText);
  TStringList fuel;
  TStringList angles;
  // The piston positions are not used here: only their possible failure is kept.
  GenerateReported(dm, CylinderNo, dm.TBL_Measure, angles, nullptr, samples, 0);
  ConvertData(dm, angles, samples, fuel, false, dm.TBL_Measure);
  std::vector<double> angleValues;
  if (CentredAngles != nullptr) {
    angleValues.reserve(angles.size());
    for (const auto& angle : angles) angleValues.push_back(AngleValue(angle));
  }
  int peak = 0;
  std::string text;
  try {
    text = CenterOnPeak(samples, &peak);
  } catch (EConvertError& e) {
    NameStoredLine(e, rawText, samples);
    throw;
  }
  if (CentredAngles != nullptr) {
    CentredAngles->clear();
    const std::size_t count = samples.size();
    if (angleValues.size() == count) {
      // The rotation of CenterOnPeak: entry k is the list's entry (k + peak - count div 2) mod count.
      const std::size_t start = (static_cast<std::size_t>(peak) + count - count / 2) % count;
      CentredAngles->assign(angleValues.begin() + static_cast<std::ptrdiff_t>(start), angleValues.end());
      CentredAngles->insert(CentredAngles->end(), angleValues.begin(),
                            angleValues.begin() + static_cast<std::ptrdiff_t>(start));
    }
  }
  return text;
}

// Below 2^50 hundredths, pressure texts that differ read back as doubles that differ (the
// doubles there are at most 2^-8 apart, the texts at least 0.01).
constexpr std::uint64_t kDistinctHundredths = std::uint64_t{1} << 50;

// What the pipeline needs of a curve's crank angles when it does not hand them out: where the
// zero level starts, and for a four-stroke engine the TDC index that decides the move of 0 and
// where the zero level starts after it. The angles depend only on the sample count, the engine
// type and the TDC offset, which the two memos of a cylinder share, as do the data sets of an
// engine measured with the same offsets; each thread keeps the layouts it made last.
struct AngleLayout {
  // What the angles are made of (the fields as read; doubles compared by their bits).
  std::uint64_t count = 0;  // 0: an empty slot
  std::int32_t stroke = 0;
  std::uint64_t offset = 0, cylStroke = 0, rod = 0;
  // What they give.
  std::int32_t zeroStart = 0;         // FindMaxAbsIndex of the angles as made
  std::int32_t tdc = 0;               // four-stroke: TDCIndexOfAngles of them
  std::int32_t zeroStartSwapped = 0;  // four-stroke: FindMaxAbsIndex after SwapHalfCycles

  bool SameSource(const AngleLayout& other) const {
    return count == other.count && stroke == other.stroke && offset == other.offset &&
           cylStroke == other.cylStroke && rod == other.rod;
  }
};

// Plain data only: a thread's copy needs no destructor when the thread ends. Room for the
// cylinders of any engine; when full, the oldest layout makes way.
constexpr std::size_t kAngleLayouts = 32;
struct AngleLayouts {
  AngleLayout slots[kAngleLayouts];
  std::size_t next = 0;  // the slot the next new layout takes
};
static_assert(std::is_trivially_destructible_v<AngleLayouts>);
thread_local AngleLayouts tAngleLayouts;

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The layout of the current measurement row's angles for `samples`, made (and kept) when this
// thread has not made it before. Raises what making the angles raises; false when they could
// not be made without a report.
bool FindAngleLayout(TDM& dm, int CylinderNo, const SampleValues& samples, AngleLayout& layout) {
  layout.count = samples.count;
  layout.stroke = dm.TBL_EngineTypesStroke->AsInteger();
  layout.offset = Bits(dm.TBL_MeasureTDCOffset->AsFloat());
  layout.cylStroke = Bits(dm.TBL_EngineTypesCylStroke->AsFloat());
  layout.rod = Bits(dm.TBL_EngineTypesConnectingRod->AsFloat());
  AngleLayouts& kept = tAngleLayouts;
  for (const AngleLayout& slot : kept.slots) {
    if (slot.SameSource(layout)) {
      layout = slot;
      return true;
    }
  }
  std::vector<long double> angles;
  if (!MakeAngles(dm, CylinderNo, dm.TBL_Measure, angles, nullptr, samples, 0) ||
      angles.size() != layout.count)
    return false;
  layout.zeroStart = FindMaxAbsIndex(angles);
  if (layout.stroke == 4) {
    layout.tdc = TDCIndexOfAngles(angles);
    SwapHalfCycles(angles, layout.tdc);
    layout.zeroStartSwapped = FindMaxAbsIndex(angles);
  }
  kept.slots[kept.next] = layout;
  kept.next = (kept.next + 1) % kAngleLayouts;
  return true;
}

// Where the zero level starts: the layout's index, or for a four-stroke engine whose other
// passage of TDC has the higher sample, the index after 0 moved there.
long long ZeroStart(const AngleLayout& layout, const SampleValues& samples) {
  if (layout.stroke != 4) return layout.zeroStart;
  const long long n = static_cast<long long>(layout.count);
  const long double atJ = SampleAt(samples, OtherTdc(layout.tdc, n));
  const long double atT = SampleAt(samples, layout.tdc);
  return atJ > atT ? layout.zeroStartSwapped : layout.zeroStart;
}

// A line that is not in the short form (or is "-0", whose sign the digits cannot hold), read by
// the general parser into the sample's place: where it ends, or null when it is not a number.
// Kept out of the reading loop, which it would slow down.
[[gnu::noinline]] const char* ReadOtherLine(const char* p, const char* const end, SampleValues& samples) {
  const char* q = p;
  while (q < end && *q != '\r' && *q != '\n') ++q;
  long double value = 0;
  if (!numtext::TryParseNumber(std::string_view(p, static_cast<std::size_t>(q - p)), value)) return nullptr;
  samples.units[samples.count] = static_cast<std::int64_t>(samples.other.size());
  samples.decimals[samples.count] = SampleValues::kOtherForm;
  samples.other.push_back(value);
  return q;
}

// The lines of SplitCurveText, each read as StrToFloat reads it; false at the first line that is
// not a number.
bool ReadSamples(std::string_view rawText, SampleValues& samples) {
  // A line takes at least one character and its break, the last one perhaps no break.
  const std::size_t room = rawText.size() / 2 + 1;
  samples.units.reset(new std::int64_t[room]);
  samples.decimals.reset(new std::uint8_t[room]);
  samples.other.clear();
  samples.count = 0;
  const char* p = rawText.data();
  const char* const end = p + rawText.size();
  numtext::detail::ShortLineShape shape;  // of the last line read in the short form
  while (p < end) {
    if (shape.length() != 0) {
      // The run of lines of the last one's shape with its break, each with room for a word and
      // the break after it; the shape and the count in local copies, which the stores of the
      // values cannot change.
      const numtext::detail::ShortLineShape run = shape;
      const auto decimals = static_cast<std::uint8_t>(run.decimals());
      const std::ptrdiff_t stride = run.stride();
      std::int64_t* const units = samples.units.get();
      std::uint8_t* const places = samples.decimals.get();
      std::size_t count = samples.count;
      std::uint64_t value = 0;
      while (end - p >= 10 && run.Read(p, value)) {
        units[count] = static_cast<std::int64_t>(value);
        places[count] = decimals;
        ++count;
        p += stride;
      }
      samples.count = count;
      if (p >= end) break;
    }
    numtext::detail::ShortNumber number;
    const char* q = numtext::detail::ScanShortDigits(p, end, number);
    const bool shortForm =
        q != nullptr && (q == end || *q == '\r' || *q == '\n') && (number.digits != 0 || !number.negative);
    if (shortForm) {
      const auto digits = static_cast<std::int64_t>(number.digits);
      samples.units[samples.count] = number.negative ? -digits : digits;
      samples.decimals[samples.count] = static_cast<std::uint8_t>(number.decimals);
    } else {
      q = ReadOtherLine(p, end, samples);
      if (q == nullptr) return false;
    }
    ++samples.count;
    // The line break: CR LF, CR or LF, or none at the end.
    const std::size_t breakLength = q == end ? 0 : (*q == '\r' && q + 1 < end && q[1] == '\n' ? 2 : 1);
    if (shortForm) shape.Learn(p, static_cast<std::size_t>(q - p), breakLength, number);
    p = q + breakLength;
  }
  return true;
}

// The whole hundredths of one pressure, the digits of its "0.00" text: 0 for a negative pressure
// (-0 too, written "0.00"); false for -infinity, not a number, 10^14 or more.
bool PressureUnits(double pressure, std::uint64_t& h) {
  if (!(pressure >= -DBL_MAX)) return false;
  const double p = pressure < 0 ? 0.0 : pressure;
  return numtext::detail::ClearHundredths(p, h) ||
         numtext::detail::DoubleUnits(std::bit_cast<std::uint64_t>(p), 2, h);
}

// PressureUnits of every pressure and the index of the first largest; false at the first pressure
// it refuses. Two pressures at a time the way ClearHundredths takes one, in the two lanes of the
// SSE2 registers every x86-64 processor has; a pair that is not clear on both lanes (a value on a
// half-way point, from 2^20 hundredths on, -infinity or not a number) goes through PressureUnits.
bool HundredthsOfPressures(const double* pressures, std::size_t n, std::uint64_t* hundredths,
                           std::size_t& peak) {
  const __m128d lowest = _mm_set1_pd(-DBL_MAX), zero = _mm_setzero_pd(), scale = _mm_set1_pd(100.0),
                limit = _mm_set1_pd(0x1p20), half = _mm_set1_pd(0.5);
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128d p = _mm_loadu_pd(pressures + i);
    // A negative pressure becomes 0 (as does not-a-number, which the first test below catches).
    const __m128d x = _mm_mul_pd(_mm_max_pd(p, zero), scale);
    const __m128i whole = _mm_cvttpd_epi32(x);  // exact below 2^20
    const __m128d fraction = _mm_sub_pd(x, _mm_cvtepi32_pd(whole));
    const __m128d clear = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(p, lowest), _mm_cmplt_pd(x, limit)),
                                     _mm_cmpneq_pd(fraction, half));
    // All ones (-1) in a lane whose fraction is above one half: subtracted, one up.
    const __m128i up = _mm_castpd_si128(_mm_cmpgt_pd(fraction, half));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hundredths + i),
                     _mm_sub_epi64(_mm_unpacklo_epi32(whole, _mm_setzero_si128()), up));
    if (_mm_movemask_pd(clear) != 3) [[unlikely]] {
      if (!PressureUnits(pressures[i], hundredths[i]) || !PressureUnits(pressures[i + 1], hundredths[i + 1]))
        return false;
    }
  }
  for (; i < n; ++i)
    if (!PressureUnits(pressures[i], hundredths[i])) return false;
  std::uint64_t top = 0;
  peak = 0;
  for (i = 0; i < n; ++i) {
    if (hundredths[i] > top) {
      top = hundredths[i];
      peak = i;
    }
  }
  return true;
}

// The pressures of the samples as whole hundredths (the digits of their "0.00" texts) and the
// index of the first largest; false at a pressure the fast form does not cover. A loop of its own
// for each kind of calibration, so that no sample asks again which kind it is. The pressures are
// made first, each stored once as a double, and their digits found after: taken together, the
// work on a pressure's digits would wait for the floating-point unit to hand it over.
template <bool Sensor, bool FloatingZero, bool Rx40>
[[gnu::noinline]] bool PressureHundredthsOfKind(const SampleValues& samples, formula::PressureInputs in,
                                                std::uint64_t* hundredths, std::size_t& peak) {
  in.sensor = Sensor;
  in.floatingZero = FloatingZero;
  in.rx40 = Rx40;
  const std::size_t n = samples.count;
  // Without a check at each step: a pressure that is not finite gives the curve to the text
  // pipeline, which raises the fault where it arises.
  const std::unique_ptr<double[]> pressures(new double[n]);
  for (std::size_t i = 0; i < n; ++i)
    pressures[i] = formula::SignedPressure<formula::Faults::Propagate>(samples[i], in);
  return HundredthsOfPressures(pressures.get(), n, hundredths, peak);
}

bool PressureHundredths(const SampleValues& samples, const formula::PressureInputs& in,
                        std::uint64_t* hundredths, std::size_t& peak) {
  if (in.sensor)  // the datalogger model does not enter a sensor's formula
    return in.floatingZero ? PressureHundredthsOfKind<true, true, false>(samples, in, hundredths, peak)
                           : PressureHundredthsOfKind<true, false, false>(samples, in, hundredths, peak);
  if (in.floatingZero)
    return in.rx40 ? PressureHundredthsOfKind<false, true, true>(samples, in, hundredths, peak)
                   : PressureHundredthsOfKind<false, true, false>(samples, in, hundredths, peak);
  return in.rx40 ? PressureHundredthsOfKind<false, false, true>(samples, in, hundredths, peak)
                 : PressureHundredthsOfKind<false, false, false>(samples, in, hundredths, peak);
}

// The reports the text pipeline's number conversions make under a regional separator other than
// '.' for a curve of n samples without a fault, before and after the zero level's own report (the
// one that can change the error variables they carry). The pipeline makes them one per
// conversion, two routines taking turns; the log keeps a report once with its count, in the order
// of first arrival, which these keep.
void SeparatorReportsBeforeZeroLevel(std::uint64_t n, bool fourStroke) {
  // Each crank angle's text and the (discarded) piston position's text.
  numtext::ReportIfSeparatorCorrupted("FormatFloat", 2 * n);
  // Four-stroke: GetTDCIndex reads every angle text, then the samples at both passages of TDC;
  // the zero level's index search reads every angle text and the level ten samples.
  numtext::ReportIfSeparatorCorrupted("StrToFloat", (fourStroke ? n + 2 : 0) + n + 10);
}

// `peakReads`: the sample texts FindPeak's walk over the entries equal to the peak reads.
void SeparatorReportsAfterZeroLevel(std::uint64_t n, std::uint64_t peakReads) {
  // Each sample read and its pressure written, in turns: the read comes first.
  numtext::ReportIfSeparatorCorrupted("StrToFloat", n);
  numtext::ReportIfSeparatorCorrupted("FormatFloat", n);
  // FindPeak reads every pressure text, then walks on from the peak.
  numtext::ReportIfSeparatorCorrupted("StrToFloat", n + peakReads);
}

// The pipeline without texts between its steps, under either regional separator: the samples are
// read once, the angles kept as the values their texts read back as (or, when they are not
// handed out, only what the pipeline needs of them), and every pressure kept as the whole number
// of hundredths its "0.00" text holds (the text reads back as that number / 100, as the strict
// parser divides). It does everything the text pipeline does in the same order and gives the
// same text, angles and reports (a separator's reports as SeparatorReportsBeforeZeroLevel and
// SeparatorReportsAfterZeroLevel make them); the cases it does not cover (a sample that is not a
// number, any error or report other than the zero level's and the separator's, a pressure of
// 10^14 or more, an empty curve) make it give up before it has made any report or changed
// anything, leaving the curve to the text pipeline.
std::optional<CentredCurve> CurveFast(TDM& dm, std::string_view rawText, int CylinderNo,
                                      std::vector<double>* CentredAngles) {
  if (dm.TBL_Measure == nullptr) return std::nullopt;
  SampleValues samples;
  if (!ReadSamples(rawText, samples)) return std::nullopt;
  const std::size_t n = samples.count;
  if (n == 0 || n > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;

  std::vector<long double> angles;
  Calibration cal;
  ZeroLevel level;
  std::vector<std::uint64_t> hundredths(n);
  std::size_t peak = 0;
  bool fourStroke = false;
  try {
    fourStroke = dm.TBL_EngineTypesStroke->AsInteger() == 4;
    long long zeroStart = 0;
    if (CentredAngles != nullptr) {
      Generate(dm, CylinderNo, dm.TBL_Measure, angles, nullptr, samples, 0);
      if (angles.size() != n) return std::nullopt;
      zeroStart = FindMaxAbsIndex(angles);
    } else {
      AngleLayout layout;
      if (!FindAngleLayout(dm, CylinderNo, samples, layout)) return std::nullopt;
      zeroStart = ZeroStart(layout, samples);
    }
    if (!ReadCalibration(dm, dm.TBL_Measure, cal)) return std::nullopt;
    level = DecideZeroLevel(cal, ZeroLevelSumFrom(zeroStart, samples));
    // FindPeak over the texts, first part: the first largest value.
    if (!PressureHundredths(samples, PressureInputs(dm, cal, level.z), hundredths.data(), peak))
      return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }

  // Then the middle of the run of entries after it that read back exactly as the double peak
  // value.
  const std::uint64_t top = hundredths[peak];
  if (top >= kDistinctHundredths) return std::nullopt;
  const long double topValue = static_cast<long double>(top) / 100.0L;
  // An entry continues the run when its text is the peak's and that text's value is a double.
  // FindPeak reads each entry of the run and the one after it, unless it came back to the peak.
  std::uint64_t peakReads = 0;
  {
    std::size_t last = peak;
    if (static_cast<long double>(static_cast<double>(topValue)) == topValue) {
      for (;;) {
        const std::size_t j = last == n - 1 ? 0 : last + 1;
        if (j == peak || hundredths[j] != top) break;
        last = j;
      }
    }
    const std::size_t next = last == n - 1 ? 0 : last + 1;
    peakReads = (last - peak) + (next != peak ? 1 : 0);
    if (last != peak) peak = peak + (last - peak) / 2;
  }

  // Everything is known: the separator's and the zero level's reports now, in the text
  // pipeline's order.
  SeparatorReportsBeforeZeroLevel(n, fourStroke);
  MakeZeroLevelReport(level);
  SeparatorReportsAfterZeroLevel(n, peakReads);

  const std::size_t start = (peak + n - n / 2) % n;
  if (CentredAngles != nullptr) {
    CentredAngles->clear();
    CentredAngles->reserve(n);
    std::size_t from = start;
    for (std::size_t k = 0; k < n; ++k) {
      CentredAngles->push_back(AngleValue(angles[from]));
      if (++from == n) from = 0;
    }
  }
  std::vector<std::uint64_t> centred;
  centred.reserve(n);
  centred.insert(centred.end(), hundredths.begin() + static_cast<std::ptrdiff_t>(start), hundredths.end());
  centred.insert(centred.end(), hundredths.begin(), hundredths.begin() + static_cast<std::ptrdiff_t>(start));
  return CentredCurve::OfHundredths(std::move(centred), top);
}

}  // namespace

void ConvertData(const TStringList& StrListAngle, TStringList& StrListData, TStringList& StrListFuel,
                 bool ConvertFuel, const data::TTable* DataTable) {
  ConvertData(DataModule(), StrListAngle, StrListData, StrListFuel, ConvertFuel, DataTable);
}

CentredCurve CentredCurve::OfText(std::string text) {
  CentredCurve curve;
  curve.text_ = std::move(text);
  return curve;
}

CentredCurve CentredCurve::OfHundredths(std::vector<std::uint64_t> hundredths, std::uint64_t largest) {
  CentredCurve curve;
  curve.isText_ = false;
  curve.longest_ = numtext::FixedUnitsLength(largest, 2);
  curve.hundredths_ = std::move(hundredths);
  return curve;
}

std::size_t CentredCurve::EntryCount() const {
  if (!isText_) return hundredths_.size();
  return static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\r'));
}

std::string CentredCurve::Text() && {
  if (isText_) return std::move(text_);
  // Room for every entry at the longest one's length and its line break, and for the word the
  // last whole part is written in; cut to what was written.
  std::string text(hundredths_.size() * (longest_ + 2) + 8, '\0');
  char* out = text.data();
  for (const std::uint64_t h : hundredths_) {
    out = numtext::WriteHundredthsWide(h, out);
    *out++ = '\r';
    *out++ = '\n';
  }
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}

CentredCurve ConvertCentredCurve(std::string_view rawText, int CylinderNo, std::vector<double>* CentredAngles,
                                 CurvePath path) {
  TDM& dm = DataModule();
  if (path == CurvePath::Fast) {
    std::optional<CentredCurve> curve = CurveFast(dm, rawText, CylinderNo, CentredAngles);
    if (curve) return std::move(*curve);
  }
  return CentredCurve::OfText(CurveThroughTexts(dm, rawText, CylinderNo, CentredAngles));
}

std::string ConvertCylinderCurve(std::string_view rawText, int CylinderNo, std::vector<double>* CentredAngles,
                                 CurvePath path) {
  return ConvertCentredCurve(rawText, CylinderNo, CentredAngles, path).Text();
}

std::string ConvertCylinderCurveThroughTexts(std::string_view rawText, int CylinderNo,
                                             std::vector<double>* CentredAngles) {
  return ConvertCylinderCurve(rawText, CylinderNo, CentredAngles, CurvePath::Texts);
}

}  // namespace pmx::calc
