// ASCII letter case, the same under every locale: names of tables, fields, indexes and aliases,
// settings keys and format patterns compare without regard to it, as the database engine and the
// platform compare them; every other character compares as it is.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pmx::platform {

constexpr char ToAsciiLower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char ToAsciiUpper(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string AsciiLower(std::string s) {
  for (char& c : s) c = ToAsciiLower(c);
  return s;
}

inline std::string AsciiUpper(std::string s) {
  for (char& c : s) c = ToAsciiUpper(c);
  return s;
}

constexpr bool AsciiEqualsNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ToAsciiLower(a[i]) != ToAsciiLower(b[i])) return false;
  return true;
}

// How many of the bytes at `text` come before the first one beyond ASCII (0x80 or more): `size`
// when there is none. Eight bytes at a time, where a byte beyond ASCII has its high bit set.
inline std::size_t AsciiPrefixLength(const void* text, std::size_t size) noexcept {
  const auto* bytes = static_cast<const unsigned char*>(text);
  std::size_t i = 0;
  for (std::uint64_t word; i + 8 <= size; i += 8) {
    std::memcpy(&word, bytes + i, sizeof word);
    if ((word & 0x8080808080808080u) != 0) break;
  }
  while (i < size && bytes[i] < 0x80) ++i;
  return i;
}

}  // namespace pmx::platform
