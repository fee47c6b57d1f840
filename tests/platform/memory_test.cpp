// The allocator keeps freed memory for reuse once asked: a request of 2 MiB comes from the heap
// (not from a mapping of its own), and freeing it does not hand the heap's top back. Checked with
// the GNU C library's own allocator (elsewhere the call does nothing to check). A buffer that asks
// for large pages gets them where the system gives them on request.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
TEST(KeepFreedMemoryForReuse, LargeBuffersComeFromTheHeapAndStayThere) {
  pmx::platform::KeepFreedMemoryForReuse();
  const struct mallinfo2 before = mallinfo2();
  void* volatile block = std::malloc(2 * 1024 * 1024);
  ASSERT_NE(block, nullptr);
  const struct mallinfo2 held = mallinfo2();
  EXPECT_EQ(held.hblkhd, before.hblkhd) << "the block got a mapping of its own";
  EXPECT_GE(held.arena, before.arena + 2 * 1024 * 1024);
  std::free(block);
  const struct mallinfo2 after = mallinfo2();
  EXPECT_EQ(after.arena, held.arena) << "the heap's top was handed back";
}
#endif

#if defined(__linux__)
// The kilobytes of large pages backing the mappings that start inside [start, start + size) (a
// hint on part of a mapping splits it), from the process's own account of its mappings.
long LargePageKilobytes(const void* start, std::size_t size) {
  const auto from = reinterpret_cast<std::uintptr_t>(start);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  long total = 0;
  while (std::getline(smaps, line)) {
    std::uintptr_t begin = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2) {
      inside = begin >= from && begin < from + size;
      continue;
    }
    long kilobytes = 0;
    if (inside && std::sscanf(line.c_str(), "AnonHugePages: %ld kB", &kilobytes) == 1) total += kilobytes;
  }
  return total;
}

TEST(PreferLargePages, AFilledBufferIsBackedByLargePagesWhereTheSystemGivesThemOnRequest) {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(mode, modes);
  if (modes.find("[madvise]") == std::string::npos)
    GTEST_SKIP() << "large pages are not given on request here: " << modes;
  constexpr std::size_t kSize = 16 * 1024 * 1024;
  void* const buffer = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(buffer, MAP_FAILED);
  EXPECT_EQ(LargePageKilobytes(buffer, kSize), 0);  // not touched yet
  // From an odd place inside the mapping, as a vector's data lies inside the allocator's block.
  pmx::platform::PreferLargePages(static_cast<char*>(buffer) + 16, kSize - 16);
  std::memset(buffer, 1, kSize);
  const long large = LargePageKilobytes(buffer, kSize);
  ::munmap(buffer, kSize);
  // At least one 2 MiB page (the system may be short of them for the rest).
  EXPECT_GE(large, 2048);
}

TEST(PreferLargePages, BuffersTooSmallOrEmptyAreLeftAlone) {
  char small[64] = {};
  pmx::platform::PreferLargePages(small, sizeof small);
  pmx::platform::PreferLargePages(nullptr, 0);
  small[0] = 1;
  EXPECT_EQ(small[0], 1);
}
#endif

}  // namespace
