// The writer's own bytes: value encodings against the worked examples of the format note,
// headers against tables written by Paradox itself, memo-file layout, index files, test-layout
// options and error reporting. Parsing here is done by hand, independently of our reader.
#include "tools/pxwriter/pxwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace pw = pmx::pxwriter;
using Bytes = std::vector<std::uint8_t>;
using pmx::testsupport::TempDir;

namespace {

// The path comes from a macro set at build time. Only the two Header tests use it; they look in
// its customer and areacodes folders, and a missing sample makes them fail instead of being
// skipped.
const std::filesystem::path kSamples = PMX_PARADOX_SAMPLES;

// Binary mode matters: in text mode some platforms translate line endings and the offsets would
// shift. A file that cannot be opened throws, so it is not mistaken for an empty one.
Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian word: bytes 36 02 give 0x236. Because of at(), an offset past the end throws
// std::out_of_range and fails the test instead of reading stray memory.
unsigned Le16(const Bytes& b, std::size_t off) { return b.at(off) | (b.at(off + 1) << 8); }
// The upper word is at off + 2 and is widened to 32 bits before the shift.
std::uint32_t Le32(const Bytes& b, std::size_t off) {
  return Le16(b, off) | (static_cast<std::uint32_t>(Le16(b, off + 2)) << 16);
}
// For words stored as plain two's complement, such as the addDataSize of a block: 98 FF reads as
// -104.
int S16(const Bytes& b, std::size_t off) { return static_cast<std::int16_t>(Le16(b, off)); }
// An S value (big-endian, sign bit flipped).
int FlippedShort(const Bytes& b, std::size_t off) {
  // Flipping bit 7 of the first byte restores ordinary two's complement: 80 01 becomes 1 and 7F FF
  // becomes -1. The cast through uint16_t drops what the promotion to int may have added above 16
  // bits.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(((b.at(off) ^ 0x80u) << 8) | b.at(off + 1)));
}

// Turns text such as "3F 96" into the bytes 0x3F and 0x96. Spaces may stand between pairs but not
// inside one, and a single digit left at the end is ignored.
Bytes HexBytes(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// ---- value encodings ----------------------------------------------------------------------

struct EncodingCase {
  // Becomes the last part of the test name, so it must be unique within the suite and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* label;
  pw::FieldDef field;
  // The C++ type counts as well as the number: 2 given as std::int64_t and 1.0 given as double are
  // both accepted by a Number field, while text is refused (see RejectedValue).
  pw::Value value;
  // The full stored width, padding included. For the decimal fields, 1.23 ends in 01 23 under a
  // first byte of C2, while -1.23 has the digits inverted to FE DC and a first byte of 42.
  const char* hex;
};

class Encoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encoding, StoredBytes) {
  const auto& c = GetParam();
  // Whole vectors are compared, so a wrong length fails too. As an example, 1.0 is 3F F0 .. in
  // IEEE form and only its sign bit is flipped, giving BF F0 .., but -200.0 is C0 69 00 .. and has
  // all its bits inverted, giving 3F 96 FF ... This makes the stored bytes sort in numeric order.
  EXPECT_EQ(pw::EncodeScalar(c.field, c.value), HexBytes(c.hex));
}

// Expected bytes: the note's worked examples (-200.0, 1.23, -1.23, 0.00, 1996-05-04 = 728783),
// and hand-computed IEEE / two's-complement forms.
INSTANTIATE_TEST_SUITE_P(
    FormatNote, Encoding,
    ::testing::Values(
        EncodingCase{"negDouble", pw::Number("n"), -200.0, "3F 96 FF FF FF FF FF FF"},
        EncodingCase{"posDouble", pw::Number("n"), 1.0, "BF F0 00 00 00 00 00 00"},
        EncodingCase{"zeroDouble", pw::Number("n"), 0.0, "80 00 00 00 00 00 00 00"},
        EncodingCase{"negZeroDouble", pw::Currency("c"), -0.0, "80 00 00 00 00 00 00 00"},
        EncodingCase{"intAsDouble", pw::Number("n"), std::int64_t{2}, "C0 00 00 00 00 00 00 00"},
        EncodingCase{"nullDouble", pw::Number("n"), pw::Null{}, "00 00 00 00 00 00 00 00"},
        EncodingCase{"shortZero", pw::Short("s"), std::int64_t{0}, "80 00"},
        EncodingCase{"shortMinusOne", pw::Short("s"), std::int64_t{-1}, "7F FF"},
        EncodingCase{"shortMin", pw::Short("s"), std::int64_t{-32767}, "00 01"},
        EncodingCase{"shortNull", pw::Short("s"), pw::Null{}, "00 00"},
        EncodingCase{"long", pw::Long("i"), std::int64_t{0x12345678}, "92 34 56 78"},
        EncodingCase{"longNeg", pw::Long("i"), std::int64_t{-2}, "7F FF FF FE"},
        EncodingCase{"autoInc", pw::AutoInc("a"), std::int64_t{44}, "80 00 00 2C"},
        EncodingCase{"date", pw::Date("d"), pw::Ymd{1996, 5, 4}, "80 0B 1E CF"},
        EncodingCase{"dateDay1", pw::Date("d"), pw::DayNumber{1}, "80 00 00 01"},
        EncodingCase{"dateInvalidKept", pw::Date("d"), pw::DayNumber{-366}, "7F FF FE 92"},
        EncodingCase{"midnight", pw::Time("t"), pw::TimeMs{0}, "80 00 00 00"},
        // 13:45:30.250 = 49530250 ms = 0x02F3C58A
        EncodingCase{"time", pw::Time("t"), pw::TimeMs{pw::TimeMsOf(13, 45, 30, 250)}, "82 F3 C5 8A"},
        EncodingCase{"timestamp", pw::Timestamp("ts"), pw::TimestampMs{86400000.0},
                     "C1 94 99 70 00 00 00 00"},
        EncodingCase{"logicalTrue", pw::Logical("l"), true, "81"},
        EncodingCase{"logicalFalse", pw::Logical("l"), false, "80"},
        EncodingCase{"logicalNull", pw::Logical("l"), pw::Null{}, "00"},
        EncodingCase{"bcd", pw::Bcd("b", 2), pw::BcdText{"1.23"},
                     "C2 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 23"},
        EncodingCase{"bcdNeg", pw::Bcd("b", 2), pw::BcdText{"-1.23"},
                     "42 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FE DC"},
        EncodingCase{"bcdZero", pw::Bcd("b", 2), pw::BcdText{"0"},
                     "C2 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        EncodingCase{"bcdNull", pw::Bcd("b", 6), pw::Null{},
                     "06 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        EncodingCase{"bcdTrailingZeros", pw::Bcd("b", 0), pw::BcdText{"-12.000"},
                     "40 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF ED"},
        EncodingCase{"alpha1252", pw::Alpha("a", 6), std::string("\u00E4\u00DF\u20AC"), "E4 DF 80 00 00 00"},
        EncodingCase{"alphaEmptyIsNull", pw::Alpha("a", 2), std::string(), "00 00"},
        EncodingCase{"bytes", pw::Bytes("y", 4), pw::RawBytes{{0x00, 0xFF}}, "00 FF 00 00"},
        EncodingCase{"memoInline", pw::Memo("m", 14), std::string("abc"),
                     "61 62 63 00 00 00 00 00 03 00 00 00 00 00"},
        EncodingCase{"memoNull", pw::Memo("m", 11), pw::Null{}, "00 00 00 00 00 00 00 00 00 00 00"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(DayNumber, HandComputedDates) {
  // Python date.toordinal() values.
  EXPECT_EQ(pw::DayNumberOf(1, 1, 1), 1);
  // The same number appears in the "date" encoding case: 728783 is 0x0B1ECF, stored as 80 0B 1E
  // CF.
  EXPECT_EQ(pw::DayNumberOf(1996, 5, 4), 728783);
  EXPECT_EQ(pw::DayNumberOf(1899, 12, 30), 693594);
  // A leap day in a leap year is accepted; the same day in 2023 is refused two lines below.
  EXPECT_EQ(pw::DayNumberOf(2024, 2, 29), 738945);
  EXPECT_EQ(pw::DayNumberOf(9999, 12, 31), 3652059);
  EXPECT_THROW(pw::DayNumberOf(2023, 2, 29), pw::WriteError);
  // Day 1 is the first day of year 1, so year 0 has no day number and must throw instead of giving
  // zero or a negative number.
  EXPECT_THROW(pw::DayNumberOf(0, 1, 1), pw::WriteError);
}

struct BadValue {
  const char* label;
  pw::FieldDef field;
  pw::Value value;
  // Only a part of the message, so the rest of the wording may change without breaking the case.
  const char* messagePart;
};

class RejectedValue : public ::testing::TestWithParam<BadValue> {};

TEST_P(RejectedValue, ThrowsWithClearMessage) {
  const auto& c = GetParam();
  // A try block is used instead of EXPECT_THROW because the text of the exception is checked as
  // well as its type.
  try {
    pw::EncodeScalar(c.field, c.value);
    // Reached only when the value was accepted. FAIL ends this case at once.
    FAIL() << "no error";
  } catch (const pw::WriteError& e) {
    EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
    // The message must also name the field, so that a user with a wide table can find the bad
    // column.
    EXPECT_NE(std::string(e.what()).find(c.field.name), std::string::npos) << e.what();
  }
}

// Lengths count bytes in the code page, not UTF-8 bytes or characters of the input: four umlauts
// are eight bytes of UTF-8 but four in code page 1252, one too many for a field of 3. In the last
// case a memo field of 12 leaves a leader of 2 bytes after its 10 bytes of pointer, length and
// modification number, so "abc" cannot be stored in the field alone.
INSTANTIATE_TEST_SUITE_P(
    Values, RejectedValue,
    ::testing::Values(
        // The most negative value of a width would be stored as all zeros, i.e. as NULL.
        BadValue{"shortMinIsNull", pw::Short("Small"), std::int64_t{-32768}, "out of range"},
        BadValue{"longMinIsNull", pw::Long("Big"), std::int64_t{-2147483648LL}, "out of range"},
        BadValue{"dateMinIsNull", pw::Date("Day"), pw::DayNumber{-2147483647 - 1}, "NULL"},
        BadValue{"shortTooBig", pw::Short("Small"), std::int64_t{32768}, "out of range"},
        BadValue{"alphaTooLong", pw::Alpha("Name", 3), std::string("abcd"), "longer than the field"},
        BadValue{"umlautTooLong", pw::Alpha("Name", 3), std::string("\u00E4\u00E4\u00E4\u00E4"), "longer"},
        BadValue{"notInCodePage", pw::Alpha("Name", 10), std::string("\u65E5\u672C"), "code page 1252"},
        // Invalid UTF-8 is refused with the same reason on every system.
        BadValue{"utf8EndsMidCharacter", pw::Alpha("Name", 10), std::string("ab\xC3"),
                 "the UTF-8 is invalid"},
        BadValue{"wrongKind", pw::Number("Num"), std::string("1.5"), "expects a number"},
        BadValue{"nan", pw::Number("Num"), std::numeric_limits<double>::quiet_NaN(), "finite"},
        BadValue{"timeOutsideDay", pw::Time("Clock"), pw::TimeMs{86400000}, "within a day"},
        BadValue{"bcdTooManyDecimals", pw::Bcd("Amount", 2), pw::BcdText{"1.234"}, "decimals"},
        BadValue{"bcdNotANumber", pw::Bcd("Amount", 2), pw::BcdText{"1.2.3"}, "not a decimal"},
        BadValue{"badDate", pw::Date("Day"), pw::Ymd{2023, 2, 29}, "invalid date"},
        BadValue{"memoNotInLeader", pw::Memo("Notes", 12), std::string("abc"), "leader"}),
    [](const auto& p) { return std::string(p.param.label); });

// ---- whole tables ---------------------------------------------------------------------------

// Compares two headers byte by byte, skipping the listed [from, to) ranges.
void ExpectSameHeader(const Bytes& ours, const Bytes& theirs, std::size_t length,
                      const std::vector<std::pair<std::size_t, std::size_t>>& skip) {
  // Both sizes are checked first because the loop below indexes without bounds checks. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  ASSERT_GE(ours.size(), length);
  ASSERT_GE(theirs.size(), length);
  for (std::size_t i = 0; i < length; ++i) {
    // Ranges are half-open: {0x06, 0x14} skips 0x06 to 0x13 and byte 0x14 is compared again.
    const bool skipped =
        std::any_of(skip.begin(), skip.end(), [&](const auto& r) { return i >= r.first && i < r.second; });
    if (!skipped) {
      // EXPECT rather than ASSERT, so one run lists all differing bytes with their offsets in hex.
      EXPECT_EQ(ours[i], theirs[i]) << "header byte 0x" << std::hex << i;
    }
  }
}

// The CUSTOMER sample (level 7, keyed, code page 1252, ANSII850, 2 KiB blocks) described to our
// writer: every header byte must be as Paradox wrote it, apart from counts, RAM pointers, change
// counters, times and one word of unknown meaning (0x70).
TEST(Header, MatchesParadoxCustomerTable) {
  pw::TableSpec spec;
  spec.name = "CUSTOMER";
  // The name stored inside the header is set apart from the file name: the result is still looked
  // up as CUSTOMER.DB below, while the sample's header holds this other name.
  spec.storedTableName = "resttemp.DB";
  spec.fields = {pw::AutoInc("CustNo"),       pw::Alpha("FirstName", 51),       pw::Alpha("LastName", 50),
                 pw::Alpha("EMail", 100),     pw::Alpha("Street", 30),          pw::Alpha("City", 15),
                 pw::Alpha("State/Prov", 20), pw::Alpha("Zip/Postal Code", 10), pw::Memo("Comments", 110),
                 pw::Date("DateEntered")};
  // The first field alone forms the primary key. A keyed table also gets a .PX file, which is
  // compared at the end of this test.
  spec.keyFields = 1;
  spec.sortOrderId = "ANSII850";
  // The code is the block size in KiB, so the blocks are 2048 bytes.
  spec.blockSizeCode = 2;
  std::vector<pw::Row> rows;
  // Three rows are enough, since the row counts are in the skipped ranges. A record takes 394
  // bytes, so 6 + 3 * 394 = 1188 bytes fit in one block, which the file size check below relies
  // on.
  for (int i = 1; i <= 3; ++i)
    rows.push_back({std::int64_t{i}, std::string("F"), std::string("L"), std::string("e@x"), std::string("S"),
                    std::string("C"), std::string("CA"), std::string("1"), std::string("memo"),
                    pw::Ymd{1996, 2, static_cast<unsigned>(i)}});
  // Builds the whole set of files in memory, keyed by file name. Nothing touches the disk, and
  // at() throws if an expected file was not produced.
  const auto files = pw::BuildTable(spec, rows);
  const Bytes sample = ReadFile(kSamples / "customer" / "CUSTOMER.DB");
  const Bytes& ours = files.at("CUSTOMER.DB");
  EXPECT_EQ(Le16(ours, 0x51), 0x236u);  // realHeaderSize
  // The header takes 0x800 bytes although its content ends at 0x236; one data block follows.
  EXPECT_EQ(ours.size(), 0x800u + 2048);
  ExpectSameHeader(ours, sample, 0x800,
                   {{0x06, 0x14},
                    {0x16, 0x1E},
                    {0x2D, 0x2F},
                    {0x30, 0x38},
                    {0x3A, 0x3C},
                    {0x49, 0x4D},
                    {0x60, 0x64},
                    {0x70, 0x72},
                    {0x8C, 0xB8}});
  // The memo file header: the engine's constants (modification counter and an unknown byte at
  // 0x3C skipped).
  const Bytes sampleMb = ReadFile(kSamples / "customer" / "CUSTOMER.MB");
  // The memo file's header is a full 4096-byte unit, so the comparison runs to 0x1000 and not to
  // 0x800 as for the other files.
  ExpectSameHeader(files.at("CUSTOMER.MB"), sampleMb, 0x1000, {{0x03, 0x05}, {0x3C, 0x3D}});
  // The primary index header (table name and RAM pointers aside).
  const Bytes samplePx = ReadFile(kSamples / "customer" / "CUSTOMER.PX");
  ExpectSameHeader(files.at("CUSTOMER.PX"), samplePx, 0x800,
                   {{0x06, 0x14}, {0x2C, 0x2F}, {0x30, 0x38}, {0x49, 0x4D}, {0x5A, 0x163}});
}

// The AREACODES sample: 16 KiB blocks, DBWINUS0, with a case-insensitive named index "ste" on
// State. The .XG0 header must match (type 8, flags 0x01, fieldNumbers [2,2,3], name at the end).
TEST(Header, MatchesParadoxNamedIndex) {
  pw::TableSpec spec;
  spec.name = "AREACODES";
  spec.fields = {pw::Alpha("AC", 5), pw::Alpha("State", 3), pw::Alpha("Cities", 157)};
  spec.keyFields = 1;
  spec.sortOrderId = "DBWINUS0";
  spec.blockSizeCode = 16;
  // The third value asks for the case-insensitive kind, to match the sample; DateTimeSort further
  // down passes false. The index gives rise to the .XG0 and .YG0 files.
  spec.indexes = {{"ste", {"State"}, true, pw::IndexFault::None}};
  const auto files =
      pw::BuildTable(spec, {{std::string("201"), std::string("NJ"), std::string("Newark")},
                            {std::string("202"), std::string("DC"), std::string("Washington")}});
  const Bytes db = ReadFile(kSamples / "areacodes" / "AREACODES.DB");
  ExpectSameHeader(files.at("AREACODES.DB"), db, 0x800,
                   {{0x06, 0x14},
                    {0x16, 0x1E},
                    {0x2D, 0x2F},
                    {0x30, 0x38},
                    {0x3A, 0x3C},
                    {0x49, 0x4D},
                    {0x60, 0x64},
                    {0x70, 0x72},
                    {0x7E, 0x8E},
                    {0x8E, 0x193}});
  const Bytes xg = ReadFile(kSamples / "areacodes" / "AREACODES.XG0");
  const Bytes& ours = files.at("AREACODES.XG0");
  // The index name sits just before this offset, followed by one zero byte. For "ste" that is
  // 0x1B3 to 0x1B5, beyond the last skipped range, which ends at 0x193, so the name is compared
  // with the sample's.
  EXPECT_EQ(Le16(ours, 0x51), 0x1B7u);
  ExpectSameHeader(ours, xg, 0x800,
                   {{0x06, 0x14},
                    {0x16, 0x1E},
                    {0x2D, 0x30},
                    {0x30, 0x38},
                    {0x3A, 0x3C},
                    {0x49, 0x4D},
                    {0x60, 0x64},
                    {0x7E, 0x8E},
                    {0x8E, 0x193}});
  // The .YG0: Paradox used 2 KiB blocks here, we use the table's (at most 4 KiB): 0x05 differs.
  const Bytes yg = ReadFile(kSamples / "areacodes" / "AREACODES.YG0");
  // The table has 16 KiB blocks, which is why the block size byte at 0x05 cannot agree with the
  // sample's 2 KiB.
  ExpectSameHeader(files.at("AREACODES.YG0"), yg, 0x800,
                   {{0x05, 0x06}, {0x06, 0x14}, {0x2C, 0x2F}, {0x30, 0x38}, {0x49, 0x4D}, {0x5C, 0x165}});
}

// Memo storage: inline, sub-allocated from slot 0x3F down with data from 0x150 in 16-byte
// chunks, single blobs above 2048 bytes, forced kinds, leader copies and matching mod numbers.
TEST(MemoFile, KindsSlotsAndModNumbers) {
  pw::TableSpec spec;
  spec.name = "M";
  // The field's 20 bytes are 10 of leader, 4 of pointer, 4 of length and 2 of modification number.
  // With the Short in front, a record is 22 bytes.
  spec.fields = {pw::Short("No"), pw::Memo("Notes", 20)};  // 10-byte leader
  const std::string inl = "short";                         // 5 bytes: inline
  const std::string sub1(17, 'a');                         // 2 chunks, 1 byte in the last
  const std::string sub2(2048, 'b');                       // largest sub-allocated
  const std::string big(2049, 'c');                        // smallest single blob
  const std::string forcedBig = "forced to a block";       // 17 bytes forced single
  const std::string forcedSub = "xyz";                     // would be inline
  const std::vector<pw::Row> rows = {{std::int64_t{1}, inl},
                                     {std::int64_t{2}, sub1},
                                     {std::int64_t{3}, sub2},
                                     {std::int64_t{4}, big},
                                     {std::int64_t{5}, pw::MemoValue{forcedBig, pw::MemoKind::SingleBlob}},
                                     {std::int64_t{6}, pw::MemoValue{forcedSub, pw::MemoKind::SubAllocated}},
                                     {std::int64_t{7}, pw::Null{}}};
  const auto files = pw::BuildTable(spec, rows);
  const Bytes& db = files.at("M.DB");
  const Bytes& mb = files.at("M.MB");
  ASSERT_EQ(mb.size() % 4096, 0u);
  // 0x800 is the end of the file header and 6 the size of a block's own header: next link,
  // previous link and addDataSize.
  const std::size_t rec0 = 0x800 + 6;
  // Offset of a row's memo field, past the 2-byte Short. Row 1 is at 0x806 + 22 + 2 = 0x81E. This
  // works because the table has no key, so rows stay in the order given, and all seven fit in the
  // first block.
  const auto memo = [&](int row) { return rec0 + static_cast<std::size_t>(row) * 22 + 2; };
  // Row 0: inline (pointer 0, length 5, mod 0), the value in the leader.
  EXPECT_EQ(std::string(db.begin() + static_cast<long>(memo(0)), db.begin() + static_cast<long>(memo(0)) + 5),
            inl);
  EXPECT_EQ(Le32(db, memo(0) + 10), 0u);
  EXPECT_EQ(Le32(db, memo(0) + 14), 5u);
  EXPECT_EQ(Le16(db, memo(0) + 18), 0u);
  // Rows 1, 2, 5: sub-allocated in the first type-3 block at 0x1000 (slots 0x3F, 0x3E) and, as
  // 17 + 2048 + 3 bytes overflow nothing, the forced one in slot 0x3D.
  struct Sub {
    int row;
    // The low byte is the slot and the rest is the block's offset in the .MB: 0x103F means slot
    // 0x3F of the block at 0x1000.
    std::uint32_t ptr;
    std::size_t length;
    // Counted from the start of the block, not of the file.
    std::size_t dataAt;
  };
  // Data is packed in whole 16-byte chunks: 17 bytes take 2 chunks, so the next value starts at
  // 0x150 + 0x20 = 0x170; 2048 bytes take 128 chunks, so the third starts at 0x170 + 0x800 =
  // 0x970.
  const Sub subs[] = {{1, 0x103F, 17, 0x150}, {2, 0x103E, 2048, 0x170}, {5, 0x103D, 3, 0x970}};
  // Collects the modification numbers from both kinds of block; its size at the end shows whether
  // two blobs share one.
  std::set<unsigned> mods;
  for (const auto& s : subs) {
    SCOPED_TRACE("row " + std::to_string(s.row));
    const std::size_t m = memo(s.row);
    EXPECT_EQ(Le32(db, m + 10), s.ptr);
    EXPECT_EQ(Le32(db, m + 14), s.length);
    const unsigned mod = Le16(db, m + 18);
    mods.insert(mod);
    EXPECT_EQ(mb[0x1000], 3);
    // The slot table begins 12 bytes into the block with 5 bytes a slot. Slot 0x3F is at 12 + 315
    // = 0x147 and ends at 0x14C, just before the data area at 0x150.
    const std::size_t slot = 0x1000 + 12 + 5 * (s.ptr & 0xFF);
    // The slot's first byte is the data offset in chunks: 0x15 stands for 0x150.
    EXPECT_EQ(mb[slot] * 16u, s.dataAt);
    EXPECT_EQ(mb[slot + 1], (s.length + 15) / 16);
    EXPECT_EQ(Le16(mb, slot + 2), mod);
    // The last byte of a slot tells how many bytes of the last chunk are used. 17 is (2 - 1) * 16
    // + 1. A value that fills its last chunk has 16 there and not 0: 2048 is (128 - 1) * 16 + 16.
    EXPECT_EQ((mb[slot + 1] - 1u) * 16u + mb[slot + 4], s.length);
    // The leader holds a copy of the first 10 bytes.
    EXPECT_TRUE(
        std::equal(db.begin() + static_cast<long>(m),
                   db.begin() + static_cast<long>(m) + static_cast<long>(std::min<std::size_t>(10, s.length)),
                   mb.begin() + static_cast<long>(0x1000 + s.dataAt)));
  }
  // Rows 3 and 4: single-blob blocks (type 2, units, length, mod, data at +9).
  std::size_t expectOff = 0x2000;
  // These blocks start at 0x2000, after the header unit and the type-3 block. Row 5 comes after
  // them in the table but still goes into the open type-3 block, so it does not move them.
  for (const auto& [row, text] : {std::pair<int, std::string>{3, big}, {4, forcedBig}}) {
    SCOPED_TRACE("row " + std::to_string(row));
    const std::size_t m = memo(row);
    // The low byte 0xFF marks a blob that owns its block; slot numbers end at 0x3F, so the two
    // cannot be confused. Row 3 has the pointer 0x20FF.
    EXPECT_EQ(Le32(db, m + 10), expectOff | 0xFFu);
    EXPECT_EQ(Le32(db, m + 14), text.size());
    ASSERT_EQ(mb[expectOff], 2);
    // The 9 header bytes count towards the size: (9 + 2049 + 4095) / 4096 = 1 unit, so the second
    // blob follows at 0x3000.
    EXPECT_EQ(Le16(mb, expectOff + 1), (9 + text.size() + 4095) / 4096);
    EXPECT_EQ(Le32(mb, expectOff + 3), text.size());
    EXPECT_EQ(Le16(mb, expectOff + 7), Le16(db, m + 18));
    mods.insert(Le16(db, m + 18));
    EXPECT_EQ(std::string(mb.begin() + static_cast<long>(expectOff + 9),
                          mb.begin() + static_cast<long>(expectOff + 9 + text.size())),
              text);
    expectOff += 4096 * Le16(mb, expectOff + 1);
  }
  // Rows 1 to 5 hold the five blobs. The inline value keeps number 0 and is not in the set.
  EXPECT_EQ(mods.size(), 5u) << "every blob has its own modification number";
  EXPECT_EQ(Le16(mb, 3), 5u) << "header: last modification number handed out";
  // Row 6: NULL memo, all zero.
  EXPECT_TRUE(std::all_of(db.begin() + static_cast<long>(memo(6)),
                          db.begin() + static_cast<long>(memo(6)) + 20, [](auto b) { return b == 0; }));
}

TEST(MemoFile, NewSubAllocatedBlockWhenFullAndForcedKindErrors) {
  pw::TableSpec spec;
  spec.name = "Full";
  // The smallest useful leader, 1 byte, so the values below have to go to the memo file.
  spec.fields = {pw::Memo("Notes", 11)};
  std::vector<pw::Row> rows;
  // Each value takes 94 chunks, or 1504 bytes. Two need 3008 of the 3760 bytes between 0x150 and
  // the end of the block; a third would need 4512, so a second block is opened.
  for (int i = 0; i < 3; ++i)
    rows.push_back({std::string(1500, static_cast<char>('a' + i))});  // 2 fit in 3760
  const auto mb = pw::BuildTable(spec, rows).at("Full.MB");
  // Header unit plus two type-3 blocks. The size is asserted before the unchecked indexing below.
  ASSERT_EQ(mb.size(), 3u * 4096);
  EXPECT_EQ(mb[0x1000], 3);
  EXPECT_EQ(mb[0x2000], 3);
  EXPECT_EQ(mb[0x2000 + 12 + 5 * 0x3F] * 16, 0x150) << "the new block starts again at slot 0x3F";

  // Builds a one-row table from the value and checks that the error gives both the reason and the
  // row. ADD_FAILURE does not end the test, so the remaining cases still run.
  const auto throwsWith = [&](pw::Value v, const std::string& part) {
    try {
      pw::BuildTable(spec, {{std::move(v)}});
      ADD_FAILURE() << "no error for " << part;
    } catch (const pw::WriteError& e) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("row 0"), std::string::npos) << e.what();
    }
  };
  throwsWith(pw::MemoValue{"ab", pw::MemoKind::Inline}, "leader");
  // One byte more than a block's data area: 4096 - 0x150 = 3760.
  throwsWith(pw::MemoValue{std::string(3761, 'x'), pw::MemoKind::SubAllocated}, "sub-allocated");
  throwsWith(pw::MemoValue{"", pw::MemoKind::SingleBlob}, "empty");
}

// Walks a data file's chain: physical block numbers in chain order and records per block.
struct Chain {
  // Numbers start at 1; block 1 directly follows the file header, and 0 is the end mark of a link.
  std::vector<unsigned> blocks;
  // Runs parallel to blocks: counts[i] belongs to blocks[i], with 0 for an empty block.
  std::vector<int> counts;
};
// Record size, header size and block size are taken from the file's own header, so the same walk
// serves data files and secondary index files.
Chain Walk(const Bytes& f) {
  Chain c;
  const unsigned recSize = Le16(f, 0), hdr = Le16(f, 2), bs = f[5] * 1024u;
  std::set<unsigned> seen;
  // Starts at the first block named at 0x0E and follows the word at the start of each block until
  // 0. The set stops a chain that runs back into itself; the walk then ends early and the caller's
  // comparison shows the difference.
  for (unsigned b = Le16(f, 0x0E); b != 0 && seen.insert(b).second; b = Le16(f, hdr + (b - 1) * bs)) {
    const std::size_t off = hdr + (b - 1) * bs;
    c.blocks.push_back(b);
    // addDataSize is the offset of the last record from the first, not the number of bytes used.
    // Four records of 104 bytes give 312, and 312 / 104 + 1 = 4; a negative value means no
    // records.
    const int add = S16(f, off + 4);
    c.counts.push_back(add < 0 ? 0 : add / static_cast<int>(recSize) + 1);
    // The previous link is checked from the second block on; the first block's is left unchecked.
    if (c.blocks.size() > 1) {
      EXPECT_EQ(Le16(f, off + 2), c.blocks[c.blocks.size() - 2]) << "prev link";
    }
  }
  return c;
}

TEST(Layout, ShuffledChainEmptyBlockAndPartlyFilledBlocks) {
  pw::TableSpec spec;
  spec.name = "L";
  spec.fields = {pw::Long("No"), pw::Alpha("Pad", 100)};
  // A block of 4096 bytes could take 39 records of 104 bytes. The limit leaves blocks partly
  // filled and makes ten rows spread over several.
  spec.layout.maxRecordsPerBlock = 4;
  spec.layout.shuffleChain = true;
  spec.layout.emptyBlockInChain = true;
  std::vector<pw::Row> rows;
  for (int i = 0; i < 10; ++i) rows.push_back({std::int64_t{i}, std::string("x")});
  const Bytes db = pw::BuildTable(spec, rows).at("L.DB");
  const Chain c = Walk(db);
  // 3 blocks of rows (4, 4, 2) plus the empty one after the first: 4 blocks, placed 1, 4, 3, 2.
  EXPECT_EQ(c.blocks, (std::vector<unsigned>{1, 4, 3, 2}));
  // Counts follow the chain, not the file: the empty block is second here but physically the last
  // one, which is why the next check looks at the fourth block.
  EXPECT_EQ(c.counts, (std::vector<int>{4, 0, 4, 2}));
  EXPECT_EQ(S16(db, 0x800 + 3 * 4096 + 4), -104) << "an empty block has addDataSize = -recordSize";
  EXPECT_EQ(Le32(db, 0x06), 10u);
  // The empty block is counted among the blocks in the header.
  EXPECT_EQ(Le16(db, 0x0A), 4u);
  EXPECT_EQ(Le16(db, 0x0E), 1u);
  EXPECT_EQ(Le16(db, 0x10), 2u) << "lastBlock is the chain's tail";
  EXPECT_EQ(db.size(), 0x800u + 4 * 4096);
  // Rows keep their order along the chain.
  int expected = 0;
  for (std::size_t i = 0; i < c.blocks.size(); ++i)
    for (int r = 0; r < c.counts[i]; ++r) {
      // Block number minus one, as block 1 starts at 0x800; then the 6-byte block header and
      // records of 4 + 100 bytes.
      const std::size_t off = 0x800 + (c.blocks[i] - 1) * 4096 + 6 + static_cast<std::size_t>(r) * 104;
      // Longs are stored with the high byte first, so the low byte is at + 3. It is enough here
      // because the numbers run from 0 to 9.
      EXPECT_EQ(db[off + 3], expected++);
    }
}

TEST(Layout, DeterministicAndKeyedSortedWithAutoIncrement) {
  pw::TableSpec spec;
  spec.name = "K";
  spec.fields = {pw::Long("Key"), pw::AutoInc("Id"), pw::Memo("M", 11)};
  spec.keyFields = 1;
  // The keys are out of order on purpose, so that the order of handing out ids and the order of
  // storage differ.
  const std::vector<pw::Row> rows = {{std::int64_t{3}, pw::Null{}, std::string("three")},
                                     {std::int64_t{-1}, std::int64_t{10}, std::string("minus one")},
                                     {std::int64_t{2}, pw::Null{}, pw::Null{}}};
  const auto a = pw::BuildTable(spec, rows);
  // Compares all files of the table, which holds only as long as no clock or random value enters
  // the output.
  EXPECT_EQ(a, pw::BuildTable(spec, rows));
  const Bytes& db = a.at("K.DB");
  EXPECT_EQ(db[0x04], 0) << "keyed";
  EXPECT_EQ(Le16(db, 0x23), 1u);
  // Ids handed out in the order the rows are given: 1, then 10 given, then 11.
  EXPECT_EQ(Le32(db, 0x49), 11u) << "last auto-increment value handed out";
  // Stored in key order -1, 2, 3 (records of 4 + 4 + 11 bytes).
  const std::size_t r0 = 0x800 + 6;
  const Bytes keys[] = {HexBytes("7F FF FF FF"), HexBytes("80 00 00 02"), HexBytes("80 00 00 03")};
  // Runs parallel to keys. The row with key 3 was given first and got id 1, yet it is stored last;
  // key 2 got 11, one more than the explicit 10.
  const Bytes ids[] = {HexBytes("80 00 00 0A"), HexBytes("80 00 00 0B"), HexBytes("80 00 00 01")};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto rec = db.begin() + static_cast<long>(r0 + i * 19);
    EXPECT_EQ(Bytes(rec, rec + 4), keys[i]);
    EXPECT_EQ(Bytes(rec + 4, rec + 8), ids[i]);
  }
  // A real time here would make two builds of the same table differ and break the equality check
  // above.
  EXPECT_EQ(Le32(db, 0x60), 1262304000u) << "fixed update time";
}

TEST(Table, DescriptionErrors) {
  TempDir dir;
  pw::TableSpec spec;
  spec.name = "E";
  spec.fields = {pw::Long("Key"), pw::Alpha("Name", 5)};
  spec.keyFields = 1;
  // The table description is a parameter because the cases below each pass their own changed copy;
  // spec itself stays valid for the WriteTable calls at the end.
  const auto throwsWith = [](const pw::TableSpec& s, const std::vector<pw::Row>& rows,
                             const std::string& part) {
    try {
      pw::BuildTable(s, rows);
      ADD_FAILURE() << "no error for " << part;
    } catch (const pw::WriteError& e) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
  };
  // The names differ, so only the key makes the two rows collide.
  throwsWith(spec, {{std::int64_t{1}, std::string("a")}, {std::int64_t{1}, std::string("b")}},
             "same primary key");
  throwsWith(spec, {{std::int64_t{1}}}, "1 values for 2 fields");
  auto s2 = spec;
  s2.indexes = {{"ByNothing", {"Missing"}, false, pw::IndexFault::None}};
  throwsWith(s2, {}, "unknown field \"Missing\"");
  auto s3 = spec;
  // Differs from "Key" only in case: field names are compared without regard to case.
  s3.fields.push_back(pw::Alpha("key", 3));
  throwsWith(s3, {}, "appears twice");
  auto s4 = spec;
  s4.blockSizeCode = 3;
  throwsWith(s4, {}, "block size");
  auto s5 = spec;
  // The memo takes the place of the key field, as keyFields is still 1.
  s5.fields = {pw::Memo("M", 11)};
  throwsWith(s5, {}, "cannot be a memo");
  auto s7 = spec;
  s7.codePage = 4711;
  throwsWith(s7, {}, "E: code page 4711 is not supported");
  auto s6 = spec;
  // Five fields make a record of 1275 bytes, while a 1 KiB block has 1024 - 6 = 1018 bytes for
  // records.
  s6.fields = {pw::Alpha("Wide", 255), pw::Alpha("Wider", 255), pw::Alpha("Widest", 255),
               pw::Alpha("Too", 255), pw::Alpha("Much", 255)};
  s6.blockSizeCode = 1;
  throwsWith(s6, {}, "does not fit in a block");
  // A missing directory is not created; it is reported with the same exception type as a bad
  // description.
  EXPECT_THROW(pw::WriteTable(dir.path() / "missing", spec, {}), pw::WriteError);
  const auto written = pw::WriteTable(dir.path(), spec, {{std::int64_t{1}, std::string("a")}});
  // There is no .MB because the table has no memo field.
  ASSERT_EQ(written.size(), 2u);  // E.DB, E.PX
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "E.DB"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "E.PX"));
}

// A named index over (date, time) on a keyed table: entries in index order with ties by the
// primary key, Blk Num hints pointing at the rows' blocks, the Y file over the X blocks, and the
// deliberate faults.
struct IndexEntry {
  // Values with the sign flip undone. A NULL date or time, stored as four zero bytes, shows up as
  // the smallest 32-bit number.
  std::int32_t day, ms, key;
  // The Blk Num hint: the data block that holds the row with this key.
  int blk;
};

// Reads the entries in chain order. The layout is fixed to this test's index: three 4-byte columns
// and a 2-byte hint, 14 bytes in all.
std::vector<IndexEntry> ReadIndex(const Bytes& x) {
  std::vector<IndexEntry> out;
  // Reads four bytes, high byte first, and flips the top bit: 80 00 00 04 gives 4. The first byte
  // is widened before the shift by 24 so that its top bit does not land in the sign of an int.
  const auto be32 = [&](std::size_t off) {
    const std::uint32_t v = (static_cast<std::uint32_t>(x.at(off)) << 24) |
                            (static_cast<std::uint32_t>(x.at(off + 1)) << 16) |
                            (static_cast<std::uint32_t>(x.at(off + 2)) << 8) | x.at(off + 3);
    return static_cast<std::int32_t>(v ^ 0x80000000u);
  };
  const Chain c = Walk(x);
  for (std::size_t i = 0; i < c.blocks.size(); ++i)
    for (int r = 0; r < c.counts[i]; ++r) {
      const std::size_t off =
          Le16(x, 2) + (c.blocks[i] - 1) * (x[5] * 1024u) + 6 + static_cast<std::size_t>(r) * 14;
      out.push_back({be32(off), be32(off + 4), be32(off + 8), FlippedShort(x, off + 12)});
    }
  return out;
}

TEST(SecondaryIndex, DateTimeOrderTiesByKeyHintsAndFaults) {
  pw::TableSpec spec;
  spec.name = "MeanData";
  spec.fields = {pw::Long("MeasureKey"), pw::Short("EngineNo"), pw::Date("MeasureDate"),
                 pw::Time("MeasureTime")};
  spec.keyFields = 1;
  spec.layout.maxRecordsPerBlock = 2;
  // Six entries then fill exactly two X blocks, so the chain has a link to follow and the Y file
  // has more than one entry.
  spec.layout.maxIndexEntriesPerBlock = 3;
  spec.indexes = {{"DateTimeSort", {"MeasureDate", "MeasureTime"}, false, pw::IndexFault::None}};
  // key, date, time; NULL date/time sorts first (all zero).
  struct In {
    int key;
    int day;
    int ms;
  };
  // Day 0 stands for NULL in both date and time. Keys 1 and 2 share date and time, as do 4 and 6,
  // to test the order of ties.
  const In in[] = {{5, 739000, 1000}, {1, 739000, 500}, {4, 738000, 0},
                   {2, 739000, 500},  {3, 0, 0},        {6, 738000, 0}};
  std::vector<pw::Row> rows;
  for (const auto& r : in)
    rows.push_back({std::int64_t{r.key}, std::int64_t{1},
                    r.day ? pw::Value{pw::DayNumber{r.day}} : pw::Value{pw::Null{}},
                    r.day ? pw::Value{pw::TimeMs{r.ms}} : pw::Value{pw::Null{}}});
  // Rows are stored in key order 1..6, two per block: key k is in block (k+1)/2.
  const std::vector<IndexEntry> expected = {
      {-2147483647 - 1, -2147483647 - 1, 3, 2},  // NULL date+time: raw zeros
      {738000, 0, 4, 2},
      {738000, 0, 6, 3},
      {739000, 500, 1, 1},
      {739000, 500, 2, 1},
      {739000, 1000, 5, 3}};
  // The sizes are compared first, since this form of std::equal takes the second list's length on
  // trust and would read past its end.
  const auto eq = [](const std::vector<IndexEntry>& a, const std::vector<IndexEntry>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& p, const auto& q) {
             return p.day == q.day && p.ms == q.ms && p.key == q.key && p.blk == q.blk;
           });
  };
  const auto files = pw::BuildTable(spec, rows);
  const Bytes& x = files.at("MeanData.XG0");
  EXPECT_TRUE(eq(ReadIndex(x), expected));
  EXPECT_EQ(x[0x04], 8);
  EXPECT_EQ(x[0x15], 3) << "first index field is DB field 3";
  // Date, time, primary key and hint.
  EXPECT_EQ(Le16(x, 0x21), 4u);
  EXPECT_EQ(Le16(x, 0x23), 3u) << "key columns: 2 index fields + 1 primary-key field";
  const std::string name = "DateTimeSort";
  const unsigned real = Le16(x, 0x51);
  // The name ends one byte before the header's real end, leaving room for its terminating zero.
  EXPECT_EQ(std::string(x.begin() + real - static_cast<long>(name.size()) - 1, x.begin() + real - 1), name);
  // The word at 0x68 is an offset counted from 0x58; adding 0x58 gives the place in the file where
  // the name starts.
  EXPECT_EQ(Le16(x, 0x68) + 0x58u, real - name.size() - 1);
  // Y: one entry per X block (3 entries per block -> 2 blocks) with the first key of that block.
  const Bytes& y = files.at("MeanData.YG0");
  EXPECT_EQ(y[0x04], 7);
  // 12 bytes of key columns and three 2-byte numbers. The first is the X block's number and the
  // second its entry count, checked below.
  EXPECT_EQ(Le16(y, 0x00), 12u + 6u);
  EXPECT_EQ(Le16(y, 0x21), 3u);
  const std::size_t yRec = Le16(y, 2) + 6;
  // The last record starts 18 bytes after the first, which is one record length, hence two.
  EXPECT_EQ(S16(y, Le16(y, 2) + 4), 18) << "two entries";
  EXPECT_EQ(FlippedShort(y, yRec + 12), 1);
  EXPECT_EQ(FlippedShort(y, yRec + 14), 3);
  EXPECT_EQ(FlippedShort(y, yRec + 18 + 12), 2);
  // The key is the third column, at 8 to 11, high byte first, so its low byte is at 11. X block 2
  // begins with the fourth expected entry, whose key is 1.
  EXPECT_EQ(y[yRec + 18 + 11], 1) << "first key of X block 2 is MeasureKey 1";

  // The same copy is used for all three faults. Each assignment replaces the previous fault, so
  // they do not add up.
  auto stale = spec;
  stale.indexes[0].fault = pw::IndexFault::ReversedEntries;
  auto reversed = expected;
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_TRUE(eq(ReadIndex(pw::BuildTable(stale, rows).at("MeanData.XG0")), reversed));
  stale.indexes[0].fault = pw::IndexFault::WrongBlockHints;
  const auto hints = ReadIndex(pw::BuildTable(stale, rows).at("MeanData.XG0"));
  ASSERT_EQ(hints.size(), expected.size());
  for (std::size_t i = 0; i < hints.size(); ++i) {
    EXPECT_EQ(hints[i].key, expected[i].key);
    // Only the hints are off: keys and order stay right, so a reader that finds rows by key would
    // still succeed.
    EXPECT_NE(hints[i].blk, expected[i].blk);
  }
  stale.indexes[0].fault = pw::IndexFault::MissingLastEntry;
  EXPECT_TRUE(eq(ReadIndex(pw::BuildTable(stale, rows).at("MeanData.XG0")),
                 std::vector<IndexEntry>(expected.begin(), expected.end() - 1)));
}

}  // namespace

namespace {

// A primary index too big for one block becomes a two-level B-tree: leaf blocks 1..3 (409
// ten-byte entries fit in a 4 KiB block) point at data blocks, root block 4 at the leaves.
TEST(PrimaryIndex, TwoLevelTree) {
  pw::TableSpec spec;
  spec.name = "Deep";
  spec.fields = {pw::Long("Key")};
  spec.keyFields = 1;
  // The index has one entry per data block, so one record per block gives 1000 entries from only
  // 1000 rows.
  spec.layout.maxRecordsPerBlock = 1;  // 1000 data blocks
  std::vector<pw::Row> rows;
  // Even keys keep the key apart from the row and block numbers, so a mix-up between them shows:
  // row 414 has key 828 and is in block 415.
  for (int i = 0; i < 1000; ++i) rows.push_back({std::int64_t{i * 2}});
  const Bytes pxf = pw::BuildTable(spec, rows).at("Deep.PX");
  EXPECT_EQ(pxf[0x04], 1);
  // A 4-byte key followed by three 2-byte numbers, of which the block number and the record count
  // are checked below.
  EXPECT_EQ(Le16(pxf, 0x00), 10u);
  // 1000 entries at 409 a block need three leaves, and the root is the fourth block.
  EXPECT_EQ(Le16(pxf, 0x0C), 4u) << "blocks";
  EXPECT_EQ(Le16(pxf, 0x1E), 4u) << "root";
  EXPECT_EQ(pxf[0x20], 2) << "levels";
  // The three entries of the root are not included.
  EXPECT_EQ(Le32(pxf, 0x06), 1000u) << "leaf entries";
  // Blocks count from 1 and entries from 0.
  const auto entry = [&](unsigned block, unsigned i) { return 0x800u + (block - 1) * 4096u + 6u + i * 10u; };
  // Skips the top byte, which holds the flipped sign bit (0x80), and reads the lower three. That
  // is right for keys from 0 up to 2^24 - 1; the largest here is 1998.
  const auto key = [&](std::size_t off) {
    return (pxf.at(off + 2) << 8 | pxf.at(off + 3)) + ((pxf.at(off + 1)) << 16);
  };
  // Root: three entries, first keys 0, 818, 1636 (rows 0, 409, 818), counts 409, 409, 182.
  EXPECT_EQ(S16(pxf, 0x800 + 3 * 4096 + 4), 20) << "three entries";
  const int rootKeys[] = {0, 818, 1636};
  // In the root the count covers all records below a leaf: 409 + 409 + 182 = 1000. In a leaf it
  // covers a single data block.
  const int rootCounts[] = {409, 409, 182};
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(key(entry(4, i)), rootKeys[i]);
    // In the root the number names an index block, in a leaf a data block.
    EXPECT_EQ(FlippedShort(pxf, entry(4, i) + 4), static_cast<int>(i + 1));
    EXPECT_EQ(FlippedShort(pxf, entry(4, i) + 6), rootCounts[i]);
  }
  // Leaf 2, entry 5: data block 409 + 5 + 1 with key 2 * 414, one record.
  EXPECT_EQ(key(entry(2, 5)), 828);
  EXPECT_EQ(FlippedShort(pxf, entry(2, 5) + 4), 415);
  EXPECT_EQ(FlippedShort(pxf, entry(2, 5) + 6), 1);
  // Leaves are chained 1 -> 2 -> 3; the root stands alone.
  EXPECT_EQ(Le16(pxf, 0x800), 2u);
  EXPECT_EQ(Le16(pxf, 0x800 + 4096), 3u);
  EXPECT_EQ(Le16(pxf, 0x800 + 2 * 4096), 0u);
  // Zero also shows that the root was not linked in as a fourth leaf, which would mix its entries
  // with theirs.
  EXPECT_EQ(Le16(pxf, 0x800 + 3 * 4096), 0u);
}

}  // namespace
