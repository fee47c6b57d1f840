// A name or value shown in a message between double quotes: "MeanData.DB".
#pragma once

#include <string>
#include <string_view>

namespace pmx {
inline namespace platform {

inline std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

}  // namespace platform
}  // namespace pmx
