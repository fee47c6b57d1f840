// The stored bytes of one value in a record, memo-file entries included. Internal to the writer.
#pragma once

#include <cstdint>
#include <string>

#include "tools/pxwriter/fields.h"
#include "tools/pxwriter/memo_store.h"
#include "tools/pxwriter/pxwriter.h"
#include "tools/pxwriter/text_codec.h"

namespace pmx::pxwriter::detail {

struct EncodeContext {
  const Converter* text = nullptr;
  std::uint16_t codePage = 1252;
  MbBuilder* mb = nullptr;          // null: blobs must fit in the leader
  std::int64_t* autoInc = nullptr;  // last AutoInc value handed out
  std::string where;                // "table T, row 3" for messages
};

// Writes `v` for `col` into the record bytes at `dst` (col.width bytes, zero on entry). Throws
// WriteError naming the row and field.
void EncodeValue(std::uint8_t* dst, const Column& col, const Value& v, EncodeContext& ctx);

}  // namespace pmx::pxwriter::detail
