// The alias registry file, the alias services and the folder test.
#include "data/alias.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/memory_storage.h"
#include "platform/user_folders.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace pmx::data {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
using testsupport::TempDir;

// Sets an environment variable for the life of the object.
class EnvSetting {
 public:
  EnvSetting(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~EnvSetting() {
    if (old_.has_value()) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// ---- GetAliasPath and AliasExists --------------------------------------------------------------

TEST(GetAliasPath, EndsInExactlyOneBackslash) {
  const struct {
    std::vector<std::string> params;
    const char* path;
  } cases[] = {
      {{"PATH=C:\\Data"}, "C:\\Data\\"},
      {{"PATH=C:\\Data\\"}, "C:\\Data\\"},
      {{"PATH="}, "\\"},
      {{"PATH=C:/Data/"}, "C:/Data/\\"},  // only a backslash counts as the final separator
      {{"PATH=/data/pmx"}, "/data/pmx\\"},
      {{"TYPE=STANDARD", "path=D:\\PMX"}, "D:\\PMX\\"},  // names without regard to case
      {{"PATH=a=b"}, "a=b\\"},                           // the text after the first "="
      {{"PATHS=x", "PATH=y", "PATH=z"}, "y\\"},          // the first entry named PATH
      {{"TYPE=STANDARD"}, "\\"},                         // no PATH
      {{}, "\\"},
  };
  for (const auto& c : cases) {
    MemoryDatabase db;
    db.SetAlias("PMX", c.params);
    EXPECT_EQ(GetAliasPath(db.storage(), "PMX"), c.path) << (c.params.empty() ? "" : c.params.back());
  }
}

TEST(GetAliasPath, AnUndefinedAliasRaisesTheStoragesError) {
  MemoryDatabase db;
  try {
    (void)GetAliasPath(db.storage(), "NOPE");
    FAIL();
  } catch (const StorageError& e) {
    EXPECT_NE(std::string(e.what()).find("\"NOPE\""), std::string::npos);
  }
}

TEST(AliasExists, EmptyNameIsNeverDefinedOthersIgnoreCase) {
  MemoryDatabase db;
  EXPECT_TRUE(AliasExists(db.storage(), "PMX"));
  EXPECT_TRUE(AliasExists(db.storage(), "pmx"));
  EXPECT_FALSE(AliasExists(db.storage(), ""));
  EXPECT_FALSE(AliasExists(db.storage(), "PMX2"));
  db.SetAlias("", {"PATH=x"});
  EXPECT_FALSE(AliasExists(db.storage(), ""));
}

// ---- The registry ------------------------------------------------------------------------------

TEST(AliasRegistry, ParsesSectionsParametersAndComments) {
  const AliasRegistry reg = AliasRegistry::Parse(
      "\xEF\xBB\xBF; aliases\r\n"
      "[PMX]\r\n"
      "PATH = /srv/pmx data \r\n"
      "TYPE=STANDARD\r\n"
      "\r\n"
      "# another\n"
      "[Other]\n"
      "PATH=C:\\Other\n"
      "DEFAULT DRIVER=PARADOX\n",
      "test.ini");
  ASSERT_TRUE(reg.Exists("PMX"));
  EXPECT_TRUE(reg.Exists("other"));
  EXPECT_FALSE(reg.Exists(""));
  EXPECT_FALSE(reg.Exists("Missing"));
  EXPECT_EQ(reg.Params("Pmx"), (std::vector<std::string>{"PATH=/srv/pmx data", "TYPE=STANDARD"}));
  EXPECT_EQ(reg.Params("OTHER"), (std::vector<std::string>{"PATH=C:\\Other", "DEFAULT DRIVER=PARADOX"}));
  EXPECT_THROW(reg.Params("Missing"), StorageError);
}

TEST(AliasRegistry, MalformedLinesAreErrorsNamingFileAndLine) {
  const struct {
    const char* text;
    const char* fragment;
  } cases[] = {
      {"PATH=/x\n", "test.ini\", line 1: parameter outside an alias section"},
      {"[PMX]\nPATH /x\n", "test.ini\", line 2: neither"},
      {"[PMX\n", "line 1: section name without closing ']'"},
      {"[ ]\n", "line 1: empty section name"},
      {"[PMX]\n=x\n", "line 2: parameter without a name"},
  };
  for (const auto& c : cases) {
    try {
      (void)AliasRegistry::Parse(c.text, "test.ini");
      ADD_FAILURE() << c.text;
    } catch (const StorageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
}

TEST(AliasRegistry, FileLocationFollowsTheEnvironment) {
  {
    EnvSetting file("PARADOX_ALIAS_FILE", "/tmp/some/aliases.ini");
    EXPECT_EQ(AliasRegistry::DefaultFile(), fs::path("/tmp/some/aliases.ini"));
  }
  {
    EnvSetting file("PARADOX_ALIAS_FILE", "");
    EnvSetting xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(AliasRegistry::DefaultFile(), fs::path("/cfg/pmx/aliases.ini"));
  }
  {
    EnvSetting file("PARADOX_ALIAS_FILE", nullptr);
    EnvSetting xdg("XDG_CONFIG_HOME", nullptr);
    EnvSetting home("HOME", "/home/op");
    EXPECT_EQ(AliasRegistry::DefaultFile(), fs::path("/home/op/.config/pmx/aliases.ini"));
  }
}

TEST(AliasRegistry, NoFileSettingAndNoUserFolderIsAClearError) {
  EnvSetting file("PARADOX_ALIAS_FILE", nullptr);
  EnvSetting xdg("XDG_CONFIG_HOME", nullptr);
  EnvSetting home("HOME", "");
  EXPECT_THAT([] { (void)AliasRegistry::DefaultFile(); },
              ThrowsMessage<platform::UserFolderError>(HasSubstr("neither XDG_CONFIG_HOME nor HOME")));
}

TEST(AliasRegistry, AMissingFileDefinesNoAliasAnExistingOneIsRead) {
  TempDir dir;
  const AliasRegistry none = AliasRegistry::Load(dir.path() / "absent.ini");
  EXPECT_FALSE(none.Exists("PMX"));
  std::ofstream(dir.path() / "aliases.ini") << AliasRegistry::Format("PMX", "/data/pmx");
  EnvSetting file("PARADOX_ALIAS_FILE", (dir.path() / "aliases.ini").c_str());
  const AliasRegistry reg = AliasRegistry::LoadDefault();
  EXPECT_EQ(reg.Params("PMX"), (std::vector<std::string>{"PATH=/data/pmx"}));
}

// A missing alias file is named as missing, not taken for a file without the alias.
TEST(AliasRegistry, AMissingFileIsNamedAsMissing) {
  TempDir dir;
  const fs::path absent = dir.path() / "absent.ini";
  const AliasRegistry none = AliasRegistry::Load(absent);
  EXPECT_TRUE(none.fileMissing());
  EXPECT_THAT([&] { (void)none.Params("PMX"); },
              ThrowsMessage<StorageError>(::testing::StrEq("alias \"PMX\" is not defined: the alias file \"" +
                                                           absent.string() + "\" does not exist")));
  std::ofstream(dir.path() / "empty.ini") << "; nothing here\n";
  const AliasRegistry empty = AliasRegistry::Load(dir.path() / "empty.ini");
  EXPECT_FALSE(empty.fileMissing());
  EXPECT_THAT([&] { (void)empty.Params("PMX"); },
              ThrowsMessage<StorageError>(::testing::StrEq("alias \"PMX\" is not defined in \"" +
                                                           (dir.path() / "empty.ini").string() + "\"")));
}

// Only a regular file is read as the alias file: a named pipe (which would wait for a writer
// forever), a device or a folder is refused at once with an error naming it.
TEST(AliasRegistry, OnlyARegularFileIsReadAsTheAliasFile) {
  TempDir dir;
  const fs::path pipe = dir.path() / "pipe.ini";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder.ini");
  std::ofstream(dir.path() / "real.ini") << AliasRegistry::Format("PMX", "/data/pmx");
  fs::create_symlink(dir.path() / "real.ini", dir.path() / "link.ini");
  struct Case {
    fs::path file;
    const char* reason;  // empty: read
  };
  const Case cases[] = {
      {pipe, "not a regular file"},        {dir.path() / "folder.ini", "not a regular file"},
      {"/dev/null", "not a regular file"}, {dir.path() / "real.ini", ""},
      {dir.path() / "link.ini", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    if (*c.reason == '\0') {
      EXPECT_EQ(AliasRegistry::Load(c.file).Params("PMX"), std::vector<std::string>{"PATH=/data/pmx"});
      continue;
    }
    EXPECT_THAT([&] { (void)AliasRegistry::Load(c.file); },
                ThrowsMessage<StorageError>(::testing::StrEq("alias registry \"" + c.file.string() +
                                                             "\" cannot be read: " + c.reason)));
  }
}

// Saving names the system's own reason: a folder without write permission, a read-only file
// system, a full one.
TEST(AliasRegistry, SaveNamesTheSystemsReason) {
  TempDir dir;
  AliasRegistry registry;
  registry.Set("PMX", std::string(100000, 'p'));  // more than a full small disk takes
  const fs::path locked = dir.path() / "locked";
  fs::create_directory(locked);
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(
      testsupport::AsUnprivilegedUser([&] {
        try {
          registry.Save(locked / "aliases.ini");
          return std::string("saved");
        } catch (const StorageError& e) {
          return std::string(e.what());
        }
      }),
      "alias registry \"" + (locked / "aliases.ini").string() + "\" cannot be written: Permission denied");

  struct Case {
    const char* options;
    const char* reason;
  };
  for (const Case& c :
       {Case{"size=64k,ro", "Read-only file system"}, Case{"size=16k", "No space left on device"}}) {
    SCOPED_TRACE(c.options);
    const fs::path disk = dir.path() / (std::string("disk-") + c.options);
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, c.options) != 0) {
      GTEST_SKIP() << "cannot mount a small file system here";
    }
    EXPECT_THAT(
        [&] { registry.Save(disk / "aliases.ini"); },
        ThrowsMessage<StorageError>(::testing::StrEq("alias registry \"" + (disk / "aliases.ini").string() +
                                                     "\" cannot be written: " + c.reason)));
    EXPECT_FALSE(fs::exists(disk / "aliases.ini"));
    ::umount2(disk.c_str(), MNT_DETACH);
  }
}

// ---- FolderExists and NativePath ---------------------------------------------------------------

// A value in double quotes is taken without them (blanks inside kept); Text() quotes a value that
// would otherwise lose its blanks or its quote, so that every value reads back unchanged.
TEST(AliasRegistry, QuotedValuesAndTextReadBackUnchanged) {
  struct Case {
    const char* line;
    const char* value;
  } const cases[] = {
      {"PATH=C:\\My Data", "C:\\My Data"},
      {"PATH=\"C:\\My Data\"", "C:\\My Data"},
      {"PATH = \" /srv/pmx \" ", " /srv/pmx "},
      {"PATH=\"\"", ""},
      {"PATH=\"", "\""},
      {"PATH=\"\"x\"\"", "\"x\""},
  };
  for (const Case& c : cases) {
    const AliasRegistry read = AliasRegistry::Parse(std::string("[PMX]\n") + c.line + "\n", "test");
    EXPECT_EQ(read.Params("PMX").front(), std::string("PATH=") + c.value) << c.line;
    EXPECT_EQ(AliasRegistry::Parse(read.Text(), "again").Params("PMX"), read.Params("PMX")) << c.line;
  }
}

TEST(AliasRegistry, SetReplacesThePathAndKeepsTheRestRemoveDrops) {
  AliasRegistry registry =
      AliasRegistry::Parse("[pmx]\nTYPE=STANDARD\nPath=/old\n[OTHER]\nPATH=/o\n", "test");
  registry.Set("PMX", "/new");
  registry.Set("SHIP2", "/ship2");
  EXPECT_EQ(registry.Text(),
            "; Database aliases of the table storage\n"
            "[pmx]\nTYPE=STANDARD\nPATH=/new\n[OTHER]\nPATH=/o\n[SHIP2]\nPATH=/ship2\n");
  EXPECT_TRUE(registry.Remove("other"));
  EXPECT_FALSE(registry.Remove("OTHER"));
  EXPECT_FALSE(registry.Exists("OTHER"));
  EXPECT_EQ(registry.aliases().size(), 2u);
}

// Save makes the folder, replaces the file in one step and leaves nothing else behind; a file
// that cannot be written is an error naming it, and the old file stays.
TEST(AliasRegistry, SaveCreatesTheFolderAndReplacesTheFileWhole) {
  TempDir dir;
  const fs::path file = dir.path() / "a" / "b" / "aliases.ini";
  AliasRegistry registry;
  registry.Set("PMX", "/data/pmx");
  registry.Save(file);
  EXPECT_EQ(AliasRegistry::Load(file).Params("PMX"), std::vector<std::string>{"PATH=/data/pmx"});
  registry.Set("PMX", "/data/other");
  registry.Save(file);
  EXPECT_EQ(AliasRegistry::Load(file).Params("PMX"), std::vector<std::string>{"PATH=/data/other"});
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
  // A folder where the file should be: the rename fails, the error names the file.
  const fs::path blocked = dir.path() / "blocked";
  fs::create_directories(blocked / "aliases.ini" / "inside");
  EXPECT_THAT([&] { registry.Save(blocked / "aliases.ini"); },
              ThrowsMessage<StorageError>(HasSubstr((blocked / "aliases.ini").string())));
  EXPECT_TRUE(fs::is_directory(blocked / "aliases.ini" / "inside"));
}

// A name or path that would read back otherwise (or break the file, as a line break starting a
// section of its own would) is refused, and the registry stays as it was; whatever is accepted
// reads back unchanged.
TEST(AliasRegistry, NamesAndPathsTheFileCannotHoldAreRefused) {
  struct Refused {
    std::string name, path, why;
  } const refused[] = {
      {"N\n[PMX]\nPATH=OTHER\n[Y", "/d",
       "alias name \"N\\x0A[PMX]\\x0APATH=OTHER\\x0A[Y\" cannot be kept in "
       "the alias file: it holds a line break"},
      {"A\rB", "/d", "it holds a line break"},
      {"A\x1b[31m", "/d",
       "alias name \"A\\x1B[31m\" cannot be kept in the alias file: it holds the "
       "control character \\x1B"},
      {std::string("A\0B", 3), "/d", "it holds the control character \\x00"},
      {"A\tB", "/d", "it holds the control character \\x09"},
      {"A\x7f", "/d", "it holds the control character \\x7F"},
      {"X]", "/d", "it holds ']'"},
      {"[X", "/d", "it holds '['"},
      {"", "/d", "alias name \"\" cannot be kept in the alias file: it is empty"},
      {" PMX", "/d", "it begins or ends with a blank"},
      {"PMX\t", "/d", "control character"},
      {"PMX", "/d\n[OTHER]\nPATH=/x",
       "folder \"/d\\x0A[OTHER]\\x0APATH=/x\" cannot be kept in the alias "
       "file: it holds a line break"},
      {"PMX", std::string("/d\0x", 4),
       "folder \"/d\\x00x\" cannot be kept in the alias file: it holds the "
       "control character \\x00"},
      {"PMX", "/d\x1b]0;title\x07", "control character \\x1B"},
  };
  AliasRegistry registry = AliasRegistry::Parse("[PMX]\nPATH=/old\n", "test");
  const std::string before = registry.Text();
  for (const Refused& r : refused) {
    EXPECT_THAT([&] { registry.Set(r.name, r.path); }, ThrowsMessage<StorageError>(HasSubstr(r.why)))
        << r.why;
    EXPECT_THAT([&] { (void)AliasRegistry::Format(r.name, r.path); },
                ThrowsMessage<StorageError>(HasSubstr(r.why)))
        << r.why;
    EXPECT_EQ(registry.Text(), before);
  }
  // "=", quotes, ";" and "#" at the start, brackets in a path and blanks inside a name are held.
  const struct {
    const char* name;
    const char* path;
  } held[] = {
      {"A=B", "/d=e"},        {";X", "/[x]"}, {"#Y", "\"quoted\""}, {"Two words", " /lead and trail/ "},
      {"Mötör", "C:\\Ünï\\"},
  };
  for (const auto& h : held) {
    AliasRegistry one;
    one.Set(h.name, h.path);
    const AliasRegistry read = AliasRegistry::Parse(one.Text(), "again");
    ASSERT_EQ(read.aliases().size(), 1u) << one.Text();
    EXPECT_EQ(read.aliases()[0].name, h.name) << one.Text();
    EXPECT_EQ(PathParameter(read.Params(h.name)), std::optional<std::string>(h.path)) << one.Text();
    EXPECT_EQ(AliasRegistry::Parse(AliasRegistry::Format(h.name, h.path), "f").Params(h.name),
              read.Params(h.name));
  }
  // Made without text, any path is held as it is: the exporter's --db folder.
  EXPECT_EQ(AliasRegistry::Single("PMX", "/d\n[X]", "--db").Params("PMX"),
            std::vector<std::string>{"PATH=/d\n[X]"});
}

// Two sections of one alias are not merged or resolved to the first: the alias is refused naming
// both lines, the text keeps both, Set makes them one and Remove removes both.
TEST(AliasRegistry, AnAliasOfTwoSectionsIsReportedNotResolved) {
  const std::string text =
      "[PMX]\nPATH=/first\nTYPE=STANDARD\n[OTHER]\nPATH=/o\n; note\n[pmx]\nPATH=/second\nDRIVER=PARADOX\n";
  AliasRegistry registry = AliasRegistry::Parse(text, "test.ini");
  EXPECT_TRUE(registry.Exists("PMX"));
  EXPECT_EQ(registry.SectionLines("Pmx"), (std::vector<std::size_t>{1, 7}));
  EXPECT_EQ(registry.SectionLines("OTHER"), std::vector<std::size_t>{4});
  EXPECT_THAT(
      [&] { (void)registry.Params("PMX"); },
      ThrowsMessage<StorageError>(
          "alias \"PMX\" is defined 2 times in \"test.ini\" (sections at lines 1 and 7); keep one of them"));
  EXPECT_EQ(registry.Params("other"), std::vector<std::string>{"PATH=/o"});
  EXPECT_EQ(registry.Duplicates(),
            std::vector<std::string>{
                "alias \"PMX\" is defined 2 times in \"test.ini\" (sections at lines 1 and 7)"});
  // Saving after another change writes both sections back as they were.
  AliasRegistry other = registry;
  other.Set("SHIP2", "/s");
  EXPECT_EQ(other.Text(),
            "; Database aliases of the table storage\n[PMX]\nPATH=/first\nTYPE=STANDARD\n[OTHER]\nPATH=/o\n"
            "[pmx]\nPATH=/second\nDRIVER=PARADOX\n[SHIP2]\nPATH=/s\n");
  // Three sections, one without PATH.
  const AliasRegistry three = AliasRegistry::Parse("[A]\nPATH=/1\n[a]\nX=1\n[A]\nPATH=/3\n", "f");
  EXPECT_EQ(three.DefinedTwice("a"),
            "alias \"a\" is defined 3 times in \"f\" (sections at lines 1, 3 and 5)");

  AliasRegistry set = registry;
  set.Set("pmx", "/new");
  EXPECT_EQ(set.Text(),
            "; Database aliases of the table storage\n[PMX]\nPATH=/new\nTYPE=STANDARD\nDRIVER=PARADOX\n"
            "[OTHER]\nPATH=/o\n");
  EXPECT_EQ(set.Params("PMX"), (std::vector<std::string>{"PATH=/new", "TYPE=STANDARD", "DRIVER=PARADOX"}));
  EXPECT_TRUE(set.Duplicates().empty());

  AliasRegistry removed = registry;
  EXPECT_TRUE(removed.Remove("PMX"));
  EXPECT_FALSE(removed.Exists("pmx"));
  EXPECT_EQ(removed.Text(), "; Database aliases of the table storage\n[OTHER]\nPATH=/o\n");
}

TEST(FolderExists, DirectoriesLinksFilesAndAbsentPaths) {
  TempDir dir;
  const fs::path sub = dir.path() / "VelmoraExport";
  fs::create_directory(sub);
  std::ofstream(dir.path() / "file.txt") << "x";
  fs::create_directory_symlink(sub, dir.path() / "link");
  fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");

  EXPECT_TRUE(FolderExists(sub.string()));
  EXPECT_TRUE(FolderExists(sub.string() + "/"));
  EXPECT_TRUE(FolderExists((dir.path() / "link").string()));
  EXPECT_FALSE(FolderExists((dir.path() / "dangling").string()));
  EXPECT_FALSE(FolderExists((dir.path() / "file.txt").string()));
  EXPECT_FALSE(FolderExists((dir.path() / "absent").string()));
  EXPECT_FALSE(FolderExists((dir.path() / "file.txt" / "below").string()));  // not a directory on the way
  EXPECT_FALSE(FolderExists(""));
  EXPECT_FALSE(FolderExists(std::string("a\0b", 3)));
  EXPECT_FALSE(FolderExists(std::string(5000, 'x')));  // too long to be a path
  // The program's own form of the path, with backslashes.
  EXPECT_TRUE(FolderExists(dir.path().string() + "\\VelmoraExport\\"));
}

// The checks run with an ordinary user's rights (root is refused nothing), so the permissions
// below are given to and taken from everyone alike.
TEST(FolderExists, DeniedAccessCountsAsPresent) {
  TempDir dir;
  const fs::path locked = dir.path() / "locked";
  fs::create_directories(locked / "inner");
  fs::create_directory_symlink(locked / "inner", dir.path() / "link-in");
  constexpr fs::perms kSearchable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec;
  constexpr fs::perms kWriteOnly = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(dir.path(), kSearchable);
  fs::permissions(locked, fs::perms::none);
  auto check = [&] {
    return std::string(FolderExists((locked / "inner").string()) ? "inner present" : "inner absent") + ", " +
           (FolderExists((dir.path() / "link-in").string()) ? "link present" : "link absent");
  };
  // The system refuses to tell.
  EXPECT_EQ(testsupport::AsUnprivilegedUser(check), "inner present, link present");
  fs::permissions(locked, kSearchable);
  fs::permissions(locked / "inner", kWriteOnly);
  // A directory that cannot be read; a link whose target cannot be read.
  EXPECT_EQ(testsupport::AsUnprivilegedUser(check), "inner present, link absent");
  fs::permissions(locked / "inner", fs::perms::owner_all);
}

}  // namespace
}  // namespace pmx::data
