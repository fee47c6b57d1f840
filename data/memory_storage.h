// A table storage held in memory, for tests and benchmarks: tables given as fields and rows of
// stored values, an alias map, and a builder that makes any of the analyzer's five tables with
// exactly its declared fields and fills rows by field name.
//
//   MemoryDatabase db;                                   // alias "PMX" defined
//   auto& m = db.table("MeasData.DB");                   // every field of the table, no rows
//   m.AddRow({{"MeasureKey", 7}, {"CylinderNo", 1}, {"CylinderRAW", "1.0\r\n2.0\r\n"}});
//   db.table("MeanData.DB").AddRow({{"MeasureKey", 7}, {"EngineNo", 1},
//                                   {"MeasureDate", Cell::Date(2016, 1, 27)},
//                                   {"MeasureTime", Cell::Time(14, 5)}});
//   TDM dm(db.storage());
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "data/row_source.h"
#include "runtime/format_settings.h"

namespace pmx::data {

// One value handed to the builder; it is checked against the field's stored kind when a row is
// added (a whole number for Short/Long/AutoInc and also Number/Currency, a number for
// Number/Currency, a bool for Logical, a text for Alpha and memos, a date-time for Date, Time and
// Timestamp fields). Cell() is the empty value.
class Cell {
 public:
  Cell() = default;
  Cell(int v) : v_(static_cast<std::int64_t>(v)) {}        // NOLINT: implicit on purpose
  Cell(long v) : v_(static_cast<std::int64_t>(v)) {}       // NOLINT
  Cell(long long v) : v_(static_cast<std::int64_t>(v)) {}  // NOLINT
  Cell(double v) : v_(v) {}                                // NOLINT
  Cell(bool v) : v_(v) {}                                  // NOLINT
  Cell(const char* v) : v_(std::string(v)) {}              // NOLINT
  Cell(std::string v) : v_(std::move(v)) {}                // NOLINT

  static Cell Null() { return Cell(); }
  // A date-time value (days since 30 December 1899) for Date, Time and Timestamp fields.
  static Cell DateTime(TDateTime v);
  static Cell Date(int year, int month, int day);
  static Cell Time(int hour, int minute, int second = 0, int millisecond = 0);

  struct DateTimeValue {
    TDateTime value;
  };
  using Value = std::variant<std::monostate, std::int64_t, double, bool, std::string, DateTimeValue>;
  const Value& value() const { return v_; }

 private:
  Value v_;
};

struct FieldValue {
  std::string field;
  Cell value;
};

// One table held in memory. Fields and rows may be changed until the storage opens the table; a
// table that is open sees later changes of values but not rows added later.
class MemoryTable {
 public:
  MemoryTable(std::string name, std::vector<StoredField> fields);

  const std::string& name() const { return name_; }
  const std::vector<StoredField>& fields() const { return fields_; }
  std::size_t rowCount() const { return rows_.size(); }

  // Appends a row; unnamed fields are empty. A field name the table lacks (letter case ignored)
  // or a value the field's kind cannot hold throws std::invalid_argument naming table and field.
  std::size_t AddRow(std::initializer_list<FieldValue> values);
  std::size_t AddRow(const std::vector<FieldValue>& values);
  void Set(std::size_t row, const std::string& field, const Cell& value);
  // The stored value itself, bypassing the builder's checks.
  void SetStored(std::size_t row, std::size_t field, StoredValue value);
  const StoredValue& stored(std::size_t row, std::size_t field) const { return rows_.at(row).at(field); }

  // Changing the stored layout, for tests of binding: a field added at the end (empty in every
  // row), a field removed, a field's kind or size changed (values of a changed field are dropped).
  MemoryTable& AddField(StoredField field);
  MemoryTable& RemoveField(const std::string& field);
  MemoryTable& SetFieldKind(const std::string& field, StoredKind kind);
  MemoryTable& SetFieldSize(const std::string& field, int size);

  // A secondary index: rows in ascending order of the key fields (empty values first, ties in
  // stored order). Opening with an index name the table lacks fails.
  MemoryTable& AddIndex(std::string indexName, std::vector<std::string> keyFields);

  // Damage the table reports when opened, as a damaged stored table would (tests of the front
  // ends' reports).
  MemoryTable& AddFinding(TableFinding finding);
  const std::vector<TableFinding>& findings() const { return findings_; }

  // Index of a field (letter case ignored); throws std::invalid_argument when there is none.
  std::size_t FieldIndex(const std::string& field) const;

  // Rows in stored order or in a named index's order; throws StorageError when no such index.
  std::vector<std::size_t> RowOrder(const std::string& indexName) const;

 private:
  StoredValue Convert(std::size_t field, const Cell& value) const;
  std::string name_;
  std::vector<StoredField> fields_;
  std::vector<std::vector<StoredValue>> rows_;
  std::map<std::string, std::vector<std::string>> indexes_;  // by upper-cased name
  std::vector<TableFinding> findings_;
};

// The storage over a MemoryDatabase. Its tables are found by name, letter case ignored, through
// any defined alias.
class MemoryDatabase;
class MemoryStorage final : public Storage {
 public:
  explicit MemoryStorage(const MemoryDatabase& db) : db_(db) {}
  bool AliasExists(const std::string& alias) const override;
  std::vector<std::string> AliasParams(const std::string& alias) const override;
  std::unique_ptr<RowSource> OpenTable(const std::string& alias, const std::string& tableName,
                                       const std::string& indexName) const override;

 private:
  const MemoryDatabase& db_;
};

class MemoryDatabase {
 public:
  // Starts with the alias "PMX" (PATH=/memory/PMX) and no tables.
  MemoryDatabase();
  MemoryDatabase(const MemoryDatabase&) = delete;
  MemoryDatabase& operator=(const MemoryDatabase&) = delete;

  // The table of that stored name. One of the analyzer's five tables is made on first use with
  // exactly its declared fields (integer as Long, smallint Short, text(n) Alpha n, float Number,
  // boolean Logical, date Date, time Time, date-time Timestamp, memos with their declared size)
  // and, for "MeanData.DB", the index "DateTimeSort" on MeasureDate, MeasureTime. Any other name
  // must have been made by CreateTable (else std::invalid_argument).
  MemoryTable& table(const std::string& storedName);
  MemoryTable& CreateTable(const std::string& storedName, std::vector<StoredField> fields);
  // Removes a table (opening it then fails like a missing file).
  void DropTable(const std::string& storedName);
  bool HasTable(const std::string& storedName) const;

  // Aliases: name (letter case ignored) -> parameters as name=value texts.
  void SetAlias(const std::string& alias, std::vector<std::string> params);
  void RemoveAlias(const std::string& alias);

  const Storage& storage() const { return storage_; }

  // Memo values handed out by opened tables, to check that opening and filtering read none.
  std::size_t memoReads() const { return memoReads_; }

 private:
  friend class MemoryStorage;
  friend class MemoryRowSource;
  const MemoryTable* Find(const std::string& storedName) const;
  std::map<std::string, std::unique_ptr<MemoryTable>> tables_;  // by upper-cased name
  std::map<std::string, std::vector<std::string>> aliases_;     // by upper-cased name
  MemoryStorage storage_;
  mutable std::size_t memoReads_ = 0;
};

}  // namespace pmx::data
