// The block part of the files: data blocks of .DB and .XGn, and the B-tree blocks of .PX and
// .YGn. Internal to the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tools/pxwriter/byte_order.h"
#include "tools/pxwriter/fields.h"
#include "tools/pxwriter/headers.h"

namespace pmx::pxwriter::detail {

struct PlacedRecord {
  std::uint16_t block = 0;  // physical block number
  std::uint16_t slot = 0;   // position in the block
};

struct BlockFile {
  ByteVec bytes;                         // header + blocks
  std::vector<PlacedRecord> placement;   // per record, in the order given
  std::vector<std::uint16_t> chain;      // physical numbers in chain order
  std::vector<std::size_t> firstRecord;  // per chain block: index of its first record (npos: empty)
  std::vector<std::size_t> recordCount;  // per chain block
};

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Lays records (already in stored order) out in blocks and appends them to `header`.
BlockFile LayoutBlocks(ByteVec header, const std::vector<ByteVec>& records, std::uint16_t recordSize,
                       std::size_t blockSize, std::size_t maxPerBlock, bool shuffle, bool emptyBlock,
                       const std::function<void(ByteVec&, const FileCounts&)>& finishHeader,
                       const std::string& file);

// A PX / Y file: a B-tree whose level-1 entries point at data blocks (key of the block's first
// record, its record count) and whose upper levels point at lower index blocks.
struct TreeEntry {
  ByteVec key;
  std::uint16_t child = 0;
  std::size_t count = 0;
};

ByteVec BuildTree(std::uint8_t fileType, const std::vector<Column>& keyColumns, std::uint8_t blockCode,
                  std::vector<TreeEntry> level, const ByteVec& tableName, std::uint8_t sortByte,
                  const std::string& file);

}  // namespace pmx::pxwriter::detail
