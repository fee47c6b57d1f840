// Number text with a fixed '.' as decimal point, whatever the regional settings say. Each call
// reports a regional decimal separator other than '.' to the error log ("DecimalSeparator
// corrupted") and then converts with '.' all the same; the regional settings are never changed.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>
#include <string_view>

#include "numtext/fixed_units.h"

// Parsed values and the conversion's intermediate results are x87 extended-precision reals; the
// comparisons of the curve conversion are only right at that precision.
static_assert(LDBL_MANT_DIG == 64, "long double must be the x87 80-bit extended format");

namespace pmx::FixedStrToX {

// Accepts: blanks, an optional sign, digits with an optional '.' and more digits (at least one
// digit or the point), an optional exponent ('E' or 'e', optional sign, digits), blanks.
// Anything else raises EConvertError "'<text>' is not a valid floating point value".
// The value is the correctly rounded extended-precision value of the decimal text.
long double StrToFloat(const std::string& text);

// The general text of numtext::RealText with '.': at most 15 significant digits, no trailing
// zeros, no grouping ("0.753", "2"); exponent form ("1.5E-7", "1E20") when the decimal exponent
// is below -4 or 15 and above.
std::string FloatToStr(long double value);

// Laid out by a pattern of the form [#...][0...][.[0...][#...]] such as "0.00" or "0.0": the
// value is reduced to 18 significant digits, then rounded half away from zero at the pattern's
// last decimal; a value that rounds to zero loses its sign. Other patterns raise
// std::invalid_argument.
std::string FormatFloat(const std::string& pattern, long double value);

}  // namespace pmx::FixedStrToX

// The same conversions without the regional-separator report, for the callers that must not
// make one and for tests that compare the fast and the exact forms.
namespace pmx::numtext {

// The report the three routines make when the regional decimal separator is not '.', `times`
// over as that many of their calls in a row make it; for a caller that skips conversions whose
// texts it would discard, or makes their values another way, but keeps their reports.
void ReportIfSeparatorCorrupted(const char* routine, std::uint64_t times = 1) noexcept;

// Strict syntax as StrToFloat; false for text that is not a number or is too large.
bool TryParseNumber(std::string_view text, long double& value);

// The longest leading number of the text (blanks skipped, optional exponent); 0 when there is
// none, as the runtime's own lenient conversion gives it.
long double ParseLeadingNumber(std::string_view text);

// Fixed notation with `decimals` decimals: 18-significant-digit reduction, then half away from
// zero; trailing zeros beyond `minDecimals` dropped; at least `minIntDigits` integer digits.
std::string FormatFixed(long double value, int decimals, int minDecimals = -1, int minIntDigits = 1);

// The same through an exact decimal expansion only (no fast path); used to check the fast path.
std::string FormatFixedExact(long double value, int decimals, int minDecimals = -1, int minIntDigits = 1);

}  // namespace pmx::numtext
