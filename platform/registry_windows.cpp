// The registry's Windows form: the system registry (RegOpenKeyExW and the like).
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_internal.h"

namespace pmx::platform {

using detail::FailedToSet;

namespace {
// Keeps at most one registry key open and reads and writes values below it, turning UTF-8 names
// and texts into UTF-16 for the system calls and stored texts back into UTF-8. OpenKey leaves its
// handle in hkey_, which WriteValue and ReadValue work on, so a key has to be opened before them.
// DeleteKey and KeyExists go by path from the root and leave that handle alone. The converter here
// measures with the terminating NUL and drops it again: "abc" measures 4 and ends as 3 characters.
std::wstring Wide(const std::string& text) {
  const int len = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(len > 0 ? len : 1), L'\0');
  if (len > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), len);
  out.resize(out.size() - 1);
  return out;
}
// Any root other than LocalMachine falls to the current user's hive.
HKEY RootKey(RegistryRoot root) {
  return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}
}  // namespace

TRegistry::TRegistry(std::uint32_t access) : access_(access) {}
TRegistry::~TRegistry() { CloseKey(); }

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  const std::string path = FullPath(key, true);
  // The new key goes into a local handle first, so a failed open leaves the previous key open and
  // currentKey_ unchanged.
  HKEY opened = nullptr;
  LONG rc;
  // RegCreateKeyExW also opens a key that already exists; without canCreate a missing key makes
  // the call fail.
  if (canCreate)
    rc = RegCreateKeyExW(RootKey(root_), Wide(path).c_str(), 0, nullptr, 0, access_, nullptr, &opened,
                         nullptr);
  else
    rc = RegOpenKeyExW(RootKey(root_), Wide(path).c_str(), 0, access_, &opened);
  if (rc != ERROR_SUCCESS) return false;
  CloseKey();
  hkey_ = opened;
  currentKey_ = path;
  keyOpen_ = true;
  return true;
}

// May be called with no key open, and repeatedly, because hkey_ is reset to null after closing.
void TRegistry::CloseKey() {
  if (hkey_ != nullptr) RegCloseKey(static_cast<HKEY>(hkey_));
  hkey_ = nullptr;
  currentKey_.clear();
  keyOpen_ = false;
}

void TRegistry::WriteValue(const std::string& name, const RegistryValue& value) {
  // Starts as an error so that writing with no key open throws just as a refused write does.
  LONG rc = ERROR_INVALID_HANDLE;
  if (hkey_ != nullptr) {
    if (value.type == RegistryValueType::DWord) {
      const DWORD number = value.number;
      rc = RegSetValueExW(static_cast<HKEY>(hkey_), Wide(name).c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&number), sizeof number);
    } else {
      const std::wstring data = Wide(value.text);
      rc = RegSetValueExW(static_cast<HKEY>(hkey_), Wide(name).c_str(), 0,
                          value.type == RegistryValueType::ExpandString ? REG_EXPAND_SZ : REG_SZ,
                          reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    }
  }
  if (rc != ERROR_SUCCESS) throw ERegistryException(FailedToSet(name));
}

std::optional<RegistryValue> TRegistry::ReadValue(const std::string& name) const {
  if (hkey_ == nullptr) return std::nullopt;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(static_cast<HKEY>(hkey_), Wide(name).c_str(), nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // Stored text need not end in a NUL. The extra zeroed wchar_t ends it for the conversion below,
  // which looks for the terminator.
  std::vector<BYTE> data(size + sizeof(wchar_t));
  if (RegQueryValueExW(static_cast<HKEY>(hkey_), Wide(name).c_str(), nullptr, &type, data.data(), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  RegistryValue value;
  if (type == REG_DWORD) {
    value.type = RegistryValueType::DWord;
    value.number = *reinterpret_cast<const DWORD*>(data.data());
    return value;
  }
  value.type = type == REG_EXPAND_SZ ? RegistryValueType::ExpandString : RegistryValueType::String;
  const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
  const int len = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // len counts the NUL, so "abc" gives 4 and the string gets 3 characters; the second call's NUL
  // lands on the string's own terminator.
  value.text.assign(static_cast<std::size_t>(len > 0 ? len - 1 : 0), '\0');
  if (len > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, value.text.data(), len, nullptr, nullptr);
  return value;
}

bool TRegistry::DeleteKey(const std::string& key) {
  // Removes the key together with its subkeys and values.
  return RegDeleteTreeW(RootKey(root_), Wide(FullPath(key, true)).c_str()) == ERROR_SUCCESS;
}

bool TRegistry::KeyExists(const std::string& key) const {
  // A separate handle, closed at once, so the key opened by OpenKey stays as it is.
  HKEY opened = nullptr;
  if (RegOpenKeyExW(RootKey(root_), Wide(FullPath(key, false)).c_str(), 0, KEY_READ, &opened) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(opened);
  return true;
}

std::string RegistryStorePath() { return {}; }

}  // namespace pmx::platform
