/*
 * Builds the header bytes that precede the blocks of a file. BuildDataHeader works in two passes
 * over the same parts: the first adds up their sizes and notes where some of them start, the
 * second writes them into a zeroed buffer rounded up by RoundHeader. PutFixedPart fills the
 * leading fields and relies on the buffer already having its final size. The two passes must list
 * the same parts in the same order.
 */
#include "tools/pxwriter/headers.h"

#include <algorithm>
#include <array>
#include <utility>

namespace pmx::pxwriter::detail {

std::uint8_t SortOrderByte(const std::string& id) {
  // Pairs of language-driver name and one-byte id seen in engine-written tables.
  static const std::array<std::pair<const char*, std::uint8_t>, 10> known{{{"ascii", 0x00},
                                                                           {"intl", 0xB7},
                                                                           {"intl850", 0x54},
                                                                           {"ANSIINTL", 0x62},
                                                                           {"ANSII850", 0x11},
                                                                           {"DBWINUS0", 0x4C},
                                                                           {"DBWINWE0", 0x40},
                                                                           {"cyrr", 0xC0},
                                                                           {"china", 0x03},
                                                                           {"BLROM800", 0x14}}};
  // The comparison is exact, including case; a name outside the list gets 0, the same byte as
  // "ascii".
  for (const auto& [name, byte] : known)
    if (id == name) return byte;
  return 0;
}

void PutFixedPart(ByteVec& h, std::uint8_t fileType, std::uint16_t recordSize, std::uint8_t blockCode,
                  const FileCounts& c, std::uint8_t sortByte) {
  // Types 1 and 7 are what BuildTable passes to BuildTree for .PX and .YGn; those and type 4 go
  // without the bytes set for data files.
  const bool dataFile = fileType != 1 && fileType != 4 && fileType != 7;
  PutLe16(h, 0x00, recordSize);
  // The header size is read from the vector itself, so it must be resized before this call.
  PutLe16(h, 0x02, static_cast<std::uint32_t>(h.size()));
  h[0x04] = fileType;
  h[0x05] = blockCode;
  PutLe32(h, 0x06, c.numRecords);
  PutLe16(h, 0x0A, c.blocks);
  PutLe16(h, 0x0C, c.blocks);
  PutLe16(h, 0x0E, c.firstBlock);
  PutLe16(h, 0x10, c.lastBlock);
  if (dataFile) PutLe32(h, 0x25, 0xFF00FF00u);  // "see the second encryption word"
  h[0x29] = sortByte;
  h[0x39] = kVersionLevel7;
  PutLe16(h, 0x3A, c.blocks);
  if (dataFile) {
    h[0x3E] = 0x1F;  // constant in every engine-written DB / X file
    h[0x3F] = 0x0F;
    h[0x56] = 0x20;
  }
}

std::size_t RoundHeader(std::size_t used) {
  // Rounds up to whole units with one unit as the minimum: 2048 used bytes stay 2048, 2049 become
  // 4096.
  const std::size_t size = std::max(kHeaderUnit, (used + kHeaderUnit - 1) / kHeaderUnit * kHeaderUnit);
  // 0xF800 is 31 units, the largest multiple of 2 KiB that the 16-bit header size field can hold.
  if (size > 0xF800)
    Fail("the header needs " + std::to_string(used) + " bytes: too many or too long field names");
  return size;
}

ByteVec BuildDataHeader(const DataHeader& d) {
  const std::size_t n = d.columns.size();
  // Fixed part, a type and a size byte per column, 4 + 4n bytes of pointers, then the table name.
  // Three columns give 120 + 6 + 4 + 12 + 261 = 403 bytes before the field names.
  std::size_t used = 0x78 + 2 * n + 4 + 4 * n + kTableNameLen;
  for (const auto& nm : d.names) used += nm.size() + 1;
  const std::size_t fieldNumbersAt = used;
  used += 2 * n;
  const std::size_t sortIdAt = used;
  used += d.sortOrderId.size() + 1;
  const std::size_t indexNameAt = used;
  // Types 6 and 8 are the secondary index files; the same test guards each place that deals with
  // the index name, and these must agree.
  if (d.fileType == 6 || d.fileType == 8) used += d.indexName.size() + 1;

  ByteVec h(RoundHeader(used), 0);
  PutFixedPart(h, d.fileType, d.recordSize, d.blockCode, d.counts, SortOrderByte(d.sortOrderId));
  h[0x15] = d.indexFieldNumber;
  PutLe16(h, 0x21, static_cast<std::uint32_t>(n));
  PutLe16(h, 0x23, d.keyFields);
  if (d.fileType == 6 || d.fileType == 8) h[0x2C] = 0xFF;  // as in every engine-written index
  PutLe32(h, 0x49, d.autoInc);
  PutLe16(h, 0x51, static_cast<std::uint32_t>(used));
  h[0x55] = d.indexFlags;
  PutLe16(h, 0x58, 0x0100u + kVersionLevel7);
  PutLe16(h, 0x5A, 0x0100u + kVersionLevel7);
  PutLe32(h, 0x60, d.updateTime);
  PutLe16(h, 0x64, static_cast<std::uint32_t>(n + 1));
  // Positions of the variable parts are stored relative to 0x58, not to the start of the file; the
  // same holds for the index name and the sort order id.
  PutLe16(h, 0x66, static_cast<std::uint32_t>(fieldNumbersAt - 0x58));
  if (d.fileType == 6 || d.fileType == 8) PutLe16(h, 0x68, static_cast<std::uint32_t>(indexNameAt - 0x58));
  PutLe16(h, 0x6A, d.codePage);
  PutLe16(h, 0x6C, 0x0101);
  PutLe16(h, 0x6E, static_cast<std::uint32_t>(sortIdAt - 0x58));

  std::size_t p = 0x78;
  for (const auto& c : d.columns) {
    h[p++] = static_cast<std::uint8_t>(c.def.type);
    h[p++] = StoredSize(c.def);
  }
  p += 4 + 4 * n;  // RAM pointers of the table name and the field names: zero
  // The comparison refuses 261 bytes too, so at least one zero of the fill remains as terminator.
  if (d.tableName.size() >= kTableNameLen) Fail("table name too long for the header");
  std::copy(d.tableName.begin(), d.tableName.end(), h.begin() + static_cast<std::ptrdiff_t>(p));
  p += kTableNameLen;
  for (const auto& nm : d.names) {
    std::copy(nm.begin(), nm.end(), h.begin() + static_cast<std::ptrdiff_t>(p));
    // The extra byte is skipped, not written: the zero already there ends the name.
    p += nm.size() + 1;
  }
  for (const auto num : d.fieldNumbers) {
    PutLe16(h, p, num);
    p += 2;
  }
  std::copy(d.sortOrderId.begin(), d.sortOrderId.end(), h.begin() + static_cast<std::ptrdiff_t>(p));
  p += d.sortOrderId.size() + 1;
  if (d.fileType == 6 || d.fileType == 8) {
    std::copy(d.indexName.begin(), d.indexName.end(), h.begin() + static_cast<std::ptrdiff_t>(p));
    p += d.indexName.size() + 1;
  }
  // Catches the two passes drifting apart, for example when fieldNumbers does not have one entry
  // per column.
  if (p != used) Fail("internal: header layout mismatch");
  return h;
}

}  // namespace pmx::pxwriter::detail
