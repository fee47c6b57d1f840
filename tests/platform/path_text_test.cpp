// Paths as the program writes them ("\" between parts, UTF-8 text) and as the file system takes them.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/path.h"
#include "tests/support/temp_dir.h"

namespace pmx {
namespace {

namespace fs = std::filesystem;

TEST(NativePath, BackslashesBecomeTheSystemsSeparator) {
  const struct {
    const char* in;
    const char* onLinux;
    const char* onWindows;
  } cases[] = {
      {"/data/pmx\\VelmoraExport\\Main_270116_1405.VXR", "/data/pmx/VelmoraExport/Main_270116_1405.VXR",
       "/data/pmx\\VelmoraExport\\Main_270116_1405.VXR"},
      {"\\", "/", "\\"},
      {"/plain/path", "/plain/path", "/plain/path"},
      {"C:\\PMX\\DB\\", "C:/PMX/DB/", "C:\\PMX\\DB\\"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(platform::NativePath(c.in), c.onWindows) << c.in;
#else
    EXPECT_EQ(platform::NativePath(c.in), c.onLinux) << c.in;
#endif
  }
}

TEST(JoinPath, FolderSeparatorName) {
  const std::string sep(1, platform::kPathSeparator);
  EXPECT_EQ(platform::JoinPath("dir", "a.VXR"), "dir" + sep + "a.VXR");
  EXPECT_EQ(platform::JoinPath("C:" + sep, "a.VXR"),
            "C:" + sep + sep + "a.VXR");  // a root keeps its separator
}

// "Hauptmotor Süd" with the ü as its two UTF-8 bytes C3 BC, and a name with a character outside
// every Western code page (Ł, C5 81) and one outside the 16-bit plane (U+1F6A2, F0 9F 9A A2).
TEST(PathText, Utf8NamesSurviveTheRoundTripAndReachTheFileSystem) {
  const std::string names[] = {
      "Hauptmotor S\xC3\xBC"
      "d_270116_1405.VXR",
      "\xC5\x81"
      "od\xC5\xBA.txt",
      "ship\xF0\x9F\x9A\xA2.txt", "plain.txt"};
  const testsupport::TempDir tempDir("pmx-path-text-test");
  const fs::path& folder = tempDir.path();
  for (const std::string& name : names) {
    const fs::path path = platform::PathFromUtf8(name);
    EXPECT_EQ(platform::Utf8FromPath(path), name);
    std::ofstream(folder / path, std::ios::binary) << name;
  }
  std::size_t found = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = platform::Utf8FromPath(entry.path().filename());
    EXPECT_EQ(testsupport::ReadFile(entry.path()),
              name);  // each file holds its own name, so a mangled name shows here
    ++found;
  }
  EXPECT_EQ(found, std::size(names));
}

// A path in a message reads as the file system names it: its UTF-8 text, whatever the system's
// code page ("Huvudmotor Öst" with the Ö as C3 96).
TEST(PathText, MessagesNameThePathAsItIs) {
  const std::string name = "Huvudmotor \xC3\x96st_150422_1533.VXR";
  const fs::path path = platform::PathFromUtf8(name);
  const platform::FileReadError read(path, ENOENT, "No such file or directory");
  EXPECT_EQ(std::string(read.what()), "cannot read '" + name + "': No such file or directory");
  const platform::FileWriteError write(path, "Permission denied");
  EXPECT_EQ(std::string(write.what()), "cannot write '" + name + "': Permission denied");
}

// The whole file as it is, byte for byte; a missing file and a folder are told apart by error().
TEST(ReadRegularFile, GivesEveryByteOrSaysWhyNot) {
  const testsupport::TempDir dir("pmx-read-regular-file-test");
  const std::string bytes(
      "line\r\n\0\xFF"
      "end",
      11);
  std::ofstream(dir / "data.ini", std::ios::binary) << bytes;
  std::ofstream(dir / "empty.ini", std::ios::binary).flush();
  fs::create_directory(dir / "folder.ini");
  // A name with an umlaut reaches the file system as UTF-8 (UTF-16 on Windows).
  std::ofstream(dir / platform::PathFromUtf8("S\xC3\xBC"
                                             "d.ini"),
                std::ios::binary)
      << "PATH=x";
  const struct {
    fs::path file;
    std::string contents;  // when read
    int error;             // else the errno value
    const char* reason;
  } cases[] = {
      {dir / "data.ini", bytes, 0, ""},
      {dir / "empty.ini", "", 0, ""},
      {dir / platform::PathFromUtf8("S\xC3\xBC"
                                    "d.ini"),
       "PATH=x", 0, ""},
      {dir / "missing.ini", "", ENOENT, nullptr},
      {dir / "folder.ini", "", EINVAL, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf8FromPath(c.file));
    if (c.error == 0) {
      EXPECT_EQ(platform::ReadRegularFile(c.file), c.contents);
      continue;
    }
    try {
      (void)platform::ReadRegularFile(c.file);
      ADD_FAILURE() << "read";
    } catch (const platform::FileReadError& e) {
      EXPECT_EQ(e.error(), c.error);
      EXPECT_EQ(e.path(), c.file);
      if (c.reason != nullptr) {
        EXPECT_EQ(e.reason(), c.reason);
      }
      EXPECT_FALSE(e.reason().empty());
    }
  }
}

}  // namespace
}  // namespace pmx
