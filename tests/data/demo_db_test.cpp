// The demo database, written as Paradox tables, opened through the alias file and the data module,
// filtered as the selection chain does, and its curves converted into plausible pressures.
#include "tools/demo-db/demo_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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

std::vector<double> numbers(const std::string& curve) {
  std::vector<double> out;
  for (const std::string& s : calc::SplitCurveText(curve)) out.push_back(std::stod(s));
  return out;
}

class DemoDatabase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir("pmx-demo");
    summary_ = demodb::WriteDemoDatabase(dir_->path());
    demodb::WriteAliasFile(dir_->path() / "aliases.ini", dir_->path());
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override {
    storage_ = std::make_unique<ParadoxStorage>(AliasRegistry::Load(dir_->path() / "aliases.ini"));
    dm_ = std::make_unique<TDM>(*storage_);
    scope_ = std::make_unique<DMScope>(*dm_);
  }

  // The selection chain of the main window, in its own steps.
  void selectEngine(int id) {
    TDM& dm = *dm_;
    dm.TBL_Engines->SetFilter("IDNumber = " + std::to_string(id));
    dm.TBL_Engines->SetFiltered(true);
    dm.TBL_Mean->SetFiltered(false);
    dm.TBL_Mean->SetFilter("EngineNo = " + std::to_string(dm.TBL_EnginesIDNumber->AsInteger()));
    dm.TBL_Mean->SetFiltered(true);
    dm.TBL_Mean->Open();
    dm.TBL_Mean->First();
    std::string type = dm.TBL_EnginesEngineType->AsString();
    std::string quoted;
    for (char c : type) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    dm.TBL_EngineTypes->SetFiltered(false);
    dm.TBL_EngineTypes->SetFilter("Name = '" + quoted + "'");
    dm.TBL_EngineTypes->SetFiltered(true);
  }
  void selectDataSet() {
    TDM& dm = *dm_;
    dm.TBL_Measure->SetFiltered(false);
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
  EXPECT_EQ(summary_.cylinderRows, 12 * 6 + 12 * 8);
  EXPECT_EQ(GetAliasPath(*storage_, "PMX"), fs::absolute(dir_->path()).lexically_normal().string() + "\\");
  TDM& dm = *dm_;
  EXPECT_EQ(dm.TBL_GeneralShipName->AsString(), "MV Nordic Aurora");
  EXPECT_EQ(dm.TBL_Engines->RecordCount(), 2);
  EXPECT_EQ(dm.TBL_EngineTypes->RecordCount(), 2);
  EXPECT_EQ(dm.TBL_Measure->RecordCount(), summary_.cylinderRows);
  EXPECT_FALSE(dm.TBL_Mean->Active());
  // Every table holds every declared field: the data module bound them all.
  EXPECT_EQ(dm.TBL_Measure->Source()->fields().size(), 33U);
  EXPECT_EQ(dm.TBL_EnginesTDCOffsets->Size(), 100);
}

TEST_F(DemoDatabase, FiltersFollowTheSelectedEngineAndDataSet) {
  const struct {
    int engine;
    int stroke;
    int cylinders;
    int samples;
    const char* firingOrder;
  } engines[] = {{1, 2, 6, 360, "1\r\n5\r\n3\r\n4\r\n2\r\n6\r\n"},
                 {2, 4, 8, 720, "1\r\n3\r\n7\r\n5\r\n8\r\n6\r\n2\r\n4\r\n"}};
  TDM& dm = *dm_;
  for (const auto& e : engines) {
    SCOPED_TRACE(e.engine);
    selectEngine(e.engine);
    EXPECT_EQ(dm.TBL_Mean->RecordCount(), 12);
    EXPECT_EQ(dm.TBL_EngineTypes->RecordCount(), 1);
    EXPECT_EQ(dm.TBL_EngineTypesStroke->AsInteger(), e.stroke);
    EXPECT_EQ(dm.TBL_EngineTypesFiringOrder->AsString(), e.firingOrder);
    // Data sets in date and time order, whatever their keys.
    double previous = -1;
    for (dm.TBL_Mean->First(); !dm.TBL_Mean->Eof(); dm.TBL_Mean->Next()) {
      const double when = dm.TBL_MeanMeasureDate->AsDateTime() + dm.TBL_MeanMeasureTime->AsDateTime();
      EXPECT_GT(when, previous);
      previous = when;
      EXPECT_EQ(dm.TBL_MeanEngineNo->AsInteger(), e.engine);
      EXPECT_EQ(dm.TBL_MeanCylinders->AsString(), std::to_string(e.cylinders));
      selectDataSet();
      EXPECT_EQ(dm.TBL_Measure->RecordCount(), e.cylinders);
      int cylinder = 0;
      for (dm.TBL_Measure->First(); !dm.TBL_Measure->Eof(); dm.TBL_Measure->Next()) {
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
    selectEngine(engine);
    for (dm.TBL_Mean->First(); !dm.TBL_Mean->Eof(); dm.TBL_Mean->Next()) {
      selectDataSet();
      for (dm.TBL_Measure->First(); !dm.TBL_Measure->Eof(); dm.TBL_Measure->Next()) {
        SCOPED_TRACE("engine " + std::to_string(engine) + " data set " + dm.TBL_MeanMeasureKey->AsString() +
                     " cylinder " + dm.TBL_MeasureCylinderNo->AsString());
        const std::vector<double> p = numbers(calc::ConvertCylinderCurve(
            dm.TBL_MeasureCylinderRAW->AsString(), dm.TBL_MeasureCylinderNo->AsInteger()));
        ASSERT_FALSE(p.empty());
        const std::size_t mid = p.size() / 2;  // the peak stands in the middle
        const double peak = *std::max_element(p.begin(), p.end());
        EXPECT_EQ(p[mid], peak);
        EXPECT_GE(peak, 120.0);
        EXPECT_LE(peak, 180.0);
        // Far from the peak the cylinder holds about the scavenge pressure.
        const double scav = dm.TBL_MeasureScavPress->AsFloat();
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
    selectEngine(engine);
    selectDataSet();
    const std::string raw = dm.TBL_MeasureCylinderRAW->AsString();
    calc::TStringList data = calc::SplitCurveText(raw), angle, piston;
    calc::GenerateCrankAndPistonPosArray(dm.TBL_MeasureCylinderNo->AsInteger(), dm.TBL_Measure, angle, piston,
                                         data, 0);
    ASSERT_EQ(angle.size(), data.size());
    double peakValue = 0;
    int peakPos = 0;
    calc::FindPeak(data, peakValue, peakPos);
    const double theta = std::stod(angle[static_cast<std::size_t>(peakPos)]);
    EXPECT_GT(theta, 0.0) << engine;
    EXPECT_LT(theta, 20.0) << engine;
  }
}

}  // namespace
}  // namespace pmx::data
