// Searches over curve lists (ordered lists of number texts) and the peak centring: where the peak
// is, where the zero level is taken. The search for TDC over texts is the data module's GetTDCIndex.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pmx::calc {

using TStringList = std::vector<std::string>;

// The first index of the largest value (held as a double; 0 and index 0 when nothing exceeds 0),
// moved to the middle of a run of equal entries that follows it. An entry continues the run only
// when its extended value equals the double peak exactly, so 7.10 never does. The run ends at the
// latest when it comes back round to the peak: a curve of equal entries gives the middle of the
// whole list. An empty list raises EListError "List index out of bounds (0)".
void FindPeak(const TStringList& list, double& PeakValue, int& PeakPos);

// Index of the entry with the largest magnitude; the best so far is held as a double, so a later
// entry whose extended magnitude lies just above that double wins (-179.95, 179.95 gives 1).
int FindMaxAbsIndex(const TStringList& list);
// The same over values already read from their texts.
int FindMaxAbsIndex(const std::vector<long double>& values);

// GetTDCIndex over angles already read from their texts (the fast form's kept values).
int TDCIndexOfAngles(const std::vector<long double>& angles);

// The list's text rotated so that the peak entry (FindPeak) stands at index count div 2, every
// entry followed by CR LF. The list itself is not changed. `PeakPos`, when given, receives the
// peak's index in the list, so that a list running beside it can be rotated alike.
std::string CenterOnPeak(const TStringList& list, int* PeakPos = nullptr);

// A curve text split into entries: lines end with CR LF, CR or LF; a line break at the very end
// adds no entry; an empty line elsewhere is an empty entry.
TStringList SplitCurveText(std::string_view text);

}  // namespace pmx::calc
