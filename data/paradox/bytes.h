// Tiny bounds-checked decoding helpers. Every multi-byte read of a file structure goes through
// one of these with a label that names the structure, so a fault reads
// "T.DB: header field info runs past the end of the header (offset 0x812, 2048 bytes)".
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "data/paradox/paradox.h"

namespace pmx::paradox::detail {

std::string Hex(std::uint64_t value);

// A view over bytes that were read from `file` starting at file offset `base`. Offsets given to
// the helpers are relative to the view; errors report the file offset.
class ByteView {
 public:
  ByteView(std::span<const std::uint8_t> data, const std::string& file, std::uint64_t base, const char* area)
      : data_(data), file_(&file), base_(base), area_(area) {}

  std::size_t size() const noexcept { return data_.size(); }
  std::span<const std::uint8_t> bytes() const noexcept { return data_; }
  const std::string& file() const noexcept { return *file_; }

  // Throws FormatError unless [off, off + n) lies inside the view.
  void Need(std::size_t off, std::size_t n, const char* label) const {
    if (off > data_.size() || n > data_.size() - off) {
      throw FormatError(*file_, label, base_ + off,
                        std::string(label) + " at offset " + Hex(base_ + off) + " runs past the end of the " +
                            area_ + " (" + std::to_string(data_.size()) + " bytes)");
    }
  }
  std::span<const std::uint8_t> sub(std::size_t off, std::size_t n, const char* label) const {
    Need(off, n, label);
    return data_.subspan(off, n);
  }
  std::uint8_t u8(std::size_t off, const char* label) const {
    Need(off, 1, label);
    return data_[off];
  }
  std::uint16_t le16(std::size_t off, const char* label) const {
    Need(off, 2, label);
    return static_cast<std::uint16_t>(data_[off] | (data_[off + 1] << 8));
  }
  std::int16_t les16(std::size_t off, const char* label) const {
    return static_cast<std::int16_t>(le16(off, label));
  }
  std::uint32_t le32(std::size_t off, const char* label) const {
    Need(off, 4, label);
    return static_cast<std::uint32_t>(data_[off]) | (static_cast<std::uint32_t>(data_[off + 1]) << 8) |
           (static_cast<std::uint32_t>(data_[off + 2]) << 16) |
           (static_cast<std::uint32_t>(data_[off + 3]) << 24);
  }
  // A NUL-terminated string starting at `off` that must end inside the view. Returns the bytes
  // without the NUL; `next` receives the offset after the NUL.
  std::span<const std::uint8_t> cstr(std::size_t off, const char* label, std::size_t& next) const {
    Need(off, 1, label);
    const void* nul = std::memchr(data_.data() + off, 0, data_.size() - off);
    if (nul == nullptr) {
      throw FormatError(
          *file_, label, base_ + off,
          std::string(label) + " at offset " + Hex(base_ + off) + " is not terminated inside the " + area_);
    }
    const auto len = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (data_.data() + off));
    next = off + len + 1;
    return data_.subspan(off, len);
  }
  [[noreturn]] void Fail(std::size_t off, const char* label, const std::string& fault) const {
    throw FormatError(*file_, label, base_ + off, fault);
  }

 private:
  std::span<const std::uint8_t> data_;
  const std::string* file_;
  std::uint64_t base_;
  const char* area_;
};

// Big-endian user data with the sign bit flipped (numbers, dates and times inside records).
inline std::uint64_t BeUnsigned(std::span<const std::uint8_t> b) noexcept {
  std::uint64_t v = 0;
  for (std::uint8_t x : b) v = (v << 8) | x;
  return v;
}
// S (2 bytes), I / + / D / T (4 bytes): flip the top bit, then sign-extend.
inline std::int64_t DecodeSignedInt(std::span<const std::uint8_t> b) noexcept {
  const unsigned bits = static_cast<unsigned>(b.size() * 8);
  std::uint64_t v = BeUnsigned(b) ^ (std::uint64_t{1} << (bits - 1));
  if (v & (std::uint64_t{1} << (bits - 1))) v |= ~std::uint64_t{0} << bits;  // sign-extend
  return static_cast<std::int64_t>(v);
}
// N, $, @: positive values have the sign bit set; negative values have every bit inverted.
inline double DecodeDouble(std::span<const std::uint8_t> b) noexcept {
  std::uint64_t v = BeUnsigned(b);
  if (v & (std::uint64_t{1} << 63)) {
    v &= ~(std::uint64_t{1} << 63);
  } else {
    v = ~v;
  }
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

inline bool AllZero(std::span<const std::uint8_t> b) noexcept {
  for (std::uint8_t x : b)
    if (x != 0) return false;
  return true;
}

}  // namespace pmx::paradox::detail
