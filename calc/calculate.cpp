// Crank angles, pressures and the per-cylinder pipeline over the data module's current records.
#include "calc/calculate.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <type_traits>

#include "calc/formulas.h"
#include "data/data_module.h"
#include "errlog/basecom_interface.h"
#include "numtext/fixed_str_to_x.h"
#include "platform/beep.h"
#include "platform/errors.h"
#include "platform/format_settings.h"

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
std::int32_t strToInt(const std::string& text) {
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

// StrListPistonPos may be null when the caller discards the piston positions (the pipeline): then
// they are computed only where they can fail and not written, while the report a wrong regional
// separator makes for each written text is still made, so angles and reports stay the same.
template <typename AngleList>
void Generate(TDM& dm, int CylinderNo, const data::TTable* DataTable, AngleList& StrListAngle,
              TStringList* StrListPistonPos, const TStringList& StrListData, std::uint8_t OffsetSource) {
  const std::size_t count = StrListData.size();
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
    FindPeak(StrListData, peakValue, peak);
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
    return;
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
      numtext::ReportIfSeparatorCorrupted("FormatFloat");
    }
  }

  if (dm.TBL_EngineTypesStroke->AsInteger() != 4) return;
  // A four-stroke cycle passes TDC twice: put 0 at the one with the higher sample.
  const long long n = static_cast<long long>(StrListAngle.size());
  long long t = 0;
  if constexpr (std::is_same_v<AngleList, TStringList>)
    t = dm.GetTDCIndex(StrListAngle);
  else
    t = TDM::TDCIndexOfAngles(StrListAngle);
  const long long half = n / 2;
  long long j = t + half;
  if (j > n - 1) j -= n;
  const long double atJ = FixedStrToX::StrToFloat(EntryAt(StrListData, j));
  const long double atT = FixedStrToX::StrToFloat(EntryAt(StrListData, t));
  if (!(atJ > atT)) return;
  for (long long step = 0; step < half; ++step) {
    std::swap(StrListAngle[static_cast<std::size_t>(t)], StrListAngle[static_cast<std::size_t>(j)]);
    if (++t > n - 1) t = 0;
    if (++j > n - 1) j = 0;
  }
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

template <typename AngleList>
void ConvertData(TDM& dm, const AngleList& StrListAngle, TStringList& StrListData, TStringList& StrListFuel,
                 bool ConvertFuel, const data::TTable* DataTable) {
  int revs = 0;
  double scav = 0, m1 = 0, m2 = 0, off = 0, fm1 = 0, fm2 = 0, foff = 0;
  bool fz = false, sf = false;
  bool m2FromSingleFactor = false;
  if (DataTable != nullptr && DataTable == dm.TBL_Measure) {
    revs = dm.TBL_MeasureNumRevsMeasured->AsInteger();
    scav = dm.TBL_MeasureScavPress->AsFloat();
    m1 = dm.TBL_MeasureCylinderMult1->AsFloat();
    m2 = dm.TBL_MeasureCylinderMult2->AsFloat();
    off = dm.TBL_MeasureCylinderOffset->AsFloat();
    fm1 = dm.TBL_MeasureFuelMult1->AsFloat();
    fm2 = dm.TBL_MeasureFuelMult2->AsFloat();
    foff = dm.TBL_MeasureFuelOffset->AsFloat();
    fz = dm.TBL_MeasureCylFloatingZero->AsBoolean();
    sf = dm.TBL_MeasureCylismASensor->AsBoolean();
    if (m2 == 0) {
      m2 = dm.TBL_MeasureCylinderMult->AsFloat();
      m2FromSingleFactor = true;
    }
  } else if (DataTable != nullptr && DataTable == dm.TBL_Mean) {
    revs = dm.TBL_MeanMeanNumRevsMeasured->AsInteger();
    scav = dm.TBL_MeanMeanScavPress->AsFloat();
    m1 = dm.TBL_MeanMeanCylinderMult1->AsFloat();
    m2 = dm.TBL_MeanMeanCylinderMult2->AsFloat();
    off = dm.TBL_MeanMeanCylinderOffset->AsFloat();
    fm1 = dm.TBL_MeanMeanFuelMult1->AsFloat();
    fm2 = dm.TBL_MeanMeanFuelMult2->AsFloat();
    foff = dm.TBL_MeanMeanFuelOffset->AsFloat();
    fz = dm.TBL_MeanCylFloatingZero->AsBoolean();
    sf = dm.TBL_MeanCylismASensor->AsBoolean();
    if (m2 == 0) {
      m2 = dm.TBL_MeanMeanCylinderMult->AsFloat();
      m2FromSingleFactor = true;
    }
  } else {
    ClearErrVarArrays(ErrVarArray1, ErrVarArray2);
    WriteToErrSystemDB(kUnit, "ConvertData", "Unknown DataTable.", ErrVarArray1, ErrVarArray2, 1);
    return;
  }
  if (m1 == 0) m1 = 1.0;
  // A second factor of 0: the record keeps its factor in the single multiplier field, and the
  // curve is treated as a floating-zero curve of the ordinary sensor kind.
  if (m2FromSingleFactor) {
    fz = true;
    sf = false;
  }
  const bool rx40 = dm.DataloggerType == TDataloggerType::PMXDLog_RX40;

  if (!StrListData.empty()) {
    try {
      const long long n = static_cast<long long>(StrListData.size());
      // Zero level: ten samples from where the crank is farthest from TDC, wrapping round.
      long long k = FindMaxAbsIndex(StrListAngle);
      double z = 0;
      for (int c = 0; c < 10; ++c) {
        z = StoreDouble(z + FixedStrToX::StrToFloat(EntryAt(StrListData, k)));
        if (++k > n - 1) k = 0;
      }
      if (rx40) {
        z = StoreDouble(std::nearbyint(z / 10.0L));
        if (z > revs * 25) {
          ClearErrVarArrays(ErrVarArray1, ErrVarArray2);
          ErrVarArray2[0] = FixedStrToX::FloatToStr(z);
          z = revs * 13;
          platform::MessageBeep();
          WriteToErrSystemDB(kUnit, "ConvertData", "MinCyl value to high.", ErrVarArray1, ErrVarArray2, 0);
        }
      } else {
        z = StoreDouble(z / 10.0L);
        if (z < 2.5) {
          if (sf) {
            // The bound is the extended 0.8, a hair below the double 0.8: a zero level equal to
            // that double counts as above it.
            if (z > 0.8L) {
              platform::MessageBeep();
              ClearErrVarArrays(ErrVarArray1, ErrVarArray2);
              ErrVarArray2[0] = FixedStrToX::FloatToStr(z);
              WriteToErrSystemDB(kUnit, "ConvertData", "MinCyl value to high.", ErrVarArray1, ErrVarArray2,
                                 0);
              z = 0.5;
            }
          } else if (z > 0.5) {
            // Replaced without a report or alert; the value travels in slot 0 with the next
            // report that does not clear the arrays first.
            ClearErrVarArrays(ErrVarArray1, ErrVarArray2);
            ErrVarArray2[0] = FixedStrToX::FloatToStr(z);
            z = 0.125;
          }
        }
      }
      if (!fz) z = 0;

      formula::PressureInputs in;
      in.sensor = sf;
      in.floatingZero = fz;
      in.rx40 = rx40;
      in.z = z;
      in.m1 = m1;
      in.m2 = m2;
      in.off = off;
      in.scav = scav;
      in.revs = revs;
      // The data set's own second factor decides, whichever table is converted.
      if (!sf && fz) in.meanMult2IsZero = dm.TBL_MeanMeanCylinderMult2->AsFloat() == 0;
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
    if (rx40)
      f = StoreDouble(formula::Divide(static_cast<long double>(strToInt(entry)) * fm1, revs));
    else
      f = StoreDouble(formula::Divide(FixedStrToX::StrToFloat(entry), fm1));
    f = StoreDouble(static_cast<long double>(f) - foff);
    if (f < 0) f = 0;
    entry = FixedStrToX::FormatFloat("0.0", static_cast<long double>(f) * fm2);
  }
}

}  // namespace

void ConvertData(const TStringList& StrListAngle, TStringList& StrListData, TStringList& StrListFuel,
                 bool ConvertFuel, const data::TTable* DataTable) {
  ConvertData(DataModule(), StrListAngle, StrListData, StrListFuel, ConvertFuel, DataTable);
}

std::string ConvertCylinderCurve(std::string_view rawText, int CylinderNo,
                                 std::vector<double>* CentredAngles) {
  TDM& dm = DataModule();
  TStringList samples = SplitCurveText(rawText);
  TStringList fuel;
  std::vector<double> angleValues;
  // The piston positions are not used here: only their possible failure is kept.
  auto convert = [&](auto angles) {
    GenerateReported(dm, CylinderNo, dm.TBL_Measure, angles, nullptr, samples, 0);
    ConvertData(dm, angles, samples, fuel, false, dm.TBL_Measure);
    if (CentredAngles != nullptr) {
      angleValues.reserve(angles.size());
      for (const auto& angle : angles) angleValues.push_back(AngleValue(angle));
    }
  };
  // Written and read back under a '.' separator, an angle text makes no report and gives the
  // value its rounding gives: the angles are then kept as those values.
  if (FormatSettings().DecimalSeparator == '.')
    convert(std::vector<long double>{});
  else
    convert(TStringList{});
  int peak = 0;
  std::string text = CenterOnPeak(samples, &peak);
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

}  // namespace pmx::calc
