// The texts of the ".VXR" export file that need no table: whole-number, date and firing-order
// texts, the file name and the assembly of pressure rows from curve texts. Its real-number text
// is numtext::RealText with the regional separator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calc/calculate.h"
#include "runtime/format_settings.h"

namespace pmx::vxr {

// Signed decimal, no grouping, no leading zeros or plus sign.
std::string IntegerText(std::int64_t value);

// Line 12: the date in the regional short date format, one blank, the time in the regional long
// time format; an empty date or time gives an empty text on its side of the blank.
std::string DateTimeText(bool dateEmpty, TDateTime date, bool timeEmpty, TDateTime time,
                         const TFormatSettings& settings = FormatSettings());

// "ddmmyy_hhnn" of a date-time value (day, month, year modulo 100, hour 00..23, minute), the
// same under every regional setting: 27 January 2016 14:05 gives "270116_1405".
std::string SelectedDateText(TDateTime dateTime);

// Line 20 from the stored firing order: every CR becomes ";", every LF goes. The ";" that the
// last line break leaves at the end is removed; a text whose last cylinder number has no line
// break after it keeps that number whole ("1\r\n5\r\n3" gives "1;5;3").
std::string FiringOrderText(std::string_view stored);

// True for a character that the export file's name leaves out: ".", "/", "\", " ", and every
// character that Windows or a network share refuses in a file name (the control characters
// 0x00..0x1F and 0x7F, and : * ? < > | "), on every system alike, so that a file written on one
// can be copied to the other under the same name.
bool LeftOutOfFileName(char c);

// The export file's name from the engine name and the "ddmmyy_hhnn" text: name "_" date with
// every character LeftOutOfFileName removed, and ".VXR" appended. Every other character stays.
// "M/E No. 2" and "270116_1405" give "MENo2_270116_1405.VXR". The name can be none of the
// names Windows keeps for devices (CON, NUL, COM1, ...: the part before its only "." always ends
// in "_" and the date) and never ends in a blank or a ".".
std::string FileNameText(std::string_view engineName, std::string_view selectedDate);

// Rows of one pressure section, built from the cylinders' curve texts in cylinder order. The
// first curve fixes the number of rows (one per line, each line ended by CR LF); row i holds the
// i-th value of every curve, separated by ";". A later, longer curve gives only its first lines;
// a later, shorter curve gives empty values where its lines run out.
// A curve in the form of numbers gives one value per entry and no more.
class PressureRows {
 public:
  void Add(std::string curve);
  void Add(calc::CentredCurve curve);
  std::vector<std::string> Rows() const;
  std::vector<std::string> TakeRows();
  // Every row followed by CR LF, at the end of `out`.
  void AppendLines(std::string& out) const;

 private:
  std::size_t rowCount_ = 0;
  std::size_t curveBytes_ = 0;  // of all curves, a bound for the values' bytes and their breaks
  std::vector<calc::CentredCurve> curves_;
};

}  // namespace pmx::vxr
