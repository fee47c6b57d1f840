// The golden fixture (golden_fixture.h) built in memory, for the export tests, the window tests
// and the benchmarks.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "data/memory_storage.h"
#include "tests/export/golden_fixture.h"

namespace pmx::testfixtures {

using data::Cell;
using data::MemoryDatabase;

inline Cell MemoryCell(const FixtureValue& value) {
  return std::visit(
      [](const auto& v) -> Cell {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, FixtureDate>) {
          return Cell::Date(v.year, v.month, v.day);
        } else if constexpr (std::is_same_v<T, FixtureTime>) {
          return Cell::Time(v.hour, v.minute, v.second);
        } else {
          return Cell(v);
        }
      },
      value);
}

inline void AddRow(MemoryDatabase& db, const std::string& storedName, const FixtureRow& row) {
  std::vector<data::FieldValue> values;
  for (const auto& [field, value] : row) values.push_back({field, MemoryCell(value)});
  db.table(storedName).AddRow(values);
}

// The description's five tables, rows appended in stored order.
inline void BuildInMemory(MemoryDatabase& db, const FixtureDatabase& fixture) {
  for (const FixtureTable& table : StoredTables(fixture)) {
    db.table(table.storedName);  // made also when it has no rows
    for (const FixtureRow& row : table.rows) AddRow(db, table.storedName, row);
  }
}

inline void TwoStrokeDatabase(MemoryDatabase& db, const char* engineName = "MainEngine1") {
  BuildInMemory(db, TwoStrokeFixture(engineName));
}

inline void FourStrokeDatabase(MemoryDatabase& db) { BuildInMemory(db, FourStrokeFixture()); }

// One more cylinder row, calibrated like the fixture's own.
inline void AddCylinder(MemoryDatabase& db, int measureKey, int cylinderNo, double rpm, const char* raw,
                        const char* rawFilter) {
  AddRow(db, "MeasData.DB", StoredRow(CylinderRow{measureKey, cylinderNo, rpm, raw, rawFilter}));
}

// The row of the MeasData table holding that data set's cylinder.
inline std::size_t MeasureRow(MemoryDatabase& db, int measureKey, int cylinderNo) {
  auto& m = db.table("MeasData.DB");
  const std::size_t key = m.FieldIndex("MeasureKey"), cyl = m.FieldIndex("CylinderNo");
  for (std::size_t row = 0; row < m.rowCount(); ++row) {
    if (m.stored(row, key).integer == measureKey && m.stored(row, cyl).integer == cylinderNo) return row;
  }
  throw std::logic_error("no such cylinder row");
}

}  // namespace pmx::testfixtures
