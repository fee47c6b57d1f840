// Many data sets into one folder: selection of each in turn, staging, group commits, and the
// summary of what was written and what failed.
#include "export/batch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "errlog/basecom_interface.h"
#include "export/selection.h"
#include "export/vxr_export.h"
#include "platform/path.h"

namespace fs = std::filesystem;

namespace pmx::vxr {

namespace {

// The engine and data set current when a batch starts, made current again when it ends.
class SelectionKeeper {
 public:
  explicit SelectionKeeper(data::TDM& dm)
      : dm_(dm), engine_(dm.TBL_Engines->RecNo()), dataSet_(dm.TBL_Mean->RecNo()) {}
  SelectionKeeper(const SelectionKeeper&) = delete;
  SelectionKeeper& operator=(const SelectionKeeper&) = delete;
  ~SelectionKeeper() {
    // The records were there when the batch began and the tables are read-only, so moving back
    // does not fail; a failure must not escape a destructor all the same.
    try {
      if (engine_ < 0) return;
      dm_.TBL_Engines->MoveTo(engine_);
      SelectEngine(dm_);
      if (dataSet_ < 0 || dataSet_ >= dm_.TBL_Mean->RecordCount()) return;
      dm_.TBL_Mean->MoveTo(dataSet_);
      SelectDataSet(dm_);
    } catch (const std::exception&) {
    }
  }

 private:
  data::TDM& dm_;
  int engine_;
  int dataSet_;
};

}  // namespace

std::vector<BatchItem> EngineDataSets(data::TDM& dm, int engine) {
  const SelectionKeeper keeper(dm);
  dm.TBL_Engines->MoveTo(engine);
  SelectEngine(dm);
  std::vector<BatchItem> items;
  for (int i = 0; i < dm.TBL_Mean->RecordCount(); ++i) items.push_back({engine, i});
  return items;
}

std::vector<BatchItem> AllDataSets(data::TDM& dm) {
  const SelectionKeeper keeper(dm);
  std::vector<BatchItem> items;
  for (int e = 0; e < dm.TBL_Engines->RecordCount(); ++e) {
    const std::vector<BatchItem> ofEngine = EngineDataSets(dm, e);
    items.insert(items.end(), ofEngine.begin(), ofEngine.end());
  }
  return items;
}

std::vector<BatchNote> DataSetsOfNoEngine(data::TDM& dm) {
  data::TTable& engines = *dm.TBL_Engines;
  data::TTable& mean = *dm.TBL_Mean;
  if (!mean.Active()) mean.Open();
  std::set<std::int64_t> known;
  const data::RowSource& engineRows = *engines.source();
  const auto idField = static_cast<std::size_t>(dm.TBL_EnginesIDNumber->storedIndex());
  for (std::size_t row = 0; row < engineRows.rowCount(); ++row) {
    const data::StoredValue id = engineRows.value(row, idField);
    if (!id.isNull) known.insert(id.integer);
  }
  struct Group {
    std::string engineNo;
    std::vector<std::int64_t> keys;
  };
  std::vector<Group> groups;
  const data::RowSource& meanRows = *mean.source();
  const auto engineField = static_cast<std::size_t>(dm.TBL_MeanEngineNo->storedIndex());
  const auto keyField = static_cast<std::size_t>(dm.TBL_MeanMeasureKey->storedIndex());
  for (std::size_t row = 0; row < meanRows.rowCount(); ++row) {
    const data::StoredValue engineNo = meanRows.value(row, engineField);
    if (!engineNo.isNull && known.count(engineNo.integer) != 0) continue;
    const std::string text = engineNo.isNull ? std::string("empty") : std::to_string(engineNo.integer);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.engineNo == text; });
    if (it == groups.end()) it = groups.insert(groups.end(), Group{text, {}});
    it->keys.push_back(meanRows.value(row, keyField).integer);
  }
  std::vector<BatchNote> notes;
  constexpr std::size_t kKeysShown = 10;
  for (const Group& g : groups) {
    std::string text = std::to_string(g.keys.size()) + (g.keys.size() == 1 ? " data set" : " data sets") +
                       " with EngineNo " + g.engineNo + ", which no engine has (MeasureKey ";
    for (std::size_t i = 0; i < g.keys.size() && i < kKeysShown; ++i)
      text += (i == 0 ? "" : ", ") + std::to_string(g.keys[i]);
    if (g.keys.size() > kKeysShown) text += " and " + std::to_string(g.keys.size() - kKeysShown) + " more";
    notes.push_back({mean.TableName(), text + ")"});
  }
  return notes;
}

namespace {

// Moves to the item's engine (selecting it only when it changes) and data set; `label` names
// as much of it as was reached.
void Select(data::TDM& dm, const BatchItem& item, int& selectedEngine, std::string& label) {
  label = "engine record " + std::to_string(item.engine);
  if (item.engine != selectedEngine) {
    selectedEngine = -1;
    dm.TBL_Engines->MoveTo(item.engine);
    SelectEngine(dm);
    selectedEngine = item.engine;
  }
  label = EngineLabel(dm);
  dm.TBL_Mean->MoveTo(item.dataSet);
  SelectDataSet(dm);
  label += " data set " + std::to_string(dm.TBL_MeanMeasureKey->AsInteger());
}

}  // namespace

namespace {

// What building one data set's file gave, before the batch takes it in: made by whichever thread
// built it, taken in by the thread that stages, in the order of the items. The errors are kept as
// they were thrown.
struct Prepared {
  std::string label;
  std::exception_ptr selectionError;  // the selection or the file name failed: nothing built
  fs::path target;
  errlog::ReportTally selectionReports;  // made by the selection and the file name
  std::string incomplete;                // IncompleteRecords
  std::optional<BuiltFile> file;         // else `buildError` says why
  std::exception_ptr buildError;
  errlog::ReportTally buildReports;  // made while building the file
};

// Selects the item in `dm` and builds its file, keeping every report it makes. Runs on the
// calling thread's data module (data::DM is that of the thread).
Prepared Prepare(data::TDM& dm, const fs::path& folder, const BatchItem& item, int& selectedEngine) {
  Prepared p;
  errlog::ScopedReportBuffer buffer;
  errlog::ClearErrVarArrays(errlog::ErrVarArray1, errlog::ErrVarArray2);
  try {
    Select(dm, item, selectedEngine, p.label);
    p.target = folder / GetFilename(dm);
  } catch (const std::exception&) {
    p.selectionError = std::current_exception();
  }
  p.selectionReports = buffer.Take();
  if (p.selectionError) return p;
  try {
    p.incomplete = IncompleteRecords(dm);
    p.file = BuildDataSetFile(dm, folder);
  } catch (const std::exception&) {
    p.buildError = std::current_exception();
  }
  p.buildReports = buffer.Take();
  return p;
}

// Worker threads that prepare the items in order, at most `window` ahead of the thread taking
// them in.
class Workers {
 public:
  Workers(data::TDM& dm, const fs::path& folder, const std::vector<BatchItem>& items, unsigned count)
      : folder_(folder), items_(items), results_(items.size()), ready_(items.size(), false) {
    // Enough ahead that the workers go on while the staging thread waits for a group's flush.
    window_ = 4 * static_cast<std::size_t>(count) + kBatchGroup;
    // The first worker uses the caller's data module, which the staging thread leaves alone
    // meanwhile; each further one makes a module of its own once it runs, so that opening the
    // tables again overlaps the first worker's work. One that cannot make its module ends, leaving
    // the items to the others.
    for (unsigned i = 0; i < count; ++i) {
      try {
        if (i == 0)
          threads_.emplace_back(&Workers::Run, this, &dm);
        else
          threads_.emplace_back(&Workers::RunOnOwnModule, this, &dm.tableStorage());
      } catch (const std::exception&) {
        break;  // the threads started so far do the work
      }
    }
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    moreWanted_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  bool running() const { return !threads_.empty(); }

  // The item's result, waiting for it; call in order of the items.
  Prepared Take(std::size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    taken_ = index;
    moreWanted_.notify_all();
    while (!ready_[index]) oneReady_.wait(lock);
    return std::move(results_[index]);
  }

 private:
  void RunOnOwnModule(const data::Storage* storage) {
    std::unique_ptr<data::TDM> module;
    try {
      module = std::make_unique<data::TDM>(*storage);
    } catch (const std::exception&) {
      return;
    }
    Run(module.get());
  }

  // The next item to prepare, waiting while the workers are `window_` ahead; nullopt when there
  // is none or the batch ends.
  std::optional<std::size_t> NextIndex() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_ && next_ < items_.size() && next_ >= taken_ + window_) moreWanted_.wait(lock);
    if (stop_ || next_ >= items_.size()) return std::nullopt;
    return next_++;
  }

  void Run(data::TDM* dm) {
    const data::DMScope scope(*dm);
    const errlog::ThreadErrVarArrays errVars;  // this worker's pair, freed when it ends
    int selectedEngine = -1;
    while (const std::optional<std::size_t> index = NextIndex()) {
      Prepared p;
      try {
        p = Prepare(*dm, folder_, items_[*index], selectedEngine);
      } catch (const std::exception&) {
        p.selectionError = std::current_exception();  // out of memory while keeping the results
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        results_[*index] = std::move(p);
        ready_[*index] = true;
      }
      oneReady_.notify_all();
    }
  }

  const fs::path& folder_;
  const std::vector<BatchItem>& items_;
  std::vector<Prepared> results_;
  std::vector<bool> ready_;
  std::size_t window_ = 0;
  std::size_t next_ = 0;   // the next item a worker takes up
  std::size_t taken_ = 0;  // the item the staging thread waits for
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable moreWanted_, oneReady_;
  std::vector<std::thread> threads_;
};

// What the summary and the progress learn of one data set besides its file's outcome, in this
// order.
struct ItemNote {
  std::string label;
  std::string incomplete;     // IncompleteRecords, once the data set's file name was its own
  std::exception_ptr error;   // why its file was not staged
  std::uint64_t reports = 0;  // the reports its selection and export made
};

// One group of staged files on its way to the disk.
struct Flush {
  std::future<std::vector<platform::FileBatch::Outcome>> outcomes;  // none when nothing was staged
  std::vector<std::string> labels;                                  // of the staged files, in staging order
  std::size_t done = 0;                                             // data sets dealt with when it began
  std::vector<ItemNote> after;  // of the data sets taken in while it was the latest flush
};

std::vector<platform::FileBatch::Outcome> CommitGroup(const platform::FileBatch* batch,
                                                      platform::FileBatch::Group group) {
  return batch->Commit(std::move(group));
}

// The ExportError of a file that could not be put in place, the system's error nested.
std::exception_ptr CommitError(const fs::path& path, const std::string& reason) {
  try {
    try {
      throw platform::FileWriteError(path, reason);
    } catch (const platform::FileWriteError&) {
      std::throw_with_nested(ExportError(path, reason));
    }
  } catch (const ExportError&) {
    return std::current_exception();
  }
}

// A second file of this run under a name that an earlier data set of the run already took.
class SameNameInRunError : public std::runtime_error {
 public:
  explicit SameNameInRunError(const fs::path& target)
      : std::runtime_error("not written: " + platform::Utf8FromPath(target) +
                           " is the file of another data set of this run with the same date and time") {}
};

// One run of ExportBatch. Each data set is prepared (selected and its file built, on this thread
// or by the workers) and taken in: its file staged, or its failure noted. Every kBatchGroup data
// sets, and at the end, the staged group starts its flush on a thread of its own (a flush mostly
// waits for the disk); at most kFlushesAtOnce are under way, and the oldest is finished (its
// outcomes told) before another starts. A single data set is a group of one.
//
// What the summary and the progress learn keeps the order of a run that waits for each flush:
// the notes of the data sets taken in while a flush is under way are told after that flush's
// outcomes and its `committed` call.
class BatchRun {
 public:
  BatchRun(data::TDM& dm, const fs::path& folder, const std::vector<BatchItem>& items,
           const BatchProgress& progress, unsigned jobs)
      : dm_(dm), folder_(folder), items_(items), progress_(progress), keeper_(dm) {
    summary_.total = items.size();
    if (jobs > 1 && items.size() > 1) {
      workers_.emplace(dm, folder, items, jobs);
      if (!workers_->running()) workers_.reset();
    }
    // A folder that cannot be used at all stops a batch of several before it begins; a single
    // data set fails on its own, as its export alone would (StageFile).
    if (items.size() > 1) batch_.emplace(folder);
  }

  BatchSummary Run() {
    std::size_t done = 0;
    while (done < items_.size()) {
      TakeIn(workers_ ? workers_->Take(done) : Prepare(dm_, folder_, items_[done], selectedEngine_));
      ++done;
      if (staged() >= kBatchGroup || done % kBatchGroup == 0) StartFlush(done);
      if (progress_.carryOn && done < items_.size() && !progress_.carryOn(done, summary_.total)) break;
    }
    if (done % kBatchGroup != 0) StartFlush(done);
    while (!flushes_.empty()) FinishOldestFlush();
    summary_.done = done;
    summary_.reports = errlog::ErrorReportCount() - reportsBefore_;
    return std::move(summary_);
  }

 private:
  // Stages the prepared data set's file, or notes why not; its reports reach the error log.
  void TakeIn(Prepared p) {
    const std::uint64_t before = errlog::ErrorReportCount();
    errlog::ForwardReports(p.selectionReports);
    ItemNote note;
    note.label = p.label;
    note.error = p.selectionError;
    // Two data sets of one engine with the same date and time share a file name: the second
    // would silently replace the first.
    if (!note.error && !targets_.insert(p.target.native()).second)
      note.error = std::make_exception_ptr(SameNameInRunError(p.target));
    if (!note.error) {
      note.incomplete = std::move(p.incomplete);
      errlog::ForwardReports(p.buildReports);
      note.error = p.file ? StageFile(*p.file) : p.buildError;
      if (!note.error) stagedLabels_.push_back(p.label);
    }
    note.reports = errlog::ErrorReportCount() - before;
    if (flushes_.empty())
      Tell(note);
    else
      flushes_.back().after.push_back(std::move(note));
  }

  // Null once the file is staged; else why not.
  std::exception_ptr StageFile(const BuiltFile& file) {
    try {
      if (!batch_) {
        try {
          batch_.emplace(folder_);
        } catch (const platform::FileWriteError& e) {
          std::throw_with_nested(ExportError(file.target, e.reason()));
        }
      }
      StageBuiltFile(file, *batch_);
      return nullptr;
    } catch (const std::exception&) {
      return std::current_exception();
    }
  }

  std::size_t staged() const { return batch_ ? batch_->staged() : 0; }

  void StartFlush(std::size_t done) {
    if (flushes_.size() >= kFlushesAtOnce) FinishOldestFlush();
    Flush flush;
    flush.labels = std::move(stagedLabels_);
    stagedLabels_.clear();
    flush.done = done;
    if (batch_) flush.outcomes = std::async(std::launch::async, CommitGroup, &*batch_, batch_->TakeStaged());
    flushes_.push_back(std::move(flush));
  }

  void FinishOldestFlush() {
    Flush flush = std::move(flushes_.front());
    flushes_.pop_front();
    const std::vector<platform::FileBatch::Outcome> outcomes =
        flush.outcomes.valid() ? flush.outcomes.get() : std::vector<platform::FileBatch::Outcome>();
    errlog::FlushErrorLog();
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (outcomes[i].error.empty())
        Wrote(outcomes[i].path);
      else
        Fail(flush.labels[i], CommitError(outcomes[i].path, outcomes[i].error));
    }
    // A single data set is written and flushed on its own: no group to tell of.
    if (progress_.committed && summary_.total > 1) progress_.committed(flush.done, summary_.total);
    for (const ItemNote& note : flush.after) Tell(note);
  }

  void Tell(const ItemNote& note) {
    if (!note.incomplete.empty()) summary_.incomplete.push_back({note.label, note.incomplete});
    if (note.error) Fail(note.label, note.error);
    if (note.reports != 0) {
      summary_.reported.push_back(
          {note.label, std::to_string(note.reports) + (note.reports == 1 ? " report" : " reports")});
    }
  }

  void Fail(const std::string& label, std::exception_ptr error) {
    std::string reason;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      reason = e.what();
    }
    summary_.failures.push_back({label, std::move(reason), std::move(error)});
    if (progress_.failed) progress_.failed(summary_.failures.back());
  }

  void Wrote(const fs::path& path) {
    summary_.written.push_back(path);
    if (progress_.written) progress_.written(summary_.written.back());
  }

  static constexpr std::size_t kFlushesAtOnce = 2;

  data::TDM& dm_;
  const fs::path& folder_;
  const std::vector<BatchItem>& items_;
  const BatchProgress& progress_;
  // Destroyed last: the selection moves back once the workers have ended.
  const SelectionKeeper keeper_;
  const std::uint64_t reportsBefore_ = errlog::ErrorReportCount();
  BatchSummary summary_;
  int selectedEngine_ = -1;
  std::optional<Workers> workers_;
  std::optional<platform::FileBatch> batch_;
  std::vector<std::string> stagedLabels_;
  // Every file of this run, staged or written, by its path's text: all lie in the one folder, so
  // two paths are the same file when their texts are.
  std::unordered_set<fs::path::string_type> targets_;
  // Destroyed before the batch: a flush under way is waited for.
  std::deque<Flush> flushes_;
};

}  // namespace

unsigned DefaultBatchJobs() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

BatchSummary ExportBatch(data::TDM& dm, const fs::path& folder, const std::vector<BatchItem>& items,
                         const BatchProgress& progress, unsigned jobs) {
  if (items.empty()) return BatchSummary{};
  return BatchRun(dm, folder, items, progress, jobs).Run();
}

void CheckExportFolder(const fs::path& folder, const fs::path& databaseFolder) {
  std::error_code ec;
  std::ostringstream message;
  // The path's UTF-8 text in plain double quotes (a path's own stream output would escape every
  // Windows backslash and read the text in the ANSI code page).
  const auto quoted = [](const fs::path& path) { return "\"" + platform::Utf8FromPath(path) + "\""; };
  if (!fs::is_directory(folder, ec)) {
    message << "output folder " << quoted(folder)
            << (fs::exists(folder, ec) ? " is not a folder" : " does not exist");
    throw ExportFolderError(message.str());
  }
  if (platform::SameFolder(folder, databaseFolder)) {
    message << "refusing to write into the database folder " << quoted(folder)
            << "; use a folder of its own such as " << quoted(DefaultExportFolder(databaseFolder));
    throw ExportFolderError(message.str());
  }
}

}  // namespace pmx::vxr
