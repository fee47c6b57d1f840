// Points $XDG_CONFIG_HOME at a fresh temporary folder for the life of the object (the Linux
// registry store's folder; Windows keeps its registry elsewhere).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace pmx::testing {

class ScopedConfigHome {
 public:
  ScopedConfigHome() {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    hadSaved_ = saved != nullptr;
    if (hadSaved_) saved_ = saved;
    setenv("XDG_CONFIG_HOME", dir_.path().string().c_str(), 1);
  }
  ~ScopedConfigHome() {
    if (hadSaved_)
      setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  ScopedConfigHome(const ScopedConfigHome&) = delete;
  ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  testsupport::TempDir dir_{"pmx-config"};
  std::string saved_;
  bool hadSaved_ = false;
};

}  // namespace pmx::testing
