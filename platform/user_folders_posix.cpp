// The user's folders from the XDG base-directory settings, falling back on the home folder.
#include <cstdlib>
#include <string>

#include "platform/user_folders.h"

namespace pmx::platform {
namespace {

// A relative or empty value is not a folder the XDG rules accept: it is ignored.
std::filesystem::path AbsoluteSetting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

std::filesystem::path XdgFolder(const char* variable, const std::filesystem::path& belowHome,
                                const char* what) {
  std::filesystem::path folder = AbsoluteSetting(variable);
  if (!folder.empty()) return folder;
  const std::filesystem::path home = AbsoluteSetting("HOME");
  if (!home.empty()) return home / belowHome;
  throw UserFolderError(std::string("cannot find the user's ") + what + " folder: neither " + variable +
                        " nor HOME is set to an absolute path");
}

}  // namespace

std::filesystem::path UserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config", "configuration"); }

std::filesystem::path UserDataFolder() {
  return XdgFolder("XDG_DATA_HOME", std::filesystem::path(".local") / "share", "data");
}

}  // namespace pmx::platform
