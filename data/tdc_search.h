// The search for top dead centre over a list of crank angles: the data module's GetTDCIndex reads
// the angles from their texts, the conversion's fast form hands over the values it kept.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace pmx::data {

// Index of the angle nearest to top dead centre, each entry's value given by `valueAt` (extended
// precision). The kept minimum starts at 99999 and is held as a double, while each candidate's
// magnitude keeps extended precision, so a later entry of the same magnitude wins when the double
// rounding of that magnitude lies above it (-0.10, 0.10 gives 1). An empty list gives 0.
template <typename List, typename ValueAt>
std::int32_t TdcIndex(const List& angles, ValueAt valueAt) {
  double smallest = 99999;
  std::int32_t result = 0;
  for (std::size_t i = 0; i < angles.size(); ++i) {
    const long double magnitude = std::fabs(valueAt(angles[i]));
    if (magnitude < static_cast<long double>(smallest)) {
      smallest = static_cast<double>(magnitude);
      result = static_cast<std::int32_t>(i);
    }
  }
  return result;
}

}  // namespace pmx::data
