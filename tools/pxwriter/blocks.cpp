/*
 * Builds in memory the bytes of table and index files: a header, then blocks of equal size, each
 * opening with six bytes for the next block, the previous block and the extent of its data.
 * LayoutBlocks spreads encoded records over a chain of blocks and reports where each one landed.
 * BuildTree packs key entries into leaf blocks and stacks further levels on them until one root
 * block remains. Both number blocks from 1 and use 0 for "no block", so a block's position in the
 * file is its number less one, times the block size.
 */
#include "tools/pxwriter/blocks.h"

#include <algorithm>
#include <utility>

namespace pmx::pxwriter::detail {

// Cuts the records into runs, gives each run a physical block number, lets the callback complete
// the header, then writes the blocks. Each record must be exactly recordSize bytes long, since a
// longer one would run into its neighbour.
BlockFile LayoutBlocks(ByteVec header, const std::vector<ByteVec>& records, std::uint16_t recordSize,
                       std::size_t blockSize, std::size_t maxPerBlock, bool shuffle, bool emptyBlock,
                       const std::function<void(ByteVec&, const FileCounts&)>& finishHeader,
                       const std::string& file) {
  // Six bytes of each block go to its head: with 2048-byte blocks and 100-byte records, 2042 / 100
  // gives 20 records.
  const std::size_t fit = (blockSize - 6) / recordSize;
  if (fit == 0) Fail(file + ": a record of " + std::to_string(recordSize) + " bytes does not fit in a block");
  // A limit of zero means none, and a limit above what fits has no effect.
  const std::size_t per = maxPerBlock ? std::min(fit, maxPerBlock) : fit;

  BlockFile out;
  // Chain blocks: runs of records, optionally an empty block after the first.
  for (std::size_t i = 0; i < records.size(); i += per) {
    out.firstRecord.push_back(i);
    out.recordCount.push_back(std::min(per, records.size() - i));
  }
  if (emptyBlock) {
    // With no records the empty block becomes the only one; otherwise it goes second in the chain.
    const auto at = static_cast<std::ptrdiff_t>(out.firstRecord.empty() ? 0 : 1);
    out.firstRecord.insert(out.firstRecord.begin() + at, kNone);
    out.recordCount.insert(out.recordCount.begin() + at, 0);
  }
  const std::size_t nBlocks = out.firstRecord.size();
  if (nBlocks > 0xFFFF) Fail(file + ": more than 65535 blocks");
  // Physical number of each chain position. Shuffled: 1, N, N-1, ..., 2.
  out.chain.resize(nBlocks);
  // With four blocks the shuffled chain is 1, 4, 3, 2, so chain order and file order differ.
  for (std::size_t i = 0; i < nBlocks; ++i)
    out.chain[i] = static_cast<std::uint16_t>(shuffle && i > 0 ? nBlocks - i + 1 : i + 1);

  FileCounts counts;
  counts.numRecords = static_cast<std::uint32_t>(records.size());
  counts.blocks = static_cast<std::uint16_t>(nBlocks);
  // These are the ends of the chain, not of the file: in the shuffled case of four blocks, the
  // last block is number 2.
  counts.firstBlock = nBlocks ? out.chain.front() : 0;
  counts.lastBlock = nBlocks ? out.chain.back() : 0;
  // Runs before the header size is read, because the callback may still change the header and the
  // block offsets start from its final length.
  finishHeader(header, counts);

  const std::size_t headerSize = header.size();
  out.bytes = std::move(header);
  out.bytes.resize(headerSize + nBlocks * blockSize, 0);
  out.placement.resize(records.size());
  for (std::size_t i = 0; i < nBlocks; ++i) {
    const std::size_t off = headerSize + (out.chain[i] - 1u) * blockSize;
    PutLe16(out.bytes, off, i + 1 < nBlocks ? out.chain[i + 1] : 0u);
    PutLe16(out.bytes, off + 2, i > 0 ? out.chain[i - 1] : 0u);
    const auto n = static_cast<std::int64_t>(out.recordCount[i]);
    // The offset of the last record from the first: 1900 for 20 records of 100 bytes and 0 for a
    // single one, which is why an empty block needs a negative value.
    const auto addDataSize = static_cast<std::int16_t>((n - 1) * recordSize);  // -recordSize: empty
    PutLe16(out.bytes, off + 4, static_cast<std::uint16_t>(addDataSize));
    for (std::size_t r = 0; r < out.recordCount[i]; ++r) {
      const std::size_t rec = out.firstRecord[i] + r;
      std::copy(records[rec].begin(), records[rec].end(),
                out.bytes.begin() + static_cast<std::ptrdiff_t>(off + 6 + r * recordSize));
      // Stored under the record's own index, with the physical block number and the slot counted
      // from 0, so shuffling does not affect the lookup.
      out.placement[rec] = {out.chain[i], static_cast<std::uint16_t>(r)};
    }
  }
  return out;
}

// Takes the leaf entries in their final order and does not sort them. With no entries the result
// is a header alone, with root and level count zero.
ByteVec BuildTree(std::uint8_t fileType, const std::vector<Column>& keyColumns, std::uint8_t blockCode,
                  std::vector<TreeEntry> level, const ByteVec& tableName, std::uint8_t sortByte,
                  const std::string& file) {
  std::uint32_t keyWidth = 0;
  for (const auto& c : keyColumns) keyWidth += c.width;
  // Three shorts follow the key: the child block, the record count and a zero.
  const std::uint32_t recordSize = keyWidth + 6;
  const std::size_t blockSize = std::size_t{blockCode} * 1024;
  const std::size_t per = (blockSize - 6) / recordSize;
  // With one entry per block a level would never get smaller than the one below, and the loop
  // would not end.
  if (per < 2) Fail(file + ": index entries of " + std::to_string(recordSize) + " bytes are too wide");

  // blocks[i] = entries of block i+1; levels built bottom-up, numbered in that order.
  std::vector<std::vector<TreeEntry>> blocks;
  std::vector<std::pair<std::size_t, std::size_t>> levelRange;  // [first, last) block index
  // Saved now because the loop replaces the level with its parents.
  std::size_t leafEntries = level.size();
  while (!level.empty()) {
    const std::size_t first = blocks.size();
    std::vector<TreeEntry> parent;
    for (std::size_t i = 0; i < level.size(); i += per) {
      std::vector<TreeEntry> blk(
          level.begin() + static_cast<std::ptrdiff_t>(i),
          level.begin() + static_cast<std::ptrdiff_t>(std::min(level.size(), i + per)));
      std::size_t sum = 0;
      for (const auto& e : blk) sum += e.count;
      blocks.push_back(std::move(blk));
      if (blocks.size() > 0xFFFF) Fail(file + ": more than 65535 blocks");
      // A parent entry takes the first key of its block, the block's number and the sum of its
      // counts. With 100 entries per block, 500 leaf entries fill blocks 1 to 5, and their five
      // parents fill block 6, the root.
      parent.push_back({blocks.back().front().key, static_cast<std::uint16_t>(blocks.size()), sum});
    }
    levelRange.emplace_back(first, blocks.size());
    if (parent.size() == 1) break;
    level = std::move(parent);
  }

  const std::size_t n = keyColumns.size();
  const std::size_t used = 0x58 + 2 * n + 4 + kTableNameLen;
  ByteVec h(RoundHeader(used), 0);
  FileCounts counts;
  counts.numRecords = static_cast<std::uint32_t>(leafEntries);
  counts.blocks = static_cast<std::uint16_t>(blocks.size());
  if (!blocks.empty()) {
    counts.firstBlock = 1;
    // The chain described by the header covers the leaf level only, so the last block is the last
    // leaf and not the root.
    counts.lastBlock = static_cast<std::uint16_t>(levelRange.front().second);
  }
  PutFixedPart(h, fileType, static_cast<std::uint16_t>(recordSize), blockCode, counts, sortByte);
  PutLe16(h, 0x1E, static_cast<std::uint32_t>(blocks.size()));  // the root is the last block
  h[0x20] = static_cast<std::uint8_t>(levelRange.size());
  PutLe16(h, 0x21, static_cast<std::uint32_t>(n));
  PutLe16(h, 0x51, static_cast<std::uint32_t>(used));
  std::size_t p = 0x58;
  for (const auto& c : keyColumns) {
    h[p++] = static_cast<std::uint8_t>(c.def.type);
    h[p++] = StoredSize(c.def);
  }
  p += 4;
  // A name that filled the whole area would leave no zero byte after it.
  if (tableName.size() >= kTableNameLen) Fail("table name too long for the header");
  std::copy(tableName.begin(), tableName.end(), h.begin() + static_cast<std::ptrdiff_t>(p));

  const std::size_t headerSize = h.size();
  h.resize(headerSize + blocks.size() * blockSize, 0);
  for (const auto& [first, last] : levelRange) {
    for (std::size_t b = first; b < last; ++b) {
      // Blocks of one level are chained to each other.
      const std::size_t off = headerSize + b * blockSize;
      // The index counts from 0 and block numbers from 1, so the next block is b + 2 and the
      // previous one is b. The links stop at the ends of the level.
      PutLe16(h, off, b + 1 < last ? static_cast<std::uint32_t>(b + 2) : 0u);
      PutLe16(h, off + 2, b > first ? static_cast<std::uint32_t>(b) : 0u);
      const auto cnt = static_cast<std::int64_t>(blocks[b].size());
      PutLe16(h, off + 4, static_cast<std::uint16_t>(static_cast<std::int16_t>((cnt - 1) * recordSize)));
      for (std::size_t e = 0; e < blocks[b].size(); ++e) {
        const std::size_t r = off + 6 + e * recordSize;
        const auto& entry = blocks[b][e];
        std::copy(entry.key.begin(), entry.key.end(), h.begin() + static_cast<std::ptrdiff_t>(r));
        PutFlippedShort(h, r + keyWidth, entry.child);
        // Counts are stored as shorts; an upper-level sum above 32767 is capped (tables that
        // large are not needed here, and no reader relies on these sums).
        PutFlippedShort(h, r + keyWidth + 2,
                        static_cast<std::int64_t>(std::min<std::size_t>(entry.count, 32767)));
        PutFlippedShort(h, r + keyWidth + 4, 0);
      }
    }
  }
  return h;
}

}  // namespace pmx::pxwriter::detail
