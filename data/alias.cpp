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

// Reads, queries, edits and writes the INI-style alias file, and answers the alias and folder
// questions put by the rest of the program. Parse turns text into a vector of sections in file
// order and Text turns that vector back into text, so the two must agree on trimming and quoting.
// Repeated sections survive parsing: Find sees the first, Params refuses them and Set merges them.
// Set and Format check the name and path first, because Text writes names without any escaping.
// The services at the end take parameters from a Storage and pick the PATH entry with the same
// test that Set uses.
bool IsPathParameter(const std::string& param) {
  return AsciiUpper(param.substr(0, param.find('='))) == "PATH";
}

// The result is a view into the argument's own characters, so the text behind it must outlive it.
// Text quotes the values this would shorten, so a change to the set of blanks affects reading and
// writing alike.
std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// An unset variable comes back as null, from which a string must not be built; it becomes the
// empty text, so DefaultFile treats unset and empty alike.
std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

}  // namespace

// ---- AliasRegistry -----------------------------------------------------------------------------

AliasRegistry AliasRegistry::Parse(std::string_view text, const std::string& sourceName) {
  AliasRegistry reg;
  reg.source_ = sourceName;
  // Left in place, the mark would hide a '[' at the start of the first line, and that section
  // would be refused.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 byte-order mark
  // Points into reg.aliases_, which may move its elements when it grows; each new section
  // therefore sets it afresh from emplace_back.
  Alias* current = nullptr;
  std::size_t lineNo = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view raw = text.substr(0, nl);
    // A last line without a line feed takes all the remaining text, which ends the loop.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++lineNo;
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    // Throws on every call, so the code after a failed check can rely on the condition it tested.
    auto fail = [&](const std::string& why) {
      throw StorageError("alias registry " + platform::Quoted(sourceName) + ", line " +
                         std::to_string(lineNo) + ": " + why);
    };
    if (line.front() == '[') {
      // A lone "[" fails here too, so the line has at least two characters when size() - 2 is
      // computed below.
      if (line.back() != ']') fail("section name without closing ']'");
      const std::string name(Trim(line.substr(1, line.size() - 2)));
      if (name.empty()) fail("empty section name");
      // A second section of the same alias is kept as it is: Params refuses the alias, and Text
      // writes both back.
      current = &reg.aliases_.emplace_back(Alias{name, {}, lineNo});
      continue;
    }
    // Only the first '=' separates, so a value may hold more of them: "PATH=/a=b" gives the value
    // "/a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) fail("neither a section, a NAME=value parameter nor a comment");
    if (current == nullptr) fail("parameter outside an alias section");
    const std::string_view key = Trim(line.substr(0, eq));
    if (key.empty()) fail("parameter without a name");
    std::string_view value = Trim(line.substr(eq + 1));
    // The size test keeps a single quote character, which is both front and back, from making
    // size() - 2 wrap round. Just one pair is taken off, so ""a"" keeps its inner quotes, as Text
    // needs.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    current->params.push_back(std::string(key) + "=" + std::string(value));
  }
  return reg;
}

AliasRegistry AliasRegistry::Load(const std::filesystem::path& file) {
  std::string text;
  try {
    text = platform::ReadRegularFile(file);
  } catch (const platform::FileReadError& e) {
    // Only ENOENT counts as absence. The path is still recorded, so that Params can name the
    // absent file in its error.
    if (e.error() == ENOENT) {
      AliasRegistry reg;
      reg.source_ = platform::Utf8FromPath(file);
      reg.missing_ = true;
      return reg;
    }
    throw StorageError("alias registry " + platform::Quoted(platform::Utf8FromPath(file)) +
                       " cannot be read: " + e.reason());
  }
  return Parse(text, platform::Utf8FromPath(file));
}

std::filesystem::path AliasRegistry::DefaultFile() {
  const std::string overridden = EnvValue("PARADOX_ALIAS_FILE");
  if (!overridden.empty()) return platform::PathFromUtf8(overridden);
  return platform::UserConfigFolder() / "pmx" / "aliases.ini";
}

// The pointer leads into aliases_ and is good only until sections are added or removed.
const AliasRegistry::Alias* AliasRegistry::Find(const std::string& alias) const {
  if (alias.empty()) return nullptr;
  const std::string wanted = AsciiUpper(alias);
  for (const Alias& a : aliases_) {
    if (AsciiUpper(a.name) == wanted) return &a;
  }
  return nullptr;
}

bool AliasRegistry::Exists(const std::string& alias) const { return Find(alias) != nullptr; }

std::vector<std::size_t> AliasRegistry::SectionLines(const std::string& alias) const {
  std::vector<std::size_t> lines;
  if (alias.empty()) return lines;
  const std::string wanted = AsciiUpper(alias);
  for (const Alias& a : aliases_) {
    if (AsciiUpper(a.name) == wanted) lines.push_back(a.line);
  }
  return lines;
}

std::string AliasRegistry::DefinedTwice(const std::string& alias) const {
  const std::vector<std::size_t> lines = SectionLines(alias);
  if (lines.size() < 2) return {};
  std::string where;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    where += (i == 0 ? "" : i + 1 == lines.size() ? " and " : ", ") + std::to_string(lines[i]);
  }
  return "alias " + platform::Quoted(alias) + " is defined " + std::to_string(lines.size()) + " times" +
         (source_.empty() ? std::string() : " in " + platform::Quoted(source_)) + " (sections at lines " +
         where + ")";
}

std::vector<std::string> AliasRegistry::Duplicates() const {
  std::vector<std::string> found;
  for (auto a = aliases_.begin(); a != aliases_.end(); ++a) {
    const auto same = [&](const Alias& other) { return platform::AsciiEqualsNoCase(other.name, a->name); };
    // A name is reported at its first section only: no earlier section may match it, and the count
    // from here on, which includes this one, must exceed one.
    if (std::none_of(aliases_.begin(), a, same) && std::count_if(a, aliases_.end(), same) > 1) {
      found.push_back(DefinedTwice(a->name));
    }
  }
  return found;
}

const std::vector<std::string>& AliasRegistry::Params(const std::string& alias) const {
  // Tested before Find, which would otherwise quietly settle on the first of several sections. The
  // reference returned at the end points into the registry, so a later Set or Remove can
  // invalidate it.
  if (const std::string twice = DefinedTwice(alias); !twice.empty()) {
    throw StorageError(twice + "; keep one of them");
  }
  const Alias* a = Find(alias);
  if (a == nullptr) {
    if (missing_) {
      throw StorageError("alias " + platform::Quoted(alias) + " is not defined: the alias file " +
                         platform::Quoted(source_) + " does not exist");
    }
    throw StorageError("alias " + platform::Quoted(alias) + " is not defined" +
                       (source_.empty() ? std::string() : " in " + platform::Quoted(source_)));
  }
  return a->params;
}

namespace {

// Why the text cannot be written into the alias file and read back the same; empty when it can.
std::string Unwritable(std::string_view text, bool name) {
  if (name && text.empty()) return "it is empty";
  for (const char c : text) {
    // Where char is signed, bytes of 0x80 and above are negative and would pass for control
    // characters, which would refuse UTF-8 names and paths.
    const auto u = static_cast<unsigned char>(c);
    // Comes before the general range test, which would also catch these two but describe them less
    // clearly.
    if (c == '\n' || c == '\r') return "it holds a line break";
    if (u < 0x20 || u == 0x7F)
      return "it holds the control character " + platform::EscapeControlCharacters({&c, 1});
    if (name && (c == '[' || c == ']')) return std::string("it holds '") + c + "'";
  }
  // Parse trims section names and Text never quotes them, so outer blanks would be lost. A path
  // may have them, since Text puts such a value in quotes.
  if (name && Trim(text) != text) return "it begins or ends with a blank";
  return {};
}

}  // namespace

void AliasRegistry::CheckName(const std::string& alias) {
  if (const std::string why = Unwritable(alias, true); !why.empty()) {
    throw StorageError("alias name " + platform::Quoted(alias) + " cannot be kept in the alias file: " + why);
  }
}

void AliasRegistry::CheckPath(const std::string& path) {
  if (const std::string why = Unwritable(path, false); !why.empty()) {
    throw StorageError("folder " + platform::Quoted(path) + " cannot be kept in the alias file: " + why);
  }
}

AliasRegistry AliasRegistry::Single(const std::string& alias, const std::string& path,
                                    const std::string& sourceName) {
  AliasRegistry reg;
  reg.source_ = sourceName;
  reg.aliases_.push_back({alias, {"PATH=" + path}, 0});
  return reg;
}

std::string AliasRegistry::Format(const std::string& alias, const std::string& path) {
  CheckName(alias);
  CheckPath(path);
  const std::string text = Single(alias, path, {}).Text();
  // Relies on Text starting with exactly one heading line. For "PMX" and "/srv/pmx/data" the
  // result is the line "[PMX]" followed by "PATH=/srv/pmx/data".
  return text.substr(text.find('\n') + 1);  // without the heading comment
}

void AliasRegistry::Set(const std::string& alias, const std::string& path) {
  // Both checks run before any change, so a refused name or path leaves the registry untouched.
  CheckName(alias);
  CheckPath(path);
  const Alias* found = Find(alias);
  if (found == nullptr) {
    aliases_.push_back({alias, {"PATH=" + path}, 0});
    return;
  }
  // The alias's sections become its first one: the later ones give it their parameters but
  // PATH, and the first PATH takes the new value.
  const std::string wanted = AsciiUpper(alias);
  // Find gives a pointer to const; the index allows writing to the section and starts the scan
  // just behind it.
  const auto first = static_cast<std::size_t>(found - aliases_.data());
  std::vector<std::string> params = std::move(aliases_[first].params);
  // After an erase the next section slides into position i, so i advances only past sections of
  // other aliases.
  for (std::size_t i = first + 1; i < aliases_.size();) {
    if (AsciiUpper(aliases_[i].name) != wanted) {
      ++i;
      continue;
    }
    for (std::string& p : aliases_[i].params) params.push_back(std::move(p));
    aliases_.erase(aliases_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // With PATH=/a and X=1 in the first section, PATH=/b and Y=2 in a later one, and /c as the new
  // path, the merged list becomes PATH=/c, X=1, Y=2.
  const auto path1 = std::find_if(params.begin(), params.end(), IsPathParameter);
  if (path1 == params.end()) {
    params.insert(params.begin(), "PATH=" + path);
  } else {
    *path1 = "PATH=" + path;
    params.erase(std::remove_if(path1 + 1, params.end(), IsPathParameter), params.end());
  }
  aliases_[first].params = std::move(params);
  // The merged section no longer matches the one read, so it gives up its line number.
  aliases_[first].line = 0;
}

bool AliasRegistry::Remove(const std::string& alias) {
  if (Find(alias) == nullptr) return false;
  const std::string wanted = AsciiUpper(alias);
  std::erase_if(aliases_, [&](const Alias& a) { return AsciiUpper(a.name) == wanted; });
  return true;
}

std::string AliasRegistry::Text() const {
  std::string text = "; Database aliases of the table storage\n";
  for (const Alias& a : aliases_) {
    text += "[" + a.name + "]\n";
    for (const std::string& p : a.params) {
      // A parameter without '=' is written with one and an empty value: "PATH" becomes "PATH=".
      const std::size_t eq = p.find('=');
      const std::string value = eq == std::string::npos ? std::string() : p.substr(eq + 1);
      // A value that already starts with a quote gets a second pair, because Parse strips one: "a"
      // with its quotes is written as ""a"" and reads back whole.
      const bool quote = !value.empty() && (Trim(value) != value || value.front() == '"');
      text += p.substr(0, eq) + "=" + (quote ? "\"" + value + "\"" : value) + "\n";
    }
  }
  return text;
}

void AliasRegistry::Save(const std::filesystem::path& file) const {
  // A bare file name has no parent path; the current folder then stands in for it.
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // An existing folder is no error, so ec is tested and not the returned bool, which is false in
  // that case.
  if (ec) {
    throw StorageError("alias registry " + platform::Quoted(platform::Utf8FromPath(file)) +
                       " cannot be written: " + ec.message());
  }
  try {
    platform::WriteFileReplacing(folder, platform::Utf8FromPath(file.filename()), Text());
  } catch (const platform::FileWriteError& e) {
    throw StorageError("alias registry " + platform::Quoted(platform::Utf8FromPath(file)) +
                       " cannot be written: " + e.reason());
  }
}

// ---- Services ----------------------------------------------------------------------------------

std::optional<std::string> PathParameter(const std::vector<std::string>& params) {
  const auto it = std::find_if(params.begin(), params.end(), IsPathParameter);
  if (it == params.end()) return std::nullopt;
  const std::size_t eq = it->find('=');
  // IsPathParameter also accepts a bare "PATH", so there may be no '=' to split at.
  return eq == std::string::npos ? std::string() : it->substr(eq + 1);
}

std::string GetAliasPath(const Storage& storage, const std::string& AliasName) {
  std::string value = PathParameter(storage.AliasParams(AliasName)).value_or(std::string());
  // The empty test must come first, as back() needs a character. An empty path becomes a single
  // "\".
  if (value.empty() || value.back() != '\\') value += '\\';
  return value;
}

bool AliasExists(const Storage& storage, const std::string& AliasName) {
  return !AliasName.empty() && storage.AliasExists(AliasName);
}

bool FolderExists(const std::string& Directory) {
  // System calls end a path at the first NUL, so a name holding one would have its shorter front
  // part tested instead.
  if (Directory.empty() || Directory.find('\0') != std::string::npos) return false;
  const std::filesystem::path p = platform::PathFromUtf8(platform::NativePath(Directory));
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(p, ec);
  if (ec) {
    // The system refused to tell: only a refusal for a reason other than absence counts.
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
  }
  // status has followed links, so this judges the target. An absent path gives false either here
  // or in the branch above.
  if (!std::filesystem::is_directory(st)) return false;
  std::error_code lec;
  // symlink_status looks at the link itself. A linked folder must also open, whereas a plain one
  // passes on its type alone.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(p, lec))) {
    std::filesystem::directory_iterator it(p, lec);  // the target must open for reading
    return !lec;
  }
  return true;
}

}  // namespace pmx::data
