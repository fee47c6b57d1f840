// The memo file (.MB): sub-allocated blocks shared by small values, single blocks for large ones.
// Internal to the writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/pxwriter/byte_order.h"

namespace pmx::pxwriter::detail {

constexpr std::size_t kMbUnit = 4096;              // .MB allocation unit, whatever the block size
constexpr std::size_t kSubAllocDataStart = 0x150;  // after the 64 five-byte slots
constexpr std::size_t kSubAllocMaxBytes = 2048;    // larger blobs get a block of their own

struct BlobRef {
  std::uint32_t ptr = 0;  // block offset | slot (0xFF: single blob)
  std::uint16_t mod = 0;
};

class MbBuilder {
 public:
  MbBuilder() : data_(kMbUnit, 0) {}

  // Stores a value of 1..(kMbUnit - kSubAllocDataStart) bytes in a sub-allocated (type 3) block.
  BlobRef AddSubAllocated(const ByteVec& v);
  // Stores a value in a single-blob (type 2) block of its own.
  BlobRef AddSingle(const ByteVec& v);
  // The whole file, header block included. The builder is spent afterwards.
  ByteVec Finish();

 private:
  std::uint32_t CheckedOffset(std::size_t off) const;

  ByteVec data_;
  std::size_t current_ = 0;
  int nextSlot_ = -1;
  std::size_t nextData_ = 0;
  std::uint16_t mod_ = 0;
};

}  // namespace pmx::pxwriter::detail
