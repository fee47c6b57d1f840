// Text in a table's code page: UTF-8 encoding with messages that name the place, and the upper
// casing of index keys. Internal to the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/pxwriter/byte_order.h"

namespace pmx::pxwriter::detail {

class CodePageBackEnd;

// "table T, row 3, field \"Name\"" for messages, built only when a message is made.
class Where {
 public:
  Where(const std::string& row, const std::string& field) : row_(row), field_(field) {}
  std::string Text() const { return row_ + ", field \"" + field_ + "\""; }
  friend std::string operator+(const Where& w, const char* s) { return w.Text() + s; }

 private:
  const std::string& row_;
  const std::string& field_;
};

// UTF-8 into one code page. Plain ASCII is copied as it is; other text goes through the system's
// converter (code_page_iconv.cpp, code_page_windows.cpp), and a character the page lacks is
// refused, never replaced by a look-alike.
class Converter {
 public:
  // Throws WriteError when the system cannot convert into the page.
  explicit Converter(std::uint16_t codePage);
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter();

  // Throws WriteError naming `context` (or `where`) when the text cannot be encoded.
  ByteVec Encode(const std::string& utf8, const std::string& context) const;
  ByteVec Encode(const std::string& utf8, const Where& where) const;

 private:
  template <class Context>
  ByteVec EncodeWith(const std::string& utf8, const Context& context) const;

  std::uint16_t codePage_;
  std::unique_ptr<const CodePageBackEnd> backEnd_;
};

// Upper case as a case-insensitive index stores its alpha keys: ASCII, plus the Latin letters of
// the Windows western code pages 1252 / ISO-8859-1 layout (other pages: ASCII only).
void UpperCaseAlpha(std::uint8_t* p, std::size_t n, std::uint16_t codePage);

}  // namespace pmx::pxwriter::detail
