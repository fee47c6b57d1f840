// Whole appends to a shared text file, with a size limit that moves the file aside once.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/append_file.h"
#include "platform/file_descriptor.h"
#include "platform/path.h"

namespace pmx::platform {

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

// Why the opened file is not one the log may write, or null when it is: a regular file of this
// user's own with no other name. A hard link would let whoever made it aim the appends at
// another file of the user's.
const char* Refusal(const struct stat& opened) {
  if (!S_ISREG(opened.st_mode)) return "not a regular file";
  if (opened.st_uid != ::geteuid()) return "not the user's own file";
  if (opened.st_nlink > 1) return "a file with other names (hard links)";
  return nullptr;
}

}  // namespace

AppendOutcome AppendWhole(const std::filesystem::path& path, std::string_view bytes, std::uintmax_t rotateAt,
                          const std::filesystem::path& older) noexcept {
  // A few rounds: another program may move the file aside between this one's open and its lock.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Not blocking: a pipe without a reader would otherwise hold the program at the open. Not
    // following a link, neither to an existing file nor to create a dangling link's target.
    FileDescriptor file(::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0666));
    if (file.get() < 0) {
      const int error = errno;
      struct stat link {};
      if (error == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return Failed(ELOOP, "a symbolic link, not followed");
      return error == ENXIO ? Failed(EINVAL, "not a regular file") : Failed(error);
    }
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) return Failed(errno);
    if (const char* refusal = Refusal(opened)) return Failed(EPERM, refusal);
    // The lock orders whole appends, the move aside and the taking back of a short write among
    // every program that appends through here. A file system without locks still gets whole
    // lines from O_APPEND in the common case.
    while (::flock(file.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    // The name must still be this file itself, not a link put in its place meanwhile.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev)
      continue;  // moved aside by another program meanwhile: append to the new file instead
    struct stat now {};
    if (::fstat(file.get(), &now) != 0) return Failed(errno);
    const auto size = static_cast<std::uintmax_t>(now.st_size);
    if (size > 0 && size + bytes.size() > rotateAt) {
      // A rename moves the name itself: a link at `older` is replaced, never followed.
      if (::rename(path.c_str(), older.c_str()) != 0) {
        AppendOutcome out = Failed(errno);
        try {
          out.reason = "cannot move it aside to " + Utf8FromPath(older) + ": " + out.reason;
        } catch (...) {
        }
        return out;
      }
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

}  // namespace pmx::platform
