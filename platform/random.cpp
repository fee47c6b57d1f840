// Random bytes from the operating system.
#include "platform/random.h"

#include <stdexcept>

#ifdef _WIN32
#include <random>
#else
#include <sys/random.h>
#endif

namespace pmx {
// Fills the caller's buffer with random bytes, the source chosen at compile time: one device draw
// per byte on Windows, getrandom elsewhere.
inline namespace platform {

void FillRandom(unsigned char* bytes, std::size_t count) {
#ifdef _WIN32
  std::random_device device;
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(device());
#else
  std::size_t done = 0;
  while (done < count) {
    // getrandom may deliver fewer bytes than asked, so the loop requests the rest.
    const ssize_t n = ::getrandom(bytes + done, count - done, 0);
    if (n < 0) throw std::runtime_error("The system's random source failed");
    done += static_cast<std::size_t>(n);
  }
#endif
}

}  // namespace platform
}  // namespace pmx
