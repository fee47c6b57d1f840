// The table object: binding of the declared fields to the stored ones, the filter, the current
// record and the after-scroll notification.
#include "data/table.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "numtext/real_text.h"
#include "platform/ascii.h"
#include "platform/quoted.h"
#include "runtime/errors.h"

namespace pmx::data {

using platform::AsciiEqualsNoCase;

// ---- FieldValueError ---------------------------------------------------------------------------

FieldValueError::FieldValueError(std::string table, std::string field, std::string value,
                                 const std::string& reason)
    : std::runtime_error(table + ", " + field + ": " + reason),
      table_(std::move(table)),
      field_(std::move(field)),
      value_(std::move(value)),
      reason_(reason) {}

// Binds declared fields to a stored table's columns, keeps the list of source rows that pass the
// filter, and serves typed reads from the row at the cursor. Storage is set and fields are added
// before Open, which gives each field a column index and stored kind. A read then goes from the
// field through CurrentValue to the row source, with pos_ as an index into visible_. Filter
// changes and moves update pos_ and eof_ before they call Scrolled, so a handler sees the new
// position.
FieldValueError::FieldValueError(const TField& field, double value, const std::string& reasonAfterValue)
    : FieldValueError(field.table().TableName(), field.FieldName(), FieldValueText(value),
                      FieldValueText(value) + " " + reasonAfterValue) {}

std::string FieldValueText(double value) {
  // Non-finite values get their fixed texts here; the rest use '.' whatever the regional
  // separator, so messages read the same everywhere.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "+INF" : "-INF";
  return numtext::RealText(value, '.');
}

// ---- TField ------------------------------------------------------------------------------------

TField::TField(TTable& table, std::string fieldName, TFieldType type, int size)
    : table_(table), fieldName_(std::move(fieldName)), type_(type), size_(size), declaredSize_(size) {}

StoredValue TField::current() const {
  // An unbound field gives a default StoredValue, which is null. The typed reads test for null
  // first and so never look at storedKind_ on a closed table.
  if (storedIndex_ < 0) return {};
  return table_.CurrentValue(storedIndex_);
}

bool TField::IsNull() const { return current().isNull; }

// The stored kind, not the declared type, decides how the value is converted.
std::int32_t TField::AsInteger() const {
  const StoredValue v = current();
  if (v.isNull) return 0;
  if (IsIntegerKind(storedKind_) || storedKind_ == StoredKind::Logical) {
    // The stored integer has 64 bits, so the range is tested before the cast: 3000000000 throws.
    if (v.integer < INT32_MIN || v.integer > INT32_MAX)
      throw FieldValueError(table_.TableName(), fieldName_, std::to_string(v.integer),
                            std::to_string(v.integer) + " is outside the integer range");
    return static_cast<std::int32_t>(v.integer);
  }
  if (storedKind_ == StoredKind::Alpha || storedKind_ == StoredKind::Memo ||
      storedKind_ == StoredKind::FormattedMemo) {
    std::int32_t out = 0;
    const char* first = v.text.data();
    const char* last = first + v.text.size();
    const auto [end, ec] = std::from_chars(first, last, out);
    // The whole text must be one number in range: "12" gives 12, while "12.5", "12 " and the empty
    // text throw.
    if (ec != std::errc{} || end != last) {
      throw EConvertError("'" + v.text + "' is not a valid integer value");
    }
    return out;
  }
  // Float-like values round to the nearest whole number, halves to even.
  const double whole = std::nearbyint(v.number);
  // Must come before the range test: NaN compares false with both limits and would reach the cast.
  // For the rounding, 2.5 gives 2 and 3.5 gives 4.
  if (!std::isfinite(whole)) throw FieldValueError(*this, v.number, "is not a finite number");
  // The rounded value is what counts: 2147483647.4 still fits, 2147483647.5 rounds up to
  // 2147483648 and throws.
  if (whole < INT32_MIN || whole > INT32_MAX)
    throw FieldValueError(*this, v.number, "is outside the integer range");
  return static_cast<std::int32_t>(whole);
}

double TField::AsFloat() const {
  const StoredValue v = current();
  if (v.isNull) return 0.0;
  if (IsIntegerKind(storedKind_) || storedKind_ == StoredKind::Logical) {
    return static_cast<double>(v.integer);
  }
  if (storedKind_ == StoredKind::Alpha || storedKind_ == StoredKind::Memo ||
      storedKind_ == StoredKind::FormattedMemo) {
    // Works on a copy, because from_chars accepts only '.' and the error message needs the text as
    // stored. With ',' as separator, "95,5" becomes "95.5"; a text already written with '.' is
    // read too.
    std::string t = v.text;
    const char sep = FormatSettings().DecimalSeparator;
    for (char& c : t) {
      if (c == sep) c = '.';
    }
    double out = 0.0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // Trailing characters are refused, but from_chars also accepts texts such as "inf" and "nan",
    // so the result can be non-finite. Callers that cannot use that call AsFiniteFloat.
    if (t.empty() || ec != std::errc{} || end != t.data() + t.size()) {
      throw EConvertError("'" + v.text + "' is not a valid floating point value");
    }
    return out;
  }
  return v.number;
}

double TField::AsFiniteFloat() const {
  const double value = AsFloat();
  if (!std::isfinite(value)) throw FieldValueError(*this, value, "is not a finite number");
  return value;
}

bool TField::AsBoolean() const {
  const StoredValue v = current();
  if (v.isNull) return false;
  if (IsIntegerKind(storedKind_) || storedKind_ == StoredKind::Logical) return v.integer != 0;
  // Alpha text must be "true" or "false" in any letter case; other texts, "1" among them, throw.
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
  // A whole number counts as days, so it gives midnight of that day.
  if (IsIntegerKind(storedKind_)) return static_cast<double>(v.integer);
  if (storedKind_ == StoredKind::Alpha || storedKind_ == StoredKind::Memo ||
      storedKind_ == StoredKind::FormattedMemo) {
    throw EConvertError("'" + v.text + "' is not a valid date and time");
  }
  return v.number;
}

std::string TField::AsString() const {
  // Here the declared type picks the format, and the typed reads do the conversion from the stored
  // kind and supply the value for null.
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
      // Only hour, minute and second are tested, so a time of less than one second after midnight
      // shows the date alone.
      if (parts.hour != 0 || parts.minute != 0 || parts.second != 0) out += " " + TimeToStr(value);
      return out;
    }
    case TFieldType::Text:
    case TFieldType::Memo:
    case TFieldType::FormattedMemo:
      break;
  }
  // Not const, so that the text can be moved out instead of copied.
  StoredValue v = current();
  return v.isNull ? std::string() : std::move(v.text);
}

// ---- TTable ------------------------------------------------------------------------------------

TTable::TTable(std::string objectName, std::string tableName, std::string indexName)
    : objectName_(std::move(objectName)),
      tableName_(std::move(tableName)),
      indexName_(std::move(indexName)) {}

TTable::~TTable() = default;

TField& TTable::AddField(const std::string& fieldName, TFieldType type, int size) {
  // Open binds only the fields present at that moment; one added later would stay unbound and read
  // as null.
  if (Active()) {
    throw std::logic_error(platform::Quoted(tableName_) + ": field " + platform::Quoted(fieldName) +
                           " added while the table is open");
  }
  if (FindField(fieldName) != nullptr) {
    throw std::invalid_argument(platform::Quoted(tableName_) + ": field " + platform::Quoted(fieldName) +
                                " declared twice");
  }
  // Each field is held by pointer, so the returned reference stays valid when the vector grows.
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
  if (storage_ == nullptr)
    throw StorageError(platform::Quoted(tableName_) + ": no table storage to open it from");
  // The source stays in a local variable until every field has matched. A throw before that point
  // leaves the table closed and its fields unbound.
  std::unique_ptr<RowSource> source = storage_->OpenTable(DatabaseName, tableName_, indexName_);
  const std::vector<StoredField>& stored = source->fields();

  struct Binding {
    int index;
    StoredKind kind;
    int size;
  };
  std::vector<Binding> bindings;
  bindings.reserve(fields_.size());
  for (const auto& f : fields_) {
    // Fields are matched by name, so the stored order may differ from the declared order. The
    // first match wins.
    int found = -1;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (AsciiEqualsNoCase(stored[i].name, f->FieldName())) {
        found = static_cast<int>(i);
        break;
      }
    }
    if (found < 0) {
      throw StorageError(platform::Quoted(tableName_) + ": field " + platform::Quoted(f->FieldName()) +
                         " not found");
    }
    const StoredField& sf = stored[static_cast<std::size_t>(found)];
    if (!KindServesType(sf.kind, f->DataType())) {
      throw StorageError(platform::Quoted(tableName_) + ": field " + platform::Quoted(f->FieldName()) +
                         " is stored as " + StoredKindName(sf.kind) + ", which cannot serve a " +
                         FieldTypeName(f->DataType()) + " field");
    }
    // For a text field declared with 30, a stored size of 20 gives 20 and a stored size of 40
    // throws. Kinds other than text and memos keep the declared size.
    int size = f->declaredSize_;
    if (f->DataType() == TFieldType::Text) {
      // A shorter stored text is accepted and the field takes its size; a longer one could
      // deliver texts the field cannot hold.
      if (sf.size > f->declaredSize_) {
        throw StorageError(platform::Quoted(tableName_) + ": field " + platform::Quoted(f->FieldName()) +
                           " is stored with size " + std::to_string(sf.size) +
                           ", longer than the declared size " + std::to_string(f->declaredSize_));
      }
      size = sf.size;
    } else if (f->DataType() == TFieldType::Memo || f->DataType() == TFieldType::FormattedMemo) {
      size = sf.size;  // the stored table's own in-record part applies
    }
    bindings.push_back({found, sf.kind, size});
  }

  // From here Active() is true. VisibleRows reads source_, so it has to be set before the filter
  // is worked out.
  source_ = std::move(source);
  findings_ = source_->findings();
  for (TableFinding& f : findings_) f.table = tableName_;
  // The cached row lists belong to the previous source and would point at wrong rows in this one.
  integerIndexes_.clear();
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    fields_[i]->storedIndex_ = bindings[i].index;
    fields_[i]->storedKind_ = bindings[i].kind;
    fields_[i]->size_ = bindings[i].size;
  }
  Visible rows;
  try {
    rows = VisibleRows(activeFilter());
  } catch (...) {
    // The filter may name a field the table lacks or compare the wrong kind. Close undoes the
    // bindings made above before the error goes on to the caller.
    Close();
    throw;
  }
  visible_ = std::move(rows);
  pos_ = 0;
  eof_ = visible_.empty();
  if (!visible_.empty()) Scrolled();
}

// Filter text, filter switch and field objects are kept, so the next Open applies the same filter.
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

// Null both when filtering is off and when the expression is empty; VisibleRows takes either as no
// restriction.
const FilterExpr* TTable::activeFilter() const { return (filtered_ && filter_) ? &*filter_ : nullptr; }

// Changes nothing but the value cache, so callers can compute the new rows first and replace the
// old ones only if this does not throw. Needs an open source.
TTable::Visible TTable::VisibleRows(const FilterExpr* filter) const {
  const std::size_t count = source_->rowCount();
  Visible visible;
  if (filter == nullptr) {
    visible.all = true;
    visible.count = count;
    return visible;
  }
  std::vector<std::size_t>& rows = visible.rows;
  const std::vector<StoredField>& stored = source_->fields();
  // The field count stands for "not found". The search covers the stored fields, so a filter may
  // name one that has no field object.
  std::size_t fieldIndex = stored.size();
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (AsciiEqualsNoCase(stored[i].name, filter->field)) {
      fieldIndex = i;
      break;
    }
  }
  if (fieldIndex == stored.size()) {
    throw StorageError(platform::Quoted(tableName_) + ": filter on field " + platform::Quoted(filter->field) +
                       ", which the table does not have");
  }
  const StoredKind kind = stored[fieldIndex].kind;
  const bool numeric = IsIntegerKind(kind) || IsFloatKind(kind);
  // A text constant needs an Alpha field and a number needs a whole-number or real-number kind.
  // Date, Logical and memo fields fit neither and are refused.
  if (filter->isText ? kind != StoredKind::Alpha : !numeric) {
    throw StorageError(platform::Quoted(tableName_) + ": filter on field " + platform::Quoted(filter->field) +
                       ", stored as " + StoredKindName(kind) + ", cannot compare it with " +
                       (filter->isText ? "a text" : "a number"));
  }
  if (IsIntegerKind(kind)) {
    // The first filter on a field scans the table once. Values 7, 3, 7 in rows 0 to 2 give 7 ->
    // {0, 2} and 3 -> {1}, so a filter on 7 shows rows 0 and 2, and a later filter on 3 needs no
    // scan.
    auto [index, unseen] = integerIndexes_.try_emplace(fieldIndex);
    if (unseen) {
      for (std::size_t r = 0; r < count; ++r) {
        const StoredValue v = source_->value(r, fieldIndex);
        if (!v.isNull) index->second[v.integer].push_back(r);  // an empty value equals no constant
      }
    }
    const auto found = index->second.find(filter->number);
    // The list is copied, which keeps the cached one intact. A value that was not found leaves no
    // rows visible.
    if (found != index->second.end()) rows = found->second;
    return visible;
  }
  const auto wanted = static_cast<double>(filter->number);
  for (std::size_t r = 0; r < count; ++r) {
    const StoredValue v = source_->value(r, fieldIndex);
    if (v.isNull) continue;  // an empty value equals no constant
    bool match = false;
    if (filter->isText) {
      // Exact comparison: letter case counts here, unlike in field names.
      match = v.text == filter->text;
    } else if (IsIntegerKind(kind)) {
      match = v.integer == filter->number;
    } else {
      // No tolerance: a constant of 2 matches a stored 2.0 but not 2.0001.
      match = v.number == wanted;
    }
    if (match) rows.push_back(r);
  }
  return visible;
}

void TTable::ApplyFilter() { ShowFirst(VisibleRows(activeFilter())); }

// Takes rows that are already computed, so nothing can fail between replacing the list and
// resetting the position.
void TTable::ShowFirst(Visible rows) {
  visible_ = std::move(rows);
  pos_ = 0;
  eof_ = visible_.empty();
  Scrolled();
}

void TTable::SetFilter(const std::string& expression) {
  std::optional<FilterExpr> parsed;
  // Parsed before anything else, so a malformed expression throws with the old filter still in
  // place.
  if (!expression.empty()) parsed = FilterExpr::Parse(expression);
  // The same text again neither moves the cursor nor calls the handler.
  if (expression == filterText_) return;
  if (Active() && filtered_) {
    // Work out the new rows before anything changes, so a failure leaves the table as it was.
    Visible rows = VisibleRows(parsed ? &*parsed : nullptr);
    filterText_ = expression;
    filter_ = std::move(parsed);
    ShowFirst(std::move(rows));
    return;
  }
  // On a closed or unfiltered table the expression is only recorded. A field that does not suit it
  // is reported later, by Open or SetFiltered(true).
  filterText_ = expression;
  filter_ = std::move(parsed);
}

void TTable::SetFiltered(bool on) {
  if (!Active()) {
    filtered_ = on;
    return;
  }
  // Uses `on` rather than activeFilter(), because filtered_ still holds the old setting and must
  // keep it if this throws.
  Visible rows = VisibleRows((on && filter_) ? &*filter_ : nullptr);
  filtered_ = on;
  ShowFirst(std::move(rows));
}

// Moves on a closed table are errors, while the queries below answer as for an empty table.
void TTable::RequireOpen(const char* operation) const {
  if (!Active()) {
    throw std::logic_error(platform::Quoted(tableName_) + ": cannot " + operation + " a closed table");
  }
}

void TTable::First() {
  RequireOpen("move to the first record of");
  pos_ = 0;
  eof_ = visible_.empty();
  Scrolled();
}

void TTable::Next() {
  RequireOpen("move to the next record of");
  if (eof_) return;
  if (pos_ + 1 < visible_.size()) {
    ++pos_;
    Scrolled();
  } else {
    // pos_ stays on the last record, so reads still return it after the end. With three rows pos_
    // goes 0, 1, 2, and the next call sets only eof_, without calling the handler.
    eof_ = true;
  }
}

bool TTable::Eof() const { return !Active() || eof_; }

bool TTable::Bof() const { return !Active() || visible_.empty() || pos_ == 0; }

bool TTable::IsEmpty() const { return !Active() || visible_.empty(); }

// Counts the rows that pass the filter, not those in the source.
int TTable::RecordCount() const { return Active() ? static_cast<int>(visible_.size()) : 0; }

// Past the end this is still the last record's index; Eof() tells the two states apart.
int TTable::RecNo() const { return (Active() && !visible_.empty()) ? static_cast<int>(pos_) : -1; }

void TTable::MoveTo(int visibleIndex) {
  RequireOpen("move in");
  if (visibleIndex < 0 || static_cast<std::size_t>(visibleIndex) >= visible_.size()) {
    throw std::out_of_range(platform::Quoted(tableName_) + ": no record " + std::to_string(visibleIndex) +
                            " among " + std::to_string(visible_.size()));
  }
  const auto target = static_cast<std::size_t>(visibleIndex);
  // After Next has run past the end, pos_ still equals the last index. Testing eof_ as well lets a
  // move to that record clear the end state and call the handler.
  if (target == pos_ && !eof_) return;
  pos_ = target;
  eof_ = false;
  Scrolled();
}

void TTable::Scrolled() {
  if (!AfterScroll) return;
  // A copy: the handler may install another handler on this table while it runs.
  const std::function<void(TTable&)> handler = AfterScroll;
  handler(*this);
}

StoredValue TTable::CurrentValue(int storedIndex) const {
  // The test for no rows is needed because pos_ is 0 then as well and would index an empty list.
  if (!Active() || visible_.empty() || storedIndex < 0) return {};
  // Two steps: with visible rows {0, 2}, pos_ 1 reads source row 2.
  return source_->value(visible_[pos_], static_cast<std::size_t>(storedIndex));
}

StoredValue TTable::ValueAt(int visibleIndex, const TField& field) const {
  // Another table's field gives null, since its column index means nothing in this source.
  if (!Active() || field.storedIndex_ < 0 || &field.table() != this) return {};
  // The negative test comes first, as the cast would turn -1 into a huge index.
  if (visibleIndex < 0 || static_cast<std::size_t>(visibleIndex) >= visible_.size()) {
    throw std::out_of_range(platform::Quoted(tableName_) + ": no record " + std::to_string(visibleIndex) +
                            " among " + std::to_string(visible_.size()));
  }
  return source_->value(visible_[static_cast<std::size_t>(visibleIndex)],
                        static_cast<std::size_t>(field.storedIndex_));
}

}  // namespace pmx::data
