// What beep.cpp needs from the two forms (beep_posix.cpp, beep_windows.cpp); nothing outside
// platform/ includes it.
#pragma once

namespace pmx::platform {
namespace detail {

// The system's own alert sound, without asking the handler: MessageBeep(MB_OK) on Windows,
// nothing elsewhere.
void SystemAlert() noexcept;

}  // namespace detail
}  // namespace pmx::platform
