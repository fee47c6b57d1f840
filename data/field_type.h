// The declared types of schema fields, and which stored kinds serve each.
#pragma once

#include <cstdint>

#include "data/row_source.h"

namespace pmx::data {

// The declared type of a schema field.
enum class TFieldType : std::uint8_t {
  Integer,
  SmallInt,
  Text,
  Float,
  Boolean,
  Date,
  Time,
  DateTime,
  Memo,
  FormattedMemo
};

// Whether a stored kind can serve a declared type (a Long an integer field, a Short a smallint
// field, a Number a float field, ...).
bool KindServesType(StoredKind kind, TFieldType type);
const char* FieldTypeName(TFieldType type);  // "integer", "smallint", "text", ...

}  // namespace pmx::data
