// The named guard: a Windows named mutex, or on Linux an flock that the kernel drops with the
// last descriptor of the holding process, so a killed holder never leaves a stale lock.
#include "platform/single_instance.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace pmx {
inline namespace platform {

#if defined(_WIN32)

void NamedGuard::Acquire(const std::string& name, const std::string&) {
  const int len = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(len > 0 ? len : 1), L'\0');
  if (len > 0) MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide.data(), len);
  handle_ = CreateMutexW(nullptr, TRUE, wide.c_str());
  alreadyExists_ = GetLastError() == ERROR_ALREADY_EXISTS;
}

NamedGuard::~NamedGuard() {
  if (handle_ != nullptr) {
    if (!alreadyExists_) ReleaseMutex(handle_);
    CloseHandle(handle_);
  }
}

std::string RuntimeFolder() { return {}; }

#else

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

#endif

NamedGuard::NamedGuard(const std::string& name) { Acquire(name, RuntimeFolder()); }
NamedGuard::NamedGuard(const std::string& name, const std::string& folder) { Acquire(name, folder); }

}  // namespace platform
}  // namespace pmx
