// Paths and files as the operating system knows them: the path separator and replacing a file's
// whole contents so that a reader sees either the earlier file or the complete new one.
#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pmx::platform {

// The separator that joins a folder and a name: "\" on Windows, "/" elsewhere (where a backslash
// is an ordinary character of a file name).
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The folder text, the separator and the name, joined as texts: a folder that already ends with
// the separator (a drive's root) gives two separators in a row, as the export path always did.
std::string JoinPath(std::string_view folder, std::string_view name);

// A path as the program builds it ("\" between parts) in the form the file system takes: on
// Linux every "\" becomes "/" (the database and export paths never hold a backslash as part of
// a name); on Windows it is returned unchanged.
std::string NativePath(std::string_view path);

// The program's texts are UTF-8 on every system; a path object built from a plain string would
// read it in the Windows ANSI code page instead. These two convert between the program's text
// and a path without loss on both systems. Utf8FromPath is the one way a path becomes text, in
// a message as anywhere (never the path's string()); cmake/CheckPathText.cmake keeps it so.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// True when both paths name the same existing folder, however spelt (letter case, "/" or "\",
// a trailing separator, a link): the file system's identity of the two, read without opening
// either for reading or writing. False when either does not exist.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b);

// A file that could not be written. what() names the path and the system's reason.
class FileWriteError : public std::runtime_error {
 public:
  FileWriteError(const std::filesystem::path& path, const std::string& reason);
  const std::filesystem::path& path() const { return path_; }
  // The system's reason alone ("Permission denied").
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path path_;
  std::string reason_;
};

// A file that could not be read. what() names the path and the reason; error() is the system's
// error number (ENOENT: the file does not exist).
class FileReadError : public std::runtime_error {
 public:
  FileReadError(const std::filesystem::path& path, int error, const std::string& reason);
  const std::filesystem::path& path() const { return path_; }
  int error() const { return error_; }
  // The reason alone ("No such file or directory", "not a regular file").
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path path_;
  int error_;
  std::string reason_;
};

// The whole contents of a regular file (a link to one counts). A folder, a named pipe or a device
// is refused without waiting for it and without reading from it: FileReadError with the reason
// "not a regular file" (error() EINVAL).
std::string ReadRegularFile(const std::filesystem::path& file);

// Writes `bytes` as the whole contents of folder/name: first into a new temporary file in the same
// folder (on Linux one without a name where the file system has them, so that a killed program
// leaves nothing, which takes a temporary name only for the moment of replacing an earlier file;
// else ".<name>.tmp-XXXXXX"), flushed to the disk, then put in place under the final name in one
// step. On Linux every temporary name is a guarded one while its writer is at work (see
// TemporaryName), so a killed writer's temporary file goes at the next run. Nothing is written outside
// `folder`. On any failure the temporary file is removed, an earlier file of that name stays as it was, and
// FileWriteError names the path and the reason. `name` must be a plain file name (no separator, not "." or
// ".."). Returns folder/name.
std::filesystem::path WriteFileReplacing(const std::filesystem::path& folder, const std::string& name,
                                         std::string_view bytes);

// The name of a temporary file for `name`: ".<name>.tmp-XXXXXX", or ".tmp-XXXXXX" when the long
// form would exceed a file name's 255 bytes, X a random letter or digit. A guarded name ends in a
// check letter of the rest of the name; its writer (on Linux) holds a lock (flock) on the file for
// as long as the file has that name, so a guarded temporary file whose lock is free is one its
// writer left when it was killed.
std::string TemporaryName(const std::string& name, bool guarded);

// Removes from `folder` the temporary files that this program's writers name (".<name>.tmp-XXXXXX"
// and ".tmp-XXXXXX"), what a run killed while writing left there: on Linux a guarded one whose
// lock is free, whatever its age (one whose lock is held is another writer's at work, and stays);
// any other one last written more than `olderThan` ago. Nothing else is touched; failures are
// ignored. Returns how many went. The writers below call it once per folder and run, with an hour.
std::size_t RemoveStaleTemporaryFiles(const std::filesystem::path& folder,
                                      std::chrono::seconds olderThan) noexcept;

// Many files into one folder with the same promise as WriteFileReplacing (a final name only ever
// names a complete file that has reached the disk), at the cost of one disk flush per group
// instead of one per file: Stage writes each file as a temporary file (as above); Commit flushes
// the folder's whole file system once (syncfs), then gives every staged file its final name.
// Temporary files not committed are removed by Discard and by the destructor. A group of staged
// files may be taken out and committed on another thread while the batch stages the next ones.
class FileBatch {
  struct Entry {
    std::string name;
    std::string temporary;  // empty for an unnamed file (Linux)
    // Linux: the unnamed file, or the guarded temporary file whose lock it holds; -1 for none.
    int fd = -1;
  };

 public:
  explicit FileBatch(const std::filesystem::path& folder);
  ~FileBatch();
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // Writes the bytes under a temporary name; throws FileWriteError naming folder/name (nothing
  // of this file remains then). A name already staged and not yet taken or committed is refused.
  void Stage(const std::string& name, std::string_view bytes);
  std::size_t staged() const { return staged_.size(); }

  struct Outcome {
    std::filesystem::path path;  // folder/name
    std::string error;           // empty when the file is in place; else the system's reason
  };

  // Files staged and taken out of the batch; discarded when it goes without being committed. It
  // must not outlive its batch.
  class Group {
   public:
    Group() = default;
    Group(Group&& other) noexcept;
    Group& operator=(Group&& other) noexcept;
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    ~Group();
    std::size_t size() const { return entries_.size(); }

   private:
    friend class FileBatch;
    const FileBatch* batch_ = nullptr;
    std::vector<Entry> entries_;
  };
  // The files staged so far; the batch then holds none.
  Group TakeStaged();
  // One outcome per file of the group, in staging order. A failed flush fails every file of the
  // group. May run while another thread stages files into this batch.
  std::vector<Outcome> Commit(Group group) const;
  // The files staged so far, committed.
  std::vector<Outcome> Commit() { return Commit(TakeStaged()); }
  void Discard();

 private:
  void DiscardEntries(std::vector<Entry>& entries) const;
  std::filesystem::path folder_;
  int dirFd_ = -1;
  std::vector<Entry> staged_;
};

}  // namespace pmx::platform
