// Blob values: the pointer in the record, and the .MB memo file, opened on the first read of a
// blob that lies there (FORMAT.md, "Blobs").
#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "data/paradox/bytes.h"
#include "data/paradox/table_impl.h"

namespace pmx::paradox {

using detail::ByteView;
using detail::Hex;

namespace {

// Memo blocks start at multiples of this, so a pointer into the first 4096 bytes of the file, or
// to an offset between multiples, is refused. Slots of a shared block must also end within it.
constexpr std::uint64_t kMbUnit = 4096;
// How much of the memo file one read takes: the memos of a data set's records were written one
// after the other, so that the reads of the next memos are served from what the first read
// brought. A larger range is read on its own.
constexpr std::uint64_t kMemoWindow = 128 * 1024;

}  // namespace

// Reads only the record, so it works when the memo file is missing.
std::uint32_t Table::blobLength(std::size_t row, std::size_t field) const {
  const Field& f = detail::CheckedField(
      *this, field,
      {FieldType::Memo, FieldType::Blob, FieldType::FormattedMemo, FieldType::Ole, FieldType::Graphic},
      "a blob");
  const auto b = raw(row, field);
  const ByteView v(b, fileName(), 0, "blob pointer");
  // The last 10 bytes of a blob cell are a u32 pointer, a u32 length and a u16 modification
  // number; the leader fills the rest. With a width of 20 the pointer is at 10 and the length at
  // 14.
  return v.le32(f.width - 10 + 4, "blob length");
}

// A null answer from the provider is remembered too: later reads throw the same error without
// asking again. The row in the message is the stored row, counted from 1.
const ByteSource& Table::Impl::memoFile(const Field& f, std::size_t row) const {
  if (!mbAsked) {
    // A provider that throws (an unreadable file) is asked again next time, so every memo read
    // reports the real cause.
    if (mbProvider) mb = mbProvider();
    mbAsked = true;
  }
  if (!mb) {
    throw FormatError(mbName, "memo file", FormatError::npos,
                      "the memo file " + mbName + " of " + file.fileName + " is missing; field \"" + f.name +
                          "\" of row " + std::to_string(row + 1) + " keeps its value there");
  }
  return *mb;
}

// `row` is a stored position, not one in the current order. The returned bytes lie in the record,
// in `spill` or in the shared memo window, so use them before the next memo read, which may refill
// that window.
std::span<const std::uint8_t> Table::Impl::BlobBytes(std::size_t row, std::size_t field,
                                                     std::vector<std::uint8_t>& spill) const {
  const Field& f = file.fields.at(field);
  const auto cell = cellOfStored(row, field);
  const std::size_t leaderLen = f.width - 10;
  const ByteView v(cell, file.fileName, 0, "blob pointer");
  const std::uint32_t ptr = v.le32(leaderLen, "blob pointer");
  const std::uint32_t length = v.le32(leaderLen + 4, "blob length");
  const std::uint16_t mod = v.le16(leaderLen + 8, "blob modification number");
  // For the messages: made only when one is.
  const auto where = [&] { return "field \"" + f.name + "\" of row " + std::to_string(row + 1); };
  // Tested before the pointer, so an empty blob never opens the memo file.
  if (length == 0) return {};
  if (ptr == 0) {
    // The whole value sits in the leader.
    if (length > leaderLen) {
      throw FormatError(file.fileName, "blob length", FormatError::npos,
                        where() + " claims " + std::to_string(length) + " bytes in its " +
                            std::to_string(leaderLen) + "-byte leader");
    }
    return cell.first(length);
  }
  const ByteSource& mbf = memoFile(f, row);
  const std::string& mbn = mbf.name();
  const std::uint64_t mbSize = mbf.size();
  // The low byte of the pointer is a slot number and the rest a block offset: 0x3005 is slot 5 of
  // the block at 0x3000, 0x30FF the single blob there.
  const std::uint64_t off = ptr & 0xFFFFFF00u;
  const unsigned idx = ptr & 0xFFu;
  // Always throws, so the code after each check may rely on the condition having passed.
  auto fail = [&](const char* label, std::uint64_t at, const std::string& fault) -> void {
    throw FormatError(mbn, label, at, where() + " of " + file.fileName + ": " + fault);
  };
  if (off < kMbUnit || off % kMbUnit != 0) {
    fail("memo pointer", off, "the memo pointer " + Hex(ptr) + " does not point at a memo block");
  }
  if (off + 12 > mbSize) {
    fail("memo pointer", off,
         "the memo pointer " + Hex(ptr) + " points past the end of the file (" + std::to_string(mbSize) +
             " bytes)");
  }
  std::array<std::uint8_t, 12> bh{};
  ReadMemo(mbf, off, bh);
  const ByteView bv(bh, mbn, off, "memo block header");
  const std::uint8_t type = bv.u8(0, "memo block type");
  std::uint64_t dataAt = 0;
  std::uint16_t storedMod = 0;
  // A mismatch only warns and the blob is still returned. Nothing is added once the table has 1000
  // warnings of whatever sort, which bounds the list when many rows disagree.
  const auto noteModification = [&] {
    if (storedMod != mod && warnings.size() < 1000) {
      warnings.push_back(where() + ": modification number " + std::to_string(mod) + " in the record, " +
                         std::to_string(storedMod) + " in " + mbn);
    }
  };
  if (type == 2) {
    if (idx != 0xFF)
      fail("memo pointer", off, "a single-blob block at " + Hex(off) + " is addressed with slot " + Hex(idx));
    const std::uint32_t stored = bv.le32(3, "blob length");
    storedMod = bv.le16(7, "blob modification number");
    if (stored != length) {
      fail("blob length", off + 3,
           "the record says " + std::to_string(length) + " bytes, the memo block at " + Hex(off) + " says " +
               std::to_string(stored));
    }
    // Cannot wrap below zero, because the 12 header bytes at `off` were already found to fit in
    // the file.
    if (mbSize - off - 9 < length) {
      fail("blob data", off + 9,
           "the blob of " + std::to_string(length) + " bytes at " + Hex(off) +
               " runs past the end of the file (" + std::to_string(mbSize) + " bytes)");
    }
    dataAt = off + 9;
  } else if (type == 3) {
    if (idx >= 64)
      fail("memo pointer", off,
           "slot " + Hex(idx) + " of the block at " + Hex(off) + " does not exist (0..0x3F)");
    // Slot entries are 5 bytes each and follow the 12-byte block header: slot 2 is at `off` + 22.
    // Slot 63 ends at 332, just below the data area at 0x150 (336).
    const std::uint64_t slotAt = off + 12 + 5u * idx;
    if (slotAt + 5 > mbSize)
      fail("memo slot", slotAt, "the memo slot at " + Hex(slotAt) + " runs past the end of the file");
    std::array<std::uint8_t, 5> e{};
    ReadMemo(mbf, slotAt, e);
    // Start and size count in 16-byte chunks; a start byte of 0x15 means offset 0x150 in the
    // block.
    const unsigned start = e[0] * 16u;
    const unsigned chunks = e[1];
    const unsigned last = e[4];
    storedMod = static_cast<std::uint16_t>(e[2] | (e[3] << 8));
    if (e[0] == 0)
      fail("memo slot", slotAt, "slot " + Hex(idx) + " of the block at " + Hex(off) + " is unused");
    // Must come before the length is computed: with zero chunks the unsigned `chunks - 1` would
    // wrap.
    if (chunks == 0 || last < 1 || last > 16) {
      fail("memo slot", slotAt,
           "slot " + Hex(idx) + " of the block at " + Hex(off) + " has an impossible size");
    }
    // The last chunk may be partly filled: 3 chunks with 5 bytes in the last give 37 bytes.
    const unsigned slotLen = (chunks - 1) * 16 + last;
    // Whole chunks are counted here: a start of 4080 leaves room for one chunk, not two.
    if (start < 0x150 || start + chunks * 16 > kMbUnit) {
      fail("memo slot", slotAt,
           "slot " + Hex(idx) + " of the block at " + Hex(off) + " lies outside its block's data area");
    }
    if (slotLen != length) {
      fail("memo slot", slotAt,
           "the record says " + std::to_string(length) + " bytes, slot " + Hex(idx) + " of the block at " +
               Hex(off) + " holds " + std::to_string(slotLen));
    }
    // Tests the real length, not whole chunks, so a file may end inside the last chunk's padding.
    if (off + start + length > mbSize) {
      fail("blob data", off + start,
           "the blob at " + Hex(off + start) + " runs past the end of the file (" + std::to_string(mbSize) +
               " bytes)");
    }
    dataAt = off + start;
  } else {
    fail("memo block type", off,
         "the memo pointer " + Hex(ptr) + " points at a block of type " + std::to_string(type) +
             " (neither a single blob nor a sub-allocated block)");
  }
  noteModification();
  if (length > kMemoWindow) {
    spill.resize(length);  // bounded by the checks against the file size above
    mbf.Read(dataAt, spill);
    return spill;
  }
  return MemoBytes(mbf, dataAt, length);
}

// The caller must ensure that the range lies inside the file and is no longer than `kMemoWindow`.
// The window does not record which file it came from, so it serves just one memo file.
std::span<const std::uint8_t> Table::Impl::MemoBytes(const ByteSource& memo, std::uint64_t offset,
                                                     std::size_t length) const {
  MemoWindow& w = memoWindow;
  // The order of the tests keeps the subtractions from wrapping. With 131072 bytes held from 8192,
  // offset 139000 has 264 bytes left, so asking for 300 reloads from 139000.
  if (offset < w.start || offset - w.start > w.bytes.size() || length > w.bytes.size() - (offset - w.start)) {
    // The range lies inside the file (the caller checked), so the window holds it whole.
    w.bytes.resize(static_cast<std::size_t>(std::min(kMemoWindow, memo.size() - offset)));
    try {
      memo.Read(offset, w.bytes);
    } catch (...) {
      // The buffer may be partly overwritten while `start` still names the old range; emptying it
      // makes the next non-empty request read again.
      w.bytes.clear();
      throw;
    }
    w.start = offset;
  }
  return std::span<const std::uint8_t>(w.bytes).subspan(static_cast<std::size_t>(offset - w.start), length);
}

// Copies the bytes out, so a block header or slot entry stays valid when a later read refills the
// window.
void Table::Impl::ReadMemo(const ByteSource& memo, std::uint64_t offset, std::span<std::uint8_t> dst) const {
  if (dst.size() > kMemoWindow) {
    memo.Read(offset, dst);
    return;
  }
  const std::span<const std::uint8_t> bytes = MemoBytes(memo, offset, dst.size());
  if (!dst.empty()) std::memcpy(dst.data(), bytes.data(), dst.size());
}

std::vector<std::uint8_t> Table::blobBytes(std::size_t row, std::size_t field) const {
  detail::CheckedField(
      *this, field,
      {FieldType::Memo, FieldType::Blob, FieldType::FormattedMemo, FieldType::Ole, FieldType::Graphic},
      "a blob");
  std::vector<std::uint8_t> spill;
  const std::span<const std::uint8_t> bytes = impl_->BlobBytes(impl_->stored(row), field, spill);
  // Large blobs already sit in `spill` and are handed over without a copy; the others are copied
  // out of the record or window.
  if (bytes.data() == spill.data() && bytes.size() == spill.size()) return spill;
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::string Table::memoText(std::size_t row, std::size_t field) const {
  const Field& f =
      detail::CheckedField(*this, field, {FieldType::Memo, FieldType::FormattedMemo}, "memo text");
  // Decoded straight from where the bytes are read to.
  std::vector<std::uint8_t> spill;
  const std::span<const std::uint8_t> data = impl_->BlobBytes(impl_->stored(row), field, spill);
  std::span<const std::uint8_t> text = data;
  if (f.type == FieldType::FormattedMemo) {
    // Formatted memo: u32 7, u32 N (plain text length with its NUL), tables, text at 44.
    const ByteView v(data, fileName(), 0, "formatted memo");
    // The size test comes first so that the two reads and `data.size() - 44` stay in range. An
    // unrecognised layout leaves the whole blob as the text.
    if (data.size() >= 44 && v.le32(0, "format tag") == 7) {
      const std::uint32_t n = v.le32(4, "plain text length");
      // `n` includes the NUL, so 6 takes 5 bytes from offset 44. Zero is excluded because `n - 1`
      // would wrap.
      if (n >= 1 && n - 1 <= data.size() - 44) text = text.subspan(44, n - 1);
    }
  }
  // A writer other than Paradox may end a memo with NULs.
  while (!text.empty() && text.back() == 0) text = text.first(text.size() - 1);
  return impl_->decoder.Decode(text);
}

}  // namespace pmx::paradox
