// The POSIX form of the UTF-8 command line and console: argv is already the program's text, and
// the terminal shows UTF-8 as it is.
#include "platform/command_line.h"

namespace pmx {
inline namespace platform {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void UseUtf8Console() noexcept {}

}  // namespace platform
}  // namespace pmx
