// The table object: binding of the declared fields to the stored ones, the filter, the current
// record and the after-scroll notification.
#include "data/table.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "numtext/real_text.h"
#include "platform/ascii.h"
#include "platform/errors.h"

namespace pmx::data {

using platform::AsciiEqualsNoCase;

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }
// Preferred over std::quoted (found through its argument) for a non-const string.
std::string quoted(std::string& s) { return quoted(std::as_const(s)); }

bool isIntegerKind(StoredKind k) {
  return k == StoredKind::Short || k == StoredKind::Long || k == StoredKind::AutoInc;
}

bool isFloatKind(StoredKind k) {
  return k == StoredKind::Number || k == StoredKind::Currency || k == StoredKind::Bcd;
}

bool isIdentChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

[[noreturn]] void badFilter(const std::string& expression, const std::string& why) {
  throw std::invalid_argument("filter expression " + quoted(expression) + " " + why +
                              " (expected <field> = <whole number> or <field> = '<text>')");
}

}  // namespace

// ---- Names and kinds ---------------------------------------------------------------------------

const char* TableFindingKindName(TableFinding::Kind kind) {
  switch (kind) {
    case TableFinding::Kind::RecordCount:
      return "record count";
    case TableFinding::Kind::BlockChain:
      return "block chain";
    case TableFinding::Kind::Index:
      return "index";
  }
  return "?";
}

const char* StoredKindName(StoredKind kind) {
  switch (kind) {
    case StoredKind::Alpha:
      return "Alpha";
    case StoredKind::Short:
      return "Short";
    case StoredKind::Long:
      return "Long";
    case StoredKind::AutoInc:
      return "AutoInc";
    case StoredKind::Number:
      return "Number";
    case StoredKind::Currency:
      return "Currency";
    case StoredKind::Logical:
      return "Logical";
    case StoredKind::Date:
      return "Date";
    case StoredKind::Time:
      return "Time";
    case StoredKind::Timestamp:
      return "Timestamp";
    case StoredKind::Memo:
      return "Memo";
    case StoredKind::FormattedMemo:
      return "FormattedMemo";
    case StoredKind::Bcd:
      return "Bcd";
    case StoredKind::Bytes:
      return "Bytes";
    case StoredKind::Blob:
      return "Blob";
    case StoredKind::Graphic:
      return "Graphic";
    case StoredKind::Ole:
      return "Ole";
  }
  return "unknown";
}

const char* FieldTypeName(TFieldType type) {
  switch (type) {
    case TFieldType::Integer:
      return "integer";
    case TFieldType::SmallInt:
      return "smallint";
    case TFieldType::Text:
      return "text";
    case TFieldType::Float:
      return "float";
    case TFieldType::Boolean:
      return "boolean";
    case TFieldType::Date:
      return "date";
    case TFieldType::Time:
      return "time";
    case TFieldType::DateTime:
      return "date-time";
    case TFieldType::Memo:
      return "memo";
    case TFieldType::FormattedMemo:
      return "formatted memo";
  }
  return "unknown";
}

bool KindServesType(StoredKind kind, TFieldType type) {
  switch (type) {
    // A 16-bit stored number fits a 32-bit field; nothing wider fits a 16-bit one.
    case TFieldType::Integer:
      return isIntegerKind(kind);
    case TFieldType::SmallInt:
      return kind == StoredKind::Short;
    case TFieldType::Text:
      return kind == StoredKind::Alpha;
    case TFieldType::Float:
      return kind == StoredKind::Number || kind == StoredKind::Currency;
    case TFieldType::Boolean:
      return kind == StoredKind::Logical;
    case TFieldType::Date:
      return kind == StoredKind::Date;
    case TFieldType::Time:
      return kind == StoredKind::Time;
    case TFieldType::DateTime:
      return kind == StoredKind::Timestamp;
    // Both memo forms are read as one text.
    case TFieldType::Memo:
    case TFieldType::FormattedMemo:
      return kind == StoredKind::Memo || kind == StoredKind::FormattedMemo;
  }
  return false;
}

// ---- FilterExpr --------------------------------------------------------------------------------

FilterExpr FilterExpr::Parse(const std::string& expression) {
  const std::size_t eq = expression.find(" = ");
  if (eq == std::string::npos) badFilter(expression, "has no \" = \"");
  FilterExpr f;
  f.field = expression.substr(0, eq);
  if (f.field.empty()) badFilter(expression, "names no field");
  for (char c : f.field) {
    if (!isIdentChar(c)) badFilter(expression, "has a field name that is not a plain name");
  }
  const std::string constant = expression.substr(eq + 3);
  if (constant.empty()) badFilter(expression, "has no value");

  if (constant[0] == '\'') {
    f.isText = true;
    std::size_t pos = 1;
    for (;;) {
      if (pos >= constant.size()) badFilter(expression, "has an unterminated quoted text");
      const char c = constant[pos];
      if (c == '\'') {
        if (pos + 1 < constant.size() && constant[pos + 1] == '\'') {
          f.text += '\'';
          pos += 2;
          continue;
        }
        if (pos + 1 != constant.size()) badFilter(expression, "has text after the closing quote");
        break;
      }
      f.text += c;
      ++pos;
    }
    return f;
  }

  const char* first = constant.data();
  const char* last = first + constant.size();
  const char* digitsStart = (*first == '-') ? first + 1 : first;
  if (digitsStart == last) badFilter(expression, "has a value that is not a whole number");
  for (const char* p = digitsStart; p != last; ++p) {
    if (*p < '0' || *p > '9')
      badFilter(expression, "has a value that is neither a whole number nor a quoted text");
  }
  const auto [end, ec] = std::from_chars(first, last, f.number);
  if (ec != std::errc{} || end != last) badFilter(expression, "has a whole number out of range");
  return f;
}

// ---- TField ------------------------------------------------------------------------------------

TField::TField(TTable& table, std::string fieldName, TFieldType type, int size)
    : table_(table), fieldName_(std::move(fieldName)), type_(type), size_(size), declaredSize_(size) {}

StoredValue TField::current() const {
  if (storedIndex_ < 0) return {};
  return table_.CurrentValue(storedIndex_);
}

bool TField::IsNull() const { return current().isNull; }

std::int32_t TField::AsInteger() const {
  const StoredValue v = current();
  if (v.isNull) return 0;
  if (isIntegerKind(storedKind_) || storedKind_ == StoredKind::Logical) {
    return static_cast<std::int32_t>(v.integer);
  }
  if (storedKind_ == StoredKind::Alpha || storedKind_ == StoredKind::Memo ||
      storedKind_ == StoredKind::FormattedMemo) {
    std::int32_t out = 0;
    const char* first = v.text.data();
    const char* last = first + v.text.size();
    const auto [end, ec] = std::from_chars(first, last, out);
    if (ec != std::errc{} || end != last) {
      throw EConvertError("'" + v.text + "' is not a valid integer value");
    }
    return out;
  }
  // Float-like values round to the nearest whole number, halves to even.
  return static_cast<std::int32_t>(std::nearbyint(v.number));
}

double TField::AsFloat() const {
  const StoredValue v = current();
  if (v.isNull) return 0.0;
  if (isIntegerKind(storedKind_) || storedKind_ == StoredKind::Logical) {
    return static_cast<double>(v.integer);
  }
  if (storedKind_ == StoredKind::Alpha || storedKind_ == StoredKind::Memo ||
      storedKind_ == StoredKind::FormattedMemo) {
    std::string t = v.text;
    const char sep = FormatSettings().DecimalSeparator;
    for (char& c : t) {
      if (c == sep) c = '.';
    }
    double out = 0.0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (t.empty() || ec != std::errc{} || end != t.data() + t.size()) {
      throw EConvertError("'" + v.text + "' is not a valid floating point value");
    }
    return out;
  }
  return v.number;
}

bool TField::AsBoolean() const {
  const StoredValue v = current();
  if (v.isNull) return false;
  if (isIntegerKind(storedKind_) || storedKind_ == StoredKind::Logical) return v.integer != 0;
  if (storedKind_ == StoredKind::Alpha) {
    if (AsciiEqualsNoCase(v.text, "true")) return true;
    if (AsciiEqualsNoCase(v.text, "false")) return false;
    throw EConvertError("'" + v.text + "' is not a valid boolean value");
  }
  return v.number != 0.0;
}

TDateTime TField::AsDateTime() const {
  const StoredValue v = current();
  if (v.isNull) return 0.0;
  if (isIntegerKind(storedKind_)) return static_cast<double>(v.integer);
  if (storedKind_ == StoredKind::Alpha || storedKind_ == StoredKind::Memo ||
      storedKind_ == StoredKind::FormattedMemo) {
    throw EConvertError("'" + v.text + "' is not a valid date and time");
  }
  return v.number;
}

std::string TField::AsString() const {
  switch (type_) {
    case TFieldType::Integer:
    case TFieldType::SmallInt:
      return std::to_string(AsInteger());
    case TFieldType::Float:
      return numtext::RealText(AsFloat(), FormatSettings().DecimalSeparator);
    case TFieldType::Boolean:
      return AsBoolean() ? "True" : "False";
    case TFieldType::Date:
      return DateToStr(AsDateTime());
    case TFieldType::Time:
      return TimeToStr(AsDateTime());
    case TFieldType::DateTime: {
      const TDateTime value = AsDateTime();
      std::string out = DateToStr(value);
      const DateTimeParts parts = DecodeDateTime(value);
      if (parts.hour != 0 || parts.minute != 0 || parts.second != 0) out += " " + TimeToStr(value);
      return out;
    }
    case TFieldType::Text:
    case TFieldType::Memo:
    case TFieldType::FormattedMemo:
      break;
  }
  const StoredValue v = current();
  return v.isNull ? std::string() : v.text;
}

// ---- TTable ------------------------------------------------------------------------------------

TTable::TTable(std::string objectName, std::string tableName, std::string indexName)
    : objectName_(std::move(objectName)),
      tableName_(std::move(tableName)),
      indexName_(std::move(indexName)) {}

TTable::~TTable() = default;

TField& TTable::AddField(const std::string& fieldName, TFieldType type, int size) {
  if (Active()) {
    throw std::logic_error(quoted(tableName_) + ": field " + quoted(fieldName) +
                           " added while the table is open");
  }
  if (FindField(fieldName) != nullptr) {
    throw std::invalid_argument(quoted(tableName_) + ": field " + quoted(fieldName) + " declared twice");
  }
  fields_.push_back(std::make_unique<TField>(*this, fieldName, type, size));
  return *fields_.back();
}

TField* TTable::FindField(const std::string& fieldName) const {
  for (const auto& f : fields_) {
    if (AsciiEqualsNoCase(f->FieldName(), fieldName)) return f.get();
  }
  return nullptr;
}

void TTable::Open() {
  if (Active()) return;
  if (storage_ == nullptr) throw StorageError(quoted(tableName_) + ": no table storage to open it from");
  std::unique_ptr<RowSource> source = storage_->openTable(DatabaseName, tableName_, indexName_);
  const std::vector<StoredField>& stored = source->fields();

  struct Binding {
    int index;
    StoredKind kind;
    int size;
  };
  std::vector<Binding> bindings;
  bindings.reserve(fields_.size());
  for (const auto& f : fields_) {
    int found = -1;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (AsciiEqualsNoCase(stored[i].name, f->FieldName())) {
        found = static_cast<int>(i);
        break;
      }
    }
    if (found < 0) {
      throw StorageError(quoted(tableName_) + ": field " + quoted(f->FieldName()) + " not found");
    }
    const StoredField& sf = stored[static_cast<std::size_t>(found)];
    if (!KindServesType(sf.kind, f->DataType())) {
      throw StorageError(quoted(tableName_) + ": field " + quoted(f->FieldName()) + " is stored as " +
                         StoredKindName(sf.kind) + ", which cannot serve a " + FieldTypeName(f->DataType()) +
                         " field");
    }
    int size = f->declaredSize_;
    if (f->DataType() == TFieldType::Text) {
      // A shorter stored text is accepted and the field takes its size; a longer one could
      // deliver texts the field cannot hold.
      if (sf.size > f->declaredSize_) {
        throw StorageError(quoted(tableName_) + ": field " + quoted(f->FieldName()) +
                           " is stored with size " + std::to_string(sf.size) +
                           ", longer than the declared size " + std::to_string(f->declaredSize_));
      }
      size = sf.size;
    } else if (f->DataType() == TFieldType::Memo || f->DataType() == TFieldType::FormattedMemo) {
      size = sf.size;  // the stored table's own in-record part applies
    }
    bindings.push_back({found, sf.kind, size});
  }

  source_ = std::move(source);
  findings_ = source_->findings();
  for (TableFinding& f : findings_) f.table = tableName_;
  integerIndexes_.clear();
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    fields_[i]->storedIndex_ = bindings[i].index;
    fields_[i]->storedKind_ = bindings[i].kind;
    fields_[i]->size_ = bindings[i].size;
  }
  std::vector<std::size_t> rows;
  try {
    rows = visibleRows(activeFilter());
  } catch (...) {
    Close();
    throw;
  }
  visible_ = std::move(rows);
  pos_ = 0;
  eof_ = visible_.empty();
  if (!visible_.empty()) scrolled();
}

void TTable::Close() {
  source_.reset();
  integerIndexes_.clear();
  visible_.clear();
  pos_ = 0;
  eof_ = true;
  for (const auto& f : fields_) {
    f->storedIndex_ = -1;
    f->size_ = f->declaredSize_;
  }
}

const FilterExpr* TTable::activeFilter() const { return (filtered_ && filter_) ? &*filter_ : nullptr; }

std::vector<std::size_t> TTable::visibleRows(const FilterExpr* filter) const {
  const std::size_t count = source_->rowCount();
  std::vector<std::size_t> rows;
  if (filter == nullptr) {
    rows.resize(count);
    for (std::size_t i = 0; i < count; ++i) rows[i] = i;
    return rows;
  }
  const std::vector<StoredField>& stored = source_->fields();
  std::size_t fieldIndex = stored.size();
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (AsciiEqualsNoCase(stored[i].name, filter->field)) {
      fieldIndex = i;
      break;
    }
  }
  if (fieldIndex == stored.size()) {
    throw StorageError(quoted(tableName_) + ": filter on field " + quoted(filter->field) +
                       ", which the table does not have");
  }
  const StoredKind kind = stored[fieldIndex].kind;
  const bool numeric = isIntegerKind(kind) || isFloatKind(kind);
  if (filter->isText ? kind != StoredKind::Alpha : !numeric) {
    throw StorageError(quoted(tableName_) + ": filter on field " + quoted(filter->field) + ", stored as " +
                       StoredKindName(kind) + ", cannot compare it with " +
                       (filter->isText ? "a text" : "a number"));
  }
  if (isIntegerKind(kind)) {
    auto [index, unseen] = integerIndexes_.try_emplace(fieldIndex);
    if (unseen) {
      for (std::size_t r = 0; r < count; ++r) {
        const StoredValue v = source_->value(r, fieldIndex);
        if (!v.isNull) index->second[v.integer].push_back(r);  // an empty value equals no constant
      }
    }
    const auto found = index->second.find(filter->number);
    if (found != index->second.end()) rows = found->second;
    return rows;
  }
  const auto wanted = static_cast<double>(filter->number);
  for (std::size_t r = 0; r < count; ++r) {
    const StoredValue v = source_->value(r, fieldIndex);
    if (v.isNull) continue;  // an empty value equals no constant
    bool match = false;
    if (filter->isText) {
      match = v.text == filter->text;
    } else if (isIntegerKind(kind)) {
      match = v.integer == filter->number;
    } else {
      match = v.number == wanted;
    }
    if (match) rows.push_back(r);
  }
  return rows;
}

void TTable::applyFilter() { showFirst(visibleRows(activeFilter())); }

void TTable::showFirst(std::vector<std::size_t> rows) {
  visible_ = std::move(rows);
  pos_ = 0;
  eof_ = visible_.empty();
  scrolled();
}

void TTable::SetFilter(const std::string& expression) {
  std::optional<FilterExpr> parsed;
  if (!expression.empty()) parsed = FilterExpr::Parse(expression);
  if (expression == filterText_) return;
  if (Active() && filtered_) {
    // Work out the new rows before anything changes, so a failure leaves the table as it was.
    std::vector<std::size_t> rows = visibleRows(parsed ? &*parsed : nullptr);
    filterText_ = expression;
    filter_ = std::move(parsed);
    showFirst(std::move(rows));
    return;
  }
  filterText_ = expression;
  filter_ = std::move(parsed);
}

void TTable::SetFiltered(bool on) {
  if (!Active()) {
    filtered_ = on;
    return;
  }
  std::vector<std::size_t> rows = visibleRows((on && filter_) ? &*filter_ : nullptr);
  filtered_ = on;
  showFirst(std::move(rows));
}

void TTable::requireOpen(const char* operation) const {
  if (!Active()) {
    throw std::logic_error(quoted(tableName_) + ": cannot " + operation + " a closed table");
  }
}

void TTable::First() {
  requireOpen("move to the first record of");
  pos_ = 0;
  eof_ = visible_.empty();
  scrolled();
}

void TTable::Next() {
  requireOpen("move to the next record of");
  if (eof_) return;
  if (pos_ + 1 < visible_.size()) {
    ++pos_;
    scrolled();
  } else {
    eof_ = true;
  }
}

bool TTable::Eof() const { return !Active() || eof_; }

bool TTable::Bof() const { return !Active() || visible_.empty() || pos_ == 0; }

bool TTable::IsEmpty() const { return !Active() || visible_.empty(); }

int TTable::RecordCount() const { return Active() ? static_cast<int>(visible_.size()) : 0; }

int TTable::RecNo() const { return (Active() && !visible_.empty()) ? static_cast<int>(pos_) : -1; }

void TTable::MoveTo(int visibleIndex) {
  requireOpen("move in");
  if (visibleIndex < 0 || static_cast<std::size_t>(visibleIndex) >= visible_.size()) {
    throw std::out_of_range(quoted(tableName_) + ": no record " + std::to_string(visibleIndex) + " among " +
                            std::to_string(visible_.size()));
  }
  const auto target = static_cast<std::size_t>(visibleIndex);
  if (target == pos_ && !eof_) return;
  pos_ = target;
  eof_ = false;
  scrolled();
}

void TTable::scrolled() {
  if (!AfterScroll) return;
  // A copy: the handler may install another handler on this table while it runs.
  const std::function<void(TTable&)> handler = AfterScroll;
  handler(*this);
}

StoredValue TTable::CurrentValue(int storedIndex) const {
  if (!Active() || visible_.empty() || storedIndex < 0) return {};
  return source_->value(visible_[pos_], static_cast<std::size_t>(storedIndex));
}

StoredValue TTable::ValueAt(int visibleIndex, const TField& field) const {
  if (!Active() || field.storedIndex_ < 0 || &field.Table() != this) return {};
  if (visibleIndex < 0 || static_cast<std::size_t>(visibleIndex) >= visible_.size()) {
    throw std::out_of_range(quoted(tableName_) + ": no record " + std::to_string(visibleIndex) + " among " +
                            std::to_string(visible_.size()));
  }
  return source_->value(visible_[static_cast<std::size_t>(visibleIndex)],
                        static_cast<std::size_t>(field.storedIndex_));
}

}  // namespace pmx::data
