// Reading a file at any offset without a lock: pread on Linux, ReadFile at an offset on Windows.
#include "platform/read_only_file.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>

#include "platform/path.h"
#include "platform/wide_text.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/file_descriptor.h"
#endif

namespace pmx {
inline namespace platform {

namespace {
constexpr const char* kShorter = "the file is shorter than when it was opened";

ReadOnlyFileError NotARegularFile(const std::string& path, const char* what) {
  return ReadOnlyFileError("cannot open " + path, EINVAL,
                           std::string("it is ") + what + ", not a regular file");
}
}  // namespace

#ifdef _WIN32

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
  // Every kind of sharing: the analyzer may write, rename or delete its tables meanwhile.
  HANDLE file = CreateFileW(LongPath(PathFromUtf8(path)).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // A folder opens only with backup semantics; name it as what it is.
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(LongPath(PathFromUtf8(path)).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      throw NotARegularFile(path, "a folder");
    const int code = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
    throw ReadOnlyFileError("cannot open " + path, code, SystemErrorText(error));
  }
  if (const DWORD type = GetFileType(file); type != FILE_TYPE_DISK) {
    CloseHandle(file);
    throw NotARegularFile(path, type == FILE_TYPE_PIPE   ? "a FIFO"
                                : type == FILE_TYPE_CHAR ? "a device"
                                                         : "not a file");
  }
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) == 0) {
    const std::string reason = LastErrorText();
    CloseHandle(file);
    throw ReadOnlyFileError("cannot read " + path, EIO, reason);
  }
  handle_ = file;
  size_ = static_cast<std::uint64_t>(size.QuadPart);
}

ReadOnlyFile::~ReadOnlyFile() { CloseHandle(static_cast<HANDLE>(handle_)); }

std::size_t ReadOnlyFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> dst, std::string& why) const {
  std::size_t done = 0;
  while (done < dst.size()) {
    const std::uint64_t at = offset + done;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t left = dst.size() - done;
    const DWORD chunk = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
    DWORD got = 0;
    if (ReadFile(static_cast<HANDLE>(handle_), dst.data() + done, chunk, &got, &position) == 0) {
      const DWORD error = GetLastError();
      why = error == ERROR_HANDLE_EOF ? kShorter : SystemErrorText(error);
      return done;
    }
    if (got == 0) {
      why = kShorter;
      return done;
    }
    done += got;
  }
  return done;
}

#else

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
  FileDescriptor file;
  // Non-blocking, so a FIFO or a device given for a table cannot hold the open up; only a regular
  // file is read (below).
  do {
    file.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  } while (file.get() < 0 && errno == EINTR);
  if (file.get() < 0) {
    const int err = errno;
    throw ReadOnlyFileError("cannot open " + path, err, std::strerror(err));
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) {
    const int err = errno;
    throw ReadOnlyFileError("cannot read " + path, err, std::strerror(err));
  }
  if (!S_ISREG(st.st_mode)) {
    const char* what = S_ISDIR(st.st_mode)                          ? "a folder"
                       : S_ISFIFO(st.st_mode)                       ? "a FIFO"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                       : S_ISSOCK(st.st_mode)                       ? "a socket"
                                                                    : "not a file";
    throw NotARegularFile(path, what);
  }
  fd_ = file.Release();
  size_ = static_cast<std::uint64_t>(st.st_size);
}

ReadOnlyFile::~ReadOnlyFile() { ::close(fd_); }

std::size_t ReadOnlyFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> dst, std::string& why) const {
  std::size_t done = 0;
  while (done < dst.size()) {
    const ssize_t got = ::pread(fd_, dst.data() + done, dst.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      why = got == 0 ? kShorter : std::strerror(errno);
      return done;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

#endif

}  // namespace platform
}  // namespace pmx
