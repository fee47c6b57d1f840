// The same through a namespace alias.
#include "numtext/fixed_units.h"

namespace pmx::vxr {
namespace steps = pmx::numtext::detail;
int Scale() { return steps::kHundred; }
}  // namespace pmx::vxr
