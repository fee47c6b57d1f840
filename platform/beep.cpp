// The alert sound: the handler when one is set, else the system's own (the forms in
// beep_posix.cpp and beep_windows.cpp).
#include "platform/beep.h"

#include "platform/beep_internal.h"

namespace pmx::platform {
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
  detail::SystemAlert();
}

AlertHandler SetAlertHandler(AlertHandler handler) {
  AlertHandler previous = std::move(HandlerSlot());
  HandlerSlot() = std::move(handler);
  return previous;
}

}  // namespace pmx::platform
