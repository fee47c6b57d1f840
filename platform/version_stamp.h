// The layout of the version stamp that the build places in a program file's ".pmx_version"
// section. Only the stamp object (version_stamp.cpp.in, generated per program) defines one.
#pragma once

#include <cstdint>

namespace pmx::platform {

struct VersionStamp {
  char magic[8];
  std::uint16_t parts[4];  // little-endian on every platform we build for
};
static_assert(sizeof(VersionStamp) == 16, "the stamp is read back by its byte layout");

}  // namespace pmx::platform
