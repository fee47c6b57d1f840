// The POSIX form of reading a program file's version stamp: the ".pmx_version" ELF section, found
// through the section header table; every offset and size is checked against the file before use.
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/version_resource.h"

namespace pmx::platform {

namespace {

// A read-only view of the file that refuses every read outside it.
class FileReader {
 public:
  // Measures the file once, by seeking to its end. If the open or the measuring fails, size_ stays
  // 0 and Read refuses any nonzero length.
  explicit FileReader(const std::string& path) : in_(path, std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      const std::streamoff end = in_.tellg();
      size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
  }
  bool ok() const { return static_cast<bool>(in_); }
  std::uint64_t size() const { return size_; }

  bool Read(std::uint64_t offset, std::uint64_t length, std::vector<unsigned char>& out) {
    // Compares by subtraction because offset + length could wrap around. In a 100-byte file,
    // offset 90 with length 20 is refused, since 20 exceeds the 10 bytes left.
    if (offset > size_ || length > size_ - offset) return false;
    out.resize(static_cast<std::size_t>(length));
    // An earlier short read leaves the stream in a failed state, in which seeking and reading
    // would do nothing.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(length));
    // Catches a file that became shorter after its size was taken.
    return static_cast<std::uint64_t>(in_.gcount()) == length;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

// Little- or big-endian unsigned read of `width` bytes at `at` in `bytes` (caller checked bounds).
std::uint64_t ReadUnsigned(const std::vector<unsigned char>& bytes, std::size_t at, std::size_t width,
                           bool bigEndian) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    // Takes the most significant byte first in either order. The little-endian bytes 34 12 are
    // visited as 12, then 34, and give 0x1234.
    const std::size_t index = bigEndian ? at + i : at + width - 1 - i;
    value = (value << 8) | bytes[index];
  }
  return value;
}

// Goes from the ELF header to the section header table, from there to the section names, and then
// to the section with the wanted name. Whatever does not fit on the way ends in nullopt rather
// than an exception of its own.
std::optional<FileVersion> ReadElfStamp(const std::string& path) {
  FileReader file(path);
  if (!file.ok()) return std::nullopt;
  std::vector<unsigned char> ident;
  if (!file.Read(0, 16, ident)) return std::nullopt;
  if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') return std::nullopt;
  // Byte 4 of the identification is the class (1 for 32-bit, 2 for 64-bit) and byte 5 the byte
  // order (1 for little-endian, 2 for big-endian). Both must be known before any later field can
  // be read.
  const bool is64 = ident[4] == 2;
  if (ident[4] != 1 && ident[4] != 2) return std::nullopt;
  if (ident[5] != 1 && ident[5] != 2) return std::nullopt;
  const bool big = ident[5] == 2;

  // ELF header fields: e_shoff, e_shentsize, e_shnum, e_shstrndx.
  std::vector<unsigned char> header;
  // The header is 64 bytes long in a 64-bit file and 52 in a 32-bit one, because its address and
  // offset fields differ in width. That also shifts the fields read below.
  if (!file.Read(0, is64 ? 64 : 52, header)) return std::nullopt;
  const std::uint64_t shoff = is64 ? ReadUnsigned(header, 0x28, 8, big) : ReadUnsigned(header, 0x20, 4, big);
  const std::uint64_t shentsize = ReadUnsigned(header, is64 ? 0x3A : 0x2E, 2, big);
  const std::uint64_t shnum = ReadUnsigned(header, is64 ? 0x3C : 0x30, 2, big);
  const std::uint64_t shstrndx = ReadUnsigned(header, is64 ? 0x3E : 0x32, 2, big);
  const std::uint64_t minEntry = is64 ? 64 : 40;
  // A zero offset or count means there is no table to search. Entries may be larger than the
  // minimum, since the table is walked in steps of shentsize, but not smaller, or the field reads
  // below would run past the last entry.
  if (shoff == 0 || shnum == 0 || shentsize < minEntry || shstrndx >= shnum) return std::nullopt;

  std::vector<unsigned char> table;
  // Bounds the count by the file's size before the table is read: with 64-byte entries, a
  // 1000-byte file can hold 15, so a count of 16 is refused.
  if (shnum > file.size() / shentsize || !file.Read(shoff, shnum * shentsize, table)) return std::nullopt;

  struct Section {
    std::uint64_t name, offset, size;
  };
  // The index must be below shnum, as the table holds just that many entries.
  auto section = [&](std::uint64_t index) {
    const std::size_t at = static_cast<std::size_t>(index * shentsize);
    if (is64)
      return Section{ReadUnsigned(table, at, 4, big), ReadUnsigned(table, at + 0x18, 8, big),
                     ReadUnsigned(table, at + 0x20, 8, big)};
    return Section{ReadUnsigned(table, at, 4, big), ReadUnsigned(table, at + 0x10, 4, big),
                   ReadUnsigned(table, at + 0x14, 4, big)};
  };

  // Section headers hold their names as offsets into this one section, so it is loaded before the
  // search.
  const Section names = section(shstrndx);
  std::vector<unsigned char> strtab;
  if (!file.Read(names.offset, names.size, strtab)) return std::nullopt;

  const std::string wanted = kVersionSectionName;
  for (std::uint64_t i = 0; i < shnum; ++i) {
    const Section s = section(i);
    // A name offset outside the name table skips this section only; the search goes on.
    if (s.name >= strtab.size()) continue;
    const std::size_t start = static_cast<std::size_t>(s.name);
    const std::size_t room = strtab.size() - start;
    // The name has 12 characters and needs a 13th byte for its NUL, so 12 bytes of room are too
    // few. The NUL check keeps a longer name such as ".pmx_version2" from matching.
    if (room <= wanted.size() || std::memcmp(strtab.data() + start, wanted.data(), wanted.size()) != 0 ||
        strtab[start + wanted.size()] != '\0')
      continue;
    // The first section with the name decides: if it is too short or has the wrong magic, no later
    // one is tried. A longer section is accepted and its first 16 bytes are read.
    if (s.size < kVersionSectionSize) return std::nullopt;
    std::vector<unsigned char> stamp;
    if (!file.Read(s.offset, kVersionSectionSize, stamp)) return std::nullopt;
    if (std::memcmp(stamp.data(), kVersionMagic.data(), kVersionMagic.size()) != 0) return std::nullopt;
    FileVersion version{};
    // The parts follow the 8-byte magic at offsets 8, 10, 12 and 14, and are little-endian even in
    // a big-endian ELF file.
    for (std::size_t part = 0; part < 4; ++part)
      version[part] = static_cast<std::uint16_t>(ReadUnsigned(stamp, 8 + 2 * part, 2, false));
    return version;
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileVersion> ReadFileVersion(const std::string& path) {
  if (path.empty()) return std::nullopt;
  return ReadElfStamp(path);
}

std::string ModuleFileName() {
  std::vector<char> buffer(PATH_MAX + 1);
  // readlink writes no terminating NUL, so the string is built from the returned count.
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace pmx::platform
