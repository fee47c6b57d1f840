// The memo file is reached only when a memo's bytes are asked for: opening, iterating and
// filtering a table never touch it, and a missing one is reported by name when it is needed.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/paradox/paradox.h"
#include "tests/paradox/support.h"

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

}  // namespace
}  // namespace pmx::paradox
