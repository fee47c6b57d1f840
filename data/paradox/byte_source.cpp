// Byte sources: a file opened read-only and read with pread, or bytes in memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "data/paradox/bytes.h"
#include "data/paradox/paradox.h"

namespace pmx::paradox {

FormatError::FormatError(std::string file, std::string field, std::uint64_t offset, const std::string& fault)
    : std::runtime_error(file + ": " + fault),
      file_(std::move(file)),
      field_(std::move(field)),
      offset_(offset) {}

namespace detail {
std::string hex(std::uint64_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  do {
    s.insert(s.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "0x" + s;
}
}  // namespace detail

namespace {

void checkRange(const std::string& name, std::uint64_t size, std::uint64_t offset, std::size_t n) {
  if (offset > size || n > size - offset) {
    throw FormatError(name, "read", offset,
                      "read of " + std::to_string(n) + " bytes at offset " + detail::hex(offset) +
                          " runs past the end of the file (" + std::to_string(size) + " bytes)");
  }
}

class FileSource final : public ByteSource {
 public:
  FileSource(std::string path, std::string name, int fd, std::uint64_t size)
      : path_(std::move(path)), name_(std::move(name)), fd_(fd), size_(size) {}
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override { ::close(fd_); }

  const std::string& name() const override { return name_; }
  std::uint64_t size() const override { return size_; }
  void read(std::uint64_t offset, std::span<std::uint8_t> dst) const override {
    checkRange(name_, size_, offset, dst.size());
    std::size_t done = 0;
    while (done < dst.size()) {
      const ssize_t got =
          ::pread(fd_, dst.data() + done, dst.size() - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        const std::string why =
            got == 0 ? "the file is shorter than when it was opened" : std::strerror(errno);
        throw FormatError(name_, "read", offset + done,
                          "cannot read at offset " + detail::hex(offset + done) + ": " + why);
      }
      done += static_cast<std::size_t>(got);
    }
  }

 private:
  std::string path_;
  std::string name_;
  int fd_;
  std::uint64_t size_;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(std::string name, std::vector<std::uint8_t> bytes)
      : name_(std::move(name)), bytes_(std::move(bytes)) {}
  const std::string& name() const override { return name_; }
  std::uint64_t size() const override { return bytes_.size(); }
  void read(std::uint64_t offset, std::span<std::uint8_t> dst) const override {
    checkRange(name_, bytes_.size(), offset, dst.size());
    if (!dst.empty()) std::memcpy(dst.data(), bytes_.data() + offset, dst.size());
  }

 private:
  std::string name_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<ByteSource> ByteSource::openFile(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  // Read-only, no locks: the database belongs to the analyzer. Non-blocking, so a FIFO or a
  // device given for a table cannot hold the open up; only a regular file is read (below).
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    throw FormatError(name, "open", FormatError::npos, "cannot open " + path + ": " + std::strerror(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw FormatError(name, "open", FormatError::npos, "cannot read " + path + ": " + std::strerror(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    const char* what = S_ISDIR(st.st_mode)                          ? "a folder"
                       : S_ISFIFO(st.st_mode)                       ? "a FIFO"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                       : S_ISSOCK(st.st_mode)                       ? "a socket"
                                                                    : "not a file";
    throw FormatError(name, "open", FormatError::npos,
                      "cannot open " + path + ": it is " + what + ", not a regular file");
  }
  return std::make_unique<FileSource>(path, std::move(name), fd, static_cast<std::uint64_t>(st.st_size));
}

std::unique_ptr<ByteSource> ByteSource::fromMemory(std::string name, std::vector<std::uint8_t> bytes) {
  return std::make_unique<MemorySource>(std::move(name), std::move(bytes));
}

}  // namespace pmx::paradox
