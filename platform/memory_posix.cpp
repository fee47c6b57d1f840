// The POSIX form of how the process's memory is kept: the GNU C library's allocator bounds and
// Linux's large pages. Either is asked for only where the C library or the kernel has it.
#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ with the GNU C library

#include "platform/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pmx::platform {

void KeepFreedMemoryForReuse() noexcept {
#if defined(__GLIBC__)
  // The C library hands the top of a heap back to the system as soon as 128 KiB lie free there,
  // and serves every request from 128 KiB up (later: up to the largest freed) with a mapping of
  // its own; a batch then faults in its buffers anew for every file. Fixed bounds keep them.
  mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}

void PreferLargePages(void* start, std::size_t size) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // The 2 MiB stretches that lie wholly inside the buffer.
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} * 1024 * 1024;
  const auto begin = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t first = (begin + kLarge - 1) & ~(kLarge - 1);
  const std::uintptr_t last = (begin + size) & ~(kLarge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)start;
  (void)size;
#endif
}

}  // namespace pmx::platform
