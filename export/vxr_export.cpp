// The export file from the data module's current records, and writing it.
#include "export/vxr_export.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "calc/calculate.h"
#include "calc/curve_search.h"
#include "errlog/basecom_interface.h"
#include "export/vxr_text.h"
#include "numtext/real_text.h"
#include "platform/codepage.h"
#include "platform/path.h"
#include "platform/quoted.h"
#include "runtime/errors.h"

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

namespace {

std::string LocationText(const CurveError::Location& l) {
  std::string text = l.table + ", engine \"" + platform::EscapeControlCharacters(l.engine) + "\" data set " +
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
    const calc::TStringList lines = calc::SplitCurveText(raw);
    if (e.curveLine() != 0 && e.curveLine() <= lines.size()) {
      where.line = e.curveLine();
      where.value = lines[where.line - 1];
      const std::string quoted = "'" + where.value + "'";
      if (message.compare(0, quoted.size(), quoted) == 0)
        message = platform::Quoted(where.value, '\'') + message.substr(quoted.size());  // a long line cut
    }
  } catch (const std::exception& e) {
    message = e.what();
  }
  CurveError error(std::move(where), message);
  errlog::TErrVarArray vars1, vars2;
  vars2[0] = platform::EscapeControlCharacters(error.location().value);
  errlog::WriteToErrSystemDB(kUnit, "GetCylinderRaw", error.what(), vars1, vars2, 1);
  std::throw_with_nested(error);
}

}  // namespace

CurveError::CurveError(Location location, const std::string& message)
    : std::runtime_error(LocationText(location) + ": " + platform::EscapeControlCharacters(message)),
      location_(std::move(location)),
      message_(platform::EscapeControlCharacters(message)) {}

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
      cylinder.entries = curve.entryCount();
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
    : std::runtime_error("cannot export '" + platform::Utf8FromPath(path) + "': " + reason), path_(path) {}

namespace {

// Flushes the error log when the export ends, whichever way.
struct FlushErrorLogAtEnd {
  FlushErrorLogAtEnd() = default;
  FlushErrorLogAtEnd(const FlushErrorLogAtEnd&) = delete;
  FlushErrorLogAtEnd& operator=(const FlushErrorLogAtEnd&) = delete;
  ~FlushErrorLogAtEnd() { errlog::FlushErrorLog(); }
};

}  // namespace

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
    file.engineName = dm.TBL_EnginesName->AsString();
    const data::TField& date = *dm.TBL_MeanMeasureDate;
    const data::TField& time = *dm.TBL_MeanMeasureTime;
    file.dateTime = DateTimeText(date.IsNull(), date.AsDateTime(), time.IsNull(), time.AsDateTime());
  } catch (const std::exception& e) {
    std::throw_with_nested(ExportError(file.target, e.what()));
  }
  return file;
}

namespace {

// The value line after a keyword line among the header lines of an export file's bytes; nullopt
// when the header has no such keyword.
std::optional<std::string_view> HeaderValue(std::string_view bytes, std::string_view keyword) {
  constexpr int kHeaderLines = 24;
  bool next = false;
  for (int line = 0; line < kHeaderLines && !bytes.empty(); ++line) {
    const std::size_t end = bytes.find("\r\n");
    const std::string_view text = bytes.substr(0, end);
    if (next) return text;
    next = line % 2 == 0 && text == keyword;
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 2);
  }
  return std::nullopt;
}

// A value as stored in a file, for a message: control characters and bytes beyond ASCII (the file
// is in the ANSI code page) written as \xHH.
std::string StoredValueText(std::string_view value) {
  std::string ascii = platform::EscapeControlCharacters(value);
  std::string out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : ascii) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  return out;
}

}  // namespace

void CheckReplaceable(const BuiltFile& file) {
  // No file there (or a path the write will refuse, naming why): nothing to replace.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file.target, ec)) return;
  std::string earlier;
  try {
    earlier = platform::ReadRegularFile(file.target);
  } catch (const platform::FileReadError& e) {
    if (e.error() == ENOENT) return;  // gone meanwhile
    std::throw_with_nested(
        ExportError(file.target, "the file there cannot be read to make sure it is this data set's (" +
                                     e.reason() + "); not replaced"));
  }
  const std::optional<std::string_view> engine = HeaderValue(earlier, "ENGINENAME");
  const std::optional<std::string_view> dateTime = HeaderValue(earlier, "DATETIME");
  const std::optional<std::string_view> newEngine = HeaderValue(file.bytes, "ENGINENAME");
  const std::optional<std::string_view> newDateTime = HeaderValue(file.bytes, "DATETIME");
  if (engine && dateTime && engine == newEngine && dateTime == newDateTime) return;
  ForeignFileError::Identity found;
  found.known = engine && dateTime;
  if (found.known) {
    found.engineName = StoredValueText(*engine);
    found.dateTime = StoredValueText(*dateTime);
  }
  ForeignFileError::Identity exported{true, platform::EscapeControlCharacters(file.engineName),
                                      platform::EscapeControlCharacters(file.dateTime)};
  try {
    throw ForeignFileError(file.target, std::move(found), std::move(exported));
  } catch (const ForeignFileError& e) {
    std::throw_with_nested(ExportError(file.target, e.what()));
  }
}

ForeignFileError::ForeignFileError(const std::filesystem::path& path, Identity found, Identity exported)
    : std::runtime_error(
          (found.known ? "the file there holds engine \"" + found.engineName + "\" data set " + found.dateTime
                       : std::string("the file there is not an export file of this program")) +
          ", not engine \"" + exported.engineName + "\" data set " + exported.dateTime + "; not replaced"),
      path_(path),
      found_(std::move(found)),
      exported_(std::move(exported)) {}

std::filesystem::path WriteBuiltFile(const BuiltFile& file, const std::filesystem::path& folder) {
  CheckReplaceable(file);
  try {
    return platform::WriteFileReplacing(folder, file.name, file.bytes);
  } catch (const platform::FileWriteError& e) {
    std::throw_with_nested(ExportError(file.target, e.reason()));
  }
}

std::filesystem::path ExportDataSet(data::TDM& dm, const std::filesystem::path& folder) {
  FlushErrorLogAtEnd flush;
  return WriteBuiltFile(BuildDataSetFile(dm, folder), folder);
}

std::filesystem::path StageBuiltFile(const BuiltFile& file, platform::FileBatch& batch) {
  CheckReplaceable(file);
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
