// Reading never changes the database folder: after every sample table was opened, filtered,
// read cell by cell and put into each of its index orders, every file is byte-identical with
// the same modification time, and no file has appeared.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "data/paradox/paradox.h"
#include "tests/data/paradox/support.h"

namespace pmx::paradox {
namespace {

namespace fs = std::filesystem;

struct FileState {
  std::uintmax_t size;
  fs::file_time_type mtime;
  std::string sha1;
  bool operator==(const FileState&) const = default;
};

std::map<std::string, FileState> Snapshot(const fs::path& dir) {
  std::map<std::string, FileState> s;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) {
      s[e.path().string()] = {0, e.last_write_time(), "directory"};
      continue;
    }
    s[e.path().string()] = {e.file_size(), e.last_write_time(), test::Sha1Hex(test::ReadBytes(e.path()))};
  }
  return s;
}

void ReadEveryCell(const Table& t) {
  for (std::size_t r = 0; r < t.rowCount(); ++r) {
    for (std::size_t f = 0; f < t.fields().size(); ++f) {
      if (t.isNull(r, f)) continue;
      switch (t.fields()[f].type) {
        case FieldType::Alpha:
          (void)t.text(r, f);
          break;
        case FieldType::Short:
        case FieldType::Long:
        case FieldType::AutoInc:
          (void)t.asInt(r, f);
          break;
        case FieldType::Number:
        case FieldType::Currency:
          (void)t.asDouble(r, f);
          break;
        case FieldType::Logical:
          (void)t.asBool(r, f);
          break;
        case FieldType::Date:
          (void)t.dateDayNumber(r, f);
          break;
        case FieldType::Time:
          (void)t.timeMs(r, f);
          break;
        case FieldType::Timestamp:
          (void)t.timestampMs(r, f);
          break;
        case FieldType::Bcd:
          (void)t.bcdText(r, f);
          break;
        case FieldType::Bytes:
          (void)t.raw(r, f);
          break;
        case FieldType::Memo:
        case FieldType::FormattedMemo:
          (void)t.memoText(r, f);
          break;
        default:
          (void)t.blobBytes(r, f);
      }
    }
  }
}

TEST(ReadOnly, ReadingLeavesTheFolderUntouched) {
  test::TempDir dir;
  for (const char* sub : {"areacodes", "customer", "encrypted", "fk4", "memo", "testtab", "typsammlung"}) {
    fs::create_directory(dir.path() / sub);
    for (const auto& e : fs::directory_iterator(test::SamplesDir() / sub)) {
      fs::copy_file(e.path(), dir.path() / sub / e.path().filename());
    }
  }
  const auto before = Snapshot(dir.path());
  const std::vector<std::pair<std::string, std::string>> indexes{{"customer/CUSTOMER.DB", "City"},
                                                                 {"areacodes/AREACODES.DB", "ste"},
                                                                 {"testtab/testtab.DB", "TIMEINDEX"},
                                                                 {"fk4/fk4.db", "reference"}};
  std::size_t tables = 0;
  for (const auto& [path, state] : before) {
    const std::string ext = fs::path(path).extension().string();
    if (ext != ".DB" && ext != ".db") continue;
    try {
      const Table t = Table::Open(path);
      std::size_t kept = 0;
      for (std::size_t r = 0; r < t.rowCount(); ++r)
        if (!t.isNull(r, 0)) ++kept;
      EXPECT_GT(kept, 0u) << path;
      ReadEveryCell(t);
      ++tables;
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find("encrypted"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(tables, 7u);
  for (const auto& [table, index] : indexes) {
    const Table t = Table::OpenInIndexOrder((dir.path() / table).string(), index);
    ReadEveryCell(t);
  }
  EXPECT_THROW(Table::OpenInIndexOrder((dir.path() / "customer/CUSTOMER.DB").string(), "DateTimeSort"),
               FormatError);
  EXPECT_EQ(Snapshot(dir.path()), before);
}

#ifndef _WIN32  // FIFOs are POSIX; the folder case on Windows is in tests/data
// Only regular files are read as tables, memo files and index files. A FIFO without a writer would
// block a plain open for ever; a folder opens but is no table. Each is refused at once, by name.
TEST(OnlyRegularFiles, FifoAndFolderAreRefusedNamingThem) {
  test::TempDir dir;
  dir.CopySample("customer");
  const std::filesystem::path fifo = dir.path() / "PIPE.DB";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "FOLDER.DB");
  const struct {
    const char* name;
    const char* kind;
  } cases[] = {{"PIPE.DB", "a FIFO"}, {"FOLDER.DB", "a folder"}};
  for (const auto& c : cases) {
    const std::string path = (dir.path() / c.name).string();
    try {
      (void)Table::Open(path);
      ADD_FAILURE() << c.name << " opened";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.file(), c.name);
      EXPECT_EQ(e.field(), "open");
      EXPECT_EQ(std::string(e.what()),
                std::string(c.name) + ": cannot open " + path + ": it is " + c.kind + ", not a regular file");
    }
  }

  // The memo file as a FIFO: the table opens (memos are read lazily); a memo read is refused.
  std::filesystem::remove(dir.path() / "CUSTOMER.MB");
  ASSERT_EQ(::mkfifo((dir.path() / "CUSTOMER.MB").c_str(), 0600), 0);
  const Table t = Table::Open((dir.path() / "CUSTOMER.DB").string());
  std::size_t memo = 0;
  while (memo < t.fields().size() && t.fields()[memo].type != FieldType::Memo) ++memo;
  ASSERT_LT(memo, t.fields().size());
  std::size_t refused = 0;
  for (std::size_t r = 0; r < t.rowCount(); ++r) {
    try {
      (void)t.memoText(r, memo);
    } catch (const FormatError& e) {
      EXPECT_EQ(e.file(), "CUSTOMER.MB");
      EXPECT_NE(std::string(e.what()).find("it is a FIFO, not a regular file"), std::string::npos)
          << e.what();
      ++refused;
    }
  }
  EXPECT_GT(refused, 0u);

  // An index file that is a folder: not read; the index of that name is not found.
  std::filesystem::remove(dir.path() / "CUSTOMER.X06");
  std::filesystem::create_directory(dir.path() / "CUSTOMER.X06");
  try {
    (void)Table::OpenInIndexOrder((dir.path() / "CUSTOMER.DB").string(), "City");
    ADD_FAILURE() << "opened in index order";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("CUSTOMER.X06"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("it is a folder, not a regular file"), std::string::npos)
        << e.what();
  }
}
#endif

}  // namespace
}  // namespace pmx::paradox
