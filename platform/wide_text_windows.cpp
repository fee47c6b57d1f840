// UTF-8 and UTF-16 through the system's own converter; error texts from the system's message table.
#include <windows.h>

#include <limits>

#include "platform/wide_text.h"

namespace pmx::platform {

// Converts between UTF-8 and UTF-16, fetches system error texts and brings long paths into
// extended form. Both converters call the system twice, first to measure and then to fill, and
// pass explicit lengths, so no terminator is needed or counted. Empty input returns early, because
// the system call rejects a length of zero.
std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
  const int length = static_cast<int>(utf8.size());
  const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(wide > 0 ? wide : 0), L'\0');
  if (wide > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), wide);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  // The system call takes the length as an int, so a longer text gives an empty result.
  if (utf16.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
  const int length = static_cast<int>(utf16.size());
  const int narrow = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(narrow > 0 ? narrow : 0), '\0');
  if (narrow > 0) WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, out.data(), narrow, nullptr, nullptr);
  return out;
}

std::string SystemErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in text. Inserts are ignored because no
  // arguments are passed for placeholders such as %1.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string message =
      length > 0 && text != nullptr ? Narrow(std::wstring_view(text, length)) : std::string();
  // The message has been copied by now; the buffer belongs to the caller and is released with
  // LocalFree.
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  if (message.empty()) message = "error " + std::to_string(code);
  return message;
}

std::string LastErrorText() { return SystemErrorText(GetLastError()); }

std::wstring LongPath(const std::filesystem::path& path) {
  // Room for a file name of 12 characters, the limit CreateDirectoryW keeps below MAX_PATH.
  constexpr std::size_t kClassicLimit = MAX_PATH - 12;
  std::wstring text = path.native();
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  // The limit is 260 - 12 = 248, so 247 characters pass unchanged, as does a path already in
  // extended form.
  if (text.size() < kClassicLimit || text.rfind(L"\\\\?\\", 0) == 0) return text;
  std::error_code error;
  std::filesystem::path full = path.is_absolute() ? path : std::filesystem::absolute(path, error);
  if (error) return text;
  // Windows does not resolve "." and ".." in the extended form, so they are removed beforehand.
  text = full.lexically_normal().native();
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  // A share path loses its two leading backslashes: \\server\share becomes \\?\UNC\server\share.
  if (text.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + text.substr(2);
  return L"\\\\?\\" + text;
}

}  // namespace pmx::platform
