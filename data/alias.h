// The database alias registry of the table storage and the program's alias and folder services.
//
// The registry is a small INI-style file: one section per alias, its parameters as NAME=value
//   [PMX]
//   PATH=/srv/pmx/data
// Location: the file named by the environment setting PARADOX_ALIAS_FILE when it is set and not
// empty; otherwise "pmx/aliases.ini" in the user's configuration folder (UserConfigFolder():
// ~/.config/pmx/aliases.ini on Linux, %APPDATA%\pmx\aliases.ini on Windows).
//
// Paths: GetAliasPath gives the alias's directory exactly as the program has always shown it,
// ending in "\" (only a backslash counts as the final separator, so "/data/pmx" gives
// "/data/pmx\"). Paths the program builds from it are joined with "\" as well; the platform's
// NativePath turns them into the form the file system takes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/row_source.h"

namespace pmx::data {

class AliasRegistry {
 public:
  struct Alias {
    std::string name;                 // as written in the file
    std::vector<std::string> params;  // "NAME=value", in file order, blanks around both trimmed
    std::size_t line = 0;             // of its section in the file read; 0 when not read
  };

  AliasRegistry() = default;
  // Parses registry text. Blank lines and lines starting with ';' or '#' are skipped; a value in
  // double quotes (PATH="C:\My Data") is taken without them. A parameter outside a section or a
  // line that is neither a section, a parameter nor a comment throws StorageError naming
  // `sourceName` and the line number. An alias with two sections (names compared without
  // regard to letter case) is kept as read: both are in aliases() and Text(), Duplicates() names
  // it, and Params refuses it, as neither section can be told to be the one meant.
  static AliasRegistry Parse(std::string_view text, const std::string& sourceName);
  // Reads a registry file. A file that does not exist gives an empty registry (no alias is
  // defined) that says so (fileMissing(), and the text of Params' error); one that exists but cannot
  // be read, or is not a regular file (a folder, a named pipe, a device: refused without waiting),
  // throws StorageError naming it and the reason.
  static AliasRegistry Load(const std::filesystem::path& file);
  // The registry file in force: PARADOX_ALIAS_FILE, else the platform's default location.
  // Throws UserFolderError when neither is set and the user has no configuration folder.
  static std::filesystem::path DefaultFile();
  static AliasRegistry LoadDefault() { return Load(DefaultFile()); }

  // Alias names are compared without regard to letter case; the empty name is never defined.
  bool Exists(const std::string& alias) const;
  // Throws StorageError when the alias is not defined, or when it is defined in more than one
  // section ("alias "PMX" is defined 2 times in "<file>" (sections at lines 1 and 7); keep one
  // of them").
  const std::vector<std::string>& Params(const std::string& alias) const;
  // The lines of the alias's sections in the file read (0 for one not read from a file), in file
  // order; empty when it is not defined.
  std::vector<std::size_t> SectionLines(const std::string& alias) const;
  // For every alias with more than one section, in file order: "alias "PMX" is defined 2 times
  // in "<file>" (sections at lines 1 and 7)".
  std::vector<std::string> Duplicates() const;
  // The text of Duplicates() for the alias; empty when it has at most one section.
  std::string DefinedTwice(const std::string& alias) const;
  const std::vector<Alias>& aliases() const { return aliases_; }
  // Where it was read from (empty when parsed from text).
  const std::string& source() const { return source_; }
  // True when loaded from a file that does not exist.
  bool fileMissing() const { return missing_; }

  // What the file can hold and read back unchanged. An alias name must not be empty, begin or
  // end with a blank, or hold a control character (0x00..0x1F, 0x7F: a line break would start
  // a line of its own), "[" or "]"; a path must not hold a control character. Each throws
  // StorageError saying why: "alias name "N\x0A[PMX]" cannot be kept in the alias file: it holds
  // a line break".
  static void CheckName(const std::string& alias);
  static void CheckPath(const std::string& path);
  // A registry of one alias with a PATH parameter, made without text: any name and path.
  static AliasRegistry Single(const std::string& alias, const std::string& path,
                              const std::string& sourceName);
  // Registry text defining one alias with a PATH parameter, as Text() writes it. A name or path
  // that the file cannot hold throws as CheckName and CheckPath.
  static std::string Format(const std::string& alias, const std::string& path);

  // Defines the alias (or, when it exists, replaces its PATH and keeps its other parameters). An
  // alias of several sections becomes one: the first, with the later ones' parameters but PATH
  // added. A name or path that the file cannot hold throws as CheckName and CheckPath, and the
  // registry stays as it was.
  void Set(const std::string& alias, const std::string& path);
  // Removes the alias, every section of it; false when it was not defined.
  bool Remove(const std::string& alias);
  // The registry as file text: every alias with its parameters, in order. A value with blanks at
  // either end or a leading quote is written in double quotes, so that it reads back unchanged.
  std::string Text() const;
  // Writes Text() to `file` in one step (a complete new file or the old one, never half of
  // either), creating its folder first. Comments of the file read earlier are not kept. Throws
  // StorageError naming the file and the reason.
  void Save(const std::filesystem::path& file) const;

 private:
  const Alias* Find(const std::string& alias) const;  // the first section of the alias
  std::vector<Alias> aliases_;
  std::string source_;
  bool missing_ = false;
};

// The value of the first parameter named PATH (letter case ignored) in an alias's parameters, or
// nothing when there is none; a "PATH" without "=" has the empty value.
std::optional<std::string> PathParameter(const std::vector<std::string>& params);

// The directory of a database alias, always ending in "\": the value of its first parameter
// named PATH (letter case ignored), an absent one giving the empty text, followed by "\" unless
// its last character is one already. A name that is not a defined alias raises the storage's
// StorageError.
std::string GetAliasPath(const Storage& storage, const std::string& AliasName);
// True when the storage defines an alias of that name; false for the empty name.
bool AliasExists(const Storage& storage, const std::string& AliasName);

// True when the path names an existing directory (a link to one counts when its target can be
// opened for reading), and also when the system refuses to tell for a reason other than the
// path's absence (denied access); false when the path is empty, absent, malformed, on a device
// that does not answer, or names a file. The path goes through the platform's NativePath first.
bool FolderExists(const std::string& Directory);

}  // namespace pmx::data
