// The schema of the analyzer's five tables as data: every declared field with its type, size and
// declared attributes, in declared order. The list itself lives in data/schema.def.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "data/table.h"

namespace pmx::data {

// Declared attributes. Display formats and values change only how a grid shows a field;
// Required, DefaultExpression and MaxValue matter only to writers of rows.
struct FieldAttrs {
  const char* displayFormat = nullptr;  // "DD mmm YYYY", "HH:MM", "0.0", "0 kW", "0.0 %"
  const char* displayValues = nullptr;  // "Yes;No": texts shown for true and false
  bool required = false;
  const char* defaultExpression = nullptr;  // "False"
  std::optional<double> maxValue;
};

struct SchemaField {
  const char* name;
  TFieldType type;
  int size;  // text: characters; memo: in-record part; others 0
  FieldAttrs attrs;
};

struct SchemaTable {
  const char* objectName;  // "TBL_Mean"
  const char* storedName;  // "MeanData.DB"
  const char* indexName;   // "DateTimeSort" or ""
  std::span<const SchemaField> fields;
};

// The five tables in declared order: MeanData, MeasData, EngineTypes, Engines, General.
std::span<const SchemaTable> SchemaTables();
// The table with that stored name (letter case ignored), or nullptr.
const SchemaTable* FindSchemaTable(std::string_view storedName);
// A declared field of a table (both names with letter case ignored), or nullptr. Grids take
// their display formats and values from here.
const SchemaField* FindSchemaField(std::string_view storedName, std::string_view fieldName);
// The stored field kind that serves a declared type when tables are built from the schema
// (integer -> Long, smallint -> Short, text -> Alpha, float -> Number, ...).
StoredKind StoredKindForType(TFieldType type);

// Adds the table's declared fields, in order, to a table object.
void AddSchemaFields(TTable& table, const SchemaTable& schema);

}  // namespace pmx::data
