// A table header that reaches up into the conversion: the layer check must refuse it.
#pragma once

#include "calc/curve_search.h"
#include "platform/ascii.h"
