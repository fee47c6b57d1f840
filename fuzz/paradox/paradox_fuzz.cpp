// libFuzzer target over the reader's in-memory entry point.
// Input: u32 LE length of the .DB part, u32 LE length of the .MB part, the .DB bytes, the .MB
// bytes, and the rest as one index file (.X*). Lengths larger than what follows are cut.
// Only the reader's own FormatError may escape a call; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/paradox/paradox.h"

namespace px = pmx::paradox;

namespace {

void readCell(const px::Table& t, std::size_t r, std::size_t f) {
  (void)t.raw(r, f);
  if (t.isNull(r, f)) return;
  switch (t.fields()[f].type) {
    case px::FieldType::Alpha:
      (void)t.text(r, f);
      break;
    case px::FieldType::Short:
    case px::FieldType::Long:
    case px::FieldType::AutoInc:
      (void)t.asInt(r, f);
      (void)t.asDouble(r, f);
      break;
    case px::FieldType::Number:
    case px::FieldType::Currency:
      (void)t.asDouble(r, f);
      break;
    case px::FieldType::Logical:
      (void)t.asBool(r, f);
      break;
    case px::FieldType::Date: {
      const std::int32_t d = t.dateDayNumber(r, f);
      if (px::isValidDayNumber(d)) (void)px::civilFromDayNumber(d);
      break;
    }
    case px::FieldType::Time:
      (void)t.timeMs(r, f);
      break;
    case px::FieldType::Timestamp:
      (void)t.timestampMs(r, f);
      break;
    case px::FieldType::Bcd:
      (void)t.bcdText(r, f);
      break;
    case px::FieldType::Bytes:
      break;
    case px::FieldType::Memo:
    case px::FieldType::FormattedMemo:
      (void)t.memoText(r, f);
      [[fallthrough]];
    case px::FieldType::Blob:
    case px::FieldType::Ole:
    case px::FieldType::Graphic:
      (void)t.blobLength(r, f);
      (void)t.blobBytes(r, f);
      break;
  }
}

void readAll(const px::Table& t) {
  for (std::size_t r = 0; r < t.rowCount(); ++r) {
    (void)t.storedRow(r);
    for (std::size_t f = 0; f < t.fields().size(); ++f) {
      try {
        readCell(t, r, f);
      } catch (const px::FormatError&) {
        // a corrupt cell or memo: the next cell is read all the same
      }
    }
  }
}

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::size_t rest = size - 8;
  const std::size_t dbLen = std::min<std::size_t>(le32(data), rest);
  rest -= dbLen;
  const std::size_t mbLen = std::min<std::size_t>(le32(data + 4), rest);
  rest -= mbLen;
  const std::uint8_t* p = data + 8;
  std::vector<std::uint8_t> db(p, p + dbLen);
  std::vector<std::uint8_t> mb(p + dbLen, p + dbLen + mbLen);
  std::vector<std::uint8_t> x(p + dbLen + mbLen, p + dbLen + mbLen + rest);
  try {
    px::Table t = px::Table::fromBytes(px::ByteSource::fromMemory("F.DB", std::move(db)),
                                       [&mb] { return px::ByteSource::fromMemory("F.MB", mb); });
    readAll(t);
    if (!x.empty()) {
      std::string name = "any";
      try {
        name = px::IndexFile::open(px::ByteSource::fromMemory("F.XG0", x)).name();
      } catch (const px::FormatError&) {
      }
      std::vector<std::unique_ptr<px::ByteSource>> files;
      files.push_back(px::ByteSource::fromMemory("F.XG0", x));
      t.applyIndexOrder(name, std::move(files));
      readAll(t);
    }
  } catch (const px::FormatError&) {
  }
  return 0;
}
