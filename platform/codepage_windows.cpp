// The Windows form of the code-page converters: GetACP, WideCharToMultiByte and
// MultiByteToWideChar, one character at a time.
#include <windows.h>

#include <string>

#include "platform/codepage.h"
#include "platform/codepage_internal.h"

namespace pmx::platform {

using detail::BestFit;
using detail::DecodeUtf8;
using detail::IsAscii;

unsigned AnsiCodePage() { return GetACP(); }

struct AnsiEncoder::Impl {};

AnsiEncoder::AnsiEncoder(unsigned codePage) : codePage_(codePage) {
  CPINFO info;
  if (!GetCPInfo(codePage, &info)) {
    throw CodePageError("code page " + std::to_string(codePage) + " is not available");
  }
}

AnsiEncoder::~AnsiEncoder() = default;

// Character by character, so that what the page lacks takes the same best-fit letter (or '?') as
// on every platform, and an export file has the same bytes wherever it is written: the system's
// own best-fit tables differ between its versions and map far more than Latin letters.
std::string AnsiEncoder::Encode(std::string_view utf8) const {
  if (IsAscii(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  std::size_t offset = 0;
  while (offset < utf8.size()) {
    const auto byte = static_cast<unsigned char>(utf8[offset]);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++offset;
      continue;
    }
    char32_t codePoint = 0;
    const std::size_t length = DecodeUtf8(utf8.substr(offset), codePoint);
    if (length == 0) detail::ThrowInvalidUtf8(codePage_, offset);
    wchar_t wide[2];
    int units = 1;
    if (codePoint >= 0x10000) {
      wide[0] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
      wide[1] = static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
      units = 2;
    } else {
      wide[0] = static_cast<wchar_t>(codePoint);
    }
    char bytes[8];
    BOOL usedDefault = FALSE;
    const int written = WideCharToMultiByte(codePage_, WC_NO_BEST_FIT_CHARS, wide, units, bytes, sizeof bytes,
                                            nullptr, &usedDefault);
    if (written > 0 && usedDefault == FALSE)
      out.append(bytes, static_cast<std::size_t>(written));
    else
      out += BestFit(codePoint);
    offset += length;
  }
  return out;
}

struct CodePageDecoder::Impl {};

CodePageDecoder::CodePageDecoder(unsigned codePage) : codePage_(codePage) {
  if (IsValidCodePage(codePage) == 0) {
    throw CodePageError("code page " + std::to_string(codePage) + " is not available");
  }
}

CodePageDecoder::~CodePageDecoder() = default;

// One character at a time (two bytes for a lead byte of a double-byte page), so that a byte the
// page does not define becomes U+FFFD and decoding goes on after it, as iconv's form does it.
std::string CodePageDecoder::Decode(std::span<const std::uint8_t> in) {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    if (in[i] < 0x80) {
      out += static_cast<char>(in[i++]);
      continue;
    }
    const std::size_t length = i + 1 < in.size() && IsDBCSLeadByteEx(codePage_, in[i]) != 0 ? 2 : 1;
    wchar_t wide[2];
    const int units =
        MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(&in[i]),
                            static_cast<int>(length), wide, 2);
    // The bytes a page leaves undefined (0x81 in 1252) the system maps to C1 control characters;
    // they stay undefined here, as in every other converter.
    const bool undefined = units == 1 && wide[0] >= 0x80 && wide[0] <= 0x9F;
    char utf8[8];
    const int bytes = units > 0 && !undefined
                          ? WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, sizeof utf8, nullptr, nullptr)
                          : 0;
    if (bytes <= 0) {
      out += detail::kReplacementUtf8;
      ++i;
      continue;
    }
    out.append(utf8, static_cast<std::size_t>(bytes));
    i += length;
  }
  return out;
}

}  // namespace pmx::platform
