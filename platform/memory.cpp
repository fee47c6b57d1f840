#include "platform/memory.h"

#include <cstdlib>  // defines __GLIBC__ with the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pmx {
inline namespace platform {

void KeepFreedMemoryForReuse() noexcept {
#if defined(__GLIBC__)
  // The C library hands the top of a heap back to the system as soon as 128 KiB lie free there,
  // and serves every request from 128 KiB up (later: up to the largest freed) with a mapping of
  // its own; a batch then faults in its buffers anew for every file. Fixed bounds keep them.
  mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}

}  // namespace platform
}  // namespace pmx
