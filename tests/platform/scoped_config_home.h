// Points $XDG_CONFIG_HOME at a fresh temporary folder for the life of the object (the Linux
// registry store's folder; Windows keeps its registry elsewhere).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace pmx::testing {

class ScopedConfigHome {
 public:
  ScopedConfigHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pmx-config-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    hadSaved_ = saved != nullptr;
    if (hadSaved_) saved_ = saved;
    setenv("XDG_CONFIG_HOME", dir_.string().c_str(), 1);
  }
  ~ScopedConfigHome() {
    if (hadSaved_)
      setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  ScopedConfigHome(const ScopedConfigHome&) = delete;
  ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::string saved_;
  bool hadSaved_ = false;
};

}  // namespace pmx::testing
