// What the registry's forms share with registry.cpp and nothing outside this folder needs.
#pragma once

#include <string>

namespace pmx::platform {
namespace detail {

// The message of a value that cannot be set: "Failed to set data for 'Name'".
std::string FailedToSet(const std::string& name);

}  // namespace detail
}  // namespace pmx::platform
