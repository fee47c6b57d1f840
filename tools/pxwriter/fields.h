// Field widths, the checks of a field description and the layout of a record. Internal to the
// writer.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/pxwriter/pxwriter.h"

namespace pmx::pxwriter::detail {

bool IsBlob(FieldType t);

// Bytes of the field in a record. Throws WriteError for an unknown type code.
std::uint32_t FieldWidth(const FieldDef& f);

// The size byte stored in the header: the width, or the decimals for BCD.
std::uint8_t StoredSize(const FieldDef& f);

void ValidateField(const FieldDef& f);

struct Column {
  FieldDef def;
  std::uint32_t width = 0;
  std::uint32_t offset = 0;
};

// Checks each field and places it after the one before; `recordSize` receives the total.
std::vector<Column> LayoutColumns(const std::vector<FieldDef>& fields, std::uint32_t& recordSize);

}  // namespace pmx::pxwriter::detail
