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

namespace pmx::inline platform {

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += kPathSeparator;
  path += name;
  return path;
}

std::string NativePath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = kPathSeparator;
  }
  return out;
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  const std::u8string text(utf8.begin(), utf8.end());
  return std::filesystem::path(text);
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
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

namespace {

std::string LastErrorText() {
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, GetLastError(), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string message = text != nullptr ? text : "unknown error";
  LocalFree(text);
  return message;
}

// Writes the bytes, flushed to the disk, into a new temporary file of the folder and returns its
// path. On failure nothing remains and FileWriteError names `target`.
std::filesystem::path WriteTemporary(const std::filesystem::path& folder, const std::filesystem::path& target,
                                     const std::string& name, std::string_view bytes) {
  std::filesystem::path temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = folder / std::filesystem::u8path(TemporaryName(name));
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) throw FileWriteError(target, LastErrorText());
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) != 0;
    done += written;
  }
  ok = ok && FlushFileBuffers(file) != 0;
  std::string failure = ok ? std::string() : LastErrorText();
  if (CloseHandle(file) == 0 && ok) ok = false, failure = LastErrorText();
  if (!ok) {
    DeleteFileW(temporary.c_str());
    throw FileWriteError(target, failure);
  }
  return temporary;
}

}  // namespace

std::filesystem::path WriteFileReplacing(const std::filesystem::path& folder, const std::string& name,
                                         std::string_view bytes) {
  const std::filesystem::path target = folder / std::filesystem::u8path(name);
  CheckPlainName(target, name);
  const std::filesystem::path temporary = WriteTemporary(folder, target, name, bytes);
  if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
      0) {
    const std::string failure = LastErrorText();
    DeleteFileW(temporary.c_str());
    throw FileWriteError(target, failure);
  }
  return target;
}

// Windows has no flush of a whole volume for ordinary users: each staged file is flushed on its
// own and Commit only renames.
FileBatch::FileBatch(const std::filesystem::path& folder) : folder_(folder) {
  if (!std::filesystem::is_directory(folder)) throw FileWriteError(folder, "not a folder");
}

FileBatch::~FileBatch() { Discard(); }

void FileBatch::Stage(const std::string& name, std::string_view bytes) {
  const std::filesystem::path target = folder_ / std::filesystem::u8path(name);
  CheckPlainName(target, name);
  for (const Entry& entry : staged_) {
    if (entry.name == name) throw FileWriteError(target, "already written in this batch");
  }
  const std::filesystem::path temporary = WriteTemporary(folder_, target, name, bytes);
  staged_.push_back({name, temporary.u8string()});
}

std::vector<FileBatch::Outcome> FileBatch::Commit() {
  std::vector<Outcome> outcomes;
  for (const Entry& entry : staged_) {
    const std::filesystem::path target = folder_ / std::filesystem::u8path(entry.name);
    const std::filesystem::path temporary = std::filesystem::u8path(entry.temporary);
    Outcome outcome{target, {}};
    if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
        0) {
      outcome.error = LastErrorText();
      DeleteFileW(temporary.c_str());
    }
    outcomes.push_back(std::move(outcome));
  }
  staged_.clear();
  return outcomes;
}

void FileBatch::Discard() {
  for (const Entry& entry : staged_) DeleteFileW(std::filesystem::u8path(entry.temporary).c_str());
  staged_.clear();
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

namespace {

// Writes the bytes into a new temporary file of the folder open as dirFd and returns its name;
// with `flush` the data reaches the disk before this returns. On failure nothing remains and
// FileWriteError names `target`.
std::string WriteTemporary(int dirFd, const std::filesystem::path& target, const std::string& name,
                           std::string_view bytes, bool flush) {
  auto fail = [&target](int error) { throw FileWriteError(target, std::strerror(error)); };
  std::string temporaryName;
  FileDescriptor file;
  for (int attempt = 0; attempt < 100 && file.get() < 0; ++attempt) {
    temporaryName = TemporaryName(name);
    file.reset(::openat(dirFd, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0 && errno != EEXIST) fail(errno);
  }
  if (file.get() < 0) fail(EEXIST);
  TemporaryFile temporary(dirFd, temporaryName);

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
  if (flush && ::fsync(file.get()) != 0) fail(errno);
  if (file.close() != 0) fail(errno);
  temporary.release();
  return temporaryName;
}

int OpenFolder(const std::filesystem::path& folder, const std::filesystem::path& target) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw FileWriteError(target, std::strerror(errno));
  return fd;
}

}  // namespace

std::filesystem::path WriteFileReplacing(const std::filesystem::path& folder, const std::string& name,
                                         std::string_view bytes) {
  const std::filesystem::path target = folder / name;
  CheckPlainName(target, name);
  // Everything below is relative to the folder's descriptor, so nothing lands elsewhere even
  // when the folder is renamed meanwhile.
  FileDescriptor dir(OpenFolder(folder, target));
  const std::string temporaryName = WriteTemporary(dir.get(), target, name, bytes, true);
  if (::renameat(dir.get(), temporaryName.c_str(), dir.get(), name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(dir.get(), temporaryName.c_str(), 0);
    throw FileWriteError(target, std::strerror(error));
  }
  // Makes the rename itself durable; the file is complete either way, so a folder that cannot be
  // synchronised (some file systems refuse) is no failure.
  ::fsync(dir.get());
  return target;
}

FileBatch::FileBatch(const std::filesystem::path& folder)
    : folder_(folder), dirFd_(OpenFolder(folder, folder)) {}

FileBatch::~FileBatch() {
  Discard();
  ::close(dirFd_);
}

void FileBatch::Stage(const std::string& name, std::string_view bytes) {
  const std::filesystem::path target = folder_ / name;
  CheckPlainName(target, name);
  for (const Entry& entry : staged_) {
    if (entry.name == name) throw FileWriteError(target, "already written in this batch");
  }
  const std::string temporaryName = WriteTemporary(dirFd_, target, name, bytes, false);
  try {
    staged_.push_back({name, temporaryName});
  } catch (...) {
    ::unlinkat(dirFd_, temporaryName.c_str(), 0);
    throw;
  }
}

std::vector<FileBatch::Outcome> FileBatch::Commit() {
  std::vector<Outcome> outcomes;
  outcomes.reserve(staged_.size());
  // One flush for the whole group: every staged file reaches the disk before any is renamed.
  const int flushError = ::syncfs(dirFd_) == 0 ? 0 : errno;
  for (const Entry& entry : staged_) {
    Outcome outcome{folder_ / entry.name, {}};
    int error = flushError;
    if (error == 0 && ::renameat(dirFd_, entry.temporary.c_str(), dirFd_, entry.name.c_str()) != 0)
      error = errno;
    if (error != 0) {
      ::unlinkat(dirFd_, entry.temporary.c_str(), 0);
      outcome.error = std::strerror(error);
    }
    outcomes.push_back(std::move(outcome));
  }
  staged_.clear();
  ::fsync(dirFd_);
  return outcomes;
}

void FileBatch::Discard() {
  for (const Entry& entry : staged_) ::unlinkat(dirFd_, entry.temporary.c_str(), 0);
  staged_.clear();
}

#endif

}  // namespace pmx::inline platform
