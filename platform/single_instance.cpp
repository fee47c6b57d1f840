// What both forms of the named guard share; the forms are single_instance_posix.cpp (flock) and
// single_instance_windows.cpp (a named mutex).
#include "platform/single_instance.h"

namespace pmx::platform {

NamedGuard::NamedGuard(const std::string& name) { Acquire(name, RuntimeFolder()); }
NamedGuard::NamedGuard(const std::string& name, const std::string& folder) { Acquire(name, folder); }

}  // namespace pmx::platform