/*
 * Turns UTF-8 text into the bytes of one code page and upper-cases encoded index keys in place.
 * Both Encode overloads pass their context as a callable to one template, so a Where is turned
 * into text only when the conversion fails.
 */
#include "tools/pxwriter/text_codec.h"

#include <algorithm>

#include "tools/pxwriter/code_page.h"

namespace pmx::pxwriter::detail {

Converter::Converter(std::uint16_t codePage) : codePage_(codePage), backEnd_(OpenCodePage(codePage)) {
  if (!backEnd_) Fail("code page " + std::to_string(codePage) + " is not supported");
}

Converter::~Converter() = default;

ByteVec Converter::Encode(const std::string& utf8, const std::string& context) const {
  return EncodeWith(utf8, [&] { return context; });
}

ByteVec Converter::Encode(const std::string& utf8, const Where& where) const {
  return EncodeWith(utf8, [&] { return where.Text(); });
}

template <class Context>
ByteVec Converter::EncodeWith(const std::string& utf8, const Context& context) const {
  // Plain ASCII is the same in every supported code page.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return ByteVec(utf8.begin(), utf8.end());
  // An empty result means the back end refused the text, so a partly converted string never
  // reaches a record.
  auto bytes = backEnd_->Convert(utf8);
  if (!bytes)
    Fail(context() + ": text cannot be encoded in code page " + std::to_string(codePage_) +
         " (a character has no equivalent or the UTF-8 is invalid)");
  return std::move(*bytes);
}

void UpperCaseAlpha(std::uint8_t* p, std::size_t n, std::uint16_t codePage) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t& c = p[i];
    if (c >= 'a' && c <= 'z')
      c = static_cast<std::uint8_t>(c - 0x20);
    else if (codePage == 1252) {
      // Lower case sits 0x20 above upper case here: 0xE9 (é) becomes 0xC9 (É). 0xF7 is the
      // division sign, which would turn into the multiplication sign 0xD7.
      if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        c = static_cast<std::uint8_t>(c - 0x20);
      else if (c == 0x9A || c == 0x9C || c == 0x9E)
        c = static_cast<std::uint8_t>(c - 0x10);
      else if (c == 0xFF)
        c = 0x9F;
    }
  }
}

}  // namespace pmx::pxwriter::detail
