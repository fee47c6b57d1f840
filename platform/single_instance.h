// The start-up guard's named lock ("Marindex"): held by whichever process created or opened it
// first and released by the operating system when that process ends, also when it is killed.
// Windows: a named mutex. Linux: an exclusive flock on a file in the user's runtime folder.
#pragma once

#include <string>

namespace pmx::platform {

class NamedGuard {
 public:
  // Creates or opens the named guard and tries to take it. Never throws: a guard that cannot be
  // created at all counts as not held by anyone else.
  explicit NamedGuard(const std::string& name);
  // The same, with the Linux lock file placed in `folder` instead of the runtime folder.
  NamedGuard(const std::string& name, const std::string& folder);
  NamedGuard(const NamedGuard&) = delete;
  NamedGuard& operator=(const NamedGuard&) = delete;
  // Releases the guard. The program itself keeps its guard until the process ends.
  ~NamedGuard();

  // True when another process (or another guard object) already held the name.
  bool alreadyExists() const { return alreadyExists_; }
  // Where the Linux lock file lives (empty on Windows).
  const std::string& lockPath() const { return lockPath_; }

 private:
  void Acquire(const std::string& name, const std::string& folder);
  bool alreadyExists_ = false;
  std::string lockPath_;
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// The user's runtime folder for lock files: $XDG_RUNTIME_DIR when it names a folder, otherwise
// /tmp/pmx-<uid> (created with mode 0700 when missing).
std::string RuntimeFolder();

}  // namespace pmx::platform
