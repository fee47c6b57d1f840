// Tables that pxlib WRITES (memo and formatted-memo values in both kinds of .MB block, many rows,
// negatives, NULLs) must read back through our reader with the values put in.
//
// pxlib's write path that works in 0.6.8: PX_create_file, then PX_set_blob_file on a NEW .MB,
// then PX_insert_record. Its .MB is not padded to 4096 at the end and its type-3 blocks have zero
// bytes where the database engine writes unknown non-zero ones; the reader must accept both.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/paradox/paradox.h"
#include "tests/pxlib/pxlib_doc.h"
#include "tests/support/temp_dir.h"

namespace px = pmx::paradox;
using pmx::pxlibtest::PxDoc;
using pmx::testsupport::TempDir;

namespace {

char* PxStrdup(pxdoc_t* doc, const std::string& s) {
  auto* p = static_cast<char*>(doc->malloc(doc, s.size() + 1, "test"));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// A value to insert through pxlib: NULL, a long, a double or bytes.
struct In {
  enum Kind { Null, Long, Double, Bytes } kind = Null;
  long l = 0;
  double d = 0;
  std::string s;
  static In null() { return {}; }
  static In lng(long v) { return {Long, v, 0, {}}; }
  static In dbl(double v) { return {Double, 0, v, {}}; }
  static In bytes(std::string v) { return {Bytes, 0, 0, std::move(v)}; }
};

struct PxField {
  std::string name;
  char type;
  int len;
  int decimals = 0;
};

// Writes a non-keyed table with pxlib. Memory handed to pxlib comes from its own allocator.
void WriteWithPxlib(const std::string& db, const std::string& mb, const std::vector<PxField>& fields,
                    const std::vector<std::vector<In>>& rows) {
  PxDoc px;
  pxdoc_t* doc = px.get();
  const int n = static_cast<int>(fields.size());
  auto* pf = static_cast<pxfield_t*>(doc->malloc(doc, sizeof(pxfield_t) * fields.size(), "test"));
  for (int i = 0; i < n; ++i) {
    const auto& f = fields[static_cast<std::size_t>(i)];
    pf[i].px_fname = PxStrdup(doc, f.name);
    pf[i].px_ftype = f.type;
    pf[i].px_flen = f.len;
    pf[i].px_fdc = f.decimals;
  }
  ASSERT_GE(PX_create_file(doc, pf, n, db.c_str(), pxfFileTypNonIndexDB), 0) << px.lastError();
  px.MarkOpen();
  PX_set_parameter(doc, "tablename", "PXW");
  PX_set_value(doc, "codepage", 1252);
  if (!mb.empty()) {
    // Only ever on a file that does not exist yet: on an existing .MB this call aborts 0.6.8.
    ASSERT_FALSE(std::filesystem::exists(mb));
    ASSERT_GE(PX_set_blob_file(doc, mb.c_str()), 0) << px.lastError();
  }
  for (const auto& row : rows) {
    std::vector<pxval_t> vals(fields.size());
    std::vector<pxval_t*> ptrs(fields.size());
    std::vector<std::string> keep(fields.size());
    for (int i = 0; i < n; ++i) {
      const auto& in = row[static_cast<std::size_t>(i)];
      pxval_t& v = vals[static_cast<std::size_t>(i)];
      std::memset(&v, 0, sizeof v);
      v.type = fields[static_cast<std::size_t>(i)].type;
      v.isnull = in.kind == In::Null ? 1 : 0;
      if (in.kind == In::Long) v.value.lval = in.l;
      if (in.kind == In::Double) v.value.dval = in.d;
      if (in.kind == In::Bytes) {
        keep[static_cast<std::size_t>(i)] = in.s;
        v.value.str.val = keep[static_cast<std::size_t>(i)].data();
        v.value.str.len = static_cast<int>(in.s.size());
      }
      ptrs[static_cast<std::size_t>(i)] = &v;
    }
    ASSERT_GE(PX_insert_record(doc, ptrs.data()), 0) << px.lastError();
  }
}

// Block types found in an .MB by walking its 4096-byte units (to prove which kinds were used).
std::vector<int> MbBlockTypes(const std::vector<std::uint8_t>& mb) {
  std::vector<int> types;
  for (std::size_t off = 0; off + 3 <= mb.size();) {
    types.push_back(mb[off]);
    const std::size_t units = mb[off + 1] | (mb[off + 2] << 8);
    off += 4096 * (units ? units : 1);
  }
  return types;
}

std::string RepeatText(const std::string& unit, std::size_t length) {
  std::string s;
  while (s.size() < length) s += unit;
  s.resize(length);
  return s;
}

TEST(ReaderReadsPxlib, MemosInBothBlockKindsAndScalars) {
  TempDir dir;
  const std::string small = RepeatText("small memo value, ", 100);                           // type-3 block
  const std::string large = RepeatText("A large memo line with text 0123456789\r\n", 5000);  // type-2
  const std::string tiny = "tiny";                                                           // in the leader
  const std::string fmt = RepeatText("formatted ", 300);
  const std::string umlautMemo =
      "M\xE4rz \xFC"
      "ber Stra\xDF"
      "e, " +
      RepeatText("x", 60);  // cp1252
  const std::vector<PxField> fields = {{"Id", pxfLong, 4},          {"Name", pxfAlpha, 20},
                                       {"Value", pxfNumber, 8},     {"Notes", pxfMemoBLOb, 20},
                                       {"Fmt", pxfFmtMemoBLOb, 10}, {"Day", pxfDate, 4},
                                       {"Flag", pxfLogical, 1}};
  struct Expect {
    long id;
    std::optional<std::string> name;
    std::optional<double> value;
    std::optional<std::string> notes;  // memo bytes as stored (cp1252)
    std::optional<std::string> fmt;
    std::optional<long> day;
    std::optional<bool> flag;
  };
  const std::vector<Expect> expected = {
      {1, "first", 1.25, small, fmt, 728783, true},
      {2, "second", -200.0, large, std::nullopt, 1, false},
      {3, std::nullopt, std::nullopt, tiny, small, std::nullopt, std::nullopt},
      {-4,
       "G\xFC"
       "nther",
       -0.5, umlautMemo, large, 3652059, true},
      {5, "none", 0.0, std::nullopt, std::nullopt, 738945, false},
  };
  std::vector<std::vector<In>> rows;
  for (const auto& e : expected) {
    rows.push_back({In::lng(e.id), e.name ? In::bytes(*e.name) : In::null(),
                    e.value ? In::dbl(*e.value) : In::null(), e.notes ? In::bytes(*e.notes) : In::null(),
                    e.fmt ? In::bytes(*e.fmt) : In::null(), e.day ? In::lng(*e.day) : In::null(),
                    e.flag ? In::lng(*e.flag ? 1 : 0) : In::null()});
  }
  WriteWithPxlib((dir / "PXW.DB").string(), (dir / "PXW.MB").string(), fields, rows);

  // What pxlib produced: both sub-allocated (3) and single-blob (2) blocks, last unit short.
  const std::string mbFile = pmx::testsupport::ReadFile(dir / "PXW.MB");
  const std::vector<std::uint8_t> mbBytes(mbFile.begin(), mbFile.end());
  const auto types = MbBlockTypes(mbBytes);
  EXPECT_NE(std::find(types.begin(), types.end(), 3), types.end()) << "no type-3 block written";
  EXPECT_NE(std::find(types.begin(), types.end(), 2), types.end()) << "no type-2 block written";
  EXPECT_NE(mbBytes.size() % 4096, 0u) << "pxlib leaves the last unit short; the reader must cope";

  const px::Table t = px::Table::Open((dir / "PXW.DB").string());
  ASSERT_EQ(t.rowCount(), expected.size());
  ASSERT_EQ(t.fields().size(), fields.size());
  for (std::size_t r = 0; r < expected.size(); ++r) {
    const auto& e = expected[r];
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(t.asInt(r, 0), e.id);
    EXPECT_EQ(t.isNull(r, 1), !e.name);
    if (e.name) {
      EXPECT_EQ(t.text(r, 1),
                t.DecodeText({reinterpret_cast<const std::uint8_t*>(e.name->data()), e.name->size()}));
    }
    EXPECT_EQ(t.isNull(r, 2), !e.value);
    if (e.value) {
      EXPECT_EQ(t.asDouble(r, 2), *e.value);
    }
    EXPECT_EQ(t.isNull(r, 3), !e.notes);
    if (e.notes) {
      const auto bytes = t.blobBytes(r, 3);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), *e.notes);
      EXPECT_EQ(t.blobLength(r, 3), e.notes->size());
    }
    EXPECT_EQ(t.isNull(r, 4), !e.fmt);
    if (e.fmt) {
      const auto bytes = t.blobBytes(r, 4);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), *e.fmt);
    }
    EXPECT_EQ(t.isNull(r, 5), !e.day);
    if (e.day) {
      EXPECT_EQ(t.dateDayNumber(r, 5), *e.day);
    }
    EXPECT_EQ(t.isNull(r, 6), !e.flag);
    if (e.flag) {
      EXPECT_EQ(t.asBool(r, 6), *e.flag);
    }
  }
  // Memo text is decoded from code page 1252: a-umlaut, u-umlaut, sharp s.
  EXPECT_EQ(t.memoText(3, 3).substr(0, 18), "M\u00E4rz \u00FCber Stra\u00DF");
  EXPECT_EQ(t.text(3, 1), "G\u00FCnther");
}

// Many rows over several blocks, written by pxlib: our reader walks the same chain.
TEST(ReaderReadsPxlib, ManyRowsOverSeveralBlocks) {
  TempDir dir;
  const std::vector<PxField> fields = {{"Key", pxfLong, 4},        {"Short", pxfShort, 2},
                                       {"Money", pxfCurrency, 8},  {"Clock", pxfTime, 4},
                                       {"Stamp", pxfTimestamp, 8}, {"Text", pxfAlpha, 40}};
  const int n = 700;
  std::vector<std::vector<In>> rows;
  for (int i = 0; i < n; ++i) {
    rows.push_back({In::lng(i - 350), In::lng((i * 37) % 65535 - 32767), In::dbl(i * -1.5),
                    In::lng(i * 1000 % 86400000), In::dbl(63844897530250.0 + i),
                    In::bytes("text " + std::to_string(i))});
  }
  WriteWithPxlib((dir / "MANY.DB").string(), "", fields, rows);
  const px::Table t = px::Table::Open((dir / "MANY.DB").string());
  ASSERT_EQ(t.rowCount(), static_cast<std::size_t>(n));
  EXPECT_GT(t.blockChain().size(), 1u);
  for (int i = 0; i < n; ++i) {
    const auto r = static_cast<std::size_t>(i);
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(t.asInt(r, 0), i - 350);
    EXPECT_EQ(t.asInt(r, 1), (i * 37) % 65535 - 32767);
    EXPECT_EQ(t.asDouble(r, 2), i * -1.5);
    EXPECT_EQ(t.timeMs(r, 3), i * 1000 % 86400000);
    EXPECT_EQ(t.timestampMs(r, 4), 63844897530250.0 + i);
    EXPECT_EQ(t.text(r, 5), "text " + std::to_string(i));
  }
}

}  // namespace
