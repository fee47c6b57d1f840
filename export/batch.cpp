// Many data sets into one folder: selection of each in turn, staging, group commits, and the
// summary of what was written and what failed.
#include "export/batch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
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
  const data::RowSource& engineRows = *engines.Source();
  const auto idField = static_cast<std::size_t>(dm.TBL_EnginesIDNumber->StoredIndex());
  for (std::size_t row = 0; row < engineRows.rowCount(); ++row) {
    const data::StoredValue id = engineRows.value(row, idField);
    if (!id.isNull) known.insert(id.integer);
  }
  struct Group {
    std::string engineNo;
    std::vector<std::int64_t> keys;
  };
  std::vector<Group> groups;
  const data::RowSource& meanRows = *mean.Source();
  const auto engineField = static_cast<std::size_t>(dm.TBL_MeanEngineNo->StoredIndex());
  const auto keyField = static_cast<std::size_t>(dm.TBL_MeanMeasureKey->StoredIndex());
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
// built it, taken in by the thread that stages, in the order of the items.
struct Prepared {
  std::string label;
  bool selected = false;  // selection and file name reached; else `error` says why
  std::string error;
  fs::path target;
  errlog::ReportTally selectionReports;  // made by the selection and the file name
  std::string incomplete;                // IncompleteRecords
  bool built = false;                    // else `buildError` says why
  std::string buildError;
  BuiltFile file;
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
    p.selected = true;
  } catch (const std::exception& e) {
    p.error = e.what();
  }
  p.selectionReports = buffer.Take();
  if (!p.selected) return p;
  try {
    p.incomplete = IncompleteRecords(dm);
    p.file = BuildDataSetFile(dm, folder);
    p.built = true;
  } catch (const std::exception& e) {
    p.buildError = e.what();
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
          threads_.emplace_back([this, &dm] { Run(dm); });
        else
          threads_.emplace_back([this, &dm] { RunOnOwnModule(dm.TableStorage()); });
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
  bool Running() const { return !threads_.empty(); }

  // The item's result, waiting for it; call in order of the items.
  Prepared Take(std::size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    taken_ = index;
    moreWanted_.notify_all();
    oneReady_.wait(lock, [&] { return ready_[index]; });
    return std::move(results_[index]);
  }

 private:
  void RunOnOwnModule(const data::Storage& storage) {
    std::unique_ptr<data::TDM> module;
    try {
      module = std::make_unique<data::TDM>(storage);
    } catch (const std::exception&) {
      return;
    }
    Run(*module);
  }

  void Run(data::TDM& dm) {
    const data::DMScope scope(dm);
    const errlog::ThreadErrVarArrays errVars;  // this worker's pair, freed when it ends
    int selectedEngine = -1;
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        moreWanted_.wait(lock, [&] { return stop_ || next_ >= items_.size() || next_ < taken_ + window_; });
        if (stop_ || next_ >= items_.size()) return;
        index = next_++;
      }
      Prepared p;
      try {
        p = Prepare(dm, folder_, items_[index], selectedEngine);
      } catch (const std::exception& e) {
        p.error = e.what();  // out of memory while keeping the results
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        results_[index] = std::move(p);
        ready_[index] = true;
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

}  // namespace

unsigned DefaultBatchJobs() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

BatchSummary ExportBatch(data::TDM& dm, const fs::path& folder, const std::vector<BatchItem>& items,
                         const BatchProgress& progress, unsigned jobs) {
  BatchSummary summary;
  summary.total = items.size();
  if (items.empty()) return summary;
  const SelectionKeeper keeper(dm);
  int selectedEngine = -1;
  auto fail = [&](std::string label, std::string reason) {
    summary.failures.push_back({std::move(label), std::move(reason)});
    if (progress.failed) progress.failed(summary.failures.back());
  };
  auto wrote = [&](fs::path path) {
    summary.written.push_back(std::move(path));
    if (progress.written) progress.written(summary.written.back());
  };
  const std::uint64_t reportsBefore = errlog::ErrorReportCount();
  // The reports one data set's selection and export made.
  auto countReports = [&](const std::string& label, std::uint64_t made) {
    if (made != 0)
      summary.reported.push_back({label, std::to_string(made) + (made == 1 ? " report" : " reports")});
  };

  if (items.size() == 1) {
    std::string label;
    const std::uint64_t before = errlog::ErrorReportCount();
    errlog::ClearErrVarArrays(errlog::ErrVarArray1, errlog::ErrVarArray2);
    try {
      Select(dm, items.front(), selectedEngine, label);
      std::string why = IncompleteRecords(dm);
      if (!why.empty()) summary.incomplete.push_back({label, std::move(why)});
      wrote(ExportDataSet(dm, folder));
    } catch (const std::exception& e) {
      fail(label, e.what());
    }
    countReports(label, errlog::ErrorReportCount() - before);
    summary.done = 1;
    summary.reports = errlog::ErrorReportCount() - reportsBefore;
    return summary;
  }

  std::optional<Workers> workers;
  if (jobs > 1) {
    workers.emplace(dm, folder, items, jobs);
    if (!workers->Running()) workers.reset();
  }
  platform::FileBatch batch(folder);
  std::vector<std::string> stagedLabels;
  // Every file of this run, staged or written, by its path's text: all lie in the one folder, so
  // two paths are the same file when their texts are.
  std::unordered_set<fs::path::string_type> targets;
  std::size_t done = 0;

  // A group's flush and naming run on a thread of their own while the next groups are staged; a
  // second group may begin its flush before the first has ended (a flush mostly waits for the
  // disk). What the summary and the progress learn keeps the order of a run without that overlap:
  // the failures, incomplete records and report counts of the groups staged after a group began
  // its flush wait until that group has told its outcomes.
  struct Flush {
    std::future<std::vector<platform::FileBatch::Outcome>> outcomes;
    std::vector<std::string> labels;
    std::size_t done = 0;                      // data sets done when it began
    std::vector<std::function<void()>> after;  // told while it was the latest flush
  };
  constexpr std::size_t kFlushesAtOnce = 2;
  std::deque<Flush> flushes;
  auto tell = [&](std::function<void()> event) {
    if (!flushes.empty())
      flushes.back().after.push_back(std::move(event));
    else
      event();
  };
  auto finishOldestFlush = [&] {
    Flush flush = std::move(flushes.front());
    flushes.pop_front();
    const std::vector<platform::FileBatch::Outcome> outcomes = flush.outcomes.get();
    errlog::FlushErrorLog();
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (outcomes[i].error.empty()) {
        wrote(outcomes[i].path);
      } else {
        fail(flush.labels[i], ExportError(outcomes[i].path, outcomes[i].error).what());
      }
    }
    if (progress.committed) progress.committed(flush.done, summary.total);
    for (std::function<void()>& event : flush.after) event();
  };
  auto commit = [&] {
    if (flushes.size() >= kFlushesAtOnce) finishOldestFlush();
    Flush flush;
    flush.labels = std::move(stagedLabels);
    stagedLabels.clear();
    flush.done = done;
    flush.outcomes = std::async(std::launch::async, [&batch, group = batch.TakeStaged()]() mutable {
      return batch.Commit(std::move(group));
    });
    flushes.push_back(std::move(flush));
  };
  for (std::size_t index = 0; index < items.size(); ++index) {
    const std::uint64_t before = errlog::ErrorReportCount();
    Prepared p = workers ? workers->Take(index) : Prepare(dm, folder, items[index], selectedEngine);
    errlog::ForwardReports(p.selectionReports);
    try {
      if (!p.selected) throw std::runtime_error(p.error);
      // Two data sets of one engine with the same date and time share a file name: the second
      // would silently replace the first.
      if (!targets.insert(p.target.native()).second) {
        throw std::runtime_error("not written: " + Utf8FromPath(p.target) +
                                 " is the file of another data set of this run with the same date and time");
      }
      if (!p.incomplete.empty()) {
        tell([&summary, label = p.label, why = p.incomplete] { summary.incomplete.push_back({label, why}); });
      }
      errlog::ForwardReports(p.buildReports);
      if (!p.built) throw std::runtime_error(p.buildError);
      StageBuiltFile(p.file, batch);
      stagedLabels.push_back(p.label);
    } catch (const std::exception& e) {
      tell([&fail, label = p.label, reason = std::string(e.what())] { fail(label, reason); });
    }
    const std::uint64_t made = errlog::ErrorReportCount() - before;
    tell([&countReports, label = p.label, made] { countReports(label, made); });
    ++done;
    if (batch.Staged() >= kBatchGroup || done % kBatchGroup == 0) commit();
    if (progress.carryOn && done < items.size() && !progress.carryOn(done, summary.total)) break;
  }
  if (done % kBatchGroup != 0) commit();
  while (!flushes.empty()) finishOldestFlush();
  summary.done = done;
  summary.reports = errlog::ErrorReportCount() - reportsBefore;
  return summary;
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
