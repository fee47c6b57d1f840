// The memo file is reached only when a memo's bytes are asked for: opening, iterating and
// filtering a table never touch it, and a missing one is reported by name when it is needed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/paradox/paradox.h"
#include "tests/data/paradox/support.h"
#include "tools/pxwriter/pxwriter.h"

namespace pmx::paradox {
namespace {

namespace fs = std::filesystem;

// Reads every cell that does not need the memo file.
std::size_t ReadAllButBlobs(const Table& t) {
  std::size_t nonNull = 0;
  for (std::size_t r = 0; r < t.rowCount(); ++r) {
    for (std::size_t f = 0; f < t.fields().size(); ++f) {
      if (!t.isNull(r, f)) ++nonNull;
      switch (t.fields()[f].type) {
        case FieldType::Alpha:
          (void)t.text(r, f);
          break;
        case FieldType::AutoInc:
        case FieldType::Short:
        case FieldType::Long:
          (void)t.asInt(r, f);
          break;
        case FieldType::Date:
          (void)t.dateDayNumber(r, f);
          break;
        case FieldType::Memo:
          (void)t.blobLength(r, f);
          break;
        default:
          (void)t.raw(r, f);
      }
    }
  }
  return nonNull;
}

TEST(LazyMemo, OpenAndIterateNeverAskForTheMemoFile) {
  const auto mb = test::SampleBytes("customer/CUSTOMER.MB");
  int asked = 0;
  const Table t = Table::FromBytes(
      ByteSource::FromMemory("CUSTOMER.DB", test::SampleBytes("customer/CUSTOMER.DB")), [&asked, mb] {
        ++asked;
        return ByteSource::FromMemory("CUSTOMER.MB", mb);
      });
  // A filter-like pass: the rows of one city.
  std::size_t santaCruz = 0;
  for (std::size_t r = 0; r < t.rowCount(); ++r)
    if (t.text(r, 5) == "Santa Cruz") ++santaCruz;
  EXPECT_EQ(santaCruz, 5u);
  EXPECT_GT(ReadAllButBlobs(t), 100u);
  // A memo that lives in the record's leader does not need the file either.
  EXPECT_EQ(t.memoText(0, 8), "Small comment (less 100 symbols)");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(t.memoText(1, 8).size(), 518u);
  EXPECT_EQ(t.memoText(2, 8).size(), 318u);
  EXPECT_EQ(asked, 1);  // asked once, kept afterwards
}

TEST(LazyMemo, MissingMemoFileIsNamedWhenAMemoIsRead) {
  test::TempDir dir;
  dir.CopySample("customer");
  fs::remove(dir.path() / "CUSTOMER.MB");
  const Table t = Table::Open((dir.path() / "CUSTOMER.DB").string());
  EXPECT_EQ(t.rowCount(), 20u);
  EXPECT_GT(ReadAllButBlobs(t), 100u);
  EXPECT_EQ(t.memoText(0, 8), "Small comment (less 100 symbols)");
  try {
    (void)t.memoText(1, 8);
    FAIL() << "memo read without its memo file";
  } catch (const FormatError& e) {
    EXPECT_EQ(e.file(), "CUSTOMER.MB");
    EXPECT_NE(std::string(e.what()).find("the memo file CUSTOMER.MB of CUSTOMER.DB is missing"),
              std::string::npos)
        << e.what();
  }
}

TEST(LazyMemo, UnreadableMemoFileIsNamedWhenAMemoIsRead) {
  test::TempDir dir;
  dir.CopySample("customer");
  // A memo "file" that cannot be read as one: a dangling link of the right name (a folder on
  // Windows, where an ordinary user may not make links).
  fs::remove(dir.path() / "CUSTOMER.MB");
#ifdef _WIN32
  fs::create_directory(dir.path() / "CUSTOMER.MB");
#else
  fs::create_symlink(dir.path() / "nowhere.MB", dir.path() / "CUSTOMER.MB");
#endif
  const Table t = Table::Open((dir.path() / "CUSTOMER.DB").string());
  EXPECT_GT(ReadAllButBlobs(t), 100u);
  EXPECT_THROW((void)t.memoText(3, 8), FormatError);
}

TEST(LazyMemo, MemoFileFoundWhateverItsLetterCase) {
  test::TempDir dir;
  dir.CopySample("customer");
  fs::rename(dir.path() / "CUSTOMER.MB", dir.path() / "customer.mb");
  const Table t = Table::Open((dir.path() / "CUSTOMER.DB").string());
  EXPECT_EQ(test::Sha1Hex(t.blobBytes(3, 8)), "9a546bc818fa874243d8d76d7e3e87d368285bcc");
}

// The memo file's reads counted, for the blobs that take one read.
class CountingSource : public ByteSource {
 public:
  CountingSource(std::unique_ptr<ByteSource> inner, int& reads) : inner_(std::move(inner)), reads_(reads) {}
  const std::string& name() const override { return inner_->name(); }
  std::uint64_t size() const override { return inner_->size(); }
  void Read(std::uint64_t offset, std::span<std::uint8_t> dst) const override {
    ++reads_;
    inner_->Read(offset, dst);
  }

 private:
  std::unique_ptr<ByteSource> inner_;
  int& reads_;
};

// Single blobs of many sizes (around 64 KiB and 128 KiB with the block's 9-byte header, and far
// beyond) and a sub-allocated one read back whole, in order and backwards. Blobs written side by
// side are served by one read of the memo file; one larger than what a read takes is read on its
// own.
TEST(LazyMemo, BlobsOfAnySizeReadWholeAndNeighboursShareARead) {
  namespace pw = pxwriter;
  const std::size_t sizes[] = {1, 2, 3, 4, 2049, 6500, 65526, 65527, 65528, 131062, 131063, 131064, 200000};
  pw::TableSpec spec;
  spec.name = "Blobs";
  spec.fields = {pw::Long("Key"), pw::Memo("Text", 11)};
  std::vector<pw::Row> rows;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    std::string text(sizes[i], 'a');
    for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>('a' + (k * 7 + i) % 26);
    texts.push_back(text);
    rows.push_back({static_cast<std::int64_t>(i), pw::MemoValue{text, pw::MemoKind::SingleBlob}});
  }
  texts.push_back("a sub-allocated one");
  rows.push_back({std::int64_t{99}, pw::MemoValue{texts.back(), pw::MemoKind::SubAllocated}});
  test::TempDir dir;
  pw::WriteTable(dir.path(), spec, rows);
  int reads = 0;
  const auto open = [&] {
    return Table::FromBytes(ByteSource::OpenFile((dir.path() / "Blobs.DB").string()), [&] {
      return std::make_unique<CountingSource>(ByteSource::OpenFile((dir.path() / "Blobs.MB").string()),
                                              reads);
    });
  };
  {
    const Table t = open();
    ASSERT_EQ(t.rowCount(), texts.size());
    // The first six lie within 128 KiB of the first one's block.
    for (std::size_t r = 0; r < 6; ++r) EXPECT_EQ(t.memoText(r, 1), texts[r]) << "row " << r;
    EXPECT_EQ(reads, 1);
    for (std::size_t r = 6; r < texts.size(); ++r) EXPECT_EQ(t.memoText(r, 1), texts[r]) << "row " << r;
    // The 200,000 bytes: the block's header with its neighbourhood, then the data on its own.
    reads = 0;
    EXPECT_EQ(t.memoText(12, 1), texts[12]);
    EXPECT_EQ(reads, 2);
  }
  const Table t = open();
  for (std::size_t r = texts.size(); r-- > 0;) EXPECT_EQ(t.memoText(r, 1), texts[r]) << "row " << r;
}

}  // namespace
}  // namespace pmx::paradox
