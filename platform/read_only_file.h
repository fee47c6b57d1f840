// A file opened only for reading, read at any offset, as the table reader reads the analyzer's
// database: no lock is taken and writers are not shut out (the analyzer may keep its tables open).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

namespace pmx::platform {

// A file that cannot be opened. what() is "cannot open <path>: <reason>" or "cannot read <path>:
// <reason>", where the reason is the system's ("No such file or directory") or, for what is not a
// regular file, "it is a folder, not a regular file" (a FIFO, a device, a socket).
class ReadOnlyFileError : public std::runtime_error {
 public:
  ReadOnlyFileError(const std::string& what, int error, std::string reason)
      : std::runtime_error(what + ": " + reason), error_(error), reason_(std::move(reason)) {}
  // The cause as an errno value: ENOENT when the file does not exist, EINVAL when it is not a
  // regular file, else the system's (EIO where the system's code has no errno value).
  int error() const { return error_; }
  const std::string& reason() const { return reason_; }

 private:
  int error_;
  std::string reason_;
};

class ReadOnlyFile {
 public:
  // Opens the file named by the UTF-8 path. Only a regular file is accepted.
  explicit ReadOnlyFile(const std::string& path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // The size when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads dst.size() bytes at `offset`; returns how many were read. Fewer means a failure, and
  // `why` then holds the reason ("the file is shorter than when it was opened" at its end).
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> dst, std::string& why) const;

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::uint64_t size_ = 0;
};

}  // namespace pmx::platform
