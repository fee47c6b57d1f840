// The allocator keeps freed memory for reuse once asked: a request of 2 MiB comes from the heap
// (not from a mapping of its own), and freeing it does not hand the heap's top back. Checked with
// the GNU C library's own allocator (elsewhere the call does nothing to check).
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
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

}  // namespace
