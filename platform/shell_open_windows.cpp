// The shell's "Open" on Windows.
#include <windows.h>
// The shell's header needs the base definitions first.
#include <shellapi.h>

#include "platform/shell_open.h"

namespace pmx::platform {

void ShellOpen(std::uintptr_t owner, const std::filesystem::path& path) noexcept {
  // The wide form takes the path as the file system names it, whatever the ANSI code page.
  ShellExecuteW(reinterpret_cast<HWND>(owner), L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace pmx::platform
