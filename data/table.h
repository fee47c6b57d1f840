// The table object of the data module: a stored table opened through the storage, with a filter,
// a current record, typed field reads and an after-scroll notification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/field_type.h"
#include "data/filter_expr.h"
#include "data/row_source.h"
#include "runtime/format_settings.h"

namespace pmx::data {

class TTable;
class TField;

// A stored value that the program cannot use as a number: not finite where a number is needed, or
// out of a whole-number field's range, or making a computation overflow. It names the table, the
// field and the value; what() reads "MeasData.DB, CylinderMult2: +INF is not a finite number".
class FieldValueError : public std::runtime_error {
 public:
  FieldValueError(std::string table, std::string field, std::string value, const std::string& reason);
  // `reason` begins with the value: "+INF is not a finite number".
  FieldValueError(const TField& field, double value, const std::string& reasonAfterValue);
  const std::string& table() const { return table_; }  // "MeasData.DB"
  const std::string& field() const { return field_; }  // "CylinderMult2"
  const std::string& value() const { return value_; }  // "+INF", "-INF", "NAN", "1E308"
  const std::string& reason() const { return reason_; }

 private:
  std::string table_, field_, value_, reason_;
};

// A real number as FieldValueError names it: "+INF", "-INF", "NAN", or the real-number text with
// '.' ("1E308", "95.5").
std::string FieldValueText(double value);

// A field object: one declared field of a table, bound by name to a stored field when the table
// opens. Reads give the current record's value; an empty value reads as 0, false, the zero
// date-time or the empty text.
class TField {
 public:
  TField(TTable& table, std::string fieldName, TFieldType type, int size);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const { return fieldName_; }
  TFieldType DataType() const { return type_; }
  // Declared size (text fields); after opening, the stored size of a shorter stored text field.
  int Size() const { return size_; }
  TTable& table() const { return table_; }

  bool IsNull() const;
  // A real-number value outside the 32-bit range, or not finite, raises FieldValueError.
  std::int32_t AsInteger() const;
  double AsFloat() const;
  // AsFloat of a value that must be a finite number: an infinity or NaN raises FieldValueError.
  double AsFiniteFloat() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  // Text as the platform shows it: texts and memos as stored; numbers in the general format with
  // the regional decimal separator; dates in the short date format, times in the long time
  // format, date-times both (the time left out at midnight); booleans "True"/"False". An empty
  // value gives the text of what the typed read gives ("0", "False", the zero date-time, "").
  std::string AsString() const;

  // The stored field it is bound to while the table is open (-1 when closed).
  int storedIndex() const { return storedIndex_; }

 private:
  friend class TTable;
  StoredValue current() const;
  TTable& table_;
  std::string fieldName_;
  TFieldType type_;
  int size_;
  int declaredSize_;
  int storedIndex_ = -1;  // set when the table opens
  StoredKind storedKind_ = StoredKind::Alpha;
};

class TTable {
 public:
  TTable(std::string objectName, std::string tableName, std::string indexName = {});
  TTable(const TTable&) = delete;
  TTable& operator=(const TTable&) = delete;
  ~TTable();

  const std::string& Name() const { return objectName_; }      // "TBL_Mean"
  const std::string& TableName() const { return tableName_; }  // "MeanData.DB"
  const std::string& IndexName() const { return indexName_; }  // "DateTimeSort" or empty
  std::string DatabaseName = "PMX";

  void SetStorage(const Storage* storage) { storage_ = storage; }

  // Field objects are added before the table opens, in declared order.
  TField& AddField(const std::string& fieldName, TFieldType type, int size = 0);
  const std::vector<std::unique_ptr<TField>>& Fields() const { return fields_; }
  TField* FindField(const std::string& fieldName) const;

  // Opens through the storage, binds every field object by name (a missing field, or one whose
  // stored kind cannot serve the declared type, fails naming table and field), stands on the
  // first record. Raises AfterScroll only when the table holds records (under the filter).
  void Open();
  void Close();
  bool Active() const { return source_ != nullptr; }
  // Damage found in the table's files when it was last opened (a record count or block chain
  // that disagrees with the header, an index that could not be used), each naming this table's
  // TableName(). Kept after Close(); replaced when the table opens again.
  const std::vector<TableFinding>& findings() const { return findings_; }

  // Filter: on an open table, switching it on or off (changed or not) and changing the expression
  // to a different text while it is on each move to the first record and raise AfterScroll, also
  // when empty. Settings made on a closed table raise nothing. An expression that is not of the
  // FilterExpr form throws std::invalid_argument at once; the empty expression restricts nothing.
  // A filter on a field the table lacks, or a text constant for a number field (and the reverse),
  // throws StorageError where the filter takes effect; the table then stays as it was.
  void SetFilter(const std::string& expression);
  const std::string& Filter() const { return filterText_; }
  void SetFiltered(bool on);
  bool Filtered() const { return filtered_; }

  // Navigation. First raises AfterScroll, also on an empty table. Next raises it when it moves.
  void First();
  void Next();
  bool Eof() const;  // past the last record (or empty)
  bool Bof() const;  // on the first record (or empty)
  bool IsEmpty() const;
  int RecordCount() const;
  // Index of the current record among the visible records, -1 when there is none.
  int RecNo() const;
  // Moves to the visible record with that index (used by grids); raises AfterScroll when it moves.
  void MoveTo(int visibleIndex);

  std::function<void(TTable&)> AfterScroll;

  // Value of a stored field in the current record (used by TField); null when there is none.
  StoredValue CurrentValue(int storedIndex) const;
  // Value of a field in a visible record other than the current one (used by grids).
  StoredValue ValueAt(int visibleIndex, const TField& field) const;
  const RowSource* source() const { return source_.get(); }

 private:
  // The source rows visible, in order: every row (not listed one by one: a table shown whole
  // between two restrictions costs nothing), or those listed.
  struct Visible {
    bool all = false;
    std::size_t count = 0;          // with `all`: the source's row count
    std::vector<std::size_t> rows;  // without it
    std::size_t size() const { return all ? count : rows.size(); }
    bool empty() const { return size() == 0; }
    std::size_t operator[](std::size_t i) const { return all ? i : rows[i]; }
    void clear() { *this = Visible(); }
  };
  // The source rows visible under a restriction (all rows when `filter` is null).
  Visible VisibleRows(const FilterExpr* filter) const;
  const FilterExpr* activeFilter() const;
  void ApplyFilter();
  void ShowFirst(Visible rows);
  void RequireOpen(const char* operation) const;
  void Scrolled();
  std::string objectName_, tableName_, indexName_;
  const Storage* storage_ = nullptr;
  std::vector<std::unique_ptr<TField>> fields_;
  std::unique_ptr<RowSource> source_;
  std::vector<TableFinding> findings_;
  std::string filterText_;
  std::optional<FilterExpr> filter_;
  bool filtered_ = false;
  Visible visible_;  // source rows that pass the filter, in order
  // For each whole-number field filtered on since the table was opened: its non-empty values
  // and the source rows holding each, in source order. The rows of an open table never change,
  // so one pass over the table serves every later filter on that field.
  mutable std::unordered_map<std::size_t, std::unordered_map<std::int64_t, std::vector<std::size_t>>>
      integerIndexes_;
  std::size_t pos_ = 0;  // index into visible_
  bool eof_ = true;
};

}  // namespace pmx::data
