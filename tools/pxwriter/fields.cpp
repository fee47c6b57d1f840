/*
 * Turns field descriptions into the byte layout of a record. LayoutColumns validates each
 * description, takes its width and places it directly after the previous field, without padding.
 * Width and stored size are kept apart because they differ for BCD, and an unknown type code ends
 * in a WriteError whichever function meets it first.
 */
#include "tools/pxwriter/fields.h"

#include <string>

#include "tools/pxwriter/byte_order.h"

namespace pmx::pxwriter::detail {

bool IsBlob(FieldType t) {
  return t == FieldType::Memo || t == FieldType::Blob || t == FieldType::FormattedMemo;
}

std::uint32_t FieldWidth(const FieldDef& f) {
  switch (f.type) {
    case FieldType::Alpha:
    case FieldType::Bytes:
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FormattedMemo:
      return f.size;
    case FieldType::Date:
    case FieldType::Long:
    case FieldType::Time:
    case FieldType::AutoInc:
      return 4;
    case FieldType::Short:
      return 2;
    case FieldType::Currency:
    case FieldType::Number:
    case FieldType::Timestamp:
      return 8;
    case FieldType::Logical:
      return 1;
    case FieldType::Bcd:
      // A BCD field takes 17 bytes whatever its decimals; its size member holds the decimals
      // instead.
      return 17;
  }
  Fail("field \"" + f.name + "\": unknown type code " + std::to_string(static_cast<unsigned>(f.type)));
}

std::uint8_t StoredSize(const FieldDef& f) {
  // The narrowing cast loses nothing: each width is either a fixed small number or the field's own
  // size byte.
  return f.type == FieldType::Bcd ? f.size : static_cast<std::uint8_t>(FieldWidth(f));
}

void ValidateField(const FieldDef& f) {
  const std::string what = "field \"" + f.name + "\": ";
  if (f.name.empty()) Fail("a field has an empty name");
  switch (f.type) {
    case FieldType::Alpha:
    case FieldType::Bytes:
      if (f.size < 1) Fail(what + "size must be 1..255");
      break;
    case FieldType::Memo:
      if (f.size < 11 || f.size > 250) Fail(what + "memo size must be 11..250");
      break;
    case FieldType::Blob:
    case FieldType::FormattedMemo:
      if (f.size < 10 || f.size > 250) Fail(what + "blob size must be 10..250");
      break;
    case FieldType::Bcd:
      if (f.size > 32) Fail(what + "BCD decimals must be 0..32");
      break;
    // Called for its throw alone. The other types have a fixed width, so their size member is not
    // checked.
    default:
      (void)FieldWidth(f);
      break;
  }
}

std::vector<Column> LayoutColumns(const std::vector<FieldDef>& fields, std::uint32_t& recordSize) {
  std::vector<Column> cols;
  std::uint32_t off = 0;
  for (const auto& f : fields) {
    ValidateField(f);
    // For example Alpha 10, Long and Short land at offsets 0, 10 and 14, and recordSize becomes
    // 16.
    cols.push_back({f, FieldWidth(f), off});
    off += FieldWidth(f);
  }
  recordSize = off;
  return cols;
}

}  // namespace pmx::pxwriter::detail
