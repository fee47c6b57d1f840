// What the data layer needs of a stored table: its fields and its rows, in the order asked for.
// The Paradox reader provides one form of it; tests and benchmarks build rows in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pmx::data {

// How a field is stored. Several stored kinds can serve one declared schema type
// (a Long can serve an integer field, a Short a smallint field, and so on).
enum class StoredKind : std::uint8_t {
  Alpha,
  Short,
  Long,
  AutoInc,
  Number,
  Currency,
  Logical,
  Date,
  Time,
  Timestamp,
  Memo,
  FormattedMemo,
  Bcd,
  Bytes,
  Blob,
  Graphic,
  Ole
};

// "Alpha", "Short", ...
const char* StoredKindName(StoredKind kind);
// A whole-number kind (Short, Long, AutoInc); a real-number kind (Number, Currency, Bcd).
bool IsIntegerKind(StoredKind kind);
bool IsFloatKind(StoredKind kind);

struct StoredField {
  std::string name;  // as stored (UTF-8)
  StoredKind kind;
  int size = 0;  // declared size: characters of an Alpha field, in-record part of a memo
};

// One cell. Numbers carry their value in `number` (whole numbers exactly), dates and times as
// a TDateTime (days since 30 December 1899 and fraction of a day), Alpha and memo text in UTF-8.
struct StoredValue {
  bool isNull = true;
  double number = 0.0;
  std::int64_t integer = 0;  // Short, Long, AutoInc; Logical as 0/1
  std::string text;          // Alpha, memos
};

// Thrown for everything a storage finds wrong: a missing table, a missing index, a corrupt file.
// The message names the file and the fault.
class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A table's file found corrupt, truncated or otherwise unreadable as a table (encrypted, its memo
// file missing). The message names the file and the fault as the storage's other errors do; the
// parts are also available alone.
class CorruptTableError : public StorageError {
 public:
  static constexpr std::uint64_t npos = ~std::uint64_t{0};
  // `field`: a short label of the structure at fault ("data block", "memo pointer"), empty when
  // not known; `offset`: the byte offset in `file` where the fault was found, or npos.
  CorruptTableError(const std::string& message, std::filesystem::path file, std::string field,
                    std::uint64_t offset)
      : StorageError(message), file_(std::move(file)), field_(std::move(field)), offset_(offset) {}
  // The file at fault: the table's, its memo file's or its index file's.
  const std::filesystem::path& file() const noexcept { return file_; }
  const std::string& field() const noexcept { return field_; }
  std::uint64_t offset() const noexcept { return offset_; }

 private:
  std::filesystem::path file_;
  std::string field_;
  std::uint64_t offset_;
};

// Damage found in a stored table's files that still leaves the table readable. The table opens
// with the rows its data blocks hold; the finding says what disagreed.
struct TableFinding {
  enum class Kind : std::uint8_t {
    RecordCount,  // the header's record count differs from the rows found in the data blocks
    BlockChain,   // the block chain holds another number of blocks, or ends elsewhere, than the header says
    Index,        // the secondary index could not be used (damaged or stale): rows sorted on its
                  // fields instead, or left in stored order when the index file is unreadable
  };
  Kind kind = Kind::RecordCount;
  std::string table;           // the table as the data module names it ("MeanData.DB")
  std::filesystem::path path;  // the file concerned (the table's or its index file's)
  std::string text;            // one sentence naming the file and the fault
  std::uint64_t expected = 0;  // the count the header gives (RecordCount, BlockChain), else 0
  std::uint64_t found = 0;     // the count found in the file, else 0
  bool operator==(const TableFinding&) const = default;
};
// "record count", "block chain", "index".
const char* TableFindingKindName(TableFinding::Kind kind);

class RowSource {
 public:
  virtual ~RowSource() = default;
  // A name for messages, normally the table's file path.
  virtual std::string name() const = 0;
  virtual const std::vector<StoredField>& fields() const = 0;
  // Rows in the order the table was opened in (stored order, or a secondary index's order).
  virtual std::size_t rowCount() const = 0;
  // One cell. Scalar cells are cheap; a memo's text is read from its memo file only here.
  virtual StoredValue value(std::size_t row, std::size_t field) const = 0;
  // Damage found while opening; none for a sound table.
  virtual std::vector<TableFinding> findings() const { return {}; }
};

// The table storage: resolves a database name (an alias) and opens tables in it.
class Storage {
 public:
  virtual ~Storage() = default;
  virtual bool AliasExists(const std::string& alias) const = 0;
  // The alias's parameters as name=value texts ("PATH=/data/pmx"). Throws StorageError when the
  // alias is not defined.
  virtual std::vector<std::string> AliasParams(const std::string& alias) const = 0;
  // Opens a table of the alias's database by stored name, in a named secondary index's order when
  // indexName is not empty. Throws StorageError naming the table and the reason.
  virtual std::unique_ptr<RowSource> OpenTable(const std::string& alias, const std::string& tableName,
                                               const std::string& indexName) const = 0;
};

}  // namespace pmx::data
