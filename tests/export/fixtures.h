// Fixture databases for the export tests and benchmarks, built in memory.
#pragma once

#include <cstddef>
#include <stdexcept>

#include "data/memory_storage.h"

namespace pmx::testfixtures {

using data::Cell;
using data::MemoryDatabase;

// Calibration that makes a pressure the raw sample itself: sensor flag set, no floating zero,
// both multipliers 1, offset 0 (p = ((v - z) / m1 - off) / m2 with z = 0).
inline void AddCylinder(MemoryDatabase& db, int measureKey, int cylinderNo, double rpm, const char* raw,
                        const char* rawFilter) {
  db.table("MeasData.DB")
      .addRow({{"MeasureKey", measureKey},
               {"CylinderNo", cylinderNo},
               {"TDCOffset", 0.0},
               {"NumRevsMeasured", 10},
               {"CylinderRAW", raw},
               {"CylinderRAWFilter", rawFilter},
               {"RPM", rpm},
               {"ScavPress", 2.0},
               {"CylinderMult1", 1.0},
               {"CylinderMult2", 1.0},
               {"CylinderOffset", 0.0},
               {"CylFloatingZero", false},
               {"CylismASensor", true},
               {"CylinderMult", 1.0}});
}

// Two engines; engine 1 ("MainEngine1", two-stroke, three cylinders) has two data sets, of which
// the earlier (MeasureKey 101, 27 January 2016 14:05) is the first in "DateTimeSort" order and so
// the one selected. The other data sets' cylinder rows come first in stored order, to show that
// only the data set's own rows are read.
inline void TwoStrokeDatabase(MemoryDatabase& db, const char* engineName = "MainEngine1") {
  db.table("Engines.DB").addRow({{"IDNumber", 1}, {"Name", engineName}, {"EngineType", "TWO-6S50"}});
  db.table("Engines.DB").addRow({{"IDNumber", 2}, {"Name", "AuxEngine 2"}, {"EngineType", "FOUR-6L23"}});
  db.table("EngineTypes.DB")
      .addRow({{"Name", "FOUR-6L23"},
               {"Stroke", 4},
               {"CylDiameter", 225},
               {"CylStroke", 300},
               {"ConnectingRod", 600},
               {"MCRPower", 1200.0},
               {"FiringOrder", "1\r\n4\r\n2\r\n6\r\n3\r\n5\r\n"}});
  db.table("EngineTypes.DB")
      .addRow({{"Name", "TWO-6S50"},
               {"Stroke", 2},
               {"CylDiameter", 500},
               {"CylStroke", 2000},
               {"ConnectingRod", 2400},
               {"MCRPower", 8500.5},
               {"FiringOrder", "1\r\n3\r\n2\r\n"}});
  db.table("General.DB").addRow({{"ShipName", "MS Example"}});
  auto& mean = db.table("MeanData.DB");
  mean.addRow({{"MeasureKey", 102},
               {"EngineNo", 1},
               {"Cylinders", "1-3"},
               {"MeasureDate", Cell::Date(2016, 2, 1)},
               {"MeasureTime", Cell::Time(9, 0)},
               {"MeanNumRevsMeasured", 20}});
  mean.addRow({{"MeasureKey", 101},
               {"EngineNo", 1},
               {"Cylinders", "1-3"},
               {"MeasureDate", Cell::Date(2016, 1, 27)},
               {"MeasureTime", Cell::Time(14, 5)},
               {"MeanNumRevsMeasured", 10}});
  mean.addRow({{"MeasureKey", 201},
               {"EngineNo", 2},
               {"Cylinders", "1-2"},
               {"MeasureDate", Cell::Date(2015, 1, 1)},
               {"MeasureTime", Cell::Time(8, 0)},
               {"MeanNumRevsMeasured", 4}});
  AddCylinder(db, 102, 1, 80.0, "1\r\n2\r\n3\r\n4\r\n5\r\n", "1\r\n2\r\n3\r\n4\r\n5\r\n");
  AddCylinder(db, 201, 1, 700.0, "9\r\n8\r\n7\r\n6\r\n", "9\r\n8\r\n7\r\n6\r\n");
  AddCylinder(db, 101, 1, 95.5, "120\r\n50\r\n20\r\n10\r\n30\r\n", "118\r\n49\r\n21\r\n9.5\r\n-3\r\n");
  AddCylinder(db, 101, 2, 95.25, "11.5\r\n22.25\r\n130\r\n40\r\n12\r\n",
              "10\r\n21\r\n128.75\r\n39\r\n11\r\n");
  AddCylinder(db, 101, 3, 96.0, "15\r\n35\r\n60\r\n140\r\n45\r\n", "14\r\n34\r\n59\r\n138\r\n44\r\n");
}

// The row of the MeasData table holding that data set's cylinder.
inline std::size_t MeasureRow(MemoryDatabase& db, int measureKey, int cylinderNo) {
  auto& m = db.table("MeasData.DB");
  const std::size_t key = m.fieldIndex("MeasureKey"), cyl = m.fieldIndex("CylinderNo");
  for (std::size_t row = 0; row < m.rowCount(); ++row) {
    if (m.stored(row, key).integer == measureKey && m.stored(row, cyl).integer == cylinderNo) return row;
  }
  throw std::logic_error("no such cylinder row");
}

inline void FourStrokeDatabase(MemoryDatabase& db) {
  db.table("Engines.DB").addRow({{"IDNumber", 7}, {"Name", "AuxEngine 2"}, {"EngineType", "FOUR-6L23"}});
  db.table("EngineTypes.DB")
      .addRow({{"Name", "FOUR-6L23"},
               {"Stroke", 4},
               {"CylDiameter", 225},
               {"CylStroke", 300},
               {"ConnectingRod", 600},
               {"MCRPower", 1200.0},
               {"FiringOrder", "1\r\n4\r\n2\r\n6\r\n3\r\n5\r\n"}});
  db.table("General.DB").addRow({{"ShipName", "MS Example"}});
  db.table("MeanData.DB")
      .addRow({{"MeasureKey", 5001},
               {"EngineNo", 7},
               {"Cylinders", "1-2"},
               {"MeasureDate", Cell::Date(2009, 12, 31)},
               {"MeasureTime", Cell::Time(23, 59, 30)},
               {"MeanNumRevsMeasured", 4}});
  AddCylinder(db, 5001, 1, 720.0, "20\r\n60\r\n150\r\n70\r\n30\r\n25\r\n",
              "19.5\r\n59.5\r\n149.5\r\n69.5\r\n29.5\r\n24.5\r\n");
  AddCylinder(db, 5001, 2, 719.75, "155\r\n72\r\n33\r\n26\r\n21\r\n61\r\n",
              "154.5\r\n71.5\r\n32.5\r\n25.5\r\n20.5\r\n60.5\r\n");
}

}  // namespace pmx::testfixtures
