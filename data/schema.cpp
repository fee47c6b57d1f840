// The schema list expanded into arrays.
#include "data/schema.h"

#include <array>

#include "data/schema.def"
#include "platform/ascii.h"

namespace pmx::data {

using platform::AsciiEqualsNoCase;

namespace {

// Each field names only the attributes it declares; the rest keep their defaults on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define PMX_SCHEMA_FIELD(Table, Field, Type, Size, ...) \
  SchemaField{#Field, TFieldType::Type, Size, FieldAttrs{__VA_ARGS__}},
// Expands the PMX_TABLES list twice into constant arrays and answers lookups over them. The first
// pass makes one field array for each table; the second makes the table list, whose spans point
// into those arrays, so the arrays have to come first. Lookups by field go through the table
// lookup, and AddSchemaFields passes a table's entries on to a TTable.
#define PMX_SCHEMA_FIELD_ARRAY(Table, Stored, Index, Fields) \
  const SchemaField k##Table##Fields[] = {Fields(PMX_SCHEMA_FIELD)};
// An entry whose Table is Mean becomes the array kMeanFields.
PMX_TABLES(PMX_SCHEMA_FIELD_ARRAY)
#undef PMX_SCHEMA_FIELD_ARRAY

#define PMX_SCHEMA_TABLE(Table, Stored, Index, Fields) \
  SchemaTable{"TBL_" #Table, Stored, Index, std::span<const SchemaField>(k##Table##Fields)},
const SchemaTable kTables[] = {PMX_TABLES(PMX_SCHEMA_TABLE)};
#undef PMX_SCHEMA_TABLE
#undef PMX_SCHEMA_FIELD
#pragma GCC diagnostic pop

}  // namespace

// The span covers static storage, so it and the pointers the lookups return stay valid while the
// program runs.
std::span<const SchemaTable> SchemaTables() { return kTables; }

const SchemaTable* FindSchemaTable(std::string_view storedName) {
  for (const SchemaTable& t : kTables) {
    if (AsciiEqualsNoCase(t.storedName, storedName)) return &t;
  }
  return nullptr;
}

const SchemaField* FindSchemaField(std::string_view storedName, std::string_view fieldName) {
  const SchemaTable* table = FindSchemaTable(storedName);
  // An unknown table and an unknown field give the same nullptr.
  if (table == nullptr) return nullptr;
  for (const SchemaField& f : table->fields) {
    if (AsciiEqualsNoCase(f.name, fieldName)) return &f;
  }
  return nullptr;
}

StoredKind StoredKindForType(TFieldType type) {
  switch (type) {
    case TFieldType::Integer:
      return StoredKind::Long;
    case TFieldType::SmallInt:
      return StoredKind::Short;
    case TFieldType::Text:
      return StoredKind::Alpha;
    case TFieldType::Float:
      return StoredKind::Number;
    case TFieldType::Boolean:
      return StoredKind::Logical;
    case TFieldType::Date:
      return StoredKind::Date;
    case TFieldType::Time:
      return StoredKind::Time;
    case TFieldType::DateTime:
      return StoredKind::Timestamp;
    case TFieldType::Memo:
      return StoredKind::Memo;
    case TFieldType::FormattedMemo:
      return StoredKind::FormattedMemo;
  }
  return StoredKind::Alpha;
}

// Call it once, on a closed table: AddField throws on an open table and on a field name already
// present.
void AddSchemaFields(TTable& table, const SchemaTable& schema) {
  for (const SchemaField& f : schema.fields) table.AddField(f.name, f.type, f.size);
}

}  // namespace pmx::data
