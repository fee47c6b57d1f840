// pmx-velmora-export: the headless exporter. Lists the engines and data sets of the analyzer's
// database and writes ".VXR" export files through the same core as the desktop window.
// Messages go to stderr, results (listings, written paths) to stdout.
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/alias.h"
#include "data/data_module.h"
#include "data/paradox_storage.h"
#include "errlog/basecom_interface.h"
#include "export/batch.h"
#include "export/selection.h"
#include "export/vxr_export.h"
#include "platform/ascii.h"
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
    return pmx::platform::AsciiEqualsNoCase(alias, "PMX") ? alias_ : alias;
  }
  const pmx::data::Storage& inner_;
  std::string alias_;
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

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
      // The data-set grid's columns in their display formats.
      using pmx::vxr::DisplayText;
      constexpr auto kAsRead = pmx::vxr::EmptyShown::AsRead;
      std::cout << "  " << dm.TBL_MeanMeasureKey->AsInteger() << '\t'
                << DisplayText(*dm.TBL_MeanMeasureDate, kAsRead) << '\t'
                << DisplayText(*dm.TBL_MeanMeasureTime, kAsRead) << '\t'
                << DisplayText(*dm.TBL_MeanCylinders, kAsRead) << '\t'
                << DisplayText(*dm.TBL_MeanMeanRPM, kAsRead) << '\t'
                << DisplayText(*dm.TBL_MeanMeanPindACC, kAsRead) << '\t' << pmx::vxr::GetSelectedDate(dm)
                << '\n';
    }
  }
  return 0;
}

int Export(TDM& dm, const Options& o, const fs::path& databaseFolder) {
  const fs::path out = *o.out;
  try {
    pmx::vxr::CheckExportFolder(out, databaseFolder);
  } catch (const pmx::vxr::ExportFolderError& e) {
    std::cerr << "pmx-velmora-export: " << e.what() << '\n';
    return kExitFailure;
  }

  std::vector<pmx::vxr::BatchItem> items;
  if (o.engine) {
    const int engine = pmx::vxr::FindEngine(dm, *o.engine);
    items = o.dataset
                ? std::vector<pmx::vxr::BatchItem>{{engine, pmx::vxr::FindDataSet(dm, engine, *o.dataset)}}
                : pmx::vxr::EngineDataSets(dm, engine);
  } else {
    items = pmx::vxr::AllDataSets(dm);
  }
  if (items.empty()) {
    std::cerr << "pmx-velmora-export: no data sets to export\n";
    return 0;
  }

  pmx::vxr::BatchProgress progress;
  progress.written = [](const fs::path& path) { std::cout << path.string() << '\n'; };
  progress.failed = [](const pmx::vxr::BatchFailure& f) {
    std::cerr << "pmx-velmora-export: " << f.label << ": " << f.reason << '\n';
  };
  progress.committed = [](std::size_t done, std::size_t total) {
    std::cout.flush();
    std::cerr << "exported " << done << "/" << total << '\n';
  };
  const pmx::vxr::BatchSummary summary = pmx::vxr::ExportBatch(dm, out, items, progress);
  std::cout.flush();
  if (summary.total == 1) return summary.failures.empty() ? 0 : kExitFailure;

  const std::size_t failed = summary.failures.size();
  std::cerr << "pmx-velmora-export: " << summary.total - failed << " of " << summary.total
            << " data sets written";
  if (failed > 0) {
    std::cerr << ", " << failed << " failed:";
    constexpr std::size_t kShown = 20;
    for (std::size_t i = 0; i < failed && i < kShown; ++i) std::cerr << "\n  " << summary.failures[i].label;
    if (failed > kShown) std::cerr << "\n  and " << failed - kShown << " more (see above)";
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
    const std::string registry = paradox->registry().Source().empty()
                                     ? pmx::data::AliasRegistry::DefaultFile().string()
                                     : paradox->registry().Source();
    if (!paradox->aliasExists(o.alias)) {
      std::cerr << "pmx-velmora-export: database alias " << Quoted(o.alias)
                << " is not defined in the alias registry " << registry
                << " (set PARADOX_ALIAS_FILE to use another registry file)\n";
      return kExitFailure;
    }
    const AliasRedirect storage(*paradox, o.alias);
    const fs::path databaseFolder =
        pmx::PathFromUtf8(pmx::NativePath(pmx::data::GetAliasPath(storage, "PMX")));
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
