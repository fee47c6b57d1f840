// Text of a table's code page to UTF-8: a table of 256 texts for a single-byte page, the
// platform's decoder for a multi-byte one.
#include "platform/codepage.h"

#include <string>

#include "data/paradox/internal.h"
#include "platform/ascii.h"

namespace pmx::paradox::detail {

namespace {

constexpr const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool IsMultiByte(std::uint16_t cp) noexcept { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

// The platform's decoder for the page; none when the platform does not know it.
std::unique_ptr<platform::CodePageDecoder> OpenDecoder(std::uint16_t cp) {
  try {
    return std::make_unique<platform::CodePageDecoder>(cp);
  } catch (const platform::CodePageError&) {
    return nullptr;
  }
}

}  // namespace

std::uint16_t TextDecoder::Select(std::uint16_t codePage, std::uint16_t fallback) {
  for (std::uint16_t cp : {codePage, fallback, std::uint16_t{1252}}) {
    if (cp == 0) continue;
    const std::unique_ptr<platform::CodePageDecoder> probe = OpenDecoder(cp);
    if (!probe) continue;
    codePage_ = cp;
    multiByte_ = IsMultiByte(cp);
    table_.clear();
    if (!multiByte_) {
      table_.resize(256);
      for (unsigned b = 0; b < 256; ++b) {
        const std::uint8_t byte = static_cast<std::uint8_t>(b);
        if (b < 0x80) {
          table_[b] = std::string(1, static_cast<char>(b));
          continue;
        }
        const std::string s = probe->Decode(std::span(&byte, 1));
        table_[b] = s.empty() ? std::string(kReplacement) : s;
      }
    }
    return cp;
  }
  // No converter at all: keep ASCII, replace the rest.
  codePage_ = 1252;
  multiByte_ = false;
  table_.assign(256, std::string(kReplacement));
  for (unsigned b = 0; b < 0x80; ++b) table_[b] = std::string(1, static_cast<char>(b));
  return codePage_;
}

std::string TextDecoder::Decode(std::span<const std::uint8_t> bytes) const {
  if (table_.empty() && !multiByte_) {
    // Not set up: plain ASCII, replacement for the rest.
    std::string s;
    for (std::uint8_t b : bytes)
      s += b < 0x80 ? std::string(1, static_cast<char>(b)) : std::string(kReplacement);
    return s;
  }
  // A decoder of its own for each text: the decoder keeps state while it works, and tables may be
  // read from several threads.
  if (multiByte_) return platform::CodePageDecoder(codePage_).Decode(bytes);
  // Bytes below 0x80 stand for themselves in every single-byte table (built so above): runs of
  // them, such as the digits of a curve memo, are copied whole.
  std::string s;
  s.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const std::size_t start = i;
    i += platform::AsciiPrefixLength(bytes.data() + i, n - i);
    s.append(reinterpret_cast<const char*>(bytes.data() + start), i - start);
    for (; i < n && bytes[i] >= 0x80; ++i) s += table_[bytes[i]];
  }
  return s;
}

std::uint8_t TextDecoder::Upper(std::uint8_t c) const noexcept {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 0x20);
  if (codePage_ == 1252) {
    // Windows Western: à..þ (not ÷) map 0x20 down; š œ ž ÿ have their own places.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<std::uint8_t>(c - 0x20);
    if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<std::uint8_t>(c - 0x10);
    if (c == 0xFF) return 0x9F;
  }
  return c;
}

}  // namespace pmx::paradox::detail
