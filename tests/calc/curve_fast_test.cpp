// The curve conversion's fast form against its definition through texts: both run over the same
// random and adversarial curves and calibrations (every datalogger and sensor branch, the zero
// level's replacements, half-way samples and samples next to a rounding boundary, signed zeros,
// large and tiny factors, factors that are not finite or make the pressures overflow, samples
// that are not numbers, failing engine types, the ',' regional separator in a quarter of the
// cases) and must give the same text bit for bit, the same centred angles, the same error-log
// reports and error variables, the same alerts, and the same exception. Under ',' the reports
// are compared as the log keeps them (each distinct report once, in the order of first arrival,
// with its count): the fast form makes the separator's reports of a curve as one report per kind
// with its count. A fixed seed; the number of cases is PMX_CURVE_DIFF_CASES (the build's default,
// or the environment variable of that name for a longer run by hand).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "calc/calculate.h"
#include "data/data_module.h"
#include "data/memory_storage.h"
#include "errlog/basecom_interface.h"
#include "tests/support/test_scopes.h"

#ifndef PMX_CURVE_DIFF_CASES
#define PMX_CURVE_DIFF_CASES 1000000
#endif

namespace {

using Rng = std::mt19937_64;

std::size_t CaseCount() {
  if (const char* env = std::getenv("PMX_CURVE_DIFF_CASES"); env != nullptr && *env != '\0')
    return static_cast<std::size_t>(std::strtoull(env, nullptr, 10));
  return PMX_CURVE_DIFF_CASES;
}

template <typename T, std::size_t N>
T Pick(Rng& rng, const T (&choices)[N]) {
  return choices[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}
bool Chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }
std::uint64_t Below(Rng& rng, std::uint64_t n) {
  return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng);
}

// A decimal text of `units` / 10^decimals.
std::string DecimalText(std::uint64_t units, int decimals, bool negative) {
  std::string digits = std::to_string(units);
  if (decimals > 0) {
    if (digits.size() <= static_cast<std::size_t>(decimals))
      digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
  }
  return (negative ? "-" : "") + digits;
}

// One raw sample text. Most are ordinary datalogger texts; the others aim at the rounding's
// half-way points, the parser's forms and its refusals.
std::string SampleText(Rng& rng, int style) {
  switch (Below(rng, 16)) {
    case 0:  // half-way: x.xx5 and deeper, with and without further digits
      return DecimalText(Below(rng, 400000) * 10 + 5, static_cast<int>(3 + Below(rng, 4)), Chance(rng, 0.1));
    case 1:  // next to a boundary: ...4999999 or ...5000001 with many digits
      return DecimalText(
          Below(rng, 3000) * 10000000000000ULL + (Chance(rng, 0.5) ? 4999999999999ULL : 5000000000001ULL),
          static_cast<int>(13 + Below(rng, 5)), false);
    case 2: {
      static const char* const odd[] = {"0",
                                        "-0",
                                        "-0.0",
                                        "+0.00",
                                        "0.",
                                        ".5",
                                        "-.25",
                                        "1e2",
                                        "2.5E-1",
                                        " 1.5",
                                        "1.5 ",
                                        "+3",
                                        "1e-30",
                                        "-1e-30",
                                        "1e300",
                                        "12345678901234.5678",
                                        "123456789012345678",  // 18 digits, and 19 around 2^63
                                        "9223372036854775807",
                                        "-9.223372036854775808",
                                        "0.1234567890123456789",
                                        "99999999999999999999",
                                        "0.00000000000000000001"};
      return Pick(rng, odd);
    }
    case 3:
      if (Chance(rng, 0.05)) {
        static const char* const bad[] = {"abc", "1,5", "1.2.3", "--1", "e5", "", "1e", "0x10", "NAN", "INF"};
        return Pick(rng, bad);
      }
      [[fallthrough]];
    default:
      if (style == 1) return std::to_string(Below(rng, 6000));  // whole-number datalogger counts
      if (style == 2) return DecimalText(Below(rng, 100000000), 8, Chance(rng, 0.05));
      return DecimalText(Below(rng, 400000), static_cast<int>(Below(rng, 7)), Chance(rng, 0.05));
  }
}

std::string CurveText(Rng& rng, std::size_t samples, int style) {
  static const char* const breaks[] = {"\r\n", "\r\n", "\r\n", "\n", "\r"};
  const char* lineEnd = Pick(rng, breaks);
  std::string raw;
  for (std::size_t i = 0; i < samples; ++i) {
    raw += SampleText(rng, style);
    raw += Chance(rng, 0.01) ? Pick(rng, breaks) : lineEnd;
  }
  if (Chance(rng, 0.1) && !raw.empty())
    raw.resize(raw.size() - (raw.back() == '\n' && raw.size() > 1 && raw[raw.size() - 2] == '\r' ? 2 : 1));
  if (Chance(rng, 0.01)) raw += lineEnd;  // an empty last line
  return raw;
}

// Now and then a value that is not finite, or one that makes the pressures overflow.
double Extreme(Rng& rng) {
  static const double extremes[] = {std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::quiet_NaN(),
                                    1e308,
                                    -1e308,
                                    1e-308,
                                    4.9e-324};
  return Pick(rng, extremes);
}

double Factor(Rng& rng) {
  static const double choices[] = {0, 1, 1, 1, 1.1, 0.5, 3, 0.3, 1e-6, 1e6, 1e-12, 1e12, -2, 0.001, 12.5};
  if (Chance(rng, 0.02)) return Extreme(rng);
  if (Chance(rng, 0.3)) return std::uniform_real_distribution<double>(0.01, 20)(rng);
  return Pick(rng, choices);
}

// One engine type and `rows` measurement rows of random calibrations.
struct Database {
  Database(Rng& rng, std::size_t rows) {
    static const int strokes[] = {2, 2, 4, 4, 2, 4, 0, -2, 1, 3};
    static const int cylStrokes[] = {2400, 2400, 2, 900, 2400};
    static const int rods[] = {2600, 2600, 4, 1000, 5000};
    db.table("Engines.DB");
    db.table("General.DB");
    db.table("EngineTypes.DB")
        .AddRow({{"Stroke", Pick(rng, strokes)},
                 {"CylStroke", Pick(rng, cylStrokes)},
                 {"ConnectingRod", Pick(rng, rods)}});
    static const double tdcs[] = {0, 12.5, -30, 359.99, 360, 0.005, 17.125, -0.0, 2e6};
    static const double scavs[] = {0, 0.5, 1.2345, 0.005, -1};
    static const int revs[] = {0, 1, 10, 37, 10, 10};
    for (std::size_t row = 0; row < rows; ++row) {
      const double tdc =
          Chance(rng, 0.5) ? Pick(rng, tdcs) : std::uniform_real_distribution<double>(-720, 720)(rng);
      db.table("MeasData.DB")
          .AddRow({{"MeasureKey", 1},
                   {"CylinderNo", static_cast<int>(row) + 1},
                   {"TDCOffset", tdc},
                   {"NumRevsMeasured", Pick(rng, revs)},
                   {"CylinderMult1", Factor(rng)},
                   {"CylinderMult2", Factor(rng)},
                   {"CylinderMult", Factor(rng)},
                   {"CylinderOffset", Chance(rng, 0.5) ? 0.0 : Factor(rng) / 10},
                   {"ScavPress", Chance(rng, 0.01) ? Extreme(rng) : Pick(rng, scavs)},
                   {"CylFloatingZero", Chance(rng, 0.6)},
                   {"CylismASensor", Chance(rng, 0.4)}});
    }
    db.table("MeanData.DB")
        .AddRow({{"MeasureKey", 1}, {"EngineNo", 1}, {"MeanCylinderMult2", Chance(rng, 0.3) ? 0.0 : 1.1}});
    dm = std::make_unique<pmx::data::TDM>(db.storage());
    scope = std::make_unique<pmx::data::DMScope>(*dm);
    dm->TBL_Mean->Open();
  }
  pmx::data::MemoryDatabase db;
  std::unique_ptr<pmx::data::TDM> dm;
  std::unique_ptr<pmx::data::DMScope> scope;
};

// Everything one conversion leaves behind.
struct Outcome {
  std::string text;
  std::string error;  // exception type and text
  std::vector<double> angles;
  std::vector<pmx::errlog::ErrorReport> reports;
  pmx::errlog::TErrVarArray vars1, vars2;
  int alerts = 0;
};

Outcome RunConversion(pmx::calc::CurvePath path, std::string_view raw, int cylinder, bool wantAngles) {
  Outcome out;
  pmx::testing::RecordedReports log;
  std::vector<double> angles{-1.0};  // stale content must be replaced alike
  try {
    out.text = pmx::calc::ConvertCylinderCurve(raw, cylinder, wantAngles ? &angles : nullptr, path);
  } catch (const std::exception& e) {
    out.error = std::string(typeid(e).name()) + ": " + e.what();
  }
  if (wantAngles) out.angles = angles;
  out.reports = log.reports();
  out.vars1 = pmx::errlog::ErrVarArray1;
  out.vars2 = pmx::errlog::ErrVarArray2;
  out.alerts = log.alertCount;
  return out;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool SameReport(const pmx::errlog::ErrorReport& a, const pmx::errlog::ErrorReport& b) {
  return a.unitTag == b.unitTag && a.routine == b.routine && a.message == b.message && a.vars1 == b.vars1 &&
         a.vars2 == b.vars2 && a.flag == b.flag;
}

bool SameReports(const std::vector<pmx::errlog::ErrorReport>& a,
                 const std::vector<pmx::errlog::ErrorReport>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!SameReport(a[i], b[i])) return false;
  return true;
}

// The same distinct reports in the same order of first arrival, each as often.
bool SameReportsAsTheLogKeepsThem(const std::vector<pmx::errlog::ErrorReport>& a,
                                  const std::vector<pmx::errlog::ErrorReport>& b) {
  pmx::errlog::ReportTally ta, tb;
  for (const auto& r : a) ta.Add(r);
  for (const auto& r : b) tb.Add(r);
  if (ta.entries().size() != tb.entries().size()) return false;
  for (std::size_t i = 0; i < ta.entries().size(); ++i) {
    if (!SameReport(ta.entries()[i].report, tb.entries()[i].report) ||
        ta.entries()[i].arrivals != tb.entries()[i].arrivals)
      return false;
  }
  return true;
}

bool OnlySeparatorReports(const std::vector<pmx::errlog::ErrorReport>& reports) {
  for (const auto& r : reports)
    if (r.message != "DecimalSeparator corrupted") return false;
  return true;
}

// The cases in four shards of their own seeds, each a ctest entry of its own.
constexpr std::size_t kShards = 4;
class CurveFastForm : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CurveFastForm, GivesTheTextPipelinesResultsAndReportsOnRandomAndAdversarialCurves) {
  Rng rng(20260117 + GetParam());
  const std::size_t total = (CaseCount() + kShards - 1) / kShards;
  std::size_t done = 0, fastTaken = 0, failures = 0;
  static const std::size_t lengths[] = {1, 2, 3, 5, 10, 11, 12, 20, 36, 37, 72, 100};
  while (done < total) {
    Database database(rng, 8);
    for (std::size_t k = 0; k < 400 && done < total; ++k, ++done) {
      database.dm->TBL_Measure->MoveTo(static_cast<int>(Below(rng, 8)));
      database.dm->DataloggerType = Chance(rng, 0.3) ? pmx::data::TDataloggerType::PMXDLog_RX40
                                                     : pmx::data::TDataloggerType::PMXDLog_RX800;
      const int style = database.dm->DataloggerType == pmx::data::TDataloggerType::PMXDLog_RX40
                            ? (Chance(rng, 0.8) ? 1 : 0)
                            : static_cast<int>(Below(rng, 3) == 0 ? 2 : 0);
      const std::size_t samples = Chance(rng, 0.001) ? 720 : (Chance(rng, 0.005) ? 0 : Pick(rng, lengths));
      const std::string raw = CurveText(rng, samples, style);
      const int cylinder = database.dm->TBL_MeasureCylinderNo->AsInteger();
      const bool wantAngles = Chance(rng, 0.5);
      const bool comma = Chance(rng, 0.25);
      const pmx::testing::RegionalSeparator separator(comma ? ',' : '.');

      const Outcome reference = RunConversion(pmx::calc::CurvePath::Texts, raw, cylinder, wantAngles);
      const Outcome fast = RunConversion(pmx::calc::CurvePath::Fast, raw, cylinder, wantAngles);
      fastTaken += OnlySeparatorReports(reference.reports) && reference.error.empty();
      const bool sameReports = comma ? SameReportsAsTheLogKeepsThem(fast.reports, reference.reports)
                                     : SameReports(fast.reports, reference.reports);
      const bool same = fast.text == reference.text && fast.error == reference.error &&
                        SameBits(fast.angles, reference.angles) && sameReports &&
                        fast.vars1 == reference.vars1 && fast.vars2 == reference.vars2 &&
                        fast.alerts == reference.alerts;
      if (!same && ++failures <= 5) {
        ADD_FAILURE() << "case " << done << " differs; raw curve:\n"
                      << raw << "\nreference:\n"
                      << reference.text << reference.error << "\nfast:\n"
                      << fast.text << fast.error << "\nreports " << reference.reports.size() << " / "
                      << fast.reports.size();
      }
    }
  }
  EXPECT_EQ(failures, 0u);
  // The mix must reach the fast form's ordinary case often, not only its refusals.
  EXPECT_GT(fastTaken, total / 10);
  std::printf("%zu cases, %zu without reports or errors, %zu differing\n", total, fastTaken, failures);
}

INSTANTIATE_TEST_SUITE_P(Shards, CurveFastForm, ::testing::Range<std::size_t>(0, kShards));

}  // namespace
