// Curve searches and peak centring over lists of number texts.
#include "calc/curve_search.h"

#include <cmath>

#include "data/tdc_search.h"
#include "numtext/fixed_str_to_x.h"
#include "runtime/errors.h"

namespace pmx::calc {

namespace {

// The searches over a list's values, read by `valueAt` (a text through the number text, or a
// value read before).
template <typename List, typename ValueAt>
int MaxAbsIndex(const List& list, ValueAt valueAt) {
  double best = 0.0;
  int index = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const long double magnitude = std::fabs(valueAt(list[i]));
    if (magnitude > static_cast<long double>(best)) {
      best = static_cast<double>(magnitude);
      index = static_cast<int>(i);
    }
  }
  return index;
}

long double TextValue(const std::string& text) { return FixedStrToX::StrToFloat(text); }
long double StoredNumber(long double value) { return value; }

}  // namespace

void FindPeak(const TStringList& list, double& PeakValue, int& PeakPos) {
  PeakValue = 0.0;
  PeakPos = 0;
  const int count = static_cast<int>(list.size());
  for (int i = 0; i < count; ++i) {
    const double value = static_cast<double>(FixedStrToX::StrToFloat(list[static_cast<std::size_t>(i)]));
    if (value > PeakValue) {
      PeakValue = value;
      PeakPos = i;
    }
  }
  if (count == 0) throw EListError::IndexOutOfBounds(0);
  // Walk forward over entries equal to the peak; stop at the latest on coming back to it.
  int last = PeakPos;
  for (;;) {
    const int j = last == count - 1 ? 0 : last + 1;
    if (j == PeakPos) break;
    const long double value = FixedStrToX::StrToFloat(list[static_cast<std::size_t>(j)]);
    if (value != static_cast<long double>(PeakValue)) break;
    last = j;
  }
  // Only entries after the peak can equal it (an earlier equal entry would have been the peak,
  // or the peak is index 0), so the walk never passes the end of the list and last >= PeakPos.
  if (last != PeakPos) PeakPos = PeakPos + (last - PeakPos) / 2;
}

int FindMaxAbsIndex(const TStringList& list) { return MaxAbsIndex(list, TextValue); }
int FindMaxAbsIndex(const std::vector<long double>& values) { return MaxAbsIndex(values, StoredNumber); }

int TDCIndexOfAngles(const std::vector<long double>& angles) { return data::TdcIndex(angles, StoredNumber); }

std::string CenterOnPeak(const TStringList& list, int* PeakPos) {
  const std::size_t count = list.size();
  double peakValue = 0.0;
  int peak = 0;
  FindPeak(list, peakValue, peak);
  if (PeakPos != nullptr) *PeakPos = peak;
  // Entry i goes to (i − peak + count div 2) mod count: the output's entry k is the list's entry
  // (k + peak − count div 2) mod count.
  std::size_t size = 0;
  for (const std::string& s : list) size += s.size() + 2;
  std::string out;
  out.reserve(size);
  std::size_t from = (static_cast<std::size_t>(peak) + count - count / 2) % count;
  for (std::size_t k = 0; k < count; ++k) {
    out += list[from];
    out += "\r\n";
    if (++from == count) from = 0;
  }
  return out;
}

TStringList SplitCurveText(std::string_view text) {
  TStringList lines;
  std::size_t start = 0;
  const std::size_t n = text.size();
  std::size_t breaks = 0;
  for (char c : text) breaks += c == '\n' || c == '\r';
  lines.reserve(breaks + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < n) lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace pmx::calc
