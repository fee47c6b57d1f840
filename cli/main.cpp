// pmx-velmora-export: the headless exporter. Lists the engines and data sets of the analyzer's
// database and writes ".VXR" export files through the same core as the desktop window.
// Messages go to stderr, results (listings, written paths) to stdout.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_utilities/orvo_utilities_application.h"
#include "cli/build_info.h"
#include "data/alias.h"
#include "data/data_module.h"
#include "data/paradox_storage.h"
#include "errlog/basecom_interface.h"
#include "export/batch.h"
#include "export/selection.h"
#include "export/vxr_export.h"
#include "numtext/fixed_str_to_x.h"
#include "platform/ascii.h"
#include "platform/command_line.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/quoted.h"
#include "runtime/format_settings.h"

namespace fs = std::filesystem;
using pmx::data::TDM;
using pmx::platform::EscapeControlCharacters;
using pmx::platform::Quoted;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The program's version as the window shows it and the build's Git description, filled in by the
// build (cli/build_info.h.in).
std::string VersionText() {
  return "pmx-velmora-export " +
         pmx::app_utilities::TOrvoUtilitiesApplication::GetFmtFileVersion("", "%d.%d.%d.%d") + " (" +
         PMX_GIT_DESCRIBE + ")";
}

struct Options {
  std::string command;        // list, export, alias
  std::string aliasCommand;   // set, list, remove
  std::string alias = "PMX";  // --alias, or the alias name of `alias set/remove`
  std::string db;             // --db
  std::string aliasPath;      // the folder of `alias set`
  std::string format = "text";
  std::optional<std::string> out, engine, dataset;
  bool all = false;
  unsigned jobs = 0;  // --jobs; 0: one per processor
  bool quiet = false;
  bool verbose = false;
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The data module opens its tables through the alias "PMX"; another alias is reached by
// answering for "PMX" with that alias's parameters and tables.
class AliasRedirect final : public pmx::data::Storage {
 public:
  AliasRedirect(const pmx::data::Storage& inner, std::string alias)
      : inner_(inner), alias_(std::move(alias)) {}
  bool AliasExists(const std::string& alias) const override { return inner_.AliasExists(Map(alias)); }
  std::vector<std::string> AliasParams(const std::string& alias) const override {
    return inner_.AliasParams(Map(alias));
  }
  std::unique_ptr<pmx::data::RowSource> OpenTable(const std::string& alias, const std::string& tableName,
                                                  const std::string& indexName) const override {
    return inner_.OpenTable(Map(alias), tableName, indexName);
  }

 private:
  std::string Map(const std::string& alias) const {
    return pmx::platform::AsciiEqualsNoCase(alias, "PMX") ? alias_ : alias;
  }
  const pmx::data::Storage& inner_;
  std::string alias_;
};

// One data set of the listing, its values as scripts want them: numbers with "." whatever the
// regional settings, no units.
struct ListedDataSet {
  int measureKey;
  std::string date, time, cylinders, speed, power, select;
};
struct ListedEngine {
  int id;
  std::string name, type;
  std::vector<ListedDataSet> dataSets;
};

std::vector<ListedEngine> Listing(TDM& dm) {
  std::vector<ListedEngine> listing;
  pmx::data::TTable& engines = *dm.TBL_Engines;
  for (int e = 0; e < engines.RecordCount(); ++e) {
    engines.MoveTo(e);
    pmx::vxr::SelectEngine(dm);
    ListedEngine engine{dm.TBL_EnginesIDNumber->AsInteger(),
                        dm.TBL_EnginesName->AsString(),
                        dm.TBL_EnginesEngineType->AsString(),
                        {}};
    pmx::data::TTable& mean = *dm.TBL_Mean;
    for (int i = 0; i < mean.RecordCount(); ++i) {
      mean.MoveTo(i);
      engine.dataSets.push_back(
          {dm.TBL_MeanMeasureKey->AsInteger(),
           pmx::FormatDateTime("yyyy-mm-dd", dm.TBL_MeanMeasureDate->AsDateTime()),
           pmx::FormatDateTime("hh:nn", dm.TBL_MeanMeasureTime->AsDateTime()),
           dm.TBL_MeanCylinders->AsString(), pmx::numtext::FormatFixed(dm.TBL_MeanMeanRPM->AsFloat(), 1),
           pmx::numtext::FormatFixed(dm.TBL_MeanMeanPindACC->AsFloat(), 0), pmx::vxr::GetSelectedDate(dm)});
    }
    listing.push_back(std::move(engine));
  }
  return listing;
}

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else if (u == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      // A C1 control character (U+0080..U+009F), which a terminal may take as one.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(text[++i]));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A tab, line break or backslash inside a value would break the table's cells; the other
// control characters are written as \xHH.
std::string Tsv(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return EscapeControlCharacters(out);
}

int List(TDM& dm, const std::string& format) {
  if (format == "json") {
    std::cout << "[";
    bool firstEngine = true;
    for (const ListedEngine& e : Listing(dm)) {
      std::cout << (firstEngine ? "\n" : ",\n") << "  {\"id\": " << e.id << ", \"name\": " << Json(e.name)
                << ", \"type\": " << Json(e.type) << ", \"data_sets\": [";
      firstEngine = false;
      bool first = true;
      for (const ListedDataSet& d : e.dataSets) {
        std::cout << (first ? "\n" : ",\n") << "    {\"measure_key\": " << d.measureKey
                  << ", \"date\": " << Json(d.date) << ", \"time\": " << Json(d.time)
                  << ", \"cylinders\": " << Json(d.cylinders) << ", \"speed\": " << d.speed
                  << ", \"power\": " << d.power << ", \"select\": " << Json(d.select) << "}";
        first = false;
      }
      std::cout << (e.dataSets.empty() ? "]}" : "\n  ]}");
    }
    std::cout << (firstEngine ? "]\n" : "\n]\n");
    return 0;
  }
  if (format == "tsv") {
    std::cout
        << "engine_id\tengine_name\tengine_type\tmeasure_key\tdate\ttime\tcylinders\tspeed\tpower\tselect\n";
    for (const ListedEngine& e : Listing(dm)) {
      for (const ListedDataSet& d : e.dataSets) {
        std::cout << e.id << '\t' << Tsv(e.name) << '\t' << Tsv(e.type) << '\t' << d.measureKey << '\t'
                  << d.date << '\t' << d.time << '\t' << Tsv(d.cylinders) << '\t' << d.speed << '\t'
                  << d.power << '\t' << d.select << '\n';
      }
    }
    return 0;
  }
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
                << EscapeControlCharacters(DisplayText(*dm.TBL_MeanCylinders, kAsRead)) << '\t'
                << DisplayText(*dm.TBL_MeanMeanRPM, kAsRead) << '\t'
                << DisplayText(*dm.TBL_MeanMeanPindACC, kAsRead) << '\t' << pmx::vxr::GetSelectedDate(dm)
                << '\n';
    }
  }
  return 0;
}

// The progress line: files written of files asked for, redrawn in place, only on a terminal.
class ProgressLine {
 public:
  ProgressLine(std::size_t total, bool enabled) : total_(total), enabled_(enabled) {}
  void Written() {
    ++written_;
    Draw();
  }
  // Before a message of its own: the line is taken away first so that the message stands alone.
  void Clear() {
    if (enabled_ && drawn_) std::cerr << "\r\033[K" << std::flush;
    drawn_ = false;
  }
  void Draw() {
    if (!enabled_) return;
    std::cerr << "\r\033[Kwritten " << written_ << " of " << total_ << std::flush;
    drawn_ = true;
  }
  ~ProgressLine() { Clear(); }

 private:
  std::size_t total_, written_ = 0;
  bool enabled_, drawn_ = false;
};

// The error log's failure, once per run: after the summary of the reports it did not receive, or
// at the end of the run.
void WarnOfErrorLogFailure() {
  static bool told = false;
  if (told) return;
  pmx::errlog::FlushErrorLog();
  const std::string failure = pmx::errlog::ErrorLogFailure();
  if (failure.empty()) return;
  std::cerr << "pmx-velmora-export: warning: error log: " << EscapeControlCharacters(failure) << '\n';
  told = true;
}

// After a run: the data sets whose files may be incomplete (always), and how many reports the
// error log received of those the run made, where it is and which data sets made them (unless
// quiet). `lost` of the run's reports did not reach the log; the warning that says why follows.
void PrintNotes(const pmx::vxr::BatchSummary& summary, std::uint64_t lost, bool quiet) {
  constexpr std::size_t kShown = 20;
  auto list = [](const std::vector<pmx::vxr::BatchNote>& notes) {
    for (std::size_t i = 0; i < notes.size() && i < kShown; ++i)
      std::cerr << "\n  " << EscapeControlCharacters(notes[i].label) << ": "
                << EscapeControlCharacters(notes[i].text);
    if (notes.size() > kShown) std::cerr << "\n  and " << notes.size() - kShown << " more";
    std::cerr << '\n';
  };
  if (!summary.incomplete.empty()) {
    const std::size_t n = summary.incomplete.size();
    std::cerr << "pmx-velmora-export: " << n << (n == 1 ? " data set" : " data sets")
              << " may be incomplete (written as far as the records go):";
    list(summary.incomplete);
  }
  if (quiet || summary.reports == 0) return;
  const std::uint64_t made = summary.reports;
  const std::uint64_t received = made - std::min(lost, made);
  const std::string location = pmx::platform::Utf8FromPath(pmx::errlog::ErrorLogLocation());
  std::cerr << "pmx-velmora-export: ";
  if (received == made) {
    std::cerr << "the error log received " << made << (made == 1 ? " report" : " reports");
  } else if (received > 0) {
    std::cerr << "the error log received " << received << " of the " << made << " reports";
  } else {
    std::cerr << (made == 1 ? "the error log did not receive the report"
                            : "the error log received none of the " + std::to_string(made) + " reports");
  }
  if (received > 0 && !location.empty()) std::cerr << " (" << location << ")";
  if (summary.reported.empty()) {
    std::cerr << '\n';
  } else {
    std::cerr << ", from:";
    list(summary.reported);
  }
  if (received != made) WarnOfErrorLogFailure();
}

int Export(TDM& dm, const Options& o, const fs::path& databaseFolder) {
  fs::path out;
  if (o.out) {
    out = pmx::platform::PathFromUtf8(*o.out);
  } else {
    // The window's own export folder for this database, created when missing as the window does.
    out = pmx::vxr::DefaultExportFolder(databaseFolder);
    std::error_code ignored;
    fs::create_directory(out, ignored);
  }
  try {
    pmx::vxr::CheckExportFolder(out, databaseFolder);
  } catch (const pmx::vxr::ExportFolderError& e) {
    std::cerr << "pmx-velmora-export: " << EscapeControlCharacters(e.what()) << '\n';
    return kExitFailure;
  }
  if (o.verbose) std::cerr << "pmx-velmora-export: writing into " << pmx::platform::Utf8FromPath(out) << '\n';

  std::vector<pmx::vxr::BatchItem> items;
  try {
    if (o.engine) {
      const int engine = pmx::vxr::FindEngine(dm, *o.engine);
      items = o.dataset
                  ? std::vector<pmx::vxr::BatchItem>{{engine, pmx::vxr::FindDataSet(dm, engine, *o.dataset)}}
                  : pmx::vxr::EngineDataSets(dm, engine);
    } else {
      items = pmx::vxr::AllDataSets(dm);
    }
  } catch (const pmx::vxr::SelectionError& e) {
    std::cerr << "pmx-velmora-export: " << EscapeControlCharacters(e.what())
              << "; 'pmx-velmora-export list' shows them all\n";
    return kExitFailure;
  }
  if (items.empty()) {
    if (!o.quiet) std::cerr << "pmx-velmora-export: no data sets to export\n";
    return 0;
  }

  ProgressLine line(items.size(), !o.quiet && pmx::platform::StandardErrorIsTerminal());
  pmx::vxr::BatchProgress progress;
  progress.written = [&](const fs::path& path) {
    std::cout << pmx::platform::Utf8FromPath(path) << '\n';
    if (o.verbose) {
      line.Clear();
      std::cerr << "pmx-velmora-export: wrote " << pmx::platform::Utf8FromPath(path) << '\n';
    }
    line.Written();
  };
  progress.failed = [&](const pmx::vxr::BatchFailure& f) {
    line.Clear();
    std::cerr << "pmx-velmora-export: " << EscapeControlCharacters(f.label) << ": "
              << EscapeControlCharacters(f.reason) << '\n';
    line.Draw();
  };
  progress.committed = [](std::size_t, std::size_t) { std::cout.flush(); };
  // Reports lost meanwhile: the run's own, and those made before it (a damaged table's) still in
  // the log's buffer, which a failing write loses together with the run's first ones.
  const std::uint64_t lostBefore = pmx::errlog::ErrorReportsLost();
  const pmx::vxr::BatchSummary summary =
      pmx::vxr::ExportBatch(dm, out, items, progress, o.jobs != 0 ? o.jobs : pmx::vxr::DefaultBatchJobs());
  std::cout.flush();
  line.Clear();
  pmx::errlog::FlushErrorLog();
  const std::uint64_t lost = pmx::errlog::ErrorReportsLost() - lostBefore;
  const int code = summary.failures.empty() && summary.incomplete.empty() ? 0 : kExitFailure;
  if (summary.total == 1) {
    PrintNotes(summary, lost, o.quiet);
    return code;
  }

  const std::size_t failed = summary.failures.size();
  if (!o.quiet || failed > 0) {
    std::cerr << "pmx-velmora-export: " << summary.total - failed << " of " << summary.total
              << " data sets written";
    if (failed > 0) {
      std::cerr << ", " << failed << " failed:";
      constexpr std::size_t kShown = 20;
      for (std::size_t i = 0; i < failed && i < kShown; ++i)
        std::cerr << "\n  " << EscapeControlCharacters(summary.failures[i].label);
      if (failed > kShown) std::cerr << "\n  and " << failed - kShown << " more (see above)";
    }
    std::cerr << '\n';
  }
  PrintNotes(summary, lost, o.quiet);
  return code;
}

// The file is written only after everything has been checked: a refused or failed command leaves
// it as it was.
int Alias(const Options& o) {
  const fs::path file = pmx::data::AliasRegistry::DefaultFile();
  pmx::data::AliasRegistry registry = pmx::data::AliasRegistry::Load(file);
  if (o.aliasCommand == "list") {
    for (const pmx::data::AliasRegistry::Alias& a : registry.aliases()) {
      // A path keeps its backslashes; a control character of a file edited by hand shows as \xHH.
      std::cout << EscapeControlCharacters(a.name) << '\t'
                << EscapeControlCharacters(pmx::data::PathParameter(a.params).value_or(std::string()))
                << '\n';
    }
    if (o.verbose)
      std::cerr << "pmx-velmora-export: alias file " << pmx::platform::Utf8FromPath(file) << '\n';
    // An alias of two sections is listed twice and cannot be used until one is removed.
    const std::vector<std::string> duplicates = registry.Duplicates();
    for (const std::string& d : duplicates) std::cerr << "pmx-velmora-export: " << d << '\n';
    return duplicates.empty() ? 0 : kExitFailure;
  }
  // What `set` and `remove` make of an alias that had several sections.
  const std::size_t sections = registry.SectionLines(o.alias).size();
  const std::string twice = sections > 1 ? registry.DefinedTwice(o.alias) : std::string();
  if (o.aliasCommand == "remove") {
    if (!registry.Remove(o.alias)) {
      std::cerr << "pmx-velmora-export: alias " << Quoted(o.alias) << " is not defined in "
                << pmx::platform::Utf8FromPath(file) << '\n';
      return kExitFailure;
    }
    registry.Save(file);
    if (!o.quiet) {
      std::cerr << "pmx-velmora-export: alias " << Quoted(o.alias) << " removed"
                << (sections > 1 ? " (all " + std::to_string(sections) + " sections)" : std::string())
                << '\n';
    }
    return 0;
  }
  pmx::data::AliasRegistry::CheckName(o.alias);
  std::error_code ec;
  const fs::path folder = fs::absolute(pmx::platform::PathFromUtf8(o.aliasPath), ec).lexically_normal();
  if (!fs::is_directory(folder, ec)) {
    std::cerr << "pmx-velmora-export: " << Quoted(o.aliasPath) << " is not a folder\n";
    return kExitFailure;
  }
  std::string path = pmx::platform::Utf8FromPath(folder);
  // Paths that the program builds from an alias end in one separator; a root folder keeps its own.
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  pmx::data::AliasRegistry::CheckPath(path);
  const std::vector<std::string> missing = pmx::data::ParadoxStorage::MissingTables(folder);
  if (!missing.empty()) {
    std::string list;
    for (const std::string& t : missing) list += (list.empty() ? "" : ", ") + t;
    std::cerr << "pmx-velmora-export: warning: " << path << " does not hold the analyzer's tables " << list
              << '\n';
  }
  registry.Set(o.alias, path);
  registry.Save(file);
  if (sections > 1) {
    std::cerr << "pmx-velmora-export: " << twice << "; its sections are now one, with this folder\n";
  }
  if (!o.quiet) {
    std::cerr << "pmx-velmora-export: alias " << Quoted(o.alias) << " is " << path << " (in "
              << pmx::platform::Utf8FromPath(file) << ")\n";
  }
  return 0;
}

// Reads the command line. Help and version are printed here (exit code 0); a usage error is
// thrown as one line.
std::optional<Options> ParseArguments(int argc, char** argv, int& exitCode) {
  Options o;
  CLI::App app(
      "Lists the engines and data sets of the PMX analyzer's database and writes the\n"
      "\".VXR\" export files of data sets, as the desktop program does. Each written\n"
      "file's path is printed on standard output. Exit code 0 when everything asked for\n"
      "was written, 1 when something failed (the rest of a batch still runs) or a data\n"
      "set's records look incomplete (its file is written as far as they go), 2 for a\n"
      "usage error. At the end of an export, standard error says how many reports the\n"
      "conversion made to the error log and which data sets made them. A damaged table\n"
      "that can still be read is named with what was found, and the exit code is 1.",
      "pmx-velmora-export");
  app.set_version_flag("--version", VersionText(), "Print the program's version and exit");
  app.require_subcommand(1, 1);
  app.add_flag("-q,--quiet", o.quiet, "Print only results and errors");
  app.add_flag("-v,--verbose", o.verbose, "Also say which database and folders are used")
      ->excludes("--quiet");
  auto database = [&](CLI::App* sub) {
    CLI::Option* alias = sub->add_option("--alias", o.alias, "Database alias in the alias file (default PMX)")
                             ->type_name("NAME");
    sub->add_option("--db", o.db, "Database folder, instead of an alias")
        ->type_name("DIR")
        ->check(CLI::Validator(CLI::ExistingDirectory).description(""))
        ->excludes(alias);
  };

  CLI::App* list = app.add_subcommand("list", "List the engines and their data sets");
  database(list);
  list->add_option("--format", o.format, "text (default), or json or tsv for scripts")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"text", "json", "tsv"}));

  CLI::App* exportCommand = app.add_subcommand("export", "Write the export files of data sets");
  database(exportCommand);
  exportCommand
      ->add_option("-o,--out", o.out, "Folder to write into (default: VelmoraExport in the database folder)")
      ->type_name("DIR");
  CLI::Option* engine =
      exportCommand->add_option("-e,--engine", o.engine, "Engine: its name (any letter case) or number")
          ->type_name("ENGINE");
  CLI::Option* all = exportCommand->add_flag(
      "-a,--all", o.all, "Every data set of the engine, or of the database without --engine");
  exportCommand
      ->add_option("-d,--dataset", o.dataset, "Data set: its MeasureKey or its date and time as ddmmyy_hhnn")
      ->type_name("DATASET")
      ->needs(engine)
      ->excludes(all);
  exportCommand
      ->add_option("-j,--jobs", o.jobs,
                   "Data sets built at once with --all (default: one per processor; 1: one after the other)")
      ->type_name("N")
      ->check(CLI::Range(1u, 256u));

  CLI::App* aliasCommand = app.add_subcommand("alias", "Define, list or remove database aliases");
  aliasCommand->require_subcommand(1, 1);
  CLI::App* aliasSet = aliasCommand->add_subcommand("set", "Define alias NAME as the database folder DIR");
  aliasSet->add_option("NAME", o.alias, "Alias name, such as PMX")->required();
  aliasSet->add_option("DIR", o.aliasPath, "Database folder")->required();
  aliasCommand->add_subcommand("list", "List the aliases and their folders");
  CLI::App* aliasRemove = aliasCommand->add_subcommand("remove", "Remove alias NAME");
  aliasRemove->add_option("NAME", o.alias, "Alias name")->required();
  for (CLI::App* sub : {list, exportCommand, aliasCommand}) sub->fallthrough();

  try {
    app.parse(argc, argv);
    if (exportCommand->parsed() && !o.dataset && !o.all) {
      throw UsageError("export needs --dataset (with --engine) or --all");
    }
  } catch (const CLI::CallForHelp& e) {
    exitCode = app.exit(e);
    return std::nullopt;
  } catch (const CLI::CallForAllHelp& e) {
    exitCode = app.exit(e);
    return std::nullopt;
  } catch (const CLI::CallForVersion& e) {
    exitCode = app.exit(e);
    return std::nullopt;
  } catch (const CLI::RequiredError& e) {
    // A word where a command belongs that names none is left over, and the parser says only that
    // a command is required.
    for (const std::string& word : app.remaining()) {
      if (word.empty() || word.front() == '-') continue;
      throw UsageError("unknown command " + Quoted(word) +
                       (aliasCommand->parsed() ? "; the alias commands are set, list and remove"
                                               : "; the commands are list, export and alias"));
    }
    throw UsageError(e.what());
  } catch (const CLI::ParseError& e) {
    throw UsageError(e.what());
  }
  o.command = list->parsed() ? "list" : exportCommand->parsed() ? "export" : "alias";
  if (o.command == "alias")
    o.aliasCommand = aliasSet->parsed() ? "set" : aliasRemove->parsed() ? "remove" : "list";
  return o;
}

// The storage the command reads: the alias registry in force, or for --db one made for the
// occasion, in which "PMX" names that folder.
std::unique_ptr<pmx::data::Storage> OpenStorage(Options& o, std::string& notFound) {
  if (!o.db.empty()) {
    std::error_code ec;
    const std::string folder =
        pmx::platform::Utf8FromPath(fs::absolute(pmx::platform::PathFromUtf8(o.db), ec));
    o.alias = "PMX";
    return std::make_unique<pmx::data::ParadoxStorage>(
        pmx::data::AliasRegistry::Single("PMX", folder, "--db"));
  }
  auto paradox = pmx::data::ParadoxStorage::FromEnvironment();
  if (!paradox->AliasExists(o.alias)) {
    const std::string registry = paradox->registry().source().empty()
                                     ? pmx::platform::Utf8FromPath(pmx::data::AliasRegistry::DefaultFile())
                                     : paradox->registry().source();
    notFound =
        "database alias " + Quoted(o.alias) +
        (paradox->registry().fileMissing() ? " is not defined: the alias file " + registry + " does not exist"
                                           : " is not defined in the alias file " + registry) +
        "; define it with 'pmx-velmora-export alias set " + o.alias +
        " DIR', or name the folder with --db DIR";
    return nullptr;
  }
  return paradox;
}

int Run(int argc, char** argv) {
  std::optional<Options> parsed;
  int exitCode = 0;
  try {
    parsed = ParseArguments(argc, argv, exitCode);
  } catch (const UsageError& e) {
    std::cerr << "pmx-velmora-export: " << EscapeControlCharacters(e.what())
              << " (see pmx-velmora-export --help)\n";
    return kExitUsage;
  }
  if (!parsed) return exitCode;
  Options& o = *parsed;
  try {
    if (o.command == "alias") return Alias(o);
    std::string notFound;
    const std::unique_ptr<pmx::data::Storage> paradox = OpenStorage(o, notFound);
    if (!paradox) {
      std::cerr << "pmx-velmora-export: " << EscapeControlCharacters(notFound) << '\n';
      return kExitFailure;
    }
    const AliasRedirect storage(*paradox, o.alias);
    const fs::path databaseFolder =
        pmx::platform::PathFromUtf8(pmx::platform::NativePath(pmx::data::GetAliasPath(storage, "PMX")));
    if (o.verbose)
      std::cerr << "pmx-velmora-export: database " << pmx::platform::Utf8FromPath(databaseFolder) << '\n';
    TDM dm(storage);
    pmx::data::DMScope scope(dm);
    int code = o.command == "list" ? List(dm, o.format) : Export(dm, o, databaseFolder);
    // A listing or export of the whole database does not reach data sets of no engine.
    if (o.command == "list" || !o.engine) {
      const std::vector<pmx::vxr::BatchNote> unreached = pmx::vxr::DataSetsOfNoEngine(dm);
      for (const pmx::vxr::BatchNote& n : unreached) {
        std::cerr << "pmx-velmora-export: " << EscapeControlCharacters(n.label) << ": "
                  << EscapeControlCharacters(n.text)
                  << (o.command == "list" ? ": not listed\n" : ": not exported\n");
        code = kExitFailure;
      }
    }
    // Damage of the tables read: each finding once, and the run counts as failed although it
    // wrote (or listed) what it could.
    for (const pmx::data::TableFinding& f : dm.ReportNewFindings()) {
      std::cerr << "pmx-velmora-export: damaged table " << EscapeControlCharacters(f.table) << " ("
                << pmx::data::TableFindingKindName(f.kind) << "): " << EscapeControlCharacters(f.text)
                << '\n';
      code = kExitFailure;
    }
    WarnOfErrorLogFailure();
    return code;
  } catch (const std::exception& e) {
    pmx::errlog::FlushErrorLog();
    std::cerr << "pmx-velmora-export: " << EscapeControlCharacters(e.what()) << '\n';
    return kExitFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // UTF-8 arguments and console on every system (Windows gives main its ANSI code page's texts).
  std::vector<std::string> arguments = pmx::platform::Utf8Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pmx::platform::UseUtf8Console();
  // A batch builds and drops one file's buffers after another.
  pmx::platform::KeepFreedMemoryForReuse();
  return Run(static_cast<int>(arguments.size()), pointers.data());
}
