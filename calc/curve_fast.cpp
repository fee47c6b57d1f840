// The fast form of the curve conversion: samples read once, angles and pressures kept as values.
#include "calc/curve_fast.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "calc/curve_search.h"
#include "calc/formulas.h"
#include "calc/reference.h"
#include "numtext/fixed_str_to_x.h"
#include "numtext/fixed_units.h"
#include "numtext/short_lines.h"
#include "runtime/errors.h"

namespace pmx::calc::fast {
namespace {

using data::TDM;
using reference::Calibration;
using reference::ZeroLevel;

// The raw samples as read once from their texts: a line in the common short form as its digits
// with their sign and its count of decimals, its value made where it is used (an extended value
// passed through memory costs a 10-byte store and load that the processor cannot forward); a line
// in any other form as its value.
struct SampleValues {
  static constexpr std::uint8_t kOtherForm = 0xFF;
  // Room for every line of the text, `count` of them read.
  std::unique_ptr<std::int64_t[]> units;     // the signed digits; for kOtherForm the index in `other`
  std::unique_ptr<std::uint8_t[]> decimals;  // 0 to 18, or kOtherForm
  std::vector<long double> other;
  std::size_t count = 0;

  // The value StrToFloat gives for line i.
  long double operator[](std::size_t i) const {
    const std::uint8_t d = decimals[i];
    if (d == kOtherForm) [[unlikely]]
      return other[static_cast<std::size_t>(units[i])];
    return numtext::ShortDigitsValue(units[i], d);
  }
};

long double SampleAt(const SampleValues& samples, long long index) {
  if (index < 0 || static_cast<std::size_t>(index) >= samples.count)
    throw EListError::IndexOutOfBounds(index);
  return samples[static_cast<std::size_t>(index)];
}

// The zero level's sum: ten samples from index k (where the crank is farthest from TDC), wrapping
// round, each sum stored as a double.
double ZeroLevelSumFrom(long long k, const SampleValues& samples) {
  const long long n = static_cast<long long>(samples.count);
  double z = 0;
  for (int c = 0; c < 10; ++c) {
    z = formula::StoreDouble(z + SampleAt(samples, k));
    if (++k > n - 1) k = 0;
  }
  return z;
}

// The crank angles of the measurement row's `count` samples (TDC offset from the row) as the
// values their "0.00" texts read back as, without the texts and without the move of 0 of a
// four-stroke engine. The piston positions are not kept: one is computed only where it can fail
// (with the rod at least as long as the crank radius nothing under the root can be negative, as
// |r·sin φ| ≤ |r| ≤ |L| survives rounding). Raises what making the angles and positions raises.
std::vector<long double> AngleValues(TDM& dm, std::size_t count) {
  const reference::CrankGeometry g = reference::ReadCrankGeometry(dm, count);
  const double theta0 = reference::CheckedOffset(dm.TBL_MeasureTDCOffset->AsFloat());
  const bool positionCanFail = !(std::fabs(g.r) <= std::fabs(g.L));
  const double delta = g.delta, r = g.r, L = g.L;
  const int cycle = g.cycle;
  std::vector<long double> angles(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double theta = formula::CrankAngle(static_cast<int>(i), delta, theta0, cycle);
    angles[i] = numtext::RoundTripFixed(theta, 2);
    if (positionCanFail) formula::PistonPosition(theta, r, L);
  }
  return angles;
}

// Puts 0 at the other passage of TDC: swaps each angle of the half cycle from `tdc` with the one
// half a cycle on.
void SwapHalfCycles(std::vector<long double>& angles, long long tdc) {
  const long long n = static_cast<long long>(angles.size());
  long long t = tdc, j = reference::OtherTdc(tdc, n);
  for (long long step = 0; step < n / 2; ++step) {
    std::swap(angles[static_cast<std::size_t>(t)], angles[static_cast<std::size_t>(j)]);
    if (++t > n - 1) t = 0;
    if (++j > n - 1) j = 0;
  }
}

// A four-stroke engine's angles get 0 at the passage of TDC with the higher sample.
void MoveTdcToHigherSample(TDM& dm, std::vector<long double>& angles, const SampleValues& samples) {
  if (dm.TBL_EngineTypesStroke->AsInteger() != 4) return;
  const long long n = static_cast<long long>(angles.size());
  const long long t = TDCIndexOfAngles(angles);
  const long double atJ = SampleAt(samples, reference::OtherTdc(t, n));
  const long double atT = SampleAt(samples, t);
  if (atJ > atT) SwapHalfCycles(angles, t);
}

// Below 2^50 hundredths, pressure texts that differ read back as doubles that differ (the
// doubles there are at most 2^-8 apart, the texts at least 0.01).
constexpr std::uint64_t kDistinctHundredths = std::uint64_t{1} << 50;

// What the pipeline needs of a curve's crank angles when it does not hand them out: where the
// zero level starts, and for a four-stroke engine the TDC index that decides the move of 0 and
// where the zero level starts after it. The angles depend only on the sample count, the engine
// type and the TDC offset, which the two memos of a cylinder share, as do the data sets of an
// engine measured with the same offsets; each thread keeps the layouts it made last.
struct AngleLayout {
  // What the angles are made of (the fields as read; doubles compared by their bits).
  std::uint64_t count = 0;  // 0: an empty slot
  std::int32_t stroke = 0;
  std::uint64_t offset = 0, cylStroke = 0, rod = 0;
  // What they give.
  std::int32_t zeroStart = 0;         // FindMaxAbsIndex of the angles as made
  std::int32_t tdc = 0;               // four-stroke: TDCIndexOfAngles of them
  std::int32_t zeroStartSwapped = 0;  // four-stroke: FindMaxAbsIndex after SwapHalfCycles

  bool SameSource(const AngleLayout& other) const {
    return count == other.count && stroke == other.stroke && offset == other.offset &&
           cylStroke == other.cylStroke && rod == other.rod;
  }
};

// Plain data only: a thread's copy needs no destructor when the thread ends. Room for the
// cylinders of any engine; when full, the oldest layout makes way.
constexpr std::size_t kAngleLayouts = 32;
struct AngleLayouts {
  AngleLayout slots[kAngleLayouts];
  std::size_t next = 0;  // the slot the next new layout takes
};
static_assert(std::is_trivially_destructible_v<AngleLayouts>);
thread_local AngleLayouts tAngleLayouts;

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The layout of the current measurement row's angles for `samples`, made (and kept) when this
// thread has not made it before. Raises what making the angles raises.
void FindAngleLayout(TDM& dm, const SampleValues& samples, AngleLayout& layout) {
  layout.count = samples.count;
  layout.stroke = dm.TBL_EngineTypesStroke->AsInteger();
  layout.offset = Bits(dm.TBL_MeasureTDCOffset->AsFloat());
  layout.cylStroke = Bits(dm.TBL_EngineTypesCylStroke->AsFloat());
  layout.rod = Bits(dm.TBL_EngineTypesConnectingRod->AsFloat());
  AngleLayouts& kept = tAngleLayouts;
  for (const AngleLayout& slot : kept.slots) {
    if (slot.SameSource(layout)) {
      layout = slot;
      return;
    }
  }
  std::vector<long double> angles = AngleValues(dm, samples.count);
  layout.zeroStart = FindMaxAbsIndex(angles);
  if (layout.stroke == 4) {
    layout.tdc = TDCIndexOfAngles(angles);
    SwapHalfCycles(angles, layout.tdc);
    layout.zeroStartSwapped = FindMaxAbsIndex(angles);
  }
  kept.slots[kept.next] = layout;
  kept.next = (kept.next + 1) % kAngleLayouts;
}

// Where the zero level starts: the layout's index, or for a four-stroke engine whose other
// passage of TDC has the higher sample, the index after 0 moved there.
long long ZeroStart(const AngleLayout& layout, const SampleValues& samples) {
  if (layout.stroke != 4) return layout.zeroStart;
  const long long n = static_cast<long long>(layout.count);
  const long double atJ = SampleAt(samples, reference::OtherTdc(layout.tdc, n));
  const long double atT = SampleAt(samples, layout.tdc);
  return atJ > atT ? layout.zeroStartSwapped : layout.zeroStart;
}

// A line that is not in the short form (or is "-0", whose sign the digits cannot hold), read by
// the general parser into the sample's place: where it ends, or null when it is not a number.
// Kept out of the reading loop, which it would slow down.
[[gnu::noinline]] const char* ReadOtherLine(const char* p, const char* const end, SampleValues& samples) {
  const char* q = p;
  while (q < end && *q != '\r' && *q != '\n') ++q;
  long double value = 0;
  if (!numtext::TryParseNumber(std::string_view(p, static_cast<std::size_t>(q - p)), value)) return nullptr;
  samples.units[samples.count] = static_cast<std::int64_t>(samples.other.size());
  samples.decimals[samples.count] = SampleValues::kOtherForm;
  samples.other.push_back(value);
  return q;
}

// The lines of SplitCurveText, each read as StrToFloat reads it; false at the first line that is
// not a number.
bool ReadSamples(std::string_view rawText, SampleValues& samples) {
  // A line takes at least one character and its break, the last one perhaps no break.
  const std::size_t room = rawText.size() / 2 + 1;
  samples.units.reset(new std::int64_t[room]);
  samples.decimals.reset(new std::uint8_t[room]);
  samples.other.clear();
  samples.count = 0;
  const char* p = rawText.data();
  const char* const end = p + rawText.size();
  numtext::ShortLineShape shape;  // of the last line read in the short form
  while (p < end) {
    if (shape.length() != 0) {
      // The run of lines of the last one's shape with its break, each with room for a word and
      // the break after it; the shape and the count in local copies, which the stores of the
      // values cannot change.
      const numtext::ShortLineShape run = shape;
      const auto decimals = static_cast<std::uint8_t>(run.decimals());
      const std::ptrdiff_t stride = run.stride();
      std::int64_t* const units = samples.units.get();
      std::uint8_t* const places = samples.decimals.get();
      std::size_t count = samples.count;
      std::uint64_t value = 0;
      while (end - p >= 10 && run.Read(p, value)) {
        units[count] = static_cast<std::int64_t>(value);
        places[count] = decimals;
        ++count;
        p += stride;
      }
      samples.count = count;
      if (p >= end) break;
    }
    numtext::ShortNumber number;
    const char* q = numtext::ScanShortDigits(p, end, number);
    const bool shortForm =
        q != nullptr && (q == end || *q == '\r' || *q == '\n') && (number.digits != 0 || !number.negative);
    if (shortForm) {
      const auto digits = static_cast<std::int64_t>(number.digits);
      samples.units[samples.count] = number.negative ? -digits : digits;
      samples.decimals[samples.count] = static_cast<std::uint8_t>(number.decimals);
    } else {
      q = ReadOtherLine(p, end, samples);
      if (q == nullptr) return false;
    }
    ++samples.count;
    // The line break: CR LF, CR or LF, or none at the end.
    const std::size_t breakLength = q == end ? 0 : (*q == '\r' && q + 1 < end && q[1] == '\n' ? 2 : 1);
    if (shortForm) shape.Learn(p, static_cast<std::size_t>(q - p), breakLength, number);
    p = q + breakLength;
  }
  return true;
}

// The whole hundredths of one pressure, the digits of its "0.00" text: 0 for a negative pressure
// (-0 too, written "0.00"); false for -infinity, not a number, 10^14 or more.
bool PressureUnits(double pressure, std::uint64_t& h) {
  if (!(pressure >= -DBL_MAX)) return false;
  const double p = pressure < 0 ? 0.0 : pressure;
  return numtext::Hundredths(p, h);
}

// PressureUnits of every pressure and the index of the first largest; false at the first pressure
// it refuses. Two pressures at a time the way ClearHundredths takes one, in the two lanes of the
// SSE2 registers every x86-64 processor has; a pair that is not clear on both lanes (a value on a
// half-way point, from 2^20 hundredths on, -infinity or not a number) goes through PressureUnits.
bool HundredthsOfPressures(const double* pressures, std::size_t n, std::uint64_t* hundredths,
                           std::size_t& peak) {
  const __m128d lowest = _mm_set1_pd(-DBL_MAX), zero = _mm_setzero_pd(), scale = _mm_set1_pd(100.0),
                limit = _mm_set1_pd(0x1p20), half = _mm_set1_pd(0.5);
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128d p = _mm_loadu_pd(pressures + i);
    // A negative pressure becomes 0 (as does not-a-number, which the first test below catches).
    const __m128d x = _mm_mul_pd(_mm_max_pd(p, zero), scale);
    const __m128i whole = _mm_cvttpd_epi32(x);  // exact below 2^20
    const __m128d fraction = _mm_sub_pd(x, _mm_cvtepi32_pd(whole));
    const __m128d clear = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(p, lowest), _mm_cmplt_pd(x, limit)),
                                     _mm_cmpneq_pd(fraction, half));
    // All ones (-1) in a lane whose fraction is above one half: subtracted, one up.
    const __m128i up = _mm_castpd_si128(_mm_cmpgt_pd(fraction, half));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hundredths + i),
                     _mm_sub_epi64(_mm_unpacklo_epi32(whole, _mm_setzero_si128()), up));
    if (_mm_movemask_pd(clear) != 3) [[unlikely]] {
      if (!PressureUnits(pressures[i], hundredths[i]) || !PressureUnits(pressures[i + 1], hundredths[i + 1]))
        return false;
    }
  }
  for (; i < n; ++i)
    if (!PressureUnits(pressures[i], hundredths[i])) return false;
  std::uint64_t top = 0;
  peak = 0;
  for (i = 0; i < n; ++i) {
    if (hundredths[i] > top) {
      top = hundredths[i];
      peak = i;
    }
  }
  return true;
}

// The pressures of the samples as whole hundredths (the digits of their "0.00" texts) and the
// index of the first largest; false at a pressure the fast form does not cover. A loop of its own
// for each kind of calibration, so that no sample asks again which kind it is. The pressures are
// made first, each stored once as a double, and their digits found after: taken together, the
// work on a pressure's digits would wait for the floating-point unit to hand it over.
template <bool Sensor, bool FloatingZero, bool Rx40>
[[gnu::noinline]] bool PressureHundredthsOfKind(const SampleValues& samples, formula::PressureInputs in,
                                                std::uint64_t* hundredths, std::size_t& peak) {
  in.sensor = Sensor;
  in.floatingZero = FloatingZero;
  in.rx40 = Rx40;
  const std::size_t n = samples.count;
  // Without a check at each step: a pressure that is not finite gives the curve to the text
  // pipeline, which raises the fault where it arises.
  const std::unique_ptr<double[]> pressures(new double[n]);
  for (std::size_t i = 0; i < n; ++i)
    pressures[i] = formula::SignedPressure<formula::Faults::Propagate>(samples[i], in);
  return HundredthsOfPressures(pressures.get(), n, hundredths, peak);
}

bool PressureHundredths(const SampleValues& samples, const formula::PressureInputs& in,
                        std::uint64_t* hundredths, std::size_t& peak) {
  if (in.sensor)  // the datalogger model does not enter a sensor's formula
    return in.floatingZero ? PressureHundredthsOfKind<true, true, false>(samples, in, hundredths, peak)
                           : PressureHundredthsOfKind<true, false, false>(samples, in, hundredths, peak);
  if (in.floatingZero)
    return in.rx40 ? PressureHundredthsOfKind<false, true, true>(samples, in, hundredths, peak)
                   : PressureHundredthsOfKind<false, true, false>(samples, in, hundredths, peak);
  return in.rx40 ? PressureHundredthsOfKind<false, false, true>(samples, in, hundredths, peak)
                 : PressureHundredthsOfKind<false, false, false>(samples, in, hundredths, peak);
}

// The reports the text pipeline's number conversions make under a regional separator other than
// '.' for a curve of n samples without a fault, before and after the zero level's own report (the
// one that can change the error variables they carry). The pipeline makes them one per
// conversion, two routines taking turns; the log keeps a report once with its count, in the order
// of first arrival, which these keep.
void SeparatorReportsBeforeZeroLevel(std::uint64_t n, bool fourStroke) {
  // Each crank angle's text and the (discarded) piston position's text.
  numtext::ReportIfSeparatorCorrupted("FormatFloat", 2 * n);
  // Four-stroke: GetTDCIndex reads every angle text, then the samples at both passages of TDC;
  // the zero level's index search reads every angle text and the level ten samples.
  numtext::ReportIfSeparatorCorrupted("StrToFloat", (fourStroke ? n + 2 : 0) + n + 10);
}

// `peakReads`: the sample texts FindPeak's walk over the entries equal to the peak reads.
void SeparatorReportsAfterZeroLevel(std::uint64_t n, std::uint64_t peakReads) {
  // Each sample read and its pressure written, in turns: the read comes first.
  numtext::ReportIfSeparatorCorrupted("StrToFloat", n);
  numtext::ReportIfSeparatorCorrupted("FormatFloat", n);
  // FindPeak reads every pressure text, then walks on from the peak.
  numtext::ReportIfSeparatorCorrupted("StrToFloat", n + peakReads);
}

}  // namespace

// The pipeline without texts between its steps, under either regional separator: the samples are
// read once, the angles kept as the values their texts read back as (or, when they are not
// handed out, only what the pipeline needs of them), and every pressure kept as the whole number
// of hundredths its "0.00" text holds (the text reads back as that number / 100, as the strict
// parser divides). It does everything the text pipeline does in the same order and gives the
// same text, angles and reports (a separator's reports as SeparatorReportsBeforeZeroLevel and
// SeparatorReportsAfterZeroLevel make them); the cases it does not cover (a sample that is not a
// number, any error or report other than the zero level's and the separator's, a pressure of
// 10^14 or more, an empty curve) make it give up before it has made any report or changed
// anything, leaving the curve to the text pipeline.
std::optional<CentredCurve> CurveFast(TDM& dm, std::string_view rawText, std::vector<double>* CentredAngles) {
  if (dm.TBL_Measure == nullptr) return std::nullopt;
  SampleValues samples;
  if (!ReadSamples(rawText, samples)) return std::nullopt;
  const std::size_t n = samples.count;
  if (n == 0 || n > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;

  std::vector<long double> angles;
  Calibration cal;
  ZeroLevel level;
  std::vector<std::uint64_t> hundredths(n);
  std::size_t peak = 0;
  bool fourStroke = false;
  try {
    fourStroke = dm.TBL_EngineTypesStroke->AsInteger() == 4;
    long long zeroStart = 0;
    if (CentredAngles != nullptr) {
      angles = AngleValues(dm, n);
      MoveTdcToHigherSample(dm, angles, samples);
      zeroStart = FindMaxAbsIndex(angles);
    } else {
      AngleLayout layout;
      FindAngleLayout(dm, samples, layout);
      zeroStart = ZeroStart(layout, samples);
    }
    if (!reference::ReadCalibration(dm, dm.TBL_Measure, cal)) return std::nullopt;
    level = reference::DecideZeroLevel(cal, ZeroLevelSumFrom(zeroStart, samples));
    // FindPeak over the texts, first part: the first largest value.
    if (!PressureHundredths(samples, reference::PressureInputs(dm, cal, level.z), hundredths.data(), peak))
      return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }

  // Then the middle of the run of entries after it that read back exactly as the double peak
  // value.
  const std::uint64_t top = hundredths[peak];
  if (top >= kDistinctHundredths) return std::nullopt;
  const long double topValue = static_cast<long double>(top) / 100.0L;
  // An entry continues the run when its text is the peak's and that text's value is a double.
  // FindPeak reads each entry of the run and the one after it, unless it came back to the peak.
  std::uint64_t peakReads = 0;
  {
    std::size_t last = peak;
    if (static_cast<long double>(static_cast<double>(topValue)) == topValue) {
      for (;;) {
        const std::size_t j = last == n - 1 ? 0 : last + 1;
        if (j == peak || hundredths[j] != top) break;
        last = j;
      }
    }
    const std::size_t next = last == n - 1 ? 0 : last + 1;
    peakReads = (last - peak) + (next != peak ? 1 : 0);
    if (last != peak) peak = peak + (last - peak) / 2;
  }

  // Everything is known: the separator's and the zero level's reports now, in the text
  // pipeline's order.
  SeparatorReportsBeforeZeroLevel(n, fourStroke);
  reference::MakeZeroLevelReport(level);
  SeparatorReportsAfterZeroLevel(n, peakReads);

  const std::size_t start = (peak + n - n / 2) % n;
  if (CentredAngles != nullptr) {
    CentredAngles->clear();
    CentredAngles->reserve(n);
    std::size_t from = start;
    for (std::size_t k = 0; k < n; ++k) {
      CentredAngles->push_back(static_cast<double>(angles[from]));
      if (++from == n) from = 0;
    }
  }
  std::vector<std::uint64_t> centred;
  centred.reserve(n);
  centred.insert(centred.end(), hundredths.begin() + static_cast<std::ptrdiff_t>(start), hundredths.end());
  centred.insert(centred.end(), hundredths.begin(), hundredths.begin() + static_cast<std::ptrdiff_t>(start));
  return CentredCurve::OfHundredths(std::move(centred), top);
}

}  // namespace pmx::calc::fast
