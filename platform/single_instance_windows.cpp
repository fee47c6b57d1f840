// The Windows form of the named guard: a named mutex, which the system releases when its holder
// ends.
#include <windows.h>

#include "platform/single_instance.h"
#include "platform/wide_text.h"

namespace pmx::platform {

void NamedGuard::Acquire(const std::string& name, const std::string&) {
  handle_ = CreateMutexW(nullptr, TRUE, Widen(name).c_str());
  alreadyExists_ = GetLastError() == ERROR_ALREADY_EXISTS;
}

NamedGuard::~NamedGuard() {
  if (handle_ != nullptr) {
    if (!alreadyExists_) ReleaseMutex(handle_);
    CloseHandle(handle_);
  }
}

std::string RuntimeFolder() { return {}; }

}  // namespace pmx::platform
