// Joining paths and replacing a file's contents through a temporary file in the same folder.
#include "platform/path.h"

#include <cerrno>
#include <cstring>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pmx::platform {

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += kPathSeparator;
  path += name;
  return path;
}

FileWriteError::FileWriteError(const std::filesystem::path& path, const std::string& reason)
    : std::runtime_error("cannot write '" + path.string() + "': " + reason), path_(path), reason_(reason) {}

namespace {

void CheckPlainName(const std::filesystem::path& target, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos
#ifdef _WIN32
      || name.find('\\') != std::string::npos
#endif
  ) {
    throw FileWriteError(target, "not a plain file name");
  }
}

// ".<name>.tmp-XXXXXX", or ".tmp-XXXXXX" when the long form would exceed a file name's 255 bytes.
std::string TemporaryName(const std::string& name) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string suffix = ".tmp-";
  for (int i = 0; i < 6; ++i) suffix += kLetters[pick(generator)];
  if (name.size() + 1 + suffix.size() <= 255) return "." + name + suffix;
  return suffix;
}

}  // namespace

#ifdef _WIN32

std::filesystem::path WriteFileReplacing(const std::filesystem::path& folder, const std::string& name,
                                         std::string_view bytes) {
  const std::filesystem::path target = folder / std::filesystem::u8path(name);
  CheckPlainName(target, name);
  auto reason = [] {
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, GetLastError(), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = text != nullptr ? text : "unknown error";
    LocalFree(text);
    return message;
  };
  std::filesystem::path temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = folder / std::filesystem::u8path(TemporaryName(name));
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) throw FileWriteError(target, reason());
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) != 0;
    done += written;
  }
  ok = ok && FlushFileBuffers(file) != 0;
  std::string failure = ok ? std::string() : reason();
  if (CloseHandle(file) == 0 && ok) ok = false, failure = reason();
  if (ok && MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    ok = false, failure = reason();
  }
  if (!ok) {
    DeleteFileW(temporary.c_str());
    throw FileWriteError(target, failure);
  }
  return target;
}

#else

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports the result; close can report a write that failed late (NFS, quotas).
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Removes the temporary file unless the rename has put it in place.
class TemporaryFile {
 public:
  TemporaryFile(int dirFd, std::string name) : dirFd_(dirFd), name_(std::move(name)) {}
  ~TemporaryFile() {
    if (!name_.empty()) ::unlinkat(dirFd_, name_.c_str(), 0);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& name() const { return name_; }
  void release() { name_.clear(); }

 private:
  int dirFd_;
  std::string name_;
};

}  // namespace

std::filesystem::path WriteFileReplacing(const std::filesystem::path& folder, const std::string& name,
                                         std::string_view bytes) {
  const std::filesystem::path target = folder / name;
  CheckPlainName(target, name);
  auto fail = [&target](int error) { throw FileWriteError(target, std::strerror(error)); };

  // Everything below is relative to the folder's descriptor, so nothing lands elsewhere even
  // when the folder is renamed meanwhile.
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) fail(errno);

  std::string temporaryName;
  FileDescriptor file;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryName = TemporaryName(name);
    const int fd = ::openat(dir.get(), temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file.reset(fd);
      break;
    }
    if (errno != EEXIST) fail(errno);
  }
  if (file.get() < 0) fail(EEXIST);
  TemporaryFile temporary(dir.get(), temporaryName);

  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(file.get(), data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::fsync(file.get()) != 0) fail(errno);
  if (file.close() != 0) fail(errno);
  if (::renameat(dir.get(), temporaryName.c_str(), dir.get(), name.c_str()) != 0) fail(errno);
  temporary.release();
  // Makes the rename itself durable; the file is complete either way, so a folder that cannot be
  // synchronised (some file systems refuse) is no failure.
  ::fsync(dir.get());
  return target;
}

#endif

}  // namespace pmx::platform
