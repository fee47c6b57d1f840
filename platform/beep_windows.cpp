// The Windows form of the alert sound: the system's standard alert.
#include <windows.h>

#include "platform/beep_internal.h"

namespace pmx::platform {

void detail::SystemAlert() noexcept { ::MessageBeep(MB_OK); }

}  // namespace pmx::platform
