// Reading the version stamp back from ELF files built by hand, including damaged ones.
#include "platform/version_resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/platform/elf_builder.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using pmx::platform::FileVersion;
using pmx::platform::ReadFileVersion;
using pmx::testing::BuildElf;
using pmx::testing::ElfSpec;

namespace {

class VersionResourceTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  pmx::testsupport::TempDir temp_{"pmx-version"};
  fs::path dir_ = temp_.path();
};

TEST_F(VersionResourceTest, ReadsTheStampInEveryClassAndByteOrder) {
  for (const bool is64 : {true, false}) {
    for (const bool big : {false, true}) {
      ElfSpec spec;
      spec.is64 = is64;
      spec.bigEndian = big;
      const auto version = ReadFileVersion(Write("stamped.elf", BuildElf(spec)));
      ASSERT_TRUE(version.has_value()) << "64-bit " << is64 << " big-endian " << big;
      EXPECT_EQ(*version, (FileVersion{2, 10, 300, 4000}));
    }
  }
}

TEST_F(VersionResourceTest, FilesWithoutAStampGiveNothing) {
  ElfSpec noSection;
  noSection.withStamp = false;
  ElfSpec otherName;
  otherName.sectionName = ".pmx_versionX";  // a longer name that starts like ours
  ElfSpec wrongMagic;
  wrongMagic.magic = "PMXVERS2";
  for (const ElfSpec& spec : {noSection, otherName, wrongMagic})
    EXPECT_FALSE(ReadFileVersion(Write("plain.elf", BuildElf(spec))).has_value()) << spec.sectionName;

  EXPECT_FALSE(ReadFileVersion((dir_ / "missing.exe").string()).has_value());
  EXPECT_FALSE(ReadFileVersion("").has_value());
  EXPECT_FALSE(ReadFileVersion(dir_.string()).has_value());  // a folder
  EXPECT_FALSE(ReadFileVersion(Write("text.txt", {'h', 'e', 'l', 'l', 'o'})).has_value());
}

TEST_F(VersionResourceTest, DamagedFilesGiveNothingAndNeverReadOutside) {
  const std::vector<unsigned char> good = BuildElf(ElfSpec{});
  // Cut the file at every length: a prefix never yields a stamp that is not wholly there.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    const std::vector<unsigned char> prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(ReadFileVersion(Write("cut.elf", prefix)).has_value()) << "cut at " << cut;
  }
  // Section header table far beyond the end of the file; a huge section count; a name index
  // beyond the name table; the stamp's offset beyond the file.
  struct Patch {
    std::size_t at;
    std::vector<unsigned char> bytes;
  };
  const std::size_t shoff = good[0x28] | (good[0x29] << 8);
  const Patch patches[] = {
      {0x28, {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
      {0x3C, {0xFF, 0xFF}},
      {0x3E, {0x10, 0x00}},
      {shoff + 2 * 64, {0xFF, 0xFF, 0, 0}},
      {shoff + 2 * 64 + 0x18, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Patch& patch : patches) {
    std::vector<unsigned char> bad = good;
    std::copy(patch.bytes.begin(), patch.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(patch.at));
    EXPECT_FALSE(ReadFileVersion(Write("bad.elf", bad)).has_value()) << "patch at " << patch.at;
  }
}

TEST(ModuleFileNameTest, NamesTheRunningProgram) {
  const std::string self = pmx::platform::ModuleFileName();
  EXPECT_EQ(fs::path(self).filename(), "platform_stand_ins_test");
  EXPECT_TRUE(fs::path(self).is_absolute());
}

}  // namespace
