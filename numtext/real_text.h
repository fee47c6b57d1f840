// The one general text of a real value, as the tables, the conversion and the export file write
// it, and the one join of a list of lines (curves, the export file's lines).
#pragma once

#include <string>
#include <vector>

namespace pmx::numtext {

// General format: at most 15 significant digits, no grouping, no trailing zeros, the separator
// only when a fraction remains, 0 for zero; exponent form ("1.5E-7", "1E20") when the decimal
// exponent is below -4 or 15 and above. The 15 digits are rounded as the platform rounds them:
// the value is first reduced to 18 significant digits, and those digits are rounded half away
// from zero at the 15th. So 478.2696966210695 (exactly 478.269696621069499...) reads
// 478.269696621069500 at 18 digits and is written "478.26969662107", one unit above what a single
// rounding of the value would give. No report is made for the separator.
std::string RealText(long double value, char decimalSeparator);

// Every line followed by CR LF (the last one too); no lines give an empty text.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace pmx::numtext
