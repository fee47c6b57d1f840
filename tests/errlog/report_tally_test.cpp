// Reports kept as a tally (a batch's workers keep each data set's reports that way until its turn):
// each distinct report once in the order of its first arrival with its arrivals, found again at a
// constant cost, and handed to the log file so that the file holds what the reports one by one
// would have left in it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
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

using Clock = std::chrono::system_clock;

// Report `letter` of a script: the letter is the routine, the case of a few letters changes a
// slot instead, so that slots tell reports apart as well. Arrival i comes at second i of a day.
ErrorReport ScriptReport(char letter, int arrival) {
  ErrorReport r;
  r.time = Clock::time_point(std::chrono::sys_days(std::chrono::year(2024) / 3 / 9)) +
           std::chrono::seconds(arrival);
  r.unitTag = "FixedStrToX";
  r.message = "DecimalSeparator corrupted";
  r.routine = std::string(1, static_cast<char>(letter & ~0x20));
  if (letter >= 'a' && letter <= 'z') r.vars2[0] = "0,75";
  return r;
}

// The tally of a script, as "letter×arrivals@first-last" texts in the order of the entries.
std::vector<std::string> TallyOf(const std::string& script) {
  ReportTally tally;
  for (std::size_t i = 0; i < script.size(); ++i) tally.Add(ScriptReport(script[i], static_cast<int>(i)));
  std::vector<std::string> out;
  std::uint64_t arrivals = 0;
  for (const ReportTally::Entry& e : tally.entries()) {
    const auto second = [](Clock::time_point t) {
      return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count() %
                            86400);
    };
    const char letter =
        e.report.vars2[0].empty() ? e.report.routine[0] : static_cast<char>(e.report.routine[0] | 0x20);
    out.push_back(std::string(1, letter) + "x" + std::to_string(e.arrivals) + "@" + second(e.report.time) +
                  "-" + second(e.last));
    arrivals += e.arrivals;
  }
  EXPECT_EQ(arrivals, tally.arrivals());
  EXPECT_EQ(tally.arrivals(), script.size());
  return out;
}

TEST(ReportTally, KeepsEachDistinctReportOnceWithItsArrivalsFirstAndLastTime) {
  const struct Case {
    std::string script;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {}},
      {"A", {"Ax1@0-0"}},
      {"AAAA", {"Ax4@0-3"}},
      {"ABC", {"Ax1@0-0", "Bx1@1-1", "Cx1@2-2"}},
      // Two routines taking turns, as a ',' separator's reports come: not only neighbours.
      {"ABABAB", {"Ax3@0-4", "Bx3@1-5"}},
      {"BAAB", {"Bx2@0-3", "Ax2@1-2"}},
      // A slot's text tells two reports of one routine apart.
      {"AaAa", {"Ax2@0-2", "ax2@1-3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(TallyOf(c.script), c.expected) << c.script;
}

TEST(ReportTally, TextsAreCutAsTheLogCutsThemBeforeTheyAreCompared) {
  ReportTally tally;
  TErrVarArray none;
  const std::string longMessage(300, 'm');
  tally.Add("U", "R", longMessage, none, none, 0, Clock::now());
  tally.Add("U", "R", longMessage.substr(0, kShortTextMax) + "other tail", none, none, 0, Clock::now());
  ASSERT_EQ(tally.entries().size(), 1u);
  EXPECT_EQ(tally.entries()[0].report.message, std::string(kShortTextMax, 'm'));
  EXPECT_EQ(tally.entries()[0].arrivals, 2u);
  // Every field counts: flag, unit, routine, message and each slot of both arrays.
  TErrVarArray slot1 = none, slot2 = none;
  slot1[12] = "x";
  slot2[3] = "x";
  tally.Add("U", "R", longMessage, none, none, 1, Clock::now());
  tally.Add("V", "R", longMessage, none, none, 0, Clock::now());
  tally.Add("U", "S", longMessage, none, none, 0, Clock::now());
  tally.Add("U", "R", "m", none, none, 0, Clock::now());
  tally.Add("U", "R", longMessage, slot1, none, 0, Clock::now());
  tally.Add("U", "R", longMessage, none, slot2, 0, Clock::now());
  EXPECT_EQ(tally.entries().size(), 7u);
}

// What a ',' separator gives a large batch: a million reports of three kinds. The tally holds three
// entries, and finding the one a report repeats took one comparison: a search through earlier
// reports would take more with every report.
TEST(ReportTally, AMillionRepeatsTakeThreeEntriesAndOneComparisonEach) {
  ReportTally tally;
  TErrVarArray none, value;
  value[0] = "1,5";
  constexpr std::uint64_t kRounds = 1000000 / 3;
  for (std::uint64_t i = 0; i < kRounds; ++i) {
    const auto now = Clock::now();
    tally.Add("FixedStrToX", "StrToFloat", "DecimalSeparator corrupted", none, value, 0, now);
    tally.Add("FixedStrToX", "FormatFloat", "DecimalSeparator corrupted", none, value, 0, now);
    tally.Add("FixedStrToX", "FormatFloat", "DecimalSeparator corrupted", none, none, 0, now);
  }
  ASSERT_EQ(tally.entries().size(), 3u);
  EXPECT_EQ(tally.arrivals(), 3 * kRounds);
  for (const ReportTally::Entry& e : tally.entries()) EXPECT_EQ(e.arrivals, kRounds);
  EXPECT_EQ(tally.comparisons(), 3 * kRounds - 3);
}

// The same reports written one by one into one log file, and kept in a tally then forwarded into
// another: the two files are the same bytes, first arrivals and repeat lines with their times.
TEST(ReportTally, ForwardedTheLogFileHoldsWhatTheReportsOneByOneLeaveInIt) {
  TempDir dir("pmx_tally");
  const std::string scripts[] = {"ABABABCcCA", "AAAA", "aAbBaAbB", "ABC", "AZAZ"};
  int n = 0;
  for (const std::string& script : scripts) {
    const fs::path direct = dir.path() / ("direct" + std::to_string(n) + ".txt");
    const fs::path forwarded = dir.path() / ("forwarded" + std::to_string(n) + ".txt");
    ++n;
    {
      FileErrorLog log(direct);
      log.Write(ScriptReport('Z', -1));  // a report the log has seen before the forwarded ones
      for (std::size_t i = 0; i < script.size(); ++i) log.Write(ScriptReport(script[i], static_cast<int>(i)));
    }
    ReportTally tally;
    for (std::size_t i = 0; i < script.size(); ++i) tally.Add(ScriptReport(script[i], static_cast<int>(i)));
    {
      auto log = std::make_shared<FileErrorLog>(forwarded);
      const ScopedErrorSink scope(log);
      log->Write(ScriptReport('Z', -1));
      const std::uint64_t before = ErrorReportCount();
      ForwardReports(tally);
      EXPECT_EQ(ErrorReportCount() - before, script.size());
    }
    EXPECT_EQ(ReadFile(forwarded), ReadFile(direct)) << script;
  }
}

// A thread with a report buffer keeps its reports as a tally and counts none of them until they
// are forwarded; a sink that keeps every report receives each arrival.
TEST(ScopedReportBuffer, KeepsATallyThatForwardingHandsOnWithEveryArrival) {
  auto sink = std::make_shared<MemoryErrorSink>();
  const ScopedErrorSink scope(sink);
  ReportTally kept;
  std::uint64_t countedMeanwhile = 0;
  std::thread worker([&] {
    const ThreadErrVarArrays vars;
    ScopedReportBuffer buffer;
    const std::uint64_t before = ErrorReportCount();
    TErrVarArray none;
    for (int i = 0; i < 1000; ++i) {
      WriteToErrSystemDB("FixedStrToX", "StrToFloat", "DecimalSeparator corrupted", none, none, 0);
      WriteToErrSystemDB("FixedStrToX", "FormatFloat", "DecimalSeparator corrupted", none, none, 0);
    }
    countedMeanwhile = ErrorReportCount() - before;
    kept = buffer.Take();
  });
  worker.join();
  EXPECT_EQ(countedMeanwhile, 0u);
  EXPECT_TRUE(sink->reports.empty());
  ASSERT_EQ(kept.entries().size(), 2u);
  const std::uint64_t before = ErrorReportCount();
  ForwardReports(kept);
  EXPECT_EQ(ErrorReportCount() - before, 2000u);
  ASSERT_EQ(sink->reports.size(), 2000u);
  // Each distinct report with all its arrivals, in the order of first arrival; the later arrivals
  // at the time of the last.
  for (std::size_t i = 0; i < 2000; ++i)
    EXPECT_EQ(sink->reports[i].routine, i < 1000 ? "StrToFloat" : "FormatFloat");
  EXPECT_EQ(sink->reports[0].time, kept.entries()[0].report.time);
  EXPECT_EQ(sink->reports[999].time, kept.entries()[0].last);
}

}  // namespace
