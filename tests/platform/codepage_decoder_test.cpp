// Decoding a table's code page into UTF-8, on both forms (iconv; MultiByteToWideChar under wine).
// Expected characters are taken from the published Windows code page tables (1250, 1251, 1252,
// 932, 936, 949, 950) and written out as UTF-8 by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace pmx::platform {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

std::string Decode(unsigned codePage, const std::vector<std::uint8_t>& bytes) {
  return CodePageDecoder(codePage).Decode(bytes);
}

TEST(CodePageDecoder, DecodesThePagesCharactersAndReplacesWhatItLacks) {
  struct Case {
    unsigned codePage;
    std::vector<std::uint8_t> bytes;
    std::string utf8;
  };
  const std::string fffd = kFffd;
  const Case cases[] = {
      {1252, {'a', 'b', 'c'}, "abc"},
      {1252, {0x80, 0x9F, 0xE9, 0xFF}, "\u20AC\u0178\u00E9\u00FF"},
      // The five bytes 1252 leaves undefined; Windows maps them to C1 controls, iconv rejects them.
      {1252, {0x81, 'x', 0x8D, 0x8F, 0x90, 0x9D}, fffd + "x" + fffd + fffd + fffd + fffd},
      {1250, {0x8A, 0xA3, 0xF3}, "\u0160\u0141\u00F3"},
      {1251, {0xC0, 0xE1, 0xFF}, "\u0410\u0431\u044F"},
      {1251, {'a', 0x98, 'b'}, "a" + fffd + "b"},
      // Double-byte pages: lead and trail byte, a single-byte half-width katakana, ASCII between.
      {932,
       {0x82, 0xA0, '1', 0x83, 0x47, 0xB1},
       "\u3042"
       "1\u30A8\uFF71"},
      {936, {0xB0, 0xA1, 0xC4, 0xE3}, "\u554A\u4F60"},
      {949, {0xB0, 0xA1}, "\uAC00"},
      {950, {0xA4, 0x40}, "\u4E00"},
      // A lead byte cut off at the end, and one whose next byte cannot follow it: one U+FFFD for
      // the lead byte, and the byte after it read on its own.
      {932, {'A', 0x82}, "A" + fffd},
      {936, {'A', 0xB0, 0xA1, 0xB0}, "A\u554A" + fffd},
      {932, {0x82, ' ', 'B'}, fffd + " B"},
      {1252, {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.codePage, c.bytes), c.utf8) << c.codePage << " case " << (&c - cases);
  }
}

TEST(CodePageDecoder, ALongTextAndTheTextAfterACutOneDecodeWhole) {
  CodePageDecoder decoder(932);
  EXPECT_EQ(decoder.codePage(), 932u);
  // 300 characters of three UTF-8 bytes each: more than the converter writes in one step.
  std::vector<std::uint8_t> bytes;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    bytes.insert(bytes.end(), {0x82, 0xA0});
    expected += "\u3042";
  }
  EXPECT_EQ(decoder.Decode(bytes), expected);
  // A text cut after a lead byte leaves nothing behind for the next text of the same decoder.
  EXPECT_EQ(decoder.Decode(std::vector<std::uint8_t>{0x83}), kFffd);
  EXPECT_EQ(decoder.Decode(std::vector<std::uint8_t>{0x82, 0xA0}), "\u3042");
}

TEST(CodePageDecoder, UnknownPageIsAnErrorNamingIt) {
  EXPECT_THAT(
      [] { CodePageDecoder decoder(12345); },
      ::testing::ThrowsMessage<CodePageError>(::testing::HasSubstr("code page 12345 is not available")));
}

}  // namespace
}  // namespace pmx::platform
