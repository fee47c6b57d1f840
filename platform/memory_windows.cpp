// The Windows form of how the process's memory is kept: nothing to do. The system's heap keeps
// freed blocks for reuse by itself, and large pages need a privilege that a user's program lacks.
#include "platform/memory.h"

namespace pmx::platform {

void KeepFreedMemoryForReuse() noexcept {}

void PreferLargePages(void*, std::size_t) noexcept {}

}  // namespace pmx::platform
