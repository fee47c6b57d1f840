// Whatever is planted where the log or its older copy belongs, the log writes nowhere but a regular
// file of the user's own, says why it refused, and counts every report it dropped; a folder that
// cannot be made is named with the reason it could not.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "errlog/basecom_interface.h"
#include "errlog/log_file.h"
#include "log_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace fs = std::filesystem;
using namespace pmx::errlog;
using namespace pmx::errlog::testing;
using pmx::testsupport::ReadFile;

namespace {

ErrorReport Report(const std::string& message) {
  ErrorReport r;
  r.unitTag = "PMXW_Calculate";
  r.routine = "ConvertData";
  r.message = message;
  return r;
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class PlantedLog : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!mountedAt_.empty()) ::umount2(mountedAt_.c_str(), MNT_DETACH);
  }
  pmx::testsupport::TempDir dir_{"pmx_planted_log"};
  fs::path folder_ = dir_ / "pmx";  // the log's folder
  fs::path log_ = folder_ / "errlog.txt";
  fs::path elsewhere_ = dir_ / "elsewhere.txt";  // a file of the user's outside the log's folder
  fs::path mountedAt_;  // a small read-only file system of its own, if one was mounted
};

// Each thing planted at the log's name is refused with its reason; the file it points at, or
// shares its contents with, is left as it was (or not created), and every report is counted lost.
TEST_F(PlantedLog, AnythingButARegularFileOfTheUsersOwnIsRefusedAndNamed) {
  const fs::path dangling = dir_ / "made-by-the-log.txt";
  const struct Case {
    const char* what;
    std::function<void(const fs::path& log, const fs::path& elsewhere, const fs::path& dangling)> plant;
    std::string reason;
  } cases[] = {
      {"a link to a file elsewhere", [](auto& log, auto& e, auto&) { fs::create_symlink(e, log); },
       "a symbolic link, not followed"},
      {"a dangling link", [](auto& log, auto&, auto& d) { fs::create_symlink(d, log); },
       "a symbolic link, not followed"},
      {"a link to a folder",
       [](auto& log, auto& e, auto&) { fs::create_directory_symlink(e.parent_path(), log); },
       "a symbolic link, not followed"},
      {"a hard link to a file elsewhere", [](auto& log, auto& e, auto&) { fs::create_hard_link(e, log); },
       "a file with other names (hard links)"},
      {"a folder", [](auto& log, auto&, auto&) { fs::create_directory(log); }, "Is a directory"},
      {"a named pipe", [](auto& log, auto&, auto&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::remove(dangling);
    fs::create_directory(folder_);
    WriteText(elsewhere_, "the user's own text\n");
    c.plant(log_, elsewhere_, dangling);
    FileErrorLog log(log_);
    log.Write(Report("first"));
    log.Write(Report("first"));  // a repeat: counted on the first report's line
    log.WriteArrivals(Report("second"), 5, std::chrono::system_clock::now());
    EXPECT_EQ(log.lost(), 0u);  // still in the buffer
    log.Flush();
    EXPECT_EQ(log.lastFailure(), "cannot write " + log_.string() + ": " + c.reason);
    EXPECT_EQ(log.lost(), 7u);
    log.Write(Report("third"));  // dropped at once now
    log.Flush();
    EXPECT_EQ(log.lost(), 8u);
    EXPECT_EQ(ReadFile(elsewhere_), "the user's own text\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dangling)));
  }
}

// A file of another user's in the log's folder (one that user may write in) is not appended to.
// Needs root to give the file away.
TEST_F(PlantedLog, AFileOfAnotherUsersIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  fs::create_directory(folder_);
  WriteText(log_, "planted\n");
  ASSERT_EQ(::chown(log_.c_str(), 65534, 65534), 0);
  FileErrorLog log(log_);
  log.Write(Report("lost"));
  log.Flush();
  EXPECT_EQ(log.lastFailure(), "cannot write " + log_.string() + ": not the user's own file");
  EXPECT_EQ(log.lost(), 1u);
  EXPECT_EQ(ReadFile(log_), "planted\n");
}

// Moving the log aside replaces a link planted at the older copy's name; the link's target is
// never written.
TEST_F(PlantedLog, TheOlderCopysNameIsReplacedNotFollowed) {
  fs::create_directory(folder_);
  WriteText(elsewhere_, "the user's own text\n");
  fs::create_symlink(elsewhere_, OlderLogPath(log_));
  constexpr std::uintmax_t kLimit = 300;
  FileErrorLog log(log_, kLimit);
  for (int i = 0; i < 10; ++i) {
    log.Write(Report("report " + std::to_string(i)));
    log.Flush();
  }
  EXPECT_EQ(log.lastFailure(), "");
  EXPECT_EQ(log.lost(), 0u);
  EXPECT_EQ(ReadFile(elsewhere_), "the user's own text\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(OlderLogPath(log_))));
  EXPECT_FALSE(ReadFile(OlderLogPath(log_)).empty());
}

// Reports lost after some were written: the lines of the buffer and the counts of repeats not yet
// written, not those already in the file.
TEST_F(PlantedLog, OnlyTheReportsNotWrittenAreCountedLost) {
  fs::create_directory(folder_);
  FileErrorLog log(log_);
  log.Write(Report("a"));
  log.Write(Report("b"));
  log.Flush();
  ASSERT_EQ(Lines(ReadFile(log_)).size(), 2u);
  log.Write(Report("c"));
  log.Write(Report("c"));
  log.Write(Report("c"));
  fs::remove(log_);
  fs::create_directory(log_);
  log.Flush();
  EXPECT_EQ(log.lastFailure(), "cannot write " + log_.string() + ": Is a directory");
  EXPECT_EQ(log.lost(), 3u);
  // Through the interface a front end reads.
  auto shared = std::make_shared<FileErrorLog>(log_);
  const ScopedErrorSink scope(shared);
  WriteRepeatedToErrSystemDB("U", "R", "d", ErrVarArray1, ErrVarArray2, 0, 4);
  EXPECT_EQ(ErrorReportsLost(), 0u);
  FlushErrorLog();
  EXPECT_EQ(ErrorReportsLost(), 4u);
}

// The log's folder cannot be made: the reason is the one the folder's making met, not the
// "No such file or directory" of opening a file in a folder that is not there.
TEST_F(PlantedLog, AFolderThatCannotBeMadeIsNamedWithItsReason) {
  const fs::path data = dir_ / "data";
  fs::create_directory(data);
  const struct Case {
    const char* what;
    std::function<bool(const fs::path& data)> prepare;  // false: cannot be set up here
    std::string reason;
  } cases[] = {
      {"the folder's name taken by a file",
       [](const fs::path& d) {
         WriteText(d / "pmx", "a file where the log's folder belongs");
         return true;
       },
       "Not a directory"},
      {"a read-only file system",
       [this](const fs::path& d) {
         if (::mount("tmpfs", d.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) return false;
         mountedAt_ = d;
         return true;
       },
       "Read-only file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.prepare(data)) {
      std::cout << "skipped: " << c.what << " (cannot mount here)\n";
      continue;
    }
    const fs::path path = data / "pmx" / "errlog.txt";
    FileErrorLog log(path);
    log.Write(Report("lost"));
    log.Flush();
    EXPECT_EQ(log.lastFailure(), "cannot write " + path.string() + ": " + c.reason);
    EXPECT_EQ(log.lost(), 1u);
    std::error_code ignored;  // nothing to remove on the read-only file system
    fs::remove(data / "pmx", ignored);
  }
}

// A folder the user may not write into, made by someone else: nothing is created, the reason is
// the system's.
TEST_F(PlantedLog, AFolderWithoutWritePermissionLosesTheReportsWithTheReason) {
  const fs::path data = dir_ / "data";
  fs::create_directory(data);
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const std::string seen = pmx::testsupport::AsUnprivilegedUser([&] {
    FileErrorLog log(data / "pmx" / "errlog.txt");
    log.Write(Report("lost"));
    log.Write(Report("lost"));
    log.Flush();
    return log.lastFailure() + "|" + std::to_string(log.lost());
  });
  EXPECT_EQ(seen, "cannot write " + (data / "pmx" / "errlog.txt").string() + ": Permission denied|2");
  EXPECT_FALSE(fs::exists(data / "pmx"));
}

}  // namespace
