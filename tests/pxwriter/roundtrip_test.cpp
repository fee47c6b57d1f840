// Tables written by our writer, read back by our reader: every type, every memo kind, the
// data-block layouts a reader must cope with, and secondary-index order including deliberately
// stale index files. Expected values are the values put in (and orders worked out by hand).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "data/paradox/paradox.h"
#include "tests/support/temp_dir.h"
#include "tools/pxwriter/pxwriter.h"

namespace pw = pmx::pxwriter;
namespace px = pmx::paradox;
using pmx::testsupport::TempDir;

namespace {

// Appends whole copies of the unit until at least n bytes are there, then cuts to exactly n, so
// the last copy may be partial. n counts bytes, not characters, and a cut can land inside a
// multi-byte UTF-8 character. The unit must not be empty when n is above 0, or the loop would
// never end.
std::string Repeat(const std::string& unit, std::size_t n) {
  std::string s;
  while (s.size() < n) s += unit;
  s.resize(n);
  return s;
}

TEST(RoundTrip, EveryTypeAndNull) {
  TempDir dir;
  pw::TableSpec spec;
  spec.name = "AllTypes";
  // The order matters: the checks below address these fields by position, 0 (Id) to 14 (Bin). A
  // field added in the middle shifts the later numbers.
  spec.fields = {pw::AutoInc("Id"), pw::Alpha("Name", 30),  pw::Short("S"),     pw::Long("I"),
                 pw::Number("N"),   pw::Currency("C"),      pw::Logical("L"),   pw::Date("D"),
                 pw::Time("T"),     pw::Timestamp("TS"),    pw::Bcd("B", 3),    pw::Bytes("Y", 4),
                 pw::Memo("M", 20), pw::FormattedMemo("F"), pw::Blob("Bin", 10)};
  // The euro sign is in code page 1252 but not in Latin-1, so decoding the stored bytes as plain
  // Latin-1 would not give this string back.
  const std::string umlauts = "\u00C4rger \u00FCber Stra\u00DFe \u20AC";
  // Row 0 holds values near the ends of their ranges, such as -32767, one above the 16-bit
  // minimum. Row 1 is NULL throughout. Row 2 holds zeros and other small values that must not be
  // mistaken for NULL, plus memos and a blob far longer than those of row 0.
  const std::vector<pw::Row> rows = {
      {pw::Null{}, umlauts, std::int64_t{-32767}, std::int64_t{-2147483647}, -200.0, 13.002, true,
       pw::Ymd{1996, 5, 4}, pw::TimeMs{pw::TimeMsOf(23, 59, 59, 999)},
       pw::TimestampMs{pw::TimestampMsOf(728783, 1)}, pw::BcdText{"-12345.678"},
       pw::RawBytes{{0, 1, 2, 0xFF}}, std::string("inline"), std::string("fmt text"),
       pw::RawBytes{{0, 0, 7}}},
      {pw::Null{}, pw::Null{}, pw::Null{}, pw::Null{}, pw::Null{}, pw::Null{}, pw::Null{}, pw::Null{},
       pw::Null{}, pw::Null{}, pw::Null{}, pw::Null{}, pw::Null{}, pw::Null{}, pw::Null{}},
      {std::int64_t{100}, std::string(30, 'z'), std::int64_t{0}, std::int64_t{0}, 0.0, -0.01, false,
       pw::DayNumber{1}, pw::TimeMs{0}, pw::TimestampMs{-1.0}, pw::BcdText{"0"}, pw::RawBytes{{9}},
       Repeat("Zeile mit \u00FC\r\n", 3000), Repeat("F", 900),
       pw::RawBytes{std::vector<std::uint8_t>(5000, 0xAB)}},
  };
  pw::WriteTable(dir.path(), spec, rows);
  const px::Table t = px::Table::Open((dir / "AllTypes.DB").string());
  ASSERT_EQ(t.rowCount(), 3u);
  ASSERT_EQ(t.fields().size(), 15u);
  EXPECT_EQ(t.header().fileVersionId, 12);
  EXPECT_EQ(t.header().dosCodePage, 1252);
  EXPECT_EQ(t.header().sortOrderId, "ANSIINTL");
  // The two NULL Ids were given 1 and 2, then row 2 brought its own 100, so the header must hold
  // the highest Id in use and not the number of rows.
  EXPECT_EQ(t.header().autoInc, 100u);
  // The streamed text is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(t.warnings().empty()) << t.warnings().front();

  // Row 0.
  EXPECT_EQ(t.asInt(0, 0), 1);
  EXPECT_EQ(t.text(0, 1), umlauts);
  EXPECT_EQ(t.asInt(0, 2), -32767);
  EXPECT_EQ(t.asInt(0, 3), -2147483647);
  EXPECT_EQ(t.asDouble(0, 4), -200.0);
  // Exact equality is intended, although 13.002 has no exact binary form: the same double must
  // come back, not one close to it.
  EXPECT_EQ(t.asDouble(0, 5), 13.002);
  EXPECT_TRUE(t.asBool(0, 6));
  // Day 1 is 1 January of year 1. The 1995 full years before 1996 have 728658 days, and 4 May is
  // day 125 of a leap year, which gives 728783.
  EXPECT_EQ(t.dateDayNumber(0, 7), 728783);
  EXPECT_EQ(t.timeMs(0, 8), 86399999);
  // The product is about 6.3e13, well below 2^53, so a double holds it and the one extra
  // millisecond exactly.
  EXPECT_EQ(t.timestampMs(0, 9), 728783.0 * 86400000.0 + 1.0);
  EXPECT_EQ(t.bcdText(0, 10), "-12345.678");
  const auto y = t.raw(0, 11);
  EXPECT_EQ(std::vector<std::uint8_t>(y.begin(), y.end()), (std::vector<std::uint8_t>{0, 1, 2, 0xFF}));
  EXPECT_EQ(t.memoText(0, 12), "inline");
  EXPECT_EQ(t.memoText(0, 13), "fmt text");
  EXPECT_EQ(t.blobBytes(0, 14), (std::vector<std::uint8_t>{0, 0, 7}));
  // Row 1: every field NULL (the AutoInc one was handed the next value).
  EXPECT_EQ(t.asInt(1, 0), 2);
  // Starts at 1 because field 0, the AutoInc, is the one field of this row that does not stay
  // NULL.
  for (std::size_t f = 1; f < 15; ++f) EXPECT_TRUE(t.isNull(1, f)) << "field " << f;
  // Row 2.
  EXPECT_EQ(t.asInt(2, 0), 100);
  EXPECT_EQ(t.text(2, 1), std::string(30, 'z'));
  // Checked apart from the value: a stored zero has to stay distinct from NULL, and the same goes
  // for midnight in field 8.
  EXPECT_FALSE(t.isNull(2, 2));
  EXPECT_EQ(t.asInt(2, 2), 0);
  EXPECT_EQ(t.asDouble(2, 4), 0.0);
  EXPECT_EQ(t.asDouble(2, 5), -0.01);
  EXPECT_FALSE(t.asBool(2, 6));
  EXPECT_EQ(t.dateDayNumber(2, 7), 1);
  EXPECT_FALSE(t.isNull(2, 8));
  EXPECT_EQ(t.timeMs(2, 8), 0);
  EXPECT_EQ(t.timestampMs(2, 9), -1.0);
  // The text went in as "0" but comes back with three decimals, because the field was declared
  // with 3.
  EXPECT_EQ(t.bcdText(2, 10), "0.000");
  // The 3000-byte cut falls after "Zeil", between ASCII letters, so the text is still valid UTF-8
  // and can survive the trip through the code page.
  EXPECT_EQ(t.memoText(2, 12), Repeat("Zeile mit \u00FC\r\n", 3000));
  // 3000 UTF-8 bytes = 214 units of 14 bytes + "Zeil"; in code page 1252 a unit is 13 bytes.
  EXPECT_EQ(t.blobLength(2, 12), 214u * 13u + 4u);
  EXPECT_EQ(t.memoText(2, 13), Repeat("F", 900));
  EXPECT_EQ(t.blobBytes(2, 14), std::vector<std::uint8_t>(5000, 0xAB));
}

// Every memo kind, automatic and forced, in one table; checked through the reader only.
TEST(RoundTrip, MemoKinds) {
  TempDir dir;
  pw::TableSpec spec;
  spec.name = "Memos";
  spec.fields = {pw::Short("No"), pw::Memo("Text", 40)};
  struct Case {
    pw::Value value;
    std::string expected;
  };
  // Sizes sit on both sides of a step: 30 bytes just fill the leader and 31 do not, and 2048 is
  // paired with 2049. The MemoValue entries name a storage kind instead of leaving it to the size,
  // for instance 3760 bytes forced into SubAllocated. The last one passes the code page 1252 byte
  // E4 as it is, and the reader must return it as UTF-8.
  std::vector<Case> cases = {
      {std::string("fits the 30-byte leader"), "fits the 30-byte leader"},
      {std::string(30, 'L'), std::string(30, 'L')},
      {std::string(31, 'S'), std::string(31, 'S')},
      {std::string(2048, 's'), std::string(2048, 's')},
      {std::string(2049, 'b'), std::string(2049, 'b')},
      {std::string(70000, 'g'), std::string(70000, 'g')},
      {pw::MemoValue{"tiny in a block", pw::MemoKind::SubAllocated}, "tiny in a block"},
      {pw::MemoValue{"tiny alone", pw::MemoKind::SingleBlob}, "tiny alone"},
      {pw::MemoValue{std::string(3760, 'x'), pw::MemoKind::SubAllocated}, std::string(3760, 'x')},
      {pw::MemoValue{"raw \xE4", pw::MemoKind::Auto, true}, "raw \u00E4"},
  };
  // Length and letter change together, so no two of these memos are equal: the letter A returns at
  // i = 26, but with 126 bytes instead of 100. A reader that follows a reference to the wrong memo
  // is therefore caught.
  for (int i = 0; i < 40; ++i)
    cases.push_back({std::string(100 + i, static_cast<char>('A' + i % 26)),
                     std::string(100 + i, static_cast<char>('A' + i % 26))});
  std::vector<pw::Row> rows;
  for (std::size_t i = 0; i < cases.size(); ++i)
    rows.push_back({static_cast<std::int64_t>(i), cases[i].value});
  pw::WriteTable(dir.path(), spec, rows);
  const px::Table t = px::Table::Open((dir / "Memos.DB").string());
  ASSERT_EQ(t.rowCount(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(t.memoText(i, 1), cases[i].expected) << "row " << i;
  }
  EXPECT_TRUE(t.warnings().empty()) << t.warnings().front();
}

// Data-block layouts: block sizes, partly filled blocks, shuffled chains, an empty block.
struct LayoutCase {
  const char* label;
  // With 0 the rows are expected back in the order written; with 1 the first field is the key and
  // they are expected in ascending key order.
  std::size_t keyFields;
  std::uint8_t blockCode;
  // 0 sets no cap here: the packed4k case passes 0 and still expects all 500 rows back.
  std::size_t maxPerBlock;
  bool shuffle;
  // The extra block holds no rows but counts in the chain. 12 rows at 5 per block need three
  // blocks, and the expected chain has four.
  bool emptyBlock;
  int rows;
  std::vector<std::uint16_t> chain;  // expected physical blocks in chain order (empty: not checked)
};

class RoundTripLayout : public ::testing::TestWithParam<LayoutCase> {};

// Writes rows with scrambled keys in the layout of the case, then reads them by row number. Each
// field is derived from the key, so a row that is skipped, repeated or assembled from two records
// shows up as a mismatch.
TEST_P(RoundTripLayout, RowsInStoredOrder) {
  const LayoutCase& c = GetParam();
  TempDir dir;
  pw::TableSpec spec;
  spec.name = "Lay";
  spec.fields = {pw::Long("Key"), pw::Alpha("Text", 50), pw::Number("V"), pw::Memo("M", 11)};
  spec.keyFields = c.keyFields;
  spec.blockSizeCode = c.blockCode;
  spec.layout.maxRecordsPerBlock = c.maxPerBlock;
  spec.layout.shuffleChain = c.shuffle;
  spec.layout.emptyBlockInChain = c.emptyBlock;
  std::vector<pw::Row> rows;
  // 7919 is prime and divides none of the row counts used, so each key occurs once. With 10 rows,
  // i = 0, 1, 2 give -5, 4, 3, and the keys span -5 to 4, which brings in negative ones. With 0
  // rows the loops never call it, so there is no division by zero.
  const auto keyOf = [&](int i) { return (i * 7919) % c.rows - c.rows / 2; };  // a permutation
  for (int i = 0; i < c.rows; ++i)
    rows.push_back({std::int64_t{keyOf(i)}, "t" + std::to_string(keyOf(i)), keyOf(i) / 8.0,
                    "memo " + std::to_string(keyOf(i))});
  pw::WriteTable(dir.path(), spec, rows);
  const px::Table t = px::Table::Open((dir / "Lay.DB").string());
  ASSERT_EQ(t.rowCount(), static_cast<std::size_t>(c.rows));
  // An empty list means the chain is not compared, so the noRows case says nothing about which
  // blocks exist.
  if (!c.chain.empty()) {
    EXPECT_EQ(t.blockChain(), c.chain);
  }
  for (int i = 0; i < c.rows; ++i) {
    const auto r = static_cast<std::size_t>(i);
    // In a keyed table the keys come back sorted, so row i holds the i-th smallest, i - rows / 2.
    // Without a key, row i is still the i-th row written.
    const long key = c.keyFields ? i - c.rows / 2 : keyOf(i);
    ASSERT_EQ(t.asInt(r, 0), key) << "row " << i;
    EXPECT_EQ(t.text(r, 1), "t" + std::to_string(key));
    // Dividing by 8 only changes the binary exponent, so the results are exact and can be compared
    // with ==.
    EXPECT_EQ(t.asDouble(r, 2), static_cast<double>(key) / 8.0);
    EXPECT_EQ(t.memoText(r, 3), "memo " + std::to_string(key));
  }
}

// In the chains, 10 rows at 3 per block and 7 rows at 2 per block both fill four blocks. When
// shuffled, these are linked 1, 4, 3, 2, so reading them in physical order would give the wrong
// rows. The labels become test names, so they must be unique and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RoundTripLayout,
    ::testing::Values(LayoutCase{"packed4k", 0, 4, 0, false, false, 500, {}},
                      LayoutCase{"keyed16k", 1, 16, 0, false, false, 2000, {}},
                      LayoutCase{"keyed1k", 1, 1, 0, false, false, 300, {}},
                      LayoutCase{"partlyFilled", 0, 4, 3, false, false, 10, {1, 2, 3, 4}},
                      LayoutCase{"shuffled", 0, 4, 3, true, false, 10, {1, 4, 3, 2}},
                      LayoutCase{"shuffledKeyed", 1, 2, 2, true, false, 7, {1, 4, 3, 2}},
                      LayoutCase{"emptyBlock", 0, 4, 5, false, true, 12, {1, 2, 3, 4}},
                      LayoutCase{"emptyBlockShuffled", 1, 4, 5, true, true, 12, {1, 4, 3, 2}},
                      LayoutCase{"onlyEmptyBlock", 0, 4, 0, false, true, 0, {1}},
                      LayoutCase{"noRows", 1, 4, 0, false, false, 0, {}}),
    [](const auto& p) { return std::string(p.param.label); });

// Secondary index "DateTimeSort" on a keyed table: NULL first, ties by the key ascending.
class IndexOrder : public ::testing::TestWithParam<pw::IndexFault> {};

// Each fault goes through the same steps and must yield the same row order. What differs is
// whether the reader took that order from the index file or had to fall back.
TEST_P(IndexOrder, DateTimeSortOnKeyedTable) {
  TempDir dir;
  pw::TableSpec spec;
  spec.name = "MeanData";
  spec.fields = {pw::Long("MeasureKey"), pw::Short("EngineNo"), pw::Date("MeasureDate"),
                 pw::Time("MeasureTime")};
  spec.keyFields = 1;
  // The limits are small so that 8 rows already span several blocks: at least three data blocks at
  // 3 rows each and two index blocks at 4 entries each.
  spec.layout.maxRecordsPerBlock = 3;
  spec.layout.shuffleChain = true;
  spec.layout.maxIndexEntriesPerBlock = 4;
  spec.indexes = {{"DateTimeSort", {"MeasureDate", "MeasureTime"}, false, GetParam()}};
  struct In {
    int key;
    std::optional<pw::Ymd> date;
    int ms;
  };
  // In both ties the larger key is written first (10 before 7, 3 before 2), so simply keeping the
  // written order would fail. For key 1 the time given here is not used: without a date, both
  // fields are written as NULL.
  const std::vector<In> in = {{10, pw::Ymd{2024, 3, 1}, 36000000}, {3, pw::Ymd{2023, 12, 31}, 0},
                              {7, pw::Ymd{2024, 3, 1}, 36000000},  {1, std::nullopt, 0},
                              {5, pw::Ymd{2024, 2, 29}, 86399999}, {8, pw::Ymd{2024, 3, 1}, 1000},
                              {2, pw::Ymd{2023, 12, 31}, 0},       {9, pw::Ymd{1999, 1, 1}, 43200000}};
  std::vector<pw::Row> rows;
  for (const auto& r : in)
    rows.push_back({std::int64_t{r.key}, std::int64_t{1}, r.date ? pw::Value{*r.date} : pw::Value{pw::Null{}},
                    r.date ? pw::Value{pw::TimeMs{r.ms}} : pw::Value{pw::Null{}}});
  // By hand: NULL date first; 1999; 2023-12-31 x2 (keys 2, 3); 2024-02-29; 2024-03-01 at 00:00:01,
  // then 10:00 x2 (keys 7, 10).
  const std::vector<std::int64_t> expected = {1, 9, 2, 3, 5, 8, 7, 10};
  pw::WriteTable(dir.path(), spec, rows);
  // The index is asked for in lower case although it was created as "DateTimeSort", so the lookup
  // must ignore case.
  const px::Table t = px::Table::OpenInIndexOrder((dir / "MeanData.DB").string(), "datetimesort");
  ASSERT_EQ(t.rowCount(), expected.size());
  std::vector<std::int64_t> keys;
  for (std::size_t r = 0; r < t.rowCount(); ++r) keys.push_back(t.asInt(r, 0));
  EXPECT_EQ(keys, expected);
  ASSERT_NE(t.indexOrder(), nullptr);
  // Holds for the fallback cases too: the index file is still named when its entries were not
  // used.
  EXPECT_EQ(t.indexOrder()->indexFile, "MeanData.XG0");
  switch (GetParam()) {
    case pw::IndexFault::None:
    case pw::IndexFault::WrongBlockHints:  // hints are only hints: the entries still lead to rows
      EXPECT_TRUE(t.indexOrder()->fromIndexFile) << t.indexOrder()->fallbackReason;
      break;
    // Such an index no longer agrees with the rows, so the reader must drop it and give a reason.
    // The order checked above was still right, so a stale file costs the shortcut and not the
    // result.
    case pw::IndexFault::ReversedEntries:
    case pw::IndexFault::MissingLastEntry:
      EXPECT_FALSE(t.indexOrder()->fromIndexFile);
      EXPECT_FALSE(t.indexOrder()->fallbackReason.empty());
      break;
  }
}

// Gives each run a readable name in place of a number. A new fault needs a case here and in the
// switch of the test above, since two faults that both return "unknown" would clash as test names.
std::string FaultName(const ::testing::TestParamInfo<pw::IndexFault>& p) {
  switch (p.param) {
    case pw::IndexFault::None:
      return "None";
    case pw::IndexFault::ReversedEntries:
      return "ReversedEntries";
    case pw::IndexFault::WrongBlockHints:
      return "WrongBlockHints";
    case pw::IndexFault::MissingLastEntry:
      return "MissingLastEntry";
  }
  return "unknown";
}

INSTANTIATE_TEST_SUITE_P(Faults, IndexOrder,
                         ::testing::Values(pw::IndexFault::None, pw::IndexFault::WrongBlockHints,
                                           pw::IndexFault::ReversedEntries, pw::IndexFault::MissingLastEntry),
                         FaultName);

// A larger keyed table in many blocks: the index order equals a sort on (date, time, key).
TEST(IndexOrderLarge, ManyBlocksKeyedAndNotKeyed) {
  for (const std::size_t keyFields : {std::size_t{1}, std::size_t{0}}) {
    SCOPED_TRACE(keyFields ? "keyed" : "not keyed");
    // Declared inside the loop so that each pass gets its own directory and the two tables named
    // Big do not meet.
    TempDir dir;
    pw::TableSpec spec;
    spec.name = "Big";
    spec.fields = {pw::Long("Key"), pw::Date("D"), pw::Time("T"), pw::Alpha("Pad", 100)};
    spec.keyFields = keyFields;
    spec.indexes = {{"DateTimeSort", {"D", "T"}, false, pw::IndexFault::None}};
    const int n = 3000;
    std::vector<std::tuple<int, int, int, int>> expected;  // day, ms, key-or-position, key
    std::vector<pw::Row> rows;
    for (int i = 0; i < n; ++i) {
      const int key = (i * 7919) % n;
      // 37 days and 5 times make 185 combinations, so 3000 rows put 16 or 17 on each. Most of the
      // order thus rests on the tie rule.
      const int day = 738000 + key % 37;  // many ties
      const int ms = (key % 5) * 3600000;
      rows.push_back({std::int64_t{key}, pw::DayNumber{day}, pw::TimeMs{ms}, std::string("p")});
      expected.emplace_back(day, ms, keyFields ? key : i, key);  // ties: key, or stored order
    }
    // Tuples compare from left to right. The third element is unique, so the key in fourth place
    // never decides the order and is only carried along for the comparison below.
    std::sort(expected.begin(), expected.end());
    pw::WriteTable(dir.path(), spec, rows);
    const px::Table t = px::Table::OpenInIndexOrder((dir / "Big.DB").string(), "DateTimeSort");
    ASSERT_EQ(t.rowCount(), static_cast<std::size_t>(n));
    // Guards the purpose of the test: if the rows fitted into a few blocks, the order across many
    // blocks would go untested. The Pad field is there to make the records wide.
    EXPECT_GT(t.blockChain().size(), 10u);
    for (std::size_t r = 0; r < t.rowCount(); ++r)
      ASSERT_EQ(t.asInt(r, 0), std::get<3>(expected[r])) << "row " << r;
    ASSERT_NE(t.indexOrder(), nullptr);
    // Needed besides the order check, because a fallback sort would give the same rows and hide an
    // index that was rejected.
    EXPECT_TRUE(t.indexOrder()->fromIndexFile) << t.indexOrder()->fallbackReason;
  }
}

// A case-insensitive index on an alpha field: keys are stored upper-cased, order ignores case,
// ties by the key.
TEST(IndexOrderAlpha, CaseInsensitiveIndex) {
  TempDir dir;
  pw::TableSpec spec;
  spec.name = "Names";
  spec.fields = {pw::Short("Id"), pw::Alpha("Name", 10)};
  spec.keyFields = 1;
  spec.indexes = {{"ByName", {"Name"}, true, pw::IndexFault::None}};
  // The Ids make the ties visible: "Alpha" (2) comes before "alpha" (4), but "beta" (1) before
  // "BETA" (3). Plain byte order would put both capitalised spellings first.
  pw::WriteTable(dir.path(), spec,
                 {{std::int64_t{1}, std::string("beta")},
                  {std::int64_t{2}, std::string("Alpha")},
                  {std::int64_t{3}, std::string("BETA")},
                  {std::int64_t{4}, std::string("alpha")},
                  {std::int64_t{5}, std::string("\u00E4rger")},
                  {std::int64_t{6}, std::string("Gamma")}});
  const px::Table t = px::Table::OpenInIndexOrder((dir / "Names.DB").string(), "ByName");
  std::vector<std::string> names;
  for (std::size_t r = 0; r < t.rowCount(); ++r) names.push_back(t.text(r, 1));
  // Upper-cased bytes in code page 1252: ALPHA (2, 4), BETA (1, 3), GAMMA, then C4 (A-umlaut).
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta", "BETA", "Gamma", "\u00E4rger"}));
  // Opens the index file by itself, because the table returns the names as they were typed and
  // cannot show how the index entries are stored.
  const px::IndexFile x = px::IndexFile::Open(px::ByteSource::OpenFile((dir / "Names.XG0").string()));
  EXPECT_EQ(x.name(), "ByName");
  EXPECT_EQ(x.header().indexFlags, 0x01);
  ASSERT_EQ(x.entryCount(), 6u);
  // This entry belongs to "Alpha", whose first letter is a capital anyway; only the second byte
  // shows that the text was converted.
  EXPECT_EQ(x.entry(0)[0], 'A');
  EXPECT_EQ(x.entry(0)[1], 'L') << "stored upper-cased";
  EXPECT_EQ(x.entry(5)[0], 0xC4) << "a-umlaut upper-cased to A-umlaut";
}

}  // namespace

namespace {

// Other code pages: text is stored in the table's code page and decoded back by the reader.
TEST(RoundTrip, OtherCodePages) {
  struct Case {
    std::uint16_t codePage;
    const char* sortOrderId;
    std::string text;
  };
  // Each text would come out wrong if decoded as 1252. The Cyrillic letters and the Polish L with
  // stroke do not exist there, and the 850 letters do but at other byte values: C with cedilla is
  // 80 in 850 and C7 in 1252.
  const Case cases[] = {{866, "cyrr", "\u041F\u0440\u0438\u0432\u0435\u0442"},
                        {850, "intl850", "\u00C7a \u00E9t\u00E9 \u00DF"},
                        {1250, "ANSIINTL", "\u0141\u00F3d\u017A"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    TempDir dir;
    pw::TableSpec spec;
    spec.name = "Cp";
    spec.codePage = c.codePage;
    spec.sortOrderId = c.sortOrderId;
    // The sample text also serves as the field name, so names in the table header have to pass
    // through the code page as well as the row data and the memo.
    spec.fields = {pw::Alpha(c.text, 20), pw::Memo("M", 11)};
    pw::WriteTable(dir.path(), spec, {{c.text, c.text + c.text}});
    const px::Table t = px::Table::Open((dir / "Cp.DB").string());
    EXPECT_EQ(t.codePage(), c.codePage);
    EXPECT_EQ(t.header().sortOrderId, c.sortOrderId);
    EXPECT_EQ(t.fields()[0].name, c.text);
    EXPECT_EQ(t.text(0, 0), c.text);
    EXPECT_EQ(t.memoText(0, 1), c.text + c.text);
  }
}

}  // namespace
