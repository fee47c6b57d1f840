// The demo database, written as Paradox tables, opened through the alias file and the data module,
// filtered as the selection chain does, and its curves converted into plausible pressures.
#include "tools/demo-db/demo_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "calc/calculate.h"
#include "calc/curve_search.h"
#include "data/data_module.h"
#include "data/paradox_storage.h"
#include "tests/support/temp_dir.h"

namespace pmx::data {
namespace {

namespace fs = std::filesystem;

// Turns a curve stored as text into numbers. std::stod throws on an entry that is not a number, so
// a malformed curve ends the test with an exception.
std::vector<double> Numbers(const std::string& curve) {
  std::vector<double> out;
  for (const std::string& s : calc::SplitCurveText(curve)) out.push_back(std::stod(s));
  return out;
}

class DemoDatabase : public ::testing::Test {
 protected:
  // Written once for the suite, since the tests just read the files. Filters and record positions
  // belong to the module, which SetUp creates anew for each test.
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir("pmx-demo");
    summary_ = demodb::WriteDemoDatabase(dir_->path());
    demodb::WriteAliasFile(dir_->path() / "aliases.ini", dir_->path());
  }
  static void TearDownTestSuite() { delete dir_; }
  // The order is fixed by dependence: the storage needs the alias file, the module needs the
  // storage, and the scope makes the global DM point at the module. The members are declared in
  // the same order and so are destroyed in reverse.
  void SetUp() override {
    storage_ = std::make_unique<ParadoxStorage>(AliasRegistry::Load(dir_->path() / "aliases.ini"));
    dm_ = std::make_unique<TDM>(*storage_);
    scope_ = std::make_unique<DMScope>(*dm_);
  }

  // The selection chain of the main window, in its own steps.
  void SelectEngine(int id) {
    TDM& dm = *dm_;
    // The engine comes first because the two filters below take their values from its current
    // record.
    dm.TBL_Engines->SetFilter("IDNumber = " + std::to_string(id));
    dm.TBL_Engines->SetFiltered(true);
    // The filter is switched off while its text changes, then on again, so the table is not
    // filtered by the previous engine in between.
    dm.TBL_Mean->SetFiltered(false);
    dm.TBL_Mean->SetFilter("EngineNo = " + std::to_string(dm.TBL_EnginesIDNumber->AsInteger()));
    dm.TBL_Mean->SetFiltered(true);
    // Also called for the second engine, when the table is already open; First then moves to the
    // earliest data set of the new engine.
    dm.TBL_Mean->Open();
    dm.TBL_Mean->First();
    std::string type = dm.TBL_EnginesEngineType->AsString();
    std::string quoted;
    // Doubles each apostrophe, because the name is put between apostrophes in the filter: a type
    // written A'B becomes 'A''B'. A single one would end the text early.
    for (char c : type) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    dm.TBL_EngineTypes->SetFiltered(false);
    dm.TBL_EngineTypes->SetFilter("Name = '" + quoted + "'");
    dm.TBL_EngineTypes->SetFiltered(true);
  }
  void SelectDataSet() {
    TDM& dm = *dm_;
    dm.TBL_Measure->SetFiltered(false);
    // Takes the key from the current record of TBL_Mean, so SelectEngine or a step through the
    // data sets has to come first. TBL_Mean itself is not moved, which lets callers use this
    // inside a loop over it.
    dm.TBL_Measure->SetFilter("MeasureKey = " + std::to_string(dm.TBL_MeanMeasureKey->AsInteger()));
    dm.TBL_Measure->SetFiltered(true);
    dm.TBL_Measure->First();
  }

  static testsupport::TempDir* dir_;
  static demodb::Summary summary_;
  std::unique_ptr<ParadoxStorage> storage_;
  std::unique_ptr<TDM> dm_;
  std::unique_ptr<DMScope> scope_;
};

testsupport::TempDir* DemoDatabase::dir_ = nullptr;
demodb::Summary DemoDatabase::summary_;

TEST_F(DemoDatabase, OpensThroughTheAliasFileAndTheDataModule) {
  EXPECT_EQ(summary_.engines, 2);
  EXPECT_EQ(summary_.dataSets, 24);
  // Twelve data sets for the engine with 6 cylinders and twelve for the one with 8: 72 + 96 = 168
  // rows.
  EXPECT_EQ(summary_.cylinderRows, 12 * 6 + 12 * 8);
  // The path is made absolute and normalized and ends in a backslash, so a file name can be
  // appended directly.
  EXPECT_EQ(GetAliasPath(*storage_, "PMX"), fs::absolute(dir_->path()).lexically_normal().string() + "\\");
  TDM& dm = *dm_;
  EXPECT_EQ(dm.TBL_GeneralShipName->AsString(), "MV Nordic Aurora");
  EXPECT_EQ(dm.TBL_Engines->RecordCount(), 2);
  EXPECT_EQ(dm.TBL_EngineTypes->RecordCount(), 2);
  // No filter is set right after creation, so the rows of both engines are counted.
  EXPECT_EQ(dm.TBL_Measure->RecordCount(), summary_.cylinderRows);
  EXPECT_FALSE(dm.TBL_Mean->Active());
  // Every table holds every declared field: the data module bound them all.
  EXPECT_EQ(dm.TBL_Measure->source()->fields().size(), 33U);
  EXPECT_EQ(dm.TBL_EnginesTDCOffsets->Size(), 100);
}

// Walks engine, data set and cylinder as a user's selection would, and checks at each level that
// the filters let through exactly the matching records.
TEST_F(DemoDatabase, FiltersFollowTheSelectedEngineAndDataSet) {
  const struct {
    int engine;
    int stroke;
    int cylinders;
    int samples;
    // One cylinder number per line, with a line end after the last one too.
    const char* firingOrder;
  } engines[] = {{1, 2, 6, 360, "1\r\n5\r\n3\r\n4\r\n2\r\n6\r\n"},
                 {2, 4, 8, 720, "1\r\n3\r\n7\r\n5\r\n8\r\n6\r\n2\r\n4\r\n"}};
  TDM& dm = *dm_;
  for (const auto& e : engines) {
    SCOPED_TRACE(e.engine);
    SelectEngine(e.engine);
    EXPECT_EQ(dm.TBL_Mean->RecordCount(), 12);
    EXPECT_EQ(dm.TBL_EngineTypes->RecordCount(), 1);
    EXPECT_EQ(dm.TBL_EngineTypesStroke->AsInteger(), e.stroke);
    EXPECT_EQ(dm.TBL_EngineTypesFiringOrder->AsString(), e.firingOrder);
    // Data sets in date and time order, whatever their keys.
    double previous = -1;
    for (dm.TBL_Mean->First(); !dm.TBL_Mean->Eof(); dm.TBL_Mean->Next()) {
      // Date and time are separate fields; their sum also orders data sets taken on the same day.
      // The comparison is strict, so two sets of one engine may not share a moment, and the start
      // value -1 lets the first one pass.
      const double when = dm.TBL_MeanMeasureDate->AsDateTime() + dm.TBL_MeanMeasureTime->AsDateTime();
      EXPECT_GT(when, previous);
      previous = when;
      EXPECT_EQ(dm.TBL_MeanEngineNo->AsInteger(), e.engine);
      EXPECT_EQ(dm.TBL_MeanCylinders->AsString(), std::to_string(e.cylinders));
      // Filters TBL_Measure anew for the current data set; without it the counts below would still
      // refer to the previous one.
      SelectDataSet();
      EXPECT_EQ(dm.TBL_Measure->RecordCount(), e.cylinders);
      int cylinder = 0;
      for (dm.TBL_Measure->First(); !dm.TBL_Measure->Eof(); dm.TBL_Measure->Next()) {
        // Counting up inside the comparison checks that the rows run from 1 without gaps and in
        // order.
        EXPECT_EQ(dm.TBL_MeasureCylinderNo->AsInteger(), ++cylinder);
        EXPECT_EQ(calc::SplitCurveText(dm.TBL_MeasureCylinderRAW->AsString()).size(),
                  static_cast<std::size_t>(e.samples));
        EXPECT_EQ(calc::SplitCurveText(dm.TBL_MeasureCylinderRAWFilter->AsString()).size(),
                  static_cast<std::size_t>(e.samples));
      }
    }
  }
}

TEST_F(DemoDatabase, CurvesConvertIntoCompressionPeakAndExpansion) {
  TDM& dm = *dm_;
  for (int engine : {1, 2}) {
    SelectEngine(engine);
    for (dm.TBL_Mean->First(); !dm.TBL_Mean->Eof(); dm.TBL_Mean->Next()) {
      SelectDataSet();
      for (dm.TBL_Measure->First(); !dm.TBL_Measure->Eof(); dm.TBL_Measure->Next()) {
        SCOPED_TRACE("engine " + std::to_string(engine) + " data set " + dm.TBL_MeanMeasureKey->AsString() +
                     " cylinder " + dm.TBL_MeasureCylinderNo->AsString());
        const std::vector<double> p = Numbers(calc::ConvertCylinderCurve(
            dm.TBL_MeasureCylinderRAW->AsString(), dm.TBL_MeasureCylinderNo->AsInteger()));
        // Has to stop here, since the lines below take the middle, the largest and the smallest
        // element.
        ASSERT_FALSE(p.empty());
        const std::size_t mid = p.size() / 2;  // the peak stands in the middle
        const double peak = *std::max_element(p.begin(), p.end());
        // Exact equality is intended: both sides are elements of the same vector, so no rounding
        // comes between them.
        EXPECT_EQ(p[mid], peak);
        EXPECT_GE(peak, 120.0);
        EXPECT_LE(peak, 180.0);
        // Far from the peak the cylinder holds about the scavenge pressure.
        const double scav = dm.TBL_MeasureScavPress->AsFloat();
        // The smallest value of the whole curve is used, so a single dip more than 0.5 below the
        // scavenge pressure also fails.
        EXPECT_NEAR(*std::min_element(p.begin(), p.end()), scav, 0.5);
        // Rising towards the peak, falling after it (one sample is one or two degrees... a step
        // of 10 samples is well above the noise).
        const std::size_t step = p.size() / 36;
        EXPECT_LT(p[mid - 4 * step], p[mid - 2 * step]);
        EXPECT_LT(p[mid - 2 * step], p[mid]);
        EXPECT_LT(p[mid + 4 * step], p[mid + 2 * step]);
        EXPECT_LT(p[mid + 2 * step], p[mid]);
      }
    }
  }
}

TEST_F(DemoDatabase, ThePeakLiesJustAfterTopDeadCentre) {
  TDM& dm = *dm_;
  for (int engine : {1, 2}) {
    SelectEngine(engine);
    // SelectEngine has left TBL_Mean on the earliest data set, so this looks at its first cylinder
    // for each engine.
    SelectDataSet();
    const std::string raw = dm.TBL_MeasureCylinderRAW->AsString();
    calc::TStringList data = calc::SplitCurveText(raw), angle, piston;
    // Fills `angle` and `piston` to match the samples in `data`.
    calc::GenerateCrankAndPistonPosArray(dm.TBL_MeasureCylinderNo->AsInteger(), dm.TBL_Measure, angle, piston,
                                         data, 0);
    // Needed before the lookup below: the position found in `data` is used as an index into
    // `angle`.
    ASSERT_EQ(angle.size(), data.size());
    double peakValue = 0;
    int peakPos = 0;
    calc::FindPeak(data, peakValue, peakPos);
    const double theta = std::stod(angle[static_cast<std::size_t>(peakPos)]);
    // The angle counts from top dead centre, so a peak before it would be negative. The upper
    // limit of 20 degrees catches a curve that is shifted against its angles.
    EXPECT_GT(theta, 0.0) << engine;
    EXPECT_LT(theta, 20.0) << engine;
  }
}

std::uint16_t ReadLe16(const fs::path& file, std::size_t offset) {
  std::ifstream f(file, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(offset));
  // Two declarators are evaluated from left to right, so the low byte is read first. Two calls
  // inside one expression would have no fixed order.
  const int lo = f.get(), hi = f.get();
  return static_cast<std::uint16_t>(lo | (hi << 8));
}

void PatchFile(const fs::path& file, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
  // Opened for reading as well, because opening for output alone would empty the file. The bytes
  // are replaced in place and the length stays the same.
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  for (std::uint8_t b : bytes) f.put(static_cast<char>(b));
}

// A damaged copy of the demo database still opens; the data module lists what was found in the
// tables opened so far, each finding once however often a table is opened again.
TEST(DemoDatabaseFindings, TheDataModuleCollectsEveryOpenedTablesFindings) {
  std::string tmpl = (fs::temp_directory_path() / "pmx-demo-XXXXXX").string();
  // mkdtemp replaces the six X characters in the string itself, which is why it gets the writable
  // buffer and the path is built from it afterwards.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path folder(tmpl);
  const demodb::Summary summary = demodb::WriteDemoDatabase(folder);
  demodb::WriteAliasFile(folder / "aliases.ini", folder);
  // Read before the patch: the finding must later report this number as the end the chain really
  // has.
  const std::uint16_t lastBlock = ReadLe16(folder / "EngineTypes.DB", 0x10);
  // Low byte first, so {99, 0} is block 99; in the same way {200, 0, 0, 0} in the next line is a
  // count of 200.
  PatchFile(folder / "EngineTypes.DB", 0x10, {99, 0});      // lastBlock: 99
  PatchFile(folder / "MeanData.DB", 0x06, {200, 0, 0, 0});  // numRecords: 200
  fs::resize_file(folder / "MeanData.XG0", 40);             // the index loses its header
  {
    const ParadoxStorage storage(AliasRegistry::Load(folder / "aliases.ini"));
    TDM dm(storage);
    std::vector<TableFinding> found = dm.findings();
    // MeanData.DB is damaged in two ways, but the module has not opened it yet, so just the
    // finding for EngineTypes.DB is there.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, TableFinding::Kind::BlockChain);
    EXPECT_EQ(found[0].table, "EngineTypes.DB");
    EXPECT_EQ(found[0].expected, 99u);
    EXPECT_EQ(found[0].found, lastBlock);

    // Each open finds the same damage again. After two rounds the list must still hold one entry
    // per fault.
    for (int i = 0; i < 2; ++i) {
      dm.TBL_Mean->Close();
      dm.TBL_Mean->Open();
    }
    // All 24 records are reached although the header claims 200 and the index cannot be used: the
    // count comes from the data blocks.
    EXPECT_EQ(dm.TBL_Mean->RecordCount(), summary.dataSets);
    found = dm.findings();
    // Two findings for MeanData.DB and one for EngineTypes.DB. MeanData.DB is now listed first
    // although it was opened last.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].kind, TableFinding::Kind::RecordCount);
    EXPECT_EQ(found[0].table, "MeanData.DB");
    EXPECT_EQ(found[0].path, folder / "MeanData.DB");
    EXPECT_EQ(found[0].expected, 200u);
    EXPECT_EQ(found[0].found, static_cast<std::uint64_t>(summary.dataSets));
    EXPECT_EQ(found[1].kind, TableFinding::Kind::Index);
    // An index finding gives the table it belongs to in `table` and the damaged index file in
    // `path`.
    EXPECT_EQ(found[1].table, "MeanData.DB");
    EXPECT_EQ(found[1].path, folder / "MeanData.XG0");
    EXPECT_EQ(found[2].table, "EngineTypes.DB");
  }
  std::error_code ec;
  // With an error code, a failed clean-up does not throw and so does not turn a passed test into a
  // failed one.
  fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace pmx::data
