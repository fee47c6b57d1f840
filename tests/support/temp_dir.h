// Helpers shared by the test programs: a temporary folder that cleans up after itself, and
// reading a whole file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pmx::testsupport {

// A new, empty folder of its own under the system's temporary folder, named after `prefix` and
// a random part; removed with everything in it (folders made read-only included) at the end.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "pmx_test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  // The files and folders directly in it.
  std::size_t EntryCount() const;

 private:
  std::filesystem::path path_;
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace pmx::testsupport
