// Appending to a text file that several programs may write at once: each append lands whole at
// the end or not at all, and the file is moved aside to one older copy when it grows too large.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pmx::platform {

// The end of a line in a text file that the system's own tools show: "\r\n" on Windows, "\n"
// elsewhere.
#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

struct AppendOutcome {
  bool ok = true;
  int error = 0;       // the system's error number when !ok (errno values on every platform)
  std::string reason;  // the system's text for it ("No space left on device")
};

// Appends `bytes` to `path` in one step, creating the file when missing. Concurrent appenders on
// this machine (other threads, other programs using this call) never interleave inside one
// append; a write that runs out of space is taken back, so the file keeps only whole appends.
// When the file is not empty and the append would take it past `rotateAt` bytes, it is first
// renamed to `older` (replacing an earlier one) and a new file is begun. Only a regular file of
// the user's own with no other name is written: a link at `path` is not followed (nor is a
// dangling one's target created), and a folder, a pipe, a device, a file of another user's or a
// file with hard links is refused without blocking, the reason saying which ("a symbolic link,
// not followed"; on Windows any reparse point, and the owner is left to the folder's rights).
// Never throws.
AppendOutcome AppendWhole(const std::filesystem::path& path, std::string_view bytes, std::uintmax_t rotateAt,
                          const std::filesystem::path& older) noexcept;

}  // namespace pmx::platform
