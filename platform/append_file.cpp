// Whole appends to a shared text file, with a size limit that moves the file aside once.
#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_descriptor.h"

namespace pmx {
inline namespace platform {

namespace {

AppendOutcome Failed(int error, const char* reason = nullptr) {
  AppendOutcome out;
  out.ok = false;
  out.error = error;
  out.reason = reason != nullptr ? reason : std::strerror(error);
  return out;
}

// One write of everything; a signal before anything is written is retried. A short write (the
// disk filled up meanwhile) is followed by one more for the rest, which then reports why.
int WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  int shortWrites = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0 || ++shortWrites > 2) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

AppendOutcome AppendWhole(const std::filesystem::path& path, std::string_view bytes, std::uintmax_t rotateAt,
                          const std::filesystem::path& older) noexcept {
  // A few rounds: another program may move the file aside between this one's open and its lock.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Not blocking: a pipe without a reader would otherwise hold the program at the open.
    FileDescriptor file(
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (file.get() < 0) return errno == ENXIO ? Failed(EINVAL, "not a regular file") : Failed(errno);
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) return Failed(errno);
    if (S_ISCHR(opened.st_mode)) {
      ::fcntl(file.get(), F_SETFL, O_WRONLY | O_APPEND);
      const int error = WriteAll(file.get(), bytes);
      return error == 0 ? AppendOutcome{} : Failed(error);
    }
    if (!S_ISREG(opened.st_mode)) return Failed(EINVAL, "not a regular file");
    // The lock orders whole appends, the move aside and the taking back of a short write among
    // every program that appends through here. A file system without locks still gets whole
    // lines from O_APPEND in the common case.
    while (::flock(file.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev)
      continue;  // moved aside by another program meanwhile: append to the new file instead
    struct stat now {};
    if (::fstat(file.get(), &now) != 0) return Failed(errno);
    const auto size = static_cast<std::uintmax_t>(now.st_size);
    if (size > 0 && size + bytes.size() > rotateAt) {
      if (::rename(path.c_str(), older.c_str()) != 0) return Failed(errno);
      continue;
    }
    const int error = WriteAll(file.get(), bytes);
    if (error != 0) {
      // Take back whatever part of this append reached the file: only whole lines stay.
      [[maybe_unused]] const int ignored = ::ftruncate(file.get(), static_cast<off_t>(size));
      return Failed(error);
    }
    return {};
  }
  return Failed(EBUSY);
}

}  // namespace platform
}  // namespace pmx
