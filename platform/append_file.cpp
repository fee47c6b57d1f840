// Whole appends to a shared text file, with a size limit that moves the file aside once.
#include "platform/append_file.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pmx::inline platform {

#ifdef _WIN32

namespace {

AppendOutcome Failed(DWORD code, const char* reason = nullptr) {
  AppendOutcome out;
  out.ok = false;
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      out.error = ENOSPC;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      out.error = EACCES;
      break;
    case ERROR_WRITE_PROTECT:
      out.error = EROFS;
      break;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
      out.error = ENOENT;
      break;
    default:
      out.error = EIO;
  }
  if (reason != nullptr) {
    out.reason = reason;
    return out;
  }
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  out.reason = text != nullptr ? text : std::strerror(out.error);
  LocalFree(text);
  while (!out.reason.empty() &&
         (out.reason.back() == '\n' || out.reason.back() == '\r' || out.reason.back() == ' '))
    out.reason.pop_back();
  return out;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace

AppendOutcome AppendWhole(const std::filesystem::path& path, std::string_view bytes, std::uintmax_t rotateAt,
                          const std::filesystem::path& older) noexcept {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Delete sharing lets another program move the file aside while this one has it open.
    Handle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return Failed(GetLastError());
    const DWORD type = GetFileType(file.get());
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR)
      return Failed(ERROR_ACCESS_DENIED, "not a regular file");
    OVERLAPPED whole{};
    const bool locked = type == FILE_TYPE_DISK &&
                        LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
    LARGE_INTEGER size{};
    if (type == FILE_TYPE_DISK) {
      if (GetFileSizeEx(file.get(), &size) == 0) return Failed(GetLastError());
      if (attempt == 0 && size.QuadPart > 0 &&
          static_cast<std::uintmax_t>(size.QuadPart) + bytes.size() > rotateAt) {
        if (MoveFileExW(path.c_str(), older.c_str(), MOVEFILE_REPLACE_EXISTING) == 0)
          return Failed(GetLastError());
        continue;  // the lock goes with the handle; the next round begins the new file
      }
      LARGE_INTEGER zero{};
      if (SetFilePointerEx(file.get(), zero, nullptr, FILE_END) == 0) return Failed(GetLastError());
    }
    DWORD written = 0;
    const BOOL wrote =
        WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (wrote == 0 || written != bytes.size()) {
      const DWORD code = wrote == 0 ? GetLastError() : ERROR_DISK_FULL;
      if (type == FILE_TYPE_DISK && SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN) != 0)
        SetEndOfFile(file.get());
      return Failed(code);
    }
    if (locked) UnlockFileEx(file.get(), 0, MAXDWORD, MAXDWORD, &whole);
    return {};
  }
  return {};
}

#else

namespace {

AppendOutcome Failed(int error, const char* reason = nullptr) {
  AppendOutcome out;
  out.ok = false;
  out.error = error;
  out.reason = reason != nullptr ? reason : std::strerror(error);
  return out;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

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

}  // namespace

AppendOutcome AppendWhole(const std::filesystem::path& path, std::string_view bytes, std::uintmax_t rotateAt,
                          const std::filesystem::path& older) noexcept {
  // A few rounds: another program may move the file aside between this one's open and its lock.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Not blocking: a pipe without a reader would otherwise hold the program at the open.
    Descriptor file(
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (file.get() < 0) return errno == ENXIO ? Failed(EINVAL, "not a regular file") : Failed(errno);
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) return Failed(errno);
    if (S_ISCHR(opened.st_mode)) {
      ::fcntl(file.get(), F_SETFL, O_WRONLY | O_APPEND);
      const int error = WriteAll(file.get(), bytes);
      return error == 0 ? AppendOutcome{} : Failed(error);
    }
    if (!S_ISREG(opened.st_mode)) return Failed(EINVAL, "not a regular file");
    // The lock orders whole appends, the move aside and the taking back of a short write among
    // every program that appends through here. A file system without locks still gets whole
    // lines from O_APPEND in the common case.
    while (::flock(file.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev)
      continue;  // moved aside by another program meanwhile: append to the new file instead
    struct stat now {};
    if (::fstat(file.get(), &now) != 0) return Failed(errno);
    const auto size = static_cast<std::uintmax_t>(now.st_size);
    if (size > 0 && size + bytes.size() > rotateAt) {
      if (::rename(path.c_str(), older.c_str()) != 0) return Failed(errno);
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

#endif

}  // namespace pmx::inline platform
