// Joining paths and replacing a file's contents through a temporary file in the same folder: what
// the two forms share (path_posix.cpp: unnamed and locked temporary files, a folder flushed whole;
// path_windows.cpp: each file flushed on its own).
#include "platform/path.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <utility>

#include "platform/path_internal.h"
#include "platform/read_only_file.h"

namespace pmx::platform {

// The separator is added even when the folder is empty: "" and "a" give "/a" on Linux, a path from
// the root and not one relative to the current folder.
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
    : std::runtime_error("cannot write '" + Utf8FromPath(path) + "': " + reason),
      path_(path),
      reason_(reason) {}

FileReadError::FileReadError(const std::filesystem::path& path, int error, const std::string& reason)
    : std::runtime_error("cannot read '" + Utf8FromPath(path) + "': " + reason),
      path_(path),
      error_(error),
      reason_(reason) {}

std::string ReadRegularFile(const std::filesystem::path& file) {
  // Optional so that only the opening sits inside the try, while the open file stays usable after
  // it.
  std::optional<ReadOnlyFile> in;
  try {
    in.emplace(Utf8FromPath(file));
  } catch (const ReadOnlyFileError& e) {
    // EINVAL gets the fixed text that the header promises; for other errors the reader's own
    // reason is passed on.
    throw FileReadError(file, e.error(), e.error() == EINVAL ? "not a regular file" : e.reason());
  }
  std::string bytes(static_cast<std::size_t>(in->size()), '\0');
  std::string why;
  const std::span<std::uint8_t> all(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
  // The string was sized from the file's size beforehand, so a shorter read would leave zero bytes
  // at its end; it is reported as EIO instead of being returned.
  if (in->ReadAt(0, all, why) != bytes.size()) throw FileReadError(file, EIO, why);
  return bytes;
}

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

namespace detail {

void CheckPlainName(const std::filesystem::path& target, const std::string& name) {
  // "/" is tested beside kPathSeparator because Windows accepts both as separators; on Linux the
  // two tests are the same.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find(kPathSeparator) != std::string::npos || name.find('\0') != std::string::npos) {
    throw FileWriteError(target, "not a plain file name");
  }
}

// The letter that ends a guarded temporary name: a hash (FNV-1a) of the rest of the name.
char CheckLetter(std::string_view rest) {
  // The result must be the same in every run, since a later run recomputes it to recognise a
  // guarded name. Changing the constants or the order of kLetters would make files left by earlier
  // runs look unguarded.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : rest) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return kLetters[hash % (sizeof kLetters - 1)];
}

// The first write into a folder in this run removes what killed runs left there.
void RemoveStaleTemporaryFilesOnce(const std::filesystem::path& folder) {
  static std::mutex mutex;
  static std::set<std::filesystem::path> done;
  {
    // The lock covers only the set, not the slow folder scan. The folder is marked before it is
    // scanned, so another thread may go on while the scan still runs, and a scan that fails is not
    // repeated in this run.
    const std::lock_guard<std::mutex> lock(mutex);
    if (!done.insert(folder).second) return;
  }
  RemoveStaleTemporaryFiles(folder, std::chrono::hours(1));
}

}  // namespace detail

std::string TemporaryName(const std::string& name, bool guarded) {
  static std::mt19937 generator{std::random_device{}()};
  static std::mutex mutex;
  // Both bounds are inclusive: the array holds 62 characters and a NUL, so sizeof - 2 is 61, the
  // index of the last character.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string suffix = ".tmp-";
  {
    const std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < 6; ++i) suffix += kLetters[pick(generator)];
  }
  // The suffix is 11 bytes, so a name of 243 bytes still gets the long form (243 + 1 + 11 = 255)
  // and one of 244 gets the suffix alone.
  std::string temporary = name.size() + 1 + suffix.size() <= 255 ? "." + name + suffix : suffix;
  if (guarded)
    temporary.back() = detail::CheckLetter(std::string_view(temporary).substr(0, temporary.size() - 1));
  return temporary;
}

namespace {

// True for the names TemporaryName gives, and no others.
bool IsTemporaryName(const std::string& name) {
  constexpr std::size_t kSuffix = 11;  // ".tmp-XXXXXX"
  // The length test comes first: a shorter name would make the subtraction below wrap around.
  if (name.size() < kSuffix || name[0] != '.') return false;
  const std::string_view suffix = std::string_view(name).substr(name.size() - kSuffix);
  if (suffix.substr(0, 5) != ".tmp-") return false;
  for (char c : suffix.substr(5)) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letter) return false;
  }
  return true;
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
      // is_regular_file follows links, so a link to a regular file passes it; the second test
      // leaves such links alone.
      if (!it->is_regular_file(entryError) || it->is_symlink(entryError)) continue;
      // A guarded one goes as soon as its writer has ended, and never while it is at work.
      if (const std::optional<bool> gone = detail::RemoveGuardedTemporary(it->path(), name)) {
        if (*gone) ++removed;
        continue;
      }
      const auto written = it->last_write_time(entryError);
      // With an hour, a file written 59 minutes ago stays and one written 61 minutes ago goes. A
      // file whose time cannot be read stays too.
      if (entryError || written > cutoff) continue;
      if (std::filesystem::remove(it->path(), entryError)) ++removed;
    }
  } catch (...) {
  }
  return removed;
}

void FileBatch::Discard() { DiscardEntries(staged_); }

FileBatch::Group FileBatch::TakeStaged() {
  Group group;
  group.batch_ = this;
  group.entries_ = std::move(staged_);
  // A moved-from vector has no guaranteed contents; clearing it ensures that no entry belongs to
  // both the batch and the group.
  staged_.clear();
  return group;
}

FileBatch::Group::Group(Group&& other) noexcept
    : batch_(std::exchange(other.batch_, nullptr)), entries_(std::move(other.entries_)) {
  other.entries_.clear();
}

FileBatch::Group& FileBatch::Group::operator=(Group&& other) noexcept {
  if (this != &other) {
    // The entries held so far are discarded before being overwritten, or their descriptors and
    // temporary files would be left with no owner.
    if (batch_ != nullptr) batch_->DiscardEntries(entries_);
    batch_ = std::exchange(other.batch_, nullptr);
    entries_ = std::move(other.entries_);
    other.entries_.clear();
  }
  return *this;
}

FileBatch::Group::~Group() {
  // After a commit the list is already empty, so this does nothing; otherwise it works through the
  // batch's folder descriptor, which must still be open.
  if (batch_ != nullptr) batch_->DiscardEntries(entries_);
}

}  // namespace pmx::platform
