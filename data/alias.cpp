// The alias registry file, the alias services and the folder test.
#include "data/alias.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/ascii.h"
#include "platform/path.h"
#include "platform/quoted.h"
#include "platform/user_folders.h"

namespace pmx::data {

using platform::AsciiUpper;

namespace {

bool IsPathParameter(const std::string& param) {
  return AsciiUpper(param.substr(0, param.find('='))) == "PATH";
}

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

}  // namespace

// ---- AliasRegistry -----------------------------------------------------------------------------

AliasRegistry AliasRegistry::Parse(std::string_view text, const std::string& sourceName) {
  AliasRegistry reg;
  reg.source_ = sourceName;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 byte-order mark
  Alias* current = nullptr;
  std::size_t lineNo = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view raw = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++lineNo;
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    auto fail = [&](const std::string& why) {
      throw StorageError("alias registry " + Quoted(sourceName) + ", line " + std::to_string(lineNo) + ": " +
                         why);
    };
    if (line.front() == '[') {
      if (line.back() != ']') fail("section name without closing ']'");
      const std::string name(Trim(line.substr(1, line.size() - 2)));
      if (name.empty()) fail("empty section name");
      current = nullptr;
      for (Alias& a : reg.aliases_) {
        if (AsciiUpper(a.name) == AsciiUpper(name)) current = &a;
      }
      if (current == nullptr) {
        reg.aliases_.push_back({name, {}});
        current = &reg.aliases_.back();
      }
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) fail("neither a section, a NAME=value parameter nor a comment");
    if (current == nullptr) fail("parameter outside an alias section");
    const std::string_view key = Trim(line.substr(0, eq));
    if (key.empty()) fail("parameter without a name");
    std::string_view value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    current->params.push_back(std::string(key) + "=" + std::string(value));
  }
  return reg;
}

AliasRegistry AliasRegistry::Load(const std::filesystem::path& file) {
  std::string text;
  try {
    text = ReadRegularFile(file);
  } catch (const FileReadError& e) {
    if (e.error() == ENOENT) {
      AliasRegistry reg;
      reg.source_ = Utf8FromPath(file);
      reg.missing_ = true;
      return reg;
    }
    throw StorageError("alias registry " + Quoted(Utf8FromPath(file)) + " cannot be read: " + e.reason());
  }
  return Parse(text, Utf8FromPath(file));
}

std::filesystem::path AliasRegistry::DefaultFile() {
  const std::string overridden = EnvValue("PARADOX_ALIAS_FILE");
  if (!overridden.empty()) return PathFromUtf8(overridden);
  return UserConfigFolder() / "pmx" / "aliases.ini";
}

const AliasRegistry::Alias* AliasRegistry::Find(const std::string& alias) const {
  if (alias.empty()) return nullptr;
  const std::string wanted = AsciiUpper(alias);
  for (const Alias& a : aliases_) {
    if (AsciiUpper(a.name) == wanted) return &a;
  }
  return nullptr;
}

bool AliasRegistry::Exists(const std::string& alias) const { return Find(alias) != nullptr; }

const std::vector<std::string>& AliasRegistry::Params(const std::string& alias) const {
  const Alias* a = Find(alias);
  if (a == nullptr) {
    if (missing_) {
      throw StorageError("alias " + Quoted(alias) + " is not defined: the alias file " + Quoted(source_) +
                         " does not exist");
    }
    throw StorageError("alias " + Quoted(alias) + " is not defined" +
                       (source_.empty() ? std::string() : " in " + Quoted(source_)));
  }
  return a->params;
}

std::string AliasRegistry::Format(const std::string& alias, const std::string& path) {
  return "[" + alias + "]\nPATH=" + path + "\n";
}

void AliasRegistry::Set(const std::string& alias, const std::string& path) {
  const Alias* found = Find(alias);
  Alias& a = found != nullptr ? aliases_[static_cast<std::size_t>(found - aliases_.data())]
                              : aliases_.emplace_back(Alias{alias, {}});
  const auto it = std::find_if(a.params.begin(), a.params.end(), IsPathParameter);
  if (it != a.params.end()) {
    *it = "PATH=" + path;
  } else {
    a.params.insert(a.params.begin(), "PATH=" + path);
  }
}

bool AliasRegistry::Remove(const std::string& alias) {
  const Alias* a = Find(alias);
  if (a == nullptr) return false;
  aliases_.erase(aliases_.begin() + (a - aliases_.data()));
  return true;
}

std::string AliasRegistry::Text() const {
  std::string text = "; Database aliases of the table storage\n";
  for (const Alias& a : aliases_) {
    text += "[" + a.name + "]\n";
    for (const std::string& p : a.params) {
      const std::size_t eq = p.find('=');
      const std::string value = eq == std::string::npos ? std::string() : p.substr(eq + 1);
      const bool quote = !value.empty() && (Trim(value) != value || value.front() == '"');
      text += p.substr(0, eq) + "=" + (quote ? "\"" + value + "\"" : value) + "\n";
    }
  }
  return text;
}

void AliasRegistry::Save(const std::filesystem::path& file) const {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    throw StorageError("alias registry " + Quoted(Utf8FromPath(file)) +
                       " cannot be written: " + ec.message());
  }
  try {
    WriteFileReplacing(folder, Utf8FromPath(file.filename()), Text());
  } catch (const FileWriteError& e) {
    throw StorageError("alias registry " + Quoted(Utf8FromPath(file)) + " cannot be written: " + e.reason());
  }
}

// ---- Services ----------------------------------------------------------------------------------

std::optional<std::string> PathParameter(const std::vector<std::string>& params) {
  const auto it = std::find_if(params.begin(), params.end(), IsPathParameter);
  if (it == params.end()) return std::nullopt;
  const std::size_t eq = it->find('=');
  return eq == std::string::npos ? std::string() : it->substr(eq + 1);
}

std::string GetAliasPath(const Storage& storage, const std::string& AliasName) {
  std::string value = PathParameter(storage.AliasParams(AliasName)).value_or(std::string());
  if (value.empty() || value.back() != '\\') value += '\\';
  return value;
}

bool AliasExists(const Storage& storage, const std::string& AliasName) {
  return !AliasName.empty() && storage.AliasExists(AliasName);
}

bool FolderExists(const std::string& Directory) {
  if (Directory.empty() || Directory.find('\0') != std::string::npos) return false;
  const std::filesystem::path p = PathFromUtf8(NativePath(Directory));
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(p, ec);
  if (ec) {
    // The system refused to tell: only a refusal for a reason other than absence counts.
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
  }
  if (!std::filesystem::is_directory(st)) return false;
  std::error_code lec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(p, lec))) {
    std::filesystem::directory_iterator it(p, lec);  // the target must open for reading
    return !lec;
  }
  return true;
}

}  // namespace pmx::data
