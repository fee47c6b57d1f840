// Paths as the program writes them ("\" between parts, UTF-8 text) and as the file system takes them.
#include <gtest/gtest.h>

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
    EXPECT_EQ(NativePath(c.in), c.onWindows) << c.in;
#else
    EXPECT_EQ(NativePath(c.in), c.onLinux) << c.in;
#endif
  }
}

TEST(JoinPath, FolderSeparatorName) {
  const std::string sep(1, kPathSeparator);
  EXPECT_EQ(JoinPath("dir", "a.VXR"), "dir" + sep + "a.VXR");
  EXPECT_EQ(JoinPath("C:" + sep, "a.VXR"), "C:" + sep + sep + "a.VXR");  // a root keeps its separator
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
    const fs::path path = PathFromUtf8(name);
    EXPECT_EQ(Utf8FromPath(path), name);
    std::ofstream(folder / path, std::ios::binary) << name;
  }
  std::size_t found = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = Utf8FromPath(entry.path().filename());
    EXPECT_EQ(testsupport::ReadFile(entry.path()),
              name);  // each file holds its own name, so a mangled name shows here
    ++found;
  }
  EXPECT_EQ(found, std::size(names));
}

}  // namespace
}  // namespace pmx
