// Opening and filtering a large analyzer database through the data module and the Paradox
// storage: 5,000 data sets of eight cylinders, two 720-sample memos per cylinder record.
//
// The database is written once by a child process (so that its writing does not count in this
// process's peak memory) into $PMX_BENCH_DB or, by default, <temp>/pmx-bench-data-5000, and
// reused by later runs. The counter peak_rss_MB is the process's peak resident memory so far.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "data/data_module.h"
#include "data/paradox_storage.h"
#include "tools/demo-db/demo_db.h"

namespace {

namespace fs = std::filesystem;
using namespace pmx::data;

constexpr int kDataSets = 5000;
constexpr int kCylinders = 8;
constexpr int kSamples = 720;

fs::path g_folder;
std::unique_ptr<ParadoxStorage> g_storage;

double PeakRssMB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

void EnsureDatabase() {
  const char* env = std::getenv("PMX_BENCH_DB");
  g_folder = env != nullptr && *env != '\0'
                 ? fs::path(env)
                 : fs::temp_directory_path() / ("pmx-bench-data-" + std::to_string(kDataSets));
  const fs::path stamp = g_folder / "complete.stamp";
  if (!fs::exists(stamp)) {
    fs::create_directories(g_folder);
    const pid_t child = fork();
    if (child == 0) {
      try {
        pmx::demodb::WriteLargeDatabase(g_folder, kDataSets, kCylinders, kSamples);
        std::ofstream(stamp) << "written\n";
        _exit(0);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "writing the benchmark database failed: %s\n", e.what());
        _exit(1);
      }
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(stamp)) {
      std::fprintf(stderr, "no benchmark database in %s\n", g_folder.c_str());
      std::exit(1);
    }
  }
  g_storage = std::make_unique<ParadoxStorage>(
      AliasRegistry::Parse("[PMX]\nPATH=" + g_folder.string() + "\n", "bench"));
}

// Creating the data module (MeasData, EngineTypes, Engines, General in that order) and opening
// the mean table in its date-time index order, as start-up does.
void BM_OpenStartupTablesAndMeanTable(benchmark::State& state) {
  for (auto _ : state) {
    TDM dm(*g_storage);
    dm.TBL_Mean->SetFilter("EngineNo = 2");
    dm.TBL_Mean->SetFiltered(true);
    dm.TBL_Mean->Open();
    benchmark::DoNotOptimize(dm.TBL_Mean->RecordCount());
  }
  state.counters["peak_rss_MB"] = PeakRssMB();
}
BENCHMARK(BM_OpenStartupTablesAndMeanTable)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Filtering the measurement table to one data set as a data-set selection does, then reading its
// sixteen memos as the export does.
void BM_FilterOneDataSetAndReadItsMemos(benchmark::State& state) {
  TDM dm(*g_storage);
  int i = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const int key = 100000 + (i * 997) % kDataSets;
    ++i;
    dm.TBL_Measure->SetFiltered(false);
    dm.TBL_Measure->SetFilter("MeasureKey = " + std::to_string(key));
    dm.TBL_Measure->SetFiltered(true);
    dm.TBL_Measure->First();
    int rows = 0;
    for (; !dm.TBL_Measure->Eof(); dm.TBL_Measure->Next()) {
      bytes += dm.TBL_MeasureCylinderRAW->AsString().size();
      bytes += dm.TBL_MeasureCylinderRAWFilter->AsString().size();
      ++rows;
    }
    if (rows != kCylinders) state.SkipWithError("wrong number of cylinder records");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["peak_rss_MB"] = PeakRssMB();
}
BENCHMARK(BM_FilterOneDataSetAndReadItsMemos)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  EnsureDatabase();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("database: %s\npeak resident memory: %.1f MB\n", g_folder.c_str(), PeakRssMB());
  return 0;
}
