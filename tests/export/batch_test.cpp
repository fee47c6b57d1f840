// Many data sets into one folder, run in-process: the order of the items, the files written (the
// same bytes as a single export), going on past a failure, refusing a file name taken earlier in
// the run, the groups that reach the disk together, and the selection left as it was; the checks
// of the export folder.
#include "export/batch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/data_module.h"
#include "errlog/basecom_interface.h"
#include "errlog/log_file.h"
#include "errlog/memory_sink.h"
#include "export/selection.h"
#include "export/vxr_export.h"
#include "fixtures.h"
#include "platform/path.h"
#include "runtime/errors.h"
#include "runtime/format_settings.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_scopes.h"

namespace fs = std::filesystem;
using pmx::testsupport::ReadFile;
using pmx::testsupport::TempDir;
using pmx::vxr::BatchItem;
using namespace pmx::testfixtures;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

namespace {

class BatchTest : public ::testing::Test {
 protected:
  // The settings of the reference file two_stroke.vxr.
  static pmx::TFormatSettings ReferenceSettings() {
    pmx::TFormatSettings settings;
    settings.DecimalSeparator = '.';
    settings.ThousandSeparator = ',';
    settings.DateSeparator = '/';
    settings.TimeSeparator = ':';
    settings.ShortDateFormat = "dd/mm/yyyy";
    settings.LongTimeFormat = "hh:nn:ss";
    return settings;
  }

  pmx::testing::RecordedReports log_;
  pmx::testing::RegionalSettings regional_{ReferenceSettings()};
  TempDir out_{"pmx_batch"};
};

TEST_F(BatchTest, ItemsRunEngineByEngineInTheDataSetOrder) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  pmx::data::TDM dm(db.storage());
  // Engine 1's data sets in "DateTimeSort" order are 101, then 102; engine 2 has 201.
  EXPECT_THAT(pmx::vxr::AllDataSets(dm), ElementsAre(BatchItem{0, 0}, BatchItem{0, 1}, BatchItem{1, 0}));
  EXPECT_THAT(pmx::vxr::EngineDataSets(dm, 1), ElementsAre(BatchItem{1, 0}));
}

TEST_F(BatchTest, EveryDataSetIsWrittenAsASingleExportWouldWriteIt) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  pmx::data::TDM dm(db.storage());
  std::vector<fs::path> told;
  std::vector<std::pair<std::size_t, std::size_t>> commits;
  pmx::vxr::BatchProgress progress;
  progress.written = [&](const fs::path& p) { told.push_back(p); };
  progress.failed = [](const pmx::vxr::BatchFailure& f) { ADD_FAILURE() << f.label << ": " << f.reason; };
  progress.committed = [&](std::size_t done, std::size_t total) { commits.emplace_back(done, total); };

  const pmx::vxr::BatchSummary summary =
      pmx::vxr::ExportBatch(dm, out_.path(), pmx::vxr::AllDataSets(dm), progress);

  const std::vector<fs::path> expected{out_ / "MainEngine1_270116_1405.VXR",
                                       out_ / "MainEngine1_010216_0900.VXR",
                                       out_ / "AuxEngine2_010115_0800.VXR"};
  EXPECT_EQ(summary.total, 3u);
  EXPECT_EQ(summary.written, expected);
  EXPECT_TRUE(summary.failures.empty());
  EXPECT_EQ(told, expected);
  EXPECT_THAT(commits, ElementsAre(std::pair<std::size_t, std::size_t>{3, 3}));
  EXPECT_EQ(ReadFile(expected[0]), ReadFile(fs::path(PMX_GOLDEN_DIR) / "two_stroke.vxr"));
  // Data set 102: one cylinder, speed 80, its raw curve 1..5 as pressures.
  EXPECT_EQ(ReadFile(expected[1]).substr(0, 9), "RPM\r\n80\r\n");
  EXPECT_EQ(out_.EntryCount(), 3u);  // no temporary file left
}

TEST_F(BatchTest, AFailingDataSetIsReportedAndTheRestAreWritten) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  db.table("MeasData.DB").Set(MeasureRow(db, 102, 1), "CylinderRAW", "1\r\nabc\r\n3\r\n");
  pmx::data::TDM dm(db.storage());
  std::vector<std::string> told;
  pmx::vxr::BatchProgress progress;
  progress.failed = [&](const pmx::vxr::BatchFailure& f) { told.push_back(f.label); };

  const pmx::vxr::BatchSummary summary =
      pmx::vxr::ExportBatch(dm, out_.path(), pmx::vxr::AllDataSets(dm), progress);

  EXPECT_EQ(summary.written, (std::vector<fs::path>{out_ / "MainEngine1_270116_1405.VXR",
                                                    out_ / "AuxEngine2_010115_0800.VXR"}));
  ASSERT_EQ(summary.failures.size(), 1u);
  EXPECT_EQ(summary.failures[0].label, "engine 1 \"MainEngine1\" data set 102");
  EXPECT_THAT(summary.failures[0].reason,
              HasSubstr("cannot export '" + (out_ / "MainEngine1_010216_0900.VXR").string() + "': "));
  EXPECT_THAT(summary.failures[0].reason, HasSubstr("'abc' is not a valid floating point value"));
  EXPECT_EQ(told, std::vector<std::string>{summary.failures[0].label});
  EXPECT_FALSE(fs::exists(out_ / "MainEngine1_010216_0900.VXR"));
  EXPECT_EQ(out_.EntryCount(), 2u);
}

// What the person running a batch must hear about data sets that were written: records that look
// incomplete (no cylinder records; fewer than a whole-number Cylinders text says) and reports the
// conversion made to the error log. Healthy data sets are in neither list.
TEST_F(BatchTest, IncompleteDataSetsAndReportsAreNoted) {
  using Notes = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::function<void(MemoryDatabase&)> change;
    Notes incomplete, reported;
    std::uint64_t reports;
  };
  auto addEmptyDataSet = [](MemoryDatabase& db) {
    db.table("MeanData.DB")
        .AddRow({{"MeasureKey", 103},
                 {"EngineNo", 1},
                 {"Cylinders", "2"},
                 {"MeasureDate", Cell::Date(2016, 3, 1)},
                 {"MeasureTime", Cell::Time(10, 0)},
                 {"MeanNumRevsMeasured", 10}});
  };
  const std::string main101 = "engine 1 \"MainEngine1\" data set 101";
  const Case cases[] = {
      {"healthy", [](MemoryDatabase&) {}, {}, {}, 0},
      {"a range of cylinders is not counted",
       [](MemoryDatabase& db) { db.table("MeanData.DB").Set(1, "Cylinders", "1-6"); },
       {},
       {},
       0},
      {"three records of six cylinders",
       [](MemoryDatabase& db) { db.table("MeanData.DB").Set(1, "Cylinders", " 6 "); },
       {{main101, "3 cylinder records in MeasData.DB for 6 cylinders"}},
       {},
       0},
      {"as many records as cylinders",
       [](MemoryDatabase& db) { db.table("MeanData.DB").Set(1, "Cylinders", "3"); },
       {},
       {},
       0},
      {"no cylinder records",
       addEmptyDataSet,
       {{"engine 1 \"MainEngine1\" data set 103", "no cylinder records in MeasData.DB"}},
       {},
       0},
      // Sensor flag set and a zero level of 1 (between 0.8 and 2.5): one report per section.
      {"zero level out of range",
       [](MemoryDatabase& db) {
         db.table("MeasData.DB").Set(MeasureRow(db, 201, 1), "CylinderRAW", "1\r\n1\r\n1\r\n1\r\n");
         db.table("MeasData.DB").Set(MeasureRow(db, 201, 1), "CylinderRAWFilter", "1\r\n1\r\n1\r\n1\r\n");
       },
       {},
       {{"engine 2 \"AuxEngine 2\" data set 201", "2 reports"}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDatabase db;
    TwoStrokeDatabase(db);
    c.change(db);
    pmx::data::TDM dm(db.storage());
    const std::vector<BatchItem> items = pmx::vxr::AllDataSets(dm);
    for (const auto& run : {items, std::vector<BatchItem>{}}) {
      // The whole database, then each data set on its own (the single export's road).
      Notes incomplete, reported;
      std::uint64_t reports = 0;
      std::size_t written = 0;
      auto add = [&](const pmx::vxr::BatchSummary& summary) {
        for (const auto& n : summary.incomplete) incomplete.emplace_back(n.label, n.text);
        for (const auto& n : summary.reported) reported.emplace_back(n.label, n.text);
        reports += summary.reports;
        written += summary.written.size();
        EXPECT_TRUE(summary.failures.empty());
      };
      if (!run.empty()) {
        add(pmx::vxr::ExportBatch(dm, out_.path(), run));
      } else {
        for (const BatchItem& item : items) add(pmx::vxr::ExportBatch(dm, out_.path(), {item}));
      }
      EXPECT_EQ(incomplete, c.incomplete);
      EXPECT_EQ(reported, c.reported);
      EXPECT_EQ(reports, c.reports);
      EXPECT_EQ(written, items.size());  // written all the same
    }
  }
}

// Data sets whose EngineNo is no engine's number: the batch of every engine cannot reach them, so
// they are named, grouped by EngineNo in date and time order (201 of 2015 before 102 of 2016).
// Nothing moves or changes its filter.
TEST_F(BatchTest, DataSetsOfNoEngineAreNamed) {
  struct Case {
    const char* name;
    std::function<void(MemoryDatabase&)> change;
    std::vector<std::pair<std::string, std::string>> notes;
  };
  const Case cases[] = {
      {"every data set has its engine", [](MemoryDatabase&) {}, {}},
      {"two of engine 7, one without a number",
       [](MemoryDatabase& db) {
         db.table("MeanData.DB").Set(0, "EngineNo", 7);  // 102
         db.table("MeanData.DB").Set(2, "EngineNo", 7);  // 201
         db.table("MeanData.DB")
             .AddRow({{"MeasureKey", 301}, {"MeasureDate", Cell::Date(2016, 5, 1)}, {"Cylinders", "1"}});
       },
       {{"MeanData.DB", "2 data sets with EngineNo 7, which no engine has (MeasureKey 201, 102)"},
        {"MeanData.DB", "1 data set with EngineNo empty, which no engine has (MeasureKey 301)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDatabase db;
    TwoStrokeDatabase(db);
    c.change(db);
    pmx::data::TDM dm(db.storage());
    pmx::vxr::SelectEngine(dm);
    const std::string filter = dm.TBL_Mean->Filter();
    const int record = dm.TBL_Mean->RecNo();
    std::vector<std::pair<std::string, std::string>> notes;
    for (const pmx::vxr::BatchNote& n : pmx::vxr::DataSetsOfNoEngine(dm)) notes.emplace_back(n.label, n.text);
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(dm.TBL_Mean->Filter(), filter);
    EXPECT_EQ(dm.TBL_Mean->RecNo(), record);
  }
}

// Data set 103 has the date and time of 101 to the minute, so the same file name: the run keeps
// the file of 101 and refuses the second.
TEST_F(BatchTest, AFileNameTakenEarlierInTheRunIsNotReplaced) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  db.table("MeanData.DB")
      .AddRow({{"MeasureKey", 103},
               {"EngineNo", 1},
               {"Cylinders", "1-3"},
               {"MeasureDate", Cell::Date(2016, 1, 27)},
               {"MeasureTime", Cell::Time(14, 5, 30)},
               {"MeanNumRevsMeasured", 10}});
  AddCylinder(db, 103, 1, 50.0, "7\r\n", "7\r\n");
  pmx::data::TDM dm(db.storage());
  // A folder named with a letter beyond ASCII: the message shows the path as the file system
  // names it, in UTF-8 on every system.
  const std::string folderName =
      "Ausgabe S\xC3\xBC"
      "d";
  const fs::path folder = out_.path() / pmx::platform::PathFromUtf8(folderName);
  fs::create_directory(folder);

  const pmx::vxr::BatchSummary summary = pmx::vxr::ExportBatch(dm, folder, pmx::vxr::EngineDataSets(dm, 0));

  EXPECT_EQ(summary.total, 3u);
  EXPECT_EQ(summary.written.size(), 2u);
  ASSERT_EQ(summary.failures.size(), 1u);
  EXPECT_EQ(summary.failures[0].label, "engine 1 \"MainEngine1\" data set 103");
  const std::string separator(1, pmx::platform::kPathSeparator);
  EXPECT_THAT(summary.failures[0].reason,
              HasSubstr("not written: " + pmx::platform::Utf8FromPath(out_.path()) + separator + folderName +
                        separator + "MainEngine1_270116_1405.VXR is the file of another data set"));
  EXPECT_EQ(ReadFile(folder / "MainEngine1_270116_1405.VXR"),
            ReadFile(fs::path(PMX_GOLDEN_DIR) / "two_stroke.vxr"));
}

// Engines "A/B" and "AB" give the same file name for data sets at the same date and time; the
// data set of one engine must not replace the file of the other's in a later run, whether alone
// or among others and whatever the jobs. Nor does a data set whose DATETIME differs (the seconds,
// which the file name leaves out), nor a file that is no export file. The same data set again
// replaces its file.
TEST_F(BatchTest, AnEarlierFileOfAnotherDataSetIsNotReplaced) {
  MemoryDatabase db;
  TwoStrokeDatabase(db, "A/B");
  db.table("Engines.DB").Set(1, "Name", "AB");
  db.table("MeanData.DB").Set(2, "MeasureDate", Cell::Date(2016, 1, 27));  // data set 201
  db.table("MeanData.DB").Set(2, "MeasureTime", Cell::Time(14, 5));
  db.table("MeanData.DB")
      .AddRow({{"MeasureKey", 103},
               {"EngineNo", 1},
               {"Cylinders", "1-3"},
               {"MeasureDate", Cell::Date(2016, 1, 27)},
               {"MeasureTime", Cell::Time(14, 5, 30)},
               {"MeanNumRevsMeasured", 10}});
  AddCylinder(db, 103, 1, 50.0, "7\r\n", "7\r\n");
  pmx::data::TDM dm(db.storage());
  const auto item = [&dm](int engine, const char* measureKey) {
    return BatchItem{engine, pmx::vxr::FindDataSet(dm, engine, measureKey)};
  };
  const BatchItem ab = item(1, "201"), aSlashB101 = item(0, "101"), aSlashB102 = item(0, "102"),
                  aSlashB103 = item(0, "103");
  const std::string sameTime = "27/01/2016 14:05:00";
  struct Case {
    const char* what;
    std::string earlier;           // the file there before: empty for aSlashB101's export
    std::vector<BatchItem> items;  // the later run
    std::string label;             // of the refused data set ("": none refused)
    std::string found, exported;   // "<engine> <DATETIME>" of the refusal
  };
  const Case cases[] = {
      {"another engine alone", "", {ab}, "engine 2 \"AB\" data set 201", "A/B " + sameTime, "AB " + sameTime},
      {"another engine among others",
       "",
       {aSlashB102, ab},
       "engine 2 \"AB\" data set 201",
       "A/B " + sameTime,
       "AB " + sameTime},
      {"another data set's seconds",
       "",
       {aSlashB103},
       "engine 1 \"A/B\" data set 103",
       "A/B " + sameTime,
       "A/B 27/01/2016 14:05:30"},
      {"the same data set again", "", {aSlashB101, aSlashB102}, "", "", ""},
      {"no export file", "RPM\r\n1\r\n", {ab}, "engine 2 \"AB\" data set 201", "", "AB " + sameTime},
  };
  const fs::path target = out_ / "AB_270116_1405.VXR";
  for (const Case& c : cases) {
    for (const unsigned jobs : {1u, 2u}) {
      SCOPED_TRACE(std::string(c.what) + ", jobs " + std::to_string(jobs));
      fs::remove_all(out_.path());
      fs::create_directory(out_.path());
      if (c.earlier.empty()) {
        const pmx::vxr::BatchSummary first = pmx::vxr::ExportBatch(dm, out_.path(), {aSlashB101});
        ASSERT_EQ(first.written, std::vector<fs::path>{target});
      } else {
        std::ofstream(target, std::ios::binary) << c.earlier;
      }
      const std::string before = ReadFile(target);

      const pmx::vxr::BatchSummary later = pmx::vxr::ExportBatch(dm, out_.path(), c.items, {}, jobs);

      if (c.label.empty()) {
        EXPECT_TRUE(later.failures.empty());
        EXPECT_EQ(later.written.size(), c.items.size());
        EXPECT_EQ(ReadFile(target), before);  // the same data set's bytes again
        continue;
      }
      ASSERT_EQ(later.failures.size(), 1u);
      const pmx::vxr::BatchFailure& failure = later.failures[0];
      EXPECT_EQ(failure.label, c.label);
      const std::string exported = c.exported.substr(0, c.exported.find(' '));
      const std::string there = c.found.empty() ? "the file there is not an export file of this program"
                                                : "the file there holds engine \"" +
                                                      c.found.substr(0, c.found.find(' ')) + "\" data set " +
                                                      c.found.substr(c.found.find(' ') + 1);
      EXPECT_EQ(failure.reason, "cannot export '" + target.string() + "': " + there + ", not engine \"" +
                                    exported + "\" data set " + c.exported.substr(c.exported.find(' ') + 1) +
                                    "; not replaced");
      EXPECT_EQ(later.written.size(), c.items.size() - 1);
      EXPECT_EQ(ReadFile(target), before);
      // The error as thrown, the refusal with both data sets beneath it.
      try {
        std::rethrow_exception(failure.error);
      } catch (const pmx::vxr::ExportError& e) {
        EXPECT_EQ(e.path(), target);
        try {
          std::rethrow_if_nested(e);
          ADD_FAILURE() << "nothing nested";
        } catch (const pmx::vxr::ForeignFileError& refusal) {
          EXPECT_EQ(refusal.found().known, !c.found.empty());
          EXPECT_EQ(refusal.exported().engineName, exported);
        }
      }
    }
  }
}

// A failure reaches the summary as it was thrown: the export's error with the curve's error,
// which carries the failing line as data, beneath it; the same with any number of jobs.
TEST_F(BatchTest, AFailureKeepsTheErrorAsThrown) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  db.table("MeasData.DB").Set(MeasureRow(db, 102, 1), "CylinderRAW", "1\r\n2\r\nx7\r\n3\r\n");
  pmx::data::TDM dm(db.storage());
  for (const unsigned jobs : {1u, 3u}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    TempDir out("pmx_batch_error");
    const pmx::vxr::BatchSummary summary =
        pmx::vxr::ExportBatch(dm, out.path(), pmx::vxr::AllDataSets(dm), {}, jobs);
    ASSERT_EQ(summary.failures.size(), 1u);
    ASSERT_TRUE(summary.failures[0].error);
    try {
      std::rethrow_exception(summary.failures[0].error);
    } catch (const pmx::vxr::ExportError& e) {
      EXPECT_EQ(std::string(e.what()), summary.failures[0].reason);
      try {
        std::rethrow_if_nested(e);
        ADD_FAILURE() << "nothing nested";
      } catch (const pmx::vxr::CurveError& curve) {
        EXPECT_EQ(curve.location().line, 3u);
        EXPECT_EQ(curve.location().value, "x7");
        EXPECT_EQ(curve.location().cylinder, 1);
        try {
          std::rethrow_if_nested(curve);
          ADD_FAILURE() << "nothing nested";
        } catch (const pmx::EConvertError& original) {
          EXPECT_EQ(original.curveLine(), 3u);
        }
      }
    }
  }
}

TEST_F(BatchTest, ASingleDataSetIsWrittenOnItsOwn) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  db.table("MeasData.DB").Set(MeasureRow(db, 201, 1), "CylinderRAW", "x\r\n");
  pmx::data::TDM dm(db.storage());
  int commits = 0;
  pmx::vxr::BatchProgress progress;
  progress.committed = [&](std::size_t, std::size_t) { ++commits; };

  pmx::vxr::BatchSummary summary = pmx::vxr::ExportBatch(dm, out_.path(), {{0, 0}}, progress);
  EXPECT_EQ(summary.written, std::vector<fs::path>{out_ / "MainEngine1_270116_1405.VXR"});
  EXPECT_TRUE(summary.failures.empty());

  summary = pmx::vxr::ExportBatch(dm, out_.path(), {{1, 0}}, progress);
  EXPECT_TRUE(summary.written.empty());
  ASSERT_EQ(summary.failures.size(), 1u);
  EXPECT_EQ(summary.failures[0].label, "engine 2 \"AuxEngine 2\" data set 201");
  EXPECT_THAT(summary.failures[0].reason,
              HasSubstr("cannot export '" + (out_ / "AuxEngine2_010115_0800.VXR").string()));
  EXPECT_EQ(commits, 0);

  summary = pmx::vxr::ExportBatch(dm, out_.path(), {{5, 0}}, progress);
  ASSERT_EQ(summary.failures.size(), 1u);
  EXPECT_EQ(summary.failures[0].label, "engine record 5");
  EXPECT_EQ(out_.EntryCount(), 1u);
}

// Engine 3 "E" with `count` one-cylinder data sets an hour apart from 1 January 2020, 00:00;
// the data set `sameTimeAsPrevious` (if any) takes the time of the one before it.
void HourlyDataSets(MemoryDatabase& db, int count, int sameTimeAsPrevious = -1) {
  TwoStrokeDatabase(db);
  db.table("Engines.DB").AddRow({{"IDNumber", 3}, {"Name", "E"}, {"EngineType", "TWO-6S50"}});
  for (int i = 0; i < count; ++i) {
    const int slot = i == sameTimeAsPrevious ? i - 1 : i;
    db.table("MeanData.DB")
        .AddRow({{"MeasureKey", 1000 + i},
                 {"EngineNo", 3},
                 {"MeasureDate", Cell::Date(2020, 1, 1 + slot / 24)},
                 {"MeasureTime", Cell::Time(slot % 24, 0)}});
    AddCylinder(db, 1000 + i, 1, 60.0, "5\r\n", "5\r\n");
  }
}

// 250 data sets reach the disk in groups of 100, 100 and 50.
TEST_F(BatchTest, ManyDataSetsReachTheDiskInGroups) {
  MemoryDatabase db;
  HourlyDataSets(db, 250);
  pmx::data::TDM dm(db.storage());
  std::vector<std::pair<std::size_t, std::size_t>> commits;
  std::size_t writtenBeforeLastCommit = 0;
  std::size_t written = 0;
  pmx::vxr::BatchProgress progress;
  progress.written = [&](const fs::path&) { ++written; };
  progress.committed = [&](std::size_t done, std::size_t total) {
    commits.emplace_back(done, total);
    writtenBeforeLastCommit = written;
  };
  const pmx::vxr::BatchSummary summary =
      pmx::vxr::ExportBatch(dm, out_.path(), pmx::vxr::EngineDataSets(dm, 2), progress);
  EXPECT_EQ(summary.written.size(), 250u);
  // Item 249 = 10 * 24 + 9: 11 January 2020, 09:00.
  EXPECT_EQ(summary.written[249], out_ / "E_110120_0900.VXR");
  EXPECT_TRUE(summary.failures.empty());
  using P = std::pair<std::size_t, std::size_t>;
  EXPECT_THAT(commits, ElementsAre(P{100, 250}, P{200, 250}, P{250, 250}));
  EXPECT_EQ(writtenBeforeLastCommit, 250u);
  EXPECT_EQ(out_.EntryCount(), 250u);
}

// A group's files are flushed and named while the next group is staged; what the progress hears
// keeps the order of a run that waits for each flush: a group's outcomes and its commit come
// before anything of the next group, whose failures come before its own outcomes.
TEST_F(BatchTest, ProgressHearsEachGroupWholeAndInOrder) {
  MemoryDatabase db;
  HourlyDataSets(db, 250, 150);  // data set 150 takes the time of 149: not written
  const auto fileOf = [](int slot) {
    char name[32];
    std::snprintf(name, sizeof name, "E_%02d0120_%02d00.VXR", 1 + slot / 24, slot % 24);
    return std::string(name);
  };
  std::vector<std::string> expected;
  for (int group = 0; group < 3; ++group) {
    if (group == 1) expected.push_back("failed");
    for (int i = group * 100; i < std::min(250, group * 100 + 100); ++i)
      if (i != 150) expected.push_back("written " + fileOf(i));
    expected.push_back("committed " + std::to_string(std::min(250, group * 100 + 100)) + "/250");
  }
  for (const unsigned jobs : {1u, 2u}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    TempDir out("pmx_groups");
    pmx::data::TDM dm(db.storage());
    std::vector<std::string> events;
    pmx::vxr::BatchProgress progress;
    progress.written = [&](const fs::path& p) { events.push_back("written " + p.filename().string()); };
    progress.failed = [&](const pmx::vxr::BatchFailure&) { events.push_back("failed"); };
    progress.committed = [&](std::size_t done, std::size_t total) {
      events.push_back("committed " + std::to_string(done) + "/" + std::to_string(total));
    };
    const pmx::vxr::BatchSummary summary =
        pmx::vxr::ExportBatch(dm, out.path(), pmx::vxr::EngineDataSets(dm, 2), progress, jobs);
    EXPECT_EQ(events, expected);
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_NE(summary.failures[0].reason.find("same date and time"), std::string::npos);
    EXPECT_EQ(summary.written.size(), 249u);
  }
}

TEST_F(BatchTest, TheSelectionIsCurrentAgainAfterwards) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  pmx::data::TDM dm(db.storage());
  dm.TBL_Engines->MoveTo(0);
  pmx::vxr::SelectEngine(dm);
  dm.TBL_Mean->MoveTo(1);
  pmx::vxr::SelectDataSet(dm);
  const std::vector<BatchItem> items = pmx::vxr::AllDataSets(dm);
  EXPECT_EQ(dm.TBL_Measure->Filter(), "MeasureKey = 102");
  pmx::vxr::ExportBatch(dm, out_.path(), items);
  EXPECT_EQ(dm.TBL_Engines->RecNo(), 0);
  EXPECT_EQ(dm.TBL_Mean->Filter(), "EngineNo = 1");
  EXPECT_EQ(dm.TBL_Mean->RecNo(), 1);
  EXPECT_EQ(dm.TBL_Measure->Filter(), "MeasureKey = 102");
  EXPECT_EQ(dm.TBL_EngineTypes->Filter(), "Name = 'TWO-6S50'");
}

TEST_F(BatchTest, TheExportFolderMustBeAnExistingFolderOtherThanTheDatabase) {
  const TempDir database("pmx_batch_db");
  std::ofstream(out_ / "file") << "x";
  using pmx::vxr::ExportFolderError;
  EXPECT_THAT(
      [&] { pmx::vxr::CheckExportFolder(out_ / "missing", database.path()); },
      ThrowsMessage<ExportFolderError>(HasSubstr("\"" + (out_ / "missing").string() + "\" does not exist")));
  EXPECT_THAT(
      [&] { pmx::vxr::CheckExportFolder(out_ / "file", database.path()); },
      ThrowsMessage<ExportFolderError>(HasSubstr("\"" + (out_ / "file").string() + "\" is not a folder")));
  EXPECT_THAT([&] { pmx::vxr::CheckExportFolder(database / ".", database.path()); },
              ThrowsMessage<ExportFolderError>(HasSubstr(
                  "refusing to write into the database folder \"" + (database / ".").string() +
                  "\"; use a folder of its own such as \"" + (database / "VelmoraExport").string() + "\"")));
  EXPECT_NO_THROW(pmx::vxr::CheckExportFolder(out_.path(), database.path()));
}

}  // namespace

// A run told to stop after its first data set writes that one and leaves the others out, neither
// written nor failed; the question is asked between data sets, never after the last.
TEST_F(BatchTest, ARunStoppedBetweenDataSetsWritesWhatItHasDealtWith) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  pmx::data::TDM dm(db.storage());
  std::vector<std::pair<std::size_t, std::size_t>> asked;
  pmx::vxr::BatchProgress progress;
  progress.carryOn = [&](std::size_t done, std::size_t total) {
    asked.emplace_back(done, total);
    return false;
  };
  pmx::vxr::BatchSummary summary =
      pmx::vxr::ExportBatch(dm, out_.path(), pmx::vxr::AllDataSets(dm), progress);
  EXPECT_EQ(summary.total, 3u);
  EXPECT_EQ(summary.done, 1u);
  EXPECT_EQ(summary.written, std::vector<fs::path>{out_ / "MainEngine1_270116_1405.VXR"});
  EXPECT_TRUE(summary.failures.empty());
  EXPECT_THAT(asked, ElementsAre(std::pair<std::size_t, std::size_t>{1, 3}));
  EXPECT_EQ(out_.EntryCount(), 1u);

  asked.clear();
  progress.carryOn = [&](std::size_t done, std::size_t total) {
    asked.emplace_back(done, total);
    return true;
  };
  summary = pmx::vxr::ExportBatch(dm, out_.path(), pmx::vxr::AllDataSets(dm), progress);
  EXPECT_EQ(summary.done, 3u);
  EXPECT_EQ(summary.written.size(), 3u);
  EXPECT_THAT(asked, ElementsAre(std::pair<std::size_t, std::size_t>{1, 3},
                                 std::pair<std::size_t, std::size_t>{2, 3}));
}

namespace {

// Everything a batch run leaves: the progress calls in order, the summary, the reports the error
// log received (time aside), and the files written.
struct RunRecord {
  std::vector<std::string> events;
  std::vector<std::string> summary;
  std::vector<std::string> reports;
  std::vector<std::pair<std::string, std::string>> files;
};

RunRecord RunBatch(pmx::data::TDM& dm, const fs::path& out, unsigned jobs) {
  RunRecord r;
  auto sink = std::make_shared<pmx::errlog::MemoryErrorSink>();
  {
    const pmx::errlog::ScopedErrorSink scope(sink);
    pmx::vxr::BatchProgress progress;
    progress.written = [&](const fs::path& p) { r.events.push_back("written " + p.filename().string()); };
    progress.failed = [&](const pmx::vxr::BatchFailure& f) {
      r.events.push_back("failed " + f.label + ": " + f.reason);
    };
    progress.committed = [&](std::size_t done, std::size_t total) {
      r.events.push_back("committed " + std::to_string(done) + "/" + std::to_string(total));
    };
    const pmx::vxr::BatchSummary s =
        pmx::vxr::ExportBatch(dm, out, pmx::vxr::AllDataSets(dm), progress, jobs);
    r.summary.push_back(std::to_string(s.total) + " " + std::to_string(s.done) + " " +
                        std::to_string(s.reports));
    for (const auto& p : s.written) r.summary.push_back("written " + p.filename().string());
    for (const auto& f : s.failures) r.summary.push_back("failure " + f.label + ": " + f.reason);
    for (const auto& n : s.incomplete) r.summary.push_back("incomplete " + n.label + ": " + n.text);
    for (const auto& n : s.reported) r.summary.push_back("reported " + n.label + ": " + n.text);
  }
  for (const pmx::errlog::ErrorReport& e : sink->reports) {
    std::string line = e.unitTag + "|" + e.routine + "|" + e.message + "|" + std::to_string(e.flag);
    for (const auto& v : e.vars1) line += "|" + v.str();
    for (const auto& v : e.vars2) line += "|" + v.str();
    r.reports.push_back(line);
  }
  for (const auto& entry : fs::directory_iterator(out))
    r.files.emplace_back(entry.path().filename().string(), ReadFile(entry.path()));
  std::sort(r.files.begin(), r.files.end());
  return r;
}

}  // namespace

// Worker threads build the data sets; the files, the progress calls, the summary and the error
// log's reports (in their order) are those of a run without them. The database mixes healthy data
// sets with failing ones (a sample that is not a number), file names taken twice, incomplete
// records and zero levels that make reports, over more than one group of 100; under both regional
// separators (',' makes reports of its own from every number text).
TEST_F(BatchTest, AnyNumberOfJobsGivesTheSameRun) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  db.table("Engines.DB").AddRow({{"IDNumber", 3}, {"Name", "E"}, {"EngineType", "TWO-6S50"}});
  for (int i = 0; i < 230; ++i) {
    const int key = 1000 + i;
    // Every 17th takes the time of the one before it: the same file name.
    const int slot = i % 17 == 16 ? i - 1 : i;
    db.table("MeanData.DB")
        .AddRow({{"MeasureKey", key},
                 {"EngineNo", 3},
                 {"Cylinders", i % 11 == 5 ? "3" : "2"},
                 {"MeasureDate", Cell::Date(2020, 1, 1 + slot / 24)},
                 {"MeasureTime", Cell::Time(slot % 24, 0)}});
    std::string raw, filter;
    for (int k = 0; k < 36; ++k) {
      raw += std::to_string(3 + (k * 7 + i) % 13) + "." + std::to_string((k * 31 + i) % 100) + "5\r\n";
      // Sensor flag set: a zero level between 0.8 and 2.5 is reported.
      filter += (i % 5 == 2 ? "1.5" : std::to_string(2 + (k + i) % 9) + ".25") + std::string("\r\n");
    }
    if (i % 23 == 7) raw.insert(raw.find('\n') + 1, "abc\r\n");
    AddCylinder(db, key, 1, 60.0 + i, raw.c_str(), filter.c_str());
    AddCylinder(db, key, 2, 61.0 + i, filter.c_str(), raw.c_str());
  }
  pmx::data::TDM dm(db.storage());
  for (const char separator : {'.', ','}) {
    SCOPED_TRACE(std::string("separator ") + separator);
    pmx::FormatSettings().DecimalSeparator = separator;
    // Every run writes into the same folder, emptied before it, as the messages name it.
    TempDir out("pmx_jobs");
    auto empty = [&] {
      for (const auto& entry : fs::directory_iterator(out.path())) fs::remove_all(entry.path());
    };
    const RunRecord reference = RunBatch(dm, out.path(), 1);
    // The mix is there: files written, failures, notes and reports.
    EXPECT_GT(reference.files.size(), 150u);
    EXPECT_GT(std::count_if(reference.summary.begin(), reference.summary.end(),
                            [](const std::string& s) { return s.rfind("failure", 0) == 0; }),
              20);
    EXPECT_GT(std::count_if(reference.summary.begin(), reference.summary.end(),
                            [](const std::string& s) { return s.rfind("incomplete", 0) == 0; }),
              10);
    EXPECT_GT(reference.reports.size(), 40u);
    // The ',' runs make some 200,000 reports each: fewer of them.
    const std::vector<unsigned> jobCounts =
        separator == '.' ? std::vector<unsigned>{2, 4, 7} : std::vector<unsigned>{3};
    for (const unsigned jobs : jobCounts) {
      SCOPED_TRACE("jobs " + std::to_string(jobs));
      empty();
      const RunRecord run = RunBatch(dm, out.path(), jobs);
      EXPECT_EQ(run.events, reference.events);
      EXPECT_EQ(run.summary, reference.summary);
      EXPECT_EQ(run.reports, reference.reports);
      EXPECT_TRUE(run.files == reference.files);
    }
  }
}

// Under a ',' separator every number makes a report, some 100,000 in this run: the log file holds
// each distinct report once per flush with a count, the same lines whatever the number of jobs,
// and its counts add up to the reports the summary counted.
TEST_F(BatchTest, TheLogOfACommaRunAccountsForEveryReportWhateverTheJobs) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  db.table("Engines.DB").AddRow({{"IDNumber", 3}, {"Name", "E"}, {"EngineType", "TWO-6S50"}});
  for (int i = 0; i < 150; ++i) {
    const int key = 2000 + i;
    db.table("MeanData.DB")
        .AddRow({{"MeasureKey", key},
                 {"EngineNo", 3},
                 {"Cylinders", "2"},
                 {"MeasureDate", Cell::Date(2021, 1, 1 + i / 24)},
                 {"MeasureTime", Cell::Time(i % 24, 0)}});
    std::string raw;
    for (int k = 0; k < 72; ++k) raw += std::to_string(3 + (k * 7 + i) % 13) + ".5\r\n";
    AddCylinder(db, key, 1, 60.0 + i, raw.c_str(), raw.c_str());
    AddCylinder(db, key, 2, 61.0 + i, raw.c_str(), raw.c_str());
  }
  pmx::data::TDM dm(db.storage());
  pmx::FormatSettings().DecimalSeparator = ',';
  std::vector<std::vector<std::string>> logs;
  for (const unsigned jobs : {1u, 3u}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    TempDir out("pmx_comma_run");
    TempDir logFolder("pmx_comma_log");
    const fs::path logPath = logFolder.path() / "errlog.txt";
    pmx::vxr::BatchSummary summary;
    {
      const pmx::errlog::ScopedErrorSink scope(std::make_shared<pmx::errlog::FileErrorLog>(logPath));
      summary =
          pmx::vxr::ExportBatch(dm, out.path(), pmx::vxr::AllDataSets(dm), pmx::vxr::BatchProgress{}, jobs);
    }
    EXPECT_EQ(summary.written.size(), 153u);
    EXPECT_GT(summary.reports, 100000u);
    // Each line without its time; a repeat line counts its repeats.
    std::vector<std::string> lines;
    std::uint64_t accounted = 0;
    std::istringstream text(ReadFile(logPath));
    for (std::string line; std::getline(text, line);) {
      const std::string last = line.substr(line.rfind('\t') + 1);
      accounted += last.rfind("repeated ", 0) == 0 ? std::stoull(last.substr(9)) : 1;
      lines.push_back(line.substr(line.find('\t')));
    }
    EXPECT_EQ(accounted, summary.reports);
    // A handful of lines per group of 100 data sets, not one per report.
    EXPECT_LT(lines.size(), 200u);
    logs.push_back(lines);
  }
  EXPECT_EQ(logs[0], logs[1]);
}
