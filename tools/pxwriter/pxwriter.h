// A small writer of Paradox tables (level 7, as the Windows database engine writes them) for
// tests, fuzz seeds, benchmarks and the demo database. Never linked into the desktop program or
// the exporter: the program itself only reads tables.
//
// Output is deterministic: no clock, no pointers, fixed "last update" time, so fixtures are
// byte-reproducible.
//
//   namespace pw = pmx::pxwriter;
//   pw::TableSpec spec;
//   spec.name = "MeanData";                                   // MeanData.DB (+ .MB, .PX, .XG0/.YG0)
//   spec.fields = {pw::Long("MeasureKey"), pw::Date("MeasureDate"), pw::Time("MeasureTime"),
//                  pw::Memo("Comments", 11)};
//   spec.keyFields = 1;                                       // keyed on MeasureKey
//   spec.indexes = {{"DateTimeSort", {"MeasureDate", "MeasureTime"}, false, pw::IndexFault::None}};
//   pw::WriteTable(folder, spec, {
//       {std::int64_t{1}, pw::Ymd{2024, 3, 1}, pw::TimeMs{pw::TimeMsOf(10, 30)}, std::string("ok")},
//       {std::int64_t{2}, pw::Null{}, pw::Null{}, pw::Null{}}});
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace pmx::pxwriter {

// Thrown for every bad description, bad value or failed file write; the message names the table,
// field, row or file concerned.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Field type codes as stored in the header.
enum class FieldType : std::uint8_t {
  Alpha = 0x01,          // A, size 1..255
  Date = 0x02,           // D
  Short = 0x03,          // S
  Long = 0x04,           // I
  Currency = 0x05,       // $
  Number = 0x06,         // N
  Logical = 0x09,        // L
  Memo = 0x0C,           // M, size 11..250 (size - 10 bytes of leader in the record)
  Blob = 0x0D,           // B, size 10..250 (raw bytes)
  FormattedMemo = 0x0E,  // F, size 10..250
  Time = 0x14,           // T
  Timestamp = 0x15,      // @
  AutoInc = 0x16,        // +
  Bcd = 0x17,            // #, size = decimal places 0..32 (17 bytes in the record)
  Bytes = 0x18,          // Y, size 1..255
};

struct FieldDef {
  std::string name;  // UTF-8; stored in the table code page
  FieldType type;
  std::uint8_t size = 0;  // A/Y: width; M/B/F: width in the record; #: decimals; others: ignored
};

// Shorthands: Alpha("Name", 40), Number("RPM"), Memo("CylinderRAW", 11) ...
FieldDef Alpha(std::string name, std::uint8_t size);
FieldDef Short(std::string name);
FieldDef Long(std::string name);
FieldDef AutoInc(std::string name);
FieldDef Number(std::string name);
FieldDef Currency(std::string name);
FieldDef Logical(std::string name);
FieldDef Date(std::string name);
FieldDef Time(std::string name);
FieldDef Timestamp(std::string name);
FieldDef Memo(std::string name, std::uint8_t size = 11);
FieldDef FormattedMemo(std::string name, std::uint8_t size = 10);
FieldDef Blob(std::string name, std::uint8_t size = 10);
FieldDef Bcd(std::string name, std::uint8_t decimals);
FieldDef Bytes(std::string name, std::uint8_t size);

// ---- Values ----------------------------------------------------------------------------------

// NULL (blank): all bytes of the field zero (BCD: the "present" bit clear; blob: length 0).
// In an AutoInc (+) field, Null means "hand out the next value" (last value so far + 1).
struct Null {};
// A date as a Paradox day number (day 1 = 0001-01-01, proleptic Gregorian).
struct DayNumber {
  std::int32_t value = 0;
};
// A calendar date; converted to its day number.
struct Ymd {
  int year = 1;
  unsigned month = 1;
  unsigned day = 1;
};
// Time of day in milliseconds since midnight (0..86399999).
struct TimeMs {
  std::int32_t value = 0;
};
// Timestamp in milliseconds, day 1 = 0001-01-01 (dayNumber * 86400000 + ms of the day).
struct TimestampMs {
  double value = 0;
};
// A BCD value as decimal text: "-1.23", "42", "0.5". It is never rounded: more non-zero fraction
// digits than the field's decimals is an error.
struct BcdText {
  std::string value;
};
// Raw bytes for Y fields, B fields or a memo whose bytes must not be converted.
struct RawBytes {
  std::vector<std::uint8_t> value;
};

// Where a memo value goes. Auto does what the database engine does: in the record when it fits
// in the leader, a sub-allocated (type 3) block up to 2048 bytes, a single-blob (type 2) block
// above. The forced kinds fail with WriteError when impossible (Inline longer than the leader,
// SubAllocated over 3760 bytes, which is the data area of one block).
enum class MemoKind : std::uint8_t { Auto, Inline, SubAllocated, SingleBlob };

// A memo / formatted-memo / binary value. `text` is UTF-8 and is encoded to the table's code page
// unless `raw` is set (then it is stored byte for byte). Plain std::string in a Memo field is the
// same as MemoValue{text}.
struct MemoValue {
  std::string text;
  MemoKind kind = MemoKind::Auto;
  bool raw = false;
};

// int64_t: S, I, + (range-checked: -32767..32767 and -2147483647..2147483647; the most negative
// value of the width would be stored as all zero bytes, i.e. NULL), also N/$ (converted). double: N, $, @
// (ms). bool: L. std::string: A (UTF-8, encoded to the code page; too long = error), M/F (as
// MemoValue{text}), # (as BcdText). DayNumber/Ymd: D (and @ at midnight). TimeMs: T. TimestampMs: @.
// RawBytes: Y, B, and M/F without conversion.
using Value = std::variant<Null, std::int64_t, double, bool, std::string, DayNumber, Ymd, TimeMs, TimestampMs,
                           BcdText, RawBytes, MemoValue>;
using Row = std::vector<Value>;

// Day number of a calendar date (day 1 = 0001-01-01). Throws WriteError for an invalid date.
std::int32_t DayNumberOf(int year, unsigned month, unsigned day);
// Time of day in ms.
constexpr std::int32_t TimeMsOf(int hour, int minute, int second = 0, int ms = 0) {
  return ((hour * 60 + minute) * 60 + second) * 1000 + ms;
}
// Timestamp value in ms for a day number and a time of day.
constexpr double TimestampMsOf(std::int32_t day, std::int32_t msOfDay) {
  return static_cast<double>(day) * 86400000.0 + static_cast<double>(msOfDay);
}

// ---- Secondary indexes -----------------------------------------------------------------------

// Deliberate faults for tests of the reader's stale-index handling.
enum class IndexFault : std::uint8_t {
  None,
  ReversedEntries,   // entries written in the reverse of index order
  WrongBlockHints,   // Blk Num of every entry points at a block that does not hold the row
  MissingLastEntry,  // the last entry in index order is left out
};

// A named (composite or case-insensitive) secondary index, written as NAME.XGn / NAME.YGn with
// its name stored in the .XGn header. n is its position in TableSpec::indexes.
// Keyed table: .XGn type 8 (maintained), columns = index fields, primary-key fields, "Blk Num";
// entries sorted on index fields then key. Non-keyed table: type 6 (not maintained), columns =
// index fields, "Tup No" (1-based record number in stored order), "Blk Num", "Tup Offset"
// (the record's position in its block); ties in stored order. "Blk Num" is the .DB block that
// holds the row. The .YGn is a B-tree over the .XGn blocks (first key of each block, count).
struct IndexSpec {
  std::string name;                 // stored index name, e.g. "DateTimeSort"
  std::vector<std::string> fields;  // index fields in key order (names of table fields)
  bool caseInsensitive = false;     // keys of A fields stored upper-cased; index flag 0x01
  IndexFault fault = IndexFault::None;
};

// ---- Table ----------------------------------------------------------------------------------

// Test-only layout options for the .DB data blocks.
struct LayoutOptions {
  // At most this many records per data block (0 = as many as fit). Gives partly filled blocks
  // and many blocks with few rows.
  std::size_t maxRecordsPerBlock = 0;
  // Chain order differs from physical order: the data blocks are placed in the file in a
  // fixed, scrambled permutation while the chain still links them in row order.
  bool shuffleChain = false;
  // An empty block (addDataSize = -recordSize) is linked into the chain after the first block.
  bool emptyBlockInChain = false;
  // At most this many entries per block in the .X files of secondary indexes (0 = full).
  std::size_t maxIndexEntriesPerBlock = 0;
};

struct TableSpec {
  std::string name;  // base name without extension, e.g. "MeanData"; files are NAME.DB ...
  std::vector<FieldDef> fields;
  // Number of leading fields forming the primary key (0 = not keyed). A keyed table is written
  // with its rows sorted on the key (stored-byte order; A fields in code-page byte order) and a
  // NAME.PX; a duplicate key is a WriteError.
  std::size_t keyFields = 0;
  std::uint16_t codePage = 1252;         // code page of all text (437, 850, 852, 866, 1250..1258)
  std::string sortOrderId = "ANSIINTL";  // language driver name stored in the header
  // Data block size in KiB: 1, 2, 4, 8, 16 or 32 (.DB and .X files; .PX and .Y files use the
  // same, at most 4).
  std::uint8_t blockSizeCode = 4;
  std::vector<IndexSpec> indexes;  // secondary indexes (.XGn / .YGn)
  LayoutOptions layout;
  // Header "last update" time (Unix seconds); fixed so output is reproducible.
  std::uint32_t updateTime = 1262304000;  // 2010-01-01 00:00:00 UTC
  // Table name stored in the headers; empty = NAME.DB.
  std::string storedTableName;
};

// The files of one table: file name ("MeanData.DB", "MeanData.MB", "MeanData.XG0") -> bytes.
using TableFiles = std::map<std::string, std::vector<std::uint8_t>>;

// Builds all files of the table in memory. Rows must have one value per field. Throws WriteError.
TableFiles BuildTable(const TableSpec& spec, const std::vector<Row>& rows);

// Builds the table and writes its files into `folder` (which must exist), replacing files of the
// same names. Returns the paths written. Throws WriteError naming the file on failure.
std::vector<std::filesystem::path> WriteTable(const std::filesystem::path& folder, const TableSpec& spec,
                                              const std::vector<Row>& rows);

// The stored bytes of one value for a field (record encoding; no blob store: M/B/F values must
// fit in the leader). For fuzz seeds and encoding tests.
std::vector<std::uint8_t> EncodeScalar(const FieldDef& field, const Value& value,
                                       std::uint16_t codePage = 1252);

}  // namespace pmx::pxwriter
