// The command line and the console as UTF-8, the program's text everywhere.
#pragma once

#include <string>
#include <vector>

namespace pmx::platform {

// The program's arguments as UTF-8 texts, the program's name first. Windows: read again from the
// system's UTF-16 command line (main's argv is in the ANSI code page, which loses every character
// outside it, such as a folder "Hauptmotor Süd" on a Greek system). Elsewhere argv as it is.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Lets the console show the UTF-8 texts the program prints (Windows: its output code page becomes
// UTF-8). Nothing to do elsewhere.
void UseUtf8Console() noexcept;

// True when the standard error stream is a terminal (a console on Windows), where a progress line
// may be redrawn in place.
bool StandardErrorIsTerminal() noexcept;

}  // namespace pmx::platform
