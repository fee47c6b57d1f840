// The Windows form of reading a program file's version stamp: the version resource's fixed file
// information (GetFileVersionInfoW, VerQueryValueW).
#include <windows.h>

#include <vector>

#include "platform/version_resource.h"
#include "platform/wide_text.h"

namespace pmx::platform {

// Reads the four-part version from a file's version resource and finds the running program's own
// path. The resource is copied into a local block, and the fixed information is a pointer into
// that block, so the parts are taken out before it goes.
std::optional<FileVersion> ReadFileVersion(const std::string& path) {
  const std::wstring wide = Widen(path);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &handle);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(wide.c_str(), 0, size, block.data())) return std::nullopt;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT infoLen = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &infoLen) || info == nullptr)
    return std::nullopt;
  // Each 32-bit half packs two parts, the higher one first: 0x00010002 gives 1 and 2.
  return FileVersion{HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                     HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS)};
}

std::string ModuleFileName() {
  std::wstring buffer(32768, L'\0');
  // On failure n is 0, and Narrow turns the empty view into an empty string.
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return Narrow(std::wstring_view(buffer.data(), n));
}

}  // namespace pmx::platform
