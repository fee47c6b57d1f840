// The table storage over the Paradox reader, on tables written by the table writer.
#include "data/paradox_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "data/table.h"
#include "platform/ascii.h"
#include "runtime/format_settings.h"
#include "tests/support/temp_dir.h"
#include "tools/pxwriter/pxwriter.h"

namespace pmx::data {
namespace {

namespace fs = std::filesystem;
namespace px = pxwriter;
using testsupport::TempDir;

// Lines "0.125" to "719.125", each ending in CR LF: 10 of 7 bytes, 90 of 8 and 620 of 9, 6370
// bytes in all. That is far more than the Notes field can hold in the record, so reading it back
// needs the memo file.
const std::string kLongMemo = [] {
  std::string s;
  for (int i = 0; i < 720; ++i) s += std::to_string(i) + ".125\r\n";
  return s;
}();

// Every test gets a freshly written two-row table and an alias file in a folder of its own, so a
// test may truncate, patch or remove files without disturbing the others.
class ParadoxStorageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    px::TableSpec spec;
    spec.name = "Samples";
    spec.fields = {px::Long("Key"),        px::Short("Small"),
                   px::Alpha("Name", 12),  px::Number("Value"),
                   px::Logical("Flag"),    px::Date("Day"),
                   px::Time("At"),         px::Timestamp("Stamp"),
                   px::Memo("Notes", 20),  px::FormattedMemo("Rich", 11),
                   px::AutoInc("Counter"), px::Currency("Price")};
    // The index sorts by Day and then At, and the tests ask for it by name.
    spec.indexes.push_back({"DateTimeSort", {"Day", "At"}, false, px::IndexFault::None});
    // The first row gets the later day, so the index order is the reverse of the stored order and
    // a test can tell the two apart.
    const std::int32_t d1 = px::DayNumberOf(2016, 1, 27);
    const std::int32_t d2 = px::DayNumberOf(2015, 12, 31);
    // The first row fills every field. The second leaves six of them null but stores false in
    // Flag, so that null and false can be told apart.
    std::vector<px::Row> rows = {
        {std::int64_t{7}, std::int64_t{-3}, std::string("Köln"), 1234.5, true, px::DayNumber{d1},
         px::TimeMs{px::TimeMsOf(14, 5)}, px::TimestampMs{px::TimestampMsOf(d1, px::TimeMsOf(14, 5, 30))},
         std::string(kLongMemo), std::string("rich text"), std::int64_t{1}, 9.99},
        {std::int64_t{8}, px::Null{}, px::Null{}, px::Null{}, false, px::DayNumber{d2},
         px::TimeMs{px::TimeMsOf(23, 59, 59)}, px::Null{}, std::string("short"), px::Null{}, std::int64_t{2},
         px::Null{}},
    };
    px::WriteTable(dir.path(), spec, rows);
    // The stream is a temporary, closed at the end of the statement, so the alias file is complete
    // before storage() loads it.
    std::ofstream(dir.path() / "aliases.ini") << AliasRegistry::Format("PMX", dir.path().string());
  }

  // Reads the alias file anew on each call. Tests that call OpenTable on the returned temporary go
  // on using the row source after the storage is gone; tests with a TTable keep a named storage,
  // because the table is given its address.
  ParadoxStorage storage() const { return ParadoxStorage(AliasRegistry::Load(dir.path() / "aliases.ini")); }

  // Maps each field name to its position, which value() takes as its second argument.
  std::map<std::string, std::size_t> FieldIndex(const RowSource& src) const {
    std::map<std::string, std::size_t> out;
    for (std::size_t i = 0; i < src.fields().size(); ++i) out[src.fields()[i].name] = i;
    return out;
  }

  TempDir dir;
};

TEST_F(ParadoxStorageFixture, MapsFieldKindsAndSizes) {
  const auto src = storage().OpenTable("PMX", "Samples.DB", "");
  // In the order of spec.fields. The memo sizes are 10 less than declared: Notes 20 gives 10 and
  // Rich 11 gives 1.
  const std::vector<std::pair<StoredKind, int>> expected = {
      {StoredKind::Long, 4},          {StoredKind::Short, 2},     {StoredKind::Alpha, 12},
      {StoredKind::Number, 8},        {StoredKind::Logical, 1},   {StoredKind::Date, 4},
      {StoredKind::Time, 4},          {StoredKind::Timestamp, 8}, {StoredKind::Memo, 10},
      {StoredKind::FormattedMemo, 1}, {StoredKind::AutoInc, 4},   {StoredKind::Currency, 8}};
  ASSERT_EQ(src->fields().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(src->fields()[i].kind, expected[i].first) << src->fields()[i].name;
    // Sizes are compared for these three kinds only; for the others the number in the list is not
    // checked.
    if (src->fields()[i].kind == StoredKind::Alpha || src->fields()[i].kind == StoredKind::Memo ||
        src->fields()[i].kind == StoredKind::FormattedMemo) {
      EXPECT_EQ(src->fields()[i].size, expected[i].second) << src->fields()[i].name;
    }
  }
}

TEST_F(ParadoxStorageFixture, DecodesValuesIntoStoredValues) {
  const auto src = storage().OpenTable("pmx", "samples.db", "");  // names in any letter case
  auto f = FieldIndex(*src);
  ASSERT_EQ(src->rowCount(), 2U);
  EXPECT_EQ(src->value(0, f["Key"]).integer, 7);
  EXPECT_EQ(src->value(0, f["Small"]).integer, -3);
  EXPECT_EQ(src->value(0, f["Name"]).text, "Köln");
  EXPECT_EQ(src->value(0, f["Value"]).number, 1234.5);
  EXPECT_EQ(src->value(0, f["Flag"]).integer, 1);
  EXPECT_EQ(src->value(1, f["Flag"]).integer, 0);
  // A stored false has the integer 0 but must not read as null.
  EXPECT_FALSE(src->value(1, f["Flag"]).isNull);
  // 27 January 2016 is day 42396 counted from 30 December 1899.
  EXPECT_EQ(src->value(0, f["Day"]).number, 42396.0);
  // 31 December 2015 lies 27 days before 27 January 2016: 42396 - 27 = 42369.
  EXPECT_EQ(src->value(1, f["Day"]).number, 42369.0);
  // 14:05 is 845 minutes of the day's 1440, about 0.5868.
  EXPECT_DOUBLE_EQ(src->value(0, f["At"]).number, (14 * 60 + 5) / 1440.0);
  // The whole days and the fraction share one double, so the last bits may differ from this sum;
  // 1e-9 of a day is less than a tenth of a millisecond.
  EXPECT_NEAR(src->value(0, f["Stamp"]).number, 42396.0 + (14 * 3600 + 5 * 60 + 30) / 86400.0, 1e-9);
  EXPECT_EQ(src->value(0, f["Notes"]).text, kLongMemo);
  EXPECT_EQ(src->value(1, f["Notes"]).text, "short");
  EXPECT_EQ(src->value(0, f["Rich"]).text, "rich text");
  EXPECT_EQ(src->value(1, f["Counter"]).integer, 2);
  EXPECT_EQ(src->value(0, f["Price"]).number, 9.99);
  for (const char* empty : {"Small", "Name", "Value", "Stamp", "Rich", "Price"}) {
    // The field name is printed on failure, since the loop runs the same check for every null
    // field.
    EXPECT_TRUE(src->value(1, f[empty]).isNull) << empty;
  }
}

TEST_F(ParadoxStorageFixture, OpensInAnIndexOrder) {
  // The index was declared as DateTimeSort, so this also checks that its name is found in another
  // letter case.
  const auto src = storage().OpenTable("PMX", "Samples.DB", "datetimesort");
  auto f = FieldIndex(*src);
  EXPECT_EQ(src->value(0, f["Key"]).integer, 8);  // 31 December 2015 first
  EXPECT_EQ(src->value(1, f["Key"]).integer, 7);
}

TEST_F(ParadoxStorageFixture, FailuresNameWhatIsMissing) {
  // Each case breaks one part of the request, alias, table or index, and gives the piece of the
  // message that must name it.
  const struct {
    std::string alias, table, index, fragment;
  } cases[] = {
      {"NOPE", "Samples.DB", "", "alias \"NOPE\" is not defined"},
      {"PMX", "Missing.DB", "", "\"Missing.DB\": table not found in"},
      {"PMX", "Samples.DB", "NoSuchIndex", "NoSuchIndex"},
  };
  const ParadoxStorage s = storage();
  for (const auto& c : cases) {
    try {
      (void)s.OpenTable(c.alias, c.table, c.index);
      // ADD_FAILURE records the failure and goes on, so the remaining cases still run; FAIL would
      // leave the test here.
      ADD_FAILURE() << c.fragment;
    } catch (const StorageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
  // The alias is defined but has no PATH, so there is no folder to look in.
  const ParadoxStorage noPath(AliasRegistry::Parse("[PMX]\nTYPE=STANDARD\n", "x.ini"));
  EXPECT_THROW((void)noPath.OpenTable("PMX", "Samples.DB", ""), StorageError);
  // Here PATH is given but the folder does not exist, and the message must name that folder.
  const ParadoxStorage gone(
      AliasRegistry::Parse("[PMX]\nPATH=" + (dir.path() / "absent").string() + "\n", "x.ini"));
  try {
    (void)gone.OpenTable("PMX", "Samples.DB", "");
    FAIL();
  } catch (const StorageError& e) {
    EXPECT_NE(std::string(e.what()).find("absent"), std::string::npos) << e.what();
  }
}

TEST_F(ParadoxStorageFixture, ACorruptTableIsAStorageErrorNamingTheFile) {
  // Cuts the table file down to its first 100 bytes; the alias and the file name still resolve, so
  // the failure comes from the contents.
  fs::resize_file(dir.path() / "Samples.DB", 100);
  try {
    (void)storage().OpenTable("PMX", "Samples.DB", "");
    FAIL();
  } catch (const StorageError& e) {
    EXPECT_NE(std::string(e.what()).find("Samples.DB"), std::string::npos) << e.what();
  }
}

void PatchFile(const fs::path& file, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
  // Opening with both in and out keeps the existing contents; out alone would empty the file
  // before the patch.
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  for (std::uint8_t b : bytes) f.put(static_cast<char>(b));
}

TEST_F(ParadoxStorageFixture, DamageThatLeavesTheTableReadableComesAsFindings) {
  const ParadoxStorage s = storage();
  // The control run: the undamaged table gives no findings, so those further down come from the
  // damage. It is closed before its files are changed.
  TTable sound("TBL_Samples", "Samples.DB", "DateTimeSort");
  sound.SetStorage(&s);
  sound.AddField("Key", TFieldType::Integer);
  sound.Open();
  EXPECT_TRUE(sound.findings().empty());
  sound.Close();

  // The count is written as four bytes, low byte first.
  PatchFile(dir.path() / "Samples.DB", 0x06, {5, 0, 0, 0});  // the header counts 5 records, 2 are stored
  fs::resize_file(dir.path() / "Samples.XG0", 40);           // the index loses its header
  TTable table("TBL_Samples", "samples.db", "DateTimeSort");
  table.SetStorage(&s);
  TField& key = table.AddField("Key", TFieldType::Integer);
  table.Open();
  // The count comes from the records found in the data blocks, not from the patched header.
  EXPECT_EQ(table.RecordCount(), 2);
  EXPECT_EQ(key.AsInteger(), 7);  // stored order: the index cannot say its fields
  // ASSERT, because the lines below index findings 0 and 1 and must not run on a shorter list.
  ASSERT_EQ(table.findings().size(), 2u);
  // Windows' file names ignore letter case, and it names the file as it was asked for.
#ifdef _WIN32
  const auto asStored = [](const auto& name) { return platform::AsciiLower(fs::path(name).string()); };
#else
  // Takes a path or a string, since fs::path can be built from either; that lets the same helper
  // compare the paths and the message text.
  const auto asStored = [](const auto& name) { return fs::path(name).string(); };
#endif
  const TableFinding& count = table.findings()[0];
  EXPECT_EQ(count.kind, TableFinding::Kind::RecordCount);
  // The finding keeps the table name as the caller wrote it, while its path names the file on
  // disk.
  EXPECT_EQ(count.table, "samples.db");
  EXPECT_EQ(asStored(count.path), asStored(dir.path() / "Samples.DB"));
  EXPECT_EQ(asStored(count.text),
            asStored("Samples.DB: the header counts 5 records, the data blocks hold 2"));
  EXPECT_EQ(count.expected, 5u);
  EXPECT_EQ(count.found, 2u);
  const TableFinding& index = table.findings()[1];
  EXPECT_EQ(index.kind, TableFinding::Kind::Index);
  EXPECT_EQ(index.table, "samples.db");
  EXPECT_EQ(asStored(index.path), asStored(dir.path() / "Samples.XG0"));
  EXPECT_NE(index.text.find("DateTimeSort"), std::string::npos) << index.text;
  EXPECT_STREQ(TableFindingKindName(index.kind), "index");
  // Kept after closing, for whoever reports them.
  table.Close();
  EXPECT_EQ(table.findings().size(), 2u);
}

// A FIFO or a folder where the table is expected is refused at once, naming it; neither is
// mistaken for a missing table or a corrupt one.
TEST_F(ParadoxStorageFixture, OnlyARegularFileIsOpenedAsATable) {
  struct Case {
    const char* table;
    const char* kind;
  };
  fs::create_directory(dir.path() / "Folder.DB");
#ifdef _WIN32
  const Case cases[] = {{"Folder.DB", "a folder"}};  // no FIFO in a Windows folder
#else
  // mkfifo fails if the name already exists, so the real table has to go first.
  fs::remove(dir.path() / "Samples.DB");
  // Opening a FIFO for reading normally waits for a writer, so the storage has to look at the
  // file's type before opening it, or this test would hang.
  ASSERT_EQ(::mkfifo((dir.path() / "Samples.DB").c_str(), 0600), 0);
  const Case cases[] = {{"Samples.DB", "a FIFO"}, {"samples.db", "a FIFO"}, {"Folder.DB", "a folder"}};
#endif
  const ParadoxStorage s = storage();
  for (const auto& c : cases) {
    try {
      (void)s.OpenTable("PMX", c.table, "");
      ADD_FAILURE() << c.table << " opened";
    } catch (const CorruptTableError& e) {
      // This clause stands before the StorageError one so that a report of corruption fails the
      // test instead of being taken as an ordinary storage error.
      ADD_FAILURE() << "reported as corrupt: " << e.what();
    } catch (const StorageError& e) {
      // The message must give the name as it is on disk, so "samples.db" is expected to come back
      // as "Samples.DB". Comparing with a std::string compares the characters, not the pointers.
      const std::string name = c.table == std::string("Folder.DB") ? "Folder.DB" : "Samples.DB";
      EXPECT_NE(std::string(e.what()).find((dir.path() / name).string() + ": it is " + c.kind +
                                           ", not a regular file"),
                std::string::npos)
          << e.what();
    }
  }
  // The database folder check does not count them as tables.
  const auto missing = ParadoxStorage::MissingTables(dir.path());
  EXPECT_EQ(missing.size(), 5u);
}

TEST_F(ParadoxStorageFixture, OpeningAndFilteringNeedNoMemoFile) {
  const ParadoxStorage s = storage();
  TTable table("TBL_Samples", "Samples.DB");
  table.SetStorage(&s);
  TField& key = table.AddField("Key", TFieldType::Integer);
  TField& notes = table.AddField("Notes", TFieldType::Memo, 1);
  table.Open();
  // The memo file goes away after opening: only reading a memo needs it.
  fs::remove(dir.path() / "Samples.MB");
  // The filter names only Key, so choosing the matching record has no need of the memo text.
  table.SetFilter("Key = 8");
  table.SetFiltered(true);
  // No First() is called: turning the filter on has already moved the table to the matching
  // record.
  EXPECT_EQ(key.AsInteger(), 8);
  EXPECT_EQ(notes.AsString(), "short");  // held in the record itself
  // With filtering on, a new filter text takes effect at once and moves to the other record.
  table.SetFilter("Key = 7");
  EXPECT_EQ(key.AsInteger(), 7);
  // This row holds the 6370-byte memo, whose text was in the removed file. The error comes from
  // reading the memo, not from opening, filtering or moving to the record.
  EXPECT_THROW((void)notes.AsString(), StorageError);
}

TEST_F(ParadoxStorageFixture, ReadingChangesNothingInTheFolder) {
  // Maps each file name to its bytes and last write time, so a file added, removed or changed
  // shows up, and so does one rewritten with the same bytes.
  auto snapshot = [&] {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      files[e.path().filename().string()] = {bytes.str(), fs::last_write_time(e.path())};
    }
    return files;
  };
  const auto before = snapshot();
  {
    // The inner scope destroys the table and the storage before the second snapshot, so anything
    // written while closing would be caught too.
    const ParadoxStorage s = storage();
    TTable table("TBL_Samples", "Samples.DB", "DateTimeSort");
    table.SetStorage(&s);
    TField& notes = table.AddField("Notes", TFieldType::Memo, 1);
    table.Open();
    // Reading every memo brings the memo file into the check, next to the table and its index.
    for (table.First(); !table.Eof(); table.Next()) (void)notes.AsString();
  }
  EXPECT_EQ(snapshot(), before);
}

// A stored timestamp becomes a TDateTime whose whole part counts the days from 30 December 1899
// and whose fraction adds the time of day, before that day too (so -1.25 is 29 December 1899,
// 06:00, as the platform reads it back); a time of day is the fraction alone.
TEST(ParadoxStorageDateTime, TimestampsBeforeAndAfterTheZeroDay) {
  // Before the zero day the fraction is still the time of day but is written away from zero: 29
  // December at 06:00 is day -1 with 0.25, giving -1.25 and not -0.75. 28 December at 18:00 is day
  // -2 with 0.75, giving -2.75.
  const struct {
    unsigned month, day;
    int hour;
    double expected;
  } cases[] = {{12, 29, 6, -1.25}, {12, 30, 6, 0.25}, {12, 28, 18, -2.75}, {12, 31, 18, 1.75}};
  TempDir dir;
  px::TableSpec spec;
  spec.name = "Stamps";
  spec.fields = {px::Long("Key"), px::Timestamp("Stamp"), px::Time("At")};
  std::vector<px::Row> rows;
  for (const auto& c : cases) {
    // The key is the number of rows already added, 0 to 3, so row i of the table belongs to
    // cases[i].
    rows.push_back(
        {std::int64_t{static_cast<std::int64_t>(rows.size())},
         px::TimestampMs{px::TimestampMsOf(px::DayNumberOf(1899, c.month, c.day), px::TimeMsOf(c.hour, 0))},
         px::TimeMs{px::TimeMsOf(c.hour, 0)}});
  }
  px::WriteTable(dir.path(), spec, rows);
  // Opens straight from a folder, with no alias file; below, field 1 is Stamp and field 2 is At.
  const auto src = ParadoxStorage::OpenInDirectory(dir.path(), "Stamps.DB");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // Exact comparison works here because 06:00 and 18:00 are 0.25 and 0.75 of a day, which a
    // double holds exactly.
    EXPECT_EQ(src->value(i, 1).number, cases[i].expected);
    EXPECT_EQ(src->value(i, 2).number, cases[i].hour / 24.0);
    // Decodes the expected number back into its parts, so the encoding and the decoding must agree
    // on the sign rule.
    const DateTimeParts parts = DecodeDateTime(cases[i].expected);
    EXPECT_EQ(parts.year, 1899);
    EXPECT_EQ(parts.month, 12);
    EXPECT_EQ(parts.day, static_cast<int>(cases[i].day));
    EXPECT_EQ(parts.hour, cases[i].hour);
  }
}

// A table written by Paradox itself (copied: the samples stay untouched).
TEST(ParadoxStorageRealTable, BindsFiltersAndOrdersACustomerTable) {
  TempDir dir;
  for (const auto& e : fs::directory_iterator(fs::path(PMX_PARADOX_SAMPLES_DIR) / "customer")) {
    fs::copy_file(e.path(), dir.path() / e.path().filename());
  }
  const ParadoxStorage s(AliasRegistry::Parse("[PMX]\nPATH=" + dir.path().string() + "\n", "x.ini"));
  TTable table("TBL_Customer", "customer.db");
  table.SetStorage(&s);
  TField& no = table.AddField("CustNo", TFieldType::Integer);  // stored as an autoincrement
  TField& first = table.AddField("FirstName", TFieldType::Text, 60);
  table.AddField("City", TFieldType::Text, 15);
  TField& comments = table.AddField("Comments", TFieldType::Memo, 100);
  TField& entered = table.AddField("DateEntered", TFieldType::Date);
  table.Open();
  EXPECT_EQ(table.RecordCount(), 20);
  // The field was added with size 60, but the stored column has 51.
  EXPECT_EQ(first.Size(), 51);  // the shorter stored size
  EXPECT_EQ(no.AsInteger(), 1);
  EXPECT_EQ(first.AsString(), "Luke");
  // Compares only the first 32 characters, the length of this text; what follows in the memo is
  // not checked.
  EXPECT_EQ(comments.AsString().substr(0, 32), "Small comment (less 100 symbols)");
  EXPECT_EQ(entered.AsDateTime(), EncodeDateTime(1996, 2, 2));
  table.SetFilter("City = 'Santa Cruz'");
  table.SetFiltered(true);
  std::vector<int> numbers;
  for (table.First(); !table.Eof(); table.Next()) numbers.push_back(no.AsInteger());
  // The list is in stored order, so it checks both which records pass the filter and the order
  // Next() visits them in.
  EXPECT_EQ(numbers, (std::vector<int>{1, 3, 4, 5, 20}));
  // The filter compares text with regard to letter case, so this spelling matches no record and
  // the table counts as empty although it holds 20.
  table.SetFilter("City = 'santa cruz'");
  EXPECT_TRUE(table.IsEmpty());

  // A second table on the same storage and file while the first is still open; its order comes
  // from the index named City, and the first table's filter does not touch it.
  TTable byCity("TBL_Customer", "CUSTOMER.DB", "City");
  byCity.SetStorage(&s);
  TField& city2 = byCity.AddField("City", TFieldType::Text, 15);
  byCity.Open();
  std::string previous;
  for (byCity.First(); !byCity.Eof(); byCity.Next()) {
    // The empty starting value sorts before any city, so the first pass holds; equal neighbours
    // are allowed, as several customers share a city.
    EXPECT_LE(previous, city2.AsString());
    previous = city2.AsString();
  }
  // The last city in order. It also shows that the loop ran, since with no records previous would
  // still be empty.
  EXPECT_EQ(previous, "Soquel");
}

}  // namespace
}  // namespace pmx::data
