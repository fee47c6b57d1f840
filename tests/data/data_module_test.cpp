// The schema list, the in-memory storage's builder and the data module built from both.
#include "data/data_module.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/memory_storage.h"
#include "data/schema.h"
#include "errlog/basecom_interface.h"
#include "tests/support/test_scopes.h"

namespace pmx::data {
namespace {

// Pins the schema against a second, hand-written list. Count, first and last field together catch
// a field that was dropped, added or moved at either end; a swap in the middle would pass.
TEST(Schema, FiveTablesWithTheirDeclaredFieldsInOrder) {
  const struct {
    const char* object;
    const char* stored;
    const char* index;
    std::size_t count;
    const char* first;
    const char* last;
  } expected[] = {
      {"TBL_Mean", "MeanData.DB", "DateTimeSort", 44, "MeasureKey", "MeanScavPressCorr"},
      {"TBL_Measure", "MeasData.DB", "", 33, "MeasureKey", "ScavPressCorr"},
      {"TBL_EngineTypes", "EngineTypes.DB", "", 58, "Name", "InletValveClose"},
      {"TBL_Engines", "Engines.DB", "", 26, "IDNumber", "ISOWaterInletTemp"},
      {"TBL_General", "General.DB", "", 22, "ShipName", "ActivateDatasetApproved"},
  };
  const auto tables = SchemaTables();
  ASSERT_EQ(tables.size(), 5U);
  std::size_t total = 0;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    SCOPED_TRACE(expected[i].object);
    EXPECT_STREQ(tables[i].objectName, expected[i].object);
    EXPECT_STREQ(tables[i].storedName, expected[i].stored);
    EXPECT_STREQ(tables[i].indexName, expected[i].index);
    // Must stop on a mismatch, because front() and back() below need a list that is not empty.
    ASSERT_EQ(tables[i].fields.size(), expected[i].count);
    EXPECT_STREQ(tables[i].fields.front().name, expected[i].first);
    EXPECT_STREQ(tables[i].fields.back().name, expected[i].last);
    total += tables[i].fields.size();
  }
  // 44 + 33 + 58 + 26 + 22 = 183. When a field is added, both this sum and the count in the table
  // above have to change.
  EXPECT_EQ(total, 183U);
  // Lookup ignores letter case. Comparing addresses also shows that FindSchemaTable returns an
  // entry of the same list that SchemaTables exposes, not a copy.
  EXPECT_EQ(FindSchemaTable("measdata.db"), &tables[1]);
  EXPECT_EQ(FindSchemaTable("Other.DB"), nullptr);
  // Checked for null first because the next line dereferences the result. A wrong field name gives
  // null, not an exception.
  ASSERT_NE(FindSchemaField("MeanData.DB", "meanrpm"), nullptr);
  EXPECT_STREQ(FindSchemaField("MeanData.DB", "meanrpm")->attrs.displayFormat, "0.0");
  EXPECT_EQ(FindSchemaField("MeanData.DB", "NoSuchField"), nullptr);
}

TEST(Schema, DeclaredTypesSizesAndAttributes) {
  // Returns a reference into the schema list. An unknown field name throws with that name, so a
  // typing error in this test shows up as such. Field names are compared exactly here, unlike in
  // FindSchemaField.
  auto field = [](const char* table, const char* name) -> const SchemaField& {
    for (const SchemaField& f : FindSchemaTable(table)->fields) {
      if (std::string(f.name) == name) return f;
    }
    throw std::runtime_error(name);
  };
  EXPECT_EQ(field("MeanData.DB", "MeasureDate").type, TFieldType::Date);
  EXPECT_STREQ(field("MeanData.DB", "MeasureDate").attrs.displayFormat, "DD mmm YYYY");
  EXPECT_STREQ(field("MeanData.DB", "MeasureTime").attrs.displayFormat, "HH:MM");
  EXPECT_STREQ(field("MeanData.DB", "MeanPindACC").attrs.displayFormat, "0 kW");
  EXPECT_STREQ(field("MeanData.DB", "Reference").attrs.displayValues, "Yes;No");
  EXPECT_EQ(field("MeanData.DB", "Comments").size, 20);
  EXPECT_EQ(field("MeanData.DB", "Analysis").type, TFieldType::FormattedMemo);
  EXPECT_EQ(field("MeanData.DB", "Analysis").size, 1);
  EXPECT_EQ(field("MeanData.DB", "Cylinders").size, 6);
  EXPECT_EQ(field("MeasData.DB", "CylinderRAW").size, 1);
  EXPECT_EQ(field("Engines.DB", "TDCOffsets").size, 100);
  EXPECT_EQ(field("Engines.DB", "RpmIndexPulsePos").attrs.maxValue, 99.0);
  // The default is kept as the text of an expression, not as a boolean.
  EXPECT_STREQ(field("Engines.DB", "FilterActivated").attrs.defaultExpression, "False");
  EXPECT_TRUE(field("EngineTypes.DB", "TrendRPMLimit").attrs.required);
  EXPECT_FALSE(field("EngineTypes.DB", "Stroke").attrs.required);
  EXPECT_EQ(field("EngineTypes.DB", "Name").size, 40);
  EXPECT_EQ(field("Engines.DB", "DynamicReportFileName").size, 100);
  EXPECT_EQ(field("General.DB", "LastIncrementalExport").type, TFieldType::DateTime);
  EXPECT_EQ(field("General.DB", "ShipName").size, 50);
}

// ---- The builder -------------------------------------------------------------------------------

TEST(MemoryDatabase, BuildsTheAnalyzersTablesFromTheSchema) {
  MemoryDatabase db;
  MemoryTable& m = db.table("MeasData.DB");
  // Two spellings of a name must reach one table; otherwise rows added under one would be missing
  // under the other.
  EXPECT_EQ(&db.table("measdata.db"), &m);
  ASSERT_EQ(m.fields().size(), 33U);
  // The declared types are mapped to storage kinds and the fields keep the schema's order, which
  // is why plain positions can be used here.
  EXPECT_EQ(m.fields()[0].kind, StoredKind::Long);
  EXPECT_EQ(m.fields()[1].kind, StoredKind::Short);
  EXPECT_EQ(m.fields()[4].kind, StoredKind::Memo);
  EXPECT_EQ(db.table("General.DB").fields()[11].kind, StoredKind::Timestamp);
  EXPECT_EQ(db.table("EngineTypes.DB").fields()[0].size, 40);
  // A name outside the schema is refused and does not create an empty table, so a misspelt name in
  // a test's set-up is noticed at once.
  EXPECT_THROW(db.table("Unknown.DB"), std::invalid_argument);
}

// Goes through the refusals one by one: unknown field, text for a number, a fraction for a whole
// number, 40000 where a signed 16-bit field ends at 32767, a number for text, three characters
// where two fit, and a number for a boolean.
TEST(MemoryDatabase, RefusesValuesTheFieldCannotHold) {
  MemoryDatabase db;
  MemoryTable& e = db.table("Engines.DB");
  EXPECT_THROW(e.AddRow({{"NoSuchField", 1}}), std::invalid_argument);
  EXPECT_THROW(e.AddRow({{"IDNumber", "one"}}), std::invalid_argument);
  EXPECT_THROW(e.AddRow({{"IDNumber", 1.5}}), std::invalid_argument);
  EXPECT_THROW(e.AddRow({{"IDNumber", 40000}}), std::invalid_argument);
  EXPECT_THROW(e.AddRow({{"Name", 7}}), std::invalid_argument);
  EXPECT_THROW(e.AddRow({{"FilterType", "abc"}}), std::invalid_argument);  // text(2)
  EXPECT_THROW(e.AddRow({{"DoMeasureFuel", 1}}), std::invalid_argument);
  // A refused row must leave nothing behind, not even an empty record. Otherwise the accepted row
  // below would not be row 0.
  EXPECT_EQ(e.rowCount(), 0U);
  e.AddRow({{"IDNumber", 1}, {"RpmTriggerLevel", 2}, {"FilterType", "ab"}, {"DoMeasureFuel", false}});
  // The whole number 2 comes back through `number`, which is compared as floating point.
  EXPECT_EQ(e.stored(0, e.FieldIndex("RpmTriggerLevel")).number, 2.0);
  // False is a stored value and differs from null; a field the row does not mention, such as Name,
  // is null.
  EXPECT_FALSE(e.stored(0, e.FieldIndex("DoMeasureFuel")).isNull);
  EXPECT_TRUE(e.stored(0, e.FieldIndex("Name")).isNull);
}

// ---- The data module ---------------------------------------------------------------------------

// Records the order in which tables are opened.
class RecordingStorage : public Storage {
 public:
  // Keeps a reference, so the wrapped storage has to outlive this object.
  explicit RecordingStorage(const Storage& inner) : inner_(inner) {}
  bool AliasExists(const std::string& a) const override { return inner_.AliasExists(a); }
  std::vector<std::string> AliasParams(const std::string& a) const override { return inner_.AliasParams(a); }
  std::unique_ptr<RowSource> OpenTable(const std::string& alias, const std::string& name,
                                       const std::string& index) const override {
    // Noted before the call is passed on, so an open that throws is recorded too. The index is
    // added when one is asked for: "PMX:MeanData.DB/DateTimeSort" against "PMX:General.DB".
    opened.push_back(alias + ":" + name + (index.empty() ? "" : "/" + index));
    return inner_.OpenTable(alias, name, index);
  }
  // Mutable because OpenTable is const in the interface and still has to add to the list.
  mutable std::vector<std::string> opened;

 private:
  const Storage& inner_;
};

class DataModuleFixture : public ::testing::Test {
 protected:
  // One small consistent database: a data set with key 7 and two cylinders, an engine whose type
  // "K98" names the one engine type row, and a ship name. Many checks below depend on these exact
  // values.
  void SetUp() override {
    db.table("MeasData.DB").AddRow({{"MeasureKey", 7}, {"CylinderNo", 1}, {"CylinderRAW", "1.0\r\n2.0\r\n"}});
    db.table("MeasData.DB").AddRow({{"MeasureKey", 7}, {"CylinderNo", 2}, {"CylinderRAW", "3.0\r\n"}});
    db.table("EngineTypes.DB").AddRow({{"Name", "K98"}, {"Stroke", 2}});
    db.table("Engines.DB").AddRow({{"IDNumber", 1}, {"Name", "Main"}, {"EngineType", "K98"}});
    db.table("General.DB").AddRow({{"ShipName", "Velmora Star"}});
    // The later data set is stored first on purpose. In stored order key 8 would lead; in the
    // order of date and time 27 January with key 7 does, so the first record shows whether the
    // index was used.
    db.table("MeanData.DB")
        .AddRow({{"MeasureKey", 8}, {"EngineNo", 1}, {"MeasureDate", Cell::Date(2016, 2, 1)}});
    db.table("MeanData.DB")
        .AddRow({{"MeasureKey", 7},
                 {"EngineNo", 1},
                 {"MeasureDate", Cell::Date(2016, 1, 27)},
                 {"MeasureTime", Cell::Time(14, 5)}});
  }
  // A member of the fixture, so each test gets its own database and may change rows, fields or
  // aliases freely.
  MemoryDatabase db;
};

TEST_F(DataModuleFixture, OpensFourTablesInOrderAndLeavesTheMeanTableClosed) {
  RecordingStorage storage(db.storage());
  TDM dm(storage);
  // The full list is compared, which fixes the order and also shows that nothing else was opened,
  // the mean table included.
  EXPECT_EQ(storage.opened, (std::vector<std::string>{"PMX:MeasData.DB", "PMX:EngineTypes.DB",
                                                      "PMX:Engines.DB", "PMX:General.DB"}));
  EXPECT_FALSE(dm.TBL_Mean->Active());
  for (TTable* t : {dm.TBL_Measure, dm.TBL_EngineTypes, dm.TBL_Engines, dm.TBL_General}) {
    EXPECT_TRUE(t->Active()) << t->Name();
    // Record numbers count from 0, so each opened table already stands on its first record and its
    // fields can be read without calling First.
    EXPECT_EQ(t->RecNo(), 0) << t->Name();
  }
  EXPECT_EQ(dm.TBL_GeneralShipName->AsString(), "Velmora Star");
  EXPECT_EQ(dm.TBL_MeasureCylinderRAW->AsString(), "1.0\r\n2.0\r\n");
  EXPECT_EQ(dm.TBL_EnginesIDNumber->AsInteger(), 1);
  EXPECT_EQ(dm.TDCAdjustOffsets, nullptr);
  EXPECT_EQ(dm.DataloggerType, TDataloggerType::PMXDLog_RX800);
  // The numeric value and the size of one byte are fixed here, so reordering the enumerators or
  // changing the underlying type is noticed.
  EXPECT_EQ(static_cast<int>(TDataloggerType::PMXDLog_RX40), 1);
  EXPECT_EQ(sizeof(TDataloggerType), 1U);

  // The mean table opens later in the order of its index on date and time.
  dm.TBL_Mean->Open();
  // The index is part of the request to the storage; sorting is not done afterwards by the caller.
  EXPECT_EQ(storage.opened.back(), "PMX:MeanData.DB/DateTimeSort");
  EXPECT_EQ(dm.TBL_MeanMeasureKey->AsInteger(), 7);
}

// The module has a member for each field object. The cases check that such a member points at the
// right field of the right table, which a mistake in the binding could mix up: MeasureKey, for
// instance, exists in both TBL_Mean and TBL_Measure.
TEST_F(DataModuleFixture, FieldObjectsAreNamedAndTypedFromTheSchema) {
  TDM dm(db.storage());
  const struct {
    TField* field;
    TTable* table;
    const char* name;
    TFieldType type;
  } cases[] = {
      {dm.TBL_MeanMeasureKey, dm.TBL_Mean, "MeasureKey", TFieldType::Integer},
      {dm.TBL_MeanMeasureTime, dm.TBL_Mean, "MeasureTime", TFieldType::Time},
      {dm.TBL_MeanAnalysis, dm.TBL_Mean, "Analysis", TFieldType::FormattedMemo},
      {dm.TBL_MeasureCylinderRAW, dm.TBL_Measure, "CylinderRAW", TFieldType::Memo},
      {dm.TBL_MeasureTDCOffset, dm.TBL_Measure, "TDCOffset", TFieldType::Float},
      {dm.TBL_EngineTypesFiringOrder, dm.TBL_EngineTypes, "FiringOrder", TFieldType::Text},
      {dm.TBL_EnginesIDNumber, dm.TBL_Engines, "IDNumber", TFieldType::SmallInt},
      {dm.TBL_GeneralLastIncrementalExport, dm.TBL_General, "LastIncrementalExport", TFieldType::DateTime},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.field, nullptr) << c.name;
    EXPECT_EQ(c.field->FieldName(), c.name);
    // Compares addresses: the field must refer back to the module's own table object.
    EXPECT_EQ(&c.field->table(), c.table) << c.name;
    EXPECT_EQ(c.field->DataType(), c.type) << c.name;
  }
  EXPECT_EQ(dm.TBL_Mean->Fields().size(), 44U);
  EXPECT_EQ(dm.TBL_Measure->Fields().size(), 33U);
  EXPECT_EQ(dm.TBL_EngineTypes->Fields().size(), 58U);
  EXPECT_EQ(dm.TBL_Engines->Fields().size(), 26U);
  EXPECT_EQ(dm.TBL_General->Fields().size(), 22U);
  EXPECT_EQ(dm.TBL_Mean->TableName(), "MeanData.DB");
  EXPECT_EQ(dm.TBL_Mean->IndexName(), "DateTimeSort");
  EXPECT_EQ(dm.TBL_Mean->DatabaseName, "PMX");
  // Each data source must be tied to its own table; crossing two of them would show the records of
  // the wrong one.
  EXPECT_EQ(dm.DS_Engines->DataSet, dm.TBL_Engines);
  EXPECT_EQ(dm.DS_Mean->DataSet, dm.TBL_Mean);
  EXPECT_EQ(dm.DS_Measure->DataSet, dm.TBL_Measure);
  EXPECT_EQ(dm.DS_EngineTypes->DataSet, dm.TBL_EngineTypes);
}

TEST_F(DataModuleFixture, AListedFieldMissingFromEnginesStopsCreation) {
  // Removes the field from the stored table while the schema still lists it, which is how a table
  // with a missing column looks to the module.
  db.table("Engines.DB").RemoveField("ScreenSystemTabName");
  try {
    TDM dm(db.storage());
    FAIL() << "created";
  } catch (const StorageError& e) {
    // The exact text is compared because it names both the table and the missing field, which is
    // what a user needs to find the cause.
    EXPECT_STREQ(e.what(), "\"Engines.DB\": field \"ScreenSystemTabName\" not found");
  }
}

TEST_F(DataModuleFixture, EmptyShipNameAndAnEngineWithoutDataSets) {
  // A null text reads as an empty string, so callers need no separate check for null.
  db.table("General.DB").Set(0, "ShipName", Cell::Null());
  TDM dm(db.storage());
  EXPECT_EQ(dm.TBL_GeneralShipName->AsString(), "");
  int scrolls = 0;
  dm.TBL_Mean->AfterScroll = [&](TTable&) { ++scrolls; };
  // Both stored data sets belong to engine 1, so this filter hides all records. It is set while
  // the table is still closed and takes effect with the open.
  dm.TBL_Mean->SetFilter("EngineNo = 2");
  dm.TBL_Mean->SetFiltered(true);
  dm.TBL_Mean->Open();  // nothing visible: no notification
  EXPECT_EQ(scrolls, 0);
  dm.TBL_Mean->First();  // moving to the first record raises it all the same
  EXPECT_EQ(scrolls, 1);
  // Emptiness refers to the filtered view; the table itself still holds two rows.
  EXPECT_TRUE(dm.TBL_Mean->IsEmpty());
  // Without a current record the fields read as zero and do not throw. Code that adds date and
  // time therefore gets 0.0 for an engine without data sets.
  EXPECT_EQ(dm.TBL_MeanMeasureKey->AsInteger(), 0);
  EXPECT_EQ(dm.TBL_MeanMeasureDate->AsDateTime() + dm.TBL_MeanMeasureTime->AsDateTime(), 0.0);
}

TEST_F(DataModuleFixture, NoAliasStopsCreation) {
  // The tables are still there, but the module reaches them through the alias, so creation has to
  // fail with StorageError.
  db.RemoveAlias("PMX");
  EXPECT_THROW(TDM dm(db.storage()), StorageError);
}

TEST_F(DataModuleFixture, GetTDCIndexUsesTheCurveSearch) {
  TDM dm(db.storage());
  // The result is the position of the value nearest to zero: 1.00 at position 2 is closer than
  // -2.00, and in the next list 0.00 is closer than -0.50. An empty list gives 0, so a result of 0
  // does not prove that an entry exists.
  EXPECT_EQ(dm.GetTDCIndex({"350.00", "-2.00", "1.00", "3.00"}), 2);
  EXPECT_EQ(dm.GetTDCIndex({"-0.50", "10.00", "0.00"}), 2);
  EXPECT_EQ(dm.GetTDCIndex({}), 0);
}

TEST_F(DataModuleFixture, DMScopeSetsAndRestoresTheGlobal) {
  EXPECT_EQ(DM, nullptr);
  {
    TDM dm(db.storage());
    // Declared after the module and so destroyed before it: the global is reset while the module
    // it points to still exists.
    DMScope scope(dm);
    EXPECT_EQ(DM, &dm);
    EXPECT_EQ(DM->TBL_MeasureCylinderNo->AsInteger(), 1);
  }
  EXPECT_EQ(DM, nullptr);
}

TEST_F(DataModuleFixture, OpeningAndFilteringReadNoMemo) {
  TDM dm(db.storage());
  // Filtering looks at MeasureKey in each row. If it fetched whole records, the memo counter below
  // would already have moved.
  dm.TBL_Measure->SetFilter("MeasureKey = 7");
  dm.TBL_Measure->SetFiltered(true);
  dm.TBL_Mean->Open();
  EXPECT_EQ(db.memoReads(), 0U);
  EXPECT_EQ(dm.TBL_MeasureCylinderRAW->AsString(), "1.0\r\n2.0\r\n");
  // The text is fetched when it is asked for: one AsString on one record costs one memo read. This
  // matters because the curves are the large part of the table.
  EXPECT_EQ(db.memoReads(), 1U);
}

// Findings of the opened tables are handed out (and written to the error log) once each: a table
// opened later adds its own, a table opened again does not repeat them.
TEST_F(DataModuleFixture, NewFindingsAreReportedOnceEachAndLogged) {
  using Kind = TableFinding::Kind;
  // Planted before the module exists, because findings are collected when a table is opened.
  db.table("Engines.DB")
      .AddFinding({Kind::RecordCount, "", "Engines.DB",
                   "Engines.DB: the header counts 3 records, the data blocks hold 1", 3, 1});
  // The finding names just the index file. The expected text further down starts with MeanData.DB,
  // so the table's name has to be filled in on the way out.
  db.table("MeanData.DB").AddFinding({Kind::Index, "", "MeanData.XG0", "MeanData.XG0: unusable", 0, 0});
  // Created before the module, so reports written during creation would be caught as well.
  const pmx::testing::RecordedReports log;
  TDM dm(db.storage());
  auto texts = [](const std::vector<TableFinding>& found) {
    std::vector<std::string> out;
    for (const TableFinding& f : found) out.push_back(f.table + " | " + f.text);
    return out;
  };
  // TBL_Mean is still closed, so its planted finding must not appear yet.
  EXPECT_EQ(texts(dm.ReportNewFindings()),
            std::vector<std::string>{
                "Engines.DB | Engines.DB: the header counts 3 records, the data blocks hold 1"});
  EXPECT_TRUE(dm.ReportNewFindings().empty());
  dm.TBL_Mean->Open();  // the data-set table, opened at the first selection
  dm.TBL_Engines->Close();
  // Opening Engines.DB again produces the same finding again; the next call must recognise it and
  // return the one for MeanData.DB alone.
  dm.TBL_Engines->Open();
  EXPECT_EQ(texts(dm.ReportNewFindings()), std::vector<std::string>{"MeanData.DB | MeanData.XG0: unusable"});
  EXPECT_TRUE(dm.ReportNewFindings().empty());
  std::vector<std::string> logged;
  // Joins unit, routine, flag and message of a report with its first variable, so that one
  // comparison covers them all.
  for (const errlog::ErrorReport& r : log.reports())
    logged.push_back(r.unitTag + " " + r.routine + " " + std::to_string(r.flag) + " " + r.message + " | " +
                     r.vars2[0].str());
  // Two entries after four calls: the calls that returned nothing must not have written to the log
  // either. The last part is the damaged file, which for the index differs from the table.
  EXPECT_EQ(
      logged,
      (std::vector<std::string>{
          "DataModule Open 1 Engines.DB: the header counts 3 records, the data blocks hold 1 | Engines.DB",
          "DataModule Open 1 MeanData.XG0: unusable | MeanData.XG0"}));
}

}  // namespace
}  // namespace pmx::data
