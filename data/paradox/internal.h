// Pieces shared by the reader's source files: the parsed form of a .DB / .X* file, the text
// decoder and the level layout chosen at open.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/paradox/field_kinds.h"
#include "data/paradox/paradox.h"

namespace pmx::paradox::detail {

// Converts text in one code page to UTF-8. Single-byte pages use a 256-entry table built once;
// multi-byte pages go through the platform's decoder (CodePageDecoder), with U+FFFD for every
// byte it rejects.
class TextDecoder {
 public:
  TextDecoder() = default;
  // Chooses `codePage`, or `fallback` when that one cannot be converted. Returns the page used.
  std::uint16_t Select(std::uint16_t codePage, std::uint16_t fallback);
  std::uint16_t codePage() const noexcept { return codePage_; }
  std::string Decode(std::span<const std::uint8_t> bytes) const;
  // Upper-cases one byte of this code page for case-insensitive comparison (ASCII letters, and
  // the Latin-1 letters of the Windows Western page).
  std::uint8_t Upper(std::uint8_t c) const noexcept;

 private:
  std::uint16_t codePage_ = 0;
  bool multiByte_ = false;
  std::vector<std::string> table_;  // 256 UTF-8 sequences for single-byte pages
};

// Where the parts of the variable header sit for one level of file, chosen once at open.
struct LevelLayout {
  const char* description;
  bool extension;             // 0x58..0x77 block present
  std::uint32_t fieldInfoAt;  // start of the {type,size} array
  std::uint32_t tableNameLength;
  bool fieldNames;  // per-field name pointers and names
  bool fieldNumbersAndSortOrder;
};
const LevelLayout& LayoutFor(const FileKind& kind, std::uint8_t fileVersionId) noexcept;

// A .DB or .X* file after its header was checked and its data-block chain walked.
struct ParsedFile {
  std::string fileName;
  const FileKind* kind = nullptr;  // set with the header
  Header header;
  std::vector<std::uint8_t> headerBytes;
  std::vector<Field> fields;
  std::vector<std::string> warnings;
  std::vector<Finding> findings;           // each one's text is also in `warnings`
  std::vector<std::uint16_t> chain;        // block numbers, chain order
  std::vector<std::size_t> chainFirstRow;  // first row of each chain block
  std::vector<std::uint8_t> records;       // rowCount * recordSize bytes, chain order
  std::size_t rowCount = 0;
};

// Reads and checks the header of `src`, which must be a file of role `role`. The decoder is set
// up from the header's code page (or the options) before names are decoded.
void ParseHeader(const ByteSource& src, FileRole role, const OpenOptions& options, TextDecoder& decoder,
                 ParsedFile& out);
// Walks the data-block chain of `src` and collects the records.
void WalkBlocks(const ByteSource& src, ParsedFile& out);

// Reads only the file type byte, for telling .X from .Y files: nullptr when the file is too short
// for a header or the byte names no kind of file.
const FileKind* PeekFileKind(const ByteSource& src) noexcept;

}  // namespace pmx::paradox::detail
