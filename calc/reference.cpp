// The curve conversion as it is defined, over lists of texts: crank angles and piston positions,
// pressures, and the pipeline of one cylinder.
#include "calc/reference.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "calc/calculate.h"
#include "calc/curve_search.h"
#include "errlog/basecom_interface.h"
#include "numtext/fixed_str_to_x.h"
#include "platform/beep.h"
#include "runtime/errors.h"

namespace pmx::calc {
namespace reference {
namespace {

using data::TDataloggerType;
using data::TDM;
using errlog::ClearErrVarArrays;
using errlog::ErrVarArray1;
using errlog::ErrVarArray2;
using errlog::WriteToErrSystemDB;
using formula::StoreDouble;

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

// An angle text's value, read without a separator report ("0.00" texts always use '.').
double AngleValue(const std::string& angle) {
  long double value = 0;
  return numtext::TryParseNumber(angle, value) ? static_cast<double>(value) : std::nan("");
}

// The angles and piston positions; false when the table is unknown (reported), the lists then
// untouched.
bool MakeAngles(TDM& dm, int CylinderNo, const data::TTable* DataTable, TStringList& StrListAngle,
                TStringList& StrListPistonPos, const TStringList& StrListData, std::uint8_t OffsetSource) {
  const CrankGeometry g = ReadCrankGeometry(dm, StrListData.size());
  double theta0 = 0.0;
  if (OffsetSource == 1) {
    double peakValue = 0.0;
    int peak = 0;
    FindPeak(StrListData, peakValue, peak);
    std::string& entry = AdjustEntry(dm, CylinderNo);
    theta0 = CheckedOffset(
        StoreDouble(numtext::ParseLeadingNumber(entry) - static_cast<long double>(peak) * g.delta));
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

  const std::size_t count = StrListData.size();
  StrListAngle.clear();
  StrListPistonPos.clear();
  StrListAngle.reserve(count);
  StrListPistonPos.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double theta = formula::CrankAngle(static_cast<int>(i), g.delta, theta0, g.cycle);
    StrListAngle.push_back(FixedStrToX::FormatFloat("0.00", theta));
    StrListPistonPos.push_back(FixedStrToX::FormatFloat("0.00", formula::PistonPosition(theta, g.r, g.L)));
  }
  return true;
}

void Generate(TDM& dm, int CylinderNo, const data::TTable* DataTable, TStringList& StrListAngle,
              TStringList& StrListPistonPos, const TStringList& StrListData, std::uint8_t OffsetSource) {
  if (!MakeAngles(dm, CylinderNo, DataTable, StrListAngle, StrListPistonPos, StrListData, OffsetSource))
    return;
  if (dm.TBL_EngineTypesStroke->AsInteger() != 4) return;
  // Put 0 at the passage of TDC with the higher sample: swap each angle of the half cycle from
  // there with the one half a cycle on.
  const long long n = static_cast<long long>(StrListAngle.size());
  long long t = dm.GetTDCIndex(StrListAngle);
  long long j = OtherTdc(t, n);
  const long double atJ = FixedStrToX::StrToFloat(EntryAt(StrListData, j));
  const long double atT = FixedStrToX::StrToFloat(EntryAt(StrListData, t));
  if (!(atJ > atT)) return;
  for (long long step = 0; step < n / 2; ++step) {
    std::swap(StrListAngle[static_cast<std::size_t>(t)], StrListAngle[static_cast<std::size_t>(j)]);
    if (++t > n - 1) t = 0;
    if (++j > n - 1) j = 0;
  }
}

void GenerateReported(TDM& dm, int CylinderNo, const data::TTable* DataTable, TStringList& StrListAngle,
                      TStringList& StrListPistonPos, const TStringList& StrListData,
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

void ConvertData(TDM& dm, const TStringList& StrListAngle, TStringList& StrListData, TStringList& StrListFuel,
                 bool ConvertFuel, const data::TTable* DataTable) {
  Calibration cal;
  if (!ReadCalibration(dm, DataTable, cal)) {
    ClearErrVarArrays(ErrVarArray1, ErrVarArray2);
    WriteToErrSystemDB(kUnit, "ConvertData", "Unknown DataTable.", ErrVarArray1, ErrVarArray2, 1);
    return;
  }

  if (!StrListData.empty()) {
    try {
      // Zero level: ten samples from where the crank is farthest from TDC, wrapping round.
      const long long n = static_cast<long long>(StrListData.size());
      long long k = FindMaxAbsIndex(StrListAngle);
      double sum = 0;
      for (int c = 0; c < 10; ++c) {
        sum = StoreDouble(sum + FixedStrToX::StrToFloat(EntryAt(StrListData, k)));
        if (++k > n - 1) k = 0;
      }
      const ZeroLevel level = DecideZeroLevel(cal, sum);
      MakeZeroLevelReport(level);
      const formula::PressureInputs in = PressureInputs(dm, cal, level.z);
      for (std::size_t i = 0; i < StrListData.size(); ++i) {
        std::string& entry = StrListData[i];
        const long double v = FixedStrToX::StrToFloat(entry);
        double p;
        try {
          p = formula::Pressure(v, in);
        } catch (const EOverflow&) {
          RaiseIfCalibrationIsTheCause(cal, in, v, i, entry);
          throw;
        }
        entry = FixedStrToX::FormatFloat("0.00", p);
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
  if (!StrListFuel.empty()) {
    // The fuel's factors and offset enter only the fuel's values.
    cal.fm1 = cal.fields.fm1->AsFiniteFloat();
    cal.fm2 = cal.fields.fm2->AsFiniteFloat();
    cal.foff = cal.fields.foff->AsFiniteFloat();
  }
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

}  // namespace

TDM& DataModule() {
  if (data::DM == nullptr) throw std::logic_error("The data module does not exist.");
  return *data::DM;
}

CrankGeometry ReadCrankGeometry(TDM& dm, std::size_t count) {
  CrankGeometry g;
  g.stroke = dm.TBL_EngineTypesStroke->AsInteger();
  // A stroke of 0 or less (also an empty field or no engine-type record) would make the angle
  // wrapping endless; every positive stroke gives a cycle to wrap into.
  if (g.stroke <= 0)
    throw std::runtime_error("Stroke must be greater than 0, got " + std::to_string(g.stroke) + ".");
  g.cycle = g.stroke * 180;
  if (count != 0) g.delta = StoreDouble(static_cast<long double>(g.cycle) / static_cast<long double>(count));
  g.r = dm.TBL_EngineTypesCylStroke->AsFloat() / 2.0;
  g.L = dm.TBL_EngineTypesConnectingRod->AsFloat();
  return g;
}

double CheckedOffset(double theta0) {
  if (!(std::fabs(theta0) <= 1e6)) {
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, theta0);
    throw std::runtime_error("TDC offset " + std::string(buf, res.ptr) + " is out of range.");
  }
  return theta0;
}

long long OtherTdc(long long tdc, long long count) {
  const long long j = tdc + count / 2;
  return j > count - 1 ? j - count : j;
}

bool ReadCalibration(TDM& dm, const data::TTable* DataTable, Calibration& cal) {
  CalibrationFields& f = cal.fields;
  if (DataTable != nullptr && DataTable == dm.TBL_Measure) {
    f = {dm.TBL_MeasureNumRevsMeasured, dm.TBL_MeasureScavPress,      dm.TBL_MeasureCylinderMult1,
         dm.TBL_MeasureCylinderMult2,   dm.TBL_MeasureCylinderOffset, dm.TBL_MeasureFuelMult1,
         dm.TBL_MeasureFuelMult2,       dm.TBL_MeasureFuelOffset,     dm.TBL_MeasureCylFloatingZero,
         dm.TBL_MeasureCylismASensor,   dm.TBL_MeasureCylinderMult};
  } else if (DataTable != nullptr && DataTable == dm.TBL_Mean) {
    f = {dm.TBL_MeanMeanNumRevsMeasured, dm.TBL_MeanMeanScavPress,      dm.TBL_MeanMeanCylinderMult1,
         dm.TBL_MeanMeanCylinderMult2,   dm.TBL_MeanMeanCylinderOffset, dm.TBL_MeanMeanFuelMult1,
         dm.TBL_MeanMeanFuelMult2,       dm.TBL_MeanMeanFuelOffset,     dm.TBL_MeanCylFloatingZero,
         dm.TBL_MeanCylismASensor,       dm.TBL_MeanMeanCylinderMult};
  } else {
    return false;
  }
  cal.revs = f.revs->AsInteger();
  cal.m1 = f.m1->AsFiniteFloat();
  cal.m2 = f.m2->AsFiniteFloat();
  cal.off = f.off->AsFiniteFloat();
  cal.fm1 = f.fm1->AsFloat();
  cal.fm2 = f.fm2->AsFloat();
  cal.foff = f.foff->AsFloat();
  cal.fz = f.fz->AsBoolean();
  cal.sf = f.sf->AsBoolean();
  if (cal.m1 == 0) cal.m1 = 1.0;
  // A second factor of 0: the record keeps its factor in the single multiplier field, and the
  // curve is treated as a floating-zero curve of the ordinary sensor kind.
  cal.m2FromSingle = cal.m2 == 0;
  if (cal.m2FromSingle) {
    cal.m2 = f.single->AsFiniteFloat();
    cal.fz = true;
    cal.sf = false;
  }
  // The scavenge pressure enters only a floating-zero pressure.
  cal.scav = cal.fz ? f.scav->AsFiniteFloat() : f.scav->AsFloat();
  cal.rx40 = dm.DataloggerType == TDataloggerType::PMXDLog_RX40;
  return true;
}

void RaiseIfCalibrationIsTheCause(const Calibration& cal, const formula::PressureInputs& in, long double v,
                                  std::size_t index, const std::string& text) {
  const auto computes = [v](const formula::PressureInputs& x) {
    try {
      formula::Pressure(v, x);
      return true;
    } catch (const EMathError&) {
      return false;
    }
  };
  formula::PressureInputs neutral = in;
  neutral.m1 = neutral.m2 = 1.0;
  neutral.off = neutral.scav = 0.0;
  if (!computes(neutral)) return;  // the sample itself
  struct Value {
    double formula::PressureInputs::*member;
    double neutral;
    const data::TField* field;
  };
  const CalibrationFields& f = cal.fields;
  const Value values[] = {{&formula::PressureInputs::m1, 1.0, f.m1},
                          {&formula::PressureInputs::off, 0.0, f.off},
                          {&formula::PressureInputs::m2, 1.0, cal.m2FromSingle ? f.single : f.m2},
                          {&formula::PressureInputs::scav, 0.0, f.scav}};
  for (const Value& value : values) {
    if (value.field == nullptr || in.*value.member == value.neutral) continue;
    formula::PressureInputs without = in;
    without.*value.member = value.neutral;
    if (!computes(without)) continue;
    throw data::FieldValueError(
        *value.field, in.*value.member,
        "makes the pressure of sample " + std::to_string(index + 1) + " ('" + text + "') overflow");
  }
}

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

namespace {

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

}  // namespace

std::string CurveThroughTexts(TDM& dm, std::string_view rawText, int CylinderNo,
                              std::vector<double>* CentredAngles) {
  TStringList samples = SplitCurveText(rawText);
  TStringList angles;
  TStringList pistonPositions;  // made, and not used here
  TStringList fuel;
  GenerateReported(dm, CylinderNo, dm.TBL_Measure, angles, pistonPositions, samples, 0);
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

}  // namespace reference

void GenerateCrankAndPistonPosArray(int CylinderNo, const data::TTable* DataTable, TStringList& StrListAngle,
                                    TStringList& StrListPistonPos, const TStringList& StrListData,
                                    std::uint8_t OffsetSource) {
  reference::GenerateReported(reference::DataModule(), CylinderNo, DataTable, StrListAngle, StrListPistonPos,
                              StrListData, OffsetSource);
}

void ConvertData(const TStringList& StrListAngle, TStringList& StrListData, TStringList& StrListFuel,
                 bool ConvertFuel, const data::TTable* DataTable) {
  reference::ConvertData(reference::DataModule(), StrListAngle, StrListData, StrListFuel, ConvertFuel,
                         DataTable);
}

}  // namespace pmx::calc
