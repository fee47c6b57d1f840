// The in-memory table storage and its builder.
#include "data/memory_storage.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "data/paradox/paradox.h"
#include "data/schema.h"
#include "platform/ascii.h"
#include "platform/quoted.h"

namespace pmx::data {

using platform::AsciiUpper;

namespace {

// Two places rely on this list: Convert lets these kinds take a text of any length, and
// MemoryRowSource::value counts reads of them in memoReads_.
bool IsMemoKind(StoredKind k) {
  return k == StoredKind::Memo || k == StoredKind::FormattedMemo || k == StoredKind::Blob ||
         k == StoredKind::Graphic || k == StoredKind::Ole;
}

std::size_t Utf8Length(const std::string& s) {
  std::size_t n = 0;
  for (char c : s) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so only the byte that
    // starts each character counts: "é", stored as C3 A9, gives 1.
    if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++n;
  }
  return n;
}

// Orders two stored values of one kind: empty first, then by number, integer or text.
int CompareStored(const StoredValue& a, const StoredValue& b, StoredKind kind) {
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
      // Texts compare byte by byte with no case folding, so "Z" (5A) sorts before "a" (61).
      return a.text.compare(b.text) < 0 ? -1 : (a.text == b.text ? 0 : 1);
    default:
      // Memo kinds land here too. Convert fills only their text, so two non-empty memos it made
      // compare as equal.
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

// The parts are summed into milliseconds of the day: 14:05 becomes (14 * 60 + 5) * 60 * 1000 =
// 50,700,000. They are not range-checked here, so hour 1 with minute 90 gives the same sum as
// 2:30.
Cell Cell::Time(int hour, int minute, int second, int millisecond) {
  return DateTime(paradox::TimeMsToTDateTime(((hour * 60 + minute) * 60 + second) * 1000 + millisecond));
}

// ---- MemoryTable -------------------------------------------------------------------------------

MemoryTable::MemoryTable(std::string name, std::vector<StoredField> fields)
    : name_(std::move(name)), fields_(std::move(fields)) {}

// Both sides are upper-cased for the comparison. Adding a field does not check for duplicates, so
// where two fields share a name the first one is found.
std::size_t MemoryTable::FieldIndex(const std::string& field) const {
  const std::string wanted = AsciiUpper(field);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (AsciiUpper(fields_[i].name) == wanted) return i;
  }
  throw std::invalid_argument(platform::Quoted(name_) + ": no field " + platform::Quoted(field));
}

// Picks a branch by the type the cell holds, then checks that type against the field's kind.
// Either a complete stored value comes back or std::invalid_argument is thrown; nothing in the
// table is touched, so callers can convert first and store afterwards.
StoredValue MemoryTable::Convert(std::size_t field, const Cell& cell) const {
  const StoredField& f = fields_[field];
  StoredValue v;
  // Declared as returning a StoredValue although it always throws, so each branch can write
  // "return refuse(...)" and keep the visitor's single return type.
  auto refuse = [&](const char* what) -> StoredValue {
    throw std::invalid_argument(platform::Quoted(name_) + ": field " + platform::Quoted(f.name) + " (" +
                                StoredKindName(f.kind) + ") cannot hold " + what);
  };
  return std::visit(
      [&](const auto& x) -> StoredValue {
        using T = std::decay_t<decltype(x)>;
        // An empty cell is accepted for every kind and leaves the value as it was default-made.
        if constexpr (std::is_same_v<T, std::monostate>) {
          return v;
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          // The full 64-bit range stays in force for Number, Currency and Bcd, so the range check
          // below refuses nothing for them.
          std::int64_t lo = std::numeric_limits<std::int64_t>::min();
          std::int64_t hi = std::numeric_limits<std::int64_t>::max();
          if (f.kind == StoredKind::Short) {
            lo = -32767;  // -32768 is the stored form of an empty Short
            hi = 32767;
          } else if (f.kind == StoredKind::Long || f.kind == StoredKind::AutoInc) {
            // As with Short, the lowest value of the width is left out: -2147483647 is accepted,
            // -2147483648 is refused.
            lo = -2147483647;
            hi = 2147483647;
          } else if (f.kind != StoredKind::Number && f.kind != StoredKind::Currency &&
                     f.kind != StoredKind::Bcd) {
            return refuse("a whole number");
          }
          if (x < lo || x > hi) return refuse(("the whole number " + std::to_string(x)).c_str());
          v.isNull = false;
          // The whole number is kept in both members because readers differ by kind: CompareStored
          // looks at integer for Short, Long and AutoInc, but at number for Number, Currency and
          // Bcd.
          v.integer = x;
          v.number = static_cast<double>(x);
          return v;
        } else if constexpr (std::is_same_v<T, double>) {
          // Integer kinds refuse a double even when it is whole, so 3.0 cannot go into a Long
          // field. Date, Time and Timestamp take it directly as their date-time number.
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
            // The limit counts characters, not bytes: with size 3, "äöü" fits although it takes 6
            // bytes. A size of 0 or less means no limit is checked.
            if (f.size > 0 && Utf8Length(x) > static_cast<std::size_t>(f.size)) {
              return refuse(("a text longer than " + std::to_string(f.size) + " characters").c_str());
            }
          } else if (!IsMemoKind(f.kind)) {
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
          // The date-time number is stored unchanged for all three kinds; a Date field keeps a
          // time-of-day fraction if the cell carries one.
          v.number = x.value;
          return v;
        }
      },
      cell.value());
}

std::size_t MemoryTable::AddRow(std::initializer_list<FieldValue> values) {
  return AddRow(std::vector<FieldValue>(values));
}

// The row is built completely before it is appended, so an unknown field or a refused value leaves
// the table unchanged. If a field is named twice, the last value wins. The result is the row's
// position in stored order, which Set and SetStored expect.
std::size_t MemoryTable::AddRow(const std::vector<FieldValue>& values) {
  std::vector<StoredValue> row(fields_.size());
  for (const FieldValue& fv : values) {
    const std::size_t i = FieldIndex(fv.field);
    row[i] = Convert(i, fv.value);
  }
  rows_.push_back(std::move(row));
  return rows_.size() - 1;
}

// An unknown field or unsuitable value throws std::invalid_argument and a row past the end
// std::out_of_range; in each case the old value stays.
void MemoryTable::Set(std::size_t row, const std::string& field, const Cell& value) {
  const std::size_t i = FieldIndex(field);
  rows_.at(row).at(i) = Convert(i, value);
}

void MemoryTable::SetStored(std::size_t row, std::size_t field, StoredValue value) {
  rows_.at(row).at(field) = std::move(value);
}

// Every row holds exactly one value per field, at the same position. All rows therefore grow
// together with the field list.
MemoryTable& MemoryTable::AddField(StoredField field) {
  fields_.push_back(std::move(field));
  for (auto& row : rows_) row.emplace_back();
  return *this;
}

MemoryTable& MemoryTable::RemoveField(const std::string& field) {
  const std::size_t i = FieldIndex(field);
  fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(i));
  // The same position must go from each row, or the values behind it would belong to the wrong
  // fields.
  for (auto& row : rows_) row.erase(row.begin() + static_cast<std::ptrdiff_t>(i));
  return *this;
}

MemoryTable& MemoryTable::SetFieldKind(const std::string& field, StoredKind kind) {
  const std::size_t i = FieldIndex(field);
  fields_[i].kind = kind;
  // The old values are emptied because each kind reads its own member: a former Alpha text would
  // otherwise read as some number under a Number kind.
  for (auto& row : rows_) row[i] = StoredValue{};
  return *this;
}

// Only the declared size changes. Values already stored are neither cut nor checked again; the new
// size applies from the next Convert.
MemoryTable& MemoryTable::SetFieldSize(const std::string& field, int size) {
  fields_[FieldIndex(field)].size = size;
  return *this;
}

// The key fields are checked before anything is stored, so an unknown one leaves the indexes as
// they were. An index of the same name, letter case ignored, is replaced. Keys are kept as names,
// so removing another field does not shift them.
MemoryTable& MemoryTable::AddIndex(std::string indexName, std::vector<std::string> keyFields) {
  for (const std::string& k : keyFields) (void)FieldIndex(k);
  indexes_[AsciiUpper(indexName)] = std::move(keyFields);
  return *this;
}

// Computes a list of stored row positions and leaves the rows where they are. With one key holding
// 5, empty, 3 in rows 0, 1, 2, the result is 1, 2, 0. An empty index name gives stored order.
std::vector<std::size_t> MemoryTable::RowOrder(const std::string& indexName) const {
  std::vector<std::size_t> order(rows_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (indexName.empty()) return order;
  const auto it = indexes_.find(AsciiUpper(indexName));
  if (it == indexes_.end()) {
    throw StorageError(platform::Quoted(name_) + " has no index named " + platform::Quoted(indexName));
  }
  // Names are resolved to positions once, which spares the comparison a name search for each pair
  // of rows.
  std::vector<std::size_t> keys;
  for (const std::string& k : it->second) keys.push_back(FieldIndex(k));
  // Later keys are consulted only while earlier ones tie. The sort must be stable, since rows
  // equal in all keys are to stay in stored order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    for (std::size_t k : keys) {
      const int c = CompareStored(rows_[a][k], rows_[b][k], fields_[k].kind);
      if (c != 0) return c < 0;
    }
    return false;
  });
  return order;
}

MemoryTable& MemoryTable::AddFinding(TableFinding finding) {
  findings_.push_back(std::move(finding));
  return *this;
}

// ---- The row source ----------------------------------------------------------------------------

class MemoryRowSource final : public RowSource {
 public:
  // The row order and field list are fixed here, while values are read through the table
  // reference. Both the database and the table must outlive this source, so dropping or recreating
  // the table while it is open is not allowed.
  MemoryRowSource(const MemoryDatabase& db, const MemoryTable& table, std::vector<std::size_t> order)
      : db_(db), table_(table), fields_(table.fields()), order_(std::move(order)) {}
  std::string name() const override { return "memory:" + table_.name(); }
  const std::vector<StoredField>& fields() const override { return fields_; }
  std::size_t rowCount() const override { return order_.size(); }
  StoredValue value(std::size_t row, std::size_t field) const override {
    // Checked against the order taken at opening, so rows appended since then are out of range.
    if (row >= order_.size() || field >= fields_.size()) {
      throw std::out_of_range(name() + ": no cell at row " + std::to_string(row) + ", field " +
                              std::to_string(field));
    }
    // Each read of a memo field counts, including repeated reads and empty values.
    if (IsMemoKind(fields_[field].kind)) ++db_.memoReads_;
    // The caller's row number is a place in the index order; order_ turns it into the stored
    // position.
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

bool MemoryStorage::AliasExists(const std::string& alias) const {
  // An empty alias never exists here, even if SetAlias was given an empty name.
  return !alias.empty() && db_.aliases_.count(AsciiUpper(alias)) != 0;
}

std::vector<std::string> MemoryStorage::AliasParams(const std::string& alias) const {
  const auto it = db_.aliases_.find(AsciiUpper(alias));
  if (alias.empty() || it == db_.aliases_.end()) {
    throw StorageError("alias " + platform::Quoted(alias) + " is not defined");
  }
  return it->second;
}

// The alias only has to be defined; it does not select among tables, as all aliases lead to the
// same database. The sort for the index happens here, once per opening, and an unknown index name
// fails at this point.
std::unique_ptr<RowSource> MemoryStorage::OpenTable(const std::string& alias, const std::string& tableName,
                                                    const std::string& indexName) const {
  if (!AliasExists(alias)) {
    throw StorageError("cannot open " + platform::Quoted(tableName) + ": alias " + platform::Quoted(alias) +
                       " is not defined");
  }
  const MemoryTable* t = db_.Find(tableName);
  if (t == nullptr) throw StorageError(platform::Quoted(tableName) + ": table not found");
  return std::make_unique<MemoryRowSource>(db_, *t, t->RowOrder(indexName));
}

// ---- MemoryDatabase ----------------------------------------------------------------------------

MemoryDatabase::MemoryDatabase() : storage_(*this) { aliases_["PMX"] = {"PATH=/memory/PMX"}; }

// The pointer is not owned by the caller and ends with the table, when it is dropped or created
// anew.
const MemoryTable* MemoryDatabase::Find(const std::string& storedName) const {
  const auto it = tables_.find(AsciiUpper(storedName));
  return it == tables_.end() ? nullptr : it->second.get();
}

bool MemoryDatabase::HasTable(const std::string& storedName) const { return Find(storedName) != nullptr; }

// An existing table is returned as it is, including one that CreateTable made under a schema name
// with other fields. After DropTable, a schema table is made afresh with no rows.
MemoryTable& MemoryDatabase::table(const std::string& storedName) {
  const auto it = tables_.find(AsciiUpper(storedName));
  if (it != tables_.end()) return *it->second;
  const SchemaTable* schema = FindSchemaTable(storedName);
  if (schema == nullptr) {
    throw std::invalid_argument(platform::Quoted(storedName) +
                                " is not one of the analyzer's tables; make it with CreateTable");
  }
  std::vector<StoredField> fields;
  for (const SchemaField& f : schema->fields) {
    fields.push_back(StoredField{f.name, StoredKindForType(f.type), f.size});
  }
  // The schema's spelling of the name is used, whatever letter case the caller wrote.
  MemoryTable& t = CreateTable(schema->storedName, std::move(fields));
  if (std::string(schema->indexName) == "DateTimeSort")
    t.AddIndex("DateTimeSort", {"MeasureDate", "MeasureTime"});
  return t;
}

// A table already held under this name is destroyed with its rows, and references to it become
// invalid. References to other tables stay valid, because the map holds pointers.
MemoryTable& MemoryDatabase::CreateTable(const std::string& storedName, std::vector<StoredField> fields) {
  auto& slot = tables_[AsciiUpper(storedName)];
  slot = std::make_unique<MemoryTable>(storedName, std::move(fields));
  return *slot;
}

void MemoryDatabase::DropTable(const std::string& storedName) { tables_.erase(AsciiUpper(storedName)); }

void MemoryDatabase::SetAlias(const std::string& alias, std::vector<std::string> params) {
  aliases_[AsciiUpper(alias)] = std::move(params);
}

void MemoryDatabase::RemoveAlias(const std::string& alias) { aliases_.erase(AsciiUpper(alias)); }

}  // namespace pmx::data
