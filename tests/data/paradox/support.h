// Helpers for the reader's tests: a temporary copy of the real sample tables, whole-file reads
// and writes, and SHA-1 for comparing blobs with the recorded digests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace pmx::paradox::test {

// The read-only sample folder (set by CMake).
std::filesystem::path SamplesDir();

// The tests' temporary folder, which also takes copies of the sample tables.
class TempDir : public testsupport::TempDir {
 public:
  TempDir() : testsupport::TempDir("pmx-paradox") {}
  // Copies samples/<sub>/* into this folder (files only, made writable); returns this folder.
  std::filesystem::path CopySample(const std::string& sub) const;
};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& p);
void WriteBytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> SampleBytes(const std::string& relative);  // e.g. "customer/CUSTOMER.DB"

std::string Sha1Hex(const std::vector<std::uint8_t>& data);

// Little-endian stores for mutating headers in tests.
void PutLe16(std::vector<std::uint8_t>& b, std::size_t off, std::uint16_t v);
void PutLe32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v);
std::uint16_t GetLe16(const std::vector<std::uint8_t>& b, std::size_t off);
std::uint32_t GetLe32(const std::vector<std::uint8_t>& b, std::size_t off);

}  // namespace pmx::paradox::test
