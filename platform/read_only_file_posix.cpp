// The POSIX form of the read-only file: open without blocking, fstat, pread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_descriptor.h"
#include "platform/read_only_file.h"
#include "platform/read_only_file_internal.h"

namespace pmx::platform {

using detail::kFileShorter;
using detail::NotARegularFile;

// Opens a path once, accepts it only when the opened descriptor turns out to be a regular file,
// and serves reads from that descriptor until destruction. ReadAt uses pread, which takes its own
// offset and leaves the file position alone, so reads may come in any order.
ReadOnlyFile::ReadOnlyFile(const std::string& path) {
  FileDescriptor file;
  // Non-blocking, so a FIFO or a device given for a table cannot hold the open up; only a regular
  // file is read (below).
  do {
    file.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  } while (file.get() < 0 && errno == EINTR);
  if (file.get() < 0) {
    // Saved first, because building the message may change errno.
    const int err = errno;
    throw ReadOnlyFileError("cannot open " + path, err, std::strerror(err));
  }
  struct stat st {};
  // Asks the descriptor, not the path, so the type and size belong to the file actually opened
  // even if the name now points elsewhere.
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
  // Ownership moves after the last check: a throwing constructor never reaches the destructor, so
  // the local holds the descriptor until here.
  fd_ = file.Release();
  size_ = static_cast<std::uint64_t>(st.st_size);
}

ReadOnlyFile::~ReadOnlyFile() { ::close(fd_); }

std::size_t ReadOnlyFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> dst, std::string& why) const {
  std::size_t done = 0;
  while (done < dst.size()) {
    const ssize_t got = ::pread(fd_, dst.data() + done, dst.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // Zero from pread means the end of the file; bytes read before that stay in dst and are
    // counted.
    if (got <= 0) {
      why = got == 0 ? kFileShorter : std::strerror(errno);
      return done;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace pmx::platform
