// Writers of analyzer databases for the demo, the integration tests and the benchmarks: every
// table with every declared field, written as Paradox tables through the table writer.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "data/schema.h"
#include "tools/pxwriter/pxwriter.h"

namespace pmx::demodb {

using NamedValues = std::vector<std::pair<std::string, pxwriter::Value>>;

// The writer's description of one of the analyzer's five tables (by stored name) with every
// declared field in declared order: integer -> Long, smallint -> Short, text(n) -> Alpha n,
// float -> Number, boolean -> Logical, date, time, date-time -> Timestamp, memo -> Memo and
// formatted memo -> FormattedMemo with the declared in-record size. "MeanData.DB" is keyed on
// MeasureKey and carries the secondary index "DateTimeSort" on MeasureDate, MeasureTime.
pxwriter::TableSpec SchemaTableSpec(const std::string& storedName);

// A row of the table: the named values, every other field empty. A name the table lacks throws
// std::invalid_argument.
pxwriter::Row SchemaRow(const pxwriter::TableSpec& spec, const NamedValues& values);

// Writes the table's files into the folder.
void WriteSchemaTable(const std::filesystem::path& folder, const std::string& storedName,
                      const std::vector<NamedValues>& rows);

// How raw samples become pressures in the conversion that will read them (datalogger RX800,
// floating zero on, sensor flag clear): p = ((v - z) / m1 - off) * m2 * 1000 + scav, with z the
// mean of the ten samples from the one farthest from TDC.
struct Calibration {
  double m1 = 1.0;    // CylinderMult1
  double m2 = 0.05;   // CylinderMult2: 50 bar per volt
  double off = 0.0;   // CylinderOffset
  double zero = 0.3;  // sensor output at scavenge pressure, volts
};

// One cylinder's working cycle.
struct CycleShape {
  int strokes = 2;         // 2 or 4: the cycle is strokes * 180 degrees
  int samples = 360;       // samples over the cycle
  double tdcOffset = 0.0;  // crank angle of sample 0, degrees (the stored TDCOffset)
  double bore = 500;       // mm
  double stroke = 2000;    // mm
  double conrod = 2500;    // mm
  double scav = 3.0;       // scavenge (charge) pressure, bar
  double compressionRatio = 16.5;
  double combustionRise = 1.2;  // firing over motored pressure, less one, once burning is complete
  double ignition = -2.0;       // start of combustion, degrees after TDC
  double burn = 40.0;           // combustion duration, degrees
  double exhaustOpen = 110;     // degrees after TDC where the pressure falls to the scavenge level
  unsigned seed = 1;            // for the measurement noise
};

// The cylinder pressure (bar) at a crank angle (degrees after firing TDC, in -C/2..C/2).
double CylinderPressure(const CycleShape& shape, double theta);
// The crank angle of sample i as the conversion assigns it: i * C / N + TDC offset, wrapped into
// -C/2..C/2.
double SampleAngle(const CycleShape& shape, int i);
// The raw curve (volts as text, one per line, CR LF after each), unfiltered and smoothed.
std::string RawCurve(const CycleShape& shape, const Calibration& cal);
std::string SmoothedCurve(const std::string& raw);

struct Summary {
  int engines = 0;
  int dataSets = 0;
  int cylinderRows = 0;
};

// The demo installation: one ship, a six-cylinder two-stroke main engine and an eight-cylinder
// four-stroke auxiliary engine, a dozen data sets each over several months.
Summary WriteDemoDatabase(const std::filesystem::path& folder);

// A large database for the benchmarks: `dataSets` data sets of one eight-cylinder four-stroke
// engine, each cylinder row with two 720-sample memos.
Summary WriteLargeDatabase(const std::filesystem::path& folder, int dataSets, int cylinders = 8,
                           int samples = 720);

// Writes an alias registry file defining the alias "PMX" with PATH=<folder>.
void WriteAliasFile(const std::filesystem::path& file, const std::filesystem::path& folder);

}  // namespace pmx::demodb
