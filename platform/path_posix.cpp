// The POSIX form of replacing a file's contents: an unnamed (O_TMPFILE) or locked temporary file,
// named in place by a link or a rename, the folder flushed whole at a batch's commit.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/path.h"
#include "platform/path_internal.h"

namespace pmx::platform {

using detail::CheckPlainName;
using detail::RemoveStaleTemporaryFilesOnce;

bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

namespace {

// A guarded temporary name (TemporaryName with `guarded`); the name is one of TemporaryName's.
bool IsGuardedName(const std::string& name) {
  return name.back() == detail::CheckLetter(std::string_view(name).substr(0, name.size() - 1));
}

// Removes the guarded temporary file at `path` when no writer holds its lock: the lock, taken
// here, shows that its writer has ended without giving it its final name or removing it. The
// name must still be the locked file's (a writer that has just put it in place has let the lock
// go). A file whose lock is held, or that cannot be opened or locked, stays.
bool RemoveUnlocked(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return false;
  struct stat opened {};
  struct stat named {};
  if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;
  if (::lstat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
    return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace

namespace detail {

std::optional<bool> RemoveGuardedTemporary(const std::filesystem::path& path, const std::string& name) {
  if (!IsGuardedName(name)) return std::nullopt;
  return RemoveUnlocked(path);
}

}  // namespace detail

namespace {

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
  // The file has been put in place: nothing to remove.
  void Keep() { name_.clear(); }

 private:
  int dirFd_;
  std::string name_;
};

// Returns 0 or the system's error number.
int WriteBytes(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return 0;
}

// A new file of the folder that has no name yet (O_TMPFILE): a program killed before the file
// gets its name leaves nothing behind. -1 where the file system or the system has no such files;
// the caller then takes a named temporary file, which reports any real failure (no space, no
// rights) itself.
int OpenUnnamed(int dirFd) {
  // Naming the file goes through its /proc entry (a link by descriptor needs a privilege).
  static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
  if (!procFds) return -1;
  return ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// Takes the lock that guards a temporary file (held until every descriptor of this opening is
// closed); false where the file system has no such locks.
bool Guard(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// True when `name` in the folder is the file open as `fd`.
bool NamesFile(int dirFd, const std::string& name, int fd) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// Gives the unnamed file open as `fd` the name `name`, replacing a file of that name in one
// step. Returns 0 or the system's error number.
int NameUnnamed(int fd, int dirFd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != EEXIST) return errno;
  // An earlier file of that name: a temporary name first, then one rename over it. Only a kill
  // between the two leaves a temporary file: a guarded one (the file is locked before it has a
  // name, until its descriptor closes), which the next run removes.
  const bool guarded = Guard(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = TemporaryName(name, guarded);
    if (::linkat(AT_FDCWD, self.c_str(), dirFd, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (::renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0) {
      const int error = errno;
      ::unlinkat(dirFd, temporary.c_str(), 0);
      return error;
    }
    return 0;
  }
  return EEXIST;
}

// A new temporary file of the folder for `name`, open for writing, its name in `temporaryName`;
// -1 with errno on failure. With `guard` a guarded one where the file system has locks: locked,
// and still under its name once locked (another run's clean-up may take an unlocked one away).
int CreateTemporary(int dirFd, const std::string& name, bool guard, std::string& temporaryName) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryName = TemporaryName(name, guard);
    FileDescriptor file(
        ::openat(dirFd, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (!guard) return file.Release();
    if (!Guard(file.get())) {
      // No locks here: a name that only its age lets a later run remove.
      ::unlinkat(dirFd, temporaryName.c_str(), 0);
      guard = false;
      continue;
    }
    if (NamesFile(dirFd, temporaryName, file.get())) return file.Release();
  }
  errno = EEXIST;
  return -1;
}

// Writes the bytes into a new temporary file of the folder open as dirFd and returns its name;
// with `flush` the data reaches the disk before this returns. With `held` the file is a guarded
// one and stays open (and locked) as *held, for the caller to close once it has put the file in
// place or removed it; else it is closed. On failure nothing remains and FileWriteError names
// `target`.
std::string WriteTemporary(int dirFd, const std::filesystem::path& target, const std::string& name,
                           std::string_view bytes, bool flush, int* held = nullptr) {
  std::string temporaryName;
  FileDescriptor file(CreateTemporary(dirFd, name, held != nullptr, temporaryName));
  if (file.get() < 0) throw FileWriteError(target, std::strerror(errno));
  TemporaryFile temporary(dirFd, temporaryName);
  if (const int error = WriteBytes(file.get(), bytes); error != 0)
    throw FileWriteError(target, std::strerror(error));
  if (flush && ::fsync(file.get()) != 0) throw FileWriteError(target, std::strerror(errno));
  if (held != nullptr) {
    *held = file.Release();
  } else if (file.Close() != 0) {
    throw FileWriteError(target, std::strerror(errno));
  }
  temporary.Keep();
  return temporaryName;
}

// Writes the bytes into a new unnamed file of the folder and returns it open; -1 where unnamed
// files cannot be made there. On a failure after the file was made, FileWriteError names `target`
// (the file vanishes with its descriptor).
int WriteUnnamed(int dirFd, const std::filesystem::path& target, std::string_view bytes, bool flush) {
  FileDescriptor file(OpenUnnamed(dirFd));
  if (file.get() < 0) return -1;
  int error = WriteBytes(file.get(), bytes);
  if (error == 0 && flush && ::fsync(file.get()) != 0) error = errno;
  if (error != 0) throw FileWriteError(target, std::strerror(error));
  return file.Release();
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
  RemoveStaleTemporaryFilesOnce(folder);
  if (FileDescriptor unnamed(WriteUnnamed(dir.get(), target, bytes, true)); unnamed.get() >= 0) {
    if (const int error = NameUnnamed(unnamed.get(), dir.get(), name); error != 0)
      throw FileWriteError(target, std::strerror(error));
  } else {
    int held = -1;
    const std::string temporaryName = WriteTemporary(dir.get(), target, name, bytes, true, &held);
    const FileDescriptor guard(held);  // released once the file is in place or gone
    if (::renameat(dir.get(), temporaryName.c_str(), dir.get(), name.c_str()) != 0) {
      const int error = errno;
      ::unlinkat(dir.get(), temporaryName.c_str(), 0);
      throw FileWriteError(target, std::strerror(error));
    }
  }
  // Makes the new name itself durable; the file is complete either way, so a folder that cannot
  // be synchronised (some file systems refuse) is no failure.
  ::fsync(dir.get());
  return target;
}

FileBatch::FileBatch(const std::filesystem::path& folder)
    : folder_(folder), dirFd_(OpenFolder(folder, folder)) {
  RemoveStaleTemporaryFilesOnce(folder);
}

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
  // An unnamed file where the file system has them (nothing to leave behind if the run is
  // killed before Commit), else a guarded temporary file (which the next run removes).
  // Each of them holds a descriptor until Commit; past a few hundred, unguarded named ones spare
  // the program's descriptor limit (a later run removes those by their age).
  constexpr std::size_t kHeldMax = 256;
  const auto heldCount =
      std::count_if(staged_.begin(), staged_.end(), [](const Entry& entry) { return entry.fd >= 0; });
  const bool room = static_cast<std::size_t>(heldCount) < kHeldMax;
  FileDescriptor held(room ? WriteUnnamed(dirFd_, target, bytes, false) : -1);
  std::string temporaryName;
  if (held.get() < 0) {
    int guard = -1;
    temporaryName = WriteTemporary(dirFd_, target, name, bytes, false, room ? &guard : nullptr);
    held.Reset(guard);
  }
  try {
    staged_.push_back({name, temporaryName, held.get()});
    held.Release();
  } catch (...) {
    if (!temporaryName.empty()) ::unlinkat(dirFd_, temporaryName.c_str(), 0);
    throw;
  }
}

std::vector<FileBatch::Outcome> FileBatch::Commit(Group group) const {
  std::vector<Outcome> outcomes;
  outcomes.reserve(group.entries_.size());
  // One flush for the whole group: every staged file reaches the disk before any gets its name. A
  // group of one open file (a single data set) flushes that file alone, not the file system.
  const bool alone = group.entries_.size() == 1 && group.entries_.front().fd >= 0;
  const int flushError = (alone ? ::fsync(group.entries_.front().fd) : ::syncfs(dirFd_)) == 0 ? 0 : errno;
  for (Entry& entry : group.entries_) {
    Outcome outcome{folder_ / entry.name, {}};
    int error = flushError;
    if (entry.temporary.empty()) {
      if (error == 0) error = NameUnnamed(entry.fd, dirFd_, entry.name);
    } else {
      if (error == 0 && ::renameat(dirFd_, entry.temporary.c_str(), dirFd_, entry.name.c_str()) != 0)
        error = errno;
      if (error != 0) ::unlinkat(dirFd_, entry.temporary.c_str(), 0);
    }
    if (entry.fd >= 0) ::close(entry.fd);  // a guarded temporary's lock goes once it is in place or gone
    entry.fd = -1;
    if (error != 0) outcome.error = std::strerror(error);
    outcomes.push_back(std::move(outcome));
  }
  group.entries_.clear();
  ::fsync(dirFd_);
  return outcomes;
}

void FileBatch::DiscardEntries(std::vector<Entry>& entries) const {
  for (const Entry& entry : entries) {
    if (!entry.temporary.empty()) ::unlinkat(dirFd_, entry.temporary.c_str(), 0);
    if (entry.fd >= 0) ::close(entry.fd);
  }
  entries.clear();
}

}  // namespace pmx::platform
