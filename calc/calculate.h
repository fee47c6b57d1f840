// The curve conversion of one cylinder: crank angles and piston positions for the raw samples,
// raw samples to pressures, and the whole pipeline from a measurement's raw memo text to the
// pressure curve centred on its peak. The routines read the current records of the data module's
// tables (DM) and report problems to the error log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calc/curve_search.h"

namespace pmx::data {
class TTable;
}

namespace pmx::calc {

// Gives every raw sample its crank angle (degrees from TDC, wrapped into [-C/2, C/2], C = stroke
// × 180) and piston position, both as "0.00" texts; for a four-stroke engine moves 0 to the TDC
// with the higher sample. OffsetSource 0 (or anything but 1 and 2): the TDC offset of DataTable's
// current record (DM->TBL_Measure or DM->TBL_Mean, compared by identity); 1: DM->TDCAdjustOffsets
// entry CylinderNo − 1, recomputed from the curve's peak and written back; 2: that entry as stored.
// Never raises: every error is reported (unit "PMXW_Calculate", routine
// "GenerateCrankAndPistonPosArray") and the lists keep what they held at that moment.
void GenerateCrankAndPistonPosArray(int CylinderNo, const data::TTable* DataTable, TStringList& StrListAngle,
                                    TStringList& StrListPistonPos, const TStringList& StrListData,
                                    std::uint8_t OffsetSource);

// Replaces the raw samples of StrListData by pressures ("0.00") using the calibration of
// DataTable's current record, the zero level taken where the crank is farthest from TDC; with
// ConvertFuel also the fuel samples ("0.0"). A sample that is not a number is reported (routine
// "Convertdata") and ends the pressure part, leaving it and the rest raw; other errors (a list
// index, division by zero revolutions or fuel factor) pass to the caller, among them
// data::FieldValueError for a calibration value that is not a finite number (before any pressure;
// a fuel value only with ConvertFuel, after the pressures) or that makes a pressure overflow.
void ConvertData(const TStringList& StrListAngle, TStringList& StrListData, TStringList& StrListFuel,
                 bool ConvertFuel, const data::TTable* DataTable);

// The way a curve is converted: Fast, the fast form where it covers the curve (the rest through
// the texts), or Texts, through the texts at every step as the conversion is defined. Both give
// the same text, angles and reports; tests and benchmarks choose, the export takes Fast.
enum class CurvePath : std::uint8_t { Fast, Texts };

// The whole conversion of one cylinder's raw memo text (DM->TBL_Measure's current record supplies
// TDC offset and calibration): split into samples, crank angles, pressures, rotated so that the
// peak stands in the middle. Returns the curve text, CR LF after every entry. `CentredAngles`,
// when given, receives the crank angle of every entry of that text, in its order (the values of
// the angle texts); it stays empty when the angle step reported an error and left its list short.
// The fast form keeps values instead of the texts between the steps and gives the same text,
// angles and reports under either regional separator (a ',' separator's one report per number
// made as one report per kind with its count, in the order of first arrival, which is what the
// log keeps of them); what that form does not cover goes through the texts.
std::string ConvertCylinderCurve(std::string_view rawText, int CylinderNo,
                                 std::vector<double>* CentredAngles = nullptr,
                                 CurvePath path = CurvePath::Fast);

// A converted curve as its maker left it: the entries' whole hundredths when the fast form made
// it (entry k is the "0.00" text of hundredths()[k]), else the curve's text. A caller that lays
// the entries out again (the export's rows) writes them from the numbers without a text between.
class CentredCurve {
 public:
  static CentredCurve OfText(std::string text);
  // `largest`: the largest of the hundredths.
  static CentredCurve OfHundredths(std::vector<std::uint64_t> hundredths, std::uint64_t largest);

  bool isText() const { return isText_; }
  const std::string& text() const { return text_; }
  const std::vector<std::uint64_t>& hundredths() const { return hundredths_; }
  // The number of entries: the text's CRs, or the hundredths.
  std::size_t entryCount() const;
  // The longest entry's text length (hundredths form only).
  std::size_t longestEntry() const { return longest_; }
  // The curve's text, CR LF after every entry, as ConvertCylinderCurve gives it.
  std::string Text() &&;

 private:
  bool isText_ = true;
  std::string text_;
  std::vector<std::uint64_t> hundredths_;
  std::size_t longest_ = 0;
};

// ConvertCylinderCurve, its result in the form the conversion made it.
CentredCurve ConvertCentredCurve(std::string_view rawText, int CylinderNo,
                                 std::vector<double>* CentredAngles = nullptr,
                                 CurvePath path = CurvePath::Fast);

// The same conversion through the texts at every step, as the conversion is defined (samples,
// angle and pressure texts, each read back where the next step needs its value): the reference
// the fast form is checked against: ConvertCylinderCurve with CurvePath::Texts.
std::string ConvertCylinderCurveThroughTexts(std::string_view rawText, int CylinderNo,
                                             std::vector<double>* CentredAngles = nullptr);

}  // namespace pmx::calc
