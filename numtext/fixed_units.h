// Whole numbers of units of 10^-decimals, hundredths above all: every rounder from a value to the
// units its fixed-notation text holds (the digits FormatFixed writes, sign and point aside) and
// every writer from those units to the text, without a separator report. The curve conversion
// keeps a pressure as its whole hundredths and the export writes its rows from them; both take
// these, and FormatFixed's own fast step is the same rounding.
#pragma once

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pmx::numtext {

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

// FixedUnits of a double given by its bits, for 0 <= decimals <= 3, in whole numbers only (false
// for other decimals, |value| >= 10^14 or a value that is not finite): a value just stored by the
// floating-point unit need not be loaded into a floating-point register.
bool FixedUnitsOfDoubleBits(std::uint64_t bits, int decimals, std::uint64_t& units);  // inline below

// FixedUnits(value, 2) for a value from -0 to 2^20 / 100 whose product by 100 does not land on a
// half-way point k + 1/2, in a few floating-point steps; false leaves the value to the forms above.
bool ClearHundredths(double value, std::uint64_t& hundredths);  // inline below

// The whole hundredths of a double (FixedUnits(value, 2)): ClearHundredths where it decides, else
// FixedUnitsOfDoubleBits; false for |value| >= 10^14 or a value that is not finite.
bool Hundredths(double value, std::uint64_t& hundredths);  // inline below

// The length of the text WriteFixedUnits writes for these units.
std::size_t FixedUnitsLength(std::uint64_t units, int decimals);  // inline below

// Writes the text of a whole number of units of 10^-decimals (0 <= decimals <= 4) without sign,
// as FormatFixed lays it out ("12.05", "0.00"), at `out`; returns the end. At most 26 chars.
char* WriteFixedUnits(std::uint64_t units, int decimals, char* out);  // inline below

// WriteFixedUnits(units, 2, out) for many texts in a row: below 10^5 units (999.99) the whole part
// and its point are written as one word of four bytes, whatever their length, so the caller leaves
// room for four bytes at `out` (and for the text's length above that). Returns the end of the text.
char* WriteHundredthsWide(std::uint64_t units, char* out);  // inline below

// The rounders' exact forms (an exact decimal expansion of the value), for the cases the inline
// steps leave open and for tests that check those steps.
bool FixedUnitsExact(long double value, int decimals, std::uint64_t& units);
long double RoundTripFixedExact(long double value, int decimals);

// The number of decimal digits of a whole number (1 for 0).
int DecimalDigits(std::uint64_t value);  // inline below

// The tables and steps of the inline forms; number text's own.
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

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The text of a whole number below 10^4 is written two digits at a time; longer ones digit by
// digit from the end.
inline char* WriteWhole(std::uint64_t value, char* out);

// The decimals' digits of the fraction (below 10^Decimals), leading zeros included.
template <int Decimals>
char* WriteFixedUnits(std::uint64_t units, char* out);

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

inline int DecimalDigits(std::uint64_t value) {
  int digits = 1;
  while (digits < 20 && value >= detail::kPow10Whole[digits]) ++digits;
  return digits;
}

// The double is M x 2^-s with a 53-bit M, so y = |value| x 10^decimals is M x 10^decimals (below
// 2^63) shifted by s, and its distance to the half-way point H = q + 1/2 between the two whole
// numbers around it is exact. Above H or on it the text rounds up. Below H it rounds up only when
// the 18-digit reduction lands on H / 10^decimals: a number of at most 17 significant digits (it
// ends in 5 at the (decimals + 1)th decimal), so the reduction lands on it when the value is at
// most half a unit of its 18th digit below it (on a tie, H's 18th digit, 0, is the even one).
inline bool FixedUnitsOfDoubleBits(std::uint64_t bits, int decimals, std::uint64_t& q) {
  // Below 10^14 in magnitude, the bits without the sign are below those of 10^14 (those of an
  // infinity or NaN are above them).
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  if (!(decimals >= 0 && decimals <= 3 && (bits & ~kSign) < std::bit_cast<std::uint64_t>(1e14))) return false;
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t significand = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int shift = 1075 - (biased == 0 ? 1 : biased);  // |value| = significand x 2^-shift
  const std::uint64_t y = significand * detail::kPow10Whole[decimals];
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
    if (2 * (half - rest) <= (std::uint64_t{1} << shift) / detail::kPow10Whole[19 - DecimalDigits(t)]) ++q;
  }
  return true;
}

// The product rounds monotonically and every k + 1/2 below 2^20 is a double, so the rounded
// product lies on the same side of a half-way point as the exact one, or on it. The 18-digit
// reduction moves a value by at most 5 x 10^-18 of itself, less than half a unit in the last place
// of a double: a value that it would move onto a half-way point has its product rounded onto that
// point. Floating-point work of a few steps, without a branch that a curve's values would make
// hard to predict.
inline bool ClearHundredths(double value, std::uint64_t& q) {
  const double x = value * 100.0;
  if (!(x >= 0.0 && x < 0x1p20)) return false;
  const auto whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(x));
  const double fraction = x - static_cast<double>(whole);  // exact
  if (fraction == 0.5) return false;
  q = whole + (fraction > 0.5 ? 1 : 0);
  return true;
}

inline bool Hundredths(double value, std::uint64_t& h) {
  return ClearHundredths(value, h) || FixedUnitsOfDoubleBits(std::bit_cast<std::uint64_t>(value), 2, h);
}

inline long double RoundTripFixed(long double value, int decimals) {
  std::uint64_t q = 0;
  if (detail::ClearlyRounded(value, decimals, q)) {
    // The text holds exactly `decimals` decimals and the digits of q; the parser divides their
    // whole number by the power of ten and then applies the sign ("-" only before a non-zero).
    const long double magnitude = static_cast<long double>(q) / detail::kPow10[decimals];
    return std::signbit(value) && q != 0 ? -magnitude : magnitude;
  }
  return RoundTripFixedExact(value, decimals);
}

inline bool FixedUnits(long double value, int decimals, std::uint64_t& units) {
  return detail::ClearlyRounded(value, decimals, units) || FixedUnitsExact(value, decimals, units);
}

inline bool FixedUnits(double value, int decimals, std::uint64_t& units) {
  return FixedUnitsOfDoubleBits(std::bit_cast<std::uint64_t>(value), decimals, units) ||
         FixedUnitsExact(value, decimals, units);
}

inline std::size_t FixedUnitsLength(std::uint64_t units, int decimals) {
  const auto digits = static_cast<std::size_t>(DecimalDigits(units));
  const auto fraction = static_cast<std::size_t>(decimals);
  // The integer part has at least one digit; the point comes with any decimals.
  return (digits > fraction ? digits : fraction + 1) + (decimals > 0 ? 1 : 0);
}

namespace detail {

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
