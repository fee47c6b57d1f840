// Fixture databases as real Paradox files, for the exporter's command-line tests and the export
// benchmarks: each of the analyzer's tables written with exactly its declared fields, plus an
// alias registry file naming the folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/alias.h"
#include "data/schema.h"
#include "tools/pxwriter/pxwriter.h"

namespace pmx::testfixtures {

// Values by field name; fields not named are empty.
using PxRow = std::map<std::string, pxwriter::Value>;

inline pxwriter::FieldDef PxField(const data::SchemaField& f) {
  namespace px = pxwriter;
  const auto memoWidth = static_cast<std::uint8_t>(f.size + 10);  // leader of size + 10 bytes
  switch (f.type) {
    case data::TFieldType::Integer:
      return px::Long(f.name);
    case data::TFieldType::SmallInt:
      return px::Short(f.name);
    case data::TFieldType::Text:
      return px::Alpha(f.name, static_cast<std::uint8_t>(f.size));
    case data::TFieldType::Float:
      return px::Number(f.name);
    case data::TFieldType::Boolean:
      return px::Logical(f.name);
    case data::TFieldType::Date:
      return px::Date(f.name);
    case data::TFieldType::Time:
      return px::Time(f.name);
    case data::TFieldType::DateTime:
      return px::Timestamp(f.name);
    case data::TFieldType::Memo:
      return px::Memo(f.name, memoWidth);
    case data::TFieldType::FormattedMemo:
      return px::FormattedMemo(f.name, memoWidth);
  }
  throw std::logic_error("unknown field type");
}

// Writes one of the five tables ("MeanData.DB" ...) into `folder`. MeanData is keyed on
// MeasureKey and gets its "DateTimeSort" index on MeasureDate, MeasureTime.
inline void WriteSchemaTable(const std::filesystem::path& folder, const std::string& storedName,
                             const std::vector<PxRow>& rows) {
  const data::SchemaTable* schema = data::FindSchemaTable(storedName);
  if (schema == nullptr) throw std::invalid_argument("no table " + storedName);
  pxwriter::TableSpec spec;
  spec.name = storedName.substr(0, storedName.find('.'));
  for (const data::SchemaField& f : schema->fields) spec.fields.push_back(PxField(f));
  if (storedName == "MeanData.DB") {
    spec.keyFields = 1;
    spec.indexes.push_back({"DateTimeSort", {"MeasureDate", "MeasureTime"}});
  }
  std::vector<pxwriter::Row> out;
  out.reserve(rows.size());
  for (const PxRow& row : rows) {
    pxwriter::Row r(spec.fields.size(), pxwriter::Null{});
    for (const auto& [name, value] : row) {
      std::size_t i = 0;
      while (i < spec.fields.size() && spec.fields[i].name != name) ++i;
      if (i == spec.fields.size()) throw std::invalid_argument(storedName + " has no field " + name);
      r[i] = value;
    }
    out.push_back(std::move(r));
  }
  pxwriter::writeTable(folder, spec, out);
}

// An alias registry file defining `alias` with PATH=folder.
inline void WriteAliasFile(const std::filesystem::path& file, const std::string& alias,
                           const std::filesystem::path& folder) {
  std::ofstream(file, std::ios::binary) << data::AliasRegistry::Format(alias, folder.string());
}

// The two-stroke fixture of fixtures.h as Paradox tables: engine 1 "MainEngine1" with data sets
// 101 (27 January 2016 14:05) and 102, engine 2 "AuxEngine 2" with data set 201, whose one
// cylinder's raw curve is `auxRaw`.
inline void WriteTwoStrokeParadox(const std::filesystem::path& folder,
                                  const char* auxRaw = "9\r\n8\r\n7\r\n6\r\n") {
  using pxwriter::TimeMs;
  using pxwriter::timeMs;
  using pxwriter::Ymd;
  using I = std::int64_t;
  WriteSchemaTable(
      folder, "Engines.DB",
      {{{"IDNumber", I{1}}, {"Name", std::string("MainEngine1")}, {"EngineType", std::string("TWO-6S50")}},
       {{"IDNumber", I{2}}, {"Name", std::string("AuxEngine 2")}, {"EngineType", std::string("FOUR-6L23")}}});
  WriteSchemaTable(folder, "EngineTypes.DB",
                   {{{"Name", std::string("FOUR-6L23")},
                     {"Stroke", I{4}},
                     {"CylDiameter", I{225}},
                     {"CylStroke", I{300}},
                     {"ConnectingRod", I{600}},
                     {"MCRPower", 1200.0},
                     {"FiringOrder", std::string("1\r\n4\r\n2\r\n6\r\n3\r\n5\r\n")}},
                    {{"Name", std::string("TWO-6S50")},
                     {"Stroke", I{2}},
                     {"CylDiameter", I{500}},
                     {"CylStroke", I{2000}},
                     {"ConnectingRod", I{2400}},
                     {"MCRPower", 8500.5},
                     {"FiringOrder", std::string("1\r\n3\r\n2\r\n")}}});
  WriteSchemaTable(folder, "General.DB", {{{"ShipName", std::string("MS Example")}}});
  WriteSchemaTable(folder, "MeanData.DB",
                   {{{"MeasureKey", I{102}},
                     {"EngineNo", I{1}},
                     {"Cylinders", std::string("1-3")},
                     {"MeasureDate", Ymd{2016, 2, 1}},
                     {"MeasureTime", TimeMs{timeMs(9, 0)}},
                     {"MeanNumRevsMeasured", I{20}}},
                    {{"MeasureKey", I{101}},
                     {"EngineNo", I{1}},
                     {"Cylinders", std::string("1-3")},
                     {"MeasureDate", Ymd{2016, 1, 27}},
                     {"MeasureTime", TimeMs{timeMs(14, 5)}},
                     {"MeanNumRevsMeasured", I{10}}},
                    {{"MeasureKey", I{201}},
                     {"EngineNo", I{2}},
                     {"Cylinders", std::string("1-2")},
                     {"MeasureDate", Ymd{2015, 1, 1}},
                     {"MeasureTime", TimeMs{timeMs(8, 0)}},
                     {"MeanNumRevsMeasured", I{4}}}});
  auto cylinder = [](I key, I cyl, double rpm, const char* raw, const char* filter) {
    return PxRow{{"MeasureKey", key},
                 {"CylinderNo", cyl},
                 {"TDCOffset", 0.0},
                 {"NumRevsMeasured", I{10}},
                 {"CylinderRAW", std::string(raw)},
                 {"CylinderRAWFilter", std::string(filter)},
                 {"RPM", rpm},
                 {"ScavPress", 2.0},
                 {"CylinderMult1", 1.0},
                 {"CylinderMult2", 1.0},
                 {"CylinderOffset", 0.0},
                 {"CylFloatingZero", false},
                 {"CylismASensor", true},
                 {"CylinderMult", 1.0}};
  };
  WriteSchemaTable(
      folder, "MeasData.DB",
      {cylinder(102, 1, 80.0, "1\r\n2\r\n3\r\n4\r\n5\r\n", "1\r\n2\r\n3\r\n4\r\n5\r\n"),
       cylinder(201, 1, 700.0, auxRaw, "9\r\n8\r\n7\r\n6\r\n"),
       cylinder(101, 1, 95.5, "120\r\n50\r\n20\r\n10\r\n30\r\n", "118\r\n49\r\n21\r\n9.5\r\n-3\r\n"),
       cylinder(101, 2, 95.25, "11.5\r\n22.25\r\n130\r\n40\r\n12\r\n", "10\r\n21\r\n128.75\r\n39\r\n11\r\n"),
       cylinder(101, 3, 96.0, "15\r\n35\r\n60\r\n140\r\n45\r\n", "14\r\n34\r\n59\r\n138\r\n44\r\n")});
}

}  // namespace pmx::testfixtures
