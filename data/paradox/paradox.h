// Read-only reader of Paradox tables: the .DB file, its .MB memo file (read lazily) and its
// secondary-index files (.Xnn / .XGn) for reading rows in a named index's order.
// The on-disk layout and the function that decodes each structure: data/paradox/FORMAT.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace pmx::paradox {

// Everything this reader finds wrong with a table's files: a corrupt, truncated or lying
// structure, an encrypted table, a missing memo file, a missing index. The message names the
// file and the fault ("MeasData.DB: data block 7 at offset 0x3800 runs past the end of the file
// (12288 bytes)"); the parts are also available on their own.
class FormatError : public std::runtime_error {
 public:
  // `field` is a short label of the structure ("data block", "memo pointer"); `offset` the byte
  // offset in `file` where the fault was found (npos when it concerns no single offset).
  FormatError(std::string file, std::string field, std::uint64_t offset, const std::string& fault);
  const std::string& file() const noexcept { return file_; }
  const std::string& field() const noexcept { return field_; }
  std::uint64_t offset() const noexcept { return offset_; }
  static constexpr std::uint64_t npos = ~std::uint64_t{0};

 private:
  std::string file_;
  std::string field_;
  std::uint64_t offset_;
};

// Random-access, read-only bytes of one file: a file on disk (opened O_RDONLY, read with pread,
// never locked or written) or a block of memory. Every read is checked against size() by the
// caller; Read() itself also refuses a range outside the source.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The file's name for messages (the last path component for files).
  virtual const std::string& name() const = 0;
  virtual std::uint64_t size() const = 0;
  // Copies dst.size() bytes starting at `offset`. Throws FormatError when the range is not
  // inside the source or the read fails.
  virtual void Read(std::uint64_t offset, std::span<std::uint8_t> dst) const = 0;

  // Opens `path` read-only and without blocking. Throws FormatError (field "open") naming the
  // file when it cannot be opened or is not a regular file (a folder, a FIFO, a device).
  static std::unique_ptr<ByteSource> OpenFile(const std::string& path);
  // Bytes held in memory; `name` is used in messages.
  static std::unique_ptr<ByteSource> FromMemory(std::string name, std::vector<std::uint8_t> bytes);
};

// Supplies the memo (.MB) file when the first memo is read: returns nullptr when there is none.
// It is called at most once per table.
using MbProvider = std::function<std::unique_ptr<ByteSource>()>;

// Field type codes as stored in the header.
enum class FieldType : std::uint8_t {
  Alpha = 0x01,          // A
  Date = 0x02,           // D
  Short = 0x03,          // S
  Long = 0x04,           // I
  Currency = 0x05,       // $
  Number = 0x06,         // N
  Logical = 0x09,        // L
  Memo = 0x0C,           // M
  Blob = 0x0D,           // B
  FormattedMemo = 0x0E,  // F
  Ole = 0x0F,            // O
  Graphic = 0x10,        // G
  Time = 0x14,           // T
  Timestamp = 0x15,      // @
  AutoInc = 0x16,        // +
  Bcd = 0x17,            // #
  Bytes = 0x18,          // Y
};

// The one-letter name Paradox uses for a type ("A", "N", "$", "#", ...).
char TypeLetter(FieldType type) noexcept;
// True for M, B, F, O, G: values with a leader in the record and possibly a blob in the .MB.
bool IsBlobType(FieldType type) noexcept;
// Everything else known about each type: data/paradox/field_kinds.h.

// The value of one cell (Table::cell()), one alternative per kind of stored value.
struct CellDate {  // D: the day number as stored (day 1 = 0001-01-01; IsValidDayNumber() tells)
  std::int32_t dayNumber = 0;
};
struct CellTime {  // T: milliseconds since midnight as stored
  std::int32_t ms = 0;
};
struct CellTimestamp {  // @: milliseconds; ms / 86400000 = day number
  double ms = 0.0;
};
struct CellBcd {  // #: the number as text ("-1.23")
  std::string text;
};
struct CellBytes {  // Y: the stored bytes
  std::vector<std::uint8_t> bytes;
};
struct CellBlob {  // B, O, G: the length; Table::blobBytes() reads the bytes
  std::uint32_t length = 0;
};
// NULL; S, I, +; N, $; L; D; T; @; #; A, M and F as UTF-8 text; Y; B, O, G.
using CellValue = std::variant<std::monostate, std::int64_t, double, bool, CellDate, CellTime, CellTimestamp,
                               CellBcd, std::string, CellBytes, CellBlob>;
// Lambdas for std::visit over a CellValue, one per alternative:
//   std::visit(CellVisitor{[](std::monostate) {...}, [](std::int64_t v) {...}, ...}, table.cell(r, f))
template <class... F>
struct CellVisitor : F... {
  using F::operator()...;
};
template <class... F>
CellVisitor(F...) -> CellVisitor<F...>;

// Which alternative of CellValue a field type gives for a stored (not NULL) value.
enum class CellKind : std::uint8_t {
  Integer,    // std::int64_t
  Number,     // double
  Logical,    // bool
  Date,       // CellDate
  Time,       // CellTime
  Timestamp,  // CellTimestamp
  Bcd,        // CellBcd
  Text,       // std::string from the record
  MemoText,   // std::string read from the memo file (or the leader)
  Bytes,      // CellBytes
  Blob        // CellBlob
};

struct Field {
  std::string name;  // UTF-8, decoded from the table's code page
  FieldType type;
  std::uint8_t size = 0;     // as stored: width, or decimal places for BCD
  std::uint32_t width = 0;   // bytes in the record (BCD: 17)
  std::uint32_t offset = 0;  // byte offset inside the record
};

// The decoded header of a .DB or .X* file. Counts here are as last written by the writer; the
// reader trusts its own walk of the data blocks (Table::rowCount()).
struct Header {
  std::uint16_t recordSize = 0;             // 0x00
  std::uint16_t headerSize = 0;             // 0x02
  std::uint8_t fileType = 0;                // 0x04: 0 keyed DB, 2 non-keyed DB, 3/5 .Xnn, 6/8 .XGn
  std::uint8_t maxTableSize = 0;            // 0x05: block size in KiB
  std::uint32_t numRecords = 0;             // 0x06
  std::uint16_t usedBlocks = 0;             // 0x0A
  std::uint16_t fileBlocks = 0;             // 0x0C
  std::uint16_t firstBlock = 0;             // 0x0E
  std::uint16_t lastBlock = 0;              // 0x10
  std::uint8_t modifiedFlags1 = 0;          // 0x14
  std::uint8_t indexFieldNumber = 0;        // 0x15
  std::uint16_t numFields = 0;              // 0x21
  std::uint16_t primaryKeyFields = 0;       // 0x23
  std::uint32_t encryption1 = 0;            // 0x25
  std::uint8_t sortOrder = 0;               // 0x29
  std::uint8_t modifiedFlags2 = 0;          // 0x2A
  std::uint8_t fileVersionId = 0;           // 0x39: 3..4 = 3.x, 5..9 = 4.x, 10..11 = 5.x, 12 = 7.x
  std::uint32_t autoInc = 0;                // 0x49: last value handed out
  std::uint16_t firstFreeBlock = 0;         // 0x4D
  std::uint8_t indexUpdateRequired = 0;     // 0x4F
  std::uint16_t realHeaderSize = 0;         // 0x51
  std::uint8_t indexFlags = 0;              // 0x55 (index files: 0x01 case-insensitive, 0x10 descending)
  bool hasExtension = false;                // 0x58..0x77 present
  std::uint32_t encryption2 = 0;            // 0x5C
  std::uint32_t fileUpdateTime = 0;         // 0x60
  std::uint16_t dosCodePage = 0;            // 0x6A (0 = unknown / not stored)
  std::uint32_t blockSize = 0;              // maxTableSize * 1024
  std::string tableName;                    // UTF-8; the name at creation, not a reliable identity
  std::string sortOrderId;                  // language driver name ("ANSIINTL"), empty below 4.0
  std::string indexName;                    // .XGn only: the stored index name
  std::vector<std::uint16_t> fieldNumbers;  // as stored (empty below 4.0)
};

struct OpenOptions {
  // Code page of all text in the table; 0 = take it from the header.
  std::uint16_t codePageOverride = 0;
  // Used when the header gives none (0) or one that cannot be converted.
  std::uint16_t fallbackCodePage = 1252;
};

// Damage found in a table's files that still leaves the table readable: the rows are those the
// data-block chain holds. Each finding is also reported among Table::warnings().
struct Finding {
  enum class Kind : std::uint8_t {
    RecordCount,  // the header's record count differs from the rows the data blocks hold
    BlockChain,   // the chain holds another number of blocks or ends elsewhere than the header says
    Index,        // an index that cannot be followed (damaged or stale): rows sorted on its fields
                  // here, or kept in stored order when a damaged index file does not say its fields
  };
  Kind kind = Kind::RecordCount;
  std::string file;            // the file concerned ("MeanData.DB", "MeanData.XG0")
  std::string text;            // one sentence naming the file and the fault
  std::uint64_t expected = 0;  // the count the header gives (RecordCount, BlockChain), else 0
  std::uint64_t found = 0;     // the count found by walking the file, else 0
  bool operator==(const Finding&) const = default;
};

// How the rows were put into an index's order (Table::indexOrder()).
struct IndexOrderInfo {
  std::string indexName;       // as asked
  std::string indexFile;       // the .X* file that carries the name
  bool fromIndexFile = false;  // true: the index entries were followed; false: rows sorted here
  std::string fallbackReason;  // why the entries were not followed (stale index, ...)
};

// One secondary-index file (.Xnn / .XGn) with its entries in index order.
class IndexFile {
 public:
  // Reads and checks the header and walks the entry chain. Throws FormatError.
  static IndexFile Open(std::unique_ptr<ByteSource> source, const OpenOptions& options = {});
  const std::string& fileName() const noexcept { return fileName_; }
  const Header& header() const noexcept { return header_; }
  const std::vector<Field>& fields() const noexcept { return fields_; }
  // The index's name: the stored name of an .XGn file, else the name of its first field.
  const std::string& name() const noexcept { return name_; }
  std::size_t entryCount() const noexcept;
  // Stored bytes of one entry (recordSize bytes).
  std::span<const std::uint8_t> entry(std::size_t i) const;

 private:
  friend class Table;
  std::string fileName_;
  Header header_;
  std::vector<Field> fields_;
  std::string name_;
  std::vector<std::uint8_t> records_;
};

// Proleptic Gregorian calendar date.
struct CivilDate {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
};
// Paradox day numbers: day 1 = 0001-01-01. Valid ones are 1..3652059 (9999-12-31).
constexpr std::int32_t kMaxDayNumber = 3652059;
bool IsValidDayNumber(std::int64_t dayNumber) noexcept;
CivilDate CivilFromDayNumber(std::int32_t dayNumber) noexcept;
// TDateTime (days since 1899-12-30) of a Paradox day number.
constexpr double DayNumberToTDateTime(std::int32_t dayNumber) noexcept {
  return static_cast<double>(dayNumber - 693594);
}
constexpr std::int64_t kMsPerDay = 86400000;
// TDateTime of a time of day (T field): the fraction of a day.
constexpr double TimeMsToTDateTime(std::int32_t ms) noexcept {
  return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}
// TDateTime of a timestamp (@ field, ms with ms / 86400000 = day number). Before 1899-12-30 the
// whole part counts days back and the fraction still adds the time of day, as TDateTime does
// (-1.25 is 1899-12-29 06:00).
double TimestampMsToTDateTime(double ms) noexcept;

// One open table. Not for use from several threads at once: reading a memo opens the memo file
// and may add a warning. A moved-from Table may only be assigned to or destroyed.
class Table {
 public:
  // Opens `path` (a .DB file) read-only. The .MB beside it (any letter case) is neither opened
  // nor read until a memo's text is asked for. Throws FormatError.
  static Table Open(const std::string& path, const OpenOptions& options = {});
  // As Open(), with the rows in the order of the secondary index named `indexName` (letter case
  // ignored), found among the table's .X* files. Throws FormatError when there is no such index
  // ("MeanData.DB has no index named \"DateTimeSort\"") or it does not belong to the table; an
  // index file too damaged to say its name counts as that index (see ApplyIndexOrder()).
  static Table OpenInIndexOrder(const std::string& path, const std::string& indexName,
                                const OpenOptions& options = {});
  // Same decoding from any byte source; `mb` is asked for the memo file on the first memo read.
  static Table FromBytes(std::unique_ptr<ByteSource> db, MbProvider mb = {}, const OpenOptions& options = {});

  Table(Table&&) noexcept;
  Table& operator=(Table&&) noexcept;
  ~Table();

  // Puts the rows into the order of the index named `indexName` found among `indexFiles`
  // (other files in the list are ignored). Follows the index entries when they agree with the
  // table; otherwise sorts the rows on the index fields (see FORMAT.md, "Index order"). When no
  // readable file carries the name but an .X* file is too damaged to read its header, the rows
  // keep their stored order. Both fallbacks add a Finding::Kind::Index.
  void ApplyIndexOrder(const std::string& indexName, std::vector<std::unique_ptr<ByteSource>> indexFiles);
  const IndexOrderInfo* indexOrder() const noexcept;

  const std::string& fileName() const noexcept;
  const Header& header() const noexcept;
  std::span<const std::uint8_t> headerBytes() const noexcept;  // the raw header
  const std::vector<Field>& fields() const noexcept;
  // Index of the field named `name` (ASCII letter case ignored); none when the table has no such field.
  std::optional<std::size_t> FindField(const std::string& name) const noexcept;
  // The code page used for text (override, header, or fallback).
  std::uint16_t codePage() const noexcept;
  // Data blocks in chain order, as walked.
  const std::vector<std::uint16_t>& blockChain() const noexcept;
  // Things found odd but readable (record count differs from the header, rebuild flags, ...).
  const std::vector<std::string>& warnings() const noexcept;
  // The structural damage among the warnings, typed: record count, block chain, unusable index.
  const std::vector<Finding>& findings() const noexcept;

  // Rows as found by walking the data blocks, in the current order.
  std::size_t rowCount() const noexcept;
  // Position in stored (chain) order of row `row` of the current order.
  std::size_t storedRow(std::size_t row) const;

  // Cell access. `row` is in the current order; `field` indexes fields(). A wrong row or field
  // index throws std::out_of_range; asking a field for a kind of value its type does not hold
  // throws std::invalid_argument. Decoding faults throw FormatError. A NULL cell reads as 0,
  // 0.0, false, day 0, 0 ms or the empty text; isNull() tells NULL from a stored zero.
  std::span<const std::uint8_t> raw(std::size_t row, std::size_t field) const;
  // NULL (blank): all bytes zero; BCD: the 0x40 bit clear; blobs: length 0; Alpha: first byte 0.
  bool isNull(std::size_t row, std::size_t field) const;
  std::int64_t asInt(std::size_t row, std::size_t field) const;          // S, I, +
  double asDouble(std::size_t row, std::size_t field) const;             // N, $, and S, I, +
  bool asBool(std::size_t row, std::size_t field) const;                 // L (any other byte: FormatError)
  std::int32_t dateDayNumber(std::size_t row, std::size_t field) const;  // D, day 1 = 0001-01-01
  std::int32_t timeMs(std::size_t row, std::size_t field) const;         // T, ms since midnight
  double timestampMs(std::size_t row, std::size_t field) const;          // @, ms; v / 86400000 = day number
  std::string text(std::size_t row, std::size_t field) const;            // A, UTF-8
  std::string bcdText(std::size_t row, std::size_t field) const;         // #, e.g. "-1.23"
  // Blob length from the record (M, B, F, O, G).
  std::uint32_t blobLength(std::size_t row, std::size_t field) const;
  // Blob bytes (M, B, F, O, G): the leader when stored in the record, else read from the .MB.
  std::vector<std::uint8_t> blobBytes(std::size_t row, std::size_t field) const;
  // M: memo text in UTF-8. F: the plain text of a formatted memo when its layout is recognised,
  // else the raw blob decoded as text.
  std::string memoText(std::size_t row, std::size_t field) const;
  // The cell as a typed value: std::monostate for NULL, else the alternative its type's CellKind
  // names (field_kinds.h). Memo text is read from the memo file; B, O and G give their length only.
  CellValue cell(std::size_t row, std::size_t field) const;
  // Decodes bytes in the table's code page to UTF-8 (invalid bytes become U+FFFD).
  std::string DecodeText(std::span<const std::uint8_t> bytes) const;

 private:
  struct Impl;
  explicit Table(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pmx::paradox
