// A conversion header that includes a lower layer only.
#pragma once

#include "data/table.h"
