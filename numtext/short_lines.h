// The common short form of a curve's sample lines, read fast: an optional sign, digits with an
// optional point and more digits, at most 18 digits in all, read in one pass into its digits as
// one whole number (ScanShortDigits). And lines of one shape read eight bytes at a time: a curve's
// samples are written by one datalogger in one layout, so a line usually has the length, the
// point and the line break of the line before it ("0.28123", "0.28131", ...); such a line is
// checked and read with a few whole-word operations instead of a loop over its characters, and
// the next line starts a fixed distance after it (ShortLineShape). Any other line is left to the
// short-form scan, which also teaches the shape for the lines after it. The strict parser takes
// the short form first; a text it does not cover goes to the general scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pmx::numtext {

namespace detail {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 10^0 to 10^22 as doubles, all exact: a division by one of them is the division by the extended
// power of ten.
inline constexpr double kPow10Double[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace detail

// A number in the short form: its digits as one whole number, the count of those after the point
// and the sign.
struct ShortNumber {
  std::uint64_t digits = 0;  // below 10^18
  int decimals = 0;
  bool negative = false;
};

// Reads the short form from p and returns where it ends. Null when the text at p does not start
// with that form (the general scan then decides); what follows it is the caller's to judge.
inline const char* ScanShortDigits(const char* p, const char* const end, ShortNumber& number) {
  number.negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  const char* const digitsStart = p;
  std::uint64_t m = 0;
  for (; p < end && detail::IsDigit(*p); ++p) m = m * 10 + static_cast<std::uint64_t>(*p - '0');
  const char* const point = p;
  if (p < end && *p == '.')
    for (++p; p < end && detail::IsDigit(*p); ++p) m = m * 10 + static_cast<std::uint64_t>(*p - '0');
  const bool hasPoint = point != p;
  const std::ptrdiff_t digits = (p - digitsStart) - (hasPoint ? 1 : 0);
  if (digits == 0 || digits > 18) return nullptr;
  number.digits = m;
  number.decimals = static_cast<int>(hasPoint ? p - point - 1 : 0);
  return p;
}

// The value of a short number given as its signed digits (below 10^18 in magnitude) and its count
// of decimals (0 to 18): the digits divided by the power of ten, one correctly rounded division,
// as the exact conversion gives it. A "-0" text is not covered (the digits hold no sign of 0).
inline long double ShortDigitsValue(std::int64_t signedDigits, int decimals) {
  return static_cast<long double>(signedDigits) / detail::kPow10Double[decimals];
}

// The value of a short number: ShortDigitsValue of its digits, then the sign (so "-0" gives -0).
inline long double ShortNumberValue(const ShortNumber& number) {
  long double v = static_cast<long double>(static_cast<std::int64_t>(number.digits));
  if (number.decimals != 0) v /= detail::kPow10Double[number.decimals];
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

class ShortLineShape {
 public:
  // Learns the shape of the line [p, p + length), which ScanShortDigits has just read as `number`,
  // and of its line break of `breakLength` characters after it: "\r\n" or "\n". A line of more
  // than eight characters, with a sign or with another break (or none) has no shape (the next
  // lines are then left to the scan until one has).
  void Learn(const char* p, std::size_t length, std::size_t breakLength, const ShortNumber& number) {
    length_ = 0;
    stride_ = 0;
    if (length == 0 || length > 8 || number.negative || p[0] == '+') return;
    if (breakLength == 2 && p[length] == '\r' && p[length + 1] == '\n') {
      breakMask_ = 0xFFFF;
      breakBits_ = static_cast<std::uint16_t>('\r' | '\n' << 8);
    } else if (breakLength == 1 && p[length] == '\n') {
      breakMask_ = 0xFF;
      breakBits_ = '\n';
    } else {
      return;
    }
    stride_ = static_cast<int>(length + breakLength);
    const bool hasPoint = number.decimals > 0 || p[length - 1] == '.';
    const int len = static_cast<int>(length);
    const int digits = hasPoint ? len - 1 : len;
    if (digits == 0) return;
    const std::uint64_t lineMask = len == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * len)) - 1;
    if (hasPoint) {
      const int point = len - number.decimals - 1;
      pointMask_ = std::uint64_t{0xFF} << (8 * point);
      pointBits_ = std::uint64_t{'.'} << (8 * point);
      before_ = (std::uint64_t{1} << (8 * point)) - 1;
    } else {
      pointMask_ = 0;
      pointBits_ = 0;
      before_ = ~std::uint64_t{0};
    }
    digitMask_ = lineMask & ~pointMask_;
    align_ = 8 * (8 - digits);
    decimals_ = number.decimals;
    length_ = len;
  }

  // The length of the lines of this shape; 0 when there is none.
  int length() const { return length_; }
  // From the start of such a line to the start of the next: the length and the break.
  int stride() const { return stride_; }
  int decimals() const { return decimals_; }

  // Reads the line at p when it has this shape: its characters other than the point are digits,
  // the point is where the shape has it and the break after it is the shape's. Ten bytes must be
  // readable at p.
  bool Read(const char* p, std::uint64_t& value) const {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);  // the first character in the lowest byte
    std::uint16_t lineBreak;
    std::memcpy(&lineBreak, p + length_, sizeof lineBreak);
    if ((lineBreak & breakMask_) != breakBits_) return false;
    constexpr std::uint64_t kZeros = 0x3030303030303030u;
    constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0u;
    // The point and the bytes after the line made '0': every byte must then be '0' to '9', that
    // is 0x3_ with a low nibble that adding 6 does not carry out of.
    const std::uint64_t text = (word & digitMask_) | (kZeros & ~digitMask_);
    if ((word & pointMask_) != pointBits_ || (text & kHighNibbles) != kZeros ||
        ((text + 0x0606060606060606u) & kHighNibbles) != kZeros)
      return false;
    std::uint64_t d = text - kZeros;                  // one digit a byte, 0 at the point
    d = (d & before_) | ((d >> 8) & ~before_);        // the digits after the point moved up to it
    d <<= align_;                                     // eight digits with leading zeros
    d = ((d * 2561) >> 8) & 0x00FF00FF00FF00FFu;      // pairs of digits
    d = ((d * 6553601) >> 16) & 0x0000FFFF0000FFFFu;  // groups of four
    value = (d * 42949672960001u) >> 32;              // all eight
    return true;
  }

 private:
  int length_ = 0;
  int stride_ = 0;
  int decimals_ = 0;
  std::uint16_t breakMask_ = 0, breakBits_ = 0;
  int align_ = 0;
  std::uint64_t digitMask_ = 0, pointMask_ = 0, pointBits_ = 0, before_ = 0;
};

}  // namespace pmx::numtext
