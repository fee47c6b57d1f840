// The registry: what its two forms share (registry_windows.cpp: the system registry;
// registry_posix.cpp: a file-backed stand-in). Key and value names compare without regard to
// letter case, as they do in the system registry.
#include "platform/registry.h"

#include <sstream>

#include "platform/registry_internal.h"

namespace pmx::platform {
namespace {

// "A\\B\" -> "A\B": empty path parts are dropped.
std::string NormalizeKey(const std::string& key) {
  std::string out;
  std::string part;
  std::istringstream in(key);
  while (std::getline(in, part, '\\')) {
    if (part.empty()) continue;
    if (!out.empty()) out += '\\';
    out += part;
  }
  return out;
}

}  // namespace

namespace detail {

std::string FailedToSet(const std::string& name) { return "Failed to set data for '" + name + "'"; }

}  // namespace detail

std::string TRegistry::FullPath(const std::string& key, bool relativeToOpen) const {
  const std::string below = NormalizeKey(key);
  const bool absolute = !key.empty() && key.front() == '\\';
  if (relativeToOpen && !absolute && keyOpen_ && !currentKey_.empty())
    return below.empty() ? currentKey_ : currentKey_ + "\\" + below;
  return below;
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
  RegistryValue v;
  v.type = RegistryValueType::ExpandString;
  v.text = value;
  WriteValue(name, v);
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
  RegistryValue v;
  v.type = RegistryValueType::DWord;
  v.number = static_cast<std::uint32_t>(value);
  WriteValue(name, v);
}

}  // namespace pmx::platform
