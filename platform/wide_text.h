// Windows forms only: the program's UTF-8 texts as the UTF-16 texts that every Windows call
// takes, and back; the system's text for an error code.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pmx::platform {

// Invalid UTF-8 becomes U+FFFD, as the system's converter does it.
std::wstring Widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view utf16);
// The system's message for an error code (GetLastError, an HRESULT), in UTF-8 and without its
// line end; "error <code>" when the system has no text for it.
std::string SystemErrorText(unsigned long code);
// SystemErrorText(GetLastError()).
std::string LastErrorText();

// The path as every Windows file call takes it, at any length: a path too long for the classic
// limit of 260 characters in the extended form (\\?\C:\... or \\?\UNC\server\share\...), made
// absolute and without "." and ".." parts as that form needs; a shorter path as it is. Either way
// with backslashes between its parts.
std::wstring LongPath(const std::filesystem::path& path);

}  // namespace pmx::platform
