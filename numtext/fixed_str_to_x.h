// Number text with a fixed '.' as decimal point, whatever the regional settings say. Each call
// reports a regional decimal separator other than '.' to the error log ("DecimalSeparator
// corrupted") and then converts with '.' all the same; the regional settings are never changed.
#pragma once

#include <array>
#include <bit>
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

// The value that reading back FormatFixed(value, decimals) with the strict parser gives, found
// without writing the text where the rounding is clear (the digits as one whole number divided
// by the power of ten, as the parser divides). A value that is not finite raises EConvertError
// as reading its text would. No separator report is made.
long double RoundTripFixed(long double value, int decimals);  // inline below

// The digits FormatFixed(value, decimals) writes (sign and point aside) as one whole number, for
// |value| < 10^14 and 0 <= decimals <= 4; false for other values. The text then reads back as
// that number divided by 10^decimals, with the sign when the number is not 0.
bool FixedUnits(long double value, int decimals, std::uint64_t& units);  // inline below
// The same for a double value; the digits are the same as for that value held in extended.
bool FixedUnits(double value, int decimals, std::uint64_t& units);  // inline below

// The length of the text WriteFixedUnits writes for these units.
std::size_t FixedUnitsLength(std::uint64_t units, int decimals);  // inline below

// Writes the text of a whole number of units of 10^-decimals (0 <= decimals <= 4) without sign,
// as FormatFixed lays it out ("12.05", "0.00"), at `out`; returns the end. At most 26 chars.
char* WriteFixedUnits(std::uint64_t units, int decimals, char* out);  // inline below

// WriteFixedUnits(units, 2, out) for many texts in a row: below 10^5 units (999.99) the whole part
// and its point are written as one word of four bytes, whatever their length, so the caller leaves
// room for four bytes at `out` (and for the text's length above that). Returns the end of the text.
char* WriteHundredthsWide(std::uint64_t units, char* out);  // inline below

// The same through an exact decimal expansion only (no fast path); used to check the fast path.
std::string FormatFixedExact(long double value, int decimals, int minDecimals = -1, int minIntDigits = 1);

// The per-sample forms of the two above, inline for the curve conversion's loops; the rounding
// that is not clear goes to the exact forms in the source file.
namespace detail {

inline constexpr long double kPow10[28] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,
                                           1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L,
                                           1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L,
                                           1e24L, 1e25L, 1e26L, 1e27L};  // all exact in 64 bits

// 10^0 to 10^19 as whole numbers.
inline constexpr std::uint64_t kPow10Whole[20] = {1u,
                                                  10u,
                                                  100u,
                                                  1000u,
                                                  10000u,
                                                  100000u,
                                                  1000000u,
                                                  10000000u,
                                                  100000000u,
                                                  1000000000u,
                                                  10000000000u,
                                                  100000000000u,
                                                  1000000000000u,
                                                  10000000000000u,
                                                  100000000000000u,
                                                  1000000000000000u,
                                                  10000000000000000u,
                                                  100000000000000000u,
                                                  1000000000000000000u,
                                                  10000000000000000000u};

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number of decimal digits of a whole number (1 for 0).
inline int DecimalDigits(std::uint64_t value) {
  int digits = 1;
  while (digits < 20 && value >= kPow10Whole[digits]) ++digits;
  return digits;
}

// 10^0 to 10^22 as doubles, all exact: a division by one of them is the division by the extended
// power of ten.
inline constexpr double kPow10Double[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common form of the curve texts in one pass: an optional sign, digits with an optional
// point and more digits, at most 18 digits in all. Reads it from p and returns where it ends, with
// its digits as one whole number, the count of those after the point and the sign. Null when the
// text at p does not start with that form (the general scan then decides); what follows it is the
// caller's to judge.
struct ShortNumber {
  std::uint64_t digits = 0;  // below 10^18
  int decimals = 0;
  bool negative = false;
};
inline const char* ScanShortDigits(const char* p, const char* const end, ShortNumber& number) {
  number.negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  const char* const digitsStart = p;
  std::uint64_t m = 0;
  for (; p < end && IsDigit(*p); ++p) m = m * 10 + static_cast<std::uint64_t>(*p - '0');
  const char* const point = p;
  if (p < end && *p == '.')
    for (++p; p < end && IsDigit(*p); ++p) m = m * 10 + static_cast<std::uint64_t>(*p - '0');
  const bool hasPoint = point != p;
  const std::ptrdiff_t digits = (p - digitsStart) - (hasPoint ? 1 : 0);
  if (digits == 0 || digits > 18) return nullptr;
  number.digits = m;
  number.decimals = static_cast<int>(hasPoint ? p - point - 1 : 0);
  return p;
}

// The value of such a number: its digits divided by the power of ten, one correctly rounded
// division, as the exact conversion gives it, then the sign.
inline long double ShortNumberValue(const ShortNumber& number) {
  long double v = static_cast<long double>(static_cast<std::int64_t>(number.digits));
  if (number.decimals != 0) v /= kPow10Double[number.decimals];
  return number.negative ? -v : v;
}

// The form and its value at once.
inline const char* ScanShort(const char* p, const char* const end, long double& value) {
  ShortNumber number;
  p = ScanShortDigits(p, end, number);
  if (p != nullptr) value = ShortNumberValue(number);  // one store
  return p;
}

// The whole text in that form.
inline bool ParseShort(const char* p, const char* const end, long double& value) {
  return ScanShort(p, end, value) == end;
}

// |value| x 10^decimals rounded to a whole number, when the rounding is clear of a half-way
// point; false leaves the value to the exact form.
inline bool ClearlyRounded(long double value, int decimals, std::uint64_t& q) {
  const long double a = std::fabs(value);
  if (!(decimals >= 0 && decimals <= 4 && a < 1e14L)) return false;
  const long double y = a * kPow10[decimals];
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

// The digits of FormatFixed for a double, given by its bits, and 0 <= decimals <= 3, found in whole
// numbers (false for other decimals, |value| >= 10^14 or a value that is not finite); integer work
// only, so that a value just stored by the floating-point unit need not be loaded into a
// floating-point register. The double is M x 2^-s with
// a 53-bit M, so y = |value| x 10^decimals is M x 10^decimals (below 2^63) shifted by s, and its
// distance to the half-way point H = q + 1/2 between the two whole numbers around it is exact.
// Above H or on it the text rounds up. Below H it rounds up only when the 18-digit reduction
// lands on H / 10^decimals: a number of at most 17 significant digits (it ends in 5 at the
// (decimals + 1)th decimal), so the reduction lands on it when the value is at most half a unit
// of its 18th digit below it (on a tie, H's 18th digit, 0, is the even one).
inline bool DoubleUnits(std::uint64_t bits, int decimals, std::uint64_t& q) {
  // Below 10^14 in magnitude, the bits without the sign are below those of 10^14 (those of an
  // infinity or NaN are above them).
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  if (!(decimals >= 0 && decimals <= 3 && (bits & ~kSign) < std::bit_cast<std::uint64_t>(1e14))) return false;
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t significand = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int shift = 1075 - (biased == 0 ? 1 : biased);  // |value| = significand x 2^-shift
  const std::uint64_t y = significand * kPow10Whole[decimals];
  if (shift <= 0) {
    q = y << -shift;  // a whole number below 10^17
    return true;
  }
  if (shift >= 64) {  // y x 2^-shift < 2^63 / 2^64 x 0.98: below 0.49, far from 1/2
    q = 0;
    return true;
  }
  const std::uint64_t whole = y >> shift;
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const std::uint64_t rest = y & ((std::uint64_t{1} << shift) - 1);
  // On H or above it: up. Taken without a branch: which side of H a value lies on is as good as
  // random along a curve.
  q = whole + (rest >= half ? 1 : 0);
  // Below H by at most the margin (half - rest wraps round for a rest of H or above, and is then
  // no longer 1 to the margin).
  if (half - rest - 1 < (y >> 56) + 2) {
    // Just below H: up when 2 (half - rest) x 10^(19 - digits of T) <= 2^shift, where
    // T = (2 whole + 1) x 5 is H / 10^decimals in units of 10^-(decimals + 1).
    const std::uint64_t t = (2 * whole + 1) * 5;  // below 10^18
    // a x c <= b is a <= floor(b / c) for whole numbers: no product to overflow.
    if (2 * (half - rest) <= (std::uint64_t{1} << shift) / kPow10Whole[19 - DecimalDigits(t)]) ++q;
  }
  return true;
}

// DoubleUnits(bits of value, 2, q) for a value from -0 to 2^20 / 100 whose product by 100 does not
// land on a half-way point k + 1/2; false leaves the value to DoubleUnits. The product rounds
// monotonically and every k + 1/2 below 2^20 is a double, so the rounded product lies on the same
// side of a half-way point as the exact one, or on it. The 18-digit reduction moves a value by at
// most 5 x 10^-18 of itself, less than half a unit in the last place of a double: a value that it
// would move onto a half-way point has its product rounded onto that point. Floating-point work of
// a few steps, without a branch that a curve's values would make hard to predict.
inline bool ClearHundredths(double value, std::uint64_t& q) {
  const double x = value * 100.0;
  if (!(x >= 0.0 && x < 0x1p20)) return false;
  const auto whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(x));
  const double fraction = x - static_cast<double>(whole);  // exact
  if (fraction == 0.5) return false;
  q = whole + (fraction > 0.5 ? 1 : 0);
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
    const long double magnitude = static_cast<long double>(q) / detail::kPow10[decimals];
    return std::signbit(value) && q != 0 ? -magnitude : magnitude;
  }
  return detail::RoundTripFixedExact(value, decimals);
}

inline bool FixedUnits(long double value, int decimals, std::uint64_t& units) {
  return detail::ClearlyRounded(value, decimals, units) || detail::FixedUnitsExact(value, decimals, units);
}

inline bool FixedUnits(double value, int decimals, std::uint64_t& units) {
  return detail::DoubleUnits(std::bit_cast<std::uint64_t>(value), decimals, units) ||
         detail::FixedUnitsExact(value, decimals, units);
}

inline std::size_t FixedUnitsLength(std::uint64_t units, int decimals) {
  const auto digits = static_cast<std::size_t>(detail::DecimalDigits(units));
  const auto fraction = static_cast<std::size_t>(decimals);
  // The integer part has at least one digit; the point comes with any decimals.
  return (digits > fraction ? digits : fraction + 1) + (decimals > 0 ? 1 : 0);
}

namespace detail {

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The text of a whole number below 10^4 is written two digits at a time; longer ones digit by
// digit from the end.
inline char* WriteWhole(std::uint64_t value, char* out) {
  if (value < 10) {
    *out++ = static_cast<char>('0' + value);
  } else if (value < 100) {
    std::memcpy(out, kDigitPairs + 2 * value, 2);
    out += 2;
  } else if (value < 1000) {
    *out++ = static_cast<char>('0' + value / 100);
    std::memcpy(out, kDigitPairs + 2 * (value % 100), 2);
    out += 2;
  } else if (value < 10000) {
    std::memcpy(out, kDigitPairs + 2 * (value / 100), 2);
    std::memcpy(out + 2, kDigitPairs + 2 * (value % 100), 2);
    out += 4;
  } else {
    const int digits = DecimalDigits(value);
    for (char* p = out + digits; p != out; value /= 10) *--p = static_cast<char>('0' + value % 10);
    out += digits;
  }
  return out;
}

// The decimals' digits of the fraction (below 10^Decimals), leading zeros included.
template <int Decimals>
char* WriteFixedUnits(std::uint64_t units, char* out) {
  constexpr std::uint64_t scale = kPow10Whole[Decimals];
  out = WriteWhole(units / scale, out);
  if constexpr (Decimals > 0) {
    *out++ = '.';
    std::uint64_t fraction = units % scale;
    for (char* p = out + Decimals; p != out; fraction /= 10) *--p = static_cast<char>('0' + fraction % 10);
    out += Decimals;
  }
  return out;
}

template <>
inline char* WriteFixedUnits<2>(std::uint64_t units, char* out) {
  out = WriteWhole(units / 100, out);
  *out = '.';
  std::memcpy(out + 1, kDigitPairs + 2 * (units % 100), 2);
  return out + 3;
}

// The text of every whole number below 1000 followed by the point, in the low bytes of a
// little-endian word: "7." for 7, "999." for 999.
inline constexpr auto kWholeWithPoint = [] {
  std::array<std::uint32_t, 1000> texts{};
  for (std::uint32_t whole = 0; whole < 1000; ++whole) {
    char text[4] = {};
    int length = 0;
    if (whole >= 100) text[length++] = static_cast<char>('0' + whole / 100);
    if (whole >= 10) text[length++] = static_cast<char>('0' + whole / 10 % 10);
    text[length++] = static_cast<char>('0' + whole % 10);
    text[length] = '.';
    for (int i = 3; i >= 0; --i) texts[whole] = texts[whole] << 8 | static_cast<unsigned char>(text[i]);
  }
  return texts;
}();

// WriteFixedUnits<2> out of line, for the texts too long for the word.
char* WriteLongHundredths(std::uint64_t units, char* out);

}  // namespace detail

inline char* WriteHundredthsWide(std::uint64_t units, char* out) {
  if (units >= 100'000) [[unlikely]]
    return detail::WriteLongHundredths(units, out);
  // The whole part with its point in one word, then the two decimals over the word's rest.
  const std::uint64_t whole = units / 100;
  const std::uint32_t head = detail::kWholeWithPoint[whole];
  std::memcpy(out, &head, sizeof head);
  char* const decimals = out + 2 + (whole >= 10) + (whole >= 100);
  std::memcpy(decimals, detail::kDigitPairs + 2 * (units % 100), 2);
  return decimals + 2;
}

inline char* WriteFixedUnits(std::uint64_t units, int decimals, char* out) {
  switch (decimals) {  // constant divisors: no hardware division
    case 0:
      return detail::WriteFixedUnits<0>(units, out);
    case 1:
      return detail::WriteFixedUnits<1>(units, out);
    case 2:
      return detail::WriteFixedUnits<2>(units, out);
    case 3:
      return detail::WriteFixedUnits<3>(units, out);
    default:
      return detail::WriteFixedUnits<4>(units, out);
  }
}

}  // namespace pmx::numtext
