// Number text with a fixed '.' as decimal point, whatever the regional settings say. Each call
// reports a regional decimal separator other than '.' to the error log ("DecimalSeparator
// corrupted") and then converts with '.' all the same; the regional settings are never changed.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

// The report the three routines make when the regional decimal separator is not '.'; for a
// caller that skips a conversion whose text it would discard but keeps its report.
void ReportIfSeparatorCorrupted(const char* routine) noexcept;

// Strict syntax as StrToFloat; false for text that is not a number or is too large.
bool TryParseNumber(std::string_view text, long double& value);

// The longest leading number of the text (blanks skipped, optional exponent); 0 when there is
// none, as the runtime's own lenient conversion gives it.
long double ParseLeadingNumber(std::string_view text);

// Fixed notation with `decimals` decimals: 18-significant-digit reduction, then half away from
// zero; trailing zeros beyond `minDecimals` dropped; at least `minIntDigits` integer digits.
std::string FormatFixed(long double value, int decimals, int minDecimals = -1, int minIntDigits = 1);

// The value that reading back FormatFixed(value, decimals) with the strict parser gives, found
// without writing the text where the rounding is clear (the digits as one whole number divided
// by the power of ten, as the parser divides). A value that is not finite raises EConvertError
// as reading its text would. No separator report is made.
long double RoundTripFixed(long double value, int decimals);  // inline below

// The digits FormatFixed(value, decimals) writes (sign and point aside) as one whole number, for
// |value| < 10^14 and 0 <= decimals <= 4; false for other values. The text then reads back as
// that number divided by 10^decimals, with the sign when the number is not 0.
bool FixedUnits(long double value, int decimals, std::uint64_t& units);  // inline below

// Writes the text of a whole number of units of 10^-decimals (0 <= decimals <= 4) without sign,
// as FormatFixed lays it out ("12.05", "0.00"), at `out`; returns the end. At most 26 chars.
char* WriteFixedUnits(std::uint64_t units, int decimals, char* out);

// The same through an exact decimal expansion only (no fast path); used to check the fast path.
std::string FormatFixedExact(long double value, int decimals, int minDecimals = -1, int minIntDigits = 1);

// The per-sample forms of the two above, inline for the curve conversion's loops; the rounding
// that is not clear goes to the exact forms in the source file.
namespace detail {

inline constexpr long double kSmallPow10[5] = {1e0L, 1e1L, 1e2L, 1e3L, 1e4L};  // exact

// |value| x 10^decimals rounded to a whole number, when the rounding is clear of a half-way
// point; false leaves the value to the exact form.
inline bool ClearlyRounded(long double value, int decimals, std::uint64_t& q) {
  const long double a = std::fabs(value);
  if (!(decimals >= 0 && decimals <= 4 && a < 1e14L)) return false;
  const long double y = a * kSmallPow10[decimals];
  // Adding 2^63 leaves a significand whose unit is 1: the nearest whole number to y, read
  // straight from the significand bits (no change of the x87 rounding mode needed).
  const long double shifted = y + 0x1p63L;
  std::uint64_t significand;
  std::memcpy(&significand, &shifted, sizeof significand);
  const long double rest = y - (shifted - 0x1p63L);  // exact, within [-0.5, 0.5]
  // The product's own error (2^-64 relative) and the 18-digit reduction (5e-18 relative) can
  // only matter this close to a half-way point; there the exact form decides. Elsewhere the
  // nearest whole number is also the one rounding half away from zero gives.
  if (!(0.5L - std::fabs(rest) > y * 1e-17L + 1e-30L)) return false;
  q = significand - (std::uint64_t{1} << 63);
  return true;
}

long double RoundTripFixedExact(long double value, int decimals);
bool FixedUnitsExact(long double value, int decimals, std::uint64_t& units);

}  // namespace detail

inline long double RoundTripFixed(long double value, int decimals) {
  std::uint64_t q = 0;
  if (detail::ClearlyRounded(value, decimals, q)) {
    // The text holds exactly `decimals` decimals and the digits of q; the parser divides their
    // whole number by the power of ten and then applies the sign ("-" only before a non-zero).
    const long double magnitude = static_cast<long double>(q) / detail::kSmallPow10[decimals];
    return std::signbit(value) && q != 0 ? -magnitude : magnitude;
  }
  return detail::RoundTripFixedExact(value, decimals);
}

inline bool FixedUnits(long double value, int decimals, std::uint64_t& units) {
  return detail::ClearlyRounded(value, decimals, units) || detail::FixedUnitsExact(value, decimals, units);
}

}  // namespace pmx::numtext
