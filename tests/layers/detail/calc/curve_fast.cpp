// A higher layer reaching past the public names into the lower layer's detail namespace.
#include "numtext/fixed_units.h"

namespace pmx::calc {
int Scale() { return numtext::detail::kHundred; }
}  // namespace pmx::calc
