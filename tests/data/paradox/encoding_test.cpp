// Cell encodings checked on hand-made bytes: a copy of the testtab sample whose first row gets
// the bytes of each case (values worked out by hand from the format rules).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "data/paradox/internal.h"
#include "data/paradox/paradox.h"
#include "tests/data/paradox/support.h"

namespace pmx::paradox {
namespace {

// testtab.DB: header 2048 bytes, one data block, records of 91 bytes from offset 2048 + 6.
constexpr std::size_t kFirstRecord = 2048 + 6;

std::vector<std::uint8_t> TesttabWithCell(const std::string& field, const std::vector<std::uint8_t>& bytes) {
  auto db = test::SampleBytes("testtab/testtab.DB");
  const Table t = Table::FromBytes(ByteSource::FromMemory("testtab.DB", db));
  const std::optional<std::size_t> f = t.FindField(field);
  if (!f) throw std::runtime_error("no field " + field);
  const Field& fd = t.fields()[*f];
  if (bytes.size() != fd.width) throw std::runtime_error("wrong width for " + field);
  std::memcpy(db.data() + kFirstRecord + fd.offset, bytes.data(), bytes.size());
  return db;
}

Table TableWith(const std::string& field, const std::vector<std::uint8_t>& bytes, OpenOptions options = {}) {
  return Table::FromBytes(ByteSource::FromMemory("testtab.DB", TesttabWithCell(field, bytes)), {}, options);
}

std::vector<std::uint8_t> Bcd(std::uint8_t head, std::initializer_list<std::uint8_t> tail,
                              std::uint8_t fill = 0) {
  std::vector<std::uint8_t> b(17, fill);
  b[0] = head;
  std::size_t i = 17 - tail.size();
  for (std::uint8_t x : tail) b[i++] = x;
  return b;
}

TEST(Encoding, Numbers) {
  struct Case {
    const char* field;
    std::vector<std::uint8_t> bytes;
    double value;
  };
  const Case cases[] = {
      {"NUMBER", {0x3F, 0x96, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -200.0},  // negative: all bits inverted
      {"NUMBER", {0xC0, 0x59, 0, 0, 0, 0, 0, 0}, 100.0},                     // positive: sign bit set
      {"NUMBER", {0x80, 0, 0, 0, 0, 0, 0, 0}, 0.0},                          // a real zero, not NULL
      {"MONEY", {0xC0, 0x2A, 0x01, 0x06, 0x24, 0xDD, 0x2F, 0x1B}, 13.002},   // currency is a double
      {"SHORT", {0x80, 0x00}, 0.0},
      {"SHORT", {0x7F, 0xFF}, -1.0},
      {"SHORT", {0xFF, 0xFF}, 32767.0},
      {"LONG", {0x80, 0x00, 0x00, 0x01}, 1.0},
      {"LONG", {0x7F, 0xFF, 0xFF, 0xFF}, -1.0},
      {"ID", {0x80, 0x00, 0x0F, 0x94}, 3988.0},
  };
  for (const Case& c : cases) {
    const Table t = TableWith(c.field, c.bytes);
    const std::size_t f = t.FindField(c.field).value();
    EXPECT_FALSE(t.isNull(0, f)) << c.field;
    EXPECT_DOUBLE_EQ(t.asDouble(0, f), c.value) << c.field;
  }
}

TEST(Encoding, NullIsAllZeroAndDistinctFromZero) {
  for (const char* field : {"NUMBER", "MONEY", "SHORT", "LONG", "DATE", "TIME", "TIMESTAMP", "LOGICAL"}) {
    const Table probe =
        Table::FromBytes(ByteSource::FromMemory("testtab.DB", test::SampleBytes("testtab/testtab.DB")));
    const std::size_t f = probe.FindField(field).value();
    const Table t = TableWith(field, std::vector<std::uint8_t>(probe.fields()[f].width, 0));
    EXPECT_TRUE(t.isNull(0, f)) << field;
  }
}

TEST(Encoding, DatesTimesTimestamps) {
  // Day 728783 = 1996-05-04 = 0x000B1ECF.
  const Table d = TableWith("DATE", {0x80, 0x0B, 0x1E, 0xCF});
  EXPECT_EQ(d.dateDayNumber(0, 7), 728783);
  EXPECT_DOUBLE_EQ(DayNumberToTDateTime(d.dateDayNumber(0, 7)), 35189.0);
  // Midnight is 0 ms and not NULL.
  const Table t = TableWith("TIME", {0x80, 0, 0, 0});
  EXPECT_FALSE(t.isNull(0, 8));
  EXPECT_EQ(t.timeMs(0, 8), 0);
  // 1970-01-01 00:00:00 = 62135683200000 ms = 0x42CC418BA99A0000 as a double.
  const Table s = TableWith("TIMESTAMP", {0xC2, 0xCC, 0x41, 0x8B, 0xA9, 0x9A, 0x00, 0x00});
  EXPECT_DOUBLE_EQ(s.timestampMs(0, 9), 62135683200000.0);
  EXPECT_EQ(static_cast<std::int64_t>(s.timestampMs(0, 9)) / kMsPerDay, 719163);
}

TEST(Encoding, Bcd) {
  // testtab's BCD field has 2 decimal places.
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* text;
  };
  const Case cases[] = {
      {Bcd(0xC2, {0x01, 0x23}), "1.23"},
      {Bcd(0x42, {0xFE, 0xDC}, 0xFF), "-1.23"},
      {Bcd(0xC2, {}), "0.00"},
      {Bcd(0xC2, {0x12, 0x34, 0x56, 0x78, 0x90, 0x12}), "1234567890.12"},
      // A nibble above 9 ends the significant digits; it is never shown.
      {Bcd(0xC2, {0x1B, 0x23}), "10.00"},
  };
  for (const Case& c : cases) {
    const Table t = TableWith("BCD", c.bytes);
    EXPECT_FALSE(t.isNull(0, 6));
    EXPECT_EQ(t.bcdText(0, 6), c.text);
  }
  // NULL has the 0x40 bit clear, whatever the decimals in the low bits say.
  EXPECT_TRUE(TableWith("BCD", Bcd(0x02, {})).isNull(0, 6));
  EXPECT_EQ(TableWith("BCD", Bcd(0x02, {})).bcdText(0, 6), "");
}

TEST(Encoding, LogicalRejectsOtherBytes) {
  EXPECT_FALSE(TableWith("LOGICAL", {0x80}).asBool(0, 10));
  EXPECT_TRUE(TableWith("LOGICAL", {0x81}).asBool(0, 10));
  const Table t = TableWith("LOGICAL", {0x55});
  EXPECT_THROW(t.asBool(0, 10), FormatError);
}

TEST(Encoding, AlphaTextAndCodePages) {
  // A value may fill the whole width with no terminator.
  EXPECT_EQ(TableWith("ALPHA", {'A', 'B', 'C', 'D', 'E'}).text(0, 1), "ABCDE");
  // Windows-1252: 0x80 is the euro sign; 0x81 is unassigned and becomes U+FFFD.
  EXPECT_EQ(TableWith("ALPHA", {0x80, 0x81, 'x', 0, 0}).text(0, 1),
            "\xE2\x82\xAC\xEF\xBF\xBD"
            "x");
  // An override reads the same bytes as Windows-1251.
  OpenOptions cyr;
  cyr.codePageOverride = 1251;
  const Table t = TableWith("ALPHA", {0xC0, 0xE1, 0, 0, 0}, cyr);
  EXPECT_EQ(t.codePage(), 1251);
  EXPECT_EQ(t.text(0, 1), "\xD0\x90\xD0\xB1");
  // A double-byte page cut in the middle of a character keeps the text before it.
  OpenOptions gbk;
  gbk.codePageOverride = 936;
  EXPECT_EQ(TableWith("ALPHA", {'A', 0xB0, 0xA1, 0xB0, 0}, gbk).text(0, 1), "A\xE5\x95\x8A\xEF\xBF\xBD");
  // Wrong kind of read is a programming error, not a format error.
  EXPECT_THROW(TableWith("ALPHA", {'A', 0, 0, 0, 0}).asInt(0, 1), std::invalid_argument);
}

// The decoder copies runs of plain bytes eight at a time: a byte of the page's upper half is
// decoded in every place of such a word and after the last whole word.
TEST(Encoding, SingleBytePageByteInEveryPlaceOfAWord) {
  detail::TextDecoder decoder;
  ASSERT_EQ(decoder.Select(1252, 1252), 1252);
  for (std::size_t at = 0; at < 19; ++at) {
    std::vector<std::uint8_t> bytes(19, 'a');
    bytes[at] = 0x80;  // the euro sign
    const std::string expected = std::string(at, 'a') + "\xE2\x82\xAC" + std::string(18 - at, 'a');
    EXPECT_EQ(decoder.Decode(bytes), expected) << at;
  }
}

TEST(Encoding, UnknownCodePageFallsBackToWindows1252) {
  auto db = test::SampleBytes("testtab/testtab.DB");
  test::PutLe16(db, 0x6A, 9999);
  const Table t = Table::FromBytes(ByteSource::FromMemory("testtab.DB", db));
  EXPECT_EQ(t.codePage(), 1252);
  ASSERT_FALSE(t.warnings().empty());
  EXPECT_NE(t.warnings().front().find("9999"), std::string::npos);
}

}  // namespace
}  // namespace pmx::paradox
