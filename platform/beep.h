// The operating system's alert sound, as the pressure conversion sounds it when a zero level is
// out of range. A front end or a test can put its own handler in place (a GUI beep, a counter).
#pragma once

#include <functional>
#include <utility>

namespace pmx::platform {

// Sounds the standard alert (Windows: MessageBeep(MB_OK)). On other systems the core makes no
// sound of its own (it never writes to a terminal); a front end installs a handler that does.
void MessageBeep() noexcept;

using AlertHandler = std::function<void()>;

// Replaces the handler MessageBeep calls and returns the previous one. An empty handler restores
// the system's own behaviour.
AlertHandler SetAlertHandler(AlertHandler handler);

// Puts a handler in place for the lifetime of the object and restores the previous one after.
class ScopedAlertHandler {
 public:
  explicit ScopedAlertHandler(AlertHandler handler) : previous_(SetAlertHandler(std::move(handler))) {}
  ~ScopedAlertHandler() { SetAlertHandler(std::move(previous_)); }
  ScopedAlertHandler(const ScopedAlertHandler&) = delete;
  ScopedAlertHandler& operator=(const ScopedAlertHandler&) = delete;

 private:
  AlertHandler previous_;
};

}  // namespace pmx::platform
