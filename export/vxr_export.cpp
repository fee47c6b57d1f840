// The export file from the data module's current records, and writing it.
#include "export/vxr_export.h"

#include <algorithm>

#include "calc/calculate.h"
#include "errlog/basecom_interface.h"
#include "export/vxr_text.h"
#include "numtext/real_text.h"
#include "platform/codepage.h"
#include "platform/path.h"

namespace pmx::vxr {

std::string GetSelectedDate(const data::TDM& dm) {
  return SelectedDateText(dm.TBL_MeanMeasureDate->AsDateTime() + dm.TBL_MeanMeasureTime->AsDateTime());
}

std::string GetFilename(const data::TDM& dm) {
  return FileNameText(dm.TBL_EnginesName->AsString(), GetSelectedDate(dm));
}

std::string GetCylinderRPM(data::TDM& dm) {
  const char separator = FormatSettings().DecimalSeparator;
  std::string list;
  data::TTable& measure = *dm.TBL_Measure;
  for (measure.First(); !measure.Eof(); measure.Next()) {
    if (!list.empty()) list += ';';  // a real-number text is never empty
    list += numtext::RealText(dm.TBL_MeasureRPM->AsFloat(), separator);
  }
  return list;
}

std::vector<std::string> GetCylinderRaw(data::TDM& dm, bool filter) {
  return ConvertPressureSection(dm, filter, false).rows;
}

PressureSection ConvertPressureSection(data::TDM& dm, bool filter, bool withAngles) {
  // The curve conversion reads the data module through DM.
  data::DMScope scope(dm);
  const data::TField& memo = filter ? *dm.TBL_MeasureCylinderRAWFilter : *dm.TBL_MeasureCylinderRAW;
  PressureRows rows;
  PressureSection section;
  data::TTable& measure = *dm.TBL_Measure;
  for (measure.First(); !measure.Eof(); measure.Next()) {
    const std::string raw = memo.AsString();
    if (raw.empty()) return {};  // a section is all or nothing
    const int number = dm.TBL_MeasureCylinderNo->AsInteger();
    if (!withAngles) {
      rows.Add(calc::ConvertCylinderCurve(raw, number));
      continue;
    }
    PressureSection::Cylinder& cylinder = section.cylinders.emplace_back();
    cylinder.number = number;
    const std::string curve = calc::ConvertCylinderCurve(raw, number, &cylinder.angles);
    cylinder.entries = static_cast<std::size_t>(std::count(curve.begin(), curve.end(), '\r'));
    rows.Add(curve);
  }
  section.rows = rows.TakeRows();
  return section;
}

std::vector<std::string> GetHeaderLines(data::TDM& dm) {
  std::vector<std::string> lines;
  lines.reserve(24);
  auto add = [&lines](const char* keyword, std::string value) {
    lines.emplace_back(keyword);
    lines.push_back(std::move(value));
  };
  // Each value is read just before its line, in the order of the lines.
  add("RPM", GetCylinderRPM(dm));
  add("BORE", IntegerText(dm.TBL_EngineTypesCylDiameter->AsInteger()));
  add("STROKE", IntegerText(dm.TBL_EngineTypesCylStroke->AsInteger()));
  add("CONROD", IntegerText(dm.TBL_EngineTypesConnectingRod->AsInteger()));
  add("NUMSTROKES", IntegerText(dm.TBL_EngineTypesStroke->AsInteger()));
  const data::TField& date = *dm.TBL_MeanMeasureDate;
  const data::TField& time = *dm.TBL_MeanMeasureTime;
  add("DATETIME", DateTimeText(date.IsNull(), date.AsDateTime(), time.IsNull(), time.AsDateTime()));
  add("ENGINENAME", dm.TBL_EnginesName->AsString());
  add("ENGINETYPE", dm.TBL_EngineTypesName->AsString());
  add("MCR", numtext::RealText(dm.TBL_EngineTypesMCRPower->AsFloat(), FormatSettings().DecimalSeparator));
  add("FIRINGORDER", FiringOrderText(dm.TBL_EngineTypesFiringOrder->AsString()));
  add("NUMREVS", IntegerText(dm.TBL_MeanMeanNumRevsMeasured->AsInteger()));
  add("CYLINDERS", dm.TBL_MeanCylinders->AsString());
  return lines;
}

std::vector<std::string> GetExportLines(data::TDM& dm) {
  std::vector<std::string> lines = GetHeaderLines(dm);
  std::vector<std::string> rows = GetCylinderRaw(dm, false);
  lines.reserve(lines.size() + 4 + rows.size() * 2);
  lines.emplace_back("PRESSURE_DATA");
  for (std::string& row : rows) lines.push_back(std::move(row));
  lines.emplace_back("END_OF_PRESSURE_DATA");
  // The second section holds only the rows of its own pass.
  rows = GetCylinderRaw(dm, true);
  lines.emplace_back("PRESSURE_DATA_FILTER");
  for (std::string& row : rows) lines.push_back(std::move(row));
  lines.emplace_back("END_OF_PRESSURE_DATA_FILTER");
  return lines;
}

std::string GetExportBytes(data::TDM& dm) {
  return platform::Utf8ToAnsi(numtext::JoinLines(GetExportLines(dm)));
}

ExportError::ExportError(const std::filesystem::path& path, const std::string& reason)
    : std::runtime_error("cannot export '" + path.string() + "': " + reason), path_(path) {}

namespace {

// Flushes the error log when the export ends, whichever way.
struct FlushErrorLogAtEnd {
  FlushErrorLogAtEnd() = default;
  FlushErrorLogAtEnd(const FlushErrorLogAtEnd&) = delete;
  FlushErrorLogAtEnd& operator=(const FlushErrorLogAtEnd&) = delete;
  ~FlushErrorLogAtEnd() { errlog::FlushErrorLog(); }
};

}  // namespace

std::filesystem::path ExportDataSet(data::TDM& dm, const std::filesystem::path& folder) {
  FlushErrorLogAtEnd flush;
  std::string name;
  try {
    name = GetFilename(dm);
  } catch (const std::exception& e) {
    std::throw_with_nested(ExportError(folder, e.what()));
  }
  const std::filesystem::path target = folder / name;
  std::string bytes;
  try {
    bytes = GetExportBytes(dm);
  } catch (const std::exception& e) {
    std::throw_with_nested(ExportError(target, e.what()));
  }
  try {
    return platform::WriteFileReplacing(folder, name, bytes);
  } catch (const platform::FileWriteError& e) {
    std::throw_with_nested(ExportError(target, e.reason()));
  }
}

std::filesystem::path StageDataSet(data::TDM& dm, platform::FileBatch& batch) {
  std::string name;
  try {
    name = GetFilename(dm);
  } catch (const std::exception& e) {
    std::throw_with_nested(ExportError(batch.Folder(), e.what()));
  }
  const std::filesystem::path target = batch.Folder() / name;
  try {
    batch.Stage(name, GetExportBytes(dm));
  } catch (const platform::FileWriteError& e) {
    std::throw_with_nested(ExportError(target, e.reason()));
  } catch (const std::exception& e) {
    std::throw_with_nested(ExportError(target, e.what()));
  }
  return target;
}

std::vector<platform::FileBatch::Outcome> CommitDataSets(platform::FileBatch& batch) {
  FlushErrorLogAtEnd flush;
  return batch.Commit();
}

}  // namespace pmx::vxr
