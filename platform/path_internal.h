// What the forms of replacing a file (path_posix.cpp, path_windows.cpp) share with path.cpp and
// nothing outside this folder needs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pmx::platform {
namespace detail {

// Throws FileWriteError naming `target` unless `name` is a plain file name: not empty, not "." or
// "..", no separator, no NUL.
void CheckPlainName(const std::filesystem::path& target, const std::string& name);

// The letter that ends a guarded temporary name (TemporaryName with `guarded`): a hash of the rest.
char CheckLetter(std::string_view rest);

// The first write into a folder in this run removes what killed runs left there.
void RemoveStaleTemporaryFilesOnce(const std::filesystem::path& folder);

// For a temporary file of this program (`name` is one of TemporaryName's): none when it is not a
// guarded one, whose age decides; else whether it was removed, which it is as soon as its writer
// has ended and never while that writer is at work.
std::optional<bool> RemoveGuardedTemporary(const std::filesystem::path& path, const std::string& name);

}  // namespace detail
}  // namespace pmx::platform
