// libFuzzer target for the curve conversion: the same memo text and calibration through the fast
// form and through the texts (the definition), under the regional separator the input chooses;
// any difference in the text, the centred angles, the exception, the reports as the log keeps
// them (each distinct report once, in the order of first arrival, with its count), the
// error variables left behind or the alerts is a finding.
// Input: one byte of switches (bit 0 ',' separator, 1 four-stroke, 2 floating zero, 3 sensor,
// 4 RX40 datalogger, 5 angles wanted), six doubles (little-endian: TDC offset, first and second
// cylinder factor, cylinder offset, scavenging pressure, the mean table's second factor), three
// 16-bit signed numbers (little-endian: crank stroke, connecting rod, revolutions), then the memo
// text (at most 64 KiB of it).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "calc/calculate.h"
#include "data/data_module.h"
#include "data/memory_storage.h"
#include "errlog/basecom_interface.h"
#include "runtime/format_settings.h"
#include "tests/support/test_scopes.h"

namespace {

constexpr std::size_t kHeader = 1 + 6 * 8 + 3 * 2;
constexpr std::size_t kLongestMemo = 64 * 1024;

double DoubleAt(const std::uint8_t* p) {
  double value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

int SmallIntAt(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

struct Outcome {
  std::string text;
  std::string error;
  std::vector<double> angles;
  pmx::errlog::ReportTally reports;
  pmx::errlog::TErrVarArray vars1, vars2;
  int alerts = 0;
};

Outcome Run(pmx::calc::CurvePath path, std::string_view memo, bool wantAngles) {
  Outcome out;
  {
    const pmx::testing::RecordedReports log;
    std::vector<double> angles{-1.0};
    try {
      out.text = pmx::calc::ConvertCylinderCurve(memo, 1, wantAngles ? &angles : nullptr, path);
    } catch (const std::exception& e) {
      out.error = std::string(typeid(e).name()) + ": " + e.what();
    }
    if (wantAngles) out.angles = angles;
    out.vars1 = pmx::errlog::ErrVarArray1;
    out.vars2 = pmx::errlog::ErrVarArray2;
    out.alerts = log.alertCount;
    for (const pmx::errlog::ErrorReport& r : log.reports()) out.reports.Add(r);
  }
  return out;
}

bool SameReports(const pmx::errlog::ReportTally& a, const pmx::errlog::ReportTally& b) {
  if (a.entries().size() != b.entries().size()) return false;
  for (std::size_t i = 0; i < a.entries().size(); ++i) {
    const pmx::errlog::ReportTally::Entry& x = a.entries()[i];
    const pmx::errlog::ReportTally::Entry& y = b.entries()[i];
    if (x.arrivals != y.arrivals || x.report.unitTag != y.report.unitTag ||
        x.report.routine != y.report.routine || x.report.message != y.report.message ||
        x.report.flag != y.report.flag || x.report.vars1 != y.report.vars1 ||
        x.report.vars2 != y.report.vars2)
      return false;
  }
  return true;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  const std::uint8_t switches = data[0];
  double v[6];
  for (int i = 0; i < 6; ++i) v[i] = DoubleAt(data + 1 + 8 * i);
  const int cylStroke = SmallIntAt(data + 49), rod = SmallIntAt(data + 51), revs = SmallIntAt(data + 53);
  const std::string memo(reinterpret_cast<const char*>(data) + kHeader,
                         std::min(size - kHeader, kLongestMemo));

  pmx::data::MemoryDatabase db;
  db.table("Engines.DB");
  db.table("General.DB");
  db.table("EngineTypes.DB")
      .AddRow({{"Stroke", (switches & 2) != 0 ? 4 : 2}, {"CylStroke", cylStroke}, {"ConnectingRod", rod}});
  db.table("MeasData.DB")
      .AddRow({{"MeasureKey", 1},
               {"CylinderNo", 1},
               {"TDCOffset", v[0]},
               {"NumRevsMeasured", revs},
               {"CylinderMult1", v[1]},
               {"CylinderMult2", v[2]},
               {"CylinderOffset", v[3]},
               {"ScavPress", v[4]},
               {"CylFloatingZero", (switches & 4) != 0},
               {"CylismASensor", (switches & 8) != 0},
               {"CylinderRAW", memo}});
  db.table("MeanData.DB").AddRow({{"MeasureKey", 1}, {"EngineNo", 1}, {"MeanCylinderMult2", v[5]}});
  pmx::data::TDM dm(db.storage());
  const pmx::data::DMScope scope(dm);
  dm.TBL_Mean->Open();
  dm.DataloggerType = (switches & 16) != 0 ? pmx::data::TDataloggerType::PMXDLog_RX40
                                           : pmx::data::TDataloggerType::PMXDLog_RX800;

  const bool wantAngles = (switches & 32) != 0;
  Outcome reference, fast;
  {
    const pmx::testing::RegionalSeparator regional((switches & 1) != 0 ? ',' : '.');
    reference = Run(pmx::calc::CurvePath::Texts, memo, wantAngles);
    fast = Run(pmx::calc::CurvePath::Fast, memo, wantAngles);
  }

  if (fast.text != reference.text || fast.error != reference.error ||
      !SameBits(fast.angles, reference.angles) || !SameReports(fast.reports, reference.reports) ||
      fast.vars1 != reference.vars1 || fast.vars2 != reference.vars2 || fast.alerts != reference.alerts)
    std::abort();
  return 0;
}
