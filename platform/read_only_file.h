// A file opened only for reading, read at any offset, as the table reader reads the analyzer's
// database: no lock is taken and writers are not shut out (the analyzer may keep its tables open).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace pmx {
inline namespace platform {

// A file that cannot be opened. what() is "cannot open <path>: <reason>", "cannot read <path>:
// <reason>" or "cannot open <path>: it is a folder, not a regular file" (a FIFO, a device, a
// socket).
class ReadOnlyFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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

}  // namespace platform
}  // namespace pmx
