// pmx-velmora-export: the headless exporter. Lists the engines and data sets of the analyzer's
// database and writes ".VXR" export files through the same core as the desktop window.
// Messages go to stderr, results (listings, written paths) to stdout.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "calc/fixed_str_to_x.h"
#include "data/alias.h"
#include "data/data_module.h"
#include "data/paradox_storage.h"
#include "errlog/basecom_interface.h"
#include "export/selection.h"
#include "export/vxr_export.h"
#include "platform/format_settings.h"
#include "platform/path.h"

namespace fs = std::filesystem;
using pmx::data::TDM;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage = R"(Usage:
  pmx-velmora-export list [--alias NAME]
  pmx-velmora-export export [--alias NAME] --out DIR --engine ENGINE --dataset DATASET
  pmx-velmora-export export [--alias NAME] --out DIR --engine ENGINE --all
  pmx-velmora-export export [--alias NAME] --out DIR --all
  pmx-velmora-export --help

Lists the engines and data sets of the analyzer's database, or writes the ".VXR" export file of
one data set, of every data set of one engine, or of every data set of the database.

  --alias NAME      database alias (default PMX), looked up in the alias registry named by
                    PARADOX_ALIAS_FILE or in the default registry file
  --out DIR         existing folder the export files are written to (not the database folder)
  --engine ENGINE   engine name as stored, or its IDNumber
  --dataset DATASET the data set's MeasureKey, or its date and time as ddmmyy_hhnn
  --all             with --engine: all data sets of that engine; alone: all data sets

Each written file's path is printed on standard output. Exit code 0 when everything asked for
was written, 1 when something failed (the rest of a batch still runs), 2 for a usage error.
)";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string command;
  std::string alias = "PMX";
  std::optional<std::string> out, engine, dataset;
  bool all = false;
  bool help = false;
};

Options ParseArguments(int argc, char** argv) {
  Options o;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    auto value = [&](std::string_view name) {
      if (i + 1 >= args.size()) throw UsageError(std::string(name) + " needs a value");
      return std::string(args[++i]);
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--alias") {
      o.alias = value(a);
    } else if (a == "--out") {
      o.out = value(a);
    } else if (a == "--engine") {
      o.engine = value(a);
    } else if (a == "--dataset") {
      o.dataset = value(a);
    } else if (a == "--all") {
      o.all = true;
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option " + std::string(a));
    } else if (o.command.empty()) {
      o.command = a;
    } else {
      throw UsageError("unexpected argument " + std::string(a));
    }
  }
  if (o.help) return o;
  if (o.command.empty()) throw UsageError("no command given");
  if (o.command == "list") {
    if (o.out || o.engine || o.dataset || o.all) throw UsageError("list takes only --alias");
  } else if (o.command == "export") {
    if (!o.out) throw UsageError("export needs --out DIR");
    if (o.dataset && o.all) throw UsageError("give either --dataset or --all, not both");
    if (o.dataset && !o.engine) throw UsageError("--dataset needs --engine");
    if (!o.dataset && !o.all) throw UsageError("export needs --dataset or --all");
  } else {
    throw UsageError("unknown command " + o.command);
  }
  return o;
}

// The data module opens its tables through the alias "PMX"; another alias is reached by
// answering for "PMX" with that alias's parameters and tables.
class AliasRedirect final : public pmx::data::Storage {
 public:
  AliasRedirect(const pmx::data::Storage& inner, std::string alias)
      : inner_(inner), alias_(std::move(alias)) {}
  bool aliasExists(const std::string& alias) const override { return inner_.aliasExists(map(alias)); }
  std::vector<std::string> aliasParams(const std::string& alias) const override {
    return inner_.aliasParams(map(alias));
  }
  std::unique_ptr<pmx::data::RowSource> openTable(const std::string& alias, const std::string& tableName,
                                                  const std::string& indexName) const override {
    return inner_.openTable(map(alias), tableName, indexName);
  }

 private:
  std::string map(const std::string& alias) const {
    std::string upper = alias;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == "PMX" ? alias_ : alias;
  }
  const pmx::data::Storage& inner_;
  std::string alias_;
};

bool IsWholeNumber(const std::string& text) {
  return !text.empty() && text.size() < 10 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The engine table's record of an engine given by IDNumber or by name.
int FindEngine(TDM& dm, const std::string& wanted) {
  pmx::data::TTable& engines = *dm.TBL_Engines;
  std::optional<int> byName;
  for (int i = 0; i < engines.RecordCount(); ++i) {
    engines.MoveTo(i);
    if (IsWholeNumber(wanted) && dm.TBL_EnginesIDNumber->AsInteger() == std::stoi(wanted)) return i;
    if (!byName && dm.TBL_EnginesName->AsString() == wanted) byName = i;
  }
  if (byName) return *byName;
  throw std::runtime_error("no engine named or numbered " + Quoted(wanted));
}

std::string EngineLabel(const TDM& dm) {
  return "engine " + std::to_string(dm.TBL_EnginesIDNumber->AsInteger()) + " " +
         Quoted(dm.TBL_EnginesName->AsString());
}

// The data-set table's record of the current engine's data set given by MeasureKey or by
// ddmmyy_hhnn.
int FindDataSet(TDM& dm, const std::string& wanted) {
  pmx::data::TTable& mean = *dm.TBL_Mean;
  std::vector<int> matches;
  std::vector<std::string> keys;
  for (int i = 0; i < mean.RecordCount(); ++i) {
    mean.MoveTo(i);
    const bool hit = IsWholeNumber(wanted) ? dm.TBL_MeanMeasureKey->AsInteger() == std::stoi(wanted)
                                           : pmx::vxr::GetSelectedDate(dm) == wanted;
    if (hit) {
      matches.push_back(i);
      keys.push_back(std::to_string(dm.TBL_MeanMeasureKey->AsInteger()));
    }
  }
  if (matches.empty()) throw std::runtime_error("no data set " + Quoted(wanted) + " for " + EngineLabel(dm));
  if (matches.size() > 1) {
    std::string list;
    for (const std::string& k : keys) list += (list.empty() ? "" : ", ") + k;
    throw std::runtime_error("data set " + Quoted(wanted) + " of " + EngineLabel(dm) +
                             " is ambiguous (MeasureKey " + list + "); give its MeasureKey");
  }
  return matches.front();
}

std::string Regional(std::string text) {
  std::replace(text.begin(), text.end(), '.', pmx::FormatSettings().DecimalSeparator);
  return text;
}

int List(TDM& dm) {
  pmx::data::TTable& engines = *dm.TBL_Engines;
  for (int e = 0; e < engines.RecordCount(); ++e) {
    engines.MoveTo(e);
    pmx::vxr::SelectEngine(dm);
    pmx::data::TTable& mean = *dm.TBL_Mean;
    std::cout << "Engine " << dm.TBL_EnginesIDNumber->AsInteger() << ' '
              << Quoted(dm.TBL_EnginesName->AsString()) << ", type "
              << Quoted(dm.TBL_EnginesEngineType->AsString()) << ", " << mean.RecordCount()
              << (mean.RecordCount() == 1 ? " data set" : " data sets") << '\n';
    if (mean.RecordCount() > 0) {
      std::cout << "  MeasureKey\tDate\tTime\tCylinders\tSpeed\tPower\tSelect as\n";
    }
    for (int i = 0; i < mean.RecordCount(); ++i) {
      mean.MoveTo(i);
      // The data-set grid's display formats: "DD mmm YYYY", "HH:MM", "0.0", "0 kW".
      std::cout << "  " << dm.TBL_MeanMeasureKey->AsInteger() << '\t'
                << pmx::FormatDateTime("dd mmm yyyy", dm.TBL_MeanMeasureDate->AsDateTime()) << '\t'
                << pmx::FormatDateTime("hh:nn", dm.TBL_MeanMeasureTime->AsDateTime()) << '\t'
                << dm.TBL_MeanCylinders->AsString() << '\t'
                << Regional(pmx::numtext::FormatFixed(dm.TBL_MeanMeanRPM->AsFloat(), 1)) << '\t'
                << pmx::numtext::FormatFixed(dm.TBL_MeanMeanPindACC->AsFloat(), 0) << " kW\t"
                << pmx::vxr::GetSelectedDate(dm) << '\n';
    }
  }
  return 0;
}

struct Job {
  int engine;
  std::vector<int> dataSets;  // records of the data-set table under the engine's filter
};

int Export(TDM& dm, const Options& o, const fs::path& databaseFolder) {
  const fs::path out = *o.out;
  std::error_code ec;
  if (!fs::is_directory(out, ec)) {
    std::cerr << "pmx-velmora-export: output folder " << out
              << (fs::exists(out, ec) ? " is not a folder" : " does not exist") << '\n';
    return kExitFailure;
  }
  if (fs::equivalent(out, databaseFolder, ec)) {
    std::cerr << "pmx-velmora-export: refusing to write into the database folder " << out
              << "; use a folder of its own such as " << (databaseFolder / "VelmoraExport") << '\n';
    return kExitFailure;
  }

  std::vector<Job> jobs;
  if (o.engine) {
    Job job{FindEngine(dm, *o.engine), {}};
    dm.TBL_Engines->MoveTo(job.engine);
    pmx::vxr::SelectEngine(dm);
    if (o.dataset) {
      job.dataSets.push_back(FindDataSet(dm, *o.dataset));
    } else {
      for (int i = 0; i < dm.TBL_Mean->RecordCount(); ++i) job.dataSets.push_back(i);
    }
    jobs.push_back(std::move(job));
  } else {
    for (int e = 0; e < dm.TBL_Engines->RecordCount(); ++e) {
      dm.TBL_Engines->MoveTo(e);
      pmx::vxr::SelectEngine(dm);
      Job job{e, {}};
      for (int i = 0; i < dm.TBL_Mean->RecordCount(); ++i) job.dataSets.push_back(i);
      jobs.push_back(std::move(job));
    }
  }
  std::size_t total = 0;
  for (const Job& job : jobs) total += job.dataSets.size();
  if (total == 0) {
    std::cerr << "pmx-velmora-export: no data sets to export\n";
    return 0;
  }

  // One data set: written and flushed on its own. Several: staged in groups that reach the
  // disk with one flush each (the same promise per file, far fewer flushes).
  if (total == 1) {
    dm.TBL_Engines->MoveTo(jobs.front().engine);
    pmx::vxr::SelectEngine(dm);
    dm.TBL_Mean->MoveTo(jobs.front().dataSets.front());
    pmx::vxr::SelectDataSet(dm);
    try {
      std::cout << pmx::vxr::ExportDataSet(dm, out).string() << std::endl;
      return 0;
    } catch (const std::exception& e) {
      std::cerr << "pmx-velmora-export: " << EngineLabel(dm) << " data set "
                << dm.TBL_MeanMeasureKey->AsInteger() << ": " << e.what() << '\n';
      return kExitFailure;
    }
  }

  constexpr std::size_t kGroup = 100;
  pmx::platform::FileBatch batch(out);
  std::vector<std::string> stagedLabels;
  std::set<fs::path> targets;  // every file of this run, staged or written
  std::size_t done = 0, failed = 0;
  std::vector<std::string> failures;  // labels of the data sets not written
  auto commit = [&] {
    const auto outcomes = pmx::vxr::CommitDataSets(batch);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (outcomes[i].error.empty()) {
        std::cout << outcomes[i].path.string() << '\n';
      } else {
        ++failed;
        failures.push_back(stagedLabels[i]);
        std::cerr << "pmx-velmora-export: " << stagedLabels[i] << ": cannot export '"
                  << outcomes[i].path.string() << "': " << outcomes[i].error << '\n';
      }
    }
    std::cout.flush();
    stagedLabels.clear();
    std::cerr << "exported " << done << "/" << total << '\n';
  };
  for (const Job& job : jobs) {
    dm.TBL_Engines->MoveTo(job.engine);
    pmx::vxr::SelectEngine(dm);
    for (int record : job.dataSets) {
      std::string label = EngineLabel(dm);
      try {
        dm.TBL_Mean->MoveTo(record);
        pmx::vxr::SelectDataSet(dm);
        label += " data set " + std::to_string(dm.TBL_MeanMeasureKey->AsInteger());
        // Two data sets of one engine with the same date and time share a file name: the
        // second would silently replace the first.
        const fs::path target = out / pmx::vxr::GetFilename(dm);
        if (!targets.insert(target).second) {
          throw std::runtime_error(
              "not written: " + target.string() +
              " is the file of another data set of this run with the same date and time");
        }
        pmx::vxr::StageDataSet(dm, batch);
        stagedLabels.push_back(label);
      } catch (const std::exception& e) {
        ++failed;
        failures.push_back(label);
        std::cerr << "pmx-velmora-export: " << label << ": " << e.what() << '\n';
      }
      ++done;
      if (batch.Staged() >= kGroup || done % kGroup == 0) commit();
    }
  }
  if (done % kGroup != 0) commit();
  std::cerr << "pmx-velmora-export: " << done - failed << " of " << total << " data sets written";
  if (failed > 0) {
    std::cerr << ", " << failed << " failed:";
    constexpr std::size_t kShown = 20;
    for (std::size_t i = 0; i < failures.size() && i < kShown; ++i) std::cerr << "\n  " << failures[i];
    if (failures.size() > kShown) std::cerr << "\n  and " << failures.size() - kShown << " more (see above)";
  }
  std::cerr << '\n';
  return failed > 0 ? kExitFailure : 0;
}

int Run(int argc, char** argv) {
  Options o;
  try {
    o = ParseArguments(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "pmx-velmora-export: " << e.what() << "\n\n" << kUsage;
    return kExitUsage;
  }
  if (o.help) {
    std::cout << kUsage;
    return 0;
  }
  try {
    const auto paradox = pmx::data::ParadoxStorage::FromEnvironment();
    const std::string registry = paradox->registry().source().empty()
                                     ? pmx::data::AliasRegistry::DefaultFile().string()
                                     : paradox->registry().source();
    if (!paradox->aliasExists(o.alias)) {
      std::cerr << "pmx-velmora-export: database alias " << Quoted(o.alias)
                << " is not defined in the alias registry " << registry
                << " (set PARADOX_ALIAS_FILE to use another registry file)\n";
      return kExitFailure;
    }
    const AliasRedirect storage(*paradox, o.alias);
    const fs::path databaseFolder = pmx::data::NativePath(pmx::data::GetAliasPath(storage, "PMX"));
    TDM dm(storage);
    pmx::data::DMScope scope(dm);
    const int code = o.command == "list" ? List(dm) : Export(dm, o, databaseFolder);
    pmx::errlog::FlushErrorLog();
    const std::string logFailure = pmx::errlog::ErrorLogFailure();
    if (!logFailure.empty()) std::cerr << "pmx-velmora-export: warning: error log: " << logFailure << '\n';
    return code;
  } catch (const std::exception& e) {
    pmx::errlog::FlushErrorLog();
    std::cerr << "pmx-velmora-export: " << e.what() << '\n';
    return kExitFailure;
  }
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
