// What read_only_file.cpp shares with the two forms (read_only_file_posix.cpp,
// read_only_file_windows.cpp); nothing outside platform/ includes it.
#pragma once

#include <string>

#include "platform/read_only_file.h"

namespace pmx::platform {
namespace detail {

// The reason a read stops at the end of the file.
inline constexpr const char* kFileShorter = "the file is shorter than when it was opened";

// "cannot open <path>: it is <what>, not a regular file" (EINVAL), where `what` is "a folder",
// "a FIFO", "a device", "a socket" or "not a file".
ReadOnlyFileError NotARegularFile(const std::string& path, const char* what);

}  // namespace detail
}  // namespace pmx::platform
