// What both forms of the read-only file share: the error for what is not a regular file. The
// forms are read_only_file_posix.cpp (pread) and read_only_file_windows.cpp (ReadFile at an
// offset).
#include <cerrno>

#include "platform/read_only_file_internal.h"

namespace pmx::platform {

ReadOnlyFileError detail::NotARegularFile(const std::string& path, const char* what) {
  return ReadOnlyFileError("cannot open " + path, EINVAL,
                           std::string("it is ") + what + ", not a regular file");
}

}  // namespace pmx::platform
