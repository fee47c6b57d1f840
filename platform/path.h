// Paths and files as the operating system knows them: the path separator and replacing a file's
// whole contents so that a reader sees either the earlier file or the complete new one.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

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

// Writes `bytes` as the whole contents of folder/name: first into a new temporary file in the same
// folder (".<name>.tmp-XXXXXX"), flushed to the disk, then renamed over the final name in one
// step. Nothing is written outside `folder`. On any failure the temporary file is removed, an
// earlier file of that name stays as it was, and FileWriteError names the path and the reason.
// `name` must be a plain file name (no separator, not "." or ".."). Returns folder/name.
std::filesystem::path WriteFileReplacing(const std::filesystem::path& folder, const std::string& name,
                                         std::string_view bytes);

}  // namespace pmx::platform
