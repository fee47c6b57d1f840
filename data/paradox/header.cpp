// The file header (§ "Header" of FORMAT.md) and the data-block chain (§ "Data blocks").
#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "data/paradox/bytes.h"
#include "data/paradox/field_kinds.h"
#include "data/paradox/internal.h"
#include "platform/ascii.h"
#include "platform/memory.h"

namespace pmx::paradox::detail {

namespace {

// The level differences of the header, as data. Index: [level class][has field names].
// Level classes: 0 = 3.x (version 3, 4), 1 = 4.x / 5.x (5..11), 2 = 7.x (12 and later).
constexpr std::array<std::array<LevelLayout, 2>, 3> kLayouts{{
    {{{"3.x index", false, 0x58, 79, false, false}, {"3.x", false, 0x58, 79, true, false}}},
    {{{"4.x/5.x index", false, 0x58, 79, false, false}, {"4.x/5.x", true, 0x78, 79, true, true}}},
    {{{"7.x index", false, 0x58, 261, false, false}, {"7.x", true, 0x78, 261, true, true}}},
}};

// The language driver name says which code page an old header meant when it stores none.
std::uint16_t CodePageHint(const std::string& sortOrderId) noexcept {
  struct Hint {
    const char* id;
    std::uint16_t cp;
  };
  static constexpr Hint hints[] = {{"ascii", 437},     {"intl", 437},      {"intl850", 850},
                                   {"ANSIINTL", 1252}, {"ANSII850", 1252}, {"DBWINUS0", 1252},
                                   {"DBWINWE0", 1252}, {"cyrr", 866},      {"china", 936}};
  // The comparison ignores ASCII case and the first match wins, so "INTL850" gives 850. A result
  // of 0 means no hint, and ParseHeader then goes on to the caller's fallback code page.
  for (const Hint& h : hints)
    if (platform::AsciiEqualsNoCase(sortOrderId, h.id)) return h.cp;
  return 0;
}

}  // namespace

// The version picks the row and the presence of field names the column: version 4 takes row 0, 11
// row 1, 12 and above row 2. A keyed table of version 7 thus gets the "4.x/5.x" layout, a primary
// index of version 7 the "4.x/5.x index" one.
const LevelLayout& LayoutFor(const FileKind& kind, std::uint8_t fileVersionId) noexcept {
  const std::size_t level = fileVersionId < 5 ? 0 : fileVersionId < 12 ? 1 : 2;
  return kLayouts[level][kind.fieldNames ? 1 : 0];
}

// Looks at the type byte alone, so a caller can sort files without parsing them. A file under 88
// bytes, a failed read and an unknown type all give nullptr. ApplyIndexOrder therefore also looks
// at the file name before it skips such a file, so that a damaged index is still reported.
const FileKind* PeekFileKind(const ByteSource& src) noexcept {
  try {
    if (src.size() < 0x58) return nullptr;
    std::uint8_t b[1];
    src.Read(4, b);
    return FileKindOf(b[0]);
  } catch (...) {
    return nullptr;
  }
}

// Fills `out` with the header, kind, fields and warnings, and must succeed before WalkBlocks runs
// on the same `out`, which divides by the sizes checked here. Contradictions that make the layout
// unusable throw FormatError and can leave `out` partly filled; milder ones become warnings.
void ParseHeader(const ByteSource& src, FileRole role, const OpenOptions& options, TextDecoder& decoder,
                 ParsedFile& out) {
  const std::string& file = src.name();
  out.fileName = file;
  const std::uint64_t fileSize = src.size();
  if (fileSize < 0x58) {
    throw FormatError(
        file, "header", 0,
        "the file (" + std::to_string(fileSize) + " bytes) is too short for a table header (88 bytes)");
  }
  std::array<std::uint8_t, 0x58> fixed{};
  src.Read(0, fixed);
  const ByteView fv(fixed, file, 0, "header");
  Header& h = out.header;
  h.headerSize = fv.le16(0x02, "headerSize");
  // The fixed fields read below end before 0x58, so this lower limit keeps them inside
  // headerBytes.
  if (h.headerSize < 0x58)
    fv.Fail(0x02, "headerSize", "header size " + std::to_string(h.headerSize) + " is too small");
  if (h.headerSize > fileSize) {
    fv.Fail(0x02, "headerSize",
            "header size " + std::to_string(h.headerSize) + " runs past the end of the file (" +
                std::to_string(fileSize) + " bytes)");
  }
  out.headerBytes.resize(h.headerSize);  // bounded by the file size just checked (and by 65535)
  src.Read(0, out.headerBytes);
  const ByteView v(out.headerBytes, file, 0, "header");

  h.recordSize = v.le16(0x00, "recordSize");
  h.fileType = v.u8(0x04, "fileType");
  h.maxTableSize = v.u8(0x05, "maxTableSize");
  h.numRecords = v.le32(0x06, "numRecords");
  h.usedBlocks = v.le16(0x0A, "usedBlocks");
  h.fileBlocks = v.le16(0x0C, "fileBlocks");
  h.firstBlock = v.le16(0x0E, "firstBlock");
  h.lastBlock = v.le16(0x10, "lastBlock");
  h.modifiedFlags1 = v.u8(0x14, "modifiedFlags1");
  h.indexFieldNumber = v.u8(0x15, "indexFieldNumber");
  h.numFields = v.le16(0x21, "numFields");
  h.primaryKeyFields = v.le16(0x23, "primaryKeyFields");
  h.encryption1 = v.le32(0x25, "encryption1");
  h.sortOrder = v.u8(0x29, "sortOrder");
  h.modifiedFlags2 = v.u8(0x2A, "modifiedFlags2");
  h.fileVersionId = v.u8(0x39, "fileVersionID");
  h.autoInc = v.le32(0x49, "autoInc");
  h.firstFreeBlock = v.le16(0x4D, "firstFreeBlock");
  h.indexUpdateRequired = v.u8(0x4F, "indexUpdateRequired");
  h.realHeaderSize = v.le16(0x51, "realHeaderSize");
  h.indexFlags = v.u8(0x55, "indexFlags");

  // The caller states the role it expects: a file of type 5 (an index) is refused when opened as a
  // table, although the type itself is known. This must come before LayoutFor, which dereferences
  // the kind.
  out.kind = FileKindOf(h.fileType);
  if (out.kind == nullptr || out.kind->role != role) {
    v.Fail(0x04, "fileType", "file type " + std::to_string(h.fileType) + " is not expected here");
  }
  // The code counts KiB: 2 gives blocks of 2048 bytes, 32 gives 32768. The lower limit also keeps
  // WalkBlocks from dividing by a block size of 0.
  if (h.maxTableSize < 1 || h.maxTableSize > 32) {
    v.Fail(0x05, "maxTableSize", "block size code " + std::to_string(h.maxTableSize) + " is outside 1..32");
  }
  h.blockSize = std::uint32_t{h.maxTableSize} * 1024u;
  if (h.fileVersionId < 3 || h.fileVersionId > 15) {
    v.Fail(0x39, "fileVersionID",
           "file version " + std::to_string(h.fileVersionId) + " is not a Paradox version");
  }
  if (h.fileVersionId > 12) {
    out.warnings.push_back("file version " + std::to_string(h.fileVersionId) +
                           " is newer than 12; read as 12");
  }
  if (h.numFields < 1 || h.numFields > 255) {
    v.Fail(0x21, "numFields", "field count " + std::to_string(h.numFields) + " is outside 1..255");
  }
  // WalkBlocks divides by the record size to count the rows of a block.
  if (h.recordSize == 0) v.Fail(0x00, "recordSize", "record size is 0");

  const LevelLayout& layout = LayoutFor(*out.kind, h.fileVersionId);
  h.hasExtension = layout.extension;
  bool encrypted = h.encryption1 != 0;
  if (layout.extension) {
    // A header of just 88 bytes passes the size checks above, yet has no room for the extension at
    // 0x58..0x77.
    v.Need(0x58, 0x20, "header extension");
    h.encryption2 = v.le32(0x5C, "encryption2");
    h.fileUpdateTime = v.le32(0x60, "fileUpdateTime");
    h.dosCodePage = v.le16(0x6A, "dosCodePage");
    // Files of 4.0 and later carry a constant at 0x25 and the real value at 0x5C.
    encrypted = h.encryption1 == 0xFF00FF00u ? h.encryption2 != 0 : h.encryption1 != 0;
  }
  if (encrypted) {
    throw FormatError(file, "encryption", layout.extension ? 0x5C : 0x25,
                      "the table is encrypted; encrypted tables are not supported");
  }

  // Variable part: field info, table-name pointer, field-name pointers, table name, field names,
  // field numbers, sort order id, index name.
  const std::size_t n = h.numFields;
  // `pos` walks the variable part, and each section starts where the one before it ended. With 3
  // fields in a 4.x table, field info starts at 120 and ends at 126, the two pointer groups take 4
  // and 12 bytes, the table name starts at 142 and the first field name at 221.
  std::size_t pos = layout.fieldInfoAt;
  v.Need(pos, 2 * n, "field info");
  std::vector<std::pair<std::uint8_t, std::uint8_t>> info(n);
  for (std::size_t i = 0; i < n; ++i)
    info[i] = {v.u8(pos + 2 * i, "field type"), v.u8(pos + 2 * i + 1, "field size")};
  pos += 2 * n + 4;  // the table-name pointer is a memory address of the writer
  if (layout.fieldNames) pos += 4 * n;
  const auto tableName = v.sub(pos, layout.tableNameLength, "table name");
  pos += layout.tableNameLength;

  // Names need the code page, which the extension gave; the sort order id comes later, so an
  // unknown page is settled after it has been read.
  std::vector<std::span<const std::uint8_t>> rawNames(n);
  if (layout.fieldNames) {
    // Names are zero-terminated and lie back to back, so reading one moves `pos` to the next. The
    // spans are kept undecoded until a code page has been selected.
    for (std::size_t i = 0; i < n; ++i) rawNames[i] = v.cstr(pos, "field name", pos);
  }
  if (layout.fieldNumbersAndSortOrder) {
    // The stored value counts from 0x58, so 200 means offset 288, and 0 states nothing. On a
    // mismatch the position reached by walking the names is used.
    const std::size_t expectedAt = 0x58u + v.le16(0x66, "hiFieldIDinfo");
    if (v.le16(0x66, "hiFieldIDinfo") != 0 && expectedAt != pos) {
      out.warnings.push_back("field numbers found at offset " + Hex(pos) + ", the header says " +
                             Hex(expectedAt));
    }
    v.Need(pos, 2 * n, "field numbers");
    // Layouts without this section leave the vector empty, and DbFieldNumber then falls back on
    // indexFieldNumber. In an index file the low 15 bits name the table's field and bit 0x8000
    // marks it as descending, so the raw values are kept.
    h.fieldNumbers.resize(n);
    for (std::size_t i = 0; i < n; ++i) h.fieldNumbers[i] = v.le16(pos + 2 * i, "field number");
    pos += 2 * n;
    const auto sortId = v.cstr(pos, "sort order id", pos);
    h.sortOrderId.assign(sortId.begin(), sortId.end());
    if (out.kind->named) {
      const auto name = v.cstr(pos, "index name", pos);
      h.indexName.assign(name.begin(), name.end());  // decoded below
    }
    if (h.realHeaderSize != 0 && h.realHeaderSize != pos) {
      out.warnings.push_back("header strings end at offset " + Hex(pos) + ", the header says " +
                             Hex(h.realHeaderSize));
    }
  }

  // 0 means "not known" at each step: the caller's override beats the header's page, which beats
  // the hint, which beats the fallback. With no override and no stored page, the sort order id
  // "cyrr" leads to 866.
  std::uint16_t wanted = options.codePageOverride;
  if (wanted == 0) wanted = h.dosCodePage;
  if (wanted == 0) wanted = CodePageHint(h.sortOrderId);
  if (wanted == 0) wanted = options.fallbackCodePage;
  const std::uint16_t used = decoder.Select(wanted, options.fallbackCodePage);
  if (used != wanted) {
    out.warnings.push_back("code page " + std::to_string(wanted) +
                           " cannot be converted; text read as code page " + std::to_string(used));
  }

  // The table name sits in a fixed-length area, so what follows its first zero byte is dropped.
  // Without a zero the whole area is the name.
  auto upTo0 = [](std::span<const std::uint8_t> b) {
    auto end = std::find(b.begin(), b.end(), std::uint8_t{0});
    return b.first(static_cast<std::size_t>(end - b.begin()));
  };
  h.tableName = decoder.Decode(upTo0(tableName));
  if (!h.indexName.empty()) {
    const std::string raw = h.indexName;
    h.indexName = decoder.Decode(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
  }

  out.fields.resize(n);
  std::uint32_t offset = 0;
  // Offsets are running sums of the widths. Alpha of size 10, Long and BCD with 2 decimal places
  // start at 0, 10 and 14 and make a record of 31 bytes, because BCD takes 17 bytes whatever size
  // is stated.
  for (std::size_t i = 0; i < n; ++i) {
    Field& f = out.fields[i];
    const FieldKind* rule = FieldKindOfCode(info[i].first);
    const std::size_t at = layout.fieldInfoAt + 2 * i;
    if (rule == nullptr) {
      v.Fail(at, "field type",
             "field " + std::to_string(i + 1) + " has the unknown type code " + Hex(info[i].first));
    }
    if (info[i].second < rule->minSize || info[i].second > rule->maxSize) {
      v.Fail(at + 1, "field size",
             "field " + std::to_string(i + 1) + " of type " + std::string(1, rule->letter) +
                 " has the impossible size " + std::to_string(info[i].second));
    }
    f.type = rule->type;
    f.size = info[i].second;
    f.width = RecordWidth(*rule, f.size);
    f.offset = offset;
    offset += f.width;
    f.name = layout.fieldNames ? decoder.Decode(rawNames[i]) : std::string{};
  }
  // Cells are later cut out of the record buffer as row * recordSize + offset. Equality here keeps
  // each field inside its own row.
  if (offset != h.recordSize) {
    v.Fail(0x00, "recordSize",
           "the field sizes add up to " + std::to_string(offset) + " bytes but the record size is " +
               std::to_string(h.recordSize));
  }
  // The key is made of the leading fields, and the index code walks them by this count, so a
  // larger one would run past `fields`.
  if (h.primaryKeyFields > n) {
    v.Fail(0x23, "primaryKeyFields",
           "key field count " + std::to_string(h.primaryKeyFields) + " exceeds the field count " +
               std::to_string(n));
  }
  if (h.modifiedFlags1 != 0 || h.modifiedFlags2 != 0)
    out.warnings.push_back("the table is marked as needing a rebuild");
  if (h.indexUpdateRequired != 0) out.warnings.push_back("the table is marked as needing an index update");
}

namespace {

// Reads of a table's data blocks through a window of up to 64 KiB of the file: the chain mostly
// runs through the file in order, so that one read serves many blocks. A range must lie inside
// the file.
class BlockReader {
 public:
  explicit BlockReader(const ByteSource& src) : src_(src), size_(src.size()) {}
  void Read(std::uint64_t offset, std::span<std::uint8_t> dst) {
    constexpr std::uint64_t kWindow = 64 * 1024;
    // A request larger than the window goes straight to the source and leaves the cached window as
    // it was.
    if (dst.size() > kWindow) {
      src_.Read(offset, dst);
      return;
    }
    // A range that is not wholly inside the window reloads it from the requested offset. With
    // bytes 0..65535 cached, 100 bytes at 65500 start a new window at 65500. The subtraction below
    // would wrap for an offset past the end of the file, hence the rule that ranges lie inside it.
    if (offset < start_ || offset + dst.size() > start_ + window_.size()) {
      window_.resize(static_cast<std::size_t>(std::min(kWindow, size_ - offset)));
      src_.Read(offset, window_);
      start_ = offset;
    }
    if (!dst.empty()) std::memcpy(dst.data(), window_.data() + (offset - start_), dst.size());
  }

 private:
  const ByteSource& src_;
  const std::uint64_t size_;
  std::uint64_t start_ = 0;
  std::vector<std::uint8_t> window_;
};

}  // namespace

// Follows the "next block" links from firstBlock and appends the rows to `out.records` in chain
// order, which need not be file order. A broken link or block throws FormatError; totals that
// disagree with the header are reported as findings and the rows are kept.
void WalkBlocks(const ByteSource& src, ParsedFile& out) {
  const Header& h = out.header;
  const std::string& file = out.fileName;
  const std::uint64_t fileSize = src.size();
  const std::uint64_t dataBytes = fileSize - h.headerSize;  // headerSize <= fileSize was checked
  // The last block may be short (a truncated copy, an old writer): count it if it has begun.
  const std::uint64_t physicalBlocks =
      std::min<std::uint64_t>((dataBytes + h.blockSize - 1) / h.blockSize, 65535);
  // Block numbers start at 1 and 0 ends the chain, so slot 0 stays unused.
  std::vector<bool> visited(physicalBlocks + 1, false);
  const std::size_t rs = h.recordSize;
  // Six bytes go to the block header: a 2048-byte block holds 65 records of 31 bytes. The result
  // is 0 when a record is larger than a block, and any block claiming rows is then refused.
  const std::size_t maxPerBlock = (h.blockSize - 6) / rs;
  // Room for the records the header counts, as far as the file can hold them.
  out.records.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(dataBytes, std::uint64_t{h.numRecords} * rs)));
  platform::PreferLargePages(out.records.data(), out.records.capacity());
  BlockReader reader(src);

  std::uint16_t b = h.firstBlock;
  std::uint16_t previous = 0;
  while (b != 0) {
    const auto blockLabel = [&b] { return "data block " + std::to_string(b); };
    if (b > physicalBlocks) {
      throw FormatError(
          file, "data block", FormatError::npos,
          blockLabel() +
              (previous == 0 ? " (first in the chain)" : " (after block " + std::to_string(previous) + ")") +
              " lies outside the file, which holds " + std::to_string(physicalBlocks) + " blocks");
    }
    // Besides naming the loop, this bounds the walk to one pass per physical block.
    if (visited[b]) {
      throw FormatError(file, "data block", FormatError::npos,
                        "the data-block chain loops: block " + std::to_string(previous) +
                            " leads back to block " + std::to_string(b));
    }
    visited[b] = true;
    // With a 2048-byte header and 4096-byte blocks, block 3 starts at 10240. The range check above
    // means the block has begun inside the file, so `fileSize - off` cannot wrap.
    const std::uint64_t off = h.headerSize + std::uint64_t{b - 1u} * h.blockSize;
    if (fileSize - off < 6) {
      throw FormatError(file, "data block", off,
                        blockLabel() + " at offset " + Hex(off) + " runs past the end of the file (" +
                            std::to_string(fileSize) + " bytes)");
    }
    std::array<std::uint8_t, 6> bh{};
    reader.Read(off, bh);
    const ByteView bv(bh, file, off, "block header");
    const std::uint16_t next = bv.le16(0, "next block");
    const std::int16_t addDataSize = bv.les16(4, "addDataSize");
    std::size_t count = 0;
    // The value is the size of the records before the last one, so 0 means one record and 62 with
    // 31-byte records means three. An empty block carries minus the record size; another negative
    // value also counts as empty, with a warning.
    if (addDataSize >= 0) {
      const auto add = static_cast<std::size_t>(addDataSize);
      if (add % rs != 0 || add / rs + 1 > maxPerBlock) {
        throw FormatError(file, "addDataSize", off + 4,
                          blockLabel() + " at offset " + Hex(off) + " claims " + std::to_string(add) +
                              " bytes of records before its last one, which does not fit records of " +
                              std::to_string(rs) + " bytes in a block of " + std::to_string(h.blockSize));
      }
      count = add / rs + 1;
    } else if (addDataSize != -static_cast<int>(rs)) {
      out.warnings.push_back(blockLabel() + " has the odd empty marker " + std::to_string(addDataSize));
    }
    if (count > 0) {
      // Only the bytes of the stored rows must be present, so a last block cut off after its rows
      // still reads.
      const std::uint64_t need = 6 + std::uint64_t{count} * rs;
      if (fileSize - off < need) {
        throw FormatError(file, "data block", off,
                          blockLabel() + " at offset " + Hex(off) + " runs past the end of the file (" +
                              std::to_string(fileSize) + " bytes)");
      }
      const std::size_t at = out.records.size();
      out.records.resize(at + count * rs);  // bounded: this block's records lie inside the file
      reader.Read(off + 6, std::span(out.records).subspan(at, count * rs));
    }
    // Empty blocks are listed too, which keeps chain and chainFirstRow parallel. A block's row
    // count is the next entry's first row minus its own, and comes out as 0 for an empty one.
    out.chain.push_back(b);
    out.chainFirstRow.push_back(out.rowCount);
    out.rowCount += count;
    previous = b;
    b = next;
  }
  auto found = [&](Finding::Kind kind, std::string text, std::uint64_t expected, std::uint64_t got) {
    out.warnings.push_back(text);
    out.findings.push_back(Finding{kind, file, file + ": " + text, expected, got});
  };
  if (out.rowCount != h.numRecords) {
    found(Finding::Kind::RecordCount,
          "the header counts " + std::to_string(h.numRecords) + " records, the data blocks hold " +
              std::to_string(out.rowCount),
          h.numRecords, out.rowCount);
  }
  if (out.chain.size() != h.usedBlocks) {
    found(Finding::Kind::BlockChain,
          "the header counts " + std::to_string(h.usedBlocks) + " data blocks in use, the chain from block " +
              std::to_string(h.firstBlock) + " holds " + std::to_string(out.chain.size()),
          h.usedBlocks, out.chain.size());
  }
  // An empty chain has no last block to compare, and back() on an empty vector is undefined.
  if (!out.chain.empty() && out.chain.back() != h.lastBlock) {
    found(Finding::Kind::BlockChain,
          "the data-block chain ends at block " + std::to_string(out.chain.back()) + ", the header says " +
              std::to_string(h.lastBlock),
          h.lastBlock, out.chain.back());
  }
}

}  // namespace pmx::paradox::detail
