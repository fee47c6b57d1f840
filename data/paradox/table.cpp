// Opening a table and decoding its cells; the .MB memo file is reached only from a record's
// blob pointer and only when a blob's bytes are asked for.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "data/paradox/bytes.h"
#include "data/paradox/table_impl.h"
#include "platform/ascii.h"

namespace pmx::paradox {

using detail::ByteView;
using detail::hex;

namespace {

constexpr std::uint64_t kMbUnit = 4096;

struct TypeName {
  FieldType type;
  char letter;
};
constexpr TypeName kTypeNames[] = {
    {FieldType::Alpha, 'A'},         {FieldType::Date, 'D'},      {FieldType::Short, 'S'},
    {FieldType::Long, 'I'},          {FieldType::Currency, '$'},  {FieldType::Number, 'N'},
    {FieldType::Logical, 'L'},       {FieldType::Memo, 'M'},      {FieldType::Blob, 'B'},
    {FieldType::FormattedMemo, 'F'}, {FieldType::Ole, 'O'},       {FieldType::Graphic, 'G'},
    {FieldType::Time, 'T'},          {FieldType::Timestamp, '@'}, {FieldType::AutoInc, '+'},
    {FieldType::Bcd, '#'},           {FieldType::Bytes, 'Y'},
};

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

char typeLetter(FieldType type) noexcept {
  for (const TypeName& t : kTypeNames)
    if (t.type == type) return t.letter;
  return '?';
}

bool isBlobType(FieldType type) noexcept {
  return type == FieldType::Memo || type == FieldType::Blob || type == FieldType::FormattedMemo ||
         type == FieldType::Ole || type == FieldType::Graphic;
}

double timestampMsToTDateTime(double ms) noexcept {
  const double msPerDay = static_cast<double>(kMsPerDay);
  const double day = std::floor(ms / msPerDay);
  const double fraction = (ms - day * msPerDay) / msPerDay;
  const double days = day - 693594.0;
  return days >= 0 ? days + fraction : days - fraction;
}

bool isValidDayNumber(std::int64_t dayNumber) noexcept {
  return dayNumber >= 1 && dayNumber <= kMaxDayNumber;
}

CivilDate civilFromDayNumber(std::int32_t dayNumber) noexcept {
  // Days since 0000-03-01 in the proleptic Gregorian calendar (H. Hinnant's civil_from_days).
  const std::int64_t z = std::int64_t{dayNumber} + 305;  // day 1 = 0001-01-01
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
  return CivilDate{static_cast<int>(y), m, d};
}

namespace {

// Finds `<stem>.<ext>` in `dir` whatever the letter case of either part; empty when none.
std::vector<std::filesystem::path> findSiblings(const std::filesystem::path& dir, const std::string& stem,
                                                bool (*wantExt)(const std::string&)) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  const std::filesystem::path where = dir.empty() ? std::filesystem::path(".") : dir;
  for (std::filesystem::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& p = it->path();
    if (!platform::AsciiEqualsNoCase(p.stem().string(), stem)) continue;
    if (!wantExt(lowerAscii(p.extension().string()))) continue;
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    found.push_back(p);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

Table::Table(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;
Table::~Table() = default;

Table Table::fromBytes(std::unique_ptr<ByteSource> db, MbProvider mb, const OpenOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->mbProvider = std::move(mb);
  detail::parseHeader(*db, {0, 2}, options, impl->decoder, impl->file);
  detail::walkBlocks(*db, impl->file);
  impl->warnings = impl->file.warnings;
  impl->findings = impl->file.findings;
  const std::string& name = impl->file.fileName;
  const auto dot = name.find_last_of('.');
  impl->mbName = (dot == std::string::npos ? name : name.substr(0, dot)) + ".MB";
  return Table(std::move(impl));
}

Table Table::open(const std::string& path, const OpenOptions& options) {
  const std::filesystem::path p(path);
  const std::filesystem::path dir = p.parent_path();
  const std::string stem = p.stem().string();
  // The memo file is looked for and opened only when a memo is read.
  MbProvider provider = [dir, stem]() -> std::unique_ptr<ByteSource> {
    const auto found = findSiblings(dir, stem, [](const std::string& ext) { return ext == ".mb"; });
    if (found.empty()) return nullptr;
    return ByteSource::openFile(found.front().string());
  };
  Table t = fromBytes(ByteSource::openFile(path), std::move(provider), options);
  t.impl_->path = path;
  return t;
}

Table Table::openInIndexOrder(const std::string& path, const std::string& indexName,
                              const OpenOptions& options) {
  Table t = open(path, options);
  const std::filesystem::path p(path);
  const auto found = findSiblings(p.parent_path(), p.stem().string(), [](const std::string& ext) {
    return ext.size() >= 2 && ext.size() <= 4 && (ext[1] == 'x' || ext[1] == 'y');
  });
  std::vector<std::unique_ptr<ByteSource>> sources;
  std::vector<std::string> unopened;
  for (const auto& f : found) {
    try {
      sources.push_back(ByteSource::openFile(f.string()));
    } catch (const FormatError& e) {
      unopened.push_back(e.what());  // perhaps another index of the table, not needed here
    }
  }
  try {
    t.applyIndexOrder(indexName, std::move(sources));
  } catch (const FormatError& e) {
    if (unopened.empty() || e.field() != "index") throw;
    const std::string what = e.what();
    const std::string fault = what.substr(std::min(what.size(), e.file().size() + 2));
    throw FormatError(e.file(), e.field(), e.offset(),
                      fault + " (unreadable index file: " + unopened.front() + ")");
  }
  return t;
}

void Table::resetOrder() {
  impl_->order.clear();
  impl_->indexInfo.reset();
}
const IndexOrderInfo* Table::indexOrder() const noexcept {
  return impl_->indexInfo ? &*impl_->indexInfo : nullptr;
}
const std::string& Table::fileName() const noexcept { return impl_->file.fileName; }
const Header& Table::header() const noexcept { return impl_->file.header; }
std::span<const std::uint8_t> Table::headerBytes() const noexcept { return impl_->file.headerBytes; }
const std::vector<Field>& Table::fields() const noexcept { return impl_->file.fields; }
std::uint16_t Table::codePage() const noexcept { return impl_->decoder.codePage(); }
const std::vector<std::uint16_t>& Table::blockChain() const noexcept { return impl_->file.chain; }
const std::vector<std::string>& Table::warnings() const noexcept { return impl_->warnings; }
const std::vector<Finding>& Table::findings() const noexcept { return impl_->findings; }
std::size_t Table::rowCount() const noexcept { return impl_->file.rowCount; }
std::size_t Table::storedRow(std::size_t row) const { return impl_->stored(row); }

int Table::fieldIndex(const std::string& name) const noexcept {
  const auto& f = impl_->file.fields;
  for (std::size_t i = 0; i < f.size(); ++i)
    if (platform::AsciiEqualsNoCase(f[i].name, name)) return static_cast<int>(i);
  return -1;
}

std::string Table::decodeText(std::span<const std::uint8_t> bytes) const {
  return impl_->decoder.decode(bytes);
}

namespace {

const Field& fieldOf(const Table& t, std::size_t field, std::initializer_list<FieldType> allowed,
                     const char* what) {
  const auto& fields = t.fields();
  if (field >= fields.size()) {
    throw std::out_of_range(t.fileName() + ": field " + std::to_string(field) + " of " +
                            std::to_string(fields.size()));
  }
  const Field& f = fields[field];
  if (std::find(allowed.begin(), allowed.end(), f.type) == allowed.end()) {
    throw std::invalid_argument(t.fileName() + ": field \"" + f.name + "\" of type " +
                                std::string(1, typeLetter(f.type)) + " cannot be read as " + what);
  }
  return f;
}

}  // namespace

std::span<const std::uint8_t> Table::raw(std::size_t row, std::size_t field) const {
  const std::size_t r = impl_->stored(row);
  if (field >= fields().size()) throw std::out_of_range(fileName() + ": field " + std::to_string(field));
  return impl_->cellOfStored(r, field);
}

bool Table::isNull(std::size_t row, std::size_t field) const {
  const auto b = raw(row, field);
  const Field& f = fields()[field];
  switch (f.type) {
    case FieldType::Bcd:
      return (b[0] & 0x40) == 0;
    case FieldType::Alpha:
      return b[0] == 0;
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FormattedMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
      return blobLength(row, field) == 0;
    default:
      return detail::allZero(b);
  }
}

std::int64_t Table::asInt(std::size_t row, std::size_t field) const {
  fieldOf(*this, field, {FieldType::Short, FieldType::Long, FieldType::AutoInc}, "a whole number");
  const auto b = raw(row, field);
  return detail::allZero(b) ? 0 : detail::decodeSignedInt(b);
}

double Table::asDouble(std::size_t row, std::size_t field) const {
  const Field& f =
      fieldOf(*this, field,
              {FieldType::Number, FieldType::Currency, FieldType::Short, FieldType::Long, FieldType::AutoInc},
              "a number");
  const auto b = raw(row, field);
  if (detail::allZero(b)) return 0.0;
  if (f.type == FieldType::Number || f.type == FieldType::Currency) return detail::decodeDouble(b);
  return static_cast<double>(detail::decodeSignedInt(b));
}

bool Table::asBool(std::size_t row, std::size_t field) const {
  const Field& f = fieldOf(*this, field, {FieldType::Logical}, "a logical value");
  const std::uint8_t b = raw(row, field)[0];
  if (b == 0 || b == 0x80) return false;
  if (b == 0x81) return true;
  throw FormatError(fileName(), "logical value", FormatError::npos,
                    "logical field \"" + f.name + "\" of row " + std::to_string(storedRow(row) + 1) +
                        " holds the byte " + hex(b) + " (neither 0x80 nor 0x81)");
}

std::int32_t Table::dateDayNumber(std::size_t row, std::size_t field) const {
  fieldOf(*this, field, {FieldType::Date}, "a date");
  const auto b = raw(row, field);
  return detail::allZero(b) ? 0 : static_cast<std::int32_t>(detail::decodeSignedInt(b));
}

std::int32_t Table::timeMs(std::size_t row, std::size_t field) const {
  fieldOf(*this, field, {FieldType::Time}, "a time");
  const auto b = raw(row, field);
  return detail::allZero(b) ? 0 : static_cast<std::int32_t>(detail::decodeSignedInt(b));
}

double Table::timestampMs(std::size_t row, std::size_t field) const {
  fieldOf(*this, field, {FieldType::Timestamp}, "a timestamp");
  const auto b = raw(row, field);
  return detail::allZero(b) ? 0.0 : detail::decodeDouble(b);
}

std::string Table::text(std::size_t row, std::size_t field) const {
  fieldOf(*this, field, {FieldType::Alpha}, "text");
  const auto b = raw(row, field);
  const auto end = std::find(b.begin(), b.end(), std::uint8_t{0});
  return impl_->decoder.decode(b.first(static_cast<std::size_t>(end - b.begin())));
}

std::string Table::bcdText(std::size_t row, std::size_t field) const {
  const Field& f = fieldOf(*this, field, {FieldType::Bcd}, "a BCD number");
  const auto b = raw(row, field);
  if ((b[0] & 0x40) == 0) return {};
  const bool negative = (b[0] & 0x80) == 0;
  const unsigned decimals = f.size;  // 0..32, checked at open
  std::array<unsigned, 32> digits{};
  bool ended = false;
  for (unsigned i = 0; i < 32; ++i) {
    const unsigned byte = b[1 + i / 2];
    unsigned nib = (i % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
    if (negative) nib = 15 - nib;
    // Nibbles above 9 appear after about 19 significant digits: they end the digits.
    if (nib > 9) ended = true;
    digits[i] = ended ? 0 : nib;
  }
  std::string intPart;
  for (unsigned i = 0; i < 32 - decimals; ++i) {
    if (intPart.empty() && digits[i] == 0) continue;
    intPart += static_cast<char>('0' + digits[i]);
  }
  if (intPart.empty()) intPart = "0";
  std::string frac;
  for (unsigned i = 32 - decimals; i < 32; ++i) frac += static_cast<char>('0' + digits[i]);
  const bool zero = intPart == "0" && frac.find_first_not_of('0') == std::string::npos;
  std::string s = (negative && !zero) ? "-" : "";
  s += intPart;
  if (decimals > 0) s += "." + frac;
  return s;
}

std::uint32_t Table::blobLength(std::size_t row, std::size_t field) const {
  const Field& f = fieldOf(
      *this, field,
      {FieldType::Memo, FieldType::Blob, FieldType::FormattedMemo, FieldType::Ole, FieldType::Graphic},
      "a blob");
  const auto b = raw(row, field);
  const ByteView v(b, fileName(), 0, "blob pointer");
  return v.le32(f.width - 10 + 4, "blob length");
}

const ByteSource& Table::Impl::memoFile(const Field& f, std::size_t row) const {
  if (!mbAsked) {
    // A provider that throws (an unreadable file) is asked again next time, so every memo read
    // reports the real cause.
    if (mbProvider) mb = mbProvider();
    mbAsked = true;
  }
  if (!mb) {
    throw FormatError(mbName, "memo file", FormatError::npos,
                      "the memo file " + mbName + " of " + file.fileName + " is missing; field \"" + f.name +
                          "\" of row " + std::to_string(row + 1) + " keeps its value there");
  }
  return *mb;
}

std::vector<std::uint8_t> Table::Impl::readBlob(std::size_t row, std::size_t field) const {
  const Field& f = file.fields.at(field);
  const auto cell = cellOfStored(row, field);
  const std::size_t leaderLen = f.width - 10;
  const ByteView v(cell, file.fileName, 0, "blob pointer");
  const std::uint32_t ptr = v.le32(leaderLen, "blob pointer");
  const std::uint32_t length = v.le32(leaderLen + 4, "blob length");
  const std::uint16_t mod = v.le16(leaderLen + 8, "blob modification number");
  const std::string where = "field \"" + f.name + "\" of row " + std::to_string(row + 1);
  if (length == 0) return {};
  if (ptr == 0) {
    // The whole value sits in the leader.
    if (length > leaderLen) {
      throw FormatError(file.fileName, "blob length", FormatError::npos,
                        where + " claims " + std::to_string(length) + " bytes in its " +
                            std::to_string(leaderLen) + "-byte leader");
    }
    return std::vector<std::uint8_t>(cell.begin(), cell.begin() + length);
  }
  const ByteSource& mbf = memoFile(f, row);
  const std::string& mbn = mbf.name();
  const std::uint64_t mbSize = mbf.size();
  const std::uint64_t off = ptr & 0xFFFFFF00u;
  const unsigned idx = ptr & 0xFFu;
  auto fail = [&](const char* label, std::uint64_t at, const std::string& fault) -> void {
    throw FormatError(mbn, label, at, where + " of " + file.fileName + ": " + fault);
  };
  if (off < kMbUnit || off % kMbUnit != 0) {
    fail("memo pointer", off, "the memo pointer " + hex(ptr) + " does not point at a memo block");
  }
  if (off + 12 > mbSize) {
    fail("memo pointer", off,
         "the memo pointer " + hex(ptr) + " points past the end of the file (" + std::to_string(mbSize) +
             " bytes)");
  }
  std::array<std::uint8_t, 12> bh{};
  mbf.read(off, bh);
  const ByteView bv(bh, mbn, off, "memo block header");
  const std::uint8_t type = bv.u8(0, "memo block type");
  std::uint64_t dataAt = 0;
  std::uint16_t storedMod = 0;
  if (type == 2) {
    if (idx != 0xFF)
      fail("memo pointer", off, "a single-blob block at " + hex(off) + " is addressed with slot " + hex(idx));
    const std::uint32_t stored = bv.le32(3, "blob length");
    storedMod = bv.le16(7, "blob modification number");
    if (stored != length) {
      fail("blob length", off + 3,
           "the record says " + std::to_string(length) + " bytes, the memo block at " + hex(off) + " says " +
               std::to_string(stored));
    }
    if (mbSize - off - 9 < length) {
      fail("blob data", off + 9,
           "the blob of " + std::to_string(length) + " bytes at " + hex(off) +
               " runs past the end of the file (" + std::to_string(mbSize) + " bytes)");
    }
    dataAt = off + 9;
  } else if (type == 3) {
    if (idx >= 64)
      fail("memo pointer", off,
           "slot " + hex(idx) + " of the block at " + hex(off) + " does not exist (0..0x3F)");
    const std::uint64_t slotAt = off + 12 + 5u * idx;
    if (slotAt + 5 > mbSize)
      fail("memo slot", slotAt, "the memo slot at " + hex(slotAt) + " runs past the end of the file");
    std::array<std::uint8_t, 5> e{};
    mbf.read(slotAt, e);
    const unsigned start = e[0] * 16u;
    const unsigned chunks = e[1];
    const unsigned last = e[4];
    storedMod = static_cast<std::uint16_t>(e[2] | (e[3] << 8));
    if (e[0] == 0)
      fail("memo slot", slotAt, "slot " + hex(idx) + " of the block at " + hex(off) + " is unused");
    if (chunks == 0 || last < 1 || last > 16) {
      fail("memo slot", slotAt,
           "slot " + hex(idx) + " of the block at " + hex(off) + " has an impossible size");
    }
    const unsigned slotLen = (chunks - 1) * 16 + last;
    if (start < 0x150 || start + chunks * 16 > kMbUnit) {
      fail("memo slot", slotAt,
           "slot " + hex(idx) + " of the block at " + hex(off) + " lies outside its block's data area");
    }
    if (slotLen != length) {
      fail("memo slot", slotAt,
           "the record says " + std::to_string(length) + " bytes, slot " + hex(idx) + " of the block at " +
               hex(off) + " holds " + std::to_string(slotLen));
    }
    if (off + start + length > mbSize) {
      fail("blob data", off + start,
           "the blob at " + hex(off + start) + " runs past the end of the file (" + std::to_string(mbSize) +
               " bytes)");
    }
    dataAt = off + start;
  } else {
    fail("memo block type", off,
         "the memo pointer " + hex(ptr) + " points at a block of type " + std::to_string(type) +
             " (neither a single blob nor a sub-allocated block)");
  }
  if (storedMod != mod && warnings.size() < 1000) {
    warnings.push_back(where + ": modification number " + std::to_string(mod) + " in the record, " +
                       std::to_string(storedMod) + " in " + mbn);
  }
  std::vector<std::uint8_t> data(length);  // bounded by the checks against the file size above
  mbf.read(dataAt, data);
  return data;
}

std::vector<std::uint8_t> Table::blobBytes(std::size_t row, std::size_t field) const {
  fieldOf(*this, field,
          {FieldType::Memo, FieldType::Blob, FieldType::FormattedMemo, FieldType::Ole, FieldType::Graphic},
          "a blob");
  return impl_->readBlob(impl_->stored(row), field);
}

std::string Table::memoText(std::size_t row, std::size_t field) const {
  const Field& f = fieldOf(*this, field, {FieldType::Memo, FieldType::FormattedMemo}, "memo text");
  std::vector<std::uint8_t> data = impl_->readBlob(impl_->stored(row), field);
  std::span<const std::uint8_t> text(data);
  if (f.type == FieldType::FormattedMemo) {
    // Formatted memo: u32 7, u32 N (plain text length with its NUL), tables, text at 44.
    const ByteView v(data, fileName(), 0, "formatted memo");
    if (data.size() >= 44 && v.le32(0, "format tag") == 7) {
      const std::uint32_t n = v.le32(4, "plain text length");
      if (n >= 1 && n - 1 <= data.size() - 44) text = text.subspan(44, n - 1);
    }
  }
  // A writer other than Paradox may end a memo with NULs.
  while (!text.empty() && text.back() == 0) text = text.first(text.size() - 1);
  return impl_->decoder.decode(text);
}

std::size_t IndexFile::entryCount() const noexcept {
  return header_.recordSize == 0 ? 0 : records_.size() / header_.recordSize;
}

std::span<const std::uint8_t> IndexFile::entry(std::size_t i) const {
  if (i >= entryCount()) throw std::out_of_range(fileName_ + ": entry " + std::to_string(i));
  return std::span(records_).subspan(i * header_.recordSize, header_.recordSize);
}

IndexFile IndexFile::open(std::unique_ptr<ByteSource> source, const OpenOptions& options) {
  detail::ParsedFile x;
  detail::TextDecoder decoder;
  detail::parseHeader(*source, {3, 5, 6, 8}, options, decoder, x);
  detail::walkBlocks(*source, x);
  IndexFile f;
  f.fileName_ = x.fileName;
  f.header_ = std::move(x.header);
  f.fields_ = std::move(x.fields);
  f.records_ = std::move(x.records);
  f.name_ =
      (f.header_.fileType == 6 || f.header_.fileType == 8) ? f.header_.indexName : f.fields_.front().name;
  return f;
}

}  // namespace pmx::paradox
