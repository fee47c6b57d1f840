// The writer's byte helpers: file structures are little-endian, user data big-endian with the sign
// bit flipped so that stored bytes compare like the values. Internal to the writer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pxwriter/pxwriter.h"

namespace pmx::pxwriter::detail {

using ByteVec = std::vector<std::uint8_t>;

[[noreturn]] inline void Fail(const std::string& message) { throw WriteError(message); }

inline void PutLe16(ByteVec& b, std::size_t off, std::uint32_t v) {
  if (v > 0xFFFF) Fail("internal: value " + std::to_string(v) + " does not fit 16 bits");
  b.at(off) = static_cast<std::uint8_t>(v & 0xFF);
  b.at(off + 1) = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLe32(ByteVec& b, std::size_t off, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b.at(off + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutBe(std::uint8_t* dst, std::uint64_t v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
}
// Two's complement, big-endian, top bit inverted: byte order equals numeric order.
inline void PutFlippedInt(std::uint8_t* dst, std::int64_t v, std::size_t n) {
  const auto bits = static_cast<std::uint64_t>(v);
  PutBe(dst, bits, n);
  dst[0] ^= 0x80;
}
// IEEE double big-endian; positive: sign bit set; negative: all bits inverted.
inline void PutFlippedDouble(std::uint8_t* dst, double v) {
  if (v == 0.0) v = 0.0;  // -0.0 is stored as 0.0
  auto bits = std::bit_cast<std::uint64_t>(v);
  if (bits >> 63)
    bits = ~bits;
  else
    bits |= std::uint64_t{1} << 63;
  PutBe(dst, bits, 8);
}
inline void PutFlippedShort(ByteVec& b, std::size_t off, std::int64_t v) {
  if (off + 2 > b.size()) Fail("internal: short outside its record");
  PutFlippedInt(b.data() + off, v, 2);
}

}  // namespace pmx::pxwriter::detail
