// The POSIX form of the random source: the kernel's getrandom.
#include <sys/random.h>

#include <stdexcept>

#include "platform/random.h"

namespace pmx::platform {

void FillRandom(unsigned char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::getrandom(bytes + done, count - done, 0);
    if (n < 0) throw std::runtime_error("The system's random source failed");
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace pmx::platform
