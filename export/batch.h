// Writing the ".VXR" files of many data sets into one folder in one run, going on past a data set
// that fails: the headless exporter's batches and the window's export of several data sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/data_module.h"

namespace pmx::vxr {

// One data set of a batch: the engine's record in TBL_Engines and the data set's record in
// TBL_Mean while that table is filtered to the engine (SelectEngine), as FindEngine and
// FindDataSet give them and as the grids count their rows.
struct BatchItem {
  int engine = 0;
  int dataSet = 0;
  bool operator==(const BatchItem&) const = default;
};

// Every data set of the engine at record `engine`, in the data-set table's order.
std::vector<BatchItem> EngineDataSets(data::TDM& dm, int engine);
// Every data set of every engine: engine by engine in the engine table's order.
std::vector<BatchItem> AllDataSets(data::TDM& dm);
// Both leave the engine and data set that were current before current again.

// A data set whose file was not written.
struct BatchFailure {
  // EngineLabel and " data set <MeasureKey>": engine 1 "MainEngine1" data set 101 (the engine
  // alone when its data set could not be reached).
  std::string label;
  // Why: "cannot export '<path>': <reason>" (ExportError), or "not written: ..." when the file is
  // that of an earlier data set of the same run; error's what().
  std::string reason;
  // The error as it was thrown: an ExportError (std::rethrow_if_nested reaches the error beneath
  // it, such as a CurveError or a ForeignFileError), an error of the selection, or the refusal of
  // a file name taken earlier in the run.
  std::exception_ptr error;
};

// Something the person running the batch should know about a data set that was not refused.
struct BatchNote {
  std::string label;  // as BatchFailure's
  // Incomplete: IncompleteRecords' text ("no cylinder records in MeasData.DB"). Reported: how
  // many reports its export made ("2 reports").
  std::string text;
};

// The data sets that AllDataSets cannot reach: those whose EngineNo is no engine's IDNumber (or
// empty). One note per such EngineNo, in the data-set table's order (its "DateTimeSort"
// index), labelled with the table: "MeanData.DB", "2 data sets with EngineNo 7, which no engine
// has (MeasureKey 101, 102)".
// Opens the data-set table when it is not open yet; moves no record and changes no filter.
std::vector<BatchNote> DataSetsOfNoEngine(data::TDM& dm);

struct BatchSummary {
  std::size_t total = 0;                       // data sets asked for
  std::size_t done = 0;                        // dealt with (written or failed); fewer when stopped
  std::vector<std::filesystem::path> written;  // in the order of the items
  std::vector<BatchFailure> failures;          // in the order of the items
  // Data sets whose records look incomplete, in the order of the items; their files are written
  // all the same (one that then failed is among the failures as well).
  std::vector<BatchNote> incomplete;
  // Data sets whose selection or export made reports to the error log, in the order of the items.
  std::vector<BatchNote> reported;
  std::uint64_t reports = 0;  // reports the error log was handed during the run
};

// Told while the batch runs, so that a front end can show progress; every member may be empty.
struct BatchProgress {
  std::function<void(const std::filesystem::path&)> written;  // a file is in place
  std::function<void(const BatchFailure&)> failed;            // a data set failed
  // A group of files has reached the disk; `done` items of `total` have been dealt with. Not
  // called for a batch of one data set, whose group of one is told by `written` or `failed` alone.
  std::function<void(std::size_t done, std::size_t total)> committed;
  // Asked after each data set of a batch of several has been staged or has failed, with the
  // number dealt with so far: false stops the run there. What is staged is still written; the
  // data sets not reached are neither written nor failures.
  std::function<bool(std::size_t done, std::size_t total)> carryOn;
};

// Writes the file of every item into `folder`, in the order given: each file is built as
// BuildDataSetFile builds it and staged in groups of `kBatchGroup` that reach the disk with one
// flush each (the same promise for each file as ExportDataSet's: its final name only ever names a
// complete file, and an earlier file of another engine's or data set's is not replaced). A group's
// flush runs while the next group is staged, so the files of two groups may reach their names in
// either order; what the summary and the progress learn is told in the order of the items.
// A data set that fails (its records, its conversion, its file) is reported and the rest go on;
// one whose records look incomplete (IncompleteRecords) or whose export makes reports to the
// error log is noted in the summary;
// a file name that an earlier data set of the same run already took is refused, so that no
// export of this run replaces another. The engine and data set current before the call are
// current again afterwards (their notifications run). Throws only when `folder` cannot be used
// at all (a batch of several only; a single data set then fails); check it first with
// CheckExportFolder.
//
// Each data set starts with empty error-variable arrays, so that its reports depend on it alone.
// With `jobs` above 1 a batch of several data sets is built by that many worker threads, the
// first with dm, each other with a data module of its own on dm's storage, while the calling thread stages,
// commits and hands each data set's reports to the error log in the order of the items: files, reports,
// progress calls and summary are those of `jobs` 1. The regional settings record is only read
// meanwhile and must not change.
BatchSummary ExportBatch(data::TDM& dm, const std::filesystem::path& folder,
                         const std::vector<BatchItem>& items, const BatchProgress& progress = {},
                         unsigned jobs = 1);

// The number of worker threads a batch uses by default: one per processor.
unsigned DefaultBatchJobs();

inline constexpr std::size_t kBatchGroup = 100;

// An export folder that cannot be used; what() says why and names it.
class ExportFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The name of the export folder the program keeps beside a database's tables.
inline constexpr const char* kExportFolderName = "VelmoraExport";

// The export folder of the database in `databaseFolder`: its VelmoraExport folder.
inline std::filesystem::path DefaultExportFolder(const std::filesystem::path& databaseFolder) {
  return databaseFolder / kExportFolderName;
}

// Throws ExportFolderError when `folder` does not exist, is not a folder, or is the database
// folder itself (the export then must go into a folder of its own, such as its VelmoraExport).
void CheckExportFolder(const std::filesystem::path& folder, const std::filesystem::path& databaseFolder);

}  // namespace pmx::vxr
