// Export speed on a large database: 5,000 data sets of one eight-cylinder four-stroke engine,
// each cylinder with two 720-sample memos (tools/demo-db WriteLargeDatabase).
//
//   BM_SelectDataSet         making a data set current (the window's filters), not part of an export
//   BM_ExportOneDataSet      one whole export: lines built, encoded, written, flushed to disk
//   BM_BuildOneDataSet       the same without the file: reading, converting, joining, encoding
//   BM_TwoHundredExports     200 exports in one process, as from the window: resident memory after
//                            the first 20 and after 200
//   BM_WriteOneFileToDisk    only writing one finished file (temporary file, fsync, rename)
//   BM_ExportAllDataSets     the first N data sets of the database (500, 1,000, 2,000, 5,000), as
//                            `pmx-velmora-export export --all` does (export/batch.h, one job per
//                            processor): staged in groups of 100, one disk flush per group;
//                            counter us_per_data_set
//   BM_CopyDatabaseFolder    `cp -r` of the database folder, the yardstick for the batch
//
// Every benchmark that converts numbers runs under a '.' (C locale) and a ',' (de_DE) regional
// separator, registered side by side (bench/separator.h); the reports go to a log file as in the
// programs. The database is written once into PMX_BENCH_DIR (default: a folder under the system's
// temp folder) and reused by later runs; PMX_BENCH_DATASETS changes the number of data sets. Peak
// memory (maximum resident set size of the process so far) is reported as the counter
// peak_rss_MiB; for the batch's own peak per separator and size, run one of them alone
// (--benchmark_filter) or use bench/export/export_all.sh.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/separator.h"
#include "data/alias.h"
#include "data/data_module.h"
#include "data/paradox_storage.h"
#include "errlog/basecom_interface.h"
#include "export/batch.h"
#include "export/selection.h"
#include "export/vxr_export.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "tools/demo-db/demo_db.h"

namespace fs = std::filesystem;

namespace {

int DataSetCount() {
  const char* text = std::getenv("PMX_BENCH_DATASETS");
  return text != nullptr ? std::atoi(text) : 5000;
}

fs::path BenchRoot() {
  const char* dir = std::getenv("PMX_BENCH_DIR");
  return dir != nullptr ? fs::path(dir) : fs::temp_directory_path() / "pmx_export_bench";
}

// The database folder, written on first use (a marker file tells a complete earlier one).
const fs::path& Database() {
  static const fs::path folder = [] {
    const fs::path db = BenchRoot() / ("db" + std::to_string(DataSetCount()));
    if (!fs::exists(db / "complete")) {
      fs::remove_all(db);
      fs::create_directories(db);
      pmx::demodb::WriteLargeDatabase(db, DataSetCount());
      std::ofstream(db / "complete") << "written\n";
    }
    return db;
  }();
  return folder;
}

// A line "Name: N kB" of /proc/self/status in MiB; -1 where there is none.
double StatusMiB(const char* name) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(name) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) == 0) return std::atof(line.c_str() + prefix.size()) / 1024.0;
  }
  return -1;
}

// The process's peak resident memory since the last ResetPeakRss (Linux: VmHWM, which writing
// "5" to clear_refs sets back to the current size); elsewhere the peak of the whole run.
double PeakRssMiB() {
  if (const double peak = StatusMiB("VmHWM"); peak >= 0) return peak;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The data module over the benchmark database, on its one engine.
struct Session {
  Session()
      : registry(pmx::data::AliasRegistry::Parse(pmx::data::AliasRegistry::Format("PMX", Database().string()),
                                                 "bench")),
        storage(registry),
        dm(storage),
        scope(dm) {
    pmx::vxr::SelectEngine(dm);
    out = BenchRoot() / "out";
    fs::remove_all(out);
    fs::create_directories(out);
  }
  pmx::data::AliasRegistry registry;
  pmx::data::ParadoxStorage storage;
  pmx::data::TDM dm;
  pmx::data::DMScope scope;
  fs::path out;

  // Makes data set `i` current the way the window does.
  void Select(int i) {
    dm.TBL_Mean->MoveTo(i % dm.TBL_Mean->RecordCount());
    pmx::vxr::SelectDataSet(dm);
  }
};

void BM_SelectDataSet(benchmark::State& state) {
  Session s;
  int i = 0;
  for (auto _ : state) s.Select(i++);
}
BENCHMARK(BM_SelectDataSet)->Unit(benchmark::kMillisecond);

using pmx::benchsupport::kComma;
using pmx::benchsupport::kDot;
using pmx::benchsupport::SeparatorScope;

void BM_ExportOneDataSet(benchmark::State& state) {
  const SeparatorScope separator(state, state.range(0));
  Session s;
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.Select(i++);
    state.ResumeTiming();
    benchmark::DoNotOptimize(pmx::vxr::ExportDataSet(s.dm, s.out));
    pmx::errlog::FlushErrorLog();  // as at the end of an export from the window
  }
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_ExportOneDataSet)->Arg(kDot)->Arg(kComma)->Unit(benchmark::kMillisecond);

void BM_BuildOneDataSet(benchmark::State& state) {
  const SeparatorScope separator(state, state.range(0));
  Session s;
  int i = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.Select(i++);
    state.ResumeTiming();
    const std::string file = pmx::vxr::GetExportBytes(s.dm);
    bytes = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_BuildOneDataSet)->Arg(kDot)->Arg(kComma)->Unit(benchmark::kMillisecond);

// 200 exports one after the other in one process, each followed by the log's flush, as from the
// desktop program while it stays open: its resident memory after the first 20 and after all 200
// (rss_after_20_MiB, rss_after_200_MiB) stays the same.
void BM_TwoHundredExports(benchmark::State& state) {
  pmx::platform::KeepFreedMemoryForReuse();  // as the desktop program's main does
  const SeparatorScope separator(state, state.range(0));
  Session s;
  double after20 = 0, after200 = 0;
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      s.Select(i);
      benchmark::DoNotOptimize(pmx::vxr::ExportDataSet(s.dm, s.out));
      pmx::errlog::FlushErrorLog();
      if (i == 19) after20 = StatusMiB("VmRSS");
    }
    after200 = StatusMiB("VmRSS");
  }
  state.counters["rss_after_20_MiB"] = after20;
  state.counters["rss_after_200_MiB"] = after200;
}
BENCHMARK(BM_TwoHundredExports)->Arg(kDot)->Arg(kComma)->Unit(benchmark::kSecond)->Iterations(1);

void BM_WriteOneFileToDisk(benchmark::State& state) {
  Session s;
  s.Select(0);
  const std::string file = pmx::vxr::GetExportBytes(s.dm);
  for (auto _ : state) {
    benchmark::DoNotOptimize(pmx::platform::WriteFileReplacing(s.out, "bench.VXR", file));
  }
}
BENCHMARK(BM_WriteOneFileToDisk)->Unit(benchmark::kMillisecond);

// Arguments: the separator and the number of data sets, the first that many of the database.
void BM_ExportAllDataSets(benchmark::State& state) {
  pmx::platform::KeepFreedMemoryForReuse();  // as the exporter's main does
  const SeparatorScope separator(state, state.range(0));
  Session s;
  std::vector<pmx::vxr::BatchItem> items = pmx::vxr::AllDataSets(s.dm);
  const auto wanted = static_cast<std::size_t>(state.range(1));
  if (items.size() < wanted) {
    state.SkipWithError("the database has fewer data sets (PMX_BENCH_DATASETS)");
    return;
  }
  items.resize(wanted);
  ResetPeakRss();
  std::chrono::steady_clock::duration spent{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pmx::vxr::BatchSummary summary =
        pmx::vxr::ExportBatch(s.dm, s.out, items, pmx::vxr::BatchProgress{}, pmx::vxr::DefaultBatchJobs());
    spent += std::chrono::steady_clock::now() - start;
    if (!summary.failures.empty()) state.SkipWithError("files failed");
    state.counters["data_sets"] = static_cast<double>(summary.written.size());
  }
  state.counters["us_per_data_set"] = std::chrono::duration<double, std::micro>(spent).count() /
                                      (static_cast<double>(wanted) * static_cast<double>(state.iterations()));
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_ExportAllDataSets)
    ->Args({kDot, 500})
    ->Args({kComma, 500})
    ->Args({kDot, 1000})
    ->Args({kComma, 1000})
    ->Args({kDot, 2000})
    ->Args({kComma, 2000})
    ->Args({kDot, 5000})
    ->Args({kComma, 5000})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_CopyDatabaseFolder(benchmark::State& state) {
  const fs::path copy = BenchRoot() / "copy";
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(Database()))
    bytes += entry.is_regular_file() ? entry.file_size() : 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(copy);
    state.ResumeTiming();
    const std::string command = "cp -r '" + Database().string() + "' '" + copy.string() + "'";
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp -r failed");
  }
  fs::remove_all(copy);
  state.counters["database_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_CopyDatabaseFolder)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
