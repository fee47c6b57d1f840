// Corrupt, truncated and lying inputs: each gives a FormatError that names the file and the
// fault, never a crash, a hang or made-up rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "data/paradox/paradox.h"
#include "tests/data/paradox/support.h"

namespace pmx::paradox {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::GetLe16;
using test::PutLe16;
using test::PutLe32;

// CUSTOMER.DB: header 2048, blocks of 2048 bytes chained 1-2-3-4, five 394-byte records each;
// field 9 (Comments, M110) starts at record offset 280, its 10-byte pointer at 380.
constexpr std::size_t kHeader = 2048;
// Five such records fill 1970 of the 2042 bytes that follow a block's 6-byte header, so a full
// block still ends in 72 unused bytes.
constexpr std::size_t kRecord = 394;
// Block numbers start at 1, as they do in the chain links: Block(1) is 2048 and Block(4) is 8192,
// the 0x2000 quoted in the messages for a cut last block.
std::size_t Block(std::size_t b) { return kHeader + (b - 1) * 2048; }
// Valid for block 1 only, since rows are laid out from that block's start without following the
// chain. Row 1 begins at 2048 + 6 + 394 = 2448.
std::size_t Record(std::size_t row) { return Block(1) + 6 + row * kRecord; }  // rows 0..4
// The pointer starts with a little-endian 32-bit word whose low byte is the slot and whose upper
// bits give the block offset; the blob length follows at +4. Row 1's pointer is at 2448 + 380 =
// 2828.
std::size_t MemoPtr(std::size_t row) { return Record(row) + 380; }

struct DbCase {
  const char* name;
  std::function<void(Bytes&)> mutate;
  // Matched as a substring, so an entry can leave out the parts of the message it does not care
  // about.
  const char* fault;  // expected part of the message
};

// Half-open range, from included and to excluded. Nothing is bounds-checked, so to must not exceed
// b.size().
void Fill(Bytes& b, std::size_t from, std::size_t to, std::uint8_t v) {
  for (std::size_t i = from; i < to; ++i) b[i] = v;
}

// Each entry changes a fresh copy of the sound sample, so it must break one thing and leave
// earlier checks satisfied. Field descriptors are type and size byte pairs from 0x78: 0x78 + 2 * 5
// + 1 is the size of the sixth field, and setting it to 16 moves the sum from 394 to 395. The cut
// sizes follow from Block(4) = 8192: 8192 + 6 + 788 = 8986 and 8192 + 3 = 8195.
const DbCase kDbCases[] = {
    {"TooShortForAHeader", [](Bytes& b) { b.resize(50); }, "too short for a table header"},
    {"HeaderSizePastEnd", [](Bytes& b) { PutLe16(b, 0x02, 0xF000); },
     "header size 61440 runs past the end of the file"},
    {"HeaderSizeTooSmall", [](Bytes& b) { PutLe16(b, 0x02, 0x20); }, "header size 32 is too small"},
    {"BlockSizeCodeZero", [](Bytes& b) { b[0x05] = 0; }, "block size code 0 is outside 1..32"},
    {"BlockSizeCodeHuge", [](Bytes& b) { b[0x05] = 200; }, "block size code 200"},
    {"NoFields", [](Bytes& b) { PutLe16(b, 0x21, 0); }, "field count 0 is outside 1..255"},
    {"AbsurdFieldCount", [](Bytes& b) { PutLe16(b, 0x21, 0xFFFF); }, "field count 65535"},
    {"FieldCountLargerThanTheHeader", [](Bytes& b) { PutLe16(b, 0x21, 250); }, "field"},
    {"RecordSizeDisagrees", [](Bytes& b) { PutLe16(b, 0x00, 393); },
     "the field sizes add up to 394 bytes but the record size is 393"},
    {"FieldSizeDisagrees", [](Bytes& b) { b[0x78 + 2 * 5 + 1] = 16; }, "the field sizes add up to 395 bytes"},
    {"UnknownFieldType", [](Bytes& b) { b[0x78] = 0x42; }, "unknown type code 0x42"},
    {"ImpossibleFixedSize", [](Bytes& b) { b[0x78 + 1] = 5; }, "impossible size 5"},
    {"KeyLongerThanTheFields", [](Bytes& b) { PutLe16(b, 0x23, 11); },
     "key field count 11 exceeds the field count 10"},
    {"NotAParadoxVersion", [](Bytes& b) { b[0x39] = 2; }, "file version 2 is not a Paradox version"},
    {"PrimaryIndexGivenAsTable", [](Bytes& b) { b[0x04] = 1; }, "file type 1 is not expected here"},
    // Field names start after 0x78 + 2n + 4 + 4n + 261 (level 7, n = 10).
    {"UnterminatedNames", [](Bytes& b) { Fill(b, 0x78 + 20 + 4 + 40 + 261, kHeader, 'A'); },
     "is not terminated inside the header"},
    {"FirstBlockOutside", [](Bytes& b) { PutLe16(b, 0x0E, 999); },
     "data block 999 (first in the chain) lies outside the file, which holds 4 blocks"},
    {"ChainLoops", [](Bytes& b) { PutLe16(b, Block(3), 2); },
     "the data-block chain loops: block 3 leads back to block 2"},
    {"ChainToItself", [](Bytes& b) { PutLe16(b, Block(1), 1); }, "block 1 leads back to block 1"},
    {"NextBlockOutside", [](Bytes& b) { PutLe16(b, Block(2), 0xFFFF); },
     "data block 65535 (after block 2) lies outside the file"},
    {"AddDataSizeTooLarge", [](Bytes& b) { PutLe16(b, Block(1) + 4, 0x7FFF); },
     "does not fit records of 394 bytes"},
    {"AddDataSizeNotARecordMultiple", [](Bytes& b) { PutLe16(b, Block(1) + 4, 100); },
     "claims 100 bytes of records"},
    {"LastBlockCutShort", [](Bytes& b) { b.resize(Block(4) + 6 + 2 * kRecord); },
     "data block 4 at offset 0x2000 runs past the end of the file (8986 bytes)"},
    {"BlockHeaderCut", [](Bytes& b) { b.resize(Block(4) + 3); },
     "data block 4 at offset 0x2000 runs past the end of the file (8195 bytes)"},
    {"EncryptedMarker", [](Bytes& b) { PutLe32(b, 0x5C, 0x12345678); }, "the table is encrypted"},
};

class CorruptTable : public ::testing::TestWithParam<DbCase> {};

TEST_P(CorruptTable, GivesAFormatErrorNamingFileAndFault) {
  Bytes db = test::SampleBytes("customer/CUSTOMER.DB");
  GetParam().mutate(db);
  // FAIL leaves the test body when the damaged table opens. An exception of another type is not
  // caught here, and GoogleTest then reports it as a failure.
  try {
    const Table t = Table::FromBytes(ByteSource::FromMemory("CUSTOMER.DB", db));
    FAIL() << "opened, " << t.rowCount() << " rows";
  } catch (const FormatError& e) {
    const std::string what = e.what();
    // rfind with start position 0 can match only at the beginning, so this checks that the message
    // starts with the file name.
    EXPECT_EQ(what.rfind("CUSTOMER.DB: ", 0), 0u) << what;
    EXPECT_NE(what.find(GetParam().fault), std::string::npos) << what;
    EXPECT_EQ(e.file(), "CUSTOMER.DB");
    EXPECT_FALSE(e.field().empty());
  }
}

// GoogleTest builds the test names from these strings, so a new case needs a unique name made of
// letters and digits, without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Mutations, CorruptTable, ::testing::ValuesIn(kDbCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The parameterized cases register under the Mutations/ prefix, so this plain test can use the
// same suite name without a clash.
TEST(CorruptTable, ErrorCarriesTheOffset) {
  Bytes db = test::SampleBytes("customer/CUSTOMER.DB");
  PutLe16(db, Block(2) + 4, 0x7FFF);
  try {
    Table::FromBytes(ByteSource::FromMemory("CUSTOMER.DB", db));
    FAIL();
  } catch (const FormatError& e) {
    // The offset counts from the start of the file and points at the faulty field itself, not at
    // its block: 4096 + 4 = 4100.
    EXPECT_EQ(e.offset(), Block(2) + 4);
    EXPECT_EQ(e.field(), "addDataSize");
  }
}

// The rows come from following the chain 1-2-3-4, so false header counts must neither stop the
// open nor change the 20 rows.
TEST(LyingHeader, TheWalkIsTrustedOverTheCounts) {
  Bytes db = test::SampleBytes("customer/CUSTOMER.DB");
  PutLe32(db, 0x06, 0xFFFFFFFFu);  // numRecords
  PutLe16(db, 0x10, 7);            // lastBlock
  PutLe16(db, 0x0C, 60000);        // fileBlocks
  const Table t = Table::FromBytes(ByteSource::FromMemory("CUSTOMER.DB", db));
  EXPECT_EQ(t.rowCount(), 20u);
  // Three fields are altered but two warnings are expected. The first must quote the record count
  // 0xFFFFFFFF in decimal; ASSERT stops the test before an index into a shorter list.
  ASSERT_EQ(t.warnings().size(), 2u);
  EXPECT_NE(t.warnings()[0].find("4294967295"), std::string::npos);
}

// Header counts that disagree with the walk become typed findings naming the file; the counts
// the walk finds in CUSTOMER.DB are 20 rows in the 4 blocks 1-2-3-4.
struct CountCase {
  const char* name;
  std::function<void(Bytes&)> mutate;
  // Compared as a whole and in order, so a case that causes several findings must list them in the
  // order the reader reports them.
  std::vector<Finding> findings;
};

// The two closing numbers of a finding are the header's value and then the one found by the walk,
// also in LastBlock, where the text names them the other way round. UnreachableBlock gives no
// last-block finding because the shortened chain 1-2-4 still ends at block 4. Sound is the
// control: the untouched sample must produce no findings.
const CountCase kCountCases[] = {
    {"RecordCount",
     [](Bytes& b) { PutLe32(b, 0x06, 21); },
     {{Finding::Kind::RecordCount, "CUSTOMER.DB",
       "CUSTOMER.DB: the header counts 21 records, the data blocks hold 20", 21, 20}}},
    {"UsedBlocks",
     [](Bytes& b) { PutLe16(b, 0x0A, 5); },
     {{Finding::Kind::BlockChain, "CUSTOMER.DB",
       "CUSTOMER.DB: the header counts 5 data blocks in use, the chain from block 1 holds 4", 5, 4}}},
    {"LastBlock",
     [](Bytes& b) { PutLe16(b, 0x10, 3); },
     {{Finding::Kind::BlockChain, "CUSTOMER.DB",
       "CUSTOMER.DB: the data-block chain ends at block 4, the header says 3", 3, 4}}},
    // Block 3 is cut out of the chain (2 -> 4): its five rows are unreachable.
    {"UnreachableBlock",
     [](Bytes& b) { PutLe16(b, Block(2), 4); },
     {{Finding::Kind::RecordCount, "CUSTOMER.DB",
       "CUSTOMER.DB: the header counts 20 records, the data blocks hold 15", 20, 15},
      {Finding::Kind::BlockChain, "CUSTOMER.DB",
       "CUSTOMER.DB: the header counts 4 data blocks in use, the chain from block 1 holds 3", 4, 3}}},
    {"Sound", [](Bytes&) {}, {}},
};

class HeaderCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(HeaderCounts, DisagreementsAreFindings) {
  Bytes db = test::SampleBytes("customer/CUSTOMER.DB");
  GetParam().mutate(db);
  const Table t = Table::FromBytes(ByteSource::FromMemory("CUSTOMER.DB", db));
  EXPECT_EQ(t.findings(), GetParam().findings);
  // Each finding is among the warnings too.
  for (const Finding& f : t.findings()) {
    // Warnings carry the same text without the file name, so the prefix is cut off before the
    // search.
    const std::string fault = f.text.substr(std::string("CUSTOMER.DB: ").size());
    EXPECT_NE(std::find(t.warnings().begin(), t.warnings().end(), fault), t.warnings().end()) << fault;
  }
}

INSTANTIATE_TEST_SUITE_P(Mutations, HeaderCounts, ::testing::ValuesIn(kCountCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PartlyFilledBlocks, NeverReadPastTheLastRecord) {
  Bytes db = test::SampleBytes("customer/CUSTOMER.DB");
  // Block 2 loses its last two records (their stale bytes stay); block 3 becomes empty.
  PutLe16(db, Block(2) + 4, static_cast<std::uint16_t>(2 * kRecord));
  // The field holds the size of the records after the first, (n - 1) * 394: 788 means three
  // records, and an empty block needs -394, stored as 65142 in 16 bits. The blocks then hold 5 + 3
  // + 0 + 5 = 13 rows.
  PutLe16(db, Block(3) + 4, static_cast<std::uint16_t>(-static_cast<int>(kRecord)));
  const Table t = Table::FromBytes(ByteSource::FromMemory("CUSTOMER.DB", db));
  ASSERT_EQ(t.rowCount(), 13u);
  std::vector<std::int64_t> ids;
  for (std::size_t r = 0; r < t.rowCount(); ++r) ids.push_back(t.asInt(r, 0));
  // Ids 9 and 10 are still present as bytes in block 2, and 11 to 15 in block 3; seeing one of
  // them would mean the reader went past the count.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 16, 17, 18, 19, 20}));
  // An empty block stays a link in the chain; skipping it must not lose block 4 behind it.
  EXPECT_EQ(t.blockChain(), (std::vector<std::uint16_t>{1, 2, 3, 4}));
}

TEST(PartlyFilledBlocks, ShortLastBlockIsAccepted) {
  Bytes db = test::SampleBytes("customer/CUSTOMER.DB");
  // This cuts at 8192 + 6 + 1970 = 10168, 72 bytes before the block's nominal end at 10240. Only
  // unused space is missing, unlike LastBlockCutShort, where records are lost.
  db.resize(Block(4) + 6 + 5 * kRecord);  // the file ends right after the last record
  const Table t = Table::FromBytes(ByteSource::FromMemory("CUSTOMER.DB", db));
  EXPECT_EQ(t.rowCount(), 20u);
  EXPECT_EQ(t.asInt(19, 0), 20);
}

// Truncating a table anywhere gives either the error or, when nothing needed was cut, exactly
// the table as it was.
TEST(Truncation, EveryCutIsAnErrorOrTheWholeTable) {
  struct Sample {
    const char* path;
    // Distance between cuts. The steps are odd, so the cuts drift across block boundaries instead
    // of hitting the same place in each block.
    std::size_t step;
  };
  for (const Sample s : {Sample{"customer/CUSTOMER.DB", 37}, Sample{"testtab/testtab.DB", 13},
                         Sample{"typsammlung/TypSammlung.DB", 13}, Sample{"areacodes/AREACODES.DB", 211}}) {
    const Bytes full = test::SampleBytes(s.path);
    const Table whole = Table::FromBytes(ByteSource::FromMemory("T.DB", full));
    // Fixed cuts inside and around the header, where the steps do not reach. They are applied
    // without a size check, so a sample must be at least 0x100 bytes long.
    std::vector<std::size_t> cuts{0, 1, 0x57, 0x58, 0x77, 0x78, 0x100};
    for (std::size_t c = 0x100; c < full.size(); c += s.step) cuts.push_back(c);
    std::size_t errors = 0;
    for (std::size_t cut : cuts) {
      const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
      try {
        const Table t = Table::FromBytes(ByteSource::FromMemory("T.DB", part));
        // Checked before the cells, because the loops below use the same row numbers on both
        // tables.
        ASSERT_EQ(t.rowCount(), whole.rowCount()) << s.path << " cut at " << cut;
        for (std::size_t r = 0; r < t.rowCount(); ++r)
          for (std::size_t f = 0; f < t.fields().size(); ++f) {
            // Compares the stored cell bytes, so memo fields take part although no memo file is
            // supplied.
            ASSERT_TRUE(std::ranges::equal(t.raw(r, f), whole.raw(r, f))) << s.path << " cut at " << cut;
          }
      } catch (const FormatError& e) {
        ++errors;
        EXPECT_EQ(std::string(e.what()).rfind("T.DB: ", 0), 0u);
      }
    }
    // Keeps the test from passing on a reader that hardly ever complains: more than half of the
    // cuts must be refused.
    EXPECT_GT(errors, cuts.size() / 2) << s.path;
  }
}

struct MemoCase {
  const char* name;
  // Must be the row whose pointer or blob the mutation damages. Row 0 keeps its memo inline, row 1
  // uses slot 0x3F of the block at 0x1000, and row 3 has a single-blob block at 0x2000.
  std::size_t row;
  std::function<void(Bytes& db, Bytes& mb)> mutate;
  // The memo file, except when the memo lies inline in the record and the table itself is at
  // fault.
  const char* file;  // file named by the error
  const char* fault;
};

// In 0x0000103F the low byte 0x3F is the slot and 0x1000 the block, so adding 0x100 addresses
// 0x1100, where no block starts. Slot entries are 5 bytes each from offset 12 of the block, which
// puts slot 0x3F at 0x1000 + 12 + 315 = 4423. The inline case claims 200 bytes, while an M110
// field has 110 - 10 = 100 bytes of leader.
const MemoCase kMemoCases[] = {
    {"PointerPastTheEnd", 1, [](Bytes& db, Bytes&) { PutLe32(db, MemoPtr(1), 0x00100000u | 0x3F); },
     "CUSTOMER.MB", "points past the end of the file (65536 bytes)"},
    {"PointerIntoTheHeader", 1, [](Bytes& db, Bytes&) { PutLe32(db, MemoPtr(1), 0x0000003Fu); },
     "CUSTOMER.MB", "does not point at a memo block"},
    {"PointerOffAUnit", 1, [](Bytes& db, Bytes&) { PutLe32(db, MemoPtr(1), 0x0000103Fu + 0x100); },
     "CUSTOMER.MB", "does not point at a memo block"},
    {"SlotOutOfRange", 1, [](Bytes& db, Bytes&) { db[MemoPtr(1)] = 0x50; }, "CUSTOMER.MB", "slot 0x50"},
    {"LengthDisagreesWithSlot", 1, [](Bytes& db, Bytes&) { PutLe32(db, MemoPtr(1) + 4, 519); }, "CUSTOMER.MB",
     "the record says 519 bytes"},
    {"LengthDisagreesWithBlob", 3, [](Bytes& db, Bytes&) { PutLe32(db, MemoPtr(3) + 4, 56865); },
     "CUSTOMER.MB", "the record says 56865 bytes"},
    {"SingleBlobAddressedAsSlot", 3, [](Bytes& db, Bytes&) { db[MemoPtr(3)] = 0x01; }, "CUSTOMER.MB",
     "single-blob block at 0x2000 is addressed with slot"},
    {"FreeBlock", 1, [](Bytes&, Bytes& mb) { mb[0x1000] = 4; }, "CUSTOMER.MB", "block of type 4"},
    {"UnusedSlot", 1, [](Bytes&, Bytes& mb) { mb[0x1000 + 12 + 5 * 0x3F] = 0; }, "CUSTOMER.MB", "is unused"},
    {"SlotOutsideItsBlock", 1, [](Bytes&, Bytes& mb) { mb[0x1000 + 12 + 5 * 0x3F] = 0xFF; }, "CUSTOMER.MB",
     "lies outside its block's data area"},
    {"SlotWithImpossibleSize", 1, [](Bytes&, Bytes& mb) { mb[0x1000 + 12 + 5 * 0x3F + 4] = 17; },
     "CUSTOMER.MB", "impossible size"},
    {"BlobCutOff", 3, [](Bytes&, Bytes& mb) { mb.resize(0x3000); }, "CUSTOMER.MB",
     "runs past the end of the file (12288 bytes)"},
    {"InlineLongerThanLeader", 0, [](Bytes& db, Bytes&) { PutLe32(db, MemoPtr(0) + 4, 200); }, "CUSTOMER.DB",
     "claims 200 bytes in its 100-byte leader"},
};

class CorruptMemo : public ::testing::TestWithParam<MemoCase> {};

TEST_P(CorruptMemo, MemoReadGivesAFormatError) {
  Bytes db = test::SampleBytes("customer/CUSTOMER.DB");
  Bytes mb = test::SampleBytes("customer/CUSTOMER.MB");
  GetParam().mutate(db, mb);
  // Opened outside the try block on purpose: a damaged memo must not prevent the table from
  // opening, and the error is due only when the memo is read. The lambda holds its own copy of the
  // mutated bytes.
  const Table t = Table::FromBytes(ByteSource::FromMemory("CUSTOMER.DB", db),
                                   [mb] { return ByteSource::FromMemory("CUSTOMER.MB", mb); });
  try {
    (void)t.memoText(GetParam().row, 8);
    FAIL() << "memo read";
  } catch (const FormatError& e) {
    EXPECT_EQ(e.file(), GetParam().file);
    EXPECT_NE(std::string(e.what()).find(GetParam().fault), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Mutations, CorruptMemo, ::testing::ValuesIn(kMemoCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Truncation, MemoFileCutAnywhere) {
  const Bytes db = test::SampleBytes("customer/CUSTOMER.DB");
  const Bytes mbFull = test::SampleBytes("customer/CUSTOMER.MB");
  const Table whole = Table::FromBytes(ByteSource::FromMemory("CUSTOMER.DB", db),
                                       [mbFull] { return ByteSource::FromMemory("CUSTOMER.MB", mbFull); });
  // Starts with an empty memo file, and even then the table itself has to open, as that call is
  // not guarded.
  for (std::size_t cut = 0; cut < mbFull.size(); cut += 509) {
    const Bytes mb(mbFull.begin(), mbFull.begin() + static_cast<std::ptrdiff_t>(cut));
    const Table t = Table::FromBytes(ByteSource::FromMemory("CUSTOMER.DB", db),
                                     [mb] { return ByteSource::FromMemory("CUSTOMER.MB", mb); });
    for (std::size_t r = 0; r < t.rowCount(); ++r) {
      try {
        // A cut may leave some memos intact, so each row is judged alone: its bytes either equal
        // those from the full file or the read throws.
        EXPECT_EQ(t.blobBytes(r, 8), whole.blobBytes(r, 8)) << "cut at " << cut;
      } catch (const FormatError& e) {
        // The table bytes are untouched here, so the blame has to fall on the memo file.
        EXPECT_EQ(e.file(), "CUSTOMER.MB");
      }
    }
  }
}

}  // namespace
}  // namespace pmx::paradox
