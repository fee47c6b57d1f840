// Joining paths and replacing a file's contents through a temporary file in the same folder.
#include "platform/path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <utility>

#include "platform/file_descriptor.h"
#include "platform/read_only_file.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pmx {
inline namespace platform {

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

#ifdef _WIN32
namespace {

// The volume and the file index of a file or folder: its identity on Windows (the C runtime's
// stat leaves the index out, so the standard library's equivalent() depends on the spelling).
std::optional<std::pair<DWORD, ULONGLONG>> FileIdentity(const std::filesystem::path& path) {
  // No access asked for: only the attributes are read; everyone may go on reading and writing.
  HANDLE handle =
      CreateFileW(LongPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!ok) return std::nullopt;
  return std::make_pair(info.dwVolumeSerialNumber,
                        (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

}  // namespace

bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto first = FileIdentity(a);
  const auto second = FileIdentity(b);
  return first && second && *first == *second;
}
#else
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}
#endif

FileWriteError::FileWriteError(const std::filesystem::path& path, const std::string& reason)
    : std::runtime_error("cannot write '" + Utf8FromPath(path) + "': " + reason),
      path_(path),
      reason_(reason) {}

FileReadError::FileReadError(const std::filesystem::path& path, int error, const std::string& reason)
    : std::runtime_error("cannot read '" + Utf8FromPath(path) + "': " + reason),
      path_(path),
      error_(error),
      reason_(reason) {}

std::string ReadRegularFile(const std::filesystem::path& file) {
  std::optional<ReadOnlyFile> in;
  try {
    in.emplace(Utf8FromPath(file));
  } catch (const ReadOnlyFileError& e) {
    throw FileReadError(file, e.error(), e.error() == EINVAL ? "not a regular file" : e.reason());
  }
  std::string bytes(static_cast<std::size_t>(in->size()), '\0');
  std::string why;
  const std::span<std::uint8_t> all(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
  if (in->ReadAt(0, all, why) != bytes.size()) throw FileReadError(file, EIO, why);
  return bytes;
}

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

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The letter that ends a guarded temporary name: a hash (FNV-1a) of the rest of the name.
char CheckLetter(std::string_view rest) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : rest) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return kLetters[hash % (sizeof kLetters - 1)];
}

}  // namespace

std::string TemporaryName(const std::string& name, bool guarded) {
  static std::mt19937 generator{std::random_device{}()};
  static std::mutex mutex;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string suffix = ".tmp-";
  {
    const std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < 6; ++i) suffix += kLetters[pick(generator)];
  }
  std::string temporary = name.size() + 1 + suffix.size() <= 255 ? "." + name + suffix : suffix;
  if (guarded) temporary.back() = CheckLetter(std::string_view(temporary).substr(0, temporary.size() - 1));
  return temporary;
}

namespace {

// True for the names TemporaryName gives, and no others.
bool IsTemporaryName(const std::string& name) {
  constexpr std::size_t kSuffix = 11;  // ".tmp-XXXXXX"
  if (name.size() < kSuffix || name[0] != '.') return false;
  const std::string_view suffix = std::string_view(name).substr(name.size() - kSuffix);
  if (suffix.substr(0, 5) != ".tmp-") return false;
  for (char c : suffix.substr(5)) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letter) return false;
  }
  return true;
}

#ifndef _WIN32
// A guarded temporary name (TemporaryName with `guarded`); the name is one of TemporaryName's.
bool IsGuardedName(const std::string& name) {
  return name.back() == CheckLetter(std::string_view(name).substr(0, name.size() - 1));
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
#endif

// The first write into a folder in this run removes what killed runs left there.
void RemoveStaleTemporaryFilesOnce(const std::filesystem::path& folder) {
  static std::mutex mutex;
  static std::set<std::filesystem::path> done;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!done.insert(folder).second) return;
  }
  RemoveStaleTemporaryFiles(folder, std::chrono::hours(1));
}

}  // namespace

std::size_t RemoveStaleTemporaryFiles(const std::filesystem::path& folder,
                                      std::chrono::seconds olderThan) noexcept {
  std::size_t removed = 0;
  try {
    std::error_code ec;
    const auto cutoff = std::filesystem::file_time_type::clock::now() - olderThan;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = Utf8FromPath(it->path().filename());
      if (!IsTemporaryName(name)) continue;
      std::error_code entryError;
      if (!it->is_regular_file(entryError) || it->is_symlink(entryError)) continue;
#ifndef _WIN32
      // A guarded one goes as soon as its writer has ended, and never while it is at work.
      if (IsGuardedName(name)) {
        if (RemoveUnlocked(it->path())) ++removed;
        continue;
      }
#endif
      const auto written = it->last_write_time(entryError);
      if (entryError || written > cutoff) continue;
      if (std::filesystem::remove(it->path(), entryError)) ++removed;
    }
  } catch (...) {
  }
  return removed;
}

#ifdef _WIN32

namespace {

// Writes the bytes, flushed to the disk, into a new temporary file of the folder and returns its
// path. On failure nothing remains and FileWriteError names `target`.
std::filesystem::path WriteTemporary(const std::filesystem::path& folder, const std::filesystem::path& target,
                                     const std::string& name, std::string_view bytes) {
  std::filesystem::path temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = folder / PathFromUtf8(TemporaryName(name, false));
    file = CreateFileW(LongPath(temporary).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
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
    DeleteFileW(LongPath(temporary).c_str());
    throw FileWriteError(target, failure);
  }
  return temporary;
}

// Puts the complete temporary file in place under the target's name in one step. An earlier file
// is replaced by ReplaceFileW, which keeps its attributes and access rights; a new name, or a file
// system where that fails, takes MoveFileExW. Returns an empty text or the system's reason; the
// temporary file is gone either way.
std::string PutInPlace(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  const std::wstring from = LongPath(temporary);
  const std::wstring to = LongPath(target);
  if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES &&
      ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0)
    return {};
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
    return {};
  std::string failure = LastErrorText();
  DeleteFileW(from.c_str());
  return failure;
}

}  // namespace

std::filesystem::path WriteFileReplacing(const std::filesystem::path& folder, const std::string& name,
                                         std::string_view bytes) {
  const std::filesystem::path target = folder / PathFromUtf8(name);
  CheckPlainName(target, name);
  RemoveStaleTemporaryFilesOnce(folder);
  const std::filesystem::path temporary = WriteTemporary(folder, target, name, bytes);
  if (const std::string failure = PutInPlace(temporary, target); !failure.empty())
    throw FileWriteError(target, failure);
  return target;
}

// Windows has no flush of a whole volume for ordinary users: each staged file is flushed on its
// own and Commit only renames.
FileBatch::FileBatch(const std::filesystem::path& folder) : folder_(folder) {
  const DWORD attributes = GetFileAttributesW(LongPath(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    throw FileWriteError(folder, "not a folder");
  RemoveStaleTemporaryFilesOnce(folder);
}

FileBatch::~FileBatch() { Discard(); }

void FileBatch::Stage(const std::string& name, std::string_view bytes) {
  const std::filesystem::path target = folder_ / PathFromUtf8(name);
  CheckPlainName(target, name);
  for (const Entry& entry : staged_) {
    if (entry.name == name) throw FileWriteError(target, "already written in this batch");
  }
  const std::filesystem::path temporary = WriteTemporary(folder_, target, name, bytes);
  try {
    staged_.push_back({name, Utf8FromPath(temporary)});
  } catch (...) {
    DeleteFileW(LongPath(temporary).c_str());
    throw;
  }
}

std::vector<FileBatch::Outcome> FileBatch::Commit(Group group) const {
  std::vector<Outcome> outcomes;
  outcomes.reserve(group.entries_.size());
  for (const Entry& entry : group.entries_) {
    const std::filesystem::path target = folder_ / PathFromUtf8(entry.name);
    outcomes.push_back({target, PutInPlace(PathFromUtf8(entry.temporary), target)});
  }
  group.entries_.clear();
  return outcomes;
}

void FileBatch::DiscardEntries(std::vector<Entry>& entries) const {
  for (const Entry& entry : entries) DeleteFileW(LongPath(PathFromUtf8(entry.temporary)).c_str());
  entries.clear();
}

#else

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
  // One flush for the whole group: every staged file reaches the disk before any gets its name.
  const int flushError = ::syncfs(dirFd_) == 0 ? 0 : errno;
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

#endif

void FileBatch::Discard() { DiscardEntries(staged_); }

FileBatch::Group FileBatch::TakeStaged() {
  Group group;
  group.batch_ = this;
  group.entries_ = std::move(staged_);
  staged_.clear();
  return group;
}

FileBatch::Group::Group(Group&& other) noexcept
    : batch_(std::exchange(other.batch_, nullptr)), entries_(std::move(other.entries_)) {
  other.entries_.clear();
}

FileBatch::Group& FileBatch::Group::operator=(Group&& other) noexcept {
  if (this != &other) {
    if (batch_ != nullptr) batch_->DiscardEntries(entries_);
    batch_ = std::exchange(other.batch_, nullptr);
    entries_ = std::move(other.entries_);
    other.entries_.clear();
  }
  return *this;
}

FileBatch::Group::~Group() {
  if (batch_ != nullptr) batch_->DiscardEntries(entries_);
}

}  // namespace platform
}  // namespace pmx
