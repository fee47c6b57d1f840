// A small registry: keys named by backslash-separated paths under a root key, holding named
// values. Windows: the system registry. Linux: a stand-in store, one INI-style file in the
// user's configuration folder (UserConfigFolder(), "PMX_Velmora_Converter/registry.ini"),
// one section per key ("[HKEY_LOCAL_MACHINE\SYSTEM\...]"), one "name=TYPE:data" line per value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace pmx::platform {

class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class RegistryRoot : std::uint8_t { LocalMachine, CurrentUser };
enum class RegistryValueType : std::uint8_t { String, ExpandString, DWord };

struct RegistryValue {
  RegistryValueType type = RegistryValueType::String;
  std::string text;          // String, ExpandString
  std::uint32_t number = 0;  // DWord
};

// Access rights as the system registry counts them: KEY_READ | KEY_WRITE.
inline constexpr std::uint32_t kKeyReadWrite = 0x2001F;

class TRegistry {
 public:
  explicit TRegistry(std::uint32_t access = kKeyReadWrite);
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;
  ~TRegistry();  // closes the open key

  void SetRootKey(RegistryRoot root) { root_ = root; }
  // Opens a key, creating it (and its parents) when `canCreate`. The path is below the open key,
  // or below the root key when none is open or the path starts with "\". False when it cannot be
  // opened or created.
  bool OpenKey(const std::string& key, bool canCreate);
  void CloseKey();
  const std::string& currentPath() const { return currentKey_; }

  // Values of the open key. A value that cannot be written raises
  // ERegistryException("Failed to set data for '<name>'").
  void WriteExpandString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, std::int32_t value);
  std::optional<RegistryValue> ReadValue(const std::string& name) const;

  // Deletes a key below the open key (or below the root when none is open) with every key under
  // it, deepest first. False when it does not exist or cannot be deleted.
  bool DeleteKey(const std::string& key);
  bool KeyExists(const std::string& key) const;

 private:
  void WriteValue(const std::string& name, const RegistryValue& value);
  std::string FullPath(const std::string& key, bool relativeToOpen) const;
  std::uint32_t access_;
  RegistryRoot root_ = RegistryRoot::CurrentUser;
  std::string currentKey_;  // below the root, empty when no key is open
  bool keyOpen_ = false;
#if defined(_WIN32)
  void* hkey_ = nullptr;
#endif
};

// The Linux store's file. Throws UserFolderError when the user has no configuration folder; the
// store then holds no key and refuses every change.
std::string RegistryStorePath();

}  // namespace pmx::platform
