// The data module: the one object that holds the analyzer's five tables, their field objects and
// data sources for the whole run, with the conversion's datalogger model and TDC adjustment list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/row_source.h"
#include "data/schema.def"
#include "data/table.h"

namespace pmx::data {

// The datalogger model, stored in one byte.
enum class TDataloggerType : std::uint8_t { PMXDLog_RX800, PMXDLog_RX40 };

// A data source: what a grid binds to, naming the table it shows.
struct TDataSource {
  std::string Name;
  TTable* DataSet = nullptr;
};

class TDM {
 private:
  // Owners of the components below; declared first so they outlive the pointers' users.
  std::vector<std::unique_ptr<TTable>> tables_;
  std::vector<std::unique_ptr<TDataSource>> sources_;
  const Storage& storage_;

 public:
  // Creates every component, opens "MeasData.DB", "EngineTypes.DB", "Engines.DB" and
  // "General.DB" in that order (each then stands on its first record), then runs
  // DataModuleCreate. "MeanData.DB" stays closed. A table that cannot be opened raises the
  // storage's error out of the constructor. The storage must outlive the data module.
  explicit TDM(const Storage& storage);
  ~TDM();
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

#define PMX_DM_FIELD(Table, Field, Type, Size, ...) TField* TBL_##Table##Field = nullptr;
  TDataSource* DS_Engines = nullptr;
  TTable* TBL_Mean = nullptr;
  PMX_MEAN_FIELDS(PMX_DM_FIELD)
  TDataSource* DS_Mean = nullptr;
  TTable* TBL_Measure = nullptr;
  PMX_MEASURE_FIELDS(PMX_DM_FIELD)
  TDataSource* DS_Measure = nullptr;
  TTable* TBL_EngineTypes = nullptr;
  PMX_ENGINETYPES_FIELDS(PMX_DM_FIELD)
  TDataSource* DS_EngineTypes = nullptr;
  TTable* TBL_Engines = nullptr;
  PMX_ENGINES_FIELDS(PMX_DM_FIELD)
  TTable* TBL_General = nullptr;
  PMX_GENERAL_FIELDS(PMX_DM_FIELD)
#undef PMX_DM_FIELD

  // Null from creation on; nothing in this program fills it. Released with the data module.
  std::unique_ptr<std::vector<std::string>> TDCAdjustOffsets;
  // PMXDLog_RX800 for the whole run; not taken from the table field of the same name.
  TDataloggerType DataloggerType = TDataloggerType::PMXDLog_RX800;

  // The creation handler: runs once, after the tables marked for opening have opened.
  void DataModuleCreate(void* Sender);
  // The destruction handler: releases the list held in TDCAdjustOffsets.
  void DataModuleDestroy(void* Sender);
  // Index of the crank angle nearest to top dead centre in a list of number texts (TdcIndex of
  // data/tdc_search.h); uses none of the data module's state. A text that is not a number raises
  // EConvertError.
  static std::int32_t GetTDCIndex(const std::vector<std::string>& StrListAngle);

  const Storage& tableStorage() const { return storage_; }
  // The five tables in declared order.
  std::vector<TTable*> tables() const;
  // The findings of every table that has been opened (TTable::findings()), in declared table
  // order, each once.
  std::vector<TableFinding> findings() const;
  // The findings not handed out before by this call, each also written to the error log once
  // (unit "DataModule", routine "Open", the finding's text, its file in slot 0 of ErrVarArray2,
  // flag 1). A front end calls it when its tables are open and tells the person.
  std::vector<TableFinding> ReportNewFindings();

 private:
  std::vector<TableFinding> reported_;
};

// The data module of the calling thread, set by whoever creates it: the desktop program's single
// instance, or the one each worker of a batch export runs with (data modules are not shared
// between threads).
extern thread_local TDM* DM;

// Points DM at a data module for the life of the scope and puts back the earlier value after.
class DMScope {
 public:
  explicit DMScope(TDM& dm) : previous_(DM) { DM = &dm; }
  ~DMScope() { DM = previous_; }
  DMScope(const DMScope&) = delete;
  DMScope& operator=(const DMScope&) = delete;

 private:
  TDM* previous_;
};

}  // namespace pmx::data
