// Names of tables, fields, indexes and aliases compare without regard to ASCII case, as the
// database engine compares them; other characters compare as they are.
#pragma once

#include <string>

namespace pmx::data {

inline std::string AsciiUpper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace pmx::data
