// The system's side of the text converter: one form per system (code_page_iconv.cpp,
// code_page_windows.cpp), each only turning text that is not plain ASCII into the page's bytes.
// Messages, the ASCII shortcut and the rest are the converter's (text_codec.cpp). Internal to the
// writer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tools/pxwriter/byte_order.h"

namespace pmx::pxwriter::detail {

class CodePageBackEnd {
 public:
  virtual ~CodePageBackEnd() = default;
  // The bytes of `utf8` in the page; nullopt when a character has no equivalent in the page or
  // the UTF-8 is invalid.
  virtual std::optional<ByteVec> Convert(const std::string& utf8) const = 0;
};

// The converter into `codePage`; null when the system has none.
std::unique_ptr<const CodePageBackEnd> OpenCodePage(std::uint16_t codePage);

}  // namespace pmx::pxwriter::detail
