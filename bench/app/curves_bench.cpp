// The curves window's redraw for one eight-cylinder four-stroke data set of 720 and of 7,200
// samples per curve (tools/demo-db WriteLargeDatabase), offscreen:
//
//   BM_PaintPlot/N        drawing one section's eight curves into a 1000 x 540 picture
//   BM_PaintEmptyPlot     the same picture with a message instead of curves: the floor of a paint
//   BM_Redraw/N           what choosing another data set costs: both sections converted through
//                         the export's conversion, the table filled, the plot painted
//   BM_BuildExportFile/N  the export's own file of the same data set, the yardstick for BM_Redraw
//
// The two that convert numbers run under a '.' (C locale) and a ',' (de_DE) regional separator,
// side by side (bench/separator.h): the second argument, 0 for '.', 1 for ','.
//
// The databases are written into a folder under the system's temp folder (PMX_BENCH_DIR
// elsewhere) and reused by later runs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/curve_plot.h"
#include "app/curves_window.h"
#include "bench/separator.h"
#include "data/alias.h"
#include "data/data_module.h"
#include "data/paradox_storage.h"
#include "errlog/basecom_interface.h"
#include "export/selection.h"
#include "export/vxr_export.h"
#include "platform/memory.h"
#include "tools/demo-db/demo_db.h"

namespace fs = std::filesystem;

namespace {

fs::path Database(int samples) {
  const char* dir = std::getenv("PMX_BENCH_DIR");
  const fs::path root = dir != nullptr ? fs::path(dir) : fs::temp_directory_path() / "pmx_curves_bench";
  const fs::path db = root / ("db" + std::to_string(samples));
  if (!fs::exists(db / "complete")) {
    fs::remove_all(db);
    fs::create_directories(db);
    pmx::demodb::WriteLargeDatabase(db, 1, 8, samples);
    std::ofstream(db / "complete") << "written\n";
  }
  return db;
}

// The data module over a one-data-set database, on that data set.
struct Session {
  explicit Session(int samples)
      : storage(pmx::data::AliasRegistry::Parse(
            pmx::data::AliasRegistry::Format("PMX", Database(samples).string()), "bench")),
        dm(storage),
        scope(dm) {
    pmx::vxr::SelectEngine(dm);
  }
  pmx::data::ParadoxStorage storage;
  pmx::data::TDM dm;
  pmx::data::DMScope scope;
};

using pmx::benchsupport::kComma;
using pmx::benchsupport::kDot;
using pmx::benchsupport::SeparatorScope;

constexpr QSize kPicture(1000, 540);

void BM_PaintPlot(benchmark::State& state) {
  const SeparatorScope separator(state, kDot);
  Session s(static_cast<int>(state.range(0)));
  pmx::app::CurvePlot plot;
  plot.SetSection(pmx::vxr::GetDataSetCurves(s.dm).pressure);
  QImage image(kPicture, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    plot.Render(painter, QRectF(QPointF(0, 0), QSizeF(kPicture)));
  }
  state.counters["points"] = static_cast<double>(8 * state.range(0));
}
BENCHMARK(BM_PaintPlot)->Arg(720)->Arg(7200)->Unit(benchmark::kMillisecond);

void BM_PaintEmptyPlot(benchmark::State& state) {
  pmx::app::CurvePlot plot;
  plot.SetMessage(QStringLiteral("no filtered curves"));
  QImage image(kPicture, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    plot.Render(painter, QRectF(QPointF(0, 0), QSizeF(kPicture)));
  }
}
BENCHMARK(BM_PaintEmptyPlot)->Unit(benchmark::kMillisecond);

void BM_Redraw(benchmark::State& state) {
  const SeparatorScope separator(state, state.range(1));
  Session s(static_cast<int>(state.range(0)));
  pmx::app::CurvesWindow window(s.dm);
  window.resize(1000 + 300, 540);
  for (auto _ : state) {
    window.Redraw();
    benchmark::DoNotOptimize(window.Plot->grab());
  }
  if (!window.conversionError().isEmpty()) state.SkipWithError("conversion failed");
}
BENCHMARK(BM_Redraw)
    ->Args({720, kDot})
    ->Args({720, kComma})
    ->Args({7200, kDot})
    ->Args({7200, kComma})
    ->Unit(benchmark::kMillisecond);

void BM_BuildExportFile(benchmark::State& state) {
  const SeparatorScope separator(state, state.range(1));
  Session s(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const std::string file = pmx::vxr::GetExportBytes(s.dm);
    benchmark::DoNotOptimize(file.data());
  }
}
BENCHMARK(BM_BuildExportFile)
    ->Args({720, kDot})
    ->Args({720, kComma})
    ->Args({7200, kDot})
    ->Args({7200, kComma})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  pmx::platform::KeepFreedMemoryForReuse();  // as the desktop program's main does
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
