// Many data sets into one folder: selection of each in turn, staging, group commits, and the
// summary of what was written and what failed.
#include "export/batch.h"

#include <set>
#include <sstream>
#include <system_error>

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

BatchSummary ExportBatch(data::TDM& dm, const fs::path& folder, const std::vector<BatchItem>& items,
                         const BatchProgress& progress) {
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

  if (items.size() == 1) {
    std::string label;
    try {
      Select(dm, items.front(), selectedEngine, label);
      wrote(ExportDataSet(dm, folder));
    } catch (const std::exception& e) {
      fail(label, e.what());
    }
    summary.done = 1;
    return summary;
  }

  platform::FileBatch batch(folder);
  std::vector<std::string> stagedLabels;
  std::set<fs::path> targets;  // every file of this run, staged or written
  std::size_t done = 0;
  auto commit = [&] {
    const std::vector<platform::FileBatch::Outcome> outcomes = CommitDataSets(batch);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (outcomes[i].error.empty()) {
        wrote(outcomes[i].path);
      } else {
        fail(stagedLabels[i], ExportError(outcomes[i].path, outcomes[i].error).what());
      }
    }
    stagedLabels.clear();
    if (progress.committed) progress.committed(done, summary.total);
  };
  for (const BatchItem& item : items) {
    std::string label;
    try {
      Select(dm, item, selectedEngine, label);
      // Two data sets of one engine with the same date and time share a file name: the second
      // would silently replace the first.
      const fs::path target = folder / GetFilename(dm);
      if (!targets.insert(target).second) {
        throw std::runtime_error("not written: " + target.string() +
                                 " is the file of another data set of this run with the same date and time");
      }
      StageDataSet(dm, batch);
      stagedLabels.push_back(label);
    } catch (const std::exception& e) {
      fail(label, e.what());
    }
    ++done;
    if (batch.Staged() >= kBatchGroup || done % kBatchGroup == 0) commit();
    if (progress.carryOn && done < items.size() && !progress.carryOn(done, summary.total)) break;
  }
  if (done % kBatchGroup != 0) commit();
  summary.done = done;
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
  if (fs::equivalent(folder, databaseFolder, ec)) {
    message << "refusing to write into the database folder " << quoted(folder)
            << "; use a folder of its own such as " << quoted(DefaultExportFolder(databaseFolder));
    throw ExportFolderError(message.str());
  }
}

}  // namespace pmx::vxr
