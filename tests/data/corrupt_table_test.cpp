// Damaged copies of the real sample tables and of a generated analyzer database, opened through the
// storage and the data module: each either opens (with findings where the damage leaves the table
// readable) or gives a CorruptTableError naming the file, the structure and the offset; never
// another exception.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "data/data_module.h"
#include "data/paradox_storage.h"
#include "platform/ascii.h"
#include "tests/support/temp_dir.h"
#include "tools/demo-db/demo_db.h"

namespace pmx::data {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using testsupport::TempDir;

// Binary mode keeps the bytes exactly as stored; a text-mode stream could translate line ends on
// some platforms and shift the offsets the tests rely on.
Bytes ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Truncating matters for the cuts: a vector shortened with resize(50) must leave a file of 50
// bytes, not 50 new bytes in front of the old tail.
void WriteBytes(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
// Low byte first: the bytes 0x00 0x08 give 0x0800 = 2048. Nothing checks the range, so `at + 1`
// must lie inside `b`.
std::uint16_t Le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// The inverse of Le16: 999 (0x03E7) is stored as 0xE7 0x03. It changes two bytes in place and
// leaves the length alone, so `at + 1` must already exist.
void PutLe16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Offset of data block `n` (from 1) of a table file.
std::size_t BlockAt(const Bytes& b, std::size_t n) { return Le16(b, 0x02) + (n - 1) * b[0x05] * 1024u; }

// Flat copy of one folder. copy_file without options throws when the target exists, so `to` must
// not hold files of the same names.
void CopyFolder(const fs::path& from, const fs::path& to) {
  for (const auto& e : fs::directory_iterator(from)) {
    fs::copy_file(e.path(), to / e.path().filename());
    // copy_file takes over the permissions of its source; without write permission on the copies,
    // a read-only sample folder would make the mutations fail.
    fs::permissions(to / e.path().filename(), fs::perms::owner_read | fs::perms::owner_write);
  }
}

// What one open-and-read-everything gave.
struct Outcome {
  // Set as soon as the open returns. An error with opened == false comes from opening, one with
  // opened == true from reading a value later.
  bool opened = false;
  // Copied before the first value is read, so the findings stay available when reading fails
  // afterwards.
  std::vector<TableFinding> findings;
  std::optional<CorruptTableError> error;
  std::string other;  // any other exception: always a failure
};

// Folds each way the open and the reads can end into one Outcome, so the tests can judge it
// without handling exceptions. CorruptTableError is caught first; the handler for std::exception
// behind it then receives just the exceptions that count as failures.
Outcome OpenAndReadAll(const fs::path& dir, const std::string& table, const std::string& index) {
  Outcome o;
  try {
    const auto src = ParadoxStorage::OpenInDirectory(dir, table, index);
    o.opened = true;
    o.findings = src->findings();
    // The values are thrown away. Asking for each one matters because some damage, such as a
    // shortened memo file, may show up when a value is fetched and not at the open.
    for (std::size_t r = 0; r < src->rowCount(); ++r)
      for (std::size_t f = 0; f < src->fields().size(); ++f) (void)src->value(r, f);
  } catch (const CorruptTableError& e) {
    // The copy outlives the handler, so the tests can still ask it for file, field and offset.
    o.error = e;
  } catch (const std::exception& e) {
    // The type name goes in front of the message because the message alone may not tell which kind
    // of exception slipped through.
    o.other = std::string(typeid(e).name()) + ": " + e.what();
  }
  return o;
}

// One table to damage: the folder is copied whole, so the index and memo files beside the table
// come along.
struct Sample {
  const char* folder;
  const char* table;
  const char* index;  // empty: stored order
};
// Seven tables, four of them read through an index. The `memo` folder appears twice because it
// holds two tables, each with its own stem. Adding a row changes the minimum counts checked at the
// end of the mutation test, which contain the 7 as a literal.
const Sample kSamples[] = {
    {"customer", "CUSTOMER.DB", "City"},
    {"testtab", "testtab.DB", "TIMEINDEX"},
    {"areacodes", "AREACODES.DB", "ste"},
    {"fk4", "fk4.db", "reference"},
    {"memo", "memo.db", ""},
    {"memo", "fmemo.db", ""},
    {"typsammlung", "TypSammlung.DB", ""},
};

// The sibling of `table` with extension `ext` (letter case as found), or empty.
fs::path Sibling(const fs::path& dir, const std::string& table, const std::string& ext) {
  // The stem must match exactly, letter case included. This keeps memo.db and fmemo.db, which
  // share a folder, from picking up each other's memo file.
  const std::string stem = fs::path(table).stem().string();
  for (const auto& e : fs::directory_iterator(dir)) {
    // Just the extension found on disk is put into upper case, so `ext` has to be passed in upper
    // case with its dot: ".MB" finds both x.MB and x.mb.
    const std::string x = pmx::platform::AsciiUpper(e.path().extension().string());
    if (e.path().stem().string() == stem && x == ext) return e.path();
  }
  return {};
}

// Fails demands an error at the open with the exact file, field and offset. OpensWithFinding
// demands an open and a full read without error plus a finding of the given kind. Either accepts
// both results, leaving the checks that apply to all mutations.
enum class Expect { Fails, OpensWithFinding, Either };

// One kind of damage with its expected result. Which members count depends on `expect`: `field`
// and `offset` are compared for Fails, `finding` for OpensWithFinding, and the rest are fillers.
struct Mutation {
  const char* name;
  Expect expect;
  const char* field;  // Fails: the structure named in the error
  // Fails: the offset of the fault (may depend on the bytes); CorruptTableError::npos when none.
  std::function<std::uint64_t(const Bytes&)> offset;
  // Compared with each finding of the table until one matches; other kinds of findings may stand
  // beside it.
  TableFinding::Kind finding;  // OpensWithFinding
  // Without an index name the table is read in stored order, so damage to an index file could not
  // be expected to give a finding.
  bool needsIndex;             // applies only to a table read in an index's order
  bool needsMemo;              // applies only to a table with a memo file
  // Changes the files in `dir`; `db` is the table file.
  std::function<void(const fs::path& dir, const fs::path& db)> mutate;
};

// Turns an edit of the table's bytes into a `mutate` function: read the whole file, edit, write it
// back with its new length. The edit is captured by value because the lambda passed in is a
// temporary, while the returned function lives on in kMutations.
std::function<void(const fs::path&, const fs::path&)> OnDb(std::function<void(Bytes&)> f) {
  return [f](const fs::path&, const fs::path& db) {
    Bytes b = ReadBytes(db);
    f(b);
    WriteBytes(db, b);
  };
}
// For faults at a fixed place in the header, where the table's bytes do not matter. Faults in a
// data block compute their offset from the bytes instead, because the header size and the first
// block differ between tables.
std::function<std::uint64_t(const Bytes&)> At(std::uint64_t offset) {
  return [offset](const Bytes&) { return offset; };
}
constexpr std::uint64_t npos = CorruptTableError::npos;
// A filler, but also the real kind RecordCount. A row that expects OpensWithFinding has to name
// its kind explicitly, or it would silently ask for a record count finding.
constexpr auto kNone = TableFinding::Kind::RecordCount;

// The edits use these places: 0x02 holds the header size, 0x05 the block size in units of 1024
// bytes, 0x0E the first and 0x10 the last block of the chain. With a header of 2048 and a size
// code of 2, block 3 starts at 2048 + 2 * 2 * 1024 = 6144. A block begins with a header of 6 bytes
// whose first two name the next block: writing the block's own number there makes the loop, and a
// cut 3 bytes in leaves half of that header.
const Mutation kMutations[] = {
    {"BlockSizeCodeZero", Expect::Fails, "maxTableSize", At(0x05), kNone, false, false,
     OnDb([](Bytes& b) { b[0x05] = 0; })},
    {"NotAParadoxVersion", Expect::Fails, "fileVersionID", At(0x39), kNone, false, false,
     OnDb([](Bytes& b) { b[0x39] = 2; })},
    {"NoFields", Expect::Fails, "numFields", At(0x21), kNone, false, false,
     OnDb([](Bytes& b) { PutLe16(b, 0x21, 0); })},
    {"RecordSizeOneShort", Expect::Fails, "recordSize", At(0x00), kNone, false, false,
     OnDb([](Bytes& b) { PutLe16(b, 0x00, static_cast<std::uint16_t>(Le16(b, 0x00) - 1)); })},
    {"CutInsideTheFixedHeader", Expect::Fails, "header", At(0), kNone, false, false,
     OnDb([](Bytes& b) { b.resize(50); })},
    {"FirstBlockOutsideTheFile", Expect::Fails, "data block", At(npos), kNone, false, false,
     OnDb([](Bytes& b) { PutLe16(b, 0x0E, 999); })},
    {"ChainLoopsOnItsFirstBlock", Expect::Fails, "data block", At(npos), kNone, false, false,
     OnDb([](Bytes& b) { PutLe16(b, BlockAt(b, Le16(b, 0x0E)), Le16(b, 0x0E)); })},
    {"CutInsideTheFirstBlockHeader", Expect::Fails, "data block",
     [](const Bytes& b) { return std::uint64_t{BlockAt(b, Le16(b, 0x0E))}; }, kNone, false, false,
     OnDb([](Bytes& b) { b.resize(BlockAt(b, Le16(b, 0x0E)) + 3); })},
    {"HeaderCountsOneRecordMore", Expect::OpensWithFinding, "", At(npos), TableFinding::Kind::RecordCount,
     false, false, OnDb([](Bytes& b) { ++b[0x06]; })},
    {"HeaderEndsTheChainElsewhere", Expect::OpensWithFinding, "", At(npos), TableFinding::Kind::BlockChain,
     false, false, OnDb([](Bytes& b) { PutLe16(b, 0x10, 77); })},
    {"RecordsOverwritten", Expect::Either, "", At(npos), kNone, false, false, OnDb([](Bytes& b) {
       // Overwrites up to three records and spares the 6-byte block header, so the chain stays
       // intact. With records of 20 bytes that is 60 bytes of 0xFF from first + 6; the test on
       // b.size() stops at the end of a short file.
       const std::size_t first = BlockAt(b, Le16(b, 0x0E));
       for (std::size_t i = first + 6; i < b.size() && i < first + 6 + 3u * Le16(b, 0x00); ++i) b[i] = 0xFF;
     })},
    {"IndexFileCutInItsHeader", Expect::OpensWithFinding, "", At(npos), TableFinding::Kind::Index, true,
     false,
     [](const fs::path& dir, const fs::path& db) {
       // All files of the table whose extension starts with .X are cut, so the row need not know
       // which of them holds the index named in the sample. A .PX file does not match and stays
       // whole.
       for (const auto& e : fs::directory_iterator(dir))
         if (e.path().stem() == db.stem() && (e.path().extension().string().substr(0, 2) == ".X" ||
                                              e.path().extension().string().substr(0, 2) == ".x"))
           fs::resize_file(e.path(), 40);
     }},
    {"IndexEntriesOverwritten", Expect::OpensWithFinding, "", At(npos), TableFinding::Kind::Index, true,
     false,
     [](const fs::path& dir, const fs::path& db) {
       for (const auto& e : fs::directory_iterator(dir)) {
         const std::string x = e.path().extension().string();
         // Skips the table itself, its other companions and the files of other tables in the
         // folder.
         if (e.path().stem() != db.stem() || (x.substr(0, 2) != ".X" && x.substr(0, 2) != ".x")) continue;
         Bytes b = ReadBytes(e.path());
         // Starts behind the index file's own header, whose size stands at 0x02 as in a table. The
         // header stays readable, so the damage has to be noticed in the entries.
         for (std::size_t i = Le16(b, 0x02); i < b.size(); ++i) b[i] = 0xFF;
         WriteBytes(e.path(), b);
       }
     }},
    {"MemoFileCut", Expect::Either, "", At(npos), kNone, false, true,
     [](const fs::path& dir, const fs::path& db) {
       // Needs a memo file to exist, which needsMemo ensures: Sibling would otherwise return an
       // empty path and resize_file would throw inside the test.
       fs::resize_file(Sibling(dir, db.filename().string(), ".MB"), 4096 + 20);
     }},
    {"MemoFileMissing", Expect::Either, "", At(npos), kNone, false, true,
     [](const fs::path& dir, const fs::path& db) {
       // Looked up through Sibling because the letter case of the extension differs between
       // samples.
       fs::remove(Sibling(dir, db.filename().string(), ".MB"));
     }},
};

TEST(CorruptSampleTables, OpenCleanlyWithFindingsOrGiveACorruptTableError) {
  const fs::path samples(PMX_PARADOX_SAMPLES_DIR);
  // The eight rows that expect Fails, on seven tables, give 56 failures. The check after the loops
  // asks for more than 7 * 8, so at least one has to come from an Either row.
  int failures = 0, withFindings = 0;
  for (const Sample& s : kSamples) {
    for (const Mutation& m : kMutations) {
      // A new folder for each pair of table and mutation, so damage does not add up.
      TempDir dir;
      CopyFolder(samples / s.folder, dir.path());
      const fs::path db = dir.path() / s.table;
      const bool hasMemo = !Sibling(dir.path(), s.table, ".MB").empty();
      // Leaves out pairs that cannot apply, before anything is damaged or counted.
      if ((m.needsIndex && *s.index == '\0') || (m.needsMemo && !hasMemo)) continue;
      SCOPED_TRACE(std::string(s.table) + " / " + m.name);
      // Taken before the damage: the expected offsets are computed from intact bytes, since the
      // mutation may have overwritten or cut off the very values BlockAt needs.
      const Bytes original = ReadBytes(db);
      m.mutate(dir.path(), db);
      const Outcome o = OpenAndReadAll(dir.path(), s.table, s.index);
      // Holds for each mutation, Either included: a plain std::exception is not an accepted
      // result.
      EXPECT_EQ(o.other, "");
      if (o.error) {
        ++failures;
        EXPECT_NE(std::string(o.error->what()).find(o.error->file().filename().string()), std::string::npos)
            << o.error->what();
        // The error may name a companion such as the memo file, so here just the folder is
        // compared. The Fails branch below asks for the table itself.
        EXPECT_EQ(o.error->file().parent_path(), dir.path());
      }
      if (!o.findings.empty()) ++withFindings;
      switch (m.expect) {
        case Expect::Fails:
          // ASSERT and not EXPECT, because the lines below dereference the optional. A miss ends
          // the whole test, so later pairs are not run.
          ASSERT_TRUE(o.error.has_value());
          // The fault must be noticed while opening, before a caller holds a table.
          EXPECT_FALSE(o.opened);
          EXPECT_EQ(o.error->file(), db);
          EXPECT_EQ(o.error->field(), m.field) << o.error->what();
          EXPECT_EQ(o.error->offset(), m.offset(original)) << o.error->what();
          // The open error keeps the text the front ends show: the fault, then the path.
          EXPECT_NE(std::string(o.error->what()).find(" (" + db.string() + ")"), std::string::npos);
          break;
        case Expect::OpensWithFinding: {
          // The streamed text is evaluated when the expectation fails, that is, exactly when there
          // is an error to dereference.
          EXPECT_FALSE(o.error.has_value()) << o.error->what();
          EXPECT_TRUE(o.opened);
          bool kind = false;
          for (const TableFinding& f : o.findings) kind = kind || f.kind == m.finding;
          EXPECT_TRUE(kind) << o.findings.size() << " findings";
          break;
        }
        case Expect::Either:
          break;
      }
    }
  }
  // The Either cases do damage something: some of them fail.
  EXPECT_GT(failures, 7 * 8);
  // Two rows damage the header of all seven tables, which gives 14. The two index rows add 2 * 4 =
  // 8, so 22 are expected, and a count of 14 would mean the index findings are missing.
  EXPECT_GT(withFindings, 7 * 2);
}

TEST(CorruptSampleTables, EncryptedTableIsACorruptTableErrorAtItsHeader) {
  // No byte is changed here: the sample is encrypted as it stands, and that is reported through
  // the same error type as damage, under the structure name "encryption".
  TempDir dir;
  CopyFolder(fs::path(PMX_PARADOX_SAMPLES_DIR) / "encrypted", dir.path());
  const Outcome o = OpenAndReadAll(dir.path(), "encrypted.db", "");
  EXPECT_EQ(o.other, "");
  ASSERT_TRUE(o.error.has_value());
  EXPECT_EQ(o.error->field(), "encryption");
  EXPECT_EQ(o.error->file(), dir.path() / "encrypted.db");
}

// Every byte of a table's header start and first records, set to 0x00 and to 0xFF in turn.
TEST(CorruptSampleTables, EveryByteOfHeaderAndFirstRecordsGivesNothingElse) {
  const fs::path samples(PMX_PARADOX_SAMPLES_DIR);
  for (const Sample& s : kSamples) {
    // One folder serves all probes of a table. Each probe rewrites the table file from `original`,
    // so exactly one byte differs at a time.
    TempDir dir;
    CopyFolder(samples / s.folder, dir.path());
    const fs::path db = dir.path() / s.table;
    const Bytes original = ReadBytes(db);
    std::vector<std::size_t> offsets;
    // The first 128 bytes of the header, then up to 48 bytes from the first data block: its 6-byte
    // header and 42 bytes of records. That makes at most 176 * 2 = 352 probes per table.
    for (std::size_t i = 0; i < 0x80; ++i) offsets.push_back(i);
    const std::size_t first = BlockAt(original, Le16(original, 0x0E));
    for (std::size_t i = first; i < first + 48 && i < original.size(); ++i) offsets.push_back(i);
    for (std::size_t off : offsets) {
      for (std::uint8_t v : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        Bytes b = original;
        // The byte already has this value, so the file would be undamaged and the slow open and
        // read would test nothing new.
        if (b[off] == v) continue;
        b[off] = v;
        WriteBytes(db, b);
        const Outcome o = OpenAndReadAll(dir.path(), s.table, s.index);
        // Opening with or without findings and a CorruptTableError are all accepted; any other
        // exception stops the test. int{v} prints the value as a number, not as a character.
        ASSERT_EQ(o.other, "") << s.table << " byte " << off << " = " << int{v};
      }
    }
  }
}

// ---- A generated analyzer database through the data module --------------------------------------

class CorruptDatabase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Generated once for the suite because each test works on its own copy. The master must stay
    // unchanged, or later tests would start from damaged tables.
    master_ = new TempDir;
    demodb::WriteDemoDatabase(master_->path());
  }
  static void TearDownTestSuite() { delete master_; }
  void SetUp() override { Fresh(); }
  // A fresh copy with its alias file.
  void Fresh() {
    // Emptied first because CopyFolder fails on files that already exist.
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove(e.path());
    CopyFolder(master_->path(), dir_.path());
    // Written after the copy so that the alias points at this folder and not at the master, and
    // before the storage, which loads it.
    demodb::WriteAliasFile(dir_.path() / "aliases.ini", dir_.path());
    storage_ = std::make_unique<ParadoxStorage>(AliasRegistry::Load(dir_.path() / "aliases.ini"));
  }
  // Edits one file of the copy by name. Call it before the table is opened, so that the damage is
  // there when the file is first read.
  void Patch(const std::string& file, const std::function<void(Bytes&)>& f) {
    Bytes b = ReadBytes(dir_.path() / file);
    f(b);
    WriteBytes(dir_.path() / file, b);
  }
  // Every field of every record of the open tables, as text.
  static void ReadEverything(TDM& dm) {
    for (TTable* t : dm.tables()) {
      // Closed tables are passed over. TBL_Mean is closed after creation, so a test that wants it
      // read must open it first.
      if (!t->Active()) continue;
      for (t->First(); !t->Eof(); t->Next())
        for (const auto& f : t->Fields()) (void)f->AsString();
    }
  }

  static TempDir* master_;
  TempDir dir_;
  // Declared after dir_, so it is destroyed before the folder object.
  std::unique_ptr<ParadoxStorage> storage_;
};
TempDir* CorruptDatabase::master_ = nullptr;

// Each case hits a table that the TDM constructor opens, so creation itself must throw.
// Engines.DB, for example, gets the value 1 at byte 4 of its first block's header, and the error
// must give that place as the block's offset + 4.
TEST_F(CorruptDatabase, ADamagedTableStopsTheDataModuleWithTheFileFieldAndOffset) {
  const struct {
    const char* file;
    std::function<void(Bytes&)> mutate;
    const char* field;
    std::function<std::uint64_t(const Bytes&)> offset;
  } cases[] = {
      {"EngineTypes.DB", [](Bytes& b) { b[0x05] = 0; }, "maxTableSize", At(0x05)},
      {"General.DB", [](Bytes& b) { b[0x78] = 0x42; }, "field type", At(0x78)},
      {"MeasData.DB", [](Bytes& b) { b.resize(BlockAt(b, Le16(b, 0x0E)) + 3); }, "data block",
       [](const Bytes& b) { return std::uint64_t{BlockAt(b, Le16(b, 0x0E))}; }},
      {"Engines.DB", [](Bytes& b) { PutLe16(b, BlockAt(b, Le16(b, 0x0E)) + 4, 1); }, "addDataSize",
       [](const Bytes& b) { return std::uint64_t{BlockAt(b, Le16(b, 0x0E)) + 4}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Again for each case, although SetUp has already run: the damage of the previous case would
    // otherwise stop the module first.
    Fresh();
    const Bytes original = ReadBytes(dir_.path() / c.file);
    Patch(c.file, c.mutate);
    try {
      TDM dm(*storage_);
      ADD_FAILURE() << "the data module was created";
    } catch (const CorruptTableError& e) {
      EXPECT_EQ(e.file(), dir_.path() / c.file);
      EXPECT_EQ(e.field(), c.field) << e.what();
      EXPECT_EQ(e.offset(), c.offset(original)) << e.what();
      // rfind with start 0 returns 0 just when the text begins with the prefix, here
      // "EngineTypes.DB: " and so on. At this level the message starts with the file name.
      EXPECT_EQ(std::string(e.what()).rfind(std::string(c.file) + ": ", 0), 0u) << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "another error: " << e.what();
    }
  }
}

TEST_F(CorruptDatabase, ADamagedMemoFileFailsOnlyWhenAMemoIsRead) {
  fs::resize_file(dir_.path() / "MeasData.MB", 4096 + 20);
  // Outside the try block on purpose: creating the module must succeed with the shortened memo
  // file, and a throw here fails the test.
  TDM dm(*storage_);
  try {
    ReadEverything(dm);
    // Reached when no read failed, which would mean that cut memos were returned as if they were
    // whole.
    FAIL() << "every memo was read";
  } catch (const CorruptTableError& e) {
    EXPECT_EQ(e.file(), dir_.path() / "MeasData.MB");
    EXPECT_NE(std::string(e.what()).find("MeasData.MB"), std::string::npos) << e.what();
    EXPECT_NE(e.offset(), CorruptTableError::npos);
  }
}

TEST_F(CorruptDatabase, DamageThatLeavesTheTablesReadableOpensWithFindings) {
  Patch("MeanData.XG0", [](Bytes& b) {
    // Spares the header of the index file, as in the mutation table above.
    for (std::size_t i = Le16(b, 0x02); i < b.size(); ++i) b[i] = 0xFF;
  });
  // Changes the low byte of the record count. The generated table holds one record, so the finding
  // reports 9 expected against 1 found.
  Patch("General.DB", [](Bytes& b) { b[0x06] = 9; });
  TDM dm(*storage_);
  // The module leaves this table closed, so its index is not looked at until now.
  dm.TBL_Mean->Open();
  ReadEverything(dm);
  const std::vector<TableFinding> found = dm.findings();
  // The order follows the module's list of tables, not the order of opening: MeanData.DB comes
  // first although General.DB was opened earlier, by the constructor.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].kind, TableFinding::Kind::Index);
  EXPECT_EQ(found[0].path, dir_.path() / "MeanData.XG0");
  EXPECT_EQ(found[1].kind, TableFinding::Kind::RecordCount);
  EXPECT_EQ(found[1].table, "General.DB");
  EXPECT_EQ(found[1].expected, 9u);
  EXPECT_EQ(found[1].found, 1u);
}

}  // namespace
}  // namespace pmx::data
