/*
 * Collects memo and blob values into one growing image of the .MB file and hands back a reference
 * for each. Small values share a block through 64 slots, large ones start a block of their own,
 * and the first unit is kept free for the header that Finish fills in last. A running modification
 * number links each reference with its stored value.
 */
#include "tools/pxwriter/memo_store.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace pmx::pxwriter::detail {

BlobRef MbBuilder::AddSubAllocated(const ByteVec& v) {
  const std::size_t chunks = (v.size() + 15) / 16;
  // A shared block has 4096 - 336 = 3760 data bytes, or 235 chunks of 16.
  if (v.empty() || chunks * 16 > kMbUnit - kSubAllocDataStart)
    Fail("internal: a blob of " + std::to_string(v.size()) + " bytes cannot be sub-allocated");
  // Opens a new shared block when there is none yet, its 64 slots are used up or the value does
  // not fit. Offset 0 can mean "none" because the header lives there.
  if (current_ == 0 || nextSlot_ < 0 || nextData_ + chunks * 16 > kMbUnit) {
    current_ = data_.size();
    data_.resize(data_.size() + kMbUnit, 0);
    data_[current_] = 3;
    PutLe16(data_, current_ + 1, 1);
    nextSlot_ = 0x3F;  // the engine hands out slots from the last one downwards
    nextData_ = kSubAllocDataStart;
  }
  // Blocks start at multiples of 4096, so the low byte of the offset is zero and can carry the
  // slot number.
  const BlobRef ref{CheckedOffset(current_) | static_cast<std::uint32_t>(nextSlot_), ++mod_};
  const std::size_t slot = current_ + 12 + 5 * static_cast<std::size_t>(nextSlot_);
  data_[slot] = static_cast<std::uint8_t>(nextData_ / 16);
  data_[slot + 1] = static_cast<std::uint8_t>(chunks);
  PutLe16(data_, slot + 2, ref.mod);
  // Bytes used in the last chunk, 1..16: a value of 20 bytes takes 2 chunks and stores 4.
  data_[slot + 4] = static_cast<std::uint8_t>(v.size() - (chunks - 1) * 16);
  std::copy(v.begin(), v.end(), data_.begin() + static_cast<std::ptrdiff_t>(current_ + nextData_));
  nextData_ += chunks * 16;
  --nextSlot_;
  return ref;
}

BlobRef MbBuilder::AddSingle(const ByteVec& v) {
  // The block's own header takes 9 bytes, so 4087 bytes fit one unit and 4088 need two.
  const std::size_t units = (9 + v.size() + kMbUnit - 1) / kMbUnit;
  if (units > 0xFFFF) Fail("a blob of " + std::to_string(v.size()) + " bytes is too large");
  const std::size_t off = data_.size();
  data_.resize(off + units * kMbUnit, 0);
  data_[off] = 2;
  PutLe16(data_, off + 1, static_cast<std::uint32_t>(units));
  PutLe32(data_, off + 3, static_cast<std::uint32_t>(v.size()));
  const BlobRef ref{CheckedOffset(off) | 0xFFu, ++mod_};
  PutLe16(data_, off + 7, ref.mod);
  std::copy(v.begin(), v.end(), data_.begin() + static_cast<std::ptrdiff_t>(off + 9));
  return ref;
}

ByteVec MbBuilder::Finish() {
  // Header block: the constants every engine-written .MB carries. Bytes 0x38..0x3C also hold
  // a value of unknown meaning that varies between files; it is left zero here.
  data_[0] = 0;
  PutLe16(data_, 1, 1);
  // The last modification number handed out, which is why the values must be added before Finish.
  PutLe16(data_, 3, mod_);
  const std::array<std::uint8_t, 6> c5{0x82, 0x73, 0x02, 0x00, 0x29, 0x00};
  std::copy(c5.begin(), c5.end(), data_.begin() + 5);
  PutLe16(data_, 0x0B, 0x1000);
  PutLe16(data_, 0x0D, 0x1000);
  data_[0x10] = 0x10;
  PutLe16(data_, 0x11, 0x0040);
  PutLe16(data_, 0x13, 0x0800);
  PutLe16(data_, 0x29, 0x02A1);
  PutLe16(data_, 0x38, 0x1002);
  return std::move(data_);
}

std::uint32_t MbBuilder::CheckedOffset(std::size_t off) const {
  if (off > 0xFFFFFF00u) Fail("the memo file grows past 4 GiB");
  return static_cast<std::uint32_t>(off);
}

}  // namespace pmx::pxwriter::detail
