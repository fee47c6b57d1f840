// The alert sound: the system's own on Windows, nothing on other systems unless a handler is set.
#include "platform/beep.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pmx {
inline namespace platform {
namespace {

AlertHandler& HandlerSlot() {
  static AlertHandler handler;
  return handler;
}

}  // namespace

void MessageBeep() noexcept {
  try {
    if (const AlertHandler& handler = HandlerSlot()) {
      handler();
      return;
    }
  } catch (...) {
    // An alert that cannot sound must not stop the conversion that asked for it.
    return;
  }
#ifdef _WIN32
  ::MessageBeep(MB_OK);
#endif
}

AlertHandler SetAlertHandler(AlertHandler handler) {
  AlertHandler previous = std::move(HandlerSlot());
  HandlerSlot() = std::move(handler);
  return previous;
}

}  // namespace platform
}  // namespace pmx
