// The log file stays bounded: repeated reports counted and accounted for at each flush, the size
// limit with one older file, whole lines under two writing programs, and a full or read-only disk
// that stops logging with one failure text and never an exception.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

class LogFolder : public ::testing::Test {
 protected:
  // The small disk goes before the folder does.
  void TearDown() override {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  // A small file system of its own on the folder; false where this process may not mount.
  bool MountSmallDisk(const char* options) {
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options) == 0;
    return mounted_;
  }
  pmx::testsupport::TempDir dir_{"pmx_bounded_log"};
  fs::path folder_ = dir_.path();
  bool mounted_ = false;
};

ErrorReport Report(const std::string& message) {
  ErrorReport r;
  r.unitTag = "FixedStrToX";
  r.routine = "StrToFloat";
  r.message = message;
  return r;
}

// Replays a script of one-letter reports ("|" flushes) and gives back each line as the letter
// of its message, followed by "+N" for a repeat line.
std::vector<std::string> Replay(const fs::path& path, const std::string& script) {
  {
    FileErrorLog log(path);
    for (char c : script) {
      if (c == '|')
        log.Flush();
      else
        log.Write(Report(std::string(1, c)));
    }
  }
  std::vector<std::string> out;
  for (const std::string& line : Lines(ReadFile(path))) {
    const std::vector<std::string> f = Fields(line);
    std::string shown = f.at(4);
    const std::string tail = f.back();
    if (tail.rfind("repeated ", 0) == 0) shown += "+" + tail.substr(9, tail.find(' ', 9) - 9);
    out.push_back(shown);
  }
  return out;
}

TEST_F(LogFolder, RepeatedReportsAreCountedAndWrittenWithTheirCountAtEachFlush) {
  const struct Case {
    std::string script;
    std::vector<std::string> expected;
  } cases[] = {
      {"ABC", {"A", "B", "C"}},
      {"AAAA", {"A", "A+3"}},
      // Not only neighbours: alternating reports collapse as well.
      {"ABABAB", {"A", "B", "A+2", "B+2"}},
      {"AAB|A", {"A", "B", "A+1", "A"}},  // a flush forgets what was written
      {"AB|BA|", {"A", "B", "B", "A"}},
      {"ABCA|CC", {"A", "B", "C", "A+1", "C", "C+1"}},  // the destructor flushes too
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path path = folder_ / ("case" + std::to_string(n++) + ".txt");
    EXPECT_EQ(Replay(path, c.script), c.expected) << c.script;
  }
}

TEST_F(LogFolder, EveryFieldOfAReportTellsItApartFromAnother) {
  const fs::path path = folder_ / "errlog.txt";
  std::vector<ErrorReport> variants(7, Report("DecimalSeparator corrupted"));
  variants[1].unitTag = "PMXW_Calculate";
  variants[2].routine = "FormatFloat";
  variants[3].flag = 1;
  variants[4].message = "DecimalSeparator corrupted!";
  variants[5].vars1[12] = "x";
  variants[6].vars2[0] = "0.75";
  {
    FileErrorLog log(path);
    for (int round = 0; round < 3; ++round)
      for (const ErrorReport& r : variants) log.Write(r);
  }
  const std::vector<std::string> written = Lines(ReadFile(path));
  ASSERT_EQ(written.size(), 14u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(written[i].substr(24), FormatReportLine(variants[i]).substr(24)) << i;
    EXPECT_EQ(written[7 + i].substr(24), FormatReportLine(variants[i]).substr(24) + "\trepeated 2 more times")
        << i;
  }
}

TEST(RepeatLine, IsTheReportsLineAtItsLastArrivalWithTheCount) {
  ErrorReport r = Report("DecimalSeparator corrupted");
  r.time = std::chrono::sys_days(std::chrono::year(2024) / 3 / 9) + std::chrono::hours(7);
  r.vars2[0] = "0.75";
  const auto last = r.time + std::chrono::seconds(2) + std::chrono::milliseconds(5);
  EXPECT_EQ(FormatRepeatLine(r, last, 13025),
            "2024-03-09T07:00:02.005Z\tFixedStrToX\tStrToFloat\t0\tDecimalSeparator corrupted\t"
            "Var2[0]=0.75\trepeated 13025 more times");
  EXPECT_EQ(Fields(FormatRepeatLine(r, last, 1)).back(), "repeated 1 more time");
}

// The reports a ',' separator gives one export: two routines taking turns, thousands of times.
TEST_F(LogFolder, SeparatorReportsOfOneExportTakeAHandfulOfLinesAndAreAllAccountedFor) {
  const fs::path path = folder_ / "errlog.txt";
  auto log = std::make_shared<FileErrorLog>(path);
  ScopedErrorSink scope(log);
  TErrVarArray none, value;
  value[0] = "1.5";
  const std::uint64_t before = ErrorReportCount();
  for (int i = 0; i < 13026; ++i) {
    WriteToErrSystemDB("FixedStrToX", "StrToFloat", "DecimalSeparator corrupted", none, value, 0);
    WriteToErrSystemDB("FixedStrToX", "FormatFloat", "DecimalSeparator corrupted", none, value, 0);
  }
  FlushErrorLog();
  EXPECT_EQ(ErrorReportCount() - before, 26052u);
  const std::vector<std::string> written = Lines(ReadFile(path));
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(Fields(written[2]).at(2), "StrToFloat");
  EXPECT_EQ(Fields(written[2]).back(), "repeated 13025 more times");
  EXPECT_EQ(Fields(written[3]).at(2), "FormatFloat");
  EXPECT_EQ(Fields(written[3]).back(), "repeated 13025 more times");
  EXPECT_EQ(ErrorLogLocation(), path);
}

// Far more distinct reports than the log remembers: memory stays bounded, and still every report
// is one line or part of a repeat count.
TEST_F(LogFolder, ManyDistinctReportsAreStillAllAccountedFor) {
  const fs::path path = folder_ / "errlog.txt";
  constexpr int kDistinct = 9000;
  {
    FileErrorLog log(path);
    for (int round = 0; round < 3; ++round)
      for (int i = 0; i < kDistinct; ++i) log.Write(Report("r" + std::to_string(i)));
  }
  std::map<std::string, long> seen;
  for (const std::string& line : Lines(ReadFile(path))) {
    const std::vector<std::string> f = Fields(line);
    long count = 1;
    if (f.back().rfind("repeated ", 0) == 0) count = std::stol(f.back().substr(9));
    seen[f.at(4)] += count;
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kDistinct));
  for (const auto& [message, count] : seen) EXPECT_EQ(count, 3) << message;
}

TEST_F(LogFolder, TheLogMovesAsideAtItsSizeLimitKeepingOneOlderFile) {
  const fs::path path = folder_ / "errlog.txt";
  const fs::path older = folder_ / "errlog.old.txt";
  EXPECT_EQ(OlderLogPath(path), older);
  constexpr std::uintmax_t kLimit = 2000;
  auto writeReports = [&](int from, int to) {
    FileErrorLog log(path, kLimit);
    for (int i = from; i < to; ++i) {
      log.Write(Report("report " + std::to_string(i)));
      log.Flush();
    }
  };
  auto numbers = [](const fs::path& p) {
    std::vector<int> out;
    for (const std::string& line : Lines(ReadFile(p))) out.push_back(std::stoi(Fields(line).at(4).substr(7)));
    return out;
  };
  writeReports(0, 80);  // about 58 bytes a line: the limit is passed twice
  ASSERT_TRUE(fs::exists(older));
  EXPECT_LE(fs::file_size(path), kLimit);
  EXPECT_LE(fs::file_size(older), kLimit);
  // The two files together hold the latest reports in order, without a gap.
  std::vector<int> kept = numbers(older);
  const std::vector<int> current = numbers(path);
  kept.insert(kept.end(), current.begin(), current.end());
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), 79);
  for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_EQ(kept[i], kept[i - 1] + 1);
  EXPECT_GT(kept.front(), 0);  // the oldest went when the older file was replaced

  const int oldestBefore = kept.front();
  writeReports(80, 120);
  EXPECT_GT(numbers(older).front(), oldestBefore);
  EXPECT_EQ(numbers(path).back(), 119);
}

// A device (here the one that answers every write with a full disk) is not a regular file of the
// user's own: refused before anything is written. The full disk itself is met on a small file
// system below.
TEST(LogOnADevice, StopsWithOneFailureTextAndNeverThrows) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  auto log = std::make_shared<FileErrorLog>("/dev/full");
  ScopedErrorSink scope(log);
  WriteToErrSystemDB("U", "R", "first", ErrVarArray1, ErrVarArray2, 0);
  EXPECT_EQ(ErrorLogFailure(), "");  // still in the buffer
  EXPECT_NO_THROW(FlushErrorLog());
  EXPECT_EQ(ErrorLogFailure(), "cannot write /dev/full: not a regular file");
  for (int i = 0; i < 100; ++i) WriteToErrSystemDB("U", "R", "more", ErrVarArray1, ErrVarArray2, 0);
  EXPECT_NO_THROW(FlushErrorLog());
  EXPECT_EQ(ErrorLogFailure(), "cannot write /dev/full: not a regular file");
  EXPECT_EQ(ErrorReportsLost(), 101u);
}

TEST_F(LogFolder, AnAppendThatDoesNotFitIsTakenBackWhole) {
  if (!MountSmallDisk("size=64k")) GTEST_SKIP() << "cannot mount a small file system here";
  const fs::path path = folder_ / "errlog.txt";
  FileErrorLog log(path);
  log.Write(Report("fits"));
  log.Flush();
  const std::string before = ReadFile(path);
  ASSERT_FALSE(before.empty());
  // Fill the disk but for a few kilobytes, then hand the log more than that in one flush.
  {
    std::ofstream filler(folder_ / "filler", std::ios::binary);
    const std::string block(1024, 'f');
    for (int i = 0; i < 56; ++i) filler << block;
  }
  for (int i = 0; i < 200; ++i)
    log.Write(Report("does not fit " + std::to_string(i) + std::string(100, 'x')));
  log.Flush();
  EXPECT_EQ(log.lastFailure(), "cannot write " + path.string() + ": No space left on device");
  EXPECT_EQ(log.lost(), 200u);
  EXPECT_EQ(ReadFile(path), before);
}

TEST_F(LogFolder, AReadOnlyFileSystemIsNamedAsSuch) {
  if (!MountSmallDisk("size=64k,ro")) GTEST_SKIP() << "cannot mount a small file system here";
  FileErrorLog log(folder_ / "errlog.txt");
  log.Write(Report("lost"));
  log.Flush();
  EXPECT_EQ(log.lastFailure(),
            "cannot write " + (folder_ / "errlog.txt").string() + ": Read-only file system");
}

// A folder the user may not write into: the system's own reason, once. Run with an ordinary
// user's rights (root may write anywhere).
TEST_F(LogFolder, AFolderWithoutWritePermissionIsNamedAsSuch) {
  const fs::path locked = folder_ / "locked";
  fs::create_directory(locked);
  fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const std::string failure = pmx::testsupport::AsUnprivilegedUser([&] {
    FileErrorLog log(locked / "errlog.txt");
    log.Write(Report("lost"));
    log.Flush();
    log.Write(Report("also lost"));
    log.Flush();
    return log.lastFailure();
  });
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(failure, "cannot write " + (locked / "errlog.txt").string() + ": Permission denied");
  EXPECT_FALSE(fs::exists(locked / "errlog.txt"));
}

TEST_F(LogFolder, APipeGivenAsTheLogIsRefusedWithoutBlocking) {
  const fs::path pipe = folder_ / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  FileErrorLog log(pipe);
  log.Write(Report("lost"));
  log.Flush();
  EXPECT_EQ(log.lastFailure(), "cannot write " + pipe.string() + ": not a regular file");
}

// Four programs logging at once, with appends larger than the C library's stream buffer: every
// line arrives whole and exactly once.
TEST_F(LogFolder, ProgramsLoggingAtOnceLeaveOnlyWholeLines) {
  const fs::path path = folder_ / "errlog.txt";
  constexpr int kWriters = 4;
  constexpr int kPerWriter = 4000;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      {
        FileErrorLog log(path);
        for (int i = 0; i < kPerWriter; ++i) {
          ErrorReport r = Report("writer " + std::to_string(w) + " report " + std::to_string(i));
          r.vars2[0] = std::string(200, static_cast<char>('a' + w));
          log.Write(r);
          if (i % 97 == 0) log.Flush();
        }
      }
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::map<std::string, int> seen;
  for (const std::string& line : Lines(ReadFile(path))) {
    const std::vector<std::string> f = Fields(line);
    ASSERT_EQ(f.size(), 6u) << line;
    ASSERT_EQ(f[5], "Var2[0]=" + std::string(200, static_cast<char>('a' + f[4][7] - '0'))) << line;
    ++seen[f[4]];
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kPerWriter));
  for (const auto& [message, count] : seen) EXPECT_EQ(count, 1) << message;
}

}  // namespace
