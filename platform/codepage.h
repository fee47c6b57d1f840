// The system's ANSI code page and the conversion of the program's UTF-8 texts into it, as the
// export file needs them, and the decoding of a table's code page into UTF-8. Windows answers with
// its own ANSI code page (CP_ACP); elsewhere the code page is the Windows code page that matches
// the user's locale (Windows-1252 for Western locales and for every locale without a match of its
// own).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pmx::platform {

// A text that cannot be converted: invalid UTF-8 in the input, or a code page the platform's
// converter does not know. The message names the code page and the byte offset.
class CodePageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Windows code page of a POSIX locale name such as "de_DE.UTF-8", "pl_PL", "ja_JP.eucJP" or "C":
// 1250 Central European, 1251 Cyrillic, 1253 Greek, 1254 Turkish, 1255 Hebrew, 1256 Arabic,
// 1257 Baltic, 1258 Vietnamese, 874 Thai, 932 Japanese, 936 Simplified Chinese, 949 Korean,
// 950 Traditional Chinese; 1252 for everything else.
unsigned CodePageForLocale(std::string_view localeName);

// The system's ANSI code page: on Windows GetACP(); elsewhere CodePageForLocale of the locale
// the environment names for character handling (LC_ALL, then LC_CTYPE, then LANG).
unsigned AnsiCodePage();

// Converts UTF-8 text into one Windows code page. A character that the code page lacks becomes
// its best-fit letter when it is a Latin letter with a diacritic (U+00C0..U+017F: "Ł" gives "L",
// "ő" gives "o"), otherwise "?" (the code page's default character). ASCII passes unchanged.
// Throws CodePageError for invalid UTF-8 or an unknown code page.
class AnsiEncoder {
 public:
  explicit AnsiEncoder(unsigned codePage = AnsiCodePage());
  ~AnsiEncoder();
  AnsiEncoder(const AnsiEncoder&) = delete;
  AnsiEncoder& operator=(const AnsiEncoder&) = delete;

  unsigned codePage() const { return codePage_; }
  std::string Encode(std::string_view utf8) const;

 private:
  struct Impl;
  unsigned codePage_;
  std::unique_ptr<Impl> impl_;
};

// Converts text in one Windows code page into UTF-8 (the C library's iconv; MultiByteToWideChar on
// Windows). A byte the page does not define becomes U+FFFD, and so does each byte of a sequence
// that is not a character of a double-byte page (932, 936, 949, 950), a lead byte cut off at the
// end included; decoding goes on after it. The bytes that Windows maps to C1 control characters
// (0x81 in 1252) are undefined here too, as in every other converter, so both forms decode alike.
// Throws CodePageError when the platform does not know the page. Decode keeps the converter's
// state between its steps: one object per thread.
class CodePageDecoder {
 public:
  explicit CodePageDecoder(unsigned codePage);
  ~CodePageDecoder();
  CodePageDecoder(const CodePageDecoder&) = delete;
  CodePageDecoder& operator=(const CodePageDecoder&) = delete;

  unsigned codePage() const { return codePage_; }
  std::string Decode(std::span<const std::uint8_t> bytes);

 private:
  struct Impl;
  unsigned codePage_;
  std::unique_ptr<Impl> impl_;
};

// One-off conversion into the system's ANSI code page.
std::string Utf8ToAnsi(std::string_view utf8);
// The same for a text the caller gives up: plain ASCII comes back as it is, without a copy.
std::string Utf8ToAnsiReusing(std::string&& utf8);

}  // namespace pmx::platform
