// Builds small ELF files by hand for the version-stamp reader's tests: an ELF header, a section
// name table, optional stamp section and the section header table, in either class and byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pmx::testing {

// Input to BuildElf; the defaults describe a 64-bit little-endian file stamped 2.10.300.4000. With
// withStamp false, sectionName still goes into the name table, but no section header refers to it.
struct ElfSpec {
  bool is64 = true;
  bool bigEndian = false;
  std::string sectionName = ".pmx_version";
  bool withStamp = true;
  std::string magic = "PMXVERS1";
  std::uint16_t parts[4] = {2, 10, 300, 4000};
};

inline std::vector<unsigned char> BuildElf(const ElfSpec& spec) {
  std::vector<unsigned char> f;
  // Writes the low width bytes of value at an absolute offset, growing the buffer if the field
  // would run past its end. 300 in two bytes becomes 01 2C when big, 2C 01 otherwise.
  auto put = [&](std::size_t at, std::uint64_t value, std::size_t width, bool big) {
    if (f.size() < at + width) f.resize(at + width);
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t shift = big ? (width - 1 - i) * 8 : i * 8;
      f[at + i] = static_cast<unsigned char>((value >> shift) & 0xFF);
    }
  };
  const bool be = spec.bigEndian;
  const std::size_t ehsize = spec.is64 ? 64 : 52;
  const std::size_t shentsize = spec.is64 ? 64 : 40;
  f.assign(ehsize, 0);
  f[0] = 0x7F;
  f[1] = 'E';
  f[2] = 'L';
  f[3] = 'F';
  f[4] = spec.is64 ? 2 : 1;
  f[5] = be ? 2 : 1;
  f[6] = 1;

  // Section name table: "\0.shstrtab\0<name>\0"
  const std::string names = std::string("\0.shstrtab\0", 11) + spec.sectionName + '\0';
  const std::size_t namesOffset = f.size();
  f.insert(f.end(), names.begin(), names.end());
  // With the defaults the names take 24 bytes, so the stamp starts at 64 + 24 = 88, or at 76 in
  // the 32-bit class.
  const std::size_t stampOffset = f.size();
  if (spec.withStamp) {
    f.insert(f.end(), spec.magic.begin(), spec.magic.end());
    for (std::uint16_t part : spec.parts) {  // the stamp is little-endian in every file
      f.push_back(static_cast<unsigned char>(part & 0xFF));
      f.push_back(static_cast<unsigned char>(part >> 8));
    }
  }
  while (f.size() % 8 != 0) f.push_back(0);
  // Taken after padding, so the table starts on a multiple of 8: the default 32-bit file ends its
  // stamp at 92 and has its table at 96.
  const std::size_t shoff = f.size();
  const std::size_t shnum = spec.withStamp ? 3 : 2;
  // Zero filling also supplies entry 0, the null section ELF reserves, which is never written
  // below.
  f.resize(shoff + shnum * shentsize, 0);
  auto section = [&](std::size_t index, std::uint32_t name, std::uint64_t offset, std::uint64_t size) {
    const std::size_t at = shoff + index * shentsize;
    put(at, name, 4, be);
    put(at + 4, index == 1 ? 3 : 1, 4, be);  // SHT_STRTAB / SHT_PROGBITS
    if (spec.is64) {
      put(at + 0x18, offset, 8, be);
      put(at + 0x20, size, 8, be);
    } else {
      put(at + 0x10, offset, 4, be);
      put(at + 0x14, size, 4, be);
    }
  };
  // Name offsets count from the table's leading NUL: ".shstrtab" begins at 1 and sectionName at
  // 11.
  section(1, 1, namesOffset, names.size());
  // The 8 is the four two-byte parts after the magic.
  if (spec.withStamp) section(2, 11, stampOffset, spec.magic.size() + 8);
  if (spec.is64) {
    put(0x28, shoff, 8, be);
    put(0x3A, shentsize, 2, be);
    put(0x3C, shnum, 2, be);
    // Index 1 tells a reader which section holds the names, so it must match the section(1, ...)
    // call.
    put(0x3E, 1, 2, be);
  } else {
    put(0x20, shoff, 4, be);
    put(0x2E, shentsize, 2, be);
    put(0x30, shnum, 2, be);
    put(0x32, 1, 2, be);
  }
  return f;
}

}  // namespace pmx::testing
