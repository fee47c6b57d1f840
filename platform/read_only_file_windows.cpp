// The Windows form of the read-only file: CreateFileW with every kind of sharing and ReadFile at
// an offset.
#include <windows.h>

#include <cerrno>

#include "platform/path.h"
#include "platform/read_only_file.h"
#include "platform/read_only_file_internal.h"
#include "platform/wide_text.h"

namespace pmx::platform {

using detail::kFileShorter;
using detail::NotARegularFile;

// Opens a file by path, rejects what is not a disk file, and serves reads at explicit offsets from
// one handle until destruction. The constructor holds a raw handle, so its failure paths close it
// themselves; ReadAt loops until the span is full or a read fails.
ReadOnlyFile::ReadOnlyFile(const std::string& path) {
  // Every kind of sharing: the analyzer may write, rename or delete its tables meanwhile.
  HANDLE file = CreateFileW(LongPath(PathFromUtf8(path)).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // A folder opens only with backup semantics; name it as what it is.
    const DWORD error = GetLastError();
    // The open's error code was taken beforehand, because this call may overwrite it.
    const DWORD attributes = GetFileAttributesW(LongPath(PathFromUtf8(path)).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      throw NotARegularFile(path, "a folder");
    // A missing file and a missing folder on the way both become ENOENT; other codes become EIO,
    // with the system's text still telling them apart.
    const int code = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
    throw ReadOnlyFileError("cannot open " + path, code, SystemErrorText(error));
  }
  if (const DWORD type = GetFileType(file); type != FILE_TYPE_DISK) {
    // The destructor does not run when the constructor throws, so the handle has to be closed
    // here.
    CloseHandle(file);
    throw NotARegularFile(path, type == FILE_TYPE_PIPE   ? "a FIFO"
                                : type == FILE_TYPE_CHAR ? "a device"
                                                         : "not a file");
  }
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) == 0) {
    // The text is fetched before CloseHandle, which could replace the last error.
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
    // The 64-bit offset travels as two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t left = dst.size() - done;
    // ReadFile counts in a DWORD, so one call asks for at most 1 GiB; a 3 GiB span takes at least
    // three passes.
    const DWORD chunk = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
    DWORD got = 0;
    if (ReadFile(static_cast<HANDLE>(handle_), dst.data() + done, chunk, &got, &position) == 0) {
      const DWORD error = GetLastError();
      // With an explicit offset, reading at or past the end is reported as a failure with this
      // code.
      why = error == ERROR_HANDLE_EOF ? kFileShorter : SystemErrorText(error);
      return done;
    }
    // A successful read of nothing also counts as the end; without this exit the loop would repeat
    // forever.
    if (got == 0) {
      why = kFileShorter;
      return done;
    }
    done += got;
  }
  return done;
}

}  // namespace pmx::platform
