// Speed of the error log's file store: many reports of the kind a wrong regional decimal
// separator produces (one per number conversion), written to a log file and flushed; as many
// reports that all differ, where nothing can be counted instead of written; and the separator's
// reports kept by a report buffer as a batch export's workers keep them, then forwarded, for
// 10,000 to 1,000,000 reports: the time per report (items_per_second) and the buffer's entries
// stay the same however many came before.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "errlog/basecom_interface.h"
#include "errlog/log_file.h"

namespace {

namespace fs = std::filesystem;

template <typename Report>
void RunReports(benchmark::State& state, Report report) {
  const fs::path path = fs::temp_directory_path() / "pmx_errlog_bench" / "errlog.txt";
  for (auto _ : state) {
    fs::remove(path);
    auto log = std::make_shared<pmx::errlog::FileErrorLog>(path);
    pmx::errlog::ScopedErrorSink scope(log);
    for (int i = 0; i < 100000; ++i) report(i);
    pmx::errlog::FlushErrorLog();
    if (!log->lastFailure().empty()) state.SkipWithError(log->lastFailure().c_str());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
  fs::remove_all(path.parent_path());
}

void BM_FileLog100kReports(benchmark::State& state) {
  RunReports(state, [](int) {
    pmx::errlog::WriteToErrSystemDB("FixedStrToX", "StrToFloat", "DecimalSeparator corrupted",
                                    pmx::errlog::ErrVarArray1, pmx::errlog::ErrVarArray2, 0);
  });
}
BENCHMARK(BM_FileLog100kReports)->Unit(benchmark::kMillisecond);

void BM_FileLog100kDistinctReports(benchmark::State& state) {
  pmx::errlog::TErrVarArray none, value;
  RunReports(state, [&](int i) {
    value[0] = std::to_string(i);
    pmx::errlog::WriteToErrSystemDB("PMXW_Calculate", "ConvertData", "Sensor flag set", none, value, 0);
  });
}
BENCHMARK(BM_FileLog100kDistinctReports)->Unit(benchmark::kMillisecond);

void BM_BufferedReports(benchmark::State& state) {
  const fs::path path = fs::temp_directory_path() / "pmx_errlog_bench" / "errlog.txt";
  const auto count = static_cast<int>(state.range(0));
  std::size_t entries = 0;
  for (auto _ : state) {
    fs::remove(path);
    auto log = std::make_shared<pmx::errlog::FileErrorLog>(path);
    pmx::errlog::ScopedErrorSink scope(log);
    pmx::errlog::ReportTally kept;
    {
      pmx::errlog::ScopedReportBuffer buffer;
      for (int i = 0; i < count; ++i) {
        pmx::errlog::WriteToErrSystemDB("FixedStrToX", "StrToFloat", "DecimalSeparator corrupted",
                                        pmx::errlog::ErrVarArray1, pmx::errlog::ErrVarArray2, 0);
        pmx::errlog::WriteToErrSystemDB("FixedStrToX", "FormatFloat", "DecimalSeparator corrupted",
                                        pmx::errlog::ErrVarArray1, pmx::errlog::ErrVarArray2, 0);
      }
      kept = buffer.Take();
    }
    entries = kept.entries().size();
    pmx::errlog::ForwardReports(kept);
    pmx::errlog::FlushErrorLog();
  }
  state.SetItemsProcessed(state.iterations() * 2 * count);
  state.counters["entries"] = static_cast<double>(entries);
  fs::remove_all(path.parent_path());
}
BENCHMARK(BM_BufferedReports)->Arg(5000)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
