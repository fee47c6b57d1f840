// An open POSIX file descriptor that is closed when its owner goes. Only the POSIX forms include
// this header.
#pragma once

#include <unistd.h>

namespace pmx::platform {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  // The descriptor, -1 when there is none.
  int get() const { return fd_; }
  // Closes the one held, if any, and holds `fd` instead.
  void Reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Gives the descriptor up to the caller without closing it.
  int Release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and returns close's result: a close can report a write that failed late (NFS,
  // quotas).
  int Close() noexcept {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

}  // namespace pmx::platform
