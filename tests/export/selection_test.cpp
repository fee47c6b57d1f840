// Finding engines and data sets by what a person types, and the texts that the data-set grid and
// the exporter's list show for the data sets' values.
#include "export/selection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "data/data_module.h"
#include "fixtures.h"
#include "runtime/format_settings.h"
#include "tests/support/test_scopes.h"

using namespace pmx::testfixtures;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

namespace {

class SelectionTest : public ::testing::Test {
 protected:
  pmx::testing::RegionalSettings regional_;
};

TEST_F(SelectionTest, EnginesAndDataSetsAreFoundByNumberNameOrDate) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  db.table("Engines.DB").AddRow({{"IDNumber", 3}, {"Name", "2"}, {"EngineType", "TWO-6S50"}});
  pmx::data::TDM dm(db.storage());
  struct Case {
    const char* wanted;
    int record;
  } const engines[] = {{"1", 0}, {"MainEngine1", 0}, {"AuxEngine 2", 1}, {"2", 1}, {"3", 2}};
  for (const Case& c : engines) EXPECT_EQ(pmx::vxr::FindEngine(dm, c.wanted), c.record) << c.wanted;

  const Case dataSets[] = {{"101", 0}, {"102", 1}, {"270116_1405", 0}, {"010216_0900", 1}};
  for (const Case& c : dataSets) EXPECT_EQ(pmx::vxr::FindDataSet(dm, 0, c.wanted), c.record) << c.wanted;
  EXPECT_EQ(pmx::vxr::FindDataSet(dm, 1, "201"), 0);
}

TEST_F(SelectionTest, AnEngineOrDataSetNotFoundOrTwiceThereIsRefused) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  db.table("MeanData.DB")
      .AddRow({{"MeasureKey", 103},
               {"EngineNo", 1},
               {"MeasureDate", Cell::Date(2016, 1, 27)},
               {"MeasureTime", Cell::Time(14, 5, 30)}});
  pmx::data::TDM dm(db.storage());
  using pmx::vxr::SelectionError;
  // Not found: the nearest name, MeasureKey or date and time is named (one edit away here).
  EXPECT_THAT(
      [&] { pmx::vxr::FindEngine(dm, "Nobody"); },
      ThrowsMessage<SelectionError>(HasSubstr("no engine named or numbered \"Nobody\"; the closest is ")));
  EXPECT_THAT([&] { pmx::vxr::FindEngine(dm, "MainEngin1"); },
              ThrowsMessage<SelectionError>(
                  "no engine named or numbered \"MainEngin1\"; the closest is \"MainEngine1\""));
  EXPECT_THAT([&] { pmx::vxr::FindEngine(dm, "7"); }, ThrowsMessage<SelectionError>(HasSubstr("\"7\"")));
  EXPECT_THAT([&] { pmx::vxr::FindDataSet(dm, 0, "1012"); },
              ThrowsMessage<SelectionError>(
                  "no data set \"1012\" for engine 1 \"MainEngine1\"; the closest is \"101\""));
  EXPECT_THAT([&] { pmx::vxr::FindDataSet(dm, 0, "270116_1404"); },
              ThrowsMessage<SelectionError>(HasSubstr("; the closest is \"270116_1405\"")));
  // A name in another letter case matches when no other engine has it.
  EXPECT_EQ(pmx::vxr::FindEngine(dm, "mainENGINE1"), 0);
  EXPECT_THAT(
      [&] { pmx::vxr::FindDataSet(dm, 0, "270116_1405"); },
      ThrowsMessage<SelectionError>("data set \"270116_1405\" of engine 1 \"MainEngine1\" is ambiguous "
                                    "(MeasureKey 101, 103); give its MeasureKey"));
}

// The display formats of the data-set table: "DD mmm YYYY", "HH:MM", "0.0", "0 kW". Numbers are
// reduced to 18 significant digits and rounded half away from zero at the pattern's last decimal,
// so 95.25 shows "95.3" and -0.05 (stored as -0.05000000000000000277) "-0.1"; a value that
// rounds to zero shows no sign.
TEST_F(SelectionTest, DisplayTextsFollowTheDeclaredFormats) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  pmx::data::TDM dm(db.storage());
  pmx::data::TTable& mean = *dm.TBL_Mean;
  EXPECT_EQ(pmx::vxr::DeclaredDisplayFormat(*dm.TBL_MeanMeasureDate), "DD mmm YYYY");
  EXPECT_EQ(pmx::vxr::DeclaredDisplayFormat(*dm.TBL_MeanCylinders), "");

  struct Case {
    const char* field;
    pmx::data::Cell stored;
    char separator;
    const char* shown;
  } const cases[] = {
      {"MeasureDate", Cell::Date(2016, 1, 27), '.', "27 Jan 2016"},
      {"MeasureDate", Cell::Date(1999, 12, 3), '.', "03 Dec 1999"},
      {"MeasureTime", Cell::Time(14, 5), '.', "14:05"},
      {"MeasureTime", Cell::Time(0, 0, 59), '.', "00:00"},
      {"MeanRPM", 80.04, '.', "80.0"},
      {"MeanRPM", 95.25, ',', "95,3"},
      {"MeanRPM", 80.05, '.', "80.0"},  // stored as 80.04999999999999715...
      {"MeanRPM", -0.04, '.', "0.0"},
      {"MeanRPM", -0.05, ',', "-0,1"},
      {"MeanPindACC", 11999.6, ',', "12000 kW"},
      {"MeanPindACC", -0.4, '.', "0 kW"},
      {"MeanPindACC", 0.5, '.', "1 kW"},
      {"Cylinders", "1-3", '.', "1-3"},
  };
  for (const Case& c : cases) {
    db.table("MeanData.DB").Set(1, c.field, c.stored);  // data set 101, the first in date order
    pmx::FormatSettings().DecimalSeparator = c.separator;
    pmx::vxr::SelectEngine(dm);
    const pmx::data::TField& field = *mean.FindField(c.field);
    EXPECT_EQ(pmx::vxr::DisplayText(field), c.shown) << c.field << " " << c.shown;
    EXPECT_EQ(pmx::vxr::DisplayText(field, mean.ValueAt(0, field), pmx::vxr::DeclaredDisplayFormat(field)),
              c.shown);
  }
}

// An empty value shows nothing in a grid; the exporter's list shows what the typed read gives.
TEST_F(SelectionTest, AnEmptyValueIsBlankOrShownAsRead) {
  MemoryDatabase db;
  TwoStrokeDatabase(db);
  pmx::data::TDM dm(db.storage());
  pmx::vxr::SelectEngine(dm);
  pmx::FormatSettings().DecimalSeparator = ',';
  using pmx::vxr::EmptyShown;
  struct Case {
    const pmx::data::TField* field;
    const char* asRead;
  } const cases[] = {
      {dm.TBL_MeanMeanRPM, "0,0"},
      {dm.TBL_MeanMeanPindACC, "0 kW"},
      {dm.TBL_MeanComments, ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.field->IsNull()) << c.field->FieldName();
    EXPECT_EQ(pmx::vxr::DisplayText(*c.field), "") << c.field->FieldName();
    EXPECT_EQ(pmx::vxr::DisplayText(*c.field, EmptyShown::AsRead), c.asRead) << c.field->FieldName();
  }
  db.table("MeanData.DB").Set(1, "MeasureDate", Cell());
  pmx::vxr::SelectEngine(dm);
  EXPECT_EQ(pmx::vxr::DisplayText(*dm.TBL_MeanMeasureDate), "");
  EXPECT_EQ(pmx::vxr::DisplayText(*dm.TBL_MeanMeasureDate, EmptyShown::AsRead), "30 Dec 1899");
}

}  // namespace
