// Windows forms only: the shell's verb "Open" on a document or a folder, which starts the program
// the user has chosen for it (a PDF viewer, Explorer) as a program of its own. Elsewhere the
// desktop program asks its toolkit, which hands the path to the desktop's opener.
#pragma once

#include <cstdint>
#include <filesystem>

namespace pmx::platform {

// ShellExecuteW(owner, "open", path, no parameters, no working folder, SW_SHOWNORMAL). `owner` is
// the window handle of the window asking (0 for none). The shell's answer is not examined.
void ShellOpen(std::uintptr_t owner, const std::filesystem::path& path) noexcept;

}  // namespace pmx::platform
