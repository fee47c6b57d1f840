// The user's own folders: where per-user settings live (the alias file, the Linux registry
// store) and where per-user data lives (the error log).
#pragma once

#include <filesystem>
#include <stdexcept>

namespace pmx::platform {

// Neither the system nor the environment names the folder. what() says which settings were
// looked at.
class UserFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Linux: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config when HOME is an
// absolute path. Windows: the user's roaming application-data folder.
// Throws UserFolderError when there is none.
std::filesystem::path UserConfigFolder();

// Linux: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share when HOME is an
// absolute path. Windows: the user's local application-data folder.
// Throws UserFolderError when there is none.
std::filesystem::path UserDataFolder();

}  // namespace pmx::platform
