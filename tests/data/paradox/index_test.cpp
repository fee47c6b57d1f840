// Rows in a secondary index's order: the sample indexes followed as Paradox wrote them, the
// fallback sort agreeing with them, and stale, lying or foreign index files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>

#include "data/paradox/paradox.h"
#include "platform/ascii.h"
#include "tests/data/paradox/support.h"
#include "tools/pxwriter/pxwriter.h"

namespace pmx::paradox {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::vector<std::int64_t> Column(const Table& t, std::size_t field) {
  std::vector<std::int64_t> v;
  for (std::size_t r = 0; r < t.rowCount(); ++r) v.push_back(t.asInt(r, field));
  return v;
}

std::vector<std::unique_ptr<ByteSource>> Sources(std::initializer_list<std::pair<std::string, Bytes>> files) {
  std::vector<std::unique_ptr<ByteSource>> v;
  for (const auto& [name, bytes] : files) v.push_back(ByteSource::FromMemory(name, bytes));
  return v;
}

// Drops the last entry of an index file (its last chain block loses one record).
Bytes WithoutLastEntry(Bytes x) {
  const std::size_t headerSize = test::GetLe16(x, 0x02);
  const std::size_t blockSize = std::size_t{x[0x05]} * 1024;
  const std::size_t last = test::GetLe16(x, 0x10);
  const std::size_t at = headerSize + (last - 1) * blockSize + 4;
  test::PutLe16(x, at, static_cast<std::uint16_t>(test::GetLe16(x, at) - test::GetLe16(x, 0x00)));
  return x;
}

struct IndexCase {
  const char* folder;
  const char* table;
  const char* indexFile;
  const char* index;
  std::vector<std::int64_t> keys;  // first field of the rows in index order
};

// Orders from the index files' own entries as the independent decoder listed them
// (expected/pd_CUSTOMER.X06.json, expected/testtab.XG0.json) and, for fk4, by hand: both
// rows have NULL index fields, so the key decides.
const IndexCase kCases[] = {
    {"customer", "CUSTOMER.DB", "CUSTOMER.X06", "City", {12, 13, 14, 2,  7, 9, 15, 16, 17, 1,
                                                         3,  4,  5,  20, 6, 8, 10, 11, 18, 19}},
    {"testtab", "testtab.DB", "testtab.XG0", "TIMEINDEX", {4, 3, 5, 1, 2}},
    {"testtab", "testtab.DB", "testtab.XG0", "timeindex", {4, 3, 5, 1, 2}},
    {"fk4", "fk4.db", "fk4.XG0", "reference", {1, 2}},
};

class SampleIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(SampleIndex, FollowsTheIndexFile) {
  const IndexCase& c = GetParam();
  test::TempDir dir;
  dir.CopySample(c.folder);
  const Table t = Table::OpenInIndexOrder((dir.path() / c.table).string(), c.index);
  EXPECT_EQ(Column(t, 0), c.keys);
  ASSERT_NE(t.indexOrder(), nullptr);
  EXPECT_TRUE(t.indexOrder()->fromIndexFile) << t.indexOrder()->fallbackReason;
  EXPECT_EQ(t.indexOrder()->indexFile, c.indexFile);
}

TEST_P(SampleIndex, FallbackSortGivesTheSameOrder) {
  const IndexCase& c = GetParam();
  const std::string folder = std::string(c.folder) + "/";
  Table t = Table::FromBytes(ByteSource::FromMemory(c.table, test::SampleBytes(folder + c.table)));
  t.ApplyIndexOrder(c.index,
                    Sources({{c.indexFile, WithoutLastEntry(test::SampleBytes(folder + c.indexFile))}}));
  EXPECT_EQ(Column(t, 0), c.keys);
  ASSERT_NE(t.indexOrder(), nullptr);
  EXPECT_FALSE(t.indexOrder()->fromIndexFile);
  EXPECT_NE(t.indexOrder()->fallbackReason.find("entries for"), std::string::npos)
      << t.indexOrder()->fallbackReason;
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleIndex, ::testing::ValuesIn(kCases), [](const auto& p) {
  return std::string(p.param.index) + "_" + std::to_string(p.index);
});

// The index files on their own (expected/testtab.XG0.json, expected/pd_CUSTOMER.X06.json).
TEST(IndexFiles, HeadersNamesAndEntries) {
  const IndexFile named =
      IndexFile::Open(ByteSource::FromMemory("testtab.XG0", test::SampleBytes("testtab/testtab.XG0")));
  EXPECT_EQ(named.name(), "TIMEINDEX");
  EXPECT_EQ(named.header().fileType, 8);
  EXPECT_EQ(named.header().indexFlags, 1);
  EXPECT_EQ(named.header().primaryKeyFields, 2);
  EXPECT_EQ(named.entryCount(), 5u);
  ASSERT_EQ(named.fields().size(), 3u);
  EXPECT_EQ(named.fields()[0].type, FieldType::Time);
  EXPECT_EQ(named.fields()[2].name, "Blk Num");
  // First entry: NULL time, ID 4, block 1.
  const auto e = named.entry(0);
  EXPECT_EQ(std::vector<std::uint8_t>(e.begin(), e.end()),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 0x80, 0, 0, 4, 0x80, 1}));

  const IndexFile single =
      IndexFile::Open(ByteSource::FromMemory("CUSTOMER.X06", test::SampleBytes("customer/CUSTOMER.X06")));
  EXPECT_EQ(single.name(), "City");
  EXPECT_EQ(single.header().fileType, 5);
  EXPECT_EQ(single.header().sortOrderId, "ANSII850");
  EXPECT_EQ(single.entryCount(), 20u);
  EXPECT_EQ(single.header().fieldNumbers.front(), 6);
}

// AREACODES.XG0 "ste": case-insensitive on State; ties in key (AC) order.
TEST(SampleIndex, AreaCodesByStateCaseInsensitive) {
  test::TempDir dir;
  dir.CopySample("areacodes");
  const Table t = Table::OpenInIndexOrder((dir.path() / "AREACODES.DB").string(), "STE");
  ASSERT_EQ(t.rowCount(), 370u);
  EXPECT_TRUE(t.indexOrder()->fromIndexFile) << t.indexOrder()->fallbackReason;
  EXPECT_EQ(t.text(0, 1), "--");
  EXPECT_EQ(t.text(0, 0), "242");
  const auto upper = [](const std::string& s) { return platform::AsciiUpper(s); };
  for (std::size_t r = 1; r < t.rowCount(); ++r) {
    const auto prev = std::make_tuple(upper(t.text(r - 1, 1)), t.text(r - 1, 0));
    const auto cur = std::make_tuple(upper(t.text(r, 1)), t.text(r, 0));
    EXPECT_LT(prev, cur) << "rows " << r << " and " << r + 1;
  }
  // The rows sorted here agree with the file's order.
  Table sorted =
      Table::FromBytes(ByteSource::FromMemory("AREACODES.DB", test::SampleBytes("areacodes/AREACODES.DB")));
  sorted.ApplyIndexOrder(
      "ste", Sources({{"AREACODES.XG0", WithoutLastEntry(test::SampleBytes("areacodes/AREACODES.XG0"))}}));
  EXPECT_FALSE(sorted.indexOrder()->fromIndexFile);
  for (std::size_t r = 0; r < t.rowCount(); ++r) ASSERT_EQ(sorted.storedRow(r), t.storedRow(r)) << r;
}

const std::vector<std::int64_t> kCity = kCases[0].keys;

TEST(StaleIndex, EntryWithAnotherValueThanItsRow) {
  Bytes x = test::SampleBytes("customer/CUSTOMER.X06");
  x.at(2048 + 6) = 'B';  // first entry: "Aptos" -> "Bptos"
  Table t =
      Table::FromBytes(ByteSource::FromMemory("CUSTOMER.DB", test::SampleBytes("customer/CUSTOMER.DB")));
  t.ApplyIndexOrder("City", Sources({{"CUSTOMER.X06", x}}));
  EXPECT_FALSE(t.indexOrder()->fromIndexFile);
  EXPECT_NE(t.indexOrder()->fallbackReason.find("stale"), std::string::npos)
      << t.indexOrder()->fallbackReason;
  EXPECT_EQ(Column(t, 0), kCity);
  EXPECT_FALSE(t.warnings().empty());
  ASSERT_EQ(t.findings().size(), 1u);
  EXPECT_EQ(t.findings()[0].kind, Finding::Kind::Index);
  EXPECT_EQ(t.findings()[0].file, "CUSTOMER.X06");
  EXPECT_EQ(t.findings()[0].text.rfind("CUSTOMER.DB: index \"City\": ", 0), 0u) << t.findings()[0].text;
}

// An index file too damaged to give its name or fields: the table still opens, in stored order,
// with a finding naming the index file. A readable but stale index is sorted (above).
TEST(DamagedIndex, UnreadableIndexFileKeepsStoredOrder) {
  const struct {
    const char* name;
    std::function<void(Bytes&)> mutate;
  } cases[] = {
      {"cut inside the header", [](Bytes& x) { x.resize(40); }},
      {"block size code 0", [](Bytes& x) { x[0x05] = 0; }},
      {"unknown field type", [](Bytes& x) { x[0x78] = 0x42; }},
      {"header size past the end", [](Bytes& x) { test::PutLe16(x, 0x02, 0xF000); }},
      {"no kind of file", [](Bytes& x) { x[0x04] = 99; }},
      {"a table's file type", [](Bytes& x) { x[0x04] = 2; }},
  };
  std::vector<std::int64_t> stored(20);
  for (std::size_t i = 0; i < 20; ++i) stored[i] = static_cast<std::int64_t>(i + 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    dir.CopySample("customer");
    Bytes x = test::ReadBytes(dir.path() / "CUSTOMER.X06");
    c.mutate(x);
    test::WriteBytes(dir.path() / "CUSTOMER.X06", x);
    const Table t = Table::OpenInIndexOrder((dir.path() / "CUSTOMER.DB").string(), "City");
    EXPECT_EQ(Column(t, 0), stored);
    ASSERT_NE(t.indexOrder(), nullptr);
    EXPECT_FALSE(t.indexOrder()->fromIndexFile);
    EXPECT_EQ(t.indexOrder()->indexFile, "CUSTOMER.X06");
    ASSERT_EQ(t.findings().size(), 1u);
    EXPECT_EQ(t.findings()[0].kind, Finding::Kind::Index);
    EXPECT_EQ(t.findings()[0].file, "CUSTOMER.X06");
    EXPECT_NE(t.findings()[0].text.find("CUSTOMER.X06"), std::string::npos) << t.findings()[0].text;
  }
}

TEST(StaleIndex, WrongBlockHintsAreOnlyHints) {
  Bytes x = test::SampleBytes("customer/CUSTOMER.X06");
  for (std::size_t e = 0; e < 20; ++e) {  // Blk Num (S) at entry offset 19: block 99
    x.at(2048 + 6 + e * 21 + 19) = 0x80;
    x.at(2048 + 6 + e * 21 + 20) = 99;
  }
  Table t =
      Table::FromBytes(ByteSource::FromMemory("CUSTOMER.DB", test::SampleBytes("customer/CUSTOMER.DB")));
  t.ApplyIndexOrder("city", Sources({{"CUSTOMER.X06", x}}));
  EXPECT_TRUE(t.indexOrder()->fromIndexFile) << t.indexOrder()->fallbackReason;
  EXPECT_EQ(Column(t, 0), kCity);
}

TEST(StaleIndex, ShuffledDataBlocks) {
  // Blocks 2 and 3 swap places in the file; the chain becomes 1-3-2-4 and still holds the rows
  // in key order. The index's block hints are now wrong for ten rows.
  Bytes db = test::SampleBytes("customer/CUSTOMER.DB");
  const auto at = [](std::size_t b) { return static_cast<std::ptrdiff_t>(2048 + (b - 1) * 2048); };
  std::swap_ranges(db.begin() + at(2), db.begin() + at(3), db.begin() + at(3));
  test::PutLe16(db, static_cast<std::size_t>(at(1)), 3);  // 1 -> 3
  test::PutLe16(db, static_cast<std::size_t>(at(3)), 2);  // 3 (old 2) -> 2
  test::PutLe16(db, static_cast<std::size_t>(at(3)) + 2, 1);
  test::PutLe16(db, static_cast<std::size_t>(at(2)), 4);  // 2 (old 3) -> 4
  test::PutLe16(db, static_cast<std::size_t>(at(2)) + 2, 3);
  test::PutLe16(db, static_cast<std::size_t>(at(4)) + 2, 2);
  Table t = Table::FromBytes(ByteSource::FromMemory("CUSTOMER.DB", db));
  EXPECT_EQ(t.blockChain(), (std::vector<std::uint16_t>{1, 3, 2, 4}));
  std::vector<std::int64_t> ids(20);
  for (std::size_t i = 0; i < 20; ++i) ids[i] = static_cast<std::int64_t>(i + 1);
  EXPECT_EQ(Column(t, 0), ids);
  t.ApplyIndexOrder("City", Sources({{"CUSTOMER.X06", test::SampleBytes("customer/CUSTOMER.X06")}}));
  EXPECT_TRUE(t.indexOrder()->fromIndexFile) << t.indexOrder()->fallbackReason;
  EXPECT_EQ(Column(t, 0), kCity);
}

TEST(StaleIndex, LoopingIndexChainFallsBack) {
  Bytes x = test::SampleBytes("customer/CUSTOMER.X06");
  test::PutLe16(x, 2048, 1);  // block 1 -> block 1
  Table t =
      Table::FromBytes(ByteSource::FromMemory("CUSTOMER.DB", test::SampleBytes("customer/CUSTOMER.DB")));
  t.ApplyIndexOrder("City", Sources({{"CUSTOMER.X06", x}}));
  EXPECT_FALSE(t.indexOrder()->fromIndexFile);
  EXPECT_NE(t.indexOrder()->fallbackReason.find("loops"), std::string::npos);
  EXPECT_EQ(Column(t, 0), kCity);
}

TEST(IndexLookup, NoIndexOfThatName) {
  test::TempDir dir;
  dir.CopySample("customer");
  try {
    Table::OpenInIndexOrder((dir.path() / "CUSTOMER.DB").string(), "DateTimeSort");
    FAIL();
  } catch (const FormatError& e) {
    EXPECT_EQ(std::string(e.what()), "CUSTOMER.DB: CUSTOMER.DB has no index named \"DateTimeSort\"");
  }
  // The .Y file alone is no index.
  Table t =
      Table::FromBytes(ByteSource::FromMemory("CUSTOMER.DB", test::SampleBytes("customer/CUSTOMER.DB")));
  EXPECT_THROW(
      t.ApplyIndexOrder("City", Sources({{"CUSTOMER.Y06", test::SampleBytes("customer/CUSTOMER.Y06")}})),
      FormatError);
}

TEST(IndexLookup, IndexOfAnotherTableIsRefused) {
  Table t =
      Table::FromBytes(ByteSource::FromMemory("CUSTOMER.DB", test::SampleBytes("customer/CUSTOMER.DB")));
  try {
    t.ApplyIndexOrder("TIMEINDEX", Sources({{"CUSTOMER.XG0", test::SampleBytes("testtab/testtab.XG0")}}));
    FAIL();
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("CUSTOMER.XG0 does not belong to CUSTOMER.DB"), std::string::npos)
        << e.what();
  }
}

// A measurement table like the analyzer's, written by our own writer: many partly filled,
// shuffled blocks, a "DateTimeSort" index on date + time with NULLs and equal pairs; keyed and
// not keyed, with the writer's deliberate index faults.
struct DateTimeCase {
  pxwriter::IndexFault fault;
  bool keyed;
};

class DateTimeSort : public ::testing::TestWithParam<DateTimeCase> {};

TEST_P(DateTimeSort, RowsComeInDateTimeOrder) {
  namespace pw = pxwriter;
  const DateTimeCase c = GetParam();
  pw::TableSpec spec;
  spec.name = "MeanData";
  spec.fields = {pw::Long("MeasureKey"), pw::Short("EngineNo"), pw::Date("MeasureDate"),
                 pw::Time("MeasureTime"), pw::Memo("Comments", 11)};
  spec.keyFields = c.keyed ? 1 : 0;
  spec.blockSizeCode = 1;
  spec.layout.maxRecordsPerBlock = 7;
  spec.layout.shuffleChain = true;
  spec.layout.maxIndexEntriesPerBlock = 9;
  spec.indexes = {pw::IndexSpec{"DateTimeSort", {"MeasureDate", "MeasureTime"}, false, c.fault}};
  struct Key {
    std::int64_t day, ms, key, seq;  // -1 = NULL
  };
  std::vector<Key> keys;
  std::vector<pw::Row> rows;
  for (std::int64_t i = 0; i < 200; ++i) {
    const std::int64_t key = 1000 - 3 * i;  // keys not in the order of the dates
    const std::int64_t day = (i % 17 == 0) ? -1 : 730000 + (i * 37) % 23;
    const std::int64_t ms = (i % 13 == 0) ? -1 : ((i * 7919) % 5) * 3600000;  // many equal pairs
    pw::Row row{key, std::int64_t{i % 3 + 1}, pw::Value{pw::Null{}}, pw::Value{pw::Null{}},
                std::string("memo ") + std::to_string(key)};
    if (day >= 0) row[2] = pw::DayNumber{static_cast<std::int32_t>(day)};
    if (ms >= 0) row[3] = pw::TimeMs{static_cast<std::int32_t>(ms)};
    rows.push_back(row);
    keys.push_back({day, ms, key, i});
  }
  test::TempDir dir;
  pw::WriteTable(dir.path(), spec, rows);
  // NULL first, then by date, then time; equal pairs by key (keyed) or in stored order.
  std::sort(keys.begin(), keys.end(), [&c](const Key& a, const Key& b) {
    return c.keyed ? std::tie(a.day, a.ms, a.key) < std::tie(b.day, b.ms, b.key)
                   : std::tie(a.day, a.ms, a.seq) < std::tie(b.day, b.ms, b.seq);
  });
  std::vector<std::int64_t> expected;
  for (const Key& k : keys) expected.push_back(k.key);

  const Table t = Table::OpenInIndexOrder((dir.path() / "MeanData.DB").string(), "DateTimeSort");
  EXPECT_GT(t.blockChain().size(), 20u);
  EXPECT_EQ(Column(t, 0), expected);
  // Wrong block hints are harmless for a keyed table (rows are found by key); for a table
  // without a key the hint is the only locator, so the reader sorts the rows itself.
  const bool trustworthy =
      c.fault == pw::IndexFault::None || (c.fault == pw::IndexFault::WrongBlockHints && c.keyed);
  EXPECT_EQ(t.indexOrder()->fromIndexFile, trustworthy) << t.indexOrder()->fallbackReason;
  // Cells follow their rows into the new order.
  for (std::size_t r = 0; r < t.rowCount(); r += 37) {
    EXPECT_EQ(t.memoText(r, 4), "memo " + std::to_string(t.asInt(r, 0)));
  }
}

std::string DateTimeCaseName(const ::testing::TestParamInfo<DateTimeCase>& info) {
  static const char* const kNames[] = {"None", "ReversedEntries", "WrongBlockHints", "MissingLastEntry"};
  return std::string(kNames[static_cast<int>(info.param.fault)]) +
         (info.param.keyed ? "_keyed" : "_notKeyed");
}

INSTANTIATE_TEST_SUITE_P(Faults, DateTimeSort,
                         ::testing::Values(DateTimeCase{pxwriter::IndexFault::None, true},
                                           DateTimeCase{pxwriter::IndexFault::ReversedEntries, true},
                                           DateTimeCase{pxwriter::IndexFault::WrongBlockHints, true},
                                           DateTimeCase{pxwriter::IndexFault::MissingLastEntry, true},
                                           DateTimeCase{pxwriter::IndexFault::None, false},
                                           DateTimeCase{pxwriter::IndexFault::ReversedEntries, false},
                                           DateTimeCase{pxwriter::IndexFault::WrongBlockHints, false},
                                           DateTimeCase{pxwriter::IndexFault::MissingLastEntry, false}),
                         DateTimeCaseName);

}  // namespace
}  // namespace pmx::paradox
