// The demo and benchmark databases: engines, data sets and cylinder curves that look like what the
// analyzer records.
#include "tools/demo-db/demo_db.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <stdexcept>

#include "data/alias.h"
#include "platform/path.h"
#include "runtime/format_settings.h"

namespace pmx::demodb {

namespace px = pxwriter;

namespace {

// Changes ASCII letters only, so the result does not depend on the locale. SchemaRow uses it to
// match field names regardless of case.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Table specs take field sizes as one byte. The cast keeps the low eight bits, so callers must
// stay within 0..255.
std::uint8_t ByteSize(int size) { return static_cast<std::uint8_t>(size); }

// Deterministic noise in -1..1.
class Noise {
 public:
  // Unsigned arithmetic wraps, so a seed gives the same sequence on every run and the written
  // curves can be reproduced.
  explicit Noise(unsigned seed) : state_(seed * 2654435761U + 12345U) {}
  double Next() {
    state_ = state_ * 1664525U + 1013904223U;
    // Uses the upper 24 bits of the state. They give a fraction from 0 up to but not including 1,
    // stretched to -1..1: a state of 0x80000000 gives 0.5 and so 0.0.
    return static_cast<double>(state_ >> 8) / static_cast<double>(1U << 24) * 2.0 - 1.0;
  }

 private:
  std::uint32_t state_;
};

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Piston distance from TDC over the stroke (0 at TDC, 1 at BDC).
double PistonFraction(const CycleShape& s, double thetaDeg) {
  // The crank radius is half the stroke. Stroke and connecting rod must share a unit, and the rod
  // must be at least as long as the radius or the square root below has a negative argument at
  // some angles. With stroke 2000 and rod 2500, 90 degrees gives (3500 - 2291.3) / 2000 = 0.604,
  // past half stroke because the rod leans.
  const double r = s.stroke / 2.0;
  const double l = s.conrod;
  const double phi = thetaDeg * std::numbers::pi / 180.0;
  const double x = (l + r - r * std::cos(phi)) - std::sqrt(l * l - std::pow(r * std::sin(phi), 2));
  return x / s.stroke;
}

// Cylinder volume over the clearance volume.
double RelativeVolume(const CycleShape& s, double thetaDeg) {
  return 1.0 + (s.compressionRatio - 1.0) * PistonFraction(s, thetaDeg);
}

// A Wiebe curve: nothing has burned up to the ignition angle, then the fraction rises smoothly
// towards 1. At ignition + burn it is 1 - exp(-6.9), about 0.999, so burn is the angle over which
// practically all the fuel is consumed.
double BurnedFraction(const CycleShape& s, double theta) {
  if (theta <= s.ignition) return 0.0;
  return 1.0 - std::exp(-6.9 * std::pow((theta - s.ignition) / s.burn, 2.0));
}

// Compression and expansion between the closing and the opening of the exhaust (symmetric).
double ClosedCyclePressure(const CycleShape& s, double theta) {
  // The charge is at scavenging pressure when the exhaust closes, and the volume there is the
  // reference for the polytropic law. At -exhaustOpen the volume ratio is therefore 1 and the
  // result equals scav, which joins the curve to the open part of the cycle without a step.
  // Combustion then multiplies the compression pressure by up to 1 + combustionRise.
  const double start = RelativeVolume(s, -s.exhaustOpen);
  const double motored = s.scav * std::pow(start / RelativeVolume(s, theta), 1.35);
  return motored * (1.0 + s.combustionRise * BurnedFraction(s, theta));
}

// Reads back what RawCurve writes, one number per CRLF-ended line; a last line without a line end
// is read too. An empty or non-numeric line makes std::stod throw. Both std::stod and the snprintf
// in Fixed take the decimal point from the C locale, so the two must run under the same one.
std::vector<double> ParseCurve(const std::string& text) {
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
  // The schema's spelling names the table, not the caller's: "MeanData.DB" becomes "MeanData". The
  // cut below relies on each stored name ending in a three-character extension.
  const std::string stored = schema->storedName;
  spec.name = stored.substr(0, stored.size() - 3);  // without ".DB"
  for (const data::SchemaField& f : schema->fields) {
    // Fields are added in schema order, and SchemaRow places values by that position. There is no
    // default branch: a field type without a case would be left out of the table.
    switch (f.type) {
      case data::TFieldType::Integer:
        spec.fields.push_back(px::Long(f.name));
        break;
      case data::TFieldType::SmallInt:
        spec.fields.push_back(px::Short(f.name));
        break;
      case data::TFieldType::Text:
        spec.fields.push_back(px::Alpha(f.name, ByteSize(f.size)));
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
        // The sum must fit the single byte that ByteSize returns, so the declared part can be at
        // most 245 bytes.
        spec.fields.push_back(px::Memo(f.name, ByteSize(f.size + 10)));
        break;
      case data::TFieldType::FormattedMemo:
        spec.fields.push_back(px::FormattedMemo(f.name, ByteSize(f.size + 10)));
        break;
    }
  }
  // Only this table gets a key and a secondary index. The key counts fields from the front, so
  // MeasureKey has to stay first in the schema; the index orders by date and then time,
  // independently of the key.
  if (stored == "MeanData.DB") {
    spec.keyFields = 1;  // MeasureKey
    spec.indexes.push_back(
        px::IndexSpec{"DateTimeSort", {"MeasureDate", "MeasureTime"}, false, px::IndexFault::None});
  }
  return spec;
}

// Values may come in any order and need not cover every field: the row starts out all null and
// each named value goes to the position of its field. If a name occurs twice, the later value
// wins. An unknown name throws, so a misspelled column in one of the row builders below stops the
// run instead of leaving a silent null.
px::Row SchemaRow(const px::TableSpec& spec, const NamedValues& values) {
  px::Row row(spec.fields.size(), px::Null{});
  for (const auto& [name, value] : values) {
    bool found = false;
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
      if (Upper(spec.fields[i].name) == Upper(name)) {
        row[i] = value;
        found = true;
        break;
      }
    }
    if (!found) throw std::invalid_argument(spec.name + ".DB has no field \"" + name + "\"");
  }
  return row;
}

// All rows are converted before WriteTable is called, so a bad field name throws before this table
// is written. An empty list of rows still passes the table's structure on.
void WriteSchemaTable(const std::filesystem::path& folder, const std::string& storedName,
                      const std::vector<NamedValues>& rows) {
  const px::TableSpec spec = SchemaTableSpec(storedName);
  std::vector<px::Row> out;
  out.reserve(rows.size());
  for (const NamedValues& r : rows) out.push_back(SchemaRow(spec, r));
  px::WriteTable(folder, spec, out);
}

// ---- Curves ------------------------------------------------------------------------------------

double SampleAngle(const CycleShape& shape, int i) {
  // A cycle is 360 degrees for two strokes and 720 for four, and the angle is folded into half a
  // cycle on either side of firing TDC. For cylinder 1 of the main engine, with offset 180.75 and
  // 360 samples, sample 0 folds to -179.25 and sample 180 lands on 0.75. The sample count must be
  // above zero.
  const double cycle = shape.strokes * 180.0;
  double theta = i * (cycle / shape.samples) + shape.tdcOffset;
  while (theta > cycle / 2) theta -= cycle;
  while (theta < -cycle / 2) theta += cycle;
  return theta;
}

// Expects an angle already folded by SampleAngle, with 0 at firing TDC. The curve has no steps: it
// leaves scav at -exhaustOpen, follows the closed cycle to +exhaustOpen, then falls in a straight
// line back to scav over the next 25 degrees. With exhaustOpen at 110, an angle of 122.5 is
// halfway down.
double CylinderPressure(const CycleShape& s, double theta) {
  // Exhaust and intake strokes of a four-stroke engine, scavenging of a two-stroke one.
  constexpr double kBlowdown = 25.0;
  // This test takes both outer ranges, so the ones below need only compare with the upper limit.
  if (theta < -s.exhaustOpen || theta > s.exhaustOpen + kBlowdown) return s.scav;
  if (theta <= s.exhaustOpen) return ClosedCyclePressure(s, theta);
  const double atOpening = ClosedCyclePressure(s, s.exhaustOpen);
  return atOpening + (s.scav - atOpening) * (theta - s.exhaustOpen) / kBlowdown;
}

// Samples are written in recording order, starting at the cylinder's TDC offset rather than at
// TDC. One noise generator runs through the whole curve, so the same shape and calibration
// reproduce the same text. A sample at scavenging pressure comes out as zero + m1 * off, give or
// take 0.002 of noise.
std::string RawCurve(const CycleShape& shape, const Calibration& cal) {
  Noise noise(shape.seed);
  std::string out;
  // Eight bytes fit a value such as "1.2345" with its CRLF. This is only an estimate; the string
  // grows for longer values.
  out.reserve(static_cast<std::size_t>(shape.samples) * 8);
  for (int i = 0; i < shape.samples; ++i) {
    const double p = CylinderPressure(shape, SampleAngle(shape, i));
    // The inverse of the conversion: v = z + m1 * ((p - scav) / (m2 * 1000) + off).
    const double v =
        cal.zero + cal.m1 * ((p - shape.scav) / (cal.m2 * 1000.0) + cal.off) + 0.002 * noise.Next();
    out += Fixed(v, 4);
    out += "\r\n";
  }
  return out;
}

// A centred five-point moving average that treats the curve as a closed cycle, so the ends are
// smoothed like the middle and the number of samples stays the same. It starts from the text,
// hence from values already rounded to four decimals. Empty input gives empty output.
std::string SmoothedCurve(const std::string& raw) {
  const std::vector<double> v = ParseCurve(raw);
  const std::size_t n = v.size();
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0;
    // Adding n before subtracting 2 keeps the unsigned index from going below zero. With n = 360
    // and i = 0 the samples are 358, 359, 0, 1 and 2.
    for (std::size_t k = 0; k < 5; ++k) sum += v[(i + n + k - 2) % n];
    out += Fixed(sum / 5.0, 4);
    out += "\r\n";
  }
  return out;
}

// ---- The installation --------------------------------------------------------------------------

namespace {

// The definitions below fill this by position, so adding or moving a member means changing both.
// The firing order is text with one cylinder number per CRLF-ended line, the form in which it is
// stored.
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
// WriteLargeDatabase copies this engine too and replaces the number of cylinders, so a change here
// also alters the benchmark data.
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

// These helpers fix the kind of value by their parameter type: a literal 5 becomes a double
// through Num and a 64-bit integer through Whole. Nothing adapts the kind to the column later in
// SchemaRow, so the choice is made in the row builders.
px::Value Text(const std::string& s) { return px::Value{s}; }
px::Value Num(double v) { return px::Value{v}; }
px::Value Whole(std::int64_t v) { return px::Value{v}; }
px::Value Flag(bool v) { return px::Value{v}; }

// Name is what an engine refers to: EngineRow stores the same text as EngineType. The exhaust
// closes at -exhaustOpen, the symmetry ClosedCyclePressure is built on. The load diagram follows
// the cube-root law of SpeedOf in percent: 50 % power at 79 % speed, 75 % at 91 %, 110 % at 103 %.
NamedValues EngineTypeRow(const EngineDef& e) {
  return {{"Name", Text(e.type)},
          {"Layout", Text("In-line")},
          {"Stroke", Whole(e.strokes)},
          {"Rotation", Text("CW")},
          {"NoOfCylinders", Whole(e.cylinders)},
          {"FiringOrder", Text(e.firingOrder)},
          {"CylDiameter", Whole(e.bore)},
          {"CylStroke", Whole(e.stroke)},
          {"ConnectingRod", Whole(e.conrod)},
          {"FlywheelTolrence", Num(0.5)},
          {"RefDataRange", Whole(10)},
          {"CurveSmoothing", Flag(true)},
          {"EarlyIgnPoint", Flag(false)},
          {"LateIgnPoint", Flag(false)},
          {"TrendRPMLimit", Whole(5)},
          {"CylMeasureStartLimit", Num(20.0)},
          {"PmaxAbs", Num(180.0)},
          {"PmiAbs", Num(25.0)},
          {"PmaxRel", Num(5.0)},
          {"PmiRel", Num(5.0)},
          {"PexpRel", Num(10.0)},
          {"PcompRel", Num(5.0)},
          {"AignRel", Num(2.0)},
          {"FuelMeasureStartLimit", Num(10.0)},
          {"PinjMaxRel", Num(10.0)},
          {"AinjMaxRel", Num(2.0)},
          {"V_Angle", Whole(0)},
          {"V_TwoCylSamePos", Flag(false)},
          {"V_TwoScavAirSensors", Flag(false)},
          {"V_NumberScheme", Text("Serial")},
          {"V_Cyl1Bank", Text("A")},
          {"V_LeftBankName", Text("A")},
          {"V_RightBankName", Text("B")},
          {"IncludeLoadDiagram", Flag(e.propellerLaw)},
          {"MCRPower", Num(e.mcrPower)},
          {"MCRRpm", Num(e.mcrRpm)},
          {"LoadDiagPower1", Whole(50)},
          {"LoadDiagRpm1", Whole(79)},
          {"LoadDiagPower2", Whole(75)},
          {"LoadDiagRpm2", Whole(91)},
          {"LoadDiagPower3", Whole(100)},
          {"LoadDiagRpm3", Whole(100)},
          {"LoadDiagPower4", Whole(110)},
          {"LoadDiagRpm4", Whole(103)},
          {"LoadDiagPower5", Whole(0)},
          {"LoadDiagRpm5", Whole(0)},
          {"CBoxMeasMode", Text("AUT")},
          {"PointPSegMultRpmPulsePRev", Whole(e.strokes == 2 ? 360 : 720)},
          {"NumRevs", Whole(10)},
          {"CheckIndPower", Flag(false)},
          {"PmaxPcompMax", Num(45.0)},
          {"PCylPosMax", Num(20.0)},
          {"PCylPosMin", Num(2.0)},
          {"ExtenedDiagnostics", Flag(false)},
          {"ExhaustValveOpen", Num(e.exhaustOpen)},
          {"ExhaustValveClose", Num(-e.exhaustOpen)},
          {"InletValveOpen", Num(e.strokes == 4 ? 340.0 : 0.0)},
          {"InletValveClose", Num(e.strokes == 4 ? -140.0 : 0.0)}};
}

// Crank angle of a cylinder's first sample: a little past the point farthest from firing TDC.
double TdcOffsetOf(int strokes, int cylinder) { return strokes * 90.0 + 0.5 + 0.25 * cylinder; }

// One line per cylinder, from cylinder 1: 180.75, 181.00, 181.25 and so on for two strokes, and
// from 360.75 for four. Two decimals hold the quarter-degree steps exactly. ShapeOf and the
// cylinder rows call the same TdcOffsetOf, so the stored offsets agree with the angles at which
// the curves were sampled.
std::string TdcOffsets(const EngineDef& e) {
  std::string s;
  for (int c = 1; c <= e.cylinders; ++c) s += Fixed(TdcOffsetOf(e.strokes, c), 2) + "\r\n";
  return s;
}

NamedValues EngineRow(const EngineDef& e) {
  return {{"IDNumber", Whole(e.id)},           {"Name", Text(e.name)},
          {"EngineType", Text(e.type)},        {"DataloggerChain", Text("Chain 1")},
          {"DataloggerMuxNo", Whole(e.id)},    {"DoMeasureFuel", Flag(false)},
          {"TDCOffsets", Text(TdcOffsets(e))}, {"ShaftPowerInputDriver", Text("None")},
          {"RpmPulsesPerRev", Whole(1)},       {"RpmPotMeter", Whole(50)},
          {"RpmTriggerLevel", Num(2.5)},       {"ScavAirVariable", Text("ScavAir")},
          {"DynamicReportFileName", Text("")}, {"ScreenSystemTabName", Text(e.name)},
          {"RpmIndexPulsePos", Num(12.5)},     {"FilterActivated", Flag(true)},
          {"FilterFromDeg", Whole(-30)},       {"FilterToDeg", Whole(60)},
          {"FilterType", Text("LP")},          {"FilterWindowType", Text("Hamming")},
          {"FilterOrder", Whole(4)},           {"FilterPassbandLow", Whole(0)},
          {"FilterPassbandHigh", Whole(2000)}, {"ISOCorrectionActivated", Flag(false)},
          {"ISOAirInletTemp", Text("25")},     {"ISOWaterInletTemp", Text("25")}};
}

// The settings table has this single row. The last export is dated 30 June 2016, after the newest
// demo data set of 8 June.
NamedValues GeneralRow() {
  return {{"ShipName", Text("MV Nordic Aurora")},
          {"UnitPressure", Text("bar")},
          {"UnitAngle", Text("deg")},
          {"UnitPower", Text("kW")},
          {"UnitRotSpeed", Text("rpm")},
          {"AcceptConnect", Whole(1)},
          {"StableCyl1", Whole(3)},
          {"StableOtherCyl", Whole(2)},
          {"WaitTimeBetweenCyl", Whole(5)},
          {"NoOfDatasets", Whole(100)},
          {"RefCurvesType", Text("Reference")},
          {"LastIncrementalExport",
           px::Value{px::TimestampMs{px::TimestampMsOf(px::DayNumberOf(2016, 6, 30), px::TimeMsOf(17, 45))}}},
          {"DataloggerType", Text("RX800")},
          {"DrawCompression", Flag(true)},
          {"GeneralMaxRetries", Whole(3)},
          {"NumRevs", Whole(10)},
          {"MaxLogFileSize", Whole(1024)},
          {"IncludeRPMAngles", Flag(false)},
          {"PointPSegMultRpmPulsePRev", Whole(360)},
          {"CheckIndPower", Flag(false)},
          {"DisableDisConCheck", Flag(false)},
          {"ActivateDatasetApproved", Flag(true)}};
}

// The engine is not owned and must outlive the data set. It points to one of the constants above
// or to the local copy in WriteLargeDatabase.
struct DataSet {
  int key;
  const EngineDef* engine;
  int year;
  unsigned month, day;
  int hour, minute;
  double load;  // fraction of MCR power
};

// Under the propeller law power grows with the cube of speed, so speed is the cube root of the
// load: the main engine at 0.90 runs at about 96.5 of its 100 rpm. The generator set stays at 750
// whatever its load.
double SpeedOf(const DataSet& d) {
  return d.engine->propellerLaw ? d.engine->mcrRpm * std::cbrt(d.load) : d.engine->mcrRpm;
}

// Charge pressure rises with the load.
double ScavOf(const DataSet& d) { return d.engine->strokes == 2 ? 1.5 + 2.0 * d.load : 1.8 + 1.6 * d.load; }

// Joins what is fixed for the engine, what depends on the load and what differs between cylinders.
// Ignition and burn are not set here and keep the values CycleShape starts with. The variation in
// combustion is a sine of cylinder and key, within 3 % either way, so it is the same on every run.
CycleShape ShapeOf(const DataSet& d, int cylinder, int samples) {
  const EngineDef& e = *d.engine;
  CycleShape s;
  s.strokes = e.strokes;
  s.samples = samples;
  s.tdcOffset = TdcOffsetOf(e.strokes, cylinder);
  s.bore = e.bore;
  s.stroke = e.stroke;
  s.conrod = e.conrod;
  s.scav = ScavOf(d);
  s.compressionRatio = e.compressionRatio;
  // Cylinders differ a little in how well they burn.
  s.combustionRise = e.combustionRise * (1.0 + 0.03 * std::sin(cylinder * 1.7 + d.key));
  s.exhaustOpen = e.exhaustOpen;
  // Distinct for each data set and cylinder as long as an engine has no more than 16 cylinders:
  // key 1001, cylinder 1 gives 16017.
  s.seed = static_cast<unsigned>(d.key * 16 + cylinder);
  return s;
}

struct CylinderResult {
  double pmax = 0, pmaxPos = 0, pcomp = 0, pexp = 0;
};

// Results come from the noise-free pressure model, not from the recorded curve, so they can differ
// slightly from what the samples show. The peak is searched in half-degree steps from -20 to 60,
// and the strict comparison keeps the earliest angle when two are equal. Half degrees are exact in
// binary, so 60 itself is included.
CylinderResult ResultsOf(const CycleShape& s) {
  CylinderResult r;
  for (double theta = -20; theta <= 60; theta += 0.5) {
    const double p = CylinderPressure(s, theta);
    if (p > r.pmax) {
      r.pmax = p;
      r.pmaxPos = theta;
    }
  }
  // Without combustion the burned-fraction factor becomes 1, and the pressure at TDC is that of
  // compression alone.
  CycleShape motored = s;
  motored.combustionRise = 0;
  r.pcomp = CylinderPressure(motored, 0.0);
  r.pexp = CylinderPressure(s, 36.0);
  return r;
}

// The curves are written with this calibration and the rows store its m1, m2 and off. Both must
// come from the same object, or a reader converting the samples would get other pressures than the
// stored results.
const Calibration kCalibration{};

NamedValues CylinderRow(const DataSet& d, int cylinder, const std::string& raw, const std::string& filtered,
                        const CylinderResult& r) {
  // A fixed spread of at most 0.1 % keeps the cylinders' speeds from being identical.
  const double rpm = SpeedOf(d) * (1.0 + 0.001 * std::sin(cylinder + d.key));
  const double pmi = 8.0 + 12.0 * d.load;
  // Indicated power is shaft power over 0.95, the efficiency MeanRow stores as 95 %, shared
  // equally by the cylinders. For the main engine at load 0.55 that is 5500 / 0.95 / 6, about 965.
  const double pind = d.engine->mcrPower * d.load / 0.95 / d.engine->cylinders;
  return {{"MeasureKey", Whole(d.key)},
          {"CylinderNo", Whole(cylinder)},
          {"TDCOffset", Num(TdcOffsetOf(d.engine->strokes, cylinder))},
          {"NumRevsMeasured", Whole(10)},
          {"CylinderRAW", Text(raw)},
          {"CylinderRAWFilter", Text(filtered)},
          {"FuelMult1", Num(1.0)},
          {"FuelMult2", Num(1.0)},
          {"FuelOffset", Num(0.0)},
          {"Pmi", Num(pmi)},
          {"Pcomp", Num(r.pcomp)},
          {"PCylMax", Num(r.pmax)},
          {"PCylPos", Num(r.pmaxPos)},
          {"Pexp", Num(r.pexp)},
          {"PmaxPcomp", Num(r.pmax - r.pcomp)},
          {"IgnPoint", Num(-2.0)},
          {"Pind", Num(pind)},
          {"RPM", Num(std::round(rpm * 10) / 10)},
          {"ScavPress", Num(ScavOf(d))},
          {"CylinderMult1", Num(kCalibration.m1)},
          {"CylinderMult2", Num(kCalibration.m2)},
          {"CylinderOffset", Num(kCalibration.off)},
          {"CylFloatingZero", Flag(true)},
          {"CylismASensor", Flag(false)},
          {"CylinderMult", Num(kCalibration.m2)},
          {"Approved", Flag(true)},
          {"PcompCorr", Num(r.pcomp)},
          {"PCylMaxCorr", Num(r.pmax)},
          {"ScavPressCorr", Num(ScavOf(d))}};
}

// The pressures come from the one result passed in, which both callers take from cylinder 1; they
// are not averaged. The reference flag falls on keys that leave 1 when divided by 12, so twelve
// consecutive keys hold exactly one: 1009 for the main engine and 2005 for the auxiliary. A
// comment is stored only above load 0.85, so the set at exactly 0.85 has an empty one.
NamedValues MeanRow(const DataSet& d, const CylinderResult& r) {
  const EngineDef& e = *d.engine;
  const double power = e.mcrPower * d.load;
  return {{"MeasureKey", Whole(d.key)},
          {"EngineNo", Whole(e.id)},
          {"Cylinders", Text(std::to_string(e.cylinders))},
          {"MeasureDate", px::Value{px::Ymd{d.year, d.month, d.day}}},
          {"MeasureTime", px::Value{px::TimeMs{px::TimeMsOf(d.hour, d.minute)}}},
          {"WithFuel", Flag(false)},
          {"Reference", Flag(d.key % 12 == 1)},
          {"Comments", Text(d.load > 0.85 ? "High load, calm sea" : "")},
          {"MeanPmi", Num(8.0 + 12.0 * d.load)},
          {"MeanPcomp", Num(r.pcomp)},
          {"MeanPCylMax", Num(r.pmax)},
          {"MeanPCylPos", Num(r.pmaxPos)},
          {"MeanPexp", Num(r.pexp)},
          {"MeanPmaxPcomp", Num(r.pmax - r.pcomp)},
          {"MeanIgnPoint", Num(-2.0)},
          {"MeanPind", Num(power / 0.95 / e.cylinders)},
          {"MeanPindACC", Num(power / 0.95)},
          {"MeanRPM", Num(std::round(SpeedOf(d) * 10) / 10)},
          {"MeanScavPress", Num(ScavOf(d))},
          {"ShaftPower", Num(power)},
          {"ShaftSpeed", Num(SpeedOf(d))},
          {"MechEff", Num(95.0)},
          {"MeanTDCOffset", Num(TdcOffsetOf(e.strokes, 1))},
          {"MeanNumRevsMeasured", Whole(10)},
          {"MeanFuelMult1", Num(1.0)},
          {"MeanFuelMult2", Num(1.0)},
          {"MeanFuelOffset", Num(0.0)},
          {"MeanCylinderMult1", Num(kCalibration.m1)},
          {"MeanCylinderMult2", Num(kCalibration.m2)},
          {"MeanCylinderOffset", Num(kCalibration.off)},
          {"CylFloatingZero", Flag(true)},
          {"CylismASensor", Flag(false)},
          {"MeanCylinderMult", Num(kCalibration.m2)},
          {"IncludeAnalyze", Flag(true)},
          {"Approved", Flag(true)},
          {"MeanPcompCorr", Num(r.pcomp)},
          {"MeanPCylMaxCorr", Num(r.pmax)},
          {"MeanScavPressCorr", Num(ScavOf(d))}};
}

}  // namespace

Summary WriteDemoDatabase(const std::filesystem::path& folder) {
  // One load per measurement: the loop below runs to 12 and indexes both arrays, so the three must
  // change together.
  const double mainLoads[] = {0.55, 0.62, 0.70, 0.75, 0.78, 0.80, 0.82, 0.85, 0.88, 0.72, 0.66, 0.90};
  const double auxLoads[] = {0.45, 0.50, 0.55, 0.60, 0.65, 0.70, 0.75, 0.80, 0.52, 0.58, 0.62, 0.68};
  std::vector<DataSet> sets;
  for (int i = 0; i < 12; ++i) {
    // A measurement every two weeks from January to June, the auxiliary engine a day later.
    const TDateTime day = EncodeDateTime(2016, 1, 5) + 14.0 * i;
    // Adding days to the date value and decoding it again takes care of month ends: 5 January plus
    // 28 days is 2 February.
    const DateTimeParts m = DecodeDateTime(day);
    const DateTimeParts a = DecodeDateTime(day + 1.0);
    const auto iu = static_cast<std::size_t>(i);
    // Keys of the two engines start 1000 apart and so do not meet. Start times vary with i but
    // stay valid: i = 11 gives 12:17 here and 13:01 for the auxiliary engine.
    sets.push_back({1001 + i, &kMain, m.year, static_cast<unsigned>(m.month), static_cast<unsigned>(m.day),
                    9 + i % 8, (7 * i) % 60, mainLoads[iu]});
    sets.push_back({2001 + i, &kAux, a.year, static_cast<unsigned>(a.month), static_cast<unsigned>(a.day),
                    14 - i % 5, (11 * i) % 60, auxLoads[iu]});
  }

  std::vector<NamedValues> mean, meas;
  for (const DataSet& d : sets) {
    // One sample per degree of crank angle: 360 for the main engine and 720 for the auxiliary.
    const int samples = d.engine->strokes * 180;
    CylinderResult first;
    for (int c = 1; c <= d.engine->cylinders; ++c) {
      const CycleShape shape = ShapeOf(d, c, samples);
      const std::string raw = RawCurve(shape, kCalibration);
      const CylinderResult r = ResultsOf(shape);
      // Cylinder 1 is kept for the MeanData row written once the cylinders are done.
      if (c == 1) first = r;
      meas.push_back(CylinderRow(d, c, raw, SmoothedCurve(raw), r));
    }
    mean.push_back(MeanRow(d, first));
  }
  WriteSchemaTable(folder, "MeanData.DB", mean);
  WriteSchemaTable(folder, "MeasData.DB", meas);
  WriteSchemaTable(folder, "EngineTypes.DB", {EngineTypeRow(kMain), EngineTypeRow(kAux)});
  WriteSchemaTable(folder, "Engines.DB", {EngineRow(kMain), EngineRow(kAux)});
  WriteSchemaTable(folder, "General.DB", {GeneralRow()});
  // Two engines, 24 data sets and 12 * 6 + 12 * 8 = 168 cylinder rows.
  return {2, static_cast<int>(mean.size()), static_cast<int>(meas.size())};
}

// Curves are computed once per variant and then only copied into rows, so the time to build them
// does not grow with dataSets. All rows are held in memory until the tables are written, and
// dataSets * cylinders must fit an int.
Summary WriteLargeDatabase(const std::filesystem::path& folder, int dataSets, int cylinders, int samples) {
  EngineDef engine = kAux;
  engine.cylinders = cylinders;
  // A handful of distinct curves, reused: the benchmark measures reading, not curve variety.
  constexpr int kVariants = 4;
  // Indexed by variant and then by cylinder minus one; each pair is the raw curve and its smoothed
  // form.
  std::vector<std::vector<std::pair<std::string, std::string>>> curves(kVariants);
  std::vector<CylinderResult> results(kVariants);
  for (int v = 0; v < kVariants; ++v) {
    // Keys 1 to 4 serve only to vary noise and combustion; the stored rows get keys from 100000.
    // The loads are 0.5, 0.6, 0.7 and 0.8, and the rows repeat the same formula so that load and
    // curve agree.
    const DataSet d{1 + v, &engine, 2016, 1, 1, 12, 0, 0.5 + 0.1 * v};
    for (int c = 1; c <= cylinders; ++c) {
      const CycleShape shape = ShapeOf(d, c, samples);
      const std::string raw = RawCurve(shape, kCalibration);
      curves[static_cast<std::size_t>(v)].emplace_back(raw, SmoothedCurve(raw));
      // Cylinder 1's results stand for the whole variant and go into each of its cylinder rows.
      if (c == 1) results[static_cast<std::size_t>(v)] = ResultsOf(shape);
    }
  }
  std::vector<NamedValues> mean, meas;
  mean.reserve(static_cast<std::size_t>(dataSets));
  meas.reserve(static_cast<std::size_t>(dataSets * cylinders));
  for (int i = 0; i < dataSets; ++i) {
    const auto v = static_cast<std::size_t>(i % kVariants);
    // One data set a day, going back from the newest, so key order and date order differ.
    const int dayNumber = px::DayNumberOf(2030, 1, 1) - (i * 7919) % dataSets;
    // The date given here is a placeholder, replaced below by dayNumber. With 1000 data sets, i =
    // 1 lies 919 days back and i = 2 lies 838. No day repeats unless dataSets is a multiple of the
    // prime 7919. The product i * 7919 fits an int up to i = 271181.
    const DataSet d{100000 + i, &engine,      2016,          1,
                    1,          (i * 5) % 24, (i * 13) % 60, 0.5 + 0.1 * static_cast<double>(v)};
    NamedValues m = MeanRow(d, results[v]);
    // The binding is by reference so that the assignment changes the row itself. A day number goes
    // in directly, without conversion to year, month and day.
    for (auto& [name, value] : m) {
      if (name == "MeasureDate") value = px::Value{px::DayNumber{dayNumber}};
    }
    mean.push_back(std::move(m));
    for (int c = 1; c <= cylinders; ++c) {
      const auto& [raw, filtered] = curves[v][static_cast<std::size_t>(c - 1)];
      meas.push_back(CylinderRow(d, c, raw, filtered, results[v]));
    }
  }
  WriteSchemaTable(folder, "MeanData.DB", mean);
  WriteSchemaTable(folder, "MeasData.DB", meas);
  WriteSchemaTable(folder, "EngineTypes.DB", {EngineTypeRow(engine)});
  WriteSchemaTable(folder, "Engines.DB", {EngineRow(engine)});
  WriteSchemaTable(folder, "General.DB", {GeneralRow()});
  return {1, dataSets, dataSets * cylinders};
}

void WriteAliasFile(const std::filesystem::path& file, const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, which leaves no folder to create.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  // Binary mode keeps the line ends as written on every platform. An existing file is replaced, so
  // aliases it held before are gone.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  // The folder is stored as an absolute path, so the alias still works when a program starts from
  // another working directory.
  out << "; Database aliases of the table storage\n"
      << data::AliasRegistry::Format(
             "PMX", platform::Utf8FromPath(std::filesystem::absolute(folder).lexically_normal()));
  // Closing first flushes the buffered text, so the check below also catches a write that fails
  // only at that point. A file that could not be opened is reported there too.
  out.close();
  if (!out) throw std::runtime_error("cannot write the alias file \"" + platform::Utf8FromPath(file) + "\"");
}

}  // namespace pmx::demodb
