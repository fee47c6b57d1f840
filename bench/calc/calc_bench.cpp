// Speed of the curve conversion: one cylinder's raw memo text to its centred pressure text, for
// a 720-sample and a 7,200-sample curve, and a whole data set (8 cylinders, both memos). Each runs
// under a '.' (C locale) and a ',' (de_DE) regional separator, side by side (bench/separator.h):
// the last argument, 0 for '.', 1 for ','.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/separator.h"
#include "calc/calculate.h"
#include "data/data_module.h"
#include "data/memory_storage.h"
#include "numtext/fixed_str_to_x.h"

namespace {

std::string RawCurve(int cylinder, int samples, double phase) {
  std::string raw;
  for (int i = 0; i < samples; ++i) {
    const double x = (i - samples / 2.0 - cylinder * 3 - phase) / (samples / 18.0);
    const double v = 0.28 + 0.01 * cylinder + 2.4 * std::exp(-x * x) + 0.0007 * ((i * 37 + cylinder) % 11);
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 5);
    raw.append(buf, res.ptr);
    raw += "\r\n";
  }
  return raw;
}

// A database of one engine type (two- or four-stroke) and one data set of `cylinders` rows.
struct Fixture {
  Fixture(int stroke, int cylinders, int samples) {
    db.table("Engines.DB");
    db.table("General.DB");
    db.table("EngineTypes.DB").AddRow({{"Stroke", stroke}, {"CylStroke", 2400}, {"ConnectingRod", 2600}});
    for (int cyl = 1; cyl <= cylinders; ++cyl)
      db.table("MeasData.DB")
          .AddRow({{"MeasureKey", 1},
                   {"CylinderNo", cyl},
                   {"TDCOffset", 12.5 + cyl},
                   {"NumRevsMeasured", 10},
                   {"CylinderMult1", 1.0},
                   {"CylinderMult2", 1.1},
                   {"CylinderOffset", 0.01},
                   {"ScavPress", 0.5},
                   {"CylFloatingZero", true},
                   {"CylismASensor", false},
                   {"CylinderRAW", RawCurve(cyl, samples, 0)},
                   {"CylinderRAWFilter", RawCurve(cyl, samples, 0.5)}});
    db.table("MeanData.DB").AddRow({{"MeasureKey", 1}, {"EngineNo", 1}, {"MeanCylinderMult2", 1.1}});
    dm = std::make_unique<pmx::data::TDM>(db.storage());
    pmx::data::DM = dm.get();
    dm->TBL_Mean->Open();
  }
  ~Fixture() { pmx::data::DM = nullptr; }
  pmx::data::MemoryDatabase db;
  std::unique_ptr<pmx::data::TDM> dm;
};

using pmx::benchsupport::kComma;
using pmx::benchsupport::kDot;
using pmx::benchsupport::SeparatorScope;

// The conversion as the export calls it (its fast form) and, as the baseline, through the texts
// at every step; `--benchmark_enable_random_interleaving=true` interleaves their runs.
template <pmx::calc::CurvePath Path>
void ConvertCurve(benchmark::State& state) {
  const int samples = static_cast<int>(state.range(0));
  const int stroke = static_cast<int>(state.range(1));
  const SeparatorScope separator(state, state.range(2));
  Fixture f(stroke, 1, samples);
  const std::string raw = f.dm->TBL_MeasureCylinderRAW->AsString();
  for (auto _ : state) {
    std::string out = pmx::calc::ConvertCylinderCurve(raw, 1, nullptr, Path);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * samples);
}
void BM_ConvertCylinderCurve(benchmark::State& state) { ConvertCurve<pmx::calc::CurvePath::Fast>(state); }
void BM_ConvertCylinderCurveThroughTexts(benchmark::State& state) {
  ConvertCurve<pmx::calc::CurvePath::Texts>(state);
}
BENCHMARK(BM_ConvertCylinderCurve)
    ->ArgsProduct({{720, 7200}, {2, 4}, {kDot, kComma}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertCylinderCurveThroughTexts)
    ->ArgsProduct({{720, 7200}, {2, 4}, {kDot, kComma}})
    ->Unit(benchmark::kMicrosecond);

// Every call on a TDC offset the thread has not seen lately (64 rows of their own offsets, more
// than it keeps), so that the crank angles are made each time: the conversion's cost for a
// cylinder seen for the first time.
void BM_ConvertCylinderCurveNewOffsets(benchmark::State& state) {
  const int samples = static_cast<int>(state.range(0));
  const int stroke = static_cast<int>(state.range(1));
  const SeparatorScope separator(state, state.range(2));
  Fixture f(stroke, 64, samples);
  std::vector<std::string> raws;
  for (f.dm->TBL_Measure->First(); !f.dm->TBL_Measure->Eof(); f.dm->TBL_Measure->Next())
    raws.push_back(f.dm->TBL_MeasureCylinderRAW->AsString());
  int row = 0;
  for (auto _ : state) {
    f.dm->TBL_Measure->MoveTo(row);
    std::string out = pmx::calc::ConvertCylinderCurve(raws[static_cast<std::size_t>(row)], row + 1, nullptr);
    benchmark::DoNotOptimize(out);
    row = (row + 1) % 64;
  }
  state.SetItemsProcessed(state.iterations() * samples);
}
BENCHMARK(BM_ConvertCylinderCurveNewOffsets)
    ->ArgsProduct({{720}, {2, 4}, {kDot, kComma}})
    ->Unit(benchmark::kMicrosecond);

// Both memos of all eight cylinder rows, as the export's two pressure passes convert them.
template <pmx::calc::CurvePath Path>
void WholeDataSet(benchmark::State& state) {
  const SeparatorScope separator(state, state.range(0));
  Fixture f(2, 8, 720);
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (auto* memo : {f.dm->TBL_MeasureCylinderRAW, f.dm->TBL_MeasureCylinderRAWFilter})
      for (f.dm->TBL_Measure->First(); !f.dm->TBL_Measure->Eof(); f.dm->TBL_Measure->Next())
        bytes += pmx::calc::ConvertCylinderCurve(memo->AsString(), f.dm->TBL_MeasureCylinderNo->AsInteger(),
                                                 nullptr, Path)
                     .size();
    benchmark::DoNotOptimize(bytes);
  }
}
void BM_WholeDataSet(benchmark::State& state) { WholeDataSet<pmx::calc::CurvePath::Fast>(state); }
void BM_WholeDataSetThroughTexts(benchmark::State& state) {
  WholeDataSet<pmx::calc::CurvePath::Texts>(state);
}
BENCHMARK(BM_WholeDataSet)->Arg(kDot)->Arg(kComma)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeDataSetThroughTexts)->Arg(kDot)->Arg(kComma)->Unit(benchmark::kMicrosecond);

void BM_StrToFloat(benchmark::State& state) {
  const SeparatorScope separator(state, state.range(0));
  const std::string text = "1.23456";
  for (auto _ : state) benchmark::DoNotOptimize(pmx::FixedStrToX::StrToFloat(text));
}
BENCHMARK(BM_StrToFloat)->Arg(kDot)->Arg(kComma);

void BM_FormatFloat(benchmark::State& state) {
  const SeparatorScope separator(state, state.range(0));
  long double v = 1234.5678L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pmx::FixedStrToX::FormatFloat("0.00", v));
    v += 0.001L;
  }
}
BENCHMARK(BM_FormatFloat)->Arg(kDot)->Arg(kComma);

}  // namespace

BENCHMARK_MAIN();
