// The operating system's source of random bytes (for identifiers such as NewGuid's).
#pragma once

#include <cstddef>

namespace pmx::platform {

// Fills `bytes` from the system's random source (getrandom on Linux, the runtime's random device
// on Windows). Throws std::runtime_error when the source fails.
void FillRandom(unsigned char* bytes, std::size_t count);

}  // namespace pmx::platform
