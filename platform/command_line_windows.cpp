// The Windows form of the UTF-8 command line and console: CommandLineToArgvW and
// SetConsoleOutputCP.
#include <io.h>
#include <windows.h>
// The shell's header needs the base definitions first.
#include <shellapi.h>

#include <cstdio>

#include "platform/command_line.h"
#include "platform/wide_text.h"

namespace pmx::platform {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr || count != argc) {  // not the command line main was given: keep argv
    if (wide != nullptr) LocalFree(wide);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

void UseUtf8Console() noexcept {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

// The C runtime's test (a console, or another character device such as NUL), as the POSIX form's.
bool StandardErrorIsTerminal() noexcept { return _isatty(_fileno(stderr)) != 0; }

}  // namespace pmx::platform
