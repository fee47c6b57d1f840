// What codepage.cpp shares with the two forms of the converters (codepage_posix.cpp,
// codepage_windows.cpp); nothing outside platform/ includes it.
#pragma once

#include <cstddef>
#include <string_view>

namespace pmx::platform {
namespace detail {

// U+FFFD in UTF-8: what a byte that a code page does not define decodes to.
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

bool IsAscii(std::string_view text);

// Length of the well-formed UTF-8 sequence at the start of text and its code point; 0 when the
// bytes there are not well-formed UTF-8 (overlong forms, surrogates and values above U+10FFFF
// included).
std::size_t DecodeUtf8(std::string_view text, char32_t& codePoint);

// The stand-in for a character a code page lacks: the Latin letter without its diacritic for
// U+00C0..U+017F, '?' for everything else and where the letter has no plain form.
char BestFit(char32_t codePoint);

// CodePageError "cannot convert text to code page <page>: invalid UTF-8 at byte <offset>".
[[noreturn]] void ThrowInvalidUtf8(unsigned codePage, std::size_t offset);

}  // namespace detail
}  // namespace pmx::platform
