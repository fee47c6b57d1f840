// Texts from outside as messages quote them: control characters visible, a long text cut with its
// length said, a multi-byte character never split.
#include "platform/quoted.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using pmx::platform::EscapeControlCharacters;
using pmx::platform::Quoted;
using pmx::platform::Utf8Prefix;

TEST(EscapeControlCharacters, EveryControlCharacterAsHexAndNothingElse) {
  struct Case {
    std::string text, shown;
  } const cases[] = {
      {"MainEngine1", "MainEngine1"},
      {"ctl\x01\x07\x1b[31m\x7f\tend", "ctl\\x01\\x07\\x1B[31m\\x7F\\x09end"},
      {"a\0b"s, "a\\x00b"},
      {"line\r\nnext\n", "line\\x0D\\x0Anext\\x0A"},
      // C1 controls in UTF-8 (U+009B is a one-character escape sequence on some terminals).
      {"x\xC2\x9B"
       "31m",
       "x\\xC2\\x9B31m"},
      {"\xC2\x80\xC2\x9F", "\\xC2\\x80\\xC2\\x9F"},
      // Printable characters around them stay: U+00A0 (no-break space), "ö", "Ł", a lone C2 at the end.
      {"\xC2\xA0\xC3\xB6\xC5\x81\xC2", "\xC2\xA0\xC3\xB6\xC5\x81\xC2"},
      {"back\\slash ~", "back\\slash ~"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControlCharacters(c.text), c.shown) << c.shown;
}

TEST(Utf8Prefix, CutsBeforeALeadByte) {
  EXPECT_EQ(Utf8Prefix("abc", 3), "abc");
  EXPECT_EQ(Utf8Prefix("abcd", 3), "abc");
  // "aö" is 61 C3 B6: two bytes would split the ö.
  EXPECT_EQ(Utf8Prefix("a\xC3\xB6z", 2), "a");
  EXPECT_EQ(Utf8Prefix("a\xC3\xB6z", 3), "a\xC3\xB6");
  // A three-byte character (U+20AC, E2 82 AC) at the cut.
  EXPECT_EQ(Utf8Prefix("\xE2\x82\xAC\xE2\x82\xAC", 5), "\xE2\x82\xAC");
  EXPECT_EQ(Utf8Prefix("", 0), "");
}

TEST(Quoted, ShortTextsWholeLongOnesCutWithTheirLength) {
  EXPECT_EQ(Quoted("MeanData.DB"), "\"MeanData.DB\"");
  EXPECT_EQ(Quoted(""), "\"\"");
  EXPECT_EQ(Quoted("a\x1b[2Jb"), "\"a\\x1B[2Jb\"");
  EXPECT_EQ(Quoted("it's", '\''), "'it's'");
  const std::string limit(255, '7');
  EXPECT_EQ(Quoted(limit), '"' + limit + '"');
  // One byte more than 255: cut at 255, the whole length after the quotes.
  EXPECT_EQ(Quoted(limit + "8"), '"' + limit + "...\" (256 characters in all)");
  const std::string memo(52428800, '7');
  const std::string shown = Quoted(memo, '\'');
  EXPECT_EQ(shown, "'" + limit + "...' (52428800 characters in all)");
  // Characters, not bytes: 200 two-byte "ö" (400 bytes) are cut after 127 of them (254 bytes).
  std::string umlauts;
  for (int i = 0; i < 200; ++i) umlauts += "\xC3\xB6";
  std::string first127;
  for (int i = 0; i < 127; ++i) first127 += "\xC3\xB6";
  EXPECT_EQ(Quoted(umlauts), '"' + first127 + "...\" (200 characters in all)");
  // The control characters of the part shown are escaped after the cut: 255 ESC bytes show as
  // 255 escapes.
  std::string escapes;
  for (int i = 0; i < 255; ++i) escapes += "\\x1B";
  EXPECT_EQ(Quoted(std::string(300, '\x1b')), '"' + escapes + "...\" (300 characters in all)");
}

}  // namespace
