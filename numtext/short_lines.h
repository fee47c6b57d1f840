// Lines of one shape read eight bytes at a time. A curve's samples are written by one datalogger
// in one layout, so a line usually has the length, the point and the line break of the line
// before it ("0.28123", "0.28131", ...); such a line is checked and read with a few whole-word
// operations instead of a loop over its characters, and the next line starts a fixed distance
// after it. Any other line is left to the short-form scan, which also teaches the shape for the
// lines after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "numtext/fixed_str_to_x.h"

namespace pmx::numtext::detail {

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

}  // namespace pmx::numtext::detail
