// What both forms of the code-page converters share: the code page of a locale, the checks of
// UTF-8 input and the best-fit letters. The forms are codepage_posix.cpp and codepage_windows.cpp.
#include "platform/codepage.h"

#include <array>
#include <string>

#include "platform/ascii.h"
#include "platform/codepage_internal.h"

namespace pmx::platform {

namespace {

// Best-fit letters for U+00C0..U+017F, the Latin letters with diacritics that a Western or
// Central European page may lack: the letter without its mark; '?' where there is none.
constexpr std::string_view kLatinBestFit =
    "AAAAAA?CEEEEIIII"   // U+00C0
    "DNOOOOO?OUUUUY??"   // U+00D0
    "aaaaaa?ceeeeiiii"   // U+00E0
    "dnooooo?ouuuuy?y"   // U+00F0
    "AaAaAaCcCcCcCcDd"   // U+0100
    "DdEeEeEeEeEeGgGg"   // U+0110
    "GgGgHhHhIiIiIiIi"   // U+0120
    "Ii??JjKk?LlLlLlL"   // U+0130
    "lLlNnNnNnn??OoOo"   // U+0140
    "Oo??RrRrRrSsSsSs"   // U+0150
    "SsTtTtTtUuUuUuUu"   // U+0160
    "UuUuWwYyYZzZzZzs";  // U+0170
// Twelve rows of 16 make 192 letters; a missing or extra character would shift each later letter
// or let BestFit index past the end.
static_assert(kLatinBestFit.size() == 0x180 - 0xC0);

}  // namespace

namespace detail {

// The table index is the distance from U+00C0: U+0141 gives 0x81, the second letter of the U+0140
// row, 'L'. Outside the table the answer is '?'.
char BestFit(char32_t codePoint) {
  if (codePoint >= 0xC0 && codePoint < 0x180) return kLatinBestFit[codePoint - 0xC0];
  return '?';
}

bool IsAscii(std::string_view text) { return AsciiPrefixLength(text.data(), text.size()) == text.size(); }

// Decodes the first character of the text and returns its length in bytes, or 0 when the text is
// empty or malformed. On 0 codePoint may hold a partial value and must not be used. E2 82 AC
// starts as 0x2, becomes 0x82, then 0x20AC, and returns 3.
std::size_t DecodeUtf8(std::string_view text, char32_t& codePoint) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (b0 < 0x80) {
    codePoint = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, codePoint = b0 & 0x1Fu, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, codePoint = b0 & 0x0Fu, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, codePoint = b0 & 0x07u, minimum = 0x10000;
  } else {
    // A continuation byte (0x80 to 0xBF) or 0xF8 and above can't begin a character.
    return 0;
  }
  // A sequence cut off by the end of the text is refused before the loop would read past it.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (b & 0x3Fu);
  }
  // The minimum rejects overlong forms: C0 AF would decode to 0x2F, which fits in one byte.
  // Surrogates and values above U+10FFFF are no characters in UTF-8 either.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return 0;
  }
  return length;
}

void ThrowInvalidUtf8(unsigned codePage, std::size_t offset) {
  throw CodePageError("cannot convert text to code page " + std::to_string(codePage) +
                      ": invalid UTF-8 at byte " + std::to_string(offset));
}

}  // namespace detail

// Splits a name of the form language_territory.charset@modifier and picks the code page from its
// parts, ignoring letter case. The charset plays no part: "zh_TW.UTF-8" gives 950 through "zh" and
// "tw". An empty or unlisted language gives 1252.
unsigned CodePageForLocale(std::string_view localeName) {
  const std::size_t langEnd = localeName.find_first_of("_.@");
  const std::string language = AsciiLower(std::string(localeName.substr(0, langEnd)));
  std::string territory;
  // A territory exists only when '_' directly ends the language; in "sr@latin" it stays empty.
  if (langEnd != std::string_view::npos && localeName[langEnd] == '_') {
    const std::size_t end = localeName.find_first_of(".@", langEnd + 1);
    territory = AsciiLower(std::string(localeName.substr(
        langEnd + 1, end == std::string_view::npos ? std::string_view::npos : end - langEnd - 1)));
  }
  const std::size_t at = localeName.find('@');
  const std::string modifier =
      at == std::string_view::npos ? std::string() : AsciiLower(std::string(localeName.substr(at + 1)));

  struct Entry {
    const char* language;
    unsigned codePage;
  };
  // The declared count must match the rows: a spare element would have a null language, which the
  // comparison below would read as a string.
  static constexpr std::array<Entry, 43> kTable{{
      {"cs", 1250}, {"hu", 1250}, {"pl", 1250},  {"ro", 1250},  {"sk", 1250}, {"sl", 1250}, {"hr", 1250},
      {"sq", 1250}, {"bs", 1250}, {"hsb", 1250}, {"dsb", 1250}, {"ru", 1251}, {"uk", 1251}, {"be", 1251},
      {"bg", 1251}, {"mk", 1251}, {"sr", 1251},  {"kk", 1251},  {"ky", 1251}, {"tt", 1251}, {"mn", 1251},
      {"ba", 1251}, {"tg", 1251}, {"el", 1253},  {"tr", 1254},  {"az", 1254}, {"uz", 1254}, {"he", 1255},
      {"yi", 1255}, {"ar", 1256}, {"fa", 1256},  {"ur", 1256},  {"ug", 1256}, {"lt", 1257}, {"lv", 1257},
      {"et", 1257}, {"vi", 1258}, {"th", 874},   {"ja", 932},   {"ko", 949},  {"zh", 936},  {"iw", 1255},
      {"sh", 1250},
  }};
  // These exceptions must come before the table, whose plain "sr" (1251) and "zh" (936) rows would
  // otherwise answer first.
  if (language == "sr" && modifier == "latin") return 1250;
  if (language == "zh" && (territory == "tw" || territory == "hk" || territory == "mo")) return 950;
  for (const Entry& entry : kTable) {
    if (language == entry.language) return entry.codePage;
  }
  return 1252;
}

// ASCII bytes are the same in the ANSI code pages, so such text, including an empty one, is copied
// without setting up an encoder.
std::string Utf8ToAnsi(std::string_view utf8) {
  if (detail::IsAscii(utf8)) return std::string(utf8);
  return AnsiEncoder().Encode(utf8);
}

// Same result as Utf8ToAnsi, but ASCII text hands its own buffer back instead of a copy, so the
// caller must not count on the argument's content afterwards.
std::string Utf8ToAnsiReusing(std::string&& utf8) {
  if (detail::IsAscii(utf8)) return std::move(utf8);
  return AnsiEncoder().Encode(utf8);
}

}  // namespace pmx::platform
