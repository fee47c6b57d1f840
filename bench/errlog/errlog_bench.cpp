// Speed of the error log's file store: many reports of the kind a wrong regional decimal
// separator produces (one per number conversion), written to a log file and flushed.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "errlog/basecom_interface.h"
#include "errlog/log_file.h"

namespace {

void BM_FileLog100kReports(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path path = fs::temp_directory_path() / "pmx_errlog_bench" / "errlog.txt";
  for (auto _ : state) {
    fs::remove(path);
    auto log = std::make_shared<pmx::errlog::FileErrorLog>(path);
    pmx::errlog::ScopedErrorSink scope(log);
    for (int i = 0; i < 100000; ++i)
      pmx::errlog::WriteToErrSystemDB("FixedStrToX", "StrToFloat", "DecimalSeparator corrupted",
                                      pmx::errlog::ErrVarArray1, pmx::errlog::ErrVarArray2, 0);
    pmx::errlog::FlushErrorLog();
    if (!log->LastFailure().empty()) state.SkipWithError(log->LastFailure().c_str());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
  fs::remove_all(path.parent_path());
}
BENCHMARK(BM_FileLog100kReports)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
