// pxlib (an independent Paradox implementation) reads the tables our writer writes and must see
// the values we put in. Expected values are the inputs, with day numbers computed by hand
// (Python's date.toordinal(): 1996-05-04 = 728783, 2024-02-29 = 738945).
//
// Allowances for pxlib 0.6.8 (see pxlib_doc.h): values are compared only where pxlib says
// non-NULL; NULLs are checked on pxlib's side only for Alpha, Short and Logical, where its NULL
// test is sound. A NULL Long/Date/Time reads as -2147483648 there and a NULL Number as 0.0; the
// tests below assert exactly those known readings so that a change in pxlib shows up.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/pxlib/pxlib_doc.h"
#include "tests/support/temp_dir.h"
#include "tools/pxwriter/pxwriter.h"

namespace pw = pmx::pxwriter;
using pmx::pxlibtest::PxDoc;
using pmx::pxlibtest::PxValue;
using pmx::testsupport::TempDir;

namespace {

// One row of the all-scalar table, as plain expected values (nullopt = NULL).
struct ScalarRow {
  std::optional<std::string> name;    // A20
  std::optional<int> small;           // S
  std::optional<long> big;            // I
  std::optional<double> num;          // N
  std::optional<double> money;        // $
  std::optional<bool> flag;           // L
  std::optional<long> day;            // D (day number)
  std::optional<long> clock;          // T (ms)
  std::optional<double> stamp;        // @ (ms)
  std::optional<std::string> amount;  // #2 as text
  std::optional<std::string> raw;     // Y6
};

const std::vector<pw::FieldDef> kScalarFields = {
    pw::AutoInc("Id"), pw::Alpha("Name", 20),  pw::Short("Small"),   pw::Long("Big"),
    pw::Number("Num"), pw::Currency("Money"),  pw::Logical("Flag"),  pw::Date("Day"),
    pw::Time("Clock"), pw::Timestamp("Stamp"), pw::Bcd("Amount", 2), pw::Bytes("Raw", 6),
};

const std::vector<ScalarRow> kScalarRows = {
    {"first", 1, 1, 1.5, 13.002, true, 728783, 0, 63844897530250.0, "1.23", std::string("\x01\x02\x03", 3)},
    {"negative", -32767, -2147483647, -200.0, -0.01, false, 1, 86399999, 86400000.0, "-1.23",
     std::string("\xFF\x00\x7F", 3)},
    {"maxima", 32767, 2147483647, 1.7976931348623157e308, 922337203685477.5, true, 3652059, 1, 1.0,
     "99999.99", std::string("abcdef")},
    {"zeros", 0, 0, 0.0, 0.0, false, 738945, 43200000, 0.5, "0.00", std::string("\x80", 1)},
    {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
     std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    {"tiny", -1, -1, -4.9406564584124654e-324, 2.2250738585072014e-308, true, 2, 1000, -1.0, "-0.01",
     std::string("\x01", 1)},
};

template <class T>
pw::Value Opt(const std::optional<T>& v) {
  if (!v) return pw::Null{};
  if constexpr (std::is_same_v<T, int> || std::is_same_v<T, long>)
    return static_cast<std::int64_t>(*v);
  else
    return *v;
}

std::vector<pw::Row> ScalarRows() {
  std::vector<pw::Row> rows;
  for (const auto& r : kScalarRows) {
    pw::Row row;
    row.push_back(pw::Null{});  // Id: handed out 1, 2, ...
    row.push_back(Opt(r.name));
    row.push_back(Opt(r.small));
    row.push_back(Opt(r.big));
    row.push_back(Opt(r.num));
    row.push_back(Opt(r.money));
    row.push_back(r.flag ? pw::Value{*r.flag} : pw::Value{pw::Null{}});
    row.push_back(r.day ? pw::Value{pw::DayNumber{static_cast<std::int32_t>(*r.day)}}
                        : pw::Value{pw::Null{}});
    row.push_back(r.clock ? pw::Value{pw::TimeMs{static_cast<std::int32_t>(*r.clock)}}
                          : pw::Value{pw::Null{}});
    row.push_back(r.stamp ? pw::Value{pw::TimestampMs{*r.stamp}} : pw::Value{pw::Null{}});
    row.push_back(r.amount ? pw::Value{pw::BcdText{*r.amount}} : pw::Value{pw::Null{}});
    row.push_back(r.raw ? pw::Value{pw::RawBytes{std::vector<std::uint8_t>(r.raw->begin(), r.raw->end())}}
                        : pw::Value{pw::Null{}});
    rows.push_back(std::move(row));
  }
  return rows;
}

// pxlib prints BCD with the locale's decimal point and, as far as seen, without leading zeros.
std::string NormaliseBcd(std::string s) {
  for (auto& c : s)
    if (c == ',') c = '.';
  return s;
}

void ExpectScalarRow(const std::vector<PxValue>& v, const ScalarRow& e, long id, const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(v.size(), kScalarFields.size());
  EXPECT_FALSE(v[0].isnull);
  EXPECT_EQ(v[0].lval, id);
  // Alpha, Short, Logical: pxlib's NULL test is sound, so NULLs are checked too.
  EXPECT_EQ(v[1].isnull, !e.name.has_value());
  if (e.name && !v[1].isnull) {
    EXPECT_EQ(v[1].str, *e.name);
  }
  EXPECT_EQ(v[2].isnull, !e.small.has_value());
  if (e.small && !v[2].isnull) {
    EXPECT_EQ(v[2].lval, *e.small);
  }
  EXPECT_EQ(v[6].isnull, !e.flag.has_value());
  if (e.flag && !v[6].isnull) {
    EXPECT_EQ(v[6].lval, *e.flag ? 1 : 0);
  }
  // The rest: compared where pxlib says non-NULL; every expected non-NULL must be non-NULL.
  const auto checkLong = [](const PxValue& p, const std::optional<long>& x, const char* f) {
    SCOPED_TRACE(f);
    if (x) {
      EXPECT_FALSE(p.isnull);
      if (!p.isnull) {
        EXPECT_EQ(p.lval, *x);
      }
    } else if (!p.isnull) {
      EXPECT_EQ(p.lval, -2147483648L) << "pxlib 0.6.8 reads a NULL 4-byte value as INT32_MIN";
    }
  };
  const auto checkDouble = [](const PxValue& p, const std::optional<double>& x, const char* f) {
    SCOPED_TRACE(f);
    if (x) {
      EXPECT_FALSE(p.isnull);
      if (!p.isnull) {
        EXPECT_EQ(p.dval, *x);  // exact: the bytes carry the double unchanged
      }
    } else if (!p.isnull) {
      EXPECT_EQ(p.dval, 0.0) << "pxlib 0.6.8 reads a NULL double as 0.0";
    }
  };
  checkLong(v[3], e.big, "Big");
  checkDouble(v[4], e.num, "Num");
  checkDouble(v[5], e.money, "Money");
  checkLong(v[7], e.day, "Day");
  checkLong(v[8], e.clock, "Clock");
  checkDouble(v[9], e.stamp, "Stamp");
  if (e.amount) {
    EXPECT_FALSE(v[10].isnull);
    if (!v[10].isnull) {
      EXPECT_EQ(std::stod(NormaliseBcd(v[10].str)), std::stod(*e.amount)) << v[10].str;
    }
  }
  if (e.raw) {
    EXPECT_FALSE(v[11].isnull);
    std::string padded = *e.raw;
    padded.resize(6, '\0');
    if (!v[11].isnull) {
      EXPECT_EQ(v[11].str, padded);
    }
  }
}

class PxlibReadsWriter : public ::testing::Test {
 protected:
  void SetUp() override { std::setlocale(LC_ALL, "C"); }
  TempDir dir;
};

TEST_F(PxlibReadsWriter, AllScalarTypesNullsAndExtremes) {
  pw::TableSpec spec;
  spec.name = "Scalars";
  spec.fields = kScalarFields;
  pw::WriteTable(dir.path(), spec, ScalarRows());

  PxDoc px;
  px.Open((dir / "Scalars.DB").string());
  ASSERT_EQ(px.numRecords(), static_cast<int>(kScalarRows.size()));
  ASSERT_EQ(px.numFields(), static_cast<int>(kScalarFields.size()));
  EXPECT_EQ(px.value("codepage"), 1252.0f);
  for (std::size_t i = 0; i < kScalarRows.size(); ++i)
    ExpectScalarRow(px.record(static_cast<int>(i)), kScalarRows[i], static_cast<long>(i + 1),
                    "row " + std::to_string(i));
  EXPECT_TRUE(px.errors().empty()) << px.errors().front();
}

// Field layout as pxlib reports it: names, types, widths, BCD decimals.
TEST_F(PxlibReadsWriter, FieldDescriptions) {
  pw::TableSpec spec;
  spec.name = "Fields";
  spec.fields = kScalarFields;
  pw::WriteTable(dir.path(), spec, {});
  PxDoc px;
  px.Open((dir / "Fields.DB").string());
  EXPECT_EQ(px.numRecords(), 0);
  const pxfield_t* f = PX_get_fields(px.get());
  ASSERT_NE(f, nullptr);
  struct Expected {
    const char* name;
    int type;
    int len;
  };
  const Expected expected[] = {{"Id", pxfAutoInc, 4},      {"Name", pxfAlpha, 20}, {"Small", pxfShort, 2},
                               {"Big", pxfLong, 4},        {"Num", pxfNumber, 8},  {"Money", pxfCurrency, 8},
                               {"Flag", pxfLogical, 1},    {"Day", pxfDate, 4},    {"Clock", pxfTime, 4},
                               {"Stamp", pxfTimestamp, 8}, {"Amount", pxfBCD, 17}, {"Raw", pxfBytes, 6}};
  ASSERT_EQ(px.numFields(), 12);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(f[i].px_fname, expected[i].name);
    EXPECT_EQ(f[i].px_ftype, expected[i].type);
    EXPECT_EQ(f[i].px_flen, expected[i].len);
  }
  EXPECT_EQ(f[10].px_fdc, 2);
}

// Many rows over several blocks, partly filled blocks, 4 KiB and 16 KiB blocks, keyed and not,
// chains out of physical order. (An EMPTY block in the chain is not tried here: pxlib 0.6.8 reads
// its addDataSize of -recordSize as unsigned and counts 2730 phantom records in it.)
struct LayoutCase {
  const char* label;
  std::size_t keyFields;
  std::uint8_t blockCode;
  std::size_t maxPerBlock;
  int rows;
  bool shuffle = false;
};

class PxlibReadsLayouts : public PxlibReadsWriter, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PxlibReadsLayouts, ManyRowsComeBackInStoredOrder) {
  const LayoutCase c = GetParam();
  pw::TableSpec spec;
  spec.name = "Many";
  spec.fields = {pw::Long("Key"), pw::Alpha("Label", 30), pw::Number("Value"), pw::Date("Day"),
                 pw::Time("At")};
  spec.keyFields = c.keyFields;
  spec.blockSizeCode = c.blockCode;
  spec.layout.maxRecordsPerBlock = c.maxPerBlock;
  spec.layout.shuffleChain = c.shuffle;
  // Keys given in a scrambled order: a keyed table must come back sorted on them.
  std::vector<pw::Row> rows;
  for (int i = 0; i < c.rows; ++i) {
    const int key = (i * 7919) % c.rows - c.rows / 2;  // 7919 is prime to the row counts used
    rows.push_back({std::int64_t{key}, std::string("row ") + std::to_string(key), key * 0.25,
                    pw::DayNumber{700000 + key}, pw::TimeMs{(key + c.rows) * 1000}});
  }
  pw::WriteTable(dir.path(), spec, rows);

  PxDoc px;
  px.Open((dir / "Many.DB").string());
  ASSERT_EQ(px.numRecords(), c.rows);
  float blocks = px.value("numblocks");
  EXPECT_GT(blocks, 1.0f);
  for (int i = 0; i < c.rows; ++i) {
    const long key = c.keyFields ? i - c.rows / 2 : (i * 7919L) % c.rows - c.rows / 2;
    const auto v = px.record(i);
    SCOPED_TRACE("record " + std::to_string(i));
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0].lval, key);
    EXPECT_EQ(v[1].str, "row " + std::to_string(key));
    EXPECT_EQ(v[2].dval, static_cast<double>(key) * 0.25);
    EXPECT_EQ(v[3].lval, 700000 + key);
    EXPECT_EQ(v[4].lval, (key + c.rows) * 1000);
  }
  EXPECT_TRUE(px.errors().empty()) << px.errors().front();
}

INSTANTIATE_TEST_SUITE_P(Layouts, PxlibReadsLayouts,
                         ::testing::Values(LayoutCase{"plain4k", 0, 4, 0, 1000},
                                           LayoutCase{"keyed4k", 1, 4, 0, 1000},
                                           LayoutCase{"keyed16k", 1, 16, 0, 1500},
                                           LayoutCase{"partlyFilled", 0, 4, 7, 250},
                                           LayoutCase{"keyedPartlyFilled", 1, 2, 3, 100},
                                           // pxlib follows the chain, not the physical order.
                                           LayoutCase{"shuffledChain", 0, 4, 9, 100, true},
                                           LayoutCase{"keyedShuffledChain", 1, 16, 0, 3000, true}),
                         [](const auto& p) { return std::string(p.param.label); });

// Code page 1252 text: pxlib converts it to UTF-8 and must give back what we put in; raw, the
// bytes are the Windows-1252 ones (a-umlaut E4, o-umlaut F6, sharp s DF, euro 80).
TEST_F(PxlibReadsWriter, CodePage1252TextAndLongAlpha) {
  const std::string umlauts = "Gr\u00FC\u00DFe \u00E4\u00F6\u00FC \u00C4\u00D6\u00DC \u20AC 5";
  const std::string longText(200, 'x');
  std::string fullWidth;
  for (int i = 0; i < 255; ++i) fullWidth.push_back(static_cast<char>('a' + i % 26));
  pw::TableSpec spec;
  spec.name = "Text";
  spec.fields = {pw::Short("No"), pw::Alpha("T\u00E4xt", 255)};
  spec.keyFields = 1;
  pw::WriteTable(dir.path(), spec,
                 {{std::int64_t{1}, umlauts}, {std::int64_t{2}, longText}, {std::int64_t{3}, fullWidth}});
  {
    PxDoc px;
    px.Open((dir / "Text.DB").string());
    px.SetTargetEncoding("UTF-8");  // pxlib takes the source code page from the open header
    ASSERT_EQ(px.numRecords(), 3);
    EXPECT_STREQ(PX_get_fields(px.get())[1].px_fname, "T\xE4xt") << "field names are not converted by pxlib";
    EXPECT_EQ(px.record(0)[1].str, umlauts);
    EXPECT_EQ(px.record(1)[1].str, longText);
  }
  {
    PxDoc px;  // raw bytes, no conversion (pxlib's conversion path over-reads full-width values)
    px.Open((dir / "Text.DB").string());
    EXPECT_EQ(px.record(0)[1].str,
              "Gr\xFC\xDF"
              "e \xE4\xF6\xFC \xC4\xD6\xDC \x80 5");
    EXPECT_EQ(px.record(2)[1].str, fullWidth);
  }
}

// A two-field primary key (Alpha, Short): stored order is by the key, ties on the first field
// broken by the second.
TEST_F(PxlibReadsWriter, TwoFieldKeyOrder) {
  pw::TableSpec spec;
  spec.name = "Two";
  spec.fields = {pw::Alpha("Group", 10), pw::Short("Seq"), pw::Number("V")};
  spec.keyFields = 2;
  pw::WriteTable(dir.path(), spec,
                 {{std::string("b"), std::int64_t{2}, 1.0},
                  {std::string("a"), std::int64_t{10}, 2.0},
                  {std::string("b"), std::int64_t{-5}, 3.0},
                  {std::string("a"), std::int64_t{3}, 4.0}});
  PxDoc px;
  px.Open((dir / "Two.DB").string());
  ASSERT_EQ(px.numRecords(), 4);
  const std::vector<std::pair<std::string, long>> order = {{"a", 3}, {"a", 10}, {"b", -5}, {"b", 2}};
  const double values[] = {4.0, 2.0, 3.0, 1.0};
  for (int i = 0; i < 4; ++i) {
    const auto v = px.record(i);
    EXPECT_EQ(v[0].str, order[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(v[1].lval, order[static_cast<std::size_t>(i)].second);
    EXPECT_EQ(v[2].dval, values[i]);
  }
}

// pxlib reads the primary index our writer makes (as a table of its own): one entry per data
// block holding that block's first key and its record count.
TEST_F(PxlibReadsWriter, PrimaryIndexEntries) {
  pw::TableSpec spec;
  spec.name = "Keyed";
  spec.fields = {pw::Long("Key"), pw::Alpha("Pad", 200)};
  spec.keyFields = 1;
  spec.layout.maxRecordsPerBlock = 10;
  std::vector<pw::Row> rows;
  for (int i = 0; i < 35; ++i) rows.push_back({std::int64_t{100 - i}, std::string("p")});
  pw::WriteTable(dir.path(), spec, rows);
  PxDoc px;
  px.Open((dir / "Keyed.PX").string());
  ASSERT_EQ(px.numRecords(), 4);  // blocks of 10, 10, 10, 5
  ASSERT_EQ(px.numFields(), 1);   // pxlib lists the key field only
  ASSERT_EQ(PX_get_recordsize(px.get()), 10);
  const long firstKeys[] = {66, 76, 86, 96};
  const int counts[] = {10, 10, 10, 5};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(px.record(i)[0].lval, firstKeys[i]);
    // The three hidden shorts (child block, count, 0), stored like S values, from the raw record.
    char raw[10] = {};
    ASSERT_NE(PX_get_record(px.get(), i, raw), nullptr);
    const auto shortAt = [&](int off) {
      const auto hi = static_cast<unsigned>(static_cast<unsigned char>(raw[off]) ^ 0x80u);
      const auto lo = static_cast<unsigned>(static_cast<unsigned char>(raw[off + 1]));
      return static_cast<std::int16_t>(static_cast<std::uint16_t>((hi << 8) | lo));
    };
    EXPECT_EQ(shortAt(4), i + 1);  // data block number
    EXPECT_EQ(shortAt(6), counts[i]);
    EXPECT_EQ(shortAt(8), 0);
  }
}

}  // namespace

namespace {

// Paradox's own order as the reference: the AREACODES sample (a case-insensitive named index
// "ste" on State, written by Paradox) is read with pxlib, its rows are written again by our
// writer, and our .XG0 must list the same (State, AC) sequence as Paradox's .XG0; our .DB the
// same rows in the same key order. The sample is copied first and only read.
TEST(PxlibParadoxOrder, NamedIndexOrderEqualsParadoxs) {
  TempDir dir;
  const std::filesystem::path sampleDir = std::filesystem::path(PMX_PARADOX_SAMPLES) / "areacodes";
  const auto copy = dir.path() / "sample";
  std::filesystem::create_directories(copy);
  for (const auto* name : {"AREACODES.DB", "AREACODES.XG0"}) {
    std::filesystem::copy_file(sampleDir / name, copy / name);
    std::filesystem::permissions(copy / name,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  const auto latin1ToUtf8 = [](const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
      } else {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    return out;
  };
  std::vector<std::vector<std::string>> sampleRows;
  {
    PxDoc px;
    px.Open((copy / "AREACODES.DB").string());
    ASSERT_EQ(px.numFields(), 3);
    for (int i = 0; i < px.numRecords(); ++i) {
      const auto v = px.record(i);
      sampleRows.push_back({v[0].str, v[1].str, v[2].str});
    }
  }
  ASSERT_EQ(sampleRows.size(), 370u);
  const auto readIndex = [](const std::string& path) {
    std::vector<std::pair<std::string, std::string>> entries;
    PxDoc px;
    px.Open(path);
    EXPECT_EQ(px.numFields(), 3);
    for (int i = 0; i < px.numRecords(); ++i) {
      const auto v = px.record(i);
      entries.emplace_back(v[0].str, v[1].str);
    }
    return entries;
  };
  const auto paradoxEntries = readIndex((copy / "AREACODES.XG0").string());
  ASSERT_EQ(paradoxEntries.size(), 370u);

  pw::TableSpec spec;
  spec.name = "AREACODES";
  spec.fields = {pw::Alpha("AC", 5), pw::Alpha("State", 3), pw::Alpha("Cities", 157)};
  spec.keyFields = 1;
  spec.sortOrderId = "DBWINUS0";
  spec.blockSizeCode = 16;
  spec.indexes = {{"ste", {"State"}, true, pw::IndexFault::None}};
  std::vector<pw::Row> rows;
  for (auto it = sampleRows.rbegin(); it != sampleRows.rend(); ++it)  // reversed: the writer sorts
    rows.push_back({latin1ToUtf8((*it)[0]), latin1ToUtf8((*it)[1]), latin1ToUtf8((*it)[2])});
  const auto ours = dir.path() / "ours";
  std::filesystem::create_directories(ours);
  pw::WriteTable(ours, spec, rows);

  EXPECT_EQ(readIndex((ours / "AREACODES.XG0").string()), paradoxEntries);
  PxDoc px;
  px.Open((ours / "AREACODES.DB").string());
  ASSERT_EQ(px.numRecords(), 370);
  for (int i = 0; i < 370; ++i) {
    const auto v = px.record(i);
    EXPECT_EQ(v[0].str, sampleRows[static_cast<std::size_t>(i)][0]) << "row " << i;
  }
}

}  // namespace

namespace {

// A table with memo fields, read by pxlib WITHOUT its .MB (attaching an existing .MB aborts
// pxlib 0.6.8): scalars and memos held in the record come back; for memos in the .MB pxlib says
// the value is outside the record, which agrees with our pointers.
TEST(PxlibMemoTable, ScalarsAndInlineMemosWithoutMemoFile) {
  TempDir dir;
  pw::TableSpec spec;
  spec.name = "MT";
  spec.fields = {pw::Short("No"), pw::Memo("M", 20), pw::Number("V"), pw::FormattedMemo("F", 10)};
  pw::WriteTable(dir.path(), spec,
                 {{std::int64_t{1}, std::string("in leader"), 1.5, std::string("f")},
                  {std::int64_t{2}, std::string(300, 'x'), -2.5, std::string(3000, 'y')},
                  {std::int64_t{3}, pw::Null{}, 3.5, pw::Null{}}});
  PxDoc px;
  px.Open((dir / "MT.DB").string());
  ASSERT_EQ(px.numRecords(), 3);
  const auto r0 = px.record(0);
  EXPECT_EQ(r0[0].lval, 1);
  EXPECT_EQ(r0[1].str, "in leader");
  EXPECT_EQ(r0[2].dval, 1.5);
  const auto errorsBefore = px.errors().size();
  const auto r1 = px.record(1);
  EXPECT_EQ(r1[0].lval, 2);
  EXPECT_EQ(r1[2].dval, -2.5);
  ASSERT_GT(px.errors().size(), errorsBefore);
  EXPECT_NE(px.errors()[errorsBefore].find("blob file is not set"), std::string::npos)
      << px.errors()[errorsBefore];
  const auto r2 = px.record(2);
  EXPECT_EQ(r2[0].lval, 3);
  EXPECT_TRUE(r2[1].isnull);
  EXPECT_TRUE(r2[3].isnull);
  EXPECT_EQ(r2[2].dval, 3.5);
}

}  // namespace
