// The Windows form of the alert sound: the system's standard alert.
#include <windows.h>

#include "platform/beep_internal.h"

namespace pmx {
inline namespace platform {

void detail::SystemAlert() noexcept { ::MessageBeep(MB_OK); }

}  // namespace platform
}  // namespace pmx
