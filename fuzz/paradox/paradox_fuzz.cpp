// libFuzzer target over the reader's in-memory entry point.
// Input: u32 LE length of the .DB part, u32 LE length of the .MB part, the .DB bytes, the .MB
// bytes, and the rest as one index file (.X*). Lengths larger than what follows are cut.
// Only the reader's own FormatError may escape a call; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <variant>
#include <vector>

#include "data/paradox/paradox.h"

namespace px = pmx::paradox;

namespace {

void ReadCell(const px::Table& t, std::size_t r, std::size_t f) {
  (void)t.raw(r, f);
  const px::CellValue v = t.cell(r, f);
  if (const auto* d = std::get_if<px::CellDate>(&v); d != nullptr && px::IsValidDayNumber(d->dayNumber))
    (void)px::CivilFromDayNumber(d->dayNumber);
  if (std::holds_alternative<std::int64_t>(v)) (void)t.asDouble(r, f);
  if (px::IsBlobType(t.fields()[f].type) && !std::holds_alternative<std::monostate>(v))
    (void)t.blobBytes(r, f);
}

void ReadAll(const px::Table& t) {
  for (std::size_t r = 0; r < t.rowCount(); ++r) {
    (void)t.storedRow(r);
    for (std::size_t f = 0; f < t.fields().size(); ++f) {
      try {
        ReadCell(t, r, f);
      } catch (const px::FormatError&) {
        // a corrupt cell or memo: the next cell is read all the same
      }
    }
  }
}

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::size_t rest = size - 8;
  const std::size_t dbLen = std::min<std::size_t>(Le32(data), rest);
  rest -= dbLen;
  const std::size_t mbLen = std::min<std::size_t>(Le32(data + 4), rest);
  rest -= mbLen;
  const std::uint8_t* p = data + 8;
  std::vector<std::uint8_t> db(p, p + dbLen);
  std::vector<std::uint8_t> mb(p + dbLen, p + dbLen + mbLen);
  std::vector<std::uint8_t> x(p + dbLen + mbLen, p + dbLen + mbLen + rest);
  try {
    px::Table t = px::Table::FromBytes(px::ByteSource::FromMemory("F.DB", std::move(db)),
                                       [&mb] { return px::ByteSource::FromMemory("F.MB", mb); });
    ReadAll(t);
    if (!x.empty()) {
      std::string name = "any";
      try {
        name = px::IndexFile::Open(px::ByteSource::FromMemory("F.XG0", x)).name();
      } catch (const px::FormatError&) {
      }
      std::vector<std::unique_ptr<px::ByteSource>> files;
      files.push_back(px::ByteSource::FromMemory("F.XG0", x));
      t.ApplyIndexOrder(name, std::move(files));
      ReadAll(t);
    }
  } catch (const px::FormatError&) {
  }
  return 0;
}
