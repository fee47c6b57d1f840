// The real sample tables read through the reader, compared with the decoded expectations kept
// beside the samples (an independent decoder cross-checked with pxlib) and with hand checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <variant>

#include "data/paradox/paradox.h"
#include "tests/data/paradox/support.h"

namespace pmx::paradox {
namespace {

using test::SampleBytes;
using test::SamplesDir;
using test::TempDir;

// Without a precision argument std::to_chars writes the fewest digits that read back as the same
// double, independent of locale: 40.0 gives "40" and 111.11 gives "111.11". It picks the shorter
// of fixed and scientific notation, and fixed on a tie, which is why -31618800000 (12 characters
// either way) comes out in full. No terminating NUL is written, so the string is built from the
// returned end pointer.
std::string Shortest(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Splits milliseconds since midnight by integer division: 40271000 gives 11 hours, 671 % 60 = 11
// minutes, 40271 % 60 = 11 seconds and 000 ms, so "11:11:11.000". Hours are not wrapped at 24, so
// a value of a day or more shows as 24 or higher. The casts to long long match %lld on platforms
// where std::int64_t is another type.
std::string Hms(std::int64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return buf;
}

// A day outside the calendar is rendered with its number instead of failing, so a stored bad date
// can be an expected value, as the INVALID_DATE(-366) cell of TypSammlung is. The range check has
// to come before the cast to 32 bits, since the timestamp path passes a 64-bit quotient.
std::string Ymd(std::int64_t day) {
  if (!IsValidDayNumber(day)) return "INVALID_DATE(" + std::to_string(day) + ")";
  const CivilDate c = CivilFromDayNumber(static_cast<std::int32_t>(day));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", c.year, c.month, c.day);
  return buf;
}

// One cell in the notation of the expectation tables below. Memos and blobs are compared as
// their length and the SHA-1 of their raw bytes.
std::string Render(const Table& t, std::size_t r, std::size_t f) {
  // Length and hash come from two separate calls, so a wrong blobLength shows up even when the
  // bytes are right. Both describe the stored value: a formatted memo is hashed with its
  // formatting, not as the plain text memoText returns.
  auto blob = [&] {
    return "blob:" + std::to_string(t.blobLength(r, f)) + ":" + test::Sha1Hex(t.blobBytes(r, f));
  };
  // The handlers spell out std::string as their return type because std::visit needs the same type
  // from each of them; the bool handler, for one, would otherwise return a const char*. A cell
  // alternative that none of the handlers accepts does not compile.
  return std::visit(CellVisitor{
                        [](std::monostate) -> std::string { return "null"; },
                        [](std::int64_t v) -> std::string { return std::to_string(v); },
                        [](double v) -> std::string { return Shortest(v); },
                        [](bool v) -> std::string { return v ? "true" : "false"; },
                        [](const CellDate& d) -> std::string { return Ymd(d.dayNumber); },
                        [](const CellTime& tm) -> std::string { return Hms(tm.ms); },
                        [](const CellTimestamp& ts) -> std::string {
                          // Day numbers start at 1, so anything below one full day has no date. It
                          // must be caught before the split below, because division and remainder
                          // of a negative number truncate towards zero and would give a negative
                          // time of day. The raw milliseconds are printed instead.
                          if (ts.ms < kMsPerDay) return "INVALID_TS(" + Shortest(ts.ms) + ")";
                          // Rounding to whole milliseconds comes before the split into day and
                          // time, so that both parts are taken from the same integer. A value a
                          // fraction of a millisecond short of midnight then becomes 00:00:00.000
                          // of the next day, not a time of 24 hours.
                          const auto total = static_cast<std::int64_t>(std::llround(ts.ms));
                          return Ymd(total / kMsPerDay) + "T" + Hms(total % kMsPerDay);
                        },
                        [](const CellBcd& b) -> std::string { return b.text; },
                        [&](const std::string& text) -> std::string {
                          // Plain text fields and memos both arrive as a string, so the field type
                          // decides: a memo is compared by its raw bytes, a text field by its
                          // characters.
                          return IsBlobType(t.fields()[f].type) ? blob() : text;
                        },
                        [](const CellBytes& b) -> std::string {
                          // Two hex digits per byte, trailing zeros included: the bytes 31 32 33
                          // 00 00 give "3132330000". The buffer holds the two digits and the NUL
                          // that snprintf adds.
                          std::string s;
                          char buf[3];
                          for (std::uint8_t x : b.bytes) {
                            std::snprintf(buf, sizeof buf, "%02x", x);
                            s += buf;
                          }
                          return s;
                        },
                        [&](const CellBlob&) -> std::string { return blob(); },
                    },
                    t.cell(r, f));
}

// Transcribed from samples/expected/*.json (doubles in shortest form, blobs as
// length and SHA-1 of the raw bytes).
// typsammlung/TypSammlung.DB, 5 rows
const std::vector<std::vector<std::string>> kTypSammlung = {
    {"AAA Irgendein Text", "40", "40", "40", "40", "40.000000", "1970-01-01", "00:00:00.000",
     "1970-01-01T11:00:00.000", "null", "null", "1", "null", "null"},
    {"Erste Zeile", "23", "null", "null", "null", "null", "null", "null", "null", "null", "false", "3",
     "null", "null"},
    {"Fünfter Datensatz", "1.34", "13.002", "null", "null", "13.123457", "INVALID_DATE(-366)", "01:10:12.000",
     "INVALID_TS(-31618800000)", "blob:40:e25353697e36ca5f61df20f63811fd4aa315f55f", "null", "5", "null",
     "null"},
    {"Null-Werte", "0", "0", "0", "0", "0.000000", "null", "null", "null", "null", "null", "4", "null",
     "null"},
    {"Zweite Zeile", "-40", "-40", "-40", "-40", "-40.000000", "1999-09-09", "11:11:11.000",
     "2003-06-10T11:11:11.000", "null", "true", "2", "null", "null"},
};
// testtab/testtab.DB, 5 rows
const std::vector<std::vector<std::string>> kTesttab = {
    {"1", "AAA", "111.11", "111.11", "111", "111", "111.11", "2011-11-11", "11:11:11.000",
     "2011-11-11T11:11:11.000", "true", "3132330000", "blob:1:356a192b7913b04c54574d18c28d46e6395428ab",
     "blob:3:6216f8a75fd5bb3d5f22b6f9958cdede3fc086c2"},
    {"2", "BBB", "-222.22", "-222.22", "-222", "-222", "-222.22", "2022-12-22", "22:22:22.000",
     "2022-12-22T22:22:22.000", "false", "3132330000", "null",
     "blob:3:1c6637a8f2e1f75e06ff9984894d6bd16a3a36a9"},
    {"3", "CCC", "333.33", "333.33", "333", "333", "333.33", "3033-03-03", "03:33:33.000",
     "3033-03-03T03:33:33.000", "true", "3132330000", "null",
     "blob:3:43814346e21444aaf4f70841bf7ed5ae93f55a9d"},
    {"4", "DDD", "null", "null", "null", "null", "null", "null", "null", "null", "null", "3132330000", "null",
     "null"},
    {"5", "EEE", "555.55", "555.55", "555", "555", "555.55", "5055-05-05", "05:55:55.000",
     "5055-05-05T05:55:55.000", "true", "3132330000", "null",
     "blob:3:cfa1150f1787186742a9a884b73a43d8cf219f9b"},
};
// customer/CUSTOMER.DB, 20 rows
const std::vector<std::vector<std::string>> kCustomer = {
    {"1", "Luke", "Justice", "luke@fun.com", "4-976 Sugarloaf Hwy", "Santa Cruz", "CA", "94766",
     "blob:32:28be4339baa7b7bb2244fa557700e2ad39b7d2bd", "1996-02-02"},
    {"2", "Frank", "Mallory", "fmallory@freeport.org", "PO Box Z-547", "Los Gatos", "CA", "94766",
     "blob:518:f121299167319dacdc244b25de8b68779f2a7da4", "1996-02-16"},
    {"3", "Lewis", "Petzold", "lpetzold@earthenwear.com", "1 Neptune Lane", "Santa Cruz", "CA", "94766",
     "blob:318:5b3261ff01c0db5023107929969192b1d01af78e", "1996-03-16"},
    {"4", "Icannia", "Freesom", "ifreesom@wpo.borland.com", "PO Box 541", "Santa Cruz", "CA", "94766",
     "blob:56864:9a546bc818fa874243d8d76d7e3e87d368285bcc", "1996-03-16"},
    {"5", "William", "Gladstone", "bgladstone@futz.nasa.gov", "632-1 Third Frydenhoj", "Santa Cruz", "CA",
     "00820", "blob:426:38aa7760325505c6eead2337ecec051270337aa9", "1996-03-17"},
    {"6", "Billy", "Thurston", "bthurston@lurch.gov", "23-738 Paddington Lane", "Scotts Valley", "CA",
     "99776", "null", "1996-03-20"},
    {"7", "Jody", "Burns", "jburns@happyland.org", "32 Main St.", "Los Gatos", "CA", "02800", "null",
     "1996-03-21"},
    {"8", "Janet", "Fillis", "jfillis@earth.com", "PO Box 8745", "Scotts Valley", "CA", "94756", "null",
     "1996-03-21"},
    {"9", "Marques", "DeVilbiss", "mdevil@ucsc.acc.edu", "Z32 999 #12A-77 A.A.", "Los Gatos", "CA", "94756",
     "null", "1996-03-21"},
    {"10", "Dankmire", "Oswald", "doswald@queens.org", "872 Queen St.", "Scotts Valley", "CA", "94756",
     "null", "1996-03-22"},
    {"11", "Sally", "Costus", "grouse@wotkins.gov", "15243 Underwater Fwy.", "Scotts Valley", "CA", "35003",
     "null", "1996-03-22"},
    {"12", "Frotus", "Tortullia", "ftortullia@glamboat.org", "PO Box 8534", "Aptos", "CA", "94756", "null",
     "1996-03-24"},
    {"13", "Angie", "Flick", "aflick@pizzahouse.mci.com", "PO Box 5451-F", "Aptos", "CA", "32274", "null",
     "1996-03-30"},
    {"14", "Carl", "Flogarty", "cflogarty@ducati.com", "PO Box 68", "Aptos", "CA", "32274", "null",
     "1996-03-31"},
    {"15", "Jaques", "Casanova", "jcasanova@williams.com", "6133 1/3 Stone Avenue", "Los Gatos", "CA",
     "32521", "null", "1996-03-31"},
    {"16", "Miles", "Underberg", "munderberg@monkey.org", "PO Box 744", "Los Gatos", "CA", "32521", "null",
     "1996-04-02"},
    {"17", "Michel", "Minston", "mminston@doghouse.com", "63365 Nez Perce Street", "Los Gatos", "CA", "34684",
     "null", "1996-04-02"},
    {"18", "Klaus", "Feuce", "kfeuce@wumpum.org", "1455 North 44th St.", "Soquel", "CA", "90427", "null",
     "1996-04-04"},
    {"19", "Ron", "Jones", "rjones@jones.com", "246 South 16th Place", "Soquel", "CA", "90427", "null",
     "1996-04-08"},
    {"20", "Trent", "Romar", "tromar@bellevue.org", "PO Box Q-8874", "Santa Cruz", "CA", "90427", "null",
     "1996-04-08"},
};
// memo/fmemo.db, 2 rows
const std::vector<std::vector<std::string>> kFmemo = {
    {"1", "blob:169:0725c2c24e1dd237628332c367c79c389a41158e"},
    {"2", "blob:726:ee4977fa062339f190794a021941b47f1378f35d"},
};

// One sample table and its expected rows. The rows are pointed to, not owned: they are the
// constants above, which live as long as the program, so a case is cheap to copy.
struct SampleCase {
  const char* folder;
  const char* file;
  const std::vector<std::vector<std::string>>* rows;
};

// The fixture has no state of its own; it exists to carry the SampleCase parameter.
class SampleTables : public ::testing::TestWithParam<SampleCase> {};

// The sample is opened from a copied folder, so its memo file has to be found on disk beside the
// table. The row and field counts are asserted, which ends the test on a mismatch, because the
// loops index the expected rows with the table's own counts. Cells are merely expected to match,
// so one run lists all the differing ones.
TEST_P(SampleTables, EveryCellMatchesTheExpectation) {
  const SampleCase& c = GetParam();
  TempDir dir;
  dir.CopySample(c.folder);
  const Table t = Table::Open((dir.path() / c.file).string());
  ASSERT_EQ(t.rowCount(), c.rows->size());
  for (std::size_t r = 0; r < t.rowCount(); ++r) {
    ASSERT_EQ(t.fields().size(), (*c.rows)[r].size());
    for (std::size_t f = 0; f < t.fields().size(); ++f) {
      EXPECT_EQ(Render(t, r, f), (*c.rows)[r][f])
          << c.file << " row " << r + 1 << " field " << t.fields()[f].name;
    }
  }
  // The message after << is evaluated on failure alone, so front() is never called on an empty
  // list.
  EXPECT_TRUE(t.warnings().empty()) << t.warnings().front();
  EXPECT_TRUE(t.findings().empty()) << t.findings().front().text;
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleTables,
                         ::testing::Values(SampleCase{"typsammlung", "TypSammlung.DB", &kTypSammlung},
                                           SampleCase{"testtab", "testtab.DB", &kTesttab},
                                           SampleCase{"customer", "CUSTOMER.DB", &kCustomer},
                                           SampleCase{"memo", "fmemo.db", &kFmemo}),
                         [](const auto& p) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so the extension and its dot are cut:
                           // "TypSammlung.DB" becomes "TypSammlung". The names must also stay
                           // distinct within the suite.
                           std::string n = p.param.file;
                           return n.substr(0, n.find('.'));
                         });

TEST(SampleHeaders, TypSammlungHeaderAndUmlautFieldNames) {
  // The memo bytes are captured by value, so the callback does not depend on this local when a
  // memo is read later on.
  const auto mb = SampleBytes("typsammlung/TypSammlung.MB");
  const Table t =
      Table::FromBytes(ByteSource::FromMemory("TypSammlung.DB", SampleBytes("typsammlung/TypSammlung.DB")),
                       [mb] { return ByteSource::FromMemory("TypSammlung.MB", mb); });
  const Header& h = t.header();
  EXPECT_EQ(h.fileType, 0);
  EXPECT_EQ(h.fileVersionId, 12);
  EXPECT_EQ(h.dosCodePage, 1252);
  EXPECT_EQ(t.codePage(), 1252);
  EXPECT_EQ(h.sortOrderId, "ANSIINTL");
  EXPECT_EQ(h.headerSize, 2048);
  EXPECT_EQ(h.blockSize, 2048u);
  EXPECT_EQ(h.recordSize, 366);
  EXPECT_EQ(h.primaryKeyFields, 2);
  // Matches the highest number in field 11 of the expected rows, which holds 1 to 5 in some order.
  EXPECT_EQ(h.autoInc, 5u);
  ASSERT_EQ(t.fields().size(), 14u);
  // Names are given out as UTF-8 though the table's code page is 1252, so the umlaut is the two
  // bytes C3 A4. A hex escape swallows all hex digits after it; these literals work because the
  // next letter is h or r, while one from a to f would need the string split.
  EXPECT_EQ(t.fields()[2].name, "W\xC3\xA4hrung");
  EXPECT_EQ(t.fields()[11].name, "Z\xC3\xA4hler");
  EXPECT_EQ(t.fields()[12].name, "Bin\xC3\xA4r");
  EXPECT_EQ(t.fields()[5].type, FieldType::Bcd);
  // The declared size of 6 agrees with the six decimals of the expected values, such as 13.123457;
  // it is not the field's width, which is checked separately.
  EXPECT_EQ(t.fields()[5].size, 6);
  EXPECT_EQ(t.fields()[5].width, 17u);
  // The W may differ in case, but the umlaut's bytes must be the same: C3 A4 here matches, C3 84
  // in the next check does not.
  EXPECT_EQ(t.FindField("w\xC3\xA4hrung"), std::optional<std::size_t>(2));
  EXPECT_EQ(t.FindField("W\xC3\x84HRUNG"), std::nullopt);  // letter case is ignored for ASCII letters only
  EXPECT_EQ(t.FindField("ZEIT"), std::optional<std::size_t>(7));
  // The "Null-Werte" row holds real zeros, "Erste Zeile" holds NULLs.
  EXPECT_FALSE(t.isNull(3, 3));
  EXPECT_EQ(t.asInt(3, 3), 0);
  EXPECT_TRUE(t.isNull(1, 3));
  // Memo text decoded from Windows-1252.
  EXPECT_EQ(t.memoText(2, 9).substr(0, 41), "Dies ist eine Memo im 'F\xC3\xBCnften Datensat'");
}

TEST(SampleHeaders, CustomerChainAndMemoKinds) {
  TempDir dir;
  dir.CopySample("customer");
  const Table t = Table::Open((dir.path() / "CUSTOMER.DB").string());
  // The blocks are listed in the order they are linked, which is the order rows are read in; here
  // it is also their order in the file.
  EXPECT_EQ(t.blockChain(), (std::vector<std::uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(t.header().sortOrderId, "ANSII850");
  ASSERT_EQ(t.FindField("Comments"), std::optional<std::size_t>(8));
  // Row 1: inline in the 100-byte leader; row 2: sub-allocated slot; row 4: a 56,864-byte single blob.
  EXPECT_EQ(t.memoText(0, 8), "Small comment (less 100 symbols)");
  // Row indexes start at 0, so the comment's row 2 is index 1. The leading tab counts as one of
  // the 40 characters.
  EXPECT_EQ(t.memoText(1, 8).substr(0, 40), "\tThe length of the leader may be zero fo");
  EXPECT_EQ(t.memoText(3, 8).size(), 56864u);
  EXPECT_EQ(t.memoText(3, 8).substr(0, 40), " The PARADOX File Structure             ");
  // A null memo reads as empty text without an exception, so isNull has to be asked to tell that
  // there is no value.
  EXPECT_TRUE(t.isNull(5, 8));
  EXPECT_EQ(t.memoText(5, 8), "");
}

TEST(SampleHeaders, FormattedMemoGivesItsPlainText) {
  const auto mb = SampleBytes("memo/fmemo.mb");
  // Here memoText and blobBytes differ on purpose: the first row's text is 3 characters taken from
  // a blob of 169 bytes. Code that needs the text's length must therefore not use the blob's
  // length.
  const Table t = Table::FromBytes(ByteSource::FromMemory("fmemo.db", SampleBytes("memo/fmemo.db")),
                                   [mb] { return ByteSource::FromMemory("fmemo.mb", mb); });
  // Hand-read from fmemo.mb: u32 7, u32 4, then "123\0" at offset 44 of the blob.
  EXPECT_EQ(t.memoText(0, 1), "123");
  const std::string second = t.memoText(1, 1);
  EXPECT_EQ(second.substr(0, 13), "0123456789001");
  // The text ends before its terminating NUL, and none of the binary zeros around it may leak into
  // the result.
  EXPECT_EQ(second.find('\0'), std::string::npos);
  // The raw blob stays available.
  EXPECT_EQ(t.blobBytes(0, 1).size(), 169u);
}

TEST(SampleHeaders, EncryptedTableIsRefused) {
  try {
    // The refusal comes on opening, before any row is read, and no memo callback is needed for it.
    // FAIL is reached only if nothing was thrown; the name in the message is the one given to
    // FromMemory.
    Table::FromBytes(ByteSource::FromMemory("encrypted.db", SampleBytes("encrypted/encrypted.db")));
    FAIL() << "an encrypted table was opened";
  } catch (const FormatError& e) {
    EXPECT_EQ(std::string(e.what()),
              "encrypted.db: the table is encrypted; encrypted tables are not supported");
    EXPECT_EQ(e.file(), "encrypted.db");
  }
}

// A 3.x header has no 0x58 extension, no field numbers and no sort order id: its field array
// starts at 0x58 and its header is small and odd-sized. The testtab sample rewritten that way
// must give the same rows.
TEST(LevelLayouts, ThreeXHeaderReadsTheSameRows) {
  const auto db = SampleBytes("testtab/testtab.DB");
  const std::size_t n = 14;
  // Steps over the 14 two-byte field entries, 4 bytes, 14 four-byte entries and the table name:
  // 120 + 28 + 4 + 56 + 79 = 287, where the field names start. Each pass of the loop finds the
  // next zero byte and moves one past it, so after 14 passes namesEnd lies just behind the last
  // name. What follows in the sample's header is left out of the copy.
  std::size_t namesEnd = 0x78 + 2 * n + 4 + 4 * n + 79;  // level 5: 79-byte table name
  for (std::size_t i = 0; i < n; ++i)
    namesEnd = static_cast<std::size_t>(
                   std::find(db.begin() + static_cast<std::ptrdiff_t>(namesEnd), db.end(), 0) - db.begin()) +
               1;
  // Bytes 0x58 to 0x77 are skipped, so the field array and all that follows it move down by 32
  // bytes.
  std::vector<std::uint8_t> old(db.begin(), db.begin() + 0x58);
  old.insert(old.end(), db.begin() + 0x78, db.begin() + static_cast<std::ptrdiff_t>(namesEnd));
  old.resize(old.size() + 3, 0);  // some padding, as 3.x writers left
  // Measured after the padding and before the blocks are appended: the stored header size is where
  // the reader looks for the first data block, so it has to equal the length of the header at this
  // moment.
  const auto headerSize = static_cast<std::uint16_t>(old.size());
  test::PutLe16(old, 0x02, headerSize);
  old[0x39] = 4;                // Paradox 3.5
  test::PutLe32(old, 0x25, 0);  // no 0xFF00FF00 marker below 4.0
  test::PutLe16(old, 0x51, 0);
  // The data blocks start at 2048 in the sample and are taken over unchanged, as are the memo
  // references in their records. That is why the sample's own memo file still serves under the
  // name OLD.MB.
  old.insert(old.end(), db.begin() + 2048, db.end());

  const auto mb = SampleBytes("testtab/testtab.MB");
  const Table t = Table::FromBytes(ByteSource::FromMemory("OLD.DB", old),
                                   [mb] { return ByteSource::FromMemory("OLD.MB", mb); });
  // Shows that the reader chose the older layout from the rewritten header; without this, equal
  // rows alone would not prove which path was taken.
  EXPECT_FALSE(t.header().hasExtension);
  EXPECT_EQ(t.header().headerSize, headerSize);
  EXPECT_TRUE(t.header().sortOrderId.empty());
  EXPECT_EQ(t.codePage(), 1252);  // none stored: the default
  ASSERT_EQ(t.rowCount(), kTesttab.size());
  // The same expected rows as for the unmodified sample, memos and blobs included, so a field
  // array read from the wrong offset shows up as differing cells.
  for (std::size_t r = 0; r < t.rowCount(); ++r)
    for (std::size_t f = 0; f < n; ++f) EXPECT_EQ(Render(t, r, f), kTesttab[r][f]) << r << "/" << f;
}

TEST(Calendar, DayNumbersAndTDateTime) {
  // 1996-05-04 is day 728783 (the format notes' check value); 1899-12-30 is TDateTime 0.
  const CivilDate d = CivilFromDayNumber(728783);
  EXPECT_EQ(d.year, 1996);
  EXPECT_EQ(d.month, 5u);
  EXPECT_EQ(d.day, 4u);
  // Day 1 is 0001-01-01, so there is no day 0; the last supported day is 9999-12-31.
  const CivilDate first = CivilFromDayNumber(1);
  EXPECT_EQ(first.year, 1);
  EXPECT_EQ(first.month, 1u);
  EXPECT_EQ(first.day, 1u);
  const CivilDate last = CivilFromDayNumber(kMaxDayNumber);
  EXPECT_EQ(last.year, 9999);
  EXPECT_EQ(last.month, 12u);
  EXPECT_EQ(last.day, 31u);
  // The two scales differ by a constant 693594 days: 728783 - 693594 = 35189, and 731376 - 693594
  // = 37782 in the timestamp below.
  EXPECT_DOUBLE_EQ(DayNumberToTDateTime(693594), 0.0);
  EXPECT_DOUBLE_EQ(DayNumberToTDateTime(728783), 35189.0);  // 1996-05-04 in TDateTime
  // 2003-06-10 11:11:11 (TypSammlung) = day 731376 + 40271000 ms; TDateTime 37782 + 40271/86400.
  EXPECT_DOUBLE_EQ(TimestampMsToTDateTime(731376.0 * 86400000.0 + 40271000.0), 37782.0 + 40271.0 / 86400.0);
  // Six hours are a quarter of a day; a time alone has no day part.
  EXPECT_DOUBLE_EQ(TimeMsToTDateTime(6 * 3600000), 0.25);
  // 1899-12-29 06:00 is -1.25: the day counts back, the time still adds.
  EXPECT_DOUBLE_EQ(TimestampMsToTDateTime(693593.0 * 86400000.0 + 6 * 3600000.0), -1.25);
  // The valid range is 1 to kMaxDayNumber with both ends included, so the values just outside are
  // tested, along with the bad date found in TypSammlung.
  EXPECT_FALSE(IsValidDayNumber(0));
  EXPECT_FALSE(IsValidDayNumber(-366));
  EXPECT_FALSE(IsValidDayNumber(kMaxDayNumber + 1));
}

}  // namespace
}  // namespace pmx::paradox
