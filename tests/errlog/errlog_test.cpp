// The error-log interface: short-text limits, the arrays, report writing to the in-memory sink,
// and the log file's line format, buffering and failure handling.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "errlog/basecom_interface.h"
#include "errlog/log_file.h"
#include "errlog/memory_sink.h"
#include "log_text.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace pmx::errlog;
using pmx::testsupport::ReadFile;
using pmx::testsupport::TempDir;

namespace {

TEST(ShortText, CutsAt255BytesWithoutSplittingACharacter) {
  struct Case {
    std::string in;
    std::size_t expectedSize;
  } cases[] = {
      {std::string(255, 'a'), 255},
      {std::string(300, 'a'), 255},
      {std::string(254, 'a') + "\xC3\xA4", 254},        // 'ä' would straddle the limit
      {std::string(253, 'a') + "\xC3\xA4" + "b", 255},  // 'ä' fits exactly
      {std::string(253, 'a') + "\xE2\x82\xAC", 253},    // '€' (3 bytes) would straddle
      {"", 0},
  };
  for (const Case& c : cases) {
    const std::string cut = CutShortText(c.in);
    EXPECT_EQ(cut.size(), c.expectedSize) << c.in.size();
    EXPECT_EQ(cut, c.in.substr(0, c.expectedSize));
    EXPECT_EQ(ShortText(c.in).str(), cut);
  }
}

TEST(ErrVarArrays, ClearEmptiesEverySlotOfBoth) {
  TErrVarArray a, b;
  a[0] = "1";
  a[12] = "x";
  b[0] = "0.75";
  b[5] = "y";
  ClearErrVarArrays(a, b);
  for (std::size_t i = 0; i < kErrVarSlots; ++i) {
    EXPECT_TRUE(a[i].empty());
    EXPECT_TRUE(b[i].empty());
  }
}

TEST(ErrVarArrays, EachThreadHasItsOwnPairFreedWhenItsScopeEnds) {
  ErrVarArray1[3] = "main thread, slot 3";
  ErrVarArray2[0] = "main thread, slot 0";
  // Texts longer than a string keeps in place, so a pair not freed shows as a leak under the
  // sanitizers and a pair freed twice as a crash; threads end while others still run.
  const std::string longText(200, 'w');
  std::vector<std::thread> threads;
  std::vector<int> seenOwn(32, 0);
  for (int t = 0; t < 32; ++t) {
    threads.emplace_back([&, t] {
      const ThreadErrVarArrays scope;
      const bool startedEmpty = ErrVarArray1[3].empty() && ErrVarArray2[0].empty();
      for (int round = 0; round < 50; ++round) {
        ErrVarArray1[3] = longText + std::to_string(t);
        ErrVarArray2[0] = std::to_string(t) + longText;
        std::this_thread::yield();
        if (ErrVarArray1[3].str() != longText + std::to_string(t)) return;
        if (ErrVarArray2[0].str() != std::to_string(t) + longText) return;
      }
      seenOwn[t] = startedEmpty ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 32; ++t) EXPECT_EQ(seenOwn[t], 1) << "thread " << t;
  EXPECT_EQ(ErrVarArray1[3].str(), "main thread, slot 3");
  EXPECT_EQ(ErrVarArray2[0].str(), "main thread, slot 0");

  // A thread's pair is empty again after its scope has freed it.
  std::thread([&] {
    {
      const ThreadErrVarArrays scope;
      ErrVarArray2[7] = longText;
    }
    const ThreadErrVarArrays scope;
    seenOwn[0] = ErrVarArray2[7].empty() ? 2 : 0;
  }).join();
  EXPECT_EQ(seenOwn[0], 2);
  ClearErrVarArrays(ErrVarArray1, ErrVarArray2);
}

TEST(WriteToErrSystemDB, SinkReceivesCopiesOfEverything) {
  auto sink = std::make_shared<MemoryErrorSink>();
  ScopedErrorSink scope(sink);
  TErrVarArray a, b;
  b[0] = "1.3";
  WriteToErrSystemDB("PMXW_Calculate", "ConvertData", std::string(400, 'm'), a, b, 1);
  b[0] = "changed afterwards";
  ASSERT_EQ(sink->reports.size(), 1u);
  const ErrorReport& r = sink->reports[0];
  EXPECT_EQ(r.unitTag, "PMXW_Calculate");
  EXPECT_EQ(r.routine, "ConvertData");
  EXPECT_EQ(r.message, std::string(255, 'm'));
  EXPECT_EQ(r.flag, 1);
  EXPECT_EQ(r.vars2[0].str(), "1.3");
  EXPECT_TRUE(r.vars1[0].empty());
}

TEST(WriteToErrSystemDB, ScopedSinkRestoresThePreviousOne) {
  auto outer = std::make_shared<MemoryErrorSink>();
  auto inner = std::make_shared<MemoryErrorSink>();
  ScopedErrorSink outerScope(outer);
  {
    ScopedErrorSink innerScope(inner);
    WriteToErrSystemDB("U", "R", "inner", ErrVarArray1, ErrVarArray2, 0);
  }
  WriteToErrSystemDB("U", "R", "outer", ErrVarArray1, ErrVarArray2, 0);
  ASSERT_EQ(inner->reports.size(), 1u);
  ASSERT_EQ(outer->reports.size(), 1u);
  EXPECT_EQ(inner->reports[0].message, "inner");
  EXPECT_EQ(outer->reports[0].message, "outer");
}

TEST(LogFile, LineHoldsTimeTagsFlagMessageAndNonEmptySlotsEscaped) {
  ErrorReport r;
  r.time = std::chrono::sys_days(std::chrono::year(2024) / 3 / 9) + std::chrono::hours(7) +
           std::chrono::minutes(5) + std::chrono::seconds(9) + std::chrono::milliseconds(42);
  r.unitTag = "FixedStrToX";
  r.routine = "StrToFloat";
  r.message = "line1\r\nline2\ttab\\slash";
  r.flag = 0;
  r.vars2[0] = "0.75";
  r.vars1[3] = "a\nb";
  EXPECT_EQ(FormatReportLine(r),
            "2024-03-09T07:05:09.042Z\tFixedStrToX\tStrToFloat\t0\t"
            "line1\\r\\nline2\\ttab\\\\slash\tVar1[3]=a\\nb\tVar2[0]=0.75");
}

// The log's line end and the system's reason for a path whose parent is a file.
#ifdef _WIN32
const char* const kLineEnd = "\r\n";
#else
const char* const kLineEnd = "\n";
#endif
// The reason the log's folder could not be made, on every system, rather than the open's "not
// found" that follows from it.
const std::string kParentIsAFile = std::make_error_code(std::errc::not_a_directory).message();

TEST(LogFile, AppendsThroughItsBufferAndFlushesOnDemandAndOnDestruction) {
  TempDir dir;
  const fs::path path = dir.path() / "sub" / "errlog.txt";
  {
    std::ofstream(dir.path() / "placeholder");  // the folder exists, the sub-folder does not
  }
  auto log = std::make_shared<FileErrorLog>(path);
  {
    ScopedErrorSink scope(log);
    WriteToErrSystemDB("U", "R", "first", ErrVarArray1, ErrVarArray2, 0);
    EXPECT_FALSE(fs::exists(path));  // still in the buffer
    FlushErrorLog();
    EXPECT_EQ(ReadFile(path).find(std::string("\tU\tR\t0\tfirst") + kLineEnd), 24u);
    WriteToErrSystemDB("U", "R", "second", ErrVarArray1, ErrVarArray2, 1);
  }  // putting another sink in place flushes the one that leaves
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find(std::string("\tU\tR\t1\tsecond") + kLineEnd), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_TRUE(log->lastFailure().empty());

  // A second store on the same file appends; its destructor flushes.
  {
    FileErrorLog again(path);
    again.Write(ErrorReport{});
  }
  const std::string after = ReadFile(path);
  EXPECT_EQ(after.substr(0, text.size()), text);
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 3);
}

TEST(LogFile, UnwritableLocationIsRememberedNeverThrown) {
  TempDir dir;
  const fs::path blocker = dir.path() / "file";
  std::ofstream(blocker) << "not a folder";
  auto log = std::make_shared<FileErrorLog>(blocker / "errlog.txt");  // parent is a file
  ScopedErrorSink scope(log);
  EXPECT_NO_THROW(WriteToErrSystemDB("U", "R", "lost", ErrVarArray1, ErrVarArray2, 0));
  EXPECT_NO_THROW(FlushErrorLog());
  const std::string failure = ErrorLogFailure();
  // One prefix only: the front end puts "error log: " before this text.
  EXPECT_EQ(failure, "cannot write " + (blocker / "errlog.txt").string() + ": " + kParentIsAFile);
  EXPECT_NO_THROW(WriteToErrSystemDB("U", "R", "also lost", ErrVarArray1, ErrVarArray2, 0));
}

TEST(LogFile, DefaultPathFollowsTheUserDataFolder) {
#ifndef _WIN32
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_DATA_HOME", "/data/home/share", 1);
  EXPECT_EQ(DefaultErrorLogPath(), fs::path("/data/home/share/pmx/errlog.txt"));
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    EXPECT_EQ(DefaultErrorLogPath(), fs::path(home) / ".local/share/pmx/errlog.txt");
  }
  if (old != nullptr)
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
#endif
}

}  // namespace
