// The stored kinds (their names and families) and the names of the kinds of damage a reader
// reports.
#include "data/row_source.h"

namespace pmx::data {

// Sorts stored kinds into a whole-number and a real-number family and turns enum values into fixed
// texts. The table code asks for the family to decide which member of a StoredValue to read and
// whether a filter's constant fits a field.
bool IsIntegerKind(StoredKind kind) {
  return kind == StoredKind::Short || kind == StoredKind::Long || kind == StoredKind::AutoInc;
}

// No kind is in both families. Logical, Date, Time and Timestamp are in neither, so callers that
// read Logical as a whole number test for it separately.
bool IsFloatKind(StoredKind kind) {
  return kind == StoredKind::Number || kind == StoredKind::Currency || kind == StoredKind::Bcd;
}

const char* TableFindingKindName(TableFinding::Kind kind) {
  switch (kind) {
    case TableFinding::Kind::RecordCount:
      return "record count";
    case TableFinding::Kind::BlockChain:
      return "block chain";
    case TableFinding::Kind::Index:
      return "index";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

// The results are string literals: they live as long as the program and are not freed.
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

}  // namespace pmx::data
