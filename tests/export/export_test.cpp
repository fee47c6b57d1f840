// The export calls over the data module: selection texts, failures that must leave no partial
// file and must name the path, and the error-log flush after an export.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#endif
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include "data/data_module.h"
#include "errlog/basecom_interface.h"
#include "errlog/memory_sink.h"
#include "export/selection.h"
#include "export/vxr_export.h"
#include "fixtures.h"
#include "runtime/format_settings.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_scopes.h"

namespace fs = std::filesystem;
using namespace pmx::testfixtures;
using pmx::testsupport::ReadFile;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Property;
using ::testing::Throws;
using ::testing::ThrowsMessage;

namespace {

class CountingSink : public pmx::errlog::MemoryErrorSink {
 public:
  void Flush() noexcept override { ++flushes; }
  int flushes = 0;
};

class ExportTest : public ::testing::Test {
 protected:
  std::shared_ptr<CountingSink> sink_ = std::make_shared<CountingSink>();
  pmx::errlog::ScopedErrorSink scoped_{sink_};
  pmx::testing::RegionalSeparator regional_{'.'};
  pmx::testsupport::TempDir dir_{"pmx_export"};
  fs::path folder_ = dir_.path();
};

TEST_F(ExportTest, SelectionTextsOfTheCurrentRecords) {
  MemoryDatabase db;
  TwoStrokeDatabase(db, "M/E No. 2");
  pmx::data::TDM dm(db.storage());
  pmx::vxr::SelectEngine(dm);
  EXPECT_EQ(dm.TBL_Mean->Filter(), "EngineNo = 1");
  EXPECT_EQ(dm.TBL_EngineTypes->Filter(), "Name = 'TWO-6S50'");
  EXPECT_EQ(dm.TBL_Measure->Filter(), "MeasureKey = 101");
  EXPECT_EQ(pmx::vxr::GetSelectedDate(dm), "270116_1405");
  EXPECT_EQ(pmx::vxr::GetFilename(dm), "MENo2_270116_1405.VXR");
  EXPECT_EQ(pmx::vxr::GetCylinderRPM(dm), "95.5;95.25;96");
  EXPECT_TRUE(dm.TBL_Measure->Eof());
  pmx::FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(pmx::vxr::GetCylinderRPM(dm), "95,5;95,25;96");

  // The engine's second data set, and then the other engine.
  dm.TBL_Mean->Next();
  pmx::vxr::SelectDataSet(dm);
  EXPECT_EQ(pmx::vxr::GetSelectedDate(dm), "010216_0900");
  EXPECT_EQ(pmx::vxr::GetCylinderRPM(dm), "80");
  dm.TBL_Engines->Next();
  pmx::vxr::SelectEngine(dm);
  EXPECT_EQ(pmx::vxr::GetFilename(dm), "AuxEngine2_010115_0800.VXR");
  EXPECT_EQ(dm.TBL_EngineTypesStroke->AsInteger(), 4);
}

TEST_F(ExportTest, EngineWithoutDataSetsGivesTheZeroDate) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  db.table("Engines.DB").AddRow({{"IDNumber", 3}, {"Name", "Spare"}, {"EngineType", "TWO-6S50"}});
  pmx::data::TDM dm(db.storage());
  dm.TBL_Engines->MoveTo(2);
  pmx::vxr::SelectEngine(dm);
  EXPECT_EQ(dm.TBL_Mean->Filter(), "EngineNo = 3");
  EXPECT_EQ(dm.TBL_Measure->Filter(), "MeasureKey = 0");
  EXPECT_EQ(pmx::vxr::GetSelectedDate(dm), "301299_0000");
  EXPECT_EQ(pmx::vxr::GetFilename(dm), "Spare_301299_0000.VXR");
}

// An empty memo ends the pass at once: the records after it are not read.
TEST_F(ExportTest, EmptyMemoEndsThePassWithoutReadingFurther) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  db.table("MeasData.DB").Set(MeasureRow(db, 101, 1), "CylinderRAW", "");
  pmx::data::TDM dm(db.storage());
  pmx::vxr::SelectEngine(dm);
  const std::size_t before = db.memoReads();
  EXPECT_TRUE(pmx::vxr::GetCylinderRaw(dm, false).empty());
  EXPECT_EQ(db.memoReads() - before, 1u);
  EXPECT_TRUE(dm.TBL_Measure->Bof());  // it stopped on the first cylinder record
  EXPECT_FALSE(dm.TBL_Measure->Eof());
  EXPECT_EQ(pmx::vxr::GetCylinderRaw(dm, true).size(), 5u);
  EXPECT_TRUE(dm.TBL_Measure->Eof());
}

// No engine type matches the engine while the data set has cylinder records: the crank-angle step
// refuses the stroke of 0 and reports it (once per cylinder and pass), the pressures are still
// converted, and the header shows the empty type.
TEST_F(ExportTest, NoEngineTypeWithCylinderRecordsStillGivesThePressures) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  db.table("Engines.DB").Set(0, "EngineType", "UNKNOWN");
  pmx::data::TDM dm(db.storage());
  pmx::vxr::SelectEngine(dm);
  const std::vector<std::string> lines = pmx::vxr::GetExportLines(dm);
  ASSERT_EQ(lines.size(), 38u);
  for (std::size_t value : {3u, 5u, 7u, 9u, 17u}) EXPECT_EQ(lines[value], "0") << "line " << value + 1;
  EXPECT_EQ(lines[15], "");
  EXPECT_EQ(lines[19], "");
  // The pressure sections are those of the reference two_stroke.vxr (lines 25 to 38).
  const std::string reference = ReadFile(fs::path(PMX_GOLDEN_DIR) / "two_stroke.vxr");
  std::string sections;
  for (std::size_t i = 24; i < lines.size(); ++i) sections += lines[i] + "\r\n";
  EXPECT_EQ(reference.substr(reference.find("PRESSURE_DATA\r\n")), sections);
  std::size_t reports = 0;
  for (const auto& report : sink_->reports) {
    if (report.message.find("Check System Setup for Engine Types") != std::string::npos) ++reports;
  }
  EXPECT_EQ(reports, 6u);
}

TEST_F(ExportTest, EngineTypeFilterDoublesQuotes) {
  EXPECT_EQ(pmx::vxr::QuotedFilter("Name", "O'Brien's 6S"), "Name = 'O''Brien''s 6S'");
}

TEST_F(ExportTest, SuccessfulExportFlushesTheErrorLog) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  pmx::data::TDM dm(db.storage());
  pmx::vxr::SelectEngine(dm);
  pmx::vxr::ExportDataSet(dm, folder_);
  EXPECT_GE(sink_->flushes, 1);
}

// A curve line that is not a number ends the export with the conversion's error: no file of the
// name is created or changed, and the error names the path and the reason.
TEST_F(ExportTest, ConversionErrorLeavesTheEarlierExportIntact) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  const fs::path target = folder_ / "MainEngine1_270116_1405.VXR";
  std::ofstream(target, std::ios::binary) << "earlier export\r\n";
  db.table("MeasData.DB").Set(MeasureRow(db, 101, 3), "CylinderRAWFilter", "14\r\n34\r\nabc\r\n138\r\n");
  pmx::data::TDM dm(db.storage());
  pmx::vxr::SelectEngine(dm);
  EXPECT_THAT(
      [&] { pmx::vxr::ExportDataSet(dm, folder_); },
      ThrowsMessage<pmx::vxr::ExportError>(AllOf(HasSubstr("cannot export '" + target.string() + "': "),
                                                 HasSubstr("'abc' is not a valid floating point value"))));
  EXPECT_THAT([&] { pmx::vxr::ExportDataSet(dm, folder_); },
              Throws<pmx::vxr::ExportError>(Property(&pmx::vxr::ExportError::path, target)));
  EXPECT_EQ(ReadFile(target), "earlier export\r\n");
  EXPECT_EQ(dir_.EntryCount(), 1u);
  EXPECT_GE(sink_->flushes, 1);  // the conversion's report reaches the log file
}

// A curve value that is not a number is named with its place: table, data set, cylinder, memo
// field, line within the curve, and the value with control characters escaped (a NUL byte does
// not cut the message). The same text reaches the error log.
TEST_F(ExportTest, ABadCurveValueNamesItsPlace) {
  using namespace std::string_literals;
  struct Case {
    int cylinder;
    const char* field;
    std::string raw;
    std::string expected;  // after "cannot export '<path>': "
  };
  const std::string place = "MeasData.DB, engine \"MainEngine1\" data set 270116_1405, ";
  const Case cases[] = {
      {2, "CylinderRAW", "11.5\r\n\x0B.65\r\n130\r\n40\r\n12\r\n",
       place + "cylinder 2, CylinderRAW line 2: '\\x0B.65' is not a valid floating point value"},
      {3, "CylinderRAWFilter", "14\r\n34\r\n59\r\n1\0002\r\n44\r\n"s,
       place + "cylinder 3, CylinderRAWFilter line 4: '1\\x002' is not a valid floating point value"},
      {1, "CylinderRAW", "120\n50\nabc\n10\n30\n",
       place + "cylinder 1, CylinderRAW line 3: 'abc' is not a valid floating point value"},
  };
  const fs::path target = folder_ / "MainEngine1_270116_1405.VXR";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    MemoryDatabase db;
    TwoStrokeDatabase(db);
    db.table("MeasData.DB").Set(MeasureRow(db, 101, c.cylinder), c.field, c.raw);
    pmx::data::TDM dm(db.storage());
    pmx::vxr::SelectEngine(dm);
    sink_->reports.clear();
    try {
      pmx::vxr::ExportDataSet(dm, folder_);
      ADD_FAILURE() << "exported";
    } catch (const pmx::vxr::ExportError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot export '" + target.string() + "': " + c.expected);
      try {
        std::rethrow_if_nested(e);
        ADD_FAILURE() << "no nested error";
      } catch (const pmx::vxr::CurveError& curve) {
        EXPECT_EQ(std::string(curve.what()), c.expected);
        EXPECT_EQ(curve.location().cylinder, c.cylinder);
        EXPECT_EQ(curve.location().field, c.field);
      }
    }
    ASSERT_FALSE(sink_->reports.empty());
    const pmx::errlog::ErrorReport& last = sink_->reports.back();
    EXPECT_EQ(last.message, c.expected);
    EXPECT_EQ(last.flag, 1);
    EXPECT_FALSE(fs::exists(target));
  }
}

// A curve line that floods: the message quotes its first 255 bytes, control characters escaped,
// says how long it was, and keeps the conversion's reason after it.
TEST_F(ExportTest, ALongBadCurveValueIsCutInTheMessage) {
  const std::string line = "\x1b" + std::string(99999, 'a');
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  db.table("MeasData.DB").Set(MeasureRow(db, 101, 2), "CylinderRAW", "11.5\r\n" + line + "\r\n130\r\n");
  pmx::data::TDM dm(db.storage());
  pmx::vxr::SelectEngine(dm);
  const std::string expected =
      "MeasData.DB, engine \"MainEngine1\" data set 270116_1405, cylinder 2, CylinderRAW line 2: '\\x1B" +
      std::string(254, 'a') + "...' (100000 characters in all) is not a valid floating point value";
  try {
    pmx::vxr::ExportDataSet(dm, folder_);
    ADD_FAILURE() << "exported";
  } catch (const pmx::vxr::ExportError& e) {
    try {
      std::rethrow_if_nested(e);
      ADD_FAILURE() << "no nested error";
    } catch (const pmx::vxr::CurveError& curve) {
      EXPECT_EQ(std::string(curve.what()), expected);
      EXPECT_EQ(curve.location().value, line);  // the place keeps the whole value
    }
  }
  ASSERT_FALSE(sink_->reports.empty());
  EXPECT_EQ(sink_->reports.back().message, expected.substr(0, 255));
}

// The failing line comes from the conversion, not from a search of the memo for the text the
// message quotes: a value "5' x" on line 2 after a line "5", whose quoted form "'5'" begins the
// message too, is line 2; a value repeated on a later line is the first.
TEST_F(ExportTest, TheFailingLineIsTheOneTheConversionRead) {
  struct Case {
    std::string raw;
    std::size_t line;
    std::string value;
  };
  const Case cases[] = {
      {"5\r\n5' x\r\n7\r\n", 2, "5' x"},
      {"5\r\n6\r\n7\r\nq\r\n9\r\nq\r\n", 4, "q"},
      {"z", 1, "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    MemoryDatabase db;
    TwoStrokeDatabase(db);
    db.table("MeasData.DB").Set(MeasureRow(db, 101, 3), "CylinderRAW", c.raw);
    pmx::data::TDM dm(db.storage());
    pmx::vxr::SelectEngine(dm);
    try {
      pmx::vxr::ExportDataSet(dm, folder_);
      ADD_FAILURE() << "exported";
    } catch (const pmx::vxr::ExportError& e) {
      try {
        std::rethrow_if_nested(e);
        ADD_FAILURE() << "nothing nested";
      } catch (const pmx::vxr::CurveError& curve) {
        EXPECT_EQ(curve.location().line, c.line);
        EXPECT_EQ(curve.location().value, c.value);
        EXPECT_EQ(std::string(curve.what()),
                  "MeasData.DB, engine \"MainEngine1\" data set 270116_1405, cylinder 3, CylinderRAW line " +
                      std::to_string(c.line) + ": '" + c.value + "' is not a valid floating point value");
      }
    }
  }
}

// An earlier file of the export's name is replaced only when it is the same engine's and data
// set's (its ENGINENAME and DATETIME lines); else the export is refused naming both, and the file
// stays as it was. Engines "A/B" and "AB" with data sets at the same date and time share a name.
TEST_F(ExportTest, AFileOfAnotherEngineOrDataSetIsNotReplaced) {
  // Regional settings of their own, so that the DATETIME text is the same wherever the test runs.
  pmx::TFormatSettings settings;
  settings.ShortDateFormat = "dd/mm/yyyy";
  settings.DateSeparator = '/';
  settings.LongTimeFormat = "hh:nn:ss";
  const pmx::testing::RegionalSettings regional(settings);
  MemoryDatabase first;
  TwoStrokeDatabase(first, "A/B");
  MemoryDatabase second;
  TwoStrokeDatabase(second, "AB");
  const fs::path target = folder_ / "AB_270116_1405.VXR";
  {
    pmx::data::TDM dm(first.storage());
    pmx::vxr::SelectEngine(dm);
    ASSERT_EQ(pmx::vxr::ExportDataSet(dm, folder_), target);
  }
  const std::string written = ReadFile(target);
  ASSERT_NE(written.find("ENGINENAME\r\nA/B\r\n"), std::string::npos);
  // The DATETIME line's value: the data set of 27 January 2016 14:05.
  const std::size_t at = written.find("DATETIME\r\n") + 10;
  const std::string dateTime = written.substr(at, written.find('\r', at) - at);
  ASSERT_EQ(dateTime, "27/01/2016 14:05:00");
  pmx::data::TDM dm(second.storage());
  pmx::vxr::SelectEngine(dm);
  const std::string exported = "not engine \"AB\" data set " + dateTime + "; not replaced";
  struct Case {
    std::string earlier;
    std::string reason;  // after "cannot export '<path>': "
  };
  const Case cases[] = {
      {written, "the file there holds engine \"A/B\" data set " + dateTime + ", " + exported},
      // The engine's name as stored, control characters and bytes beyond ASCII escaped.
      {"DATETIME\r\n" + dateTime + "\r\nENGINENAME\r\nA\x1B\xE9\r\n",
       "the file there holds engine \"A\\x1B\\xE9\" data set " + dateTime + ", " + exported},
      {"", "the file there is not an export file of this program, " + exported},
      {"ENGINENAME\r\nAB\r\n", "the file there is not an export file of this program, " + exported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::ofstream(target, std::ios::binary | std::ios::trunc) << c.earlier;
    EXPECT_THAT([&] { pmx::vxr::ExportDataSet(dm, folder_); },
                ThrowsMessage<pmx::vxr::ExportError>("cannot export '" + target.string() + "': " + c.reason));
    EXPECT_EQ(ReadFile(target), c.earlier);
    EXPECT_EQ(dir_.EntryCount(), 1u);
  }
  // Its own earlier file, even when the engine's other lines have changed since, is replaced.
  std::string own = written;
  own.replace(own.find("ENGINENAME\r\nA/B"), 15, "ENGINENAME\r\nAB");
  own.replace(own.find("BORE\r\n500"), 9, "BORE\r\n499");
  std::ofstream(target, std::ios::binary | std::ios::trunc) << own;
  EXPECT_EQ(pmx::vxr::ExportDataSet(dm, folder_), target);
  EXPECT_NE(ReadFile(target).find("ENGINENAME\r\nAB\r\n"), std::string::npos);
  EXPECT_NE(ReadFile(target).find("BORE\r\n500\r\n"), std::string::npos);
}

// A value the file's numbers are made from that is not a finite number fails the data set, as does
// a calibration value that makes a pressure overflow: the error names the table, the field and
// the value (a calibration value with the curve's place, also in the error log), and no file is
// written. A value the file does not use changes nothing: its file is the unchanged fixture's. The fixture's
// calibration is sensor, no floating zero, factors 1 and offset 0: p = ((v - 0) / m1 - off) / m2.
TEST_F(ExportTest, ANonFiniteOrOverflowingValueFailsNamingItsField) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void(MemoryDatabase&)> change;
    std::string expected;              // after "cannot export '<path>': "; empty: exported as the reference
    const char* curveField = nullptr;  // the field a curve's error names (CurveError), if any
  };
  const auto set = [](int cylinder, std::vector<std::pair<const char*, Cell>> values) {
    return [cylinder, values](MemoryDatabase& db) {
      for (const auto& [field, value] : values)
        db.table("MeasData.DB").Set(MeasureRow(db, 101, cylinder), field, value);
    };
  };
  const std::string place = "MeasData.DB, engine \"MainEngine1\" data set 270116_1405, ";
  const Case cases[] = {
      {"RPM +Inf", set(2, {{"RPM", kInf}}), "MeasData.DB, RPM: +INF is not a finite number"},
      {"RPM NaN", set(1, {{"RPM", kNaN}}), "MeasData.DB, RPM: NAN is not a finite number"},
      {"MCRPower +Inf", [&](MemoryDatabase& db) { db.table("EngineTypes.DB").Set(1, "MCRPower", kInf); },
       "EngineTypes.DB, MCRPower: +INF is not a finite number"},
      {"CylinderMult1 NaN", set(1, {{"CylinderMult1", kNaN}}),
       place + "cylinder 1, CylinderMult1: NAN is not a finite number", "CylinderMult1"},
      // Every pressure of the sensor's formula would be 0.00.
      {"CylinderMult2 +Inf", set(3, {{"CylinderMult2", kInf}}),
       place + "cylinder 3, CylinderMult2: +INF is not a finite number", "CylinderMult2"},
      {"CylinderOffset -Inf", set(2, {{"CylinderOffset", -kInf}}),
       place + "cylinder 2, CylinderOffset: -INF is not a finite number", "CylinderOffset"},
      // A second factor of 0: the single multiplier stands in.
      {"CylinderMult NaN standing in", set(1, {{"CylinderMult2", 0.0}, {"CylinderMult", kNaN}}),
       place + "cylinder 1, CylinderMult: NAN is not a finite number", "CylinderMult"},
      {"ScavPress +Inf with a floating zero", set(1, {{"ScavPress", kInf}, {"CylFloatingZero", true}}),
       place + "cylinder 1, ScavPress: +INF is not a finite number", "ScavPress"},
      // Not a sensor: p = v * m2 * 1000, 120 * 1e308 for the first sample.
      {"CylinderMult2 1e308", set(1, {{"CylinderMult2", 1e308}, {"CylismASensor", false}}),
       place + "cylinder 1, CylinderMult2: 1E308 makes the pressure of sample 1 ('120') overflow",
       "CylinderMult2"},
      // 11.5 / 1e-308 = 1.15e309.
      {"CylinderMult1 1e-308", set(2, {{"CylinderMult1", 1e-308}}),
       place + "cylinder 2, CylinderMult1: 1E-308 makes the pressure of sample 1 ('11.5') overflow",
       "CylinderMult1"},
      // The sample overflows with factors 1 (1e306 * 1000): the memo is named, as before.
      {"sample 1e306", set(1, {{"CylismASensor", false}, {"CylinderRAW", "1e306\r\n1\r\n"}}),
       place + "cylinder 1, CylinderRAW: Floating point overflow", "CylinderRAW"},
      // Values the file does not use.
      {"FuelMult1 -Inf", set(1, {{"FuelMult1", -kInf}, {"FuelOffset", kNaN}}), ""},
      {"ScavPress NaN without a floating zero", set(2, {{"ScavPress", kNaN}}), ""},
      {"CylinderMult +Inf not standing in", set(3, {{"CylinderMult", kInf}}), ""},
      {"MeanCylinderMult1 NaN",
       [&](MemoryDatabase& db) { db.table("MeanData.DB").Set(1, "MeanCylinderMult1", kNaN); }, ""},
  };
  const fs::path target = folder_ / "MainEngine1_270116_1405.VXR";
  // The file of the unchanged fixture (golden_test checks it against the reference file).
  std::string unchanged;
  {
    MemoryDatabase db;
    TwoStrokeDatabase(db);
    pmx::data::TDM dm(db.storage());
    pmx::vxr::SelectEngine(dm);
    unchanged = ReadFile(pmx::vxr::ExportDataSet(dm, folder_));
    ASSERT_FALSE(unchanged.empty());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(target);
    MemoryDatabase db;
    TwoStrokeDatabase(db);
    c.change(db);
    pmx::data::TDM dm(db.storage());
    pmx::vxr::SelectEngine(dm);
    sink_->reports.clear();
    if (c.expected.empty()) {
      EXPECT_EQ(pmx::vxr::ExportDataSet(dm, folder_), target);
      EXPECT_EQ(ReadFile(target), unchanged);
      continue;
    }
    try {
      pmx::vxr::ExportDataSet(dm, folder_);
      ADD_FAILURE() << "exported";
    } catch (const pmx::vxr::ExportError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot export '" + target.string() + "': " + c.expected);
      try {
        std::rethrow_if_nested(e);
        ADD_FAILURE() << "no nested error";
      } catch (const pmx::vxr::CurveError& curve) {
        EXPECT_EQ(std::string(curve.what()), c.expected);
        EXPECT_EQ(curve.location().field, c.curveField);
        ASSERT_FALSE(sink_->reports.empty());
        EXPECT_EQ(sink_->reports.back().message, c.expected);
      } catch (const pmx::data::FieldValueError& field) {
        EXPECT_EQ(c.curveField, nullptr);
        EXPECT_EQ(std::string(field.what()), c.expected);
      }
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(dir_.EntryCount(), 0u);
  }
}

// The system's reason for a file in a folder that does not exist.
#ifdef _WIN32
const std::string kNoSuchFolder = pmx::platform::SystemErrorText(ERROR_PATH_NOT_FOUND);
#else
const std::string kNoSuchFolder = "No such file or directory";
#endif

TEST_F(ExportTest, MissingFolderIsAnErrorNamingThePath) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  pmx::data::TDM dm(db.storage());
  pmx::vxr::SelectEngine(dm);
  const fs::path gone = folder_ / "VelmoraExport";
  EXPECT_THAT(
      [&] { pmx::vxr::ExportDataSet(dm, gone); },
      ThrowsMessage<pmx::vxr::ExportError>(
          "cannot export '" + (gone / "MainEngine1_270116_1405.VXR").string() + "': " + kNoSuchFolder));
  EXPECT_FALSE(fs::exists(gone));
}

TEST_F(ExportTest, ExportingAgainReplacesTheFile) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  pmx::data::TDM dm(db.storage());
  pmx::vxr::SelectEngine(dm);
  const fs::path first = pmx::vxr::ExportDataSet(dm, folder_);
  const std::string before = ReadFile(first);
  db.table("MeasData.DB").Set(MeasureRow(db, 101, 1), "RPM", 99.0);
  const fs::path second = pmx::vxr::ExportDataSet(dm, folder_);
  EXPECT_EQ(first, second);
  const std::string after = ReadFile(second);
  EXPECT_EQ(after.substr(0, 20), "RPM\r\n99;95.25;96\r\nBO");
  EXPECT_EQ(before.substr(0, 22), "RPM\r\n95.5;95.25;96\r\nBO");
  EXPECT_EQ(dir_.EntryCount(), 1u);
}

// A header and pressure data for a table of 360-sample curves: line numbers of the sections.
TEST_F(ExportTest, SixCylindersOf360SamplesGive748Lines) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  std::string curve;
  for (int i = 0; i < 360; ++i) curve += std::to_string(10 + (i * 37) % 200) + "\r\n";
  auto& m = db.table("MeasData.DB");
  for (int cyl = 1; cyl <= 3; ++cyl) {
    m.Set(MeasureRow(db, 101, cyl), "CylinderRAW", curve);
    m.Set(MeasureRow(db, 101, cyl), "CylinderRAWFilter", curve);
  }
  for (int cyl = 4; cyl <= 6; ++cyl) AddCylinder(db, 101, cyl, 95.0, curve.c_str(), curve.c_str());
  pmx::data::TDM dm(db.storage());
  pmx::vxr::SelectEngine(dm);
  const std::vector<std::string> lines = pmx::vxr::GetExportLines(dm);
  ASSERT_EQ(lines.size(), 748u);
  EXPECT_EQ(lines[385], "END_OF_PRESSURE_DATA");  // line 386
  EXPECT_EQ(lines[386], "PRESSURE_DATA_FILTER");  // line 387
  EXPECT_EQ(lines[747], "END_OF_PRESSURE_DATA_FILTER");
  for (std::size_t i = 25; i < 385; ++i) {
    EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ';'), 5) << "line " << i + 1;
  }
}

}  // namespace
