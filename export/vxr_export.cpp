// The export file from the data module's current records, and writing it.
#include "export/vxr_export.h"

#include <algorithm>

#include "calc/calculate.h"
#include "calc/curve_search.h"
#include "errlog/basecom_interface.h"
#include "export/vxr_text.h"
#include "numtext/real_text.h"
#include "platform/codepage.h"
#include "platform/errors.h"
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
    list += numtext::RealText(dm.TBL_MeasureRPM->AsFiniteFloat(), separator);
  }
  return list;
}

std::vector<std::string> GetCylinderRaw(data::TDM& dm, bool filter) {
  return ConvertPressureSection(dm, filter, false).rows;
}

std::string EscapeControlCharacters(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

std::string LocationText(const CurveError::Location& l) {
  std::string text = l.table + ", engine \"" + EscapeControlCharacters(l.engine) + "\" data set " +
                     l.dataSet + ", cylinder " + std::to_string(l.cylinder) + ", " + l.field;
  if (l.line != 0) text += " line " + std::to_string(l.line);
  return text;
}

constexpr const char* kUnit = "PMXW_Export";

// The curve conversion failed on the current cylinder record: the error again, with its place,
// and a report of it in the error log.
[[noreturn]] void ThrowWithLocation(data::TDM& dm, const data::TField& memo, std::string_view raw,
                                    int cylinder) {
  CurveError::Location where;
  where.table = dm.TBL_Measure->TableName();
  where.field = memo.FieldName();
  where.cylinder = cylinder;
  std::string message;
  try {
    where.engine = dm.TBL_EnginesName->AsString();
    where.dataSet = GetSelectedDate(dm);
  } catch (const std::exception&) {
    // The place is told as far as it can be read.
  }
  try {
    throw;
  } catch (const data::FieldValueError& e) {
    // A value of the record other than the memo's, such as a calibration factor.
    where.table = e.table();
    where.field = e.field();
    where.value = e.value();
    message = e.reason();
  } catch (const EConvertError& e) {
    message = e.text();
    // The value the message quotes; the first line of that text is the one that failed.
    const calc::TStringList lines = calc::SplitCurveText(raw);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string quoted = "'" + lines[i] + "'";
      if (message.compare(0, quoted.size(), quoted) == 0) {
        where.line = i + 1;
        where.value = lines[i];
        break;
      }
    }
  } catch (const std::exception& e) {
    message = e.what();
  }
  CurveError error(std::move(where), message);
  errlog::TErrVarArray vars1, vars2;
  vars2[0] = EscapeControlCharacters(error.location().value);
  errlog::WriteToErrSystemDB(kUnit, "GetCylinderRaw", error.what(), vars1, vars2, 1);
  std::throw_with_nested(error);
}

}  // namespace

CurveError::CurveError(Location location, const std::string& message)
    : std::runtime_error(LocationText(location) + ": " + EscapeControlCharacters(message)),
      location_(std::move(location)),
      message_(EscapeControlCharacters(message)) {}

namespace {

// The rows of one pressure section (none when a record's memo is empty: a section is all or
// nothing); with `section`, also its cylinders and their angles.
PressureRows SectionRows(data::TDM& dm, bool filter, PressureSection* section) {
  // The curve conversion reads the data module through DM.
  data::DMScope scope(dm);
  const data::TField& memo = filter ? *dm.TBL_MeasureCylinderRAWFilter : *dm.TBL_MeasureCylinderRAW;
  PressureRows rows;
  data::TTable& measure = *dm.TBL_Measure;
  for (measure.First(); !measure.Eof(); measure.Next()) {
    const std::string raw = memo.AsString();
    if (raw.empty()) {
      if (section != nullptr) section->cylinders.clear();
      return {};
    }
    const int number = dm.TBL_MeasureCylinderNo->AsInteger();
    try {
      if (section == nullptr) {
        rows.Add(calc::ConvertCentredCurve(raw, number));
        continue;
      }
      PressureSection::Cylinder& cylinder = section->cylinders.emplace_back();
      cylinder.number = number;
      calc::CentredCurve curve = calc::ConvertCentredCurve(raw, number, &cylinder.angles);
      cylinder.entries = curve.EntryCount();
      rows.Add(std::move(curve));
    } catch (const std::exception&) {
      ThrowWithLocation(dm, memo, raw, number);
    }
  }
  return rows;
}

}  // namespace

PressureSection ConvertPressureSection(data::TDM& dm, bool filter, bool withAngles) {
  PressureSection section;
  section.rows = SectionRows(dm, filter, withAngles ? &section : nullptr).TakeRows();
  return section;
}

std::string IncompleteRecords(data::TDM& dm) {
  const data::TTable& measure = *dm.TBL_Measure;
  const int records = measure.RecordCount();
  if (records == 0) return "no cylinder records in " + measure.TableName();
  const std::string stored = dm.TBL_MeanCylinders->AsString();
  std::string_view text = stored;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text.size() > 4) return {};
  int cylinders = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return {};
    cylinders = cylinders * 10 + (c - '0');
  }
  if (records >= cylinders) return {};
  return std::to_string(records) + (records == 1 ? " cylinder record in " : " cylinder records in ") +
         measure.TableName() + " for " + std::to_string(cylinders) + " cylinders";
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
  add("MCR",
      numtext::RealText(dm.TBL_EngineTypesMCRPower->AsFiniteFloat(), FormatSettings().DecimalSeparator));
  add("FIRINGORDER", FiringOrderText(dm.TBL_EngineTypesFiringOrder->AsString()));
  add("NUMREVS", IntegerText(dm.TBL_MeanMeanNumRevsMeasured->AsInteger()));
  add("CYLINDERS", dm.TBL_MeanCylinders->AsString());
  return lines;
}

namespace {

// The file's lines in their order, handed to `sink`: Add(line) for one line, AddRows(rows) for
// the rows of a pressure section. Each value is read, and each section converted, in that order.
template <typename Sink>
void WriteExportLines(data::TDM& dm, Sink& sink) {
  for (std::string& line : GetHeaderLines(dm)) sink.Add(std::move(line));
  sink.Add("PRESSURE_DATA");
  sink.AddRows(SectionRows(dm, false, nullptr));
  sink.Add("END_OF_PRESSURE_DATA");
  // The second section holds only the rows of its own pass.
  sink.Add("PRESSURE_DATA_FILTER");
  sink.AddRows(SectionRows(dm, true, nullptr));
  sink.Add("END_OF_PRESSURE_DATA_FILTER");
}

struct LineList {
  std::vector<std::string> lines;
  void Add(std::string line) { lines.push_back(std::move(line)); }
  void AddRows(PressureRows rows) {
    for (std::string& row : rows.TakeRows()) lines.push_back(std::move(row));
  }
};

// The lines joined as numtext::JoinLines joins them, the rows written straight into the text.
struct LineText {
  std::string text;
  void Add(std::string_view line) {
    text += line;
    text += "\r\n";
  }
  void AddRows(const PressureRows& rows) { rows.AppendLines(text); }
};

}  // namespace

std::vector<std::string> GetExportLines(data::TDM& dm) {
  LineList list;
  WriteExportLines(dm, list);
  return std::move(list.lines);
}

std::string GetExportBytes(data::TDM& dm) {
  LineText text;
  WriteExportLines(dm, text);
  return platform::Utf8ToAnsiReusing(std::move(text.text));
}

ExportError::ExportError(const std::filesystem::path& path, const std::string& reason)
    : std::runtime_error("cannot export '" + Utf8FromPath(path) + "': " + reason), path_(path) {}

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

BuiltFile BuildDataSetFile(data::TDM& dm, const std::filesystem::path& folder) {
  BuiltFile file;
  try {
    file.name = GetFilename(dm);
  } catch (const std::exception& e) {
    std::throw_with_nested(ExportError(folder, e.what()));
  }
  file.target = folder / file.name;
  try {
    file.bytes = GetExportBytes(dm);
  } catch (const std::exception& e) {
    std::throw_with_nested(ExportError(file.target, e.what()));
  }
  return file;
}

std::filesystem::path StageBuiltFile(const BuiltFile& file, platform::FileBatch& batch) {
  try {
    batch.Stage(file.name, file.bytes);
  } catch (const platform::FileWriteError& e) {
    std::throw_with_nested(ExportError(file.target, e.reason()));
  } catch (const std::exception& e) {
    std::throw_with_nested(ExportError(file.target, e.what()));
  }
  return file.target;
}

}  // namespace pmx::vxr
