// The registry's POSIX form: a file-backed stand-in under the user's configuration folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/registry_internal.h"
#include "platform/user_folders.h"

namespace pmx::platform {

using detail::FailedToSet;

namespace {

// Keeps registry keys and values in one text file. TRegistry remembers just the open key's path
// and a flag; its operations on keys and values build a fresh Store from the file, so they see
// what other instances have saved. Changes are made in memory and reach the file through Save,
// whose failure becomes a false result or an exception. Paths in the store start with the root's
// name, while currentKey_ leaves it out.
const char* RootName(RegistryRoot root) {
  return root == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// One key of the store with its values, names as first written.
struct StoreKey {
  std::string path;  // "HKEY_LOCAL_MACHINE\SYSTEM\..."
  std::vector<std::pair<std::string, RegistryValue> > values;
};

// Protects the characters that would break the line format. In a name, '=' would end it early and
// a leading '[' could make the line look like a section: the name "50%=x" is stored as
// "50%25%3Dx".
std::string Escape(const std::string& text, bool isName) {
  std::string out;
  for (const char c : text) {
    if (c == '%' || c == '\n' || c == '\r' || (isName && (c == '=' || c == '['))) {
      // Room for '%', two hex digits and the terminating NUL.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits are checked first, so stoi cannot throw, and a '%' without two hex digits after
    // it is kept as it stands.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The whole store, read at each operation and written back whole (through a temporary file and
// a rename, so a failed write never leaves half a store).
class Store {
 public:
  Store() {
    try {
      path_ = RegistryStorePath();
    } catch (const UserFolderError&) {
      return;  // no folder to keep a store in: no key exists, and none can be created
    }
    // A file that cannot be opened yields no lines, so a first run starts with an empty store.
    std::ifstream in(path_);
    std::string line;
    StoreKey* key = nullptr;
    while (std::getline(in, line)) {
      // Accepts CRLF line ends; a carriage return that belongs to the data is stored as %0D and is
      // not lost here.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        keys_.push_back({Unescape(line.substr(1, line.size() - 2)), {}});
        // Valid until the next push_back, which may move the elements; that happens at the next
        // section, where the pointer is set anew.
        key = &keys_.back();
        continue;
      }
      const std::size_t eq = line.find('=');
      // The search starts at '=', so a name may contain a colon. In "Dir=REG_SZ:C:\x" the first
      // colon after '=' ends the type and the later one stays in the data.
      const std::size_t colon = eq == std::string::npos ? eq : line.find(':', eq);
      // Lines before the first section or without a type are skipped, so the next Save drops them
      // from the file.
      if (key == nullptr || colon == std::string::npos) continue;
      const std::string type = line.substr(eq + 1, colon - eq - 1);
      const std::string data = Unescape(line.substr(colon + 1));
      RegistryValue value;
      if (type == "REG_DWORD") {
        value.type = RegistryValueType::DWord;
        value.number = static_cast<std::uint32_t>(std::strtoul(data.c_str(), nullptr, 10));
      } else {
        // An unknown type tag is read as a plain string and would be written back as REG_SZ.
        value.type = type == "REG_EXPAND_SZ" ? RegistryValueType::ExpandString : RegistryValueType::String;
        value.text = data;
      }
      key->values.emplace_back(Unescape(line.substr(0, eq)), value);
    }
  }

  // The pointer refers into keys_, so it must not be used after a key is added or removed.
  StoreKey* Find(const std::string& path) {
    const std::string wanted = AsciiLower(path);
    for (auto& key : keys_)
      if (AsciiLower(key.path) == wanted) return &key;
    return nullptr;
  }

  // Adds the key and its missing parents.
  void Create(const std::string& path) {
    std::string prefix;
    std::istringstream in(path);
    std::string part;
    while (std::getline(in, part, '\\')) {
      prefix += prefix.empty() ? part : "\\" + part;
      // For "A\B\C" this checks "A", "A\B" and "A\B\C" in turn and adds those not found, so
      // existing keys keep their values.
      if (Find(prefix) == nullptr) keys_.push_back({prefix, {}});
    }
  }

  // Removes the key and every key below it; false when it does not exist.
  bool RemoveTree(const std::string& path) {
    const std::string wanted = AsciiLower(path);
    const std::size_t before = keys_.size();
    std::erase_if(keys_, [&](const StoreKey& key) {
      const std::string p = AsciiLower(key.path);
      // The added backslash limits the match to whole path parts: deleting "A\B" takes "A\B\C" but
      // leaves "A\BC".
      return p == wanted || p.rfind(wanted + "\\", 0) == 0;
    });
    return keys_.size() != before;
  }

  bool Save() const {
    // The path is empty when the constructor found no configuration folder, so changes are refused
    // here.
    if (path_.empty()) return false;
    const std::string& path = path_;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      // Create the folder chain (config folder, then ours).
      for (std::size_t at = path.find('/', 1); at != std::string::npos && at <= slash;
           at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0700);
    }
    // The process id keeps two processes from writing to the same temporary file.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    {
      std::ofstream out(temp, std::ios::trunc);
      if (!out) return false;
      for (const auto& key : keys_) {
        out << '[' << Escape(key.path, false) << "]\n";
        for (const auto& [name, value] : key.values) {
          out << Escape(name, true) << '=';
          switch (value.type) {
            case RegistryValueType::DWord:
              out << "REG_DWORD:" << value.number;
              break;
            case RegistryValueType::ExpandString:
              out << "REG_EXPAND_SZ:" << Escape(value.text, false);
              break;
            case RegistryValueType::String:
              out << "REG_SZ:" << Escape(value.text, false);
              break;
          }
          out << '\n';
        }
        out << '\n';
      }
      // Pushes buffered text out before the check, so that a late write error is noticed before
      // the old store is replaced. The enclosing block then closes the stream ahead of the rename.
      out.flush();
      if (!out) {
        std::remove(temp.c_str());
        return false;
      }
    }
    // The temporary file lies in the same folder as the store, so the rename replaces the old file
    // in one step.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
      std::remove(temp.c_str());
      return false;
    }
    return true;
  }

 private:
  std::string path_;
  std::vector<StoreKey> keys_;
};

}  // namespace

std::string RegistryStorePath() {
  return Utf8FromPath(UserConfigFolder() / "PMX_Velmora_Converter" / "registry.ini");
}

TRegistry::TRegistry(std::uint32_t access) : access_(access) {}
TRegistry::~TRegistry() { CloseKey(); }

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  const std::string path = FullPath(key, true);
  // Empty means the root itself, which cannot be opened; with a key open, an empty name gives that
  // key's own path instead.
  if (path.empty()) return false;
  const std::string full = std::string(RootName(root_)) + "\\" + path;
  Store store;
  if (store.Find(full) == nullptr) {
    if (!canCreate) return false;
    store.Create(full);
    // Returning before the members change leaves a previously opened key open when creation fails.
    if (!store.Save()) return false;
  }
  currentKey_ = path;
  keyOpen_ = true;
  return true;
}

// Nothing is written here, since changes were saved as they were made.
void TRegistry::CloseKey() {
  currentKey_.clear();
  keyOpen_ = false;
}

void TRegistry::WriteValue(const std::string& name, const RegistryValue& value) {
  if (!keyOpen_ || (access_ & 0x0002) == 0) throw ERegistryException(FailedToSet(name));  // KEY_SET_VALUE
  Store store;
  const std::string full = std::string(RootName(root_)) + "\\" + currentKey_;
  // The key may have been deleted since it was opened; creating it again ensures that Find below
  // does not return null.
  store.Create(full);
  StoreKey* key = store.Find(full);
  auto it = std::find_if(key->values.begin(), key->values.end(),
                         [&](const auto& entry) { return AsciiLower(entry.first) == AsciiLower(name); });
  // An existing entry keeps the spelling of its name and its place in the file; just the value is
  // replaced.
  if (it != key->values.end())
    it->second = value;
  else
    key->values.emplace_back(name, value);
  if (!store.Save()) throw ERegistryException(FailedToSet(name));
}

std::optional<RegistryValue> TRegistry::ReadValue(const std::string& name) const {
  if (!keyOpen_) return std::nullopt;
  Store store;
  const StoreKey* key = store.Find(std::string(RootName(root_)) + "\\" + currentKey_);
  // An open key can be gone from the store by now, which reads as a missing value.
  if (key == nullptr) return std::nullopt;
  for (const auto& [entryName, value] : key->values)
    if (AsciiLower(entryName) == AsciiLower(name)) return value;
  return std::nullopt;
}

bool TRegistry::DeleteKey(const std::string& key) {
  const std::string path = FullPath(key, true);
  if (path.empty()) return false;
  Store store;
  // A missing key returns false without rewriting the file.
  if (!store.RemoveTree(std::string(RootName(root_)) + "\\" + path)) return false;
  return store.Save();
}

bool TRegistry::KeyExists(const std::string& key) const {
  // Unlike OpenKey and DeleteKey, this resolves the path from the root even while a key is open.
  const std::string path = FullPath(key, false);
  if (path.empty()) return false;
  Store store;
  return store.Find(std::string(RootName(root_)) + "\\" + path) != nullptr;
}

}  // namespace pmx::platform
