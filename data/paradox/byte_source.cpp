// Byte sources: a file opened read-only and read at offsets (the platform's ReadOnlyFile), or bytes
// in memory.
#include <cstring>
#include <filesystem>

#include "data/paradox/bytes.h"
#include "data/paradox/paradox.h"
#include "platform/path.h"
#include "platform/read_only_file.h"

namespace pmx::paradox {

// The message carries only file and fault; field and offset are kept apart. The base class is
// initialised first, so it reads the file name before that is moved into file_.
FormatError::FormatError(std::string file, std::string field, std::uint64_t offset, const std::string& fault)
    : std::runtime_error(file + ": " + fault),
      file_(std::move(file)),
      field_(std::move(field)),
      offset_(offset) {}

namespace detail {
std::string Hex(std::uint64_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  // Digits come out lowest first and are put in front: 0x812 yields 2, 1, 8. The loop runs at
  // least once, so zero gives "0x0".
  do {
    s.insert(s.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "0x" + s;
}
}  // namespace detail

namespace {

void CheckRange(const std::string& name, std::uint64_t size, std::uint64_t offset, std::size_t n) {
  // Written without offset + n, which could wrap around. The first test keeps the subtraction from
  // going below zero. With 100 bytes, 10 at offset 90 pass and 11 fail; an empty read at offset
  // 100 passes.
  if (offset > size || n > size - offset) {
    throw FormatError(name, "read", offset,
                      "read of " + std::to_string(n) + " bytes at offset " + detail::Hex(offset) +
                          " runs past the end of the file (" + std::to_string(size) + " bytes)");
  }
}

class FileSource final : public ByteSource {
 public:
  FileSource(const std::string& path, std::string name) : name_(std::move(name)), file_(path) {}

  const std::string& name() const override { return name_; }
  std::uint64_t size() const override { return file_.size(); }
  void Read(std::uint64_t offset, std::span<std::uint8_t> dst) const override {
    CheckRange(name_, file_.size(), offset, dst.size());
    std::string why;
    const std::size_t done = file_.ReadAt(offset, dst, why);
    // A read inside the known size can still come up short. The error names the first byte not
    // delivered: 100 bytes read from 0x1000 report 0x1064.
    if (done < dst.size()) {
      throw FormatError(name_, "read", offset + done,
                        "cannot read at offset " + detail::Hex(offset + done) + ": " + why);
    }
  }

 private:
  std::string name_;
  platform::ReadOnlyFile file_;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(std::string name, std::vector<std::uint8_t> bytes)
      : name_(std::move(name)), bytes_(std::move(bytes)) {}
  const std::string& name() const override { return name_; }
  std::uint64_t size() const override { return bytes_.size(); }
  void Read(std::uint64_t offset, std::span<std::uint8_t> dst) const override {
    CheckRange(name_, bytes_.size(), offset, dst.size());
    // memcpy needs valid pointers even for a length of zero, and an empty span or vector may have
    // none.
    if (!dst.empty()) std::memcpy(dst.data(), bytes_.data() + offset, dst.size());
  }

 private:
  std::string name_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<ByteSource> ByteSource::OpenFile(const std::string& path) {
  // Messages show only the file name, without its directories.
  std::string name = platform::Utf8FromPath(platform::PathFromUtf8(path).filename());
  // Read-only, no locks: the database belongs to the analyzer.
  try {
    // The name is copied, not moved, because the handler below still needs it.
    return std::make_unique<FileSource>(path, name);
  } catch (const platform::ReadOnlyFileError& error) {
    // Callers see one error type for opening and reading; npos stands in because no offset
    // applies.
    throw FormatError(name, "open", FormatError::npos, error.what());
  }
}

std::unique_ptr<ByteSource> ByteSource::FromMemory(std::string name, std::vector<std::uint8_t> bytes) {
  return std::make_unique<MemorySource>(std::move(name), std::move(bytes));
}

}  // namespace pmx::paradox
