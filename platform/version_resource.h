// The file-version stamp of a program file: on Windows its version resource, on Linux a small ELF
// section of our own (".pmx_version") that the build links into the executable.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace pmx::platform {

// The four 16-bit parts of a file version, most significant first (1.0.0.0 -> {1, 0, 0, 0}).
using FileVersion = std::array<std::uint16_t, 4>;

// Name of the ELF section that carries the version on Linux, and its layout: the 8-byte magic
// "PMXVERS1" followed by the four parts as little-endian 16-bit numbers (16 bytes in all).
inline constexpr const char* kVersionSectionName = ".pmx_version";
inline constexpr std::array<char, 8> kVersionMagic{'P', 'M', 'X', 'V', 'E', 'R', 'S', '1'};
inline constexpr std::size_t kVersionSectionSize = 16;

// Reads the version stamp of any file. Empty when the file is missing, unreadable, not an
// executable of the platform's format, or carries no stamp. Never throws for a bad file.
std::optional<FileVersion> ReadFileVersion(const std::string& path);

// Full path of the running program's own file (/proc/self/exe on Linux).
std::string ModuleFileName();

}  // namespace pmx::platform
