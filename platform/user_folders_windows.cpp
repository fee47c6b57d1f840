// The user's folders as the shell knows them (known-folder identifiers), whatever the
// environment says.
#include <windows.h>
// The shell's header needs the base definitions first.
#include <shlobj.h>

#include <string>

#include "platform/user_folders.h"
#include "platform/wide_text.h"

namespace pmx::platform {
namespace {

std::filesystem::path KnownFolder(const KNOWNFOLDERID& id, const char* what) {
  PWSTR text = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &text);
  std::filesystem::path folder;
  if (SUCCEEDED(result) && text != nullptr) folder = std::filesystem::path(std::wstring(text));
  CoTaskMemFree(text);
  if (folder.empty())
    throw UserFolderError(std::string("cannot find the user's ") + what +
                          " folder: " + SystemErrorText(result));
  return folder;
}

}  // namespace

std::filesystem::path UserConfigFolder() { return KnownFolder(FOLDERID_RoamingAppData, "configuration"); }

std::filesystem::path UserDataFolder() { return KnownFolder(FOLDERID_LocalAppData, "data"); }

}  // namespace pmx::platform
