// The golden fixture: the small database the reference files in golden/ are derived from by hand
// (golden/README.md), described once as plain data. fixtures.h builds it in memory for the export
// and window tests, px_fixture.h writes it as Paradox tables for the command-line tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pmx::testfixtures {

struct FixtureDate {
  int year, month, day;
};
struct FixtureTime {
  int hour, minute, second = 0;
};

struct EngineRow {
  int idNumber;
  std::string name;
  std::string engineType;
};

struct EngineTypeRow {
  std::string name;
  int stroke;  // 2 or 4
  int cylDiameter, cylStroke, connectingRod;
  double mcrPower;
  std::string firingOrder;  // memo, one cylinder number a line
};

// One data set of an engine.
struct DataSetRow {
  int measureKey;
  int engineNo;
  std::string cylinders;
  FixtureDate measureDate;
  FixtureTime measureTime;
  int meanNumRevsMeasured;
};

// One cylinder of a data set: its two curves as memo text. The calibration makes a pressure the
// raw sample itself: sensor flag set, no floating zero, both multipliers 1, offset 0
// (p = ((v - z) / m1 - off) / m2 with z = 0).
struct CylinderRow {
  int measureKey;
  int cylinderNo;
  double rpm;
  std::string raw;
  std::string rawFilter;
};

struct FixtureDatabase {
  std::string shipName;
  std::vector<EngineRow> engines;
  std::vector<EngineTypeRow> engineTypes;
  std::vector<DataSetRow> dataSets;    // in stored order
  std::vector<CylinderRow> cylinders;  // in stored order
};

// Two engines; engine 1 (two-stroke, three cylinders) has two data sets, of which the earlier
// (MeasureKey 101, 27 January 2016 14:05) is the first in "DateTimeSort" order and so the one
// selected. The other data sets' cylinder rows come first in stored order, to show that only the
// data set's own rows are read. Engine 2 "AuxEngine 2" has data set 201 with one cylinder.
inline FixtureDatabase TwoStrokeFixture(const std::string& engineName = "MainEngine1") {
  return {"MS Example",
          {{1, engineName, "TWO-6S50"}, {2, "AuxEngine 2", "FOUR-6L23"}},
          {{"FOUR-6L23", 4, 225, 300, 600, 1200.0, "1\r\n4\r\n2\r\n6\r\n3\r\n5\r\n"},
           {"TWO-6S50", 2, 500, 2000, 2400, 8500.5, "1\r\n3\r\n2\r\n"}},
          {{102, 1, "1-3", {2016, 2, 1}, {9, 0}, 20},
           {101, 1, "1-3", {2016, 1, 27}, {14, 5}, 10},
           {201, 2, "1-2", {2015, 1, 1}, {8, 0}, 4}},
          {{102, 1, 80.0, "1\r\n2\r\n3\r\n4\r\n5\r\n", "1\r\n2\r\n3\r\n4\r\n5\r\n"},
           {201, 1, 700.0, "9\r\n8\r\n7\r\n6\r\n", "9\r\n8\r\n7\r\n6\r\n"},
           {101, 1, 95.5, "120\r\n50\r\n20\r\n10\r\n30\r\n", "118\r\n49\r\n21\r\n9.5\r\n-3\r\n"},
           {101, 2, 95.25, "11.5\r\n22.25\r\n130\r\n40\r\n12\r\n", "10\r\n21\r\n128.75\r\n39\r\n11\r\n"},
           {101, 3, 96.0, "15\r\n35\r\n60\r\n140\r\n45\r\n", "14\r\n34\r\n59\r\n138\r\n44\r\n"}}};
}

// One four-stroke engine (number 7, two cylinders) with one data set just before midnight.
inline FixtureDatabase FourStrokeFixture() {
  return {"MS Example",
          {{7, "AuxEngine 2", "FOUR-6L23"}},
          {{"FOUR-6L23", 4, 225, 300, 600, 1200.0, "1\r\n4\r\n2\r\n6\r\n3\r\n5\r\n"}},
          {{5001, 7, "1-2", {2009, 12, 31}, {23, 59, 30}, 4}},
          {{5001, 1, 720.0, "20\r\n60\r\n150\r\n70\r\n30\r\n25\r\n",
            "19.5\r\n59.5\r\n149.5\r\n69.5\r\n29.5\r\n24.5\r\n"},
           {5001, 2, 719.75, "155\r\n72\r\n33\r\n26\r\n21\r\n61\r\n",
            "154.5\r\n71.5\r\n32.5\r\n25.5\r\n20.5\r\n60.5\r\n"}}};
}

// The description as rows of the stored tables, what the two builders take.

using FixtureValue = std::variant<std::int64_t, double, bool, std::string, FixtureDate, FixtureTime>;
using FixtureRow = std::vector<std::pair<std::string, FixtureValue>>;  // by stored field name

struct FixtureTable {
  std::string storedName;  // "Engines.DB" ...
  std::vector<FixtureRow> rows;
};

inline FixtureRow StoredRow(const CylinderRow& c) {
  return {{"MeasureKey", std::int64_t{c.measureKey}},
          {"CylinderNo", std::int64_t{c.cylinderNo}},
          {"TDCOffset", 0.0},
          {"NumRevsMeasured", std::int64_t{10}},
          {"CylinderRAW", c.raw},
          {"CylinderRAWFilter", c.rawFilter},
          {"RPM", c.rpm},
          {"ScavPress", 2.0},
          {"CylinderMult1", 1.0},
          {"CylinderMult2", 1.0},
          {"CylinderOffset", 0.0},
          {"CylFloatingZero", false},
          {"CylismASensor", true},
          {"CylinderMult", 1.0}};
}

// All five tables, each with its rows in stored order (a table without rows is still listed).
inline std::vector<FixtureTable> StoredTables(const FixtureDatabase& db) {
  using I = std::int64_t;
  std::vector<FixtureTable> tables = {{"Engines.DB", {}},
                                      {"EngineTypes.DB", {}},
                                      {"General.DB", {}},
                                      {"MeanData.DB", {}},
                                      {"MeasData.DB", {}}};
  for (const EngineRow& e : db.engines) {
    tables[0].rows.push_back({{"IDNumber", I{e.idNumber}}, {"Name", e.name}, {"EngineType", e.engineType}});
  }
  for (const EngineTypeRow& t : db.engineTypes) {
    tables[1].rows.push_back({{"Name", t.name},
                              {"Stroke", I{t.stroke}},
                              {"CylDiameter", I{t.cylDiameter}},
                              {"CylStroke", I{t.cylStroke}},
                              {"ConnectingRod", I{t.connectingRod}},
                              {"MCRPower", t.mcrPower},
                              {"FiringOrder", t.firingOrder}});
  }
  tables[2].rows.push_back({{"ShipName", db.shipName}});
  for (const DataSetRow& d : db.dataSets) {
    tables[3].rows.push_back({{"MeasureKey", I{d.measureKey}},
                              {"EngineNo", I{d.engineNo}},
                              {"Cylinders", d.cylinders},
                              {"MeasureDate", d.measureDate},
                              {"MeasureTime", d.measureTime},
                              {"MeanNumRevsMeasured", I{d.meanNumRevsMeasured}}});
  }
  for (const CylinderRow& c : db.cylinders) tables[4].rows.push_back(StoredRow(c));
  return tables;
}

}  // namespace pmx::testfixtures
