// The layer names its own detail namespace, qualified or not: allowed.
#include "numtext/fixed_units.h"

namespace pmx::numtext {
int Whole(int hundredths) { return hundredths / numtext::detail::kHundred; }
}  // namespace pmx::numtext
