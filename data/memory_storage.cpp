// The in-memory table storage and its builder.
#include "data/memory_storage.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "data/schema.h"
#include "platform/ascii.h"

namespace pmx::data {

using platform::AsciiUpper;

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

bool isMemoKind(StoredKind k) {
  return k == StoredKind::Memo || k == StoredKind::FormattedMemo || k == StoredKind::Blob ||
         k == StoredKind::Graphic || k == StoredKind::Ole;
}

std::size_t utf8Length(const std::string& s) {
  std::size_t n = 0;
  for (char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++n;
  }
  return n;
}

// Orders two stored values of one kind: empty first, then by number, integer or text.
int compareStored(const StoredValue& a, const StoredValue& b, StoredKind kind) {
  if (a.isNull || b.isNull) {
    if (a.isNull && b.isNull) return 0;
    return a.isNull ? -1 : 1;
  }
  switch (kind) {
    case StoredKind::Short:
    case StoredKind::Long:
    case StoredKind::AutoInc:
    case StoredKind::Logical:
      return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
    case StoredKind::Alpha:
      return a.text.compare(b.text) < 0 ? -1 : (a.text == b.text ? 0 : 1);
    default:
      return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
  }
}

}  // namespace

// ---- Cell --------------------------------------------------------------------------------------

Cell Cell::DateTime(TDateTime v) {
  Cell c;
  c.v_ = DateTimeValue{v};
  return c;
}

Cell Cell::Date(int year, int month, int day) { return DateTime(EncodeDateTime(year, month, day)); }

Cell Cell::Time(int hour, int minute, int second, int millisecond) {
  return DateTime(static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) /
                  86400000.0);
}

// ---- MemoryTable -------------------------------------------------------------------------------

MemoryTable::MemoryTable(std::string name, std::vector<StoredField> fields)
    : name_(std::move(name)), fields_(std::move(fields)) {}

std::size_t MemoryTable::fieldIndex(const std::string& field) const {
  const std::string wanted = AsciiUpper(field);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (AsciiUpper(fields_[i].name) == wanted) return i;
  }
  throw std::invalid_argument(quoted(name_) + ": no field " + quoted(field));
}

StoredValue MemoryTable::convert(std::size_t field, const Cell& cell) const {
  const StoredField& f = fields_[field];
  StoredValue v;
  auto refuse = [&](const char* what) -> StoredValue {
    throw std::invalid_argument(quoted(name_) + ": field " + quoted(f.name) + " (" + StoredKindName(f.kind) +
                                ") cannot hold " + what);
  };
  return std::visit(
      [&](const auto& x) -> StoredValue {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return v;
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          std::int64_t lo = std::numeric_limits<std::int64_t>::min();
          std::int64_t hi = std::numeric_limits<std::int64_t>::max();
          if (f.kind == StoredKind::Short) {
            lo = -32767;  // -32768 is the stored form of an empty Short
            hi = 32767;
          } else if (f.kind == StoredKind::Long || f.kind == StoredKind::AutoInc) {
            lo = -2147483647;
            hi = 2147483647;
          } else if (f.kind != StoredKind::Number && f.kind != StoredKind::Currency &&
                     f.kind != StoredKind::Bcd) {
            return refuse("a whole number");
          }
          if (x < lo || x > hi) return refuse(("the whole number " + std::to_string(x)).c_str());
          v.isNull = false;
          v.integer = x;
          v.number = static_cast<double>(x);
          return v;
        } else if constexpr (std::is_same_v<T, double>) {
          if (f.kind != StoredKind::Number && f.kind != StoredKind::Currency && f.kind != StoredKind::Bcd &&
              f.kind != StoredKind::Date && f.kind != StoredKind::Time && f.kind != StoredKind::Timestamp) {
            return refuse("a floating-point number");
          }
          v.isNull = false;
          v.number = x;
          return v;
        } else if constexpr (std::is_same_v<T, bool>) {
          if (f.kind != StoredKind::Logical) return refuse("a boolean");
          v.isNull = false;
          v.integer = x ? 1 : 0;
          v.number = x ? 1.0 : 0.0;
          return v;
        } else if constexpr (std::is_same_v<T, std::string>) {
          if (f.kind == StoredKind::Alpha) {
            if (f.size > 0 && utf8Length(x) > static_cast<std::size_t>(f.size)) {
              return refuse(("a text longer than " + std::to_string(f.size) + " characters").c_str());
            }
          } else if (!isMemoKind(f.kind)) {
            return refuse("a text");
          }
          // The stored form of an empty text is the empty value.
          if (x.empty()) return v;
          v.isNull = false;
          v.text = x;
          return v;
        } else {
          if (f.kind != StoredKind::Date && f.kind != StoredKind::Time && f.kind != StoredKind::Timestamp) {
            return refuse("a date-time");
          }
          v.isNull = false;
          v.number = x.value;
          return v;
        }
      },
      cell.value());
}

std::size_t MemoryTable::addRow(std::initializer_list<FieldValue> values) {
  return addRow(std::vector<FieldValue>(values));
}

std::size_t MemoryTable::addRow(const std::vector<FieldValue>& values) {
  std::vector<StoredValue> row(fields_.size());
  for (const FieldValue& fv : values) {
    const std::size_t i = fieldIndex(fv.field);
    row[i] = convert(i, fv.value);
  }
  rows_.push_back(std::move(row));
  return rows_.size() - 1;
}

void MemoryTable::set(std::size_t row, const std::string& field, const Cell& value) {
  const std::size_t i = fieldIndex(field);
  rows_.at(row).at(i) = convert(i, value);
}

void MemoryTable::setStored(std::size_t row, std::size_t field, StoredValue value) {
  rows_.at(row).at(field) = std::move(value);
}

MemoryTable& MemoryTable::addField(StoredField field) {
  fields_.push_back(std::move(field));
  for (auto& row : rows_) row.emplace_back();
  return *this;
}

MemoryTable& MemoryTable::removeField(const std::string& field) {
  const std::size_t i = fieldIndex(field);
  fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(i));
  for (auto& row : rows_) row.erase(row.begin() + static_cast<std::ptrdiff_t>(i));
  return *this;
}

MemoryTable& MemoryTable::setFieldKind(const std::string& field, StoredKind kind) {
  const std::size_t i = fieldIndex(field);
  fields_[i].kind = kind;
  for (auto& row : rows_) row[i] = StoredValue{};
  return *this;
}

MemoryTable& MemoryTable::setFieldSize(const std::string& field, int size) {
  fields_[fieldIndex(field)].size = size;
  return *this;
}

MemoryTable& MemoryTable::addIndex(std::string indexName, std::vector<std::string> keyFields) {
  for (const std::string& k : keyFields) (void)fieldIndex(k);
  indexes_[AsciiUpper(indexName)] = std::move(keyFields);
  return *this;
}

std::vector<std::size_t> MemoryTable::rowOrder(const std::string& indexName) const {
  std::vector<std::size_t> order(rows_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (indexName.empty()) return order;
  const auto it = indexes_.find(AsciiUpper(indexName));
  if (it == indexes_.end()) {
    throw StorageError(quoted(name_) + " has no index named " + quoted(indexName));
  }
  std::vector<std::size_t> keys;
  for (const std::string& k : it->second) keys.push_back(fieldIndex(k));
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    for (std::size_t k : keys) {
      const int c = compareStored(rows_[a][k], rows_[b][k], fields_[k].kind);
      if (c != 0) return c < 0;
    }
    return false;
  });
  return order;
}

MemoryTable& MemoryTable::addFinding(TableFinding finding) {
  findings_.push_back(std::move(finding));
  return *this;
}

// ---- The row source ----------------------------------------------------------------------------

class MemoryRowSource final : public RowSource {
 public:
  MemoryRowSource(const MemoryDatabase& db, const MemoryTable& table, std::vector<std::size_t> order)
      : db_(db), table_(table), fields_(table.fields()), order_(std::move(order)) {}
  std::string name() const override { return "memory:" + table_.name(); }
  const std::vector<StoredField>& fields() const override { return fields_; }
  std::size_t rowCount() const override { return order_.size(); }
  StoredValue value(std::size_t row, std::size_t field) const override {
    if (row >= order_.size() || field >= fields_.size()) {
      throw std::out_of_range(name() + ": no cell at row " + std::to_string(row) + ", field " +
                              std::to_string(field));
    }
    if (isMemoKind(fields_[field].kind)) ++db_.memoReads_;
    return table_.stored(order_[row], field);
  }
  std::vector<TableFinding> findings() const override { return table_.findings(); }

 private:
  const MemoryDatabase& db_;
  const MemoryTable& table_;
  std::vector<StoredField> fields_;  // as at opening
  std::vector<std::size_t> order_;
};

// ---- MemoryStorage -----------------------------------------------------------------------------

bool MemoryStorage::aliasExists(const std::string& alias) const {
  return !alias.empty() && db_.aliases_.count(AsciiUpper(alias)) != 0;
}

std::vector<std::string> MemoryStorage::aliasParams(const std::string& alias) const {
  const auto it = db_.aliases_.find(AsciiUpper(alias));
  if (alias.empty() || it == db_.aliases_.end()) {
    throw StorageError("alias " + quoted(alias) + " is not defined");
  }
  return it->second;
}

std::unique_ptr<RowSource> MemoryStorage::openTable(const std::string& alias, const std::string& tableName,
                                                    const std::string& indexName) const {
  if (!aliasExists(alias)) {
    throw StorageError("cannot open " + quoted(tableName) + ": alias " + quoted(alias) + " is not defined");
  }
  const MemoryTable* t = db_.find(tableName);
  if (t == nullptr) throw StorageError(quoted(tableName) + ": table not found");
  return std::make_unique<MemoryRowSource>(db_, *t, t->rowOrder(indexName));
}

// ---- MemoryDatabase ----------------------------------------------------------------------------

MemoryDatabase::MemoryDatabase() : storage_(*this) { aliases_["PMX"] = {"PATH=/memory/PMX"}; }

const MemoryTable* MemoryDatabase::find(const std::string& storedName) const {
  const auto it = tables_.find(AsciiUpper(storedName));
  return it == tables_.end() ? nullptr : it->second.get();
}

bool MemoryDatabase::hasTable(const std::string& storedName) const { return find(storedName) != nullptr; }

MemoryTable& MemoryDatabase::table(const std::string& storedName) {
  const auto it = tables_.find(AsciiUpper(storedName));
  if (it != tables_.end()) return *it->second;
  const SchemaTable* schema = FindSchemaTable(storedName);
  if (schema == nullptr) {
    throw std::invalid_argument(quoted(storedName) +
                                " is not one of the analyzer's tables; make it with createTable");
  }
  std::vector<StoredField> fields;
  for (const SchemaField& f : schema->fields) {
    fields.push_back(StoredField{f.name, StoredKindForType(f.type), f.size});
  }
  MemoryTable& t = createTable(schema->storedName, std::move(fields));
  if (std::string(schema->indexName) == "DateTimeSort")
    t.addIndex("DateTimeSort", {"MeasureDate", "MeasureTime"});
  return t;
}

MemoryTable& MemoryDatabase::createTable(const std::string& storedName, std::vector<StoredField> fields) {
  auto& slot = tables_[AsciiUpper(storedName)];
  slot = std::make_unique<MemoryTable>(storedName, std::move(fields));
  return *slot;
}

void MemoryDatabase::dropTable(const std::string& storedName) { tables_.erase(AsciiUpper(storedName)); }

void MemoryDatabase::setAlias(const std::string& alias, std::vector<std::string> params) {
  aliases_[AsciiUpper(alias)] = std::move(params);
}

void MemoryDatabase::removeAlias(const std::string& alias) { aliases_.erase(AsciiUpper(alias)); }

}  // namespace pmx::data
