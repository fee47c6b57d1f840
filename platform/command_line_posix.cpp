// The POSIX form of the UTF-8 command line and console: argv is already the program's text, and
// the terminal shows UTF-8 as it is.
#include <unistd.h>

#include "platform/command_line.h"

namespace pmx::platform {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void UseUtf8Console() noexcept {}

bool StandardErrorIsTerminal() noexcept { return ::isatty(STDERR_FILENO) != 0; }

}  // namespace pmx::platform
