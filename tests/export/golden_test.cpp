// Whole export files, from in-memory tables to bytes on disk, compared byte for byte with the
// reference files in golden/.
//
// The reference files are written BY HAND from the derivation in golden/README.md, never by
// saving what the exporter printed. To change one on purpose: change the fixture below, work the
// new values out by hand as README.md shows, edit the .vxr file in a text editor that keeps its
// CR LF line ends (check with `od -c golden/<name>.vxr | tail`), and say in the commit why the
// file changed. To see a difference: run this test; it names the first differing byte and line.
// The regional settings and the code page are pinned by each case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "data/data_module.h"
#include "data/memory_storage.h"
#include "errlog/basecom_interface.h"
#include "export/selection.h"
#include "export/vxr_export.h"
#include "fixtures.h"
#include "platform/codepage.h"
#include "platform/path.h"
#include "runtime/format_settings.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_scopes.h"

namespace fs = std::filesystem;
using pmx::data::Cell;
using pmx::data::MemoryDatabase;
using namespace pmx::testfixtures;
using pmx::testsupport::ReadFile;

namespace {

// A curve of 720 samples, long enough for the conversion's fast form, in thousandths: a base
// level, a bump round the peak index with a flat top of 13 equal samples, and a small ripple away
// from the top. The same whole-number formula as long_curve_units in
// tests/calc/reference/extended_reference.py, which derives long_curves.vxr from it.
std::string LongCurveText(int cylinder, int filtered) {
  std::string text;
  for (int i = 0; i < 720; ++i) {
    const int x = i - (250 + 90 * cylinder + 3 * filtered);
    const int bump = std::min(4000000 / (400 + x * x), 9000);
    const int ripple = bump == 9000 ? 0 : (37 * i + 11 * cylinder + 5 * filtered) % 23;
    const int units = cylinder == 1   ? 2600 + bump / 4 + ripple
                      : cylinder == 2 ? 5000 + 14 * bump + 7 * ripple
                                      : -300 + 15 * bump + ripple;
    const int magnitude = units < 0 ? -units : units;
    const std::string fraction = std::to_string(1000 + magnitude % 1000).substr(1);
    text += (units < 0 ? "-" : "") + std::to_string(magnitude / 1000) + "." + fraction + "\r\n";
  }
  return text;
}

// The two-stroke data set with curves of 720 samples, TDC offsets that put each peak about 10
// degrees after TDC, and three calibrations (golden/README.md).
void LongCurvesDatabase(MemoryDatabase& db) {
  TwoStrokeDatabase(db);
  auto& mean = db.table("MeanData.DB");
  for (std::size_t row = 0; row < mean.rowCount(); ++row)
    if (mean.stored(row, mean.FieldIndex("MeasureKey")).integer == 101)
      mean.Set(row, "MeanCylinderMult2", 1.0);
  auto& m = db.table("MeasData.DB");
  const double offsets[] = {-160.5, -204.7, -249.65};
  for (int cyl = 1; cyl <= 3; ++cyl) {
    const std::size_t row = MeasureRow(db, 101, cyl);
    m.Set(row, "CylinderRAW", LongCurveText(cyl, 0));
    m.Set(row, "CylinderRAWFilter", LongCurveText(cyl, 1));
    m.Set(row, "TDCOffset", offsets[cyl - 1]);
  }
  // Floating zero, ordinary sensor, a negative offset.
  const std::size_t cyl1 = MeasureRow(db, 101, 1);
  m.Set(cyl1, "CylFloatingZero", true);
  m.Set(cyl1, "CylismASensor", false);
  m.Set(cyl1, "CylinderMult1", 1.25);
  m.Set(cyl1, "CylinderMult2", 0.8);
  m.Set(cyl1, "CylinderOffset", -0.02);
  // Floating zero, sensor flag set; cylinder 3 keeps the fixture's identity calibration.
  const std::size_t cyl2 = MeasureRow(db, 101, 2);
  m.Set(cyl2, "CylFloatingZero", true);
  m.Set(cyl2, "CylinderMult1", 0.3);
  m.Set(cyl2, "CylinderMult2", 1.7);
  m.Set(cyl2, "CylinderOffset", 0.05);
}

struct GoldenCase {
  const char* golden;    // file in golden/
  const char* fileName;  // name the export must get
  const char* locale;    // pins the ANSI code page
  char decimalSeparator;
  char dateSeparator;
  std::function<void(MemoryDatabase&)> build;
};

const GoldenCase kCases[] = {
    {"two_stroke.vxr", "MainEngine1_270116_1405.VXR", "en_US.UTF-8", '.', '/',
     [](MemoryDatabase& db) { TwoStrokeDatabase(db); }},
    {"four_stroke.vxr", "AuxEngine2_311209_2359.VXR", "en_US.UTF-8", '.', '/', FourStrokeDatabase},
    {"empty_filter_memo.vxr", "MainEngine1_270116_1405.VXR", "en_US.UTF-8", '.', '/',
     [](MemoryDatabase& db) {
       TwoStrokeDatabase(db);
       db.table("MeasData.DB").Set(MeasureRow(db, 101, 2), "CylinderRAWFilter", "");
     }},
    {"empty_raw_memo.vxr", "MainEngine1_270116_1405.VXR", "en_US.UTF-8", '.', '/',
     [](MemoryDatabase& db) {
       TwoStrokeDatabase(db);
       db.table("MeasData.DB").Set(MeasureRow(db, 101, 1), "CylinderRAW", "");
     }},
    {"unequal_curves.vxr", "MainEngine1_270116_1405.VXR", "en_US.UTF-8", '.', '/',
     [](MemoryDatabase& db) {
       TwoStrokeDatabase(db);
       auto& m = db.table("MeasData.DB");
       m.Set(MeasureRow(db, 101, 2), "CylinderRAW", "11.5\r\n22.25\r\n130\r\n40\r\n12\r\n5\r\n");  // one more
       m.Set(MeasureRow(db, 101, 3), "CylinderRAW", "15\r\n35\r\n140\r\n45\r\n");     // one fewer
       m.Set(MeasureRow(db, 101, 2), "CylinderRAWFilter", "10\r\n128.75\r\n39\r\n");  // two fewer
     }},
    {"no_cylinder_rows.vxr", "MainEngine1_270116_1405.VXR", "en_US.UTF-8", '.', '/',
     [](MemoryDatabase& db) {
       TwoStrokeDatabase(db);
       auto& m = db.table("MeasData.DB");
       for (int cyl = 1; cyl <= 3; ++cyl) m.Set(MeasureRow(db, 101, cyl), "MeasureKey", 999);
     }},
    {"no_engine_type.vxr", "MainEngine1_270116_1405.VXR", "en_US.UTF-8", '.', '/',
     [](MemoryDatabase& db) {
       TwoStrokeDatabase(db);
       db.table("Engines.DB").Set(0, "EngineType", "TWO-6S50 ");  // matches no type exactly
       auto& m = db.table("MeasData.DB");
       for (int cyl = 1; cyl <= 3; ++cyl) m.Set(MeasureRow(db, 101, cyl), "MeasureKey", 999);
     }},
    {"engine_name_with_slash.vxr", "MENo2_270116_1405.VXR", "en_US.UTF-8", '.', '/',
     [](MemoryDatabase& db) { TwoStrokeDatabase(db, "M/E No. 2"); }},
    {"comma_separator.vxr", "MainEngine1_270116_1405.VXR", "de_DE.UTF-8", ',', '.',
     [](MemoryDatabase& db) { TwoStrokeDatabase(db); }},
    {"name_outside_cp1252.vxr", "Motor\u0141-1_270116_1405.VXR", "en_US.UTF-8", '.', '/',
     [](MemoryDatabase& db) { TwoStrokeDatabase(db, "Motor \u0141-1"); }},
    {"name_in_cp1250.vxr", "Motor\u0141-1_270116_1405.VXR", "pl_PL.UTF-8", '.', '/',
     [](MemoryDatabase& db) { TwoStrokeDatabase(db, "Motor \u0141-1"); }},
    {"calibrated.vxr", "MainEngine1_270116_1405.VXR", "en_US.UTF-8", '.', '/',
     [](MemoryDatabase& db) {
       TwoStrokeDatabase(db);
       auto& mean = db.table("MeanData.DB");
       for (std::size_t row = 0; row < mean.rowCount(); ++row)
         if (mean.stored(row, mean.FieldIndex("MeasureKey")).integer == 101)
           mean.Set(row, "MeanCylinderMult2", 0.0);
       auto& m = db.table("MeasData.DB");
       // Floating zero, ordinary sensor: zero level replaced, x 1000 or / revolutions by sample.
       const std::size_t cyl1 = MeasureRow(db, 101, 1);
       m.Set(cyl1, "CylinderRAW", "1.0\r\n2.0\r\n3.0\r\n0.5\r\n1.0\r\n");
       m.Set(cyl1, "CylinderRAWFilter", "0.75\r\n1.25\r\n4.5\r\n1.0\r\n2.5\r\n");
       m.Set(cyl1, "CylinderMult1", 2.0);
       m.Set(cyl1, "CylinderMult2", 0.5);
       m.Set(cyl1, "CylinderOffset", 0.25);
       m.Set(cyl1, "CylFloatingZero", true);
       m.Set(cyl1, "CylismASensor", false);
       // Floating zero, sensor flag set: the raw pass's zero level is reported and replaced.
       const std::size_t cyl2 = MeasureRow(db, 101, 2);
       m.Set(cyl2, "CylinderRAW", "1.5\r\n0.5\r\n3.5\r\n0.25\r\n0.75\r\n");
       m.Set(cyl2, "CylinderRAWFilter", "2.5\r\n6.5\r\n8.5\r\n1.5\r\n1.0\r\n");
       m.Set(cyl2, "CylinderMult1", 4.0);
       m.Set(cyl2, "CylinderMult2", 2.0);
       m.Set(cyl2, "CylinderOffset", 0.5);
       m.Set(cyl2, "CylFloatingZero", true);
       // No floating zero, ordinary sensor, first factor stored as 0; a speed whose text shows
       // the rounding of 18 digits at the 15th.
       const std::size_t cyl3 = MeasureRow(db, 101, 3);
       m.Set(cyl3, "CylinderRAWFilter", "14\r\n34\r\n59\r\n138\r\n0.25\r\n");
       m.Set(cyl3, "RPM", 95.99285098537095);
       m.Set(cyl3, "CylinderMult1", 0.0);
       m.Set(cyl3, "CylinderMult2", 0.25);
       m.Set(cyl3, "CylinderOffset", 0.5);
       m.Set(cyl3, "CylismASensor", false);
     }},
    // Curves long enough for the conversion's fast form, under both decimal separators.
    {"long_curves.vxr", "MainEngine1_270116_1405.VXR", "en_US.UTF-8", '.', '/', LongCurvesDatabase},
    {"long_curves_comma.vxr", "MainEngine1_270116_1405.VXR", "de_DE.UTF-8", ',', '.', LongCurvesDatabase},
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.golden; }

class GoldenExport : public ::testing::TestWithParam<GoldenCase> {
 protected:
  void SetUp() override {
    const char* saved = std::getenv("LC_ALL");
    savedLocale_ = saved != nullptr ? saved : "";
  }
  void TearDown() override {
    if (savedLocale_.empty()) {
      ::unsetenv("LC_ALL");
    } else {
      ::setenv("LC_ALL", savedLocale_.c_str(), 1);
    }
  }
  pmx::testing::RegionalSettings regional_;
  std::string savedLocale_;
  pmx::testsupport::TempDir dir_{"pmx_golden"};
  fs::path folder_ = dir_.path();
};

TEST_P(GoldenExport, FileMatchesReferenceByteForByte) {
  const GoldenCase& c = GetParam();
#ifdef _WIN32
  // The system's ANSI code page cannot be changed from inside the program: a case for another page
  // is checked where the program runs under that page.
  if (pmx::platform::CodePageForLocale(c.locale) != pmx::platform::AnsiCodePage())
    GTEST_SKIP() << "needs code page " << pmx::platform::CodePageForLocale(c.locale) << ", the system has "
                 << pmx::platform::AnsiCodePage();
#endif
  ::setenv("LC_ALL", c.locale, 1);
  pmx::TFormatSettings settings;
  settings.DecimalSeparator = c.decimalSeparator;
  settings.ThousandSeparator = c.decimalSeparator == ',' ? '.' : ',';
  settings.DateSeparator = c.dateSeparator;
  settings.TimeSeparator = ':';
  settings.ShortDateFormat = "dd/mm/yyyy";
  settings.LongTimeFormat = "hh:nn:ss";
  pmx::FormatSettings() = settings;
  const pmx::testing::RecordedReports log;

  MemoryDatabase db;
  c.build(db);
  pmx::data::TDM dm(db.storage());
  pmx::vxr::SelectEngine(dm);
  const fs::path written = pmx::vxr::ExportDataSet(dm, folder_);

  EXPECT_EQ(written, folder_ / pmx::platform::PathFromUtf8(c.fileName));
  const std::string actual = ReadFile(folder_ / pmx::platform::PathFromUtf8(c.fileName));
  const std::string expected = ReadFile(fs::path(PMX_GOLDEN_DIR) / c.golden);
  ASSERT_FALSE(expected.empty()) << "missing reference " << c.golden;
  if (actual != expected) {
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    const auto line =
        1 + std::count(expected.begin(), expected.begin() + static_cast<long>(std::min(at, expected.size())),
                       '\n');
    FAIL() << c.golden << ": first difference at byte " << at << " (line " << line << "); sizes "
           << actual.size() << " and " << expected.size() << "\nactual:\n"
           << actual;
  }
  // Only the export file is in the folder: no temporary file left behind.
  EXPECT_EQ(dir_.EntryCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenExport, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& param) {
                           std::string name = param.param.golden;
                           name = name.substr(0, name.find('.'));
                           return name;
                         });

}  // namespace
