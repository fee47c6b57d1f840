// Lines of one shape read a word at a time: the shapes learned, the values read (against values
// worked out by hand and against the character-by-character scan) and the lines refused.
#include "numtext/short_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

using pmx::numtext::ScanShortDigits;
using pmx::numtext::ShortLineShape;
using pmx::numtext::ShortNumber;

// The shape of `line` followed by `lineBreak`, as the scan teaches it (its length 0 when it has
// none).
ShortLineShape ShapeOf(const std::string& line, const std::string& lineBreak = "\r\n") {
  ShortNumber number;
  const char* end = ScanShortDigits(line.data(), line.data() + line.size(), number);
  EXPECT_EQ(end, line.data() + line.size()) << line;
  const std::string text = line + lineBreak + "9999999999";
  ShortLineShape shape;
  shape.Learn(text.data(), line.size(), lineBreak.size(), number);
  return shape;
}

// Reads `line` with its break, padded (as the next line's bytes would follow it).
bool ReadPadded(const ShortLineShape& shape, std::string line, std::uint64_t& value,
                const std::string& lineBreak = "\r\n") {
  line += lineBreak + "9999999999";
  return shape.Read(line.data(), value);
}

TEST(ShortLineShape, ReadsLinesOfTheLearnedShape) {
  struct Case {
    const char* learnedFrom;
    const char* line;
    int length, decimals;
    std::uint64_t digits;  // by hand
  } cases[] = {
      {"0.28123", "2.70500", 7, 5, 270500},
      {"0.28123", "0.00000", 7, 5, 0},
      {"12.5", "99.9", 4, 1, 999},
      {"12345678", "87654321", 8, 0, 87654321},
      {"1234567.", "7654321.", 8, 0, 7654321},
      {".1234567", ".0000001", 8, 7, 1},
      {".5", ".7", 2, 1, 7},
      {"5.", "0.", 2, 0, 0},
      {"7", "3", 1, 0, 3},
      {"0.0000001", "0.0000009", 0, 0, 0},  // nine characters: no shape
  };
  for (const auto& c : cases) {
    const ShortLineShape shape = ShapeOf(c.learnedFrom);
    EXPECT_EQ(shape.length(), c.length) << c.learnedFrom;
    if (c.length == 0) continue;
    EXPECT_EQ(shape.decimals(), c.decimals) << c.learnedFrom;
    std::uint64_t value = 0;
    EXPECT_TRUE(ReadPadded(shape, c.line, value)) << c.line;
    EXPECT_EQ(value, c.digits) << c.line;
  }
}

TEST(ShortLineShape, SignedLinesHaveNoShape) {
  for (const char* line : {"-0.28", "+0.28", "-1", "+7"}) EXPECT_EQ(ShapeOf(line).length(), 0) << line;
}

// The break is part of the shape: CR LF and LF give the line's length and the break's to the
// stride; a lone CR (or no break) gives no shape; a line whose break differs is refused.
TEST(ShortLineShape, TheLineBreakIsPartOfTheShape) {
  struct Case {
    const char* learnedBreak;
    int stride;  // 0: no shape
    const char* readBreak;
    bool read;
  } cases[] = {
      {"\r\n", 7, "\r\n", true},  {"\r\n", 7, "\n9", false}, {"\r\n", 7, "\r9", false},
      {"\r\n", 7, "\r\r", false}, {"\r\n", 7, "99", false},  {"\n", 6, "\n", true},
      {"\n", 6, "\r\n", false},   {"\n", 6, "9", false},     {"\r", 0, "", false},
      {"", 0, "", false},
  };
  for (const auto& c : cases) {
    const ShortLineShape shape = ShapeOf("0.123", c.learnedBreak);
    EXPECT_EQ(shape.stride(), c.stride) << testing::PrintToString(std::string(c.learnedBreak));
    if (c.stride == 0) {
      EXPECT_EQ(shape.length(), 0);
      continue;
    }
    EXPECT_EQ(shape.length(), 5);
    std::uint64_t value = 0;
    EXPECT_EQ(ReadPadded(shape, "4.567", value, c.readBreak), c.read)
        << testing::PrintToString(std::string(c.learnedBreak)) << " then "
        << testing::PrintToString(std::string(c.readBreak));
    if (c.read) {
      EXPECT_EQ(value, 4567u);
    }
  }
}

// Each byte of the line replaced by each byte that is not a digit (and the point by a digit):
// none is read, whichever place it takes.
TEST(ShortLineShape, RefusesAnyOtherByteInAnyPlace) {
  const std::string learned = "12.34567";
  const ShortLineShape shape = ShapeOf(learned);
  ASSERT_EQ(shape.length(), 8);
  for (std::size_t place = 0; place < learned.size(); ++place) {
    for (int b = 0; b < 256; ++b) {
      std::string line = learned;
      line[place] = static_cast<char>(b);
      const bool digit = b >= '0' && b <= '9';
      const bool expected = place == 2 ? b == '.' : digit;
      std::uint64_t value = 0;
      EXPECT_EQ(ReadPadded(shape, line, value), expected) << "place " << place << " byte " << b;
    }
  }
}

// Random lines of every length and point place: a line of the learned shape gives the scan's
// digits; the same characters with the point elsewhere are refused.
TEST(ShortLineShape, AgreesWithTheScanOnRandomLines) {
  std::mt19937_64 rng(20261217);
  std::uniform_int_distribution<int> digit(0, 9);
  for (int length = 1; length <= 8; ++length) {
    for (int point = -1; point < length; ++point) {  // -1: no point
      const auto makeLine = [&](int at) {
        std::string line;
        for (int i = 0; i < length; ++i) line += i == at ? '.' : static_cast<char>('0' + digit(rng));
        return line;
      };
      const std::string first = makeLine(point);
      if (first == ".") continue;  // not a number
      const ShortLineShape shape = ShapeOf(first);
      ASSERT_EQ(shape.length(), length) << first;
      for (int trial = 0; trial < 200; ++trial) {
        const std::string line = makeLine(point);
        ShortNumber number;
        ScanShortDigits(line.data(), line.data() + line.size(), number);
        std::uint64_t value = 0;
        ASSERT_TRUE(ReadPadded(shape, line, value)) << line;
        EXPECT_EQ(value, number.digits) << line;
        EXPECT_EQ(shape.decimals(), number.decimals) << line;
        if (point >= 0 && length > 1) {
          const std::string moved = makeLine((point + 1) % length);
          EXPECT_FALSE(ReadPadded(shape, moved, value)) << first << " then " << moved;
        }
      }
    }
  }
}

}  // namespace
