// Helpers for the reader's tests.
#include "tests/data/paradox/support.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace pmx::paradox::test {

namespace fs = std::filesystem;

fs::path SamplesDir() { return fs::path(PMX_PARADOX_SAMPLES); }

fs::path TempDir::CopySample(const std::string& sub) const {
  for (const auto& e : fs::directory_iterator(SamplesDir() / sub)) {
    // Only the top level is copied; a subfolder of the sample is passed over, not entered.
    if (!e.is_regular_file()) continue;
    const fs::path to = path() / e.path().filename();
    fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing);
    // copy_file carries the source's permissions over, so a copy of a read-only sample would
    // refuse a later WriteBytes. The add option keeps the other bits as they are.
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  }
  return path();
}

std::vector<std::uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::vector<std::uint8_t> SampleBytes(const std::string& relative) {
  return ReadBytes(SamplesDir() / relative);
}

// Low byte first: 0x1234 is stored as 34 12. The at() calls throw std::out_of_range past the end,
// so a wrong offset never grows the buffer.
void PutLe16(std::vector<std::uint8_t>& b, std::size_t off, std::uint16_t v) {
  b.at(off) = static_cast<std::uint8_t>(v);
  b.at(off + 1) = static_cast<std::uint8_t>(v >> 8);
}
void PutLe32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) {
  PutLe16(b, off, static_cast<std::uint16_t>(v));
  PutLe16(b, off + 2, static_cast<std::uint16_t>(v >> 16));
}
std::uint16_t GetLe16(const std::vector<std::uint8_t>& b, std::size_t off) {
  return static_cast<std::uint16_t>(b.at(off) | (b.at(off + 1) << 8));
}
std::uint32_t GetLe32(const std::vector<std::uint8_t>& b, std::size_t off) {
  // The high half is widened before the shift: a uint16_t would be promoted to signed int, where
  // 0x8000 << 16 does not fit.
  return GetLe16(b, off) | (static_cast<std::uint32_t>(GetLe16(b, off + 2)) << 16);
}

// FIPS 180-1 SHA-1, enough for comparing blobs with recorded digests.
std::string Sha1Hex(const std::vector<std::uint8_t>& data) {
  std::array<std::uint32_t, 5> h{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  std::vector<std::uint8_t> msg = data;
  // Taken from the input's length, before padding makes msg longer.
  const std::uint64_t bits = std::uint64_t{data.size()} * 8;
  // Padding is the byte 0x80, then zeros until 8 bytes are left in a 64-byte chunk for the bit
  // count. A 3-byte input fills one chunk; a 56-byte input has no room left and grows to 128
  // bytes, two chunks.
  msg.push_back(0x80);
  while (msg.size() % 64 != 56) msg.push_back(0);
  // The bit count goes in high byte first, unlike the little-endian helpers above.
  for (int i = 7; i >= 0; --i) msg.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  // n must lie between 1 and 31, since a shift by 32 is undefined; the calls below use 1, 5 and
  // 30.
  auto rol = [](std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
  for (std::size_t chunk = 0; chunk < msg.size(); chunk += 64) {
    std::array<std::uint32_t, 80> w{};
    for (std::size_t i = 0; i < 16; ++i) {
      w[i] = (std::uint32_t{msg[chunk + 4 * i]} << 24) | (std::uint32_t{msg[chunk + 4 * i + 1]} << 16) |
             (std::uint32_t{msg[chunk + 4 * i + 2]} << 8) | std::uint32_t{msg[chunk + 4 * i + 3]};
    }
    for (std::size_t i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (std::size_t i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999u;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1u;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDCu;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6u;
      }
      const std::uint32_t t = rol(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rol(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::string out;
  // Eight hex digits and the terminating zero; %08x keeps leading zeros, so the digest is always
  // 40 lower-case characters.
  char buf[9];
  for (std::uint32_t x : h) {
    std::snprintf(buf, sizeof buf, "%08x", x);
    out += buf;
  }
  return out;
}

}  // namespace pmx::paradox::test
