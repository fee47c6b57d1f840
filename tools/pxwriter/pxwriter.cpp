// Writes Paradox level-7 tables (.DB, .MB, .PX, .XGn/.YGn) the way the Windows database engine
// lays them out. The layout notes are in data/paradox/FORMAT.md; the few header bytes whose
// meaning is unknown are written as the engine's files show them or as zero (said where).
//
// The parts, each used only by those after it: byte_order.h (byte helpers), fields.h (widths
// and record layout), text_codec.h (code-page text; its system side in code_page_*.cpp),
// memo_store.h (.MB), values.h (stored bytes of a value), headers.h, blocks.h (data and tree
// blocks). This file puts a table together from them.
#include "tools/pxwriter/pxwriter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <utility>

#include "platform/ascii.h"
#include "tools/pxwriter/blocks.h"
#include "tools/pxwriter/byte_order.h"
#include "tools/pxwriter/fields.h"
#include "tools/pxwriter/headers.h"
#include "tools/pxwriter/memo_store.h"
#include "tools/pxwriter/text_codec.h"
#include "tools/pxwriter/values.h"

namespace pmx::pxwriter {

using detail::BlockFile;
using detail::BuildDataHeader;
using detail::BuildTree;
using detail::ByteVec;
using detail::Column;
using detail::Converter;
using detail::DataHeader;
using detail::EncodeContext;
using detail::EncodeValue;
using detail::Fail;
using detail::FieldWidth;
using detail::FileCounts;
using detail::IsBlob;
using detail::LayoutBlocks;
using detail::LayoutColumns;
using detail::MbBuilder;
using detail::PutFlippedInt;
using detail::PutFlippedShort;
using detail::SortOrderByte;
using detail::TreeEntry;
using detail::UpperCaseAlpha;
using detail::ValidateField;

// For the fixed-width types the size given here repeats the width; ValidateField checks size just
// for the types where it varies.
FieldDef Alpha(std::string name, std::uint8_t size) { return {std::move(name), FieldType::Alpha, size}; }
FieldDef Short(std::string name) { return {std::move(name), FieldType::Short, 2}; }
FieldDef Long(std::string name) { return {std::move(name), FieldType::Long, 4}; }
FieldDef AutoInc(std::string name) { return {std::move(name), FieldType::AutoInc, 4}; }
FieldDef Number(std::string name) { return {std::move(name), FieldType::Number, 8}; }
FieldDef Currency(std::string name) { return {std::move(name), FieldType::Currency, 8}; }
FieldDef Logical(std::string name) { return {std::move(name), FieldType::Logical, 1}; }
FieldDef Date(std::string name) { return {std::move(name), FieldType::Date, 4}; }
FieldDef Time(std::string name) { return {std::move(name), FieldType::Time, 4}; }
FieldDef Timestamp(std::string name) { return {std::move(name), FieldType::Timestamp, 8}; }
FieldDef Memo(std::string name, std::uint8_t size) { return {std::move(name), FieldType::Memo, size}; }
FieldDef FormattedMemo(std::string name, std::uint8_t size) {
  return {std::move(name), FieldType::FormattedMemo, size};
}
FieldDef Blob(std::string name, std::uint8_t size) { return {std::move(name), FieldType::Blob, size}; }
// For BCD the size member carries the number of decimals, not a width.
FieldDef Bcd(std::string name, std::uint8_t decimals) { return {std::move(name), FieldType::Bcd, decimals}; }
FieldDef Bytes(std::string name, std::uint8_t size) { return {std::move(name), FieldType::Bytes, size}; }

std::int32_t DayNumberOf(int year, unsigned month, unsigned day) {
  const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{month},
                                        std::chrono::day{day}};
  // ok() rejects days the calendar lacks, such as 30 February; the year is limited separately
  // because chrono accepts years outside 1..9999.
  if (year < 1 || year > 9999 || !ymd.ok())
    Fail("invalid date " + std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day));
  // 719163 = the day number of 1970-01-01.
  return static_cast<std::int32_t>(std::chrono::sys_days{ymd}.time_since_epoch().count() + 719163);
}

std::vector<std::uint8_t> EncodeScalar(const FieldDef& field, const Value& value, std::uint16_t codePage) {
  ValidateField(field);
  const Converter conv(codePage);
  // A lone value belongs to no table, so the context has neither a memo builder nor an
  // auto-increment counter.
  EncodeContext ctx{&conv, codePage, nullptr, nullptr, "value"};
  const Column col{field, FieldWidth(field), 0};
  ByteVec out(col.width, 0);
  EncodeValue(out.data(), col, value, ctx);
  return out;
}

// Builds the files in memory in the order their data depends on each other: encoded records,
// stored order, data blocks, then the indexes, which need to know the block each record ended up
// in. A problem found on the way throws, so the caller never gets a partial set.
TableFiles BuildTable(const TableSpec& spec, const std::vector<Row>& rows) {
  const std::string& T = spec.name;
  if (T.empty()) Fail("the table has no name");
  if (spec.fields.empty() || spec.fields.size() > 255) Fail(T + ": a table needs 1..255 fields");
  const std::uint8_t bc = spec.blockSizeCode;
  if (bc != 1 && bc != 2 && bc != 4 && bc != 8 && bc != 16 && bc != 32)
    Fail(T + ": block size code " + std::to_string(bc) + " (KiB) is not 1, 2, 4, 8, 16 or 32");
  if (spec.keyFields > spec.fields.size()) Fail(T + ": more key fields than fields");
  if (spec.sortOrderId.empty() || spec.sortOrderId.size() > 20) Fail(T + ": bad sort order id");

  std::uint32_t recordSize = 0;
  std::vector<Column> cols;
  // LayoutColumns knows the field but not the table, so its message is thrown again with the table
  // name in front.
  try {
    cols = LayoutColumns(spec.fields, recordSize);
  } catch (const WriteError& e) {
    Fail(T + ": " + e.what());
  }
  // The header stores the record size in 16 bits, and the cast further down relies on this check.
  if (recordSize > 0xFFFF) Fail(T + ": records of " + std::to_string(recordSize) + " bytes are too long");
  for (std::size_t i = 0; i < cols.size(); ++i) {
    // Compared without regard to case because index definitions look their fields up the same way;
    // two matches would make that lookup ambiguous.
    for (std::size_t j = 0; j < i; ++j)
      if (platform::AsciiEqualsNoCase(cols[i].def.name, cols[j].def.name))
        Fail(T + ": field name \"" + cols[i].def.name + "\" appears twice");
    if (i < spec.keyFields && IsBlob(cols[i].def.type))
      Fail(T + ": key field \"" + cols[i].def.name + "\" cannot be a memo or blob");
  }
  const bool hasBlob =
      std::any_of(cols.begin(), cols.end(), [](const Column& c) { return IsBlob(c.def.type); });
  // A lambda called on the spot, so that conv can be const and a failure to open the code page
  // still gets the table name.
  const auto conv = [&] {
    try {
      return std::make_unique<const Converter>(spec.codePage);
    } catch (const WriteError& e) {
      Fail(T + ": " + e.what());
    }
  }();
  const std::size_t blockSize = std::size_t{bc} * 1024;
  // Key fields are the leading columns and lie without gaps from offset 0, so the end of the last
  // one is the key length: Long plus Alpha 10 gives 14. It is 0 for a table without a key.
  const std::size_t keyBytes =
      spec.keyFields ? cols[spec.keyFields - 1].offset + cols[spec.keyFields - 1].width : 0;

  // Records, in the order given.
  MbBuilder mb;
  // One counter for the whole table, passed by pointer into each row's context. Rows are encoded
  // before sorting, so the counter and the memo file see them in the caller's order.
  std::int64_t autoInc = 0;
  std::vector<ByteVec> records;
  records.reserve(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    const std::string where = T + ", row " + std::to_string(r);
    // Checked before encoding because the loop below reads row[f] for each column.
    if (row.size() != cols.size())
      Fail(where + ": " + std::to_string(row.size()) + " values for " + std::to_string(cols.size()) +
           " fields");
    ByteVec rec(recordSize, 0);
    EncodeContext ctx{conv.get(), spec.codePage, hasBlob ? &mb : nullptr, &autoInc, where};
    for (std::size_t f = 0; f < cols.size(); ++f)
      EncodeValue(rec.data() + cols[f].offset, cols[f], row[f], ctx);
    records.push_back(std::move(rec));
  }
  // The counter is 64 bits wide so that passing the limit of a 4-byte field can be noticed here
  // rather than wrap.
  if (autoInc > INT32_MAX) Fail(T + ": auto-increment values run past 2147483647");

  // Stored order: keyed tables in key order (the stored bytes compare like the values).
  std::vector<std::size_t> order(records.size());
  // Row indexes are sorted instead of the records, so the duplicate-key message can still name the
  // caller's row numbers.
  std::iota(order.begin(), order.end(), std::size_t{0});
  // A plain byte comparison orders signed numbers correctly thanks to the flipped sign bit: as
  // Shorts, -1 is stored as 7F FF, 0 as 80 00 and 1 as 80 01.
  const auto keyLess = [&](std::size_t a, std::size_t b) {
    return std::memcmp(records[a].data(), records[b].data(), keyBytes) < 0;
  };
  if (spec.keyFields) {
    std::stable_sort(order.begin(), order.end(), keyLess);
    // After sorting, equal keys are neighbours, so comparing each row with the one before it finds
    // every duplicate; "not less" can then only mean equal.
    for (std::size_t i = 1; i < order.size(); ++i)
      if (!keyLess(order[i - 1], order[i]))
        Fail(T + ": rows " + std::to_string(order[i - 1]) + " and " + std::to_string(order[i]) +
             " have the same primary key");
  }
  std::vector<ByteVec> stored;
  stored.reserve(records.size());
  // The records are moved, not copied. From here on a record is addressed by its position in
  // stored, which is also what the block layout's indexes refer to.
  for (const auto i : order) stored.push_back(std::move(records[i]));
  records.clear();

  std::vector<ByteVec> names;
  for (const auto& c : cols)
    names.push_back(conv->Encode(c.def.name, T + ": field name \"" + c.def.name + "\""));
  const std::string baseName = spec.storedTableName.empty() ? T + ".DB" : spec.storedTableName;

  DataHeader dh;
  // Type 0 marks a table with a primary key, type 2 one without.
  dh.fileType = spec.keyFields ? 0 : 2;
  dh.recordSize = static_cast<std::uint16_t>(recordSize);
  dh.blockCode = bc;
  dh.columns = cols;
  dh.names = names;
  for (std::size_t i = 0; i < cols.size(); ++i) dh.fieldNumbers.push_back(static_cast<std::uint16_t>(i + 1));
  dh.keyFields = static_cast<std::uint16_t>(spec.keyFields);
  // The header field is unsigned, so a negative counter is stored as 0 and does not turn into a
  // huge number.
  dh.autoInc = static_cast<std::uint32_t>(std::max<std::int64_t>(autoInc, 0));
  dh.tableName = conv->Encode(baseName, T + ": table name");
  dh.sortOrderId = spec.sortOrderId;
  dh.codePage = spec.codePage;
  dh.updateTime = spec.updateTime;
  // Built with zero counts at first, because the counts are known only after the blocks are laid
  // out. They sit in fixed-width fields, so building the header again does not change its size.
  ByteVec dbHeader = BuildDataHeader(dh);
  // Captures dh by reference and sets its counts; the other members must stay as they are until
  // the layout is done, or the rebuilt header could differ in size.
  const auto finishDb = [&](ByteVec& h, const FileCounts& c) {
    dh.counts = c;
    h = BuildDataHeader(dh);
  };
  BlockFile db =
      LayoutBlocks(std::move(dbHeader), stored, dh.recordSize, blockSize, spec.layout.maxRecordsPerBlock,
                   spec.layout.shuffleChain, spec.layout.emptyBlockInChain, finishDb, T + ".DB");

  TableFiles files;
  files[T + ".DB"] = std::move(db.bytes);
  // Depends on the field types, not the values: a table with a memo column and no rows still gets
  // an .MB file of one 4096-byte header block. Finish empties the builder, so it has to come after
  // the last encoded row.
  if (hasBlob) files[T + ".MB"] = mb.Finish();

  const std::uint8_t sortByte = SortOrderByte(spec.sortOrderId);
  // Tree files use the table's block size up to 4 KiB: code 2 stays 2, code 16 becomes 4.
  const std::uint8_t treeCode = std::min<std::uint8_t>(bc, 4);
  if (spec.keyFields) {
    std::vector<TreeEntry> leaves;
    for (std::size_t i = 0; i < db.chain.size(); ++i) {
      // A block without records has no first key to offer, and its firstRecord is not a usable
      // index into stored.
      if (db.recordCount[i] == 0) continue;
      const auto& first = stored[db.firstRecord[i]];
      // One leaf entry per data block: the key of its first record, its physical number and its
      // record count. Going through the chain keeps the keys ascending even when the physical
      // numbers are shuffled.
      leaves.push_back({ByteVec(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(keyBytes)),
                        db.chain[i], db.recordCount[i]});
    }
    const std::vector<Column> keyCols(cols.begin(),
                                      cols.begin() + static_cast<std::ptrdiff_t>(spec.keyFields));
    files[T + ".PX"] =
        BuildTree(1, keyCols, treeCode, std::move(leaves), conv->Encode(T + ".PX", T), sortByte, T + ".PX");
  }

  // Secondary indexes.
  for (std::size_t ix = 0; ix < spec.indexes.size(); ++ix) {
    const IndexSpec& is = spec.indexes[ix];
    const std::string xName = T + ".XG" + std::to_string(ix);
    const std::string yName = T + ".YG" + std::to_string(ix);
    if (is.name.empty()) Fail(xName + ": the index has no name");
    if (is.fields.empty()) Fail(xName + ": index \"" + is.name + "\" has no fields");
    std::vector<std::size_t> fieldIdx;
    // Resolves the names to zero-based column positions in the order the index lists them, which
    // decides the sort priority.
    for (const auto& fname : is.fields) {
      const auto it = std::find_if(cols.begin(), cols.end(), [&](const Column& c) {
        return platform::AsciiEqualsNoCase(c.def.name, fname);
      });
      if (it == cols.end()) Fail(xName + ": index \"" + is.name + "\" names unknown field \"" + fname + "\"");
      if (IsBlob(it->def.type)) Fail(xName + ": memo field \"" + fname + "\" cannot be indexed");
      fieldIdx.push_back(static_cast<std::size_t>(it - cols.begin()));
    }
    // X columns: index fields, then the PK fields + Blk Num (keyed base) or
    // Tup No + Blk Num + Tup Offset (non-keyed base).
    std::vector<FieldDef> xDefs;
    std::vector<std::uint16_t> xNumbers;
    for (const auto f : fieldIdx) {
      xDefs.push_back(cols[f].def);
      xNumbers.push_back(static_cast<std::uint16_t>(f + 1));
    }
    const bool keyedBase = spec.keyFields > 0;
    if (keyedBase) {
      for (std::size_t k = 0; k < spec.keyFields; ++k) xDefs.push_back(cols[k].def);
      xDefs.push_back(Short("Blk Num"));
    } else {
      xDefs.push_back(Long("Tup No"));
      xDefs.push_back(Short("Blk Num"));
      xDefs.push_back(Short("Tup Offset"));
    }
    // The columns after the index fields are numbered by their position in the index record. An
    // index on field 5 of a table with two key fields gets 5, 2, 3, 4.
    while (xNumbers.size() < xDefs.size())
      xNumbers.push_back(static_cast<std::uint16_t>(xNumbers.size() + 1));
    std::uint32_t xRecordSize = 0;
    const std::vector<Column> xCols = LayoutColumns(xDefs, xRecordSize);
    const std::size_t m = fieldIdx.size();
    // With a keyed table the key is the index fields plus the primary key, which keeps entries
    // distinct when indexed values repeat; Blk Num stays outside it. Without a key it runs through
    // Tup No and Blk Num and leaves out Tup Offset.
    const std::size_t xKeyFields = keyedBase ? m + spec.keyFields : m + 2;
    const std::size_t xKeyBytes = xCols[xKeyFields - 1].offset + xCols[xKeyFields - 1].width;

    std::vector<ByteVec> entries;
    std::size_t nBlocks = db.chain.size();
    for (std::size_t s = 0; s < stored.size(); ++s) {
      const ByteVec& rec = stored[s];
      ByteVec e(xRecordSize, 0);
      for (std::size_t j = 0; j < m; ++j) {
        const Column& c = cols[fieldIdx[j]];
        // The index column was made from the same field definition, so the width matches and the
        // encoded bytes can be copied as they are.
        std::copy_n(rec.begin() + c.offset, c.width, e.begin() + xCols[j].offset);
        // Changes the entry's copy and leaves the table record alone. It happens before the sort,
        // so entries are ordered by their upper-case form.
        if (is.caseInsensitive && c.def.type == FieldType::Alpha)
          UpperCaseAlpha(e.data() + xCols[j].offset, c.width, spec.codePage);
      }
      std::int64_t blk = db.placement[s].block;
      // Deliberate damage on request: each hint moves to the next block and wraps round, so with
      // three blocks 1 becomes 2 and 3 becomes 1. With a single block the hint is raised by one
      // instead, since wrapping would give the right number again.
      if (is.fault == IndexFault::WrongBlockHints)
        blk = nBlocks > 1 ? blk % static_cast<std::int64_t>(nBlocks) + 1 : blk + 1;
      if (keyedBase) {
        // The primary key is contiguous at the start of the record and its columns follow one
        // another in the entry too, so a single copy moves the whole key.
        std::copy_n(rec.begin(), keyBytes, e.begin() + xCols[m].offset);
        PutFlippedShort(e, xCols.back().offset, blk);
      } else {
        // Tup No: the 1-based record number in stored order; Tup Offset: the record's position
        // in its block (the meaning of both is not confirmed by an engine-written sample).
        PutFlippedInt(e.data() + xCols[m].offset, static_cast<std::int64_t>(s + 1), 4);
        // Block and offset are stored as user data, big-endian with the sign bit flipped, because
        // they are ordinary Short columns of the index table.
        PutFlippedShort(e, xCols[m + 1].offset, blk);
        PutFlippedShort(e, xCols[m + 2].offset, db.placement[s].slot);
      }
      entries.push_back(std::move(e));
    }
    // Sorts by the key part alone; the bytes after it do not influence the order.
    std::stable_sort(entries.begin(), entries.end(), [&](const ByteVec& a, const ByteVec& b) {
      return std::memcmp(a.data(), b.data(), xKeyBytes) < 0;
    });
    // Both faults are applied after sorting and before the layout, so the block counts, the header
    // and the .YGn tree are built from the altered list.
    if (is.fault == IndexFault::ReversedEntries) std::reverse(entries.begin(), entries.end());
    if (is.fault == IndexFault::MissingLastEntry && !entries.empty()) entries.pop_back();

    DataHeader xh;
    xh.fileType = keyedBase ? 8 : 6;  // indexes of non-keyed tables are not maintained
    xh.recordSize = static_cast<std::uint16_t>(xRecordSize);
    xh.blockCode = bc;
    xh.columns = xCols;
    // The index fields reuse the names already encoded for the table; the appended columns are
    // encoded here, including the key fields that appear a second time.
    for (std::size_t j = 0; j < xCols.size(); ++j)
      xh.names.push_back(j < m ? names[fieldIdx[j]] : conv->Encode(xCols[j].def.name, xName));
    xh.fieldNumbers = xNumbers;
    xh.keyFields = static_cast<std::uint16_t>(xKeyFields);
    xh.autoInc = dh.autoInc;
    // One byte is enough, as a table has at most 255 fields. For an index over several fields this
    // is the number of the first.
    xh.indexFieldNumber = static_cast<std::uint8_t>(fieldIdx.front() + 1);
    xh.indexFlags = is.caseInsensitive ? 0x01 : 0x00;
    xh.indexName = conv->Encode(is.name, xName + ": index name");
    xh.tableName = conv->Encode(xName, xName);
    xh.sortOrderId = spec.sortOrderId;
    xh.codePage = spec.codePage;
    xh.updateTime = spec.updateTime;
    ByteVec xHeader = BuildDataHeader(xh);
    // Same scheme as for the table: xh must keep its other members until the blocks are laid out.
    const auto finishX = [&](ByteVec& h, const FileCounts& c) {
      xh.counts = c;
      h = BuildDataHeader(xh);
    };
    // The shuffled chain and the extra empty block are options of the data file; both are switched
    // off for the index.
    BlockFile x = LayoutBlocks(std::move(xHeader), entries, xh.recordSize, blockSize,
                               spec.layout.maxIndexEntriesPerBlock, false, false, finishX, xName);
    files[xName] = std::move(x.bytes);

    std::vector<TreeEntry> leaves;
    for (std::size_t i = 0; i < x.chain.size(); ++i) {
      const auto& first = entries[x.firstRecord[i]];
      // The chain entry is the block number inside the .XGn file, so this tree leads to index
      // blocks and not to blocks of the table.
      leaves.push_back({ByteVec(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(xKeyBytes)),
                        x.chain[i], x.recordCount[i]});
    }
    // The tree sees just the key columns of the index, matching the xKeyBytes cut from each first
    // entry.
    const std::vector<Column> yCols(xCols.begin(), xCols.begin() + static_cast<std::ptrdiff_t>(xKeyFields));
    files[yName] =
        BuildTree(7, yCols, treeCode, std::move(leaves), conv->Encode(yName, yName), sortByte, yName);
  }
  return files;
}

std::vector<std::filesystem::path> WriteTable(const std::filesystem::path& folder, const TableSpec& spec,
                                              const std::vector<Row>& rows) {
  std::error_code ec;
  // The error_code form does not throw, so a missing or unreadable folder ends in the WriteError
  // below.
  if (!std::filesystem::is_directory(folder, ec))
    Fail("cannot write table " + spec.name + ": \"" + folder.string() + "\" is not a folder");
  // The files are complete in memory before the first one is opened, so a bad specification or row
  // leaves the folder untouched. A disk error in the loop can still leave earlier files behind.
  const TableFiles files = BuildTable(spec, rows);
  std::vector<std::filesystem::path> written;
  for (const auto& [name, bytes] : files) {
    const auto path = folder / name;
    // An existing file of the same name is emptied and replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) Fail("cannot create \"" + path.string() + "\"");
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed explicitly because buffered bytes may reach the disk only now; the test after it
    // therefore covers both the write and the flush.
    out.close();
    if (!out) Fail("cannot write \"" + path.string() + "\"");
    written.push_back(path);
  }
  return written;
}

}  // namespace pmx::pxwriter
