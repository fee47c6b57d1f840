// The declared types of schema fields: their names and the stored kinds that serve each.
#include "data/field_type.h"

namespace pmx::data {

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
      return IsIntegerKind(kind);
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

}  // namespace pmx::data
