// The ".VXR" export file built from the data module's current records: the file name, the speed
// list, the pressure rows, the 24 header lines, the whole file, and writing it. The desktop
// window's GetFilename, GetCylinderRPM, GetCylinderRaw and BTN_OKClick and the headless exporter
// all call these.
//
// What is read: the current record of TBL_Engines (the engine), of TBL_EngineTypes (its type,
// filtered on the engine's type name), of TBL_Mean (the data set) and every record of
// TBL_Measure (filtered on the data set's MeasureKey), in stored order, which is the cylinder
// order of the file. GetCylinderRPM and GetCylinderRaw leave TBL_Measure past its last record.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_module.h"
#include "platform/path.h"

namespace pmx::vxr {

// "ddmmyy_hhnn" of the current data set's MeasureDate plus MeasureTime (an empty value counts
// as 0): 27 January 2016 14:05 gives "270116_1405"; no data set gives "301299_0000".
std::string GetSelectedDate(const data::TDM& dm);

// Engine name, "_", GetSelectedDate, with ".", "/", "\" and " " removed, then ".VXR".
std::string GetFilename(const data::TDM& dm);

// RPM of every cylinder record as real-number text with the regional decimal separator,
// separated by ";"; empty without cylinder records. A speed that is not a finite number raises
// data::FieldValueError.
std::string GetCylinderRPM(data::TDM& dm);

// The rows of one pressure section: each cylinder record's memo (CylinderRAWFilter when
// `filter`, else CylinderRAW) through ConvertCylinderCurve, joined row by row with ";". Empty
// when any record's memo is empty (the remaining records are then not read) or there are no
// cylinder records. An error of the curve conversion reaches the caller as a CurveError naming
// the place (also written to the error log).
std::vector<std::string> GetCylinderRaw(data::TDM& dm, bool filter);

// One pressure section as GetCylinderRaw builds it, with what a picture of its curves needs
// beside the rows: for every cylinder record in order, its number, the number of entries of its
// centred curve and, with `withAngles`, the crank angle of each entry (empty when the conversion
// had none to give). No cylinders when the section is empty.
struct PressureSection {
  struct Cylinder {
    int number = 0;
    std::size_t entries = 0;
    std::vector<double> angles;
  };
  std::vector<std::string> rows;
  std::vector<Cylinder> cylinders;
};
PressureSection ConvertPressureSection(data::TDM& dm, bool filter, bool withAngles);

// A cylinder curve that could not be converted, with where it is: the table and field (the memo,
// or the record's calibration field whose value is not a finite number or makes a pressure
// overflow), the data set (engine name and its date and time as GetSelectedDate gives them), the
// cylinder number and, when the fault is a value, the line within the curve (from 1) and that
// value (for a calibration field its value as data::FieldValueError names it, no line).
// what() keeps the conversion's own message and puts the place before it; control characters
// (and so a NUL byte) of the message appear as \xHH, and the value it quotes is cut as Quoted
// (platform/quoted.h) cuts a long text:
//   MeasData.DB, engine "MainEngine1" data set 270116_1405, cylinder 2, CylinderRAW line 3:
//   '\x0B.65' is not a valid floating point value
// The original error stays reachable through std::rethrow_if_nested.
class CurveError : public std::runtime_error {
 public:
  struct Location {
    std::string table;  // "MeasData.DB"
    std::string field;  // "CylinderRAW", "CylinderRAWFilter", or a calibration field
    std::string engine;
    std::string dataSet;  // "270116_1405"
    int cylinder = 0;
    std::size_t line = 0;  // 0: the fault is not one value of the curve
    std::string value;     // the line's text as stored
  };
  CurveError(Location location, const std::string& message);
  const Location& location() const { return location_; }
  // The conversion's own message, control characters escaped.
  const std::string& message() const { return message_; }

 private:
  Location location_;
  std::string message_;
};

// Empty when the current data set's records look complete; otherwise why its file may not hold
// all of it: "no cylinder records in MeasData.DB", or "2 cylinder records in MeasData.DB for 6
// cylinders" when the data set's Cylinders text is a whole number larger than the count of its
// records there. A Cylinders text of another form ("1-3") is not counted.
std::string IncompleteRecords(data::TDM& dm);

// Lines 1 to 24: the keywords "RPM" ... "CYLINDERS", each followed by its value. A number that
// is not finite (a speed, MCR) or a whole number out of range raises data::FieldValueError.
std::vector<std::string> GetHeaderLines(data::TDM& dm);

// Every line of the file: the 24 header lines, "PRESSURE_DATA", its rows,
// "END_OF_PRESSURE_DATA", "PRESSURE_DATA_FILTER", its rows, "END_OF_PRESSURE_DATA_FILTER".
std::vector<std::string> GetExportLines(data::TDM& dm);

// The file's bytes: the lines, each ended by CR LF, in the system's ANSI code page (no BOM).
std::string GetExportBytes(data::TDM& dm);

// An export that did not happen: the file could not be written, or building its lines failed.
// The message names the file's path and the reason; no file of that name was created or
// changed. The original error stays reachable through std::rethrow_if_nested.
class ExportError : public std::runtime_error {
 public:
  ExportError(const std::filesystem::path& path, const std::string& reason);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The current data set's file built in memory: its name, path and bytes, and who it belongs to
// (the engine's name and the data set's DATETIME text, as the file's lines hold them in UTF-8).
// Throws ExportError naming the folder (no file name) or the file's path.
struct BuiltFile {
  std::string name;              // GetFilename
  std::filesystem::path target;  // folder / name
  std::string bytes;             // GetExportBytes
  std::string engineName;
  std::string dateTime;
};
BuiltFile BuildDataSetFile(data::TDM& dm, const std::filesystem::path& folder);

// An existing file that the export would replace and that is not the same data set's: its
// ENGINENAME and DATETIME lines are not those of the file being written (two engines whose names
// give the same file name, such as "A/B" and "AB", with data sets at the same date and time), or
// it has none. what():
//   the file there holds engine "A/B" data set 06/06/2021 06:06:00, not engine "AB" data set
//   06/06/2021 06:06:00; not replaced
// ("the file there is not an export file of this program" when it has no such lines). The values
// of the file there appear as stored, control characters and bytes beyond ASCII as \xHH.
class ForeignFileError : public std::runtime_error {
 public:
  struct Identity {
    bool known = false;  // the file has both lines
    std::string engineName;
    std::string dateTime;
  };
  ForeignFileError(const std::filesystem::path& path, Identity found, Identity exported);
  const std::filesystem::path& path() const { return path_; }
  const Identity& found() const { return found_; }
  const Identity& exported() const { return exported_; }

 private:
  std::filesystem::path path_;
  Identity found_, exported_;
};

// Before a file replaces an earlier one: returns when there is no file at file.target (or
// something that is not a file, which the write then names), or when the file there is the same
// engine's and data set's (the same ENGINENAME and DATETIME lines, as bytes). Otherwise throws
// ExportError naming the path, with the ForeignFileError nested (or the FileReadError when the
// file there cannot be read).
void CheckReplaceable(const BuiltFile& file);

// Writes a built file as folder/file.name after CheckReplaceable, replacing an earlier file of
// that name in one step (platform/path.h: WriteFileReplacing). Returns the path written. Throws
// ExportError on every failure; then nothing partial remains and an earlier file of the same
// name is untouched.
std::filesystem::path WriteBuiltFile(const BuiltFile& file, const std::filesystem::path& folder);

// One data set's export: BuildDataSetFile, then WriteBuiltFile, then the error log is flushed
// (also on failure). Throws ExportError; the original error stays reachable through
// std::rethrow_if_nested.
std::filesystem::path ExportDataSet(data::TDM& dm, const std::filesystem::path& folder);

// For many data sets in a row (export/batch.h): a built file staged in `batch` under a temporary
// name after CheckReplaceable (the path it gets on commit is returned). Throws ExportError,
// leaving nothing of this file behind.
std::filesystem::path StageBuiltFile(const BuiltFile& file, platform::FileBatch& batch);

}  // namespace pmx::vxr
