// The Windows form of the random source: the runtime's random device.
#include <random>

#include "platform/random.h"

namespace pmx::platform {

void FillRandom(unsigned char* bytes, std::size_t count) {
  std::random_device device;
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(device());
}

}  // namespace pmx::platform
