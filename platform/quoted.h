// Texts from outside the program (a table, a file, the command line) as a message shows them:
// between quotes, control characters visible, a long text cut: "MeanData.DB", "ctl\x1B[31m".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pmx::platform {

// The longest start of a UTF-8 text that is at most `max` bytes long and does not split a
// multi-byte character: the cut steps back over continuation bytes (10xxxxxx).
constexpr std::string_view Utf8Prefix(std::string_view text, std::size_t max) noexcept {
  if (text.size() <= max) return text;
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// A text with every control character written as \xHH, so that it shows in one line, a NUL byte
// does not end it and an escape sequence cannot act on a terminal: the C0 controls (below 0x20),
// DEL (0x7F), and the C1 controls U+0080..U+009F, whose UTF-8 form C2 80..C2 9F is written as
// its two bytes (\xC2\x9B).
inline std::string EscapeControlCharacters(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  auto escape = [&out](unsigned char u) {
    out += "\\x";
    out += kHex[u >> 4];
    out += kHex[u & 0xF];
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u == 0x7F) {
      escape(u);
    } else if (u == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      escape(u);
      escape(static_cast<unsigned char>(text[++i]));
    } else {
      out += text[i];
    }
  }
  return out;
}

// Longest text a message quotes whole, in bytes: the error log's limit for a text.
inline constexpr std::size_t kQuotedTextMax = 255;

// The text between `quote` characters with its control characters escaped. A text longer than
// kQuotedTextMax bytes is cut there (at a character boundary), "..." marks the cut inside the
// quotes and the whole text's length follows them: "7777..." (52428800 characters in all).
inline std::string Quoted(std::string_view text, char quote) {
  const std::string_view shown = Utf8Prefix(text, kQuotedTextMax);
  std::string out(1, quote);
  out += EscapeControlCharacters(shown);
  if (shown.size() == text.size()) return out + quote;
  std::size_t characters = 0;
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  out += "...";
  out += quote;
  return out + " (" + std::to_string(characters) + " characters in all)";
}

// A name or value shown in a message between double quotes: "MeanData.DB".
inline std::string Quoted(std::string_view text) { return Quoted(text, '"'); }

}  // namespace pmx::platform
