// Creation of the data module's components from the schema list, and its handlers.
#include "data/data_module.h"

#include <algorithm>
#include <cmath>

#include "data/tdc_search.h"
#include "errlog/basecom_interface.h"
#include "numtext/fixed_str_to_x.h"
#include "platform/path.h"

namespace pmx::data {

// Builds the tables, fields and data sources from the schema macros, opens four of the tables and
// gathers what they find. The vectors own the objects, and the named members are plain pointers to
// them. ReportNewFindings compares the collected findings with reported_, so each is logged once
// per data module.
thread_local TDM* DM = nullptr;

TDM::TDM(const Storage& storage) : storage_(storage) {
  // The vector holds unique_ptrs, so its growth moves only those and the raw pointer returned here
  // stays valid.
  auto makeTable = [&](const char* objectName, const char* storedName, const char* indexName) {
    tables_.push_back(std::make_unique<TTable>(objectName, storedName, indexName));
    tables_.back()->SetStorage(&storage_);
    return tables_.back().get();
  };
  auto makeSource = [&](const char* name, TTable* table) {
    sources_.push_back(std::make_unique<TDataSource>(TDataSource{name, table}));
    return sources_.back().get();
  };

#define PMX_DM_MAKE_FIELD(Table, Field, Type, Size, ...) \
  TBL_##Table##Field = &TBL_##Table->AddField(#Field, TFieldType::Type, Size);
// The table pointer must be assigned before Fields expands, because each field line calls AddField
// through it.
#define PMX_DM_MAKE_TABLE(Table, Stored, Index, Fields)  \
  TBL_##Table = makeTable("TBL_" #Table, Stored, Index); \
  Fields(PMX_DM_MAKE_FIELD)
  PMX_TABLES(PMX_DM_MAKE_TABLE)
#undef PMX_DM_MAKE_TABLE
#undef PMX_DM_MAKE_FIELD

  DS_Engines = makeSource("DS_Engines", TBL_Engines);
  DS_Mean = makeSource("DS_Mean", TBL_Mean);
  DS_Measure = makeSource("DS_Measure", TBL_Measure);
  DS_EngineTypes = makeSource("DS_EngineTypes", TBL_EngineTypes);

  // If one of these throws, the destructor does not run; the members already built, the owning
  // vectors among them, are still destroyed.
  TBL_Measure->Open();
  TBL_EngineTypes->Open();
  TBL_Engines->Open();
  TBL_General->Open();

  DataModuleCreate(this);
}

TDM::~TDM() {
  DataModuleDestroy(this);
  for (const auto& t : tables_) t->Close();
}

void TDM::DataModuleCreate(void* /*Sender*/) { TDCAdjustOffsets.reset(); }

void TDM::DataModuleDestroy(void* /*Sender*/) { TDCAdjustOffsets.reset(); }

std::int32_t TDM::GetTDCIndex(const std::vector<std::string>& StrListAngle) {
  return TdcIndex(StrListAngle, [](const std::string& text) { return FixedStrToX::StrToFloat(text); });
}

std::vector<TTable*> TDM::tables() const {
  return {TBL_Mean, TBL_Measure, TBL_EngineTypes, TBL_Engines, TBL_General};
}

std::vector<TableFinding> TDM::findings() const {
  std::vector<TableFinding> all;
  for (const TTable* table : tables()) {
    for (const TableFinding& f : table->findings()) {
      // Compares by value, so a finding that two tables share is listed once, at the earlier
      // table's place.
      if (std::find(all.begin(), all.end(), f) == all.end()) all.push_back(f);
    }
  }
  return all;
}

std::vector<TableFinding> TDM::ReportNewFindings() {
  std::vector<TableFinding> fresh;
  for (TableFinding& f : findings()) {
    if (std::find(reported_.begin(), reported_.end(), f) != reported_.end()) continue;
    errlog::TErrVarArray vars1, vars2;
    vars2[0] = platform::Utf8FromPath(f.path);
    errlog::WriteToErrSystemDB("DataModule", "Open", f.text, vars1, vars2, 1);
    // The copy is stored before the move below empties f. Moving is allowed because findings()
    // returned a list of its own, which lives until the loop ends.
    reported_.push_back(f);
    fresh.push_back(std::move(f));
  }
  return fresh;
}

}  // namespace pmx::data
