// The POSIX form of the alert sound: none. The core never writes to a terminal, so the bell is
// left to the handler a front end installs.
#include "platform/beep_internal.h"

namespace pmx::platform {

void detail::SystemAlert() noexcept {}

}  // namespace pmx::platform
