// The demo and benchmark databases: engines, data sets and cylinder curves that look like what the
// analyzer records.
#include "tools/demo-db/demo_db.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <stdexcept>

#include "data/alias.h"
#include "platform/format_settings.h"

namespace pmx::demodb {

namespace px = pxwriter;

namespace {

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::uint8_t byteSize(int size) { return static_cast<std::uint8_t>(size); }

// Deterministic noise in -1..1.
class Noise {
 public:
  explicit Noise(unsigned seed) : state_(seed * 2654435761U + 12345U) {}
  double next() {
    state_ = state_ * 1664525U + 1013904223U;
    return static_cast<double>(state_ >> 8) / static_cast<double>(1U << 24) * 2.0 - 1.0;
  }

 private:
  std::uint32_t state_;
};

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Piston distance from TDC over the stroke (0 at TDC, 1 at BDC).
double pistonFraction(const CycleShape& s, double thetaDeg) {
  const double r = s.stroke / 2.0;
  const double l = s.conrod;
  const double phi = thetaDeg * std::numbers::pi / 180.0;
  const double x = (l + r - r * std::cos(phi)) - std::sqrt(l * l - std::pow(r * std::sin(phi), 2));
  return x / s.stroke;
}

// Cylinder volume over the clearance volume.
double relativeVolume(const CycleShape& s, double thetaDeg) {
  return 1.0 + (s.compressionRatio - 1.0) * pistonFraction(s, thetaDeg);
}

double burnedFraction(const CycleShape& s, double theta) {
  if (theta <= s.ignition) return 0.0;
  return 1.0 - std::exp(-6.9 * std::pow((theta - s.ignition) / s.burn, 2.0));
}

// Compression and expansion between the closing and the opening of the exhaust (symmetric).
double closedCyclePressure(const CycleShape& s, double theta) {
  const double start = relativeVolume(s, -s.exhaustOpen);
  const double motored = s.scav * std::pow(start / relativeVolume(s, theta), 1.35);
  return motored * (1.0 + s.combustionRise * burnedFraction(s, theta));
}

std::vector<double> parseCurve(const std::string& text) {
  std::vector<double> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    out.push_back(std::stod(text.substr(pos, end - pos)));
    pos = end == std::string::npos ? text.size() : end + 2;
  }
  return out;
}

}  // namespace

// ---- Tables from the schema --------------------------------------------------------------------

px::TableSpec SchemaTableSpec(const std::string& storedName) {
  const data::SchemaTable* schema = data::FindSchemaTable(storedName);
  if (schema == nullptr)
    throw std::invalid_argument("\"" + storedName + "\" is not one of the analyzer's tables");
  px::TableSpec spec;
  const std::string stored = schema->storedName;
  spec.name = stored.substr(0, stored.size() - 3);  // without ".DB"
  for (const data::SchemaField& f : schema->fields) {
    switch (f.type) {
      case data::TFieldType::Integer:
        spec.fields.push_back(px::Long(f.name));
        break;
      case data::TFieldType::SmallInt:
        spec.fields.push_back(px::Short(f.name));
        break;
      case data::TFieldType::Text:
        spec.fields.push_back(px::Alpha(f.name, byteSize(f.size)));
        break;
      case data::TFieldType::Float:
        spec.fields.push_back(px::Number(f.name));
        break;
      case data::TFieldType::Boolean:
        spec.fields.push_back(px::Logical(f.name));
        break;
      case data::TFieldType::Date:
        spec.fields.push_back(px::Date(f.name));
        break;
      case data::TFieldType::Time:
        spec.fields.push_back(px::Time(f.name));
        break;
      case data::TFieldType::DateTime:
        spec.fields.push_back(px::Timestamp(f.name));
        break;
      // The record holds the declared in-record part of the memo and a 10-byte leader.
      case data::TFieldType::Memo:
        spec.fields.push_back(px::Memo(f.name, byteSize(f.size + 10)));
        break;
      case data::TFieldType::FormattedMemo:
        spec.fields.push_back(px::FormattedMemo(f.name, byteSize(f.size + 10)));
        break;
    }
  }
  if (stored == "MeanData.DB") {
    spec.keyFields = 1;  // MeasureKey
    spec.indexes.push_back(
        px::IndexSpec{"DateTimeSort", {"MeasureDate", "MeasureTime"}, false, px::IndexFault::None});
  }
  return spec;
}

px::Row SchemaRow(const px::TableSpec& spec, const NamedValues& values) {
  px::Row row(spec.fields.size(), px::Null{});
  for (const auto& [name, value] : values) {
    bool found = false;
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
      if (upper(spec.fields[i].name) == upper(name)) {
        row[i] = value;
        found = true;
        break;
      }
    }
    if (!found) throw std::invalid_argument(spec.name + ".DB has no field \"" + name + "\"");
  }
  return row;
}

void WriteSchemaTable(const std::filesystem::path& folder, const std::string& storedName,
                      const std::vector<NamedValues>& rows) {
  const px::TableSpec spec = SchemaTableSpec(storedName);
  std::vector<px::Row> out;
  out.reserve(rows.size());
  for (const NamedValues& r : rows) out.push_back(SchemaRow(spec, r));
  px::writeTable(folder, spec, out);
}

// ---- Curves ------------------------------------------------------------------------------------

double SampleAngle(const CycleShape& shape, int i) {
  const double cycle = shape.strokes * 180.0;
  double theta = i * (cycle / shape.samples) + shape.tdcOffset;
  while (theta > cycle / 2) theta -= cycle;
  while (theta < -cycle / 2) theta += cycle;
  return theta;
}

double CylinderPressure(const CycleShape& s, double theta) {
  // Exhaust and intake strokes of a four-stroke engine, scavenging of a two-stroke one.
  constexpr double kBlowdown = 25.0;
  if (theta < -s.exhaustOpen || theta > s.exhaustOpen + kBlowdown) return s.scav;
  if (theta <= s.exhaustOpen) return closedCyclePressure(s, theta);
  const double atOpening = closedCyclePressure(s, s.exhaustOpen);
  return atOpening + (s.scav - atOpening) * (theta - s.exhaustOpen) / kBlowdown;
}

std::string RawCurve(const CycleShape& shape, const Calibration& cal) {
  Noise noise(shape.seed);
  std::string out;
  out.reserve(static_cast<std::size_t>(shape.samples) * 8);
  for (int i = 0; i < shape.samples; ++i) {
    const double p = CylinderPressure(shape, SampleAngle(shape, i));
    // The inverse of the conversion: v = z + m1 * ((p - scav) / (m2 * 1000) + off).
    const double v =
        cal.zero + cal.m1 * ((p - shape.scav) / (cal.m2 * 1000.0) + cal.off) + 0.002 * noise.next();
    out += fixed(v, 4);
    out += "\r\n";
  }
  return out;
}

std::string SmoothedCurve(const std::string& raw) {
  const std::vector<double> v = parseCurve(raw);
  const std::size_t n = v.size();
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0;
    for (std::size_t k = 0; k < 5; ++k) sum += v[(i + n + k - 2) % n];
    out += fixed(sum / 5.0, 4);
    out += "\r\n";
  }
  return out;
}

// ---- The installation --------------------------------------------------------------------------

namespace {

struct EngineDef {
  int id;
  std::string name;
  std::string type;
  int strokes;
  int cylinders;
  int bore, stroke, conrod;
  double compressionRatio;
  double combustionRise;
  double exhaustOpen;
  double mcrPower, mcrRpm;
  std::string firingOrder;
  bool propellerLaw;  // speed follows the load; otherwise a constant-speed generator set
};

const EngineDef kMain{1,
                      "Main Engine",
                      "TS6-500 Two-Stroke",
                      2,
                      6,
                      500,
                      2000,
                      2500,
                      20.0,
                      1.2,
                      110,
                      10000,
                      100,
                      "1\r\n5\r\n3\r\n4\r\n2\r\n6\r\n",
                      true};
const EngineDef kAux{2,
                     "Aux Engine 1",
                     "FS8-320 Four-Stroke",
                     4,
                     8,
                     320,
                     400,
                     800,
                     15.0,
                     1.56,
                     140,
                     3500,
                     750,
                     "1\r\n3\r\n7\r\n5\r\n8\r\n6\r\n2\r\n4\r\n",
                     false};

px::Value text(const std::string& s) { return px::Value{s}; }
px::Value num(double v) { return px::Value{v}; }
px::Value whole(std::int64_t v) { return px::Value{v}; }
px::Value flag(bool v) { return px::Value{v}; }

NamedValues engineTypeRow(const EngineDef& e) {
  return {{"Name", text(e.type)},
          {"Layout", text("In-line")},
          {"Stroke", whole(e.strokes)},
          {"Rotation", text("CW")},
          {"NoOfCylinders", whole(e.cylinders)},
          {"FiringOrder", text(e.firingOrder)},
          {"CylDiameter", whole(e.bore)},
          {"CylStroke", whole(e.stroke)},
          {"ConnectingRod", whole(e.conrod)},
          {"FlywheelTolrence", num(0.5)},
          {"RefDataRange", whole(10)},
          {"CurveSmoothing", flag(true)},
          {"EarlyIgnPoint", flag(false)},
          {"LateIgnPoint", flag(false)},
          {"TrendRPMLimit", whole(5)},
          {"CylMeasureStartLimit", num(20.0)},
          {"PmaxAbs", num(180.0)},
          {"PmiAbs", num(25.0)},
          {"PmaxRel", num(5.0)},
          {"PmiRel", num(5.0)},
          {"PexpRel", num(10.0)},
          {"PcompRel", num(5.0)},
          {"AignRel", num(2.0)},
          {"FuelMeasureStartLimit", num(10.0)},
          {"PinjMaxRel", num(10.0)},
          {"AinjMaxRel", num(2.0)},
          {"V_Angle", whole(0)},
          {"V_TwoCylSamePos", flag(false)},
          {"V_TwoScavAirSensors", flag(false)},
          {"V_NumberScheme", text("Serial")},
          {"V_Cyl1Bank", text("A")},
          {"V_LeftBankName", text("A")},
          {"V_RightBankName", text("B")},
          {"IncludeLoadDiagram", flag(e.propellerLaw)},
          {"MCRPower", num(e.mcrPower)},
          {"MCRRpm", num(e.mcrRpm)},
          {"LoadDiagPower1", whole(50)},
          {"LoadDiagRpm1", whole(79)},
          {"LoadDiagPower2", whole(75)},
          {"LoadDiagRpm2", whole(91)},
          {"LoadDiagPower3", whole(100)},
          {"LoadDiagRpm3", whole(100)},
          {"LoadDiagPower4", whole(110)},
          {"LoadDiagRpm4", whole(103)},
          {"LoadDiagPower5", whole(0)},
          {"LoadDiagRpm5", whole(0)},
          {"CBoxMeasMode", text("AUT")},
          {"PointPSegMultRpmPulsePRev", whole(e.strokes == 2 ? 360 : 720)},
          {"NumRevs", whole(10)},
          {"CheckIndPower", flag(false)},
          {"PmaxPcompMax", num(45.0)},
          {"PCylPosMax", num(20.0)},
          {"PCylPosMin", num(2.0)},
          {"ExtenedDiagnostics", flag(false)},
          {"ExhaustValveOpen", num(e.exhaustOpen)},
          {"ExhaustValveClose", num(-e.exhaustOpen)},
          {"InletValveOpen", num(e.strokes == 4 ? 340.0 : 0.0)},
          {"InletValveClose", num(e.strokes == 4 ? -140.0 : 0.0)}};
}

// Crank angle of a cylinder's first sample: a little past the point farthest from firing TDC.
double tdcOffsetOf(int strokes, int cylinder) { return strokes * 90.0 + 0.5 + 0.25 * cylinder; }

std::string tdcOffsets(const EngineDef& e) {
  std::string s;
  for (int c = 1; c <= e.cylinders; ++c) s += fixed(tdcOffsetOf(e.strokes, c), 2) + "\r\n";
  return s;
}

NamedValues engineRow(const EngineDef& e) {
  return {{"IDNumber", whole(e.id)},           {"Name", text(e.name)},
          {"EngineType", text(e.type)},        {"DataloggerChain", text("Chain 1")},
          {"DataloggerMuxNo", whole(e.id)},    {"DoMeasureFuel", flag(false)},
          {"TDCOffsets", text(tdcOffsets(e))}, {"ShaftPowerInputDriver", text("None")},
          {"RpmPulsesPerRev", whole(1)},       {"RpmPotMeter", whole(50)},
          {"RpmTriggerLevel", num(2.5)},       {"ScavAirVariable", text("ScavAir")},
          {"DynamicReportFileName", text("")}, {"ScreenSystemTabName", text(e.name)},
          {"RpmIndexPulsePos", num(12.5)},     {"FilterActivated", flag(true)},
          {"FilterFromDeg", whole(-30)},       {"FilterToDeg", whole(60)},
          {"FilterType", text("LP")},          {"FilterWindowType", text("Hamming")},
          {"FilterOrder", whole(4)},           {"FilterPassbandLow", whole(0)},
          {"FilterPassbandHigh", whole(2000)}, {"ISOCorrectionActivated", flag(false)},
          {"ISOAirInletTemp", text("25")},     {"ISOWaterInletTemp", text("25")}};
}

NamedValues generalRow() {
  return {{"ShipName", text("MV Nordic Aurora")},
          {"UnitPressure", text("bar")},
          {"UnitAngle", text("deg")},
          {"UnitPower", text("kW")},
          {"UnitRotSpeed", text("rpm")},
          {"AcceptConnect", whole(1)},
          {"StableCyl1", whole(3)},
          {"StableOtherCyl", whole(2)},
          {"WaitTimeBetweenCyl", whole(5)},
          {"NoOfDatasets", whole(100)},
          {"RefCurvesType", text("Reference")},
          {"LastIncrementalExport",
           px::Value{px::TimestampMs{px::timestampMs(px::dayNumber(2016, 6, 30), px::timeMs(17, 45))}}},
          {"DataloggerType", text("RX800")},
          {"DrawCompression", flag(true)},
          {"GeneralMaxRetries", whole(3)},
          {"NumRevs", whole(10)},
          {"MaxLogFileSize", whole(1024)},
          {"IncludeRPMAngles", flag(false)},
          {"PointPSegMultRpmPulsePRev", whole(360)},
          {"CheckIndPower", flag(false)},
          {"DisableDisConCheck", flag(false)},
          {"ActivateDatasetApproved", flag(true)}};
}

struct DataSet {
  int key;
  const EngineDef* engine;
  int year;
  unsigned month, day;
  int hour, minute;
  double load;  // fraction of MCR power
};

double speedOf(const DataSet& d) {
  return d.engine->propellerLaw ? d.engine->mcrRpm * std::cbrt(d.load) : d.engine->mcrRpm;
}

// Charge pressure rises with the load.
double scavOf(const DataSet& d) { return d.engine->strokes == 2 ? 1.5 + 2.0 * d.load : 1.8 + 1.6 * d.load; }

CycleShape shapeOf(const DataSet& d, int cylinder, int samples) {
  const EngineDef& e = *d.engine;
  CycleShape s;
  s.strokes = e.strokes;
  s.samples = samples;
  s.tdcOffset = tdcOffsetOf(e.strokes, cylinder);
  s.bore = e.bore;
  s.stroke = e.stroke;
  s.conrod = e.conrod;
  s.scav = scavOf(d);
  s.compressionRatio = e.compressionRatio;
  // Cylinders differ a little in how well they burn.
  s.combustionRise = e.combustionRise * (1.0 + 0.03 * std::sin(cylinder * 1.7 + d.key));
  s.exhaustOpen = e.exhaustOpen;
  s.seed = static_cast<unsigned>(d.key * 16 + cylinder);
  return s;
}

struct CylinderResult {
  double pmax = 0, pmaxPos = 0, pcomp = 0, pexp = 0;
};

CylinderResult resultsOf(const CycleShape& s) {
  CylinderResult r;
  for (double theta = -20; theta <= 60; theta += 0.5) {
    const double p = CylinderPressure(s, theta);
    if (p > r.pmax) {
      r.pmax = p;
      r.pmaxPos = theta;
    }
  }
  CycleShape motored = s;
  motored.combustionRise = 0;
  r.pcomp = CylinderPressure(motored, 0.0);
  r.pexp = CylinderPressure(s, 36.0);
  return r;
}

const Calibration kCalibration{};

NamedValues cylinderRow(const DataSet& d, int cylinder, const std::string& raw, const std::string& filtered,
                        const CylinderResult& r) {
  const double rpm = speedOf(d) * (1.0 + 0.001 * std::sin(cylinder + d.key));
  const double pmi = 8.0 + 12.0 * d.load;
  const double pind = d.engine->mcrPower * d.load / 0.95 / d.engine->cylinders;
  return {{"MeasureKey", whole(d.key)},
          {"CylinderNo", whole(cylinder)},
          {"TDCOffset", num(tdcOffsetOf(d.engine->strokes, cylinder))},
          {"NumRevsMeasured", whole(10)},
          {"CylinderRAW", text(raw)},
          {"CylinderRAWFilter", text(filtered)},
          {"FuelMult1", num(1.0)},
          {"FuelMult2", num(1.0)},
          {"FuelOffset", num(0.0)},
          {"Pmi", num(pmi)},
          {"Pcomp", num(r.pcomp)},
          {"PCylMax", num(r.pmax)},
          {"PCylPos", num(r.pmaxPos)},
          {"Pexp", num(r.pexp)},
          {"PmaxPcomp", num(r.pmax - r.pcomp)},
          {"IgnPoint", num(-2.0)},
          {"Pind", num(pind)},
          {"RPM", num(std::round(rpm * 10) / 10)},
          {"ScavPress", num(scavOf(d))},
          {"CylinderMult1", num(kCalibration.m1)},
          {"CylinderMult2", num(kCalibration.m2)},
          {"CylinderOffset", num(kCalibration.off)},
          {"CylFloatingZero", flag(true)},
          {"CylismASensor", flag(false)},
          {"CylinderMult", num(kCalibration.m2)},
          {"Approved", flag(true)},
          {"PcompCorr", num(r.pcomp)},
          {"PCylMaxCorr", num(r.pmax)},
          {"ScavPressCorr", num(scavOf(d))}};
}

NamedValues meanRow(const DataSet& d, const CylinderResult& r) {
  const EngineDef& e = *d.engine;
  const double power = e.mcrPower * d.load;
  return {{"MeasureKey", whole(d.key)},
          {"EngineNo", whole(e.id)},
          {"Cylinders", text(std::to_string(e.cylinders))},
          {"MeasureDate", px::Value{px::Ymd{d.year, d.month, d.day}}},
          {"MeasureTime", px::Value{px::TimeMs{px::timeMs(d.hour, d.minute)}}},
          {"WithFuel", flag(false)},
          {"Reference", flag(d.key % 12 == 1)},
          {"Comments", text(d.load > 0.85 ? "High load, calm sea" : "")},
          {"MeanPmi", num(8.0 + 12.0 * d.load)},
          {"MeanPcomp", num(r.pcomp)},
          {"MeanPCylMax", num(r.pmax)},
          {"MeanPCylPos", num(r.pmaxPos)},
          {"MeanPexp", num(r.pexp)},
          {"MeanPmaxPcomp", num(r.pmax - r.pcomp)},
          {"MeanIgnPoint", num(-2.0)},
          {"MeanPind", num(power / 0.95 / e.cylinders)},
          {"MeanPindACC", num(power / 0.95)},
          {"MeanRPM", num(std::round(speedOf(d) * 10) / 10)},
          {"MeanScavPress", num(scavOf(d))},
          {"ShaftPower", num(power)},
          {"ShaftSpeed", num(speedOf(d))},
          {"MechEff", num(95.0)},
          {"MeanTDCOffset", num(tdcOffsetOf(e.strokes, 1))},
          {"MeanNumRevsMeasured", whole(10)},
          {"MeanFuelMult1", num(1.0)},
          {"MeanFuelMult2", num(1.0)},
          {"MeanFuelOffset", num(0.0)},
          {"MeanCylinderMult1", num(kCalibration.m1)},
          {"MeanCylinderMult2", num(kCalibration.m2)},
          {"MeanCylinderOffset", num(kCalibration.off)},
          {"CylFloatingZero", flag(true)},
          {"CylismASensor", flag(false)},
          {"MeanCylinderMult", num(kCalibration.m2)},
          {"IncludeAnalyze", flag(true)},
          {"Approved", flag(true)},
          {"MeanPcompCorr", num(r.pcomp)},
          {"MeanPCylMaxCorr", num(r.pmax)},
          {"MeanScavPressCorr", num(scavOf(d))}};
}

}  // namespace

Summary WriteDemoDatabase(const std::filesystem::path& folder) {
  const double mainLoads[] = {0.55, 0.62, 0.70, 0.75, 0.78, 0.80, 0.82, 0.85, 0.88, 0.72, 0.66, 0.90};
  const double auxLoads[] = {0.45, 0.50, 0.55, 0.60, 0.65, 0.70, 0.75, 0.80, 0.52, 0.58, 0.62, 0.68};
  std::vector<DataSet> sets;
  for (int i = 0; i < 12; ++i) {
    // A measurement every two weeks from January to June, the auxiliary engine a day later.
    const TDateTime day = EncodeDateTime(2016, 1, 5) + 14.0 * i;
    const DateTimeParts m = DecodeDateTime(day);
    const DateTimeParts a = DecodeDateTime(day + 1.0);
    const auto iu = static_cast<std::size_t>(i);
    sets.push_back({1001 + i, &kMain, m.year, static_cast<unsigned>(m.month), static_cast<unsigned>(m.day),
                    9 + i % 8, (7 * i) % 60, mainLoads[iu]});
    sets.push_back({2001 + i, &kAux, a.year, static_cast<unsigned>(a.month), static_cast<unsigned>(a.day),
                    14 - i % 5, (11 * i) % 60, auxLoads[iu]});
  }

  std::vector<NamedValues> mean, meas;
  for (const DataSet& d : sets) {
    const int samples = d.engine->strokes * 180;
    CylinderResult first;
    for (int c = 1; c <= d.engine->cylinders; ++c) {
      const CycleShape shape = shapeOf(d, c, samples);
      const std::string raw = RawCurve(shape, kCalibration);
      const CylinderResult r = resultsOf(shape);
      if (c == 1) first = r;
      meas.push_back(cylinderRow(d, c, raw, SmoothedCurve(raw), r));
    }
    mean.push_back(meanRow(d, first));
  }
  WriteSchemaTable(folder, "MeanData.DB", mean);
  WriteSchemaTable(folder, "MeasData.DB", meas);
  WriteSchemaTable(folder, "EngineTypes.DB", {engineTypeRow(kMain), engineTypeRow(kAux)});
  WriteSchemaTable(folder, "Engines.DB", {engineRow(kMain), engineRow(kAux)});
  WriteSchemaTable(folder, "General.DB", {generalRow()});
  return {2, static_cast<int>(mean.size()), static_cast<int>(meas.size())};
}

Summary WriteLargeDatabase(const std::filesystem::path& folder, int dataSets, int cylinders, int samples) {
  EngineDef engine = kAux;
  engine.cylinders = cylinders;
  // A handful of distinct curves, reused: the benchmark measures reading, not curve variety.
  constexpr int kVariants = 4;
  std::vector<std::vector<std::pair<std::string, std::string>>> curves(kVariants);
  std::vector<CylinderResult> results(kVariants);
  for (int v = 0; v < kVariants; ++v) {
    const DataSet d{1 + v, &engine, 2016, 1, 1, 12, 0, 0.5 + 0.1 * v};
    for (int c = 1; c <= cylinders; ++c) {
      const CycleShape shape = shapeOf(d, c, samples);
      const std::string raw = RawCurve(shape, kCalibration);
      curves[static_cast<std::size_t>(v)].emplace_back(raw, SmoothedCurve(raw));
      if (c == 1) results[static_cast<std::size_t>(v)] = resultsOf(shape);
    }
  }
  std::vector<NamedValues> mean, meas;
  mean.reserve(static_cast<std::size_t>(dataSets));
  meas.reserve(static_cast<std::size_t>(dataSets * cylinders));
  for (int i = 0; i < dataSets; ++i) {
    const auto v = static_cast<std::size_t>(i % kVariants);
    // One data set a day, going back from the newest, so key order and date order differ.
    const int dayNumber = px::dayNumber(2030, 1, 1) - (i * 7919) % dataSets;
    const DataSet d{100000 + i, &engine,      2016,          1,
                    1,          (i * 5) % 24, (i * 13) % 60, 0.5 + 0.1 * static_cast<double>(v)};
    NamedValues m = meanRow(d, results[v]);
    for (auto& [name, value] : m) {
      if (name == "MeasureDate") value = px::Value{px::DayNumber{dayNumber}};
    }
    mean.push_back(std::move(m));
    for (int c = 1; c <= cylinders; ++c) {
      const auto& [raw, filtered] = curves[v][static_cast<std::size_t>(c - 1)];
      meas.push_back(cylinderRow(d, c, raw, filtered, results[v]));
    }
  }
  WriteSchemaTable(folder, "MeanData.DB", mean);
  WriteSchemaTable(folder, "MeasData.DB", meas);
  WriteSchemaTable(folder, "EngineTypes.DB", {engineTypeRow(engine)});
  WriteSchemaTable(folder, "Engines.DB", {engineRow(engine)});
  WriteSchemaTable(folder, "General.DB", {generalRow()});
  return {1, dataSets, dataSets * cylinders};
}

void WriteAliasFile(const std::filesystem::path& file, const std::filesystem::path& folder) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << "; Database aliases of the table storage\n"
      << data::AliasRegistry::Format("PMX", std::filesystem::absolute(folder).lexically_normal().string());
  out.close();
  if (!out) throw std::runtime_error("cannot write the alias file \"" + file.string() + "\"");
}

}  // namespace pmx::demodb
