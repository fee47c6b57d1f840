// The golden fixture (golden_fixture.h) as real Paradox files, for the exporter's command-line
// tests: each of the analyzer's tables written with exactly its declared fields, plus an alias
// registry file naming the folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "data/alias.h"
#include "tests/export/golden_fixture.h"
#include "tools/demo-db/demo_db.h"
#include "tools/pxwriter/pxwriter.h"

namespace pmx::testfixtures {

inline pxwriter::Value ParadoxValue(const FixtureValue& value) {
  return std::visit(
      [](const auto& v) -> pxwriter::Value {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, FixtureDate>) {
          return pxwriter::Ymd{v.year, static_cast<unsigned>(v.month), static_cast<unsigned>(v.day)};
        } else if constexpr (std::is_same_v<T, FixtureTime>) {
          return pxwriter::TimeMs{pxwriter::TimeMsOf(v.hour, v.minute, v.second)};
        } else {
          return v;
        }
      },
      value);
}

// Writes the description's five tables into `folder`.
inline void WriteParadox(const std::filesystem::path& folder, const FixtureDatabase& fixture) {
  for (const FixtureTable& table : StoredTables(fixture)) {
    std::vector<demodb::NamedValues> rows;
    for (const FixtureRow& row : table.rows) {
      demodb::NamedValues& values = rows.emplace_back();
      for (const auto& [field, value] : row) values.emplace_back(field, ParadoxValue(value));
    }
    demodb::WriteSchemaTable(folder, table.storedName, rows);
  }
}

// The two-stroke fixture, with `auxRaw` as the raw curve of engine 2's one cylinder.
inline void WriteTwoStrokeParadox(const std::filesystem::path& folder,
                                  const char* auxRaw = "9\r\n8\r\n7\r\n6\r\n") {
  FixtureDatabase fixture = TwoStrokeFixture();
  for (CylinderRow& c : fixture.cylinders) {
    if (c.measureKey == 201) c.raw = auxRaw;
  }
  WriteParadox(folder, fixture);
}

// An alias registry file defining `alias` with PATH=folder.
inline void WriteAliasFile(const std::filesystem::path& file, const std::string& alias,
                           const std::filesystem::path& folder) {
  std::ofstream(file, std::ios::binary) << data::AliasRegistry::Format(alias, folder.string());
}

}  // namespace pmx::testfixtures
