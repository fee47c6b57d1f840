// The POSIX form of the named guard: an flock that the kernel drops with the last descriptor of
// the holding process, so a killed holder never leaves a stale lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/single_instance.h"

namespace pmx::platform {

std::string RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
    return runtime;
  const std::string folder = "/tmp/pmx-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

void NamedGuard::Acquire(const std::string& name, const std::string& folder) {
  lockPath_ = folder + "/" + name + ".lock";
  // O_CLOEXEC: a program started from here (a PDF viewer, a file manager) must not inherit the
  // descriptor, or the lock would outlive this process.
  fd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;  // cannot create it at all: treated as not held
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    alreadyExists_ = errno == EWOULDBLOCK;
    ::close(fd_);
    fd_ = -1;
  }
}

NamedGuard::~NamedGuard() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor drops the lock
}

}  // namespace pmx::platform
