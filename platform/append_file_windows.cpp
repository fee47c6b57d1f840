// Whole appends to a shared text file, with a size limit that moves the file aside once: the
// Windows form.
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/append_file.h"
#include "platform/path.h"

namespace pmx::platform {

namespace {

// Turns a Windows error code into a failed outcome with an errno value, so callers compare the
// same numbers on every platform; a code outside the cases becomes EIO. A given reason replaces
// the system's text but not the number: ERROR_ACCESS_DENIED with "not a regular file" still
// reports EACCES.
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
  // Stays null when the system has no text for the code; the errno text then stands in, and
  // LocalFree accepts the null.
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  out.reason = text != nullptr ? text : std::strerror(out.error);
  LocalFree(text);
  // System messages end in a line break, which would split the one-line reason.
  while (!out.reason.empty() &&
         (out.reason.back() == '\n' || out.reason.back() == '\r' || out.reason.back() == ' '))
    out.reason.pop_back();
  return out;
}

// Owns one file handle and closes it on every way out of a round. It can't be copied, since two
// owners would close the same handle twice.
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
    // Delete sharing lets another program move the file aside while this one has it open. A
    // symbolic link or junction is opened as itself, never followed, and then refused below.
    Handle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return Failed(GetLastError());
    // Pipes and character devices open successfully too, so the kind is checked on the handle
    // before anything is written.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return Failed(ERROR_ACCESS_DENIED, "not a regular file");
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file.get(), &info) == 0) return Failed(GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      return Failed(ERROR_ACCESS_DENIED, "a symbolic link, not followed");
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return Failed(ERROR_ACCESS_DENIED, "not a regular file");
    if (info.nNumberOfLinks > 1) return Failed(ERROR_ACCESS_DENIED, "a file with other names (hard links)");
    // Offset zero with both length halves at their maximum covers the whole file. Without the
    // fail-immediately flag the call waits for another holder; if locking itself fails, the append
    // still goes on.
    OVERLAPPED whole{};
    const bool locked = LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
    // Asked for after the lock request, because this size decides the move and is also the length
    // restored after a failed write.
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file.get(), &size) == 0) return Failed(GetLastError());
    // With a limit of 1000, 990 bytes present and 20 to add, 1010 is over and the file moves. Only
    // the first round may move it, so the second appends whatever the size and the loop ends.
    if (attempt == 0 && size.QuadPart > 0 &&
        static_cast<std::uintmax_t>(size.QuadPart) + bytes.size() > rotateAt) {
      // A move takes the name itself: a link at `older` is replaced, never followed.
      if (MoveFileExW(path.c_str(), older.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        AppendOutcome out = Failed(GetLastError());
        // Building the longer reason may throw, which would end the program in a noexcept
        // function; on failure the plain system text stays.
        try {
          out.reason = "cannot move it aside to " + Utf8FromPath(older) + ": " + out.reason;
        } catch (...) {
        }
        return out;
      }
      continue;  // the lock goes with the handle; the next round begins the new file
    }
    LARGE_INTEGER zero{};
    // The handle was not opened in append mode and starts at offset zero, so writing without this
    // would overwrite the beginning.
    if (SetFilePointerEx(file.get(), zero, nullptr, FILE_END) == 0) return Failed(GetLastError());
    DWORD written = 0;
    const BOOL wrote =
        WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (wrote == 0 || written != bytes.size()) {
      // Saved before the calls below can replace the last error. A write that succeeds but is
      // short counts as a full disk.
      const DWORD code = wrote == 0 ? GetLastError() : ERROR_DISK_FULL;
      // SetEndOfFile cuts at the current position, so the pointer must first go back to the old
      // size.
      if (SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN) != 0) SetEndOfFile(file.get());
      return Failed(code);
    }
    if (locked) UnlockFileEx(file.get(), 0, MAXDWORD, MAXDWORD, &whole);
    return {};
  }
  return {};
}

}  // namespace pmx::platform
