// Opening a table and decoding its cells; blobs and the .MB memo file are read in memo.cpp, only
// from a record's blob pointer and only when a blob's bytes are asked for.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "data/paradox/bytes.h"
#include "data/paradox/field_kinds.h"
#include "data/paradox/table_impl.h"
#include "platform/ascii.h"
#include "platform/path.h"

namespace pmx::paradox {

using detail::ByteView;
using detail::Hex;

// A code missing from the kind table gives '?', so messages that quote a type letter, such as
// CheckedField's, can be built for it as well.
char TypeLetter(FieldType type) noexcept {
  const FieldKind* kind = FieldKindOfCode(static_cast<std::uint8_t>(type));
  return kind == nullptr ? '?' : kind->letter;
}

bool IsBlobType(FieldType type) noexcept {
  const FieldKind* kind = FieldKindOfCode(static_cast<std::uint8_t>(type));
  return kind != nullptr && kind->blob;
}

// TDateTime counts days from 1899-12-30, which is day 693594 when day 1 is 0001-01-01. Flooring
// keeps the fraction in 0..1 even for negative input. Before the epoch the time of day is added
// away from zero, as TDateTime defines it: day 693593 at 06:00 gives days = -1 and fraction =
// 0.25, so the result is -1.25 and not -0.75.
double TimestampMsToTDateTime(double ms) noexcept {
  const double msPerDay = static_cast<double>(kMsPerDay);
  const double day = std::floor(ms / msPerDay);
  const double fraction = (ms - day * msPerDay) / msPerDay;
  const double days = day - 693594.0;
  return days >= 0 ? days + fraction : days - fraction;
}

bool IsValidDayNumber(std::int64_t dayNumber) noexcept {
  return dayNumber >= 1 && dayNumber <= kMaxDayNumber;
}

// Works in years that start in March, so a leap day falls at the end of its year. Day 1 gives z =
// 306, era 0, yoe 0, doy 306 and mp 10, hence day 1, month 1 and, with the carry for January, year
// 1.
CivilDate CivilFromDayNumber(std::int32_t dayNumber) noexcept {
  // Days since 0000-03-01 in the proleptic Gregorian calendar (H. Hinnant's civil_from_days).
  const std::int64_t z = std::int64_t{dayNumber} + 305;  // day 1 = 0001-01-01
  // An era is 400 years, or 146097 days. C++ division truncates toward zero, so negative values
  // are shifted first to round down; that keeps doe within 0..146096 and lets it be unsigned.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The three corrections take out the leap days of the 4-, 100- and 400-year cycles, so that
  // dividing by 365 gives the right year on the last day of a cycle too.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March = 0. January and February come out as 10 and 11 and belong to the next
  // civil year, which is why the year below gains one when m <= 2.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
  return CivilDate{static_cast<int>(y), m, d};
}

namespace {

// Finds `<stem>.<ext>` in `dir` whatever the letter case of either part; empty when none.
std::vector<std::filesystem::path> FindSiblings(const std::filesystem::path& dir, const std::string& stem,
                                                bool (*wantExt)(const std::string&)) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  // A bare file name has an empty parent path, which the iterator could not open; it stands for
  // the current directory.
  const std::filesystem::path where = dir.empty() ? std::filesystem::path(".") : dir;
  // The error_code overloads keep a directory fault from throwing: the scan ends and whatever was
  // found up to then is returned.
  for (std::filesystem::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& p = it->path();
    if (!platform::AsciiEqualsNoCase(platform::Utf8FromPath(p.stem()), stem)) continue;
    // The extension reaches the predicate in lower case and with its dot, as in ".mb", so a
    // predicate finds the first letter at index 1.
    if (!wantExt(platform::AsciiLower(platform::Utf8FromPath(p.extension())))) continue;
    // Kept whatever its kind: ByteSource::OpenFile refuses anything but a regular file by name.
    found.push_back(p);
  }
  // Directory iteration has no defined order. Sorting makes the choice repeatable when several
  // names differ only in case, since the memo provider takes the first one.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

// The constructor, moves and destructor are defined here because unique_ptr needs the complete
// Impl to destroy it. A moved-from Table has no Impl, so it may only be assigned to or destroyed.
Table::Table(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;
Table::~Table() = default;

// Both passes over the file happen here, and `db` is released on return: later cell reads use the
// records held in impl->file. The memo provider is only stored, not called.
Table Table::FromBytes(std::unique_ptr<ByteSource> db, MbProvider mb, const OpenOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->mbProvider = std::move(mb);
  detail::ParseHeader(*db, FileRole::Table, options, impl->decoder, impl->file);
  detail::WalkBlocks(*db, impl->file);
  // Impl keeps its own copies because AddFinding appends to them later, while the lists in
  // impl->file stay as they were at open.
  impl->warnings = impl->file.warnings;
  impl->findings = impl->file.findings;
  const std::string& name = impl->file.fileName;
  // Cuts at the last dot, so "ORDERS.DB" gives "ORDERS.MB"; a name without a dot just gets the
  // extension appended.
  const auto dot = name.find_last_of('.');
  impl->mbName = (dot == std::string::npos ? name : name.substr(0, dot)) + ".MB";
  return Table(std::move(impl));
}

Table Table::Open(const std::string& path, const OpenOptions& options) {
  const std::filesystem::path p = platform::PathFromUtf8(path);
  const std::filesystem::path dir = p.parent_path();
  const std::string stem = platform::Utf8FromPath(p.stem());
  // The memo file is looked for and opened only when a memo is read.
  MbProvider provider = [dir, stem]() -> std::unique_ptr<ByteSource> {
    // The lambda outlives Open inside the Table, hence the captures by value. A null result means
    // that no memo file lies beside the table, while a file that exists but cannot be opened
    // throws from OpenFile.
    const auto found = FindSiblings(dir, stem, [](const std::string& ext) { return ext == ".mb"; });
    if (found.empty()) return nullptr;
    return ByteSource::OpenFile(platform::Utf8FromPath(found.front()));
  };
  Table t = FromBytes(ByteSource::OpenFile(path), std::move(provider), options);
  t.impl_->path = path;
  return t;
}

// Hands every candidate index file beside the table to ApplyIndexOrder, which picks by
// `indexName`. A candidate that cannot be opened is remembered rather than fatal, and matters only
// if the index is then not found.
Table Table::OpenInIndexOrder(const std::string& path, const std::string& indexName,
                              const OpenOptions& options) {
  Table t = Open(path, options);
  const std::filesystem::path p = platform::PathFromUtf8(path);
  const auto found =
      FindSiblings(p.parent_path(), platform::Utf8FromPath(p.stem()), [](const std::string& ext) {
        // The size includes the dot, so this takes extensions of one to three characters starting
        // with x or y: ".xg0" and ".yg0" pass, ".px" does not.
        return ext.size() >= 2 && ext.size() <= 4 && (ext[1] == 'x' || ext[1] == 'y');
      });
  std::vector<std::unique_ptr<ByteSource>> sources;
  std::vector<std::string> unopened;
  for (const auto& f : found) {
    try {
      sources.push_back(ByteSource::OpenFile(platform::Utf8FromPath(f)));
    } catch (const FormatError& e) {
      unopened.push_back(e.what());  // perhaps another index of the table, not needed here
    }
  }
  try {
    t.ApplyIndexOrder(indexName, std::move(sources));
  } catch (const FormatError& e) {
    // Only an "index" fault can be explained by a file that failed to open; other faults, and a
    // failure with every candidate opened, go on unchanged.
    if (unopened.empty() || e.field() != "index") throw;
    const std::string what = e.what();
    const std::string fault = what.substr(std::min(what.size(), e.file().size() + 2));
    throw FormatError(e.file(), e.field(), e.offset(),
                      fault + " (unreadable index file: " + unopened.front() + ")");
  }
  return t;
}

// Null means rows come in stored order. The pointer leads into the heap-held Impl, so it survives
// a move of the Table but not its destruction.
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

// Where names differ only in ASCII case, the field with the lowest index wins.
std::optional<std::size_t> Table::FindField(const std::string& name) const noexcept {
  const auto& f = impl_->file.fields;
  for (std::size_t i = 0; i < f.size(); ++i)
    if (platform::AsciiEqualsNoCase(f[i].name, name)) return i;
  return std::nullopt;
}

std::string Table::DecodeText(std::span<const std::uint8_t> bytes) const {
  return impl_->decoder.Decode(bytes);
}

namespace detail {

// The typed readers call this before touching the row, so a wrong field or type is reported ahead
// of a bad row number. The reference points into the table's own field list.
const Field& CheckedField(const Table& t, std::size_t field, std::initializer_list<FieldType> allowed,
                          const char* what) {
  const auto& fields = t.fields();
  if (field >= fields.size()) {
    throw std::out_of_range(t.fileName() + ": field " + std::to_string(field) + " of " +
                            std::to_string(fields.size()));
  }
  const Field& f = fields[field];
  if (std::find(allowed.begin(), allowed.end(), f.type) == allowed.end()) {
    throw std::invalid_argument(t.fileName() + ": field \"" + f.name + "\" of type " +
                                std::string(1, TypeLetter(f.type)) + " cannot be read as " + what);
  }
  return f;
}

}  // namespace detail

// `row` counts in the current order and is mapped to its stored position first. The span is a view
// of the table's records covering the full field width, padding included, and must not outlive the
// table.
std::span<const std::uint8_t> Table::raw(std::size_t row, std::size_t field) const {
  const std::size_t r = impl_->stored(row);
  if (field >= fields().size()) throw std::out_of_range(fileName() + ": field " + std::to_string(field));
  return impl_->cellOfStored(r, field);
}

// How a blank is marked depends on the field type, so the kind table supplies the rule. Types
// under AllZero leave the switch and share the test at the end.
bool Table::isNull(std::size_t row, std::size_t field) const {
  const auto b = raw(row, field);
  switch (FieldKindOf(fields()[field].type).null) {
    case NullRule::BcdBitClear:
      return (b[0] & 0x40) == 0;
    case NullRule::FirstByteZero:
      return b[0] == 0;
    case NullRule::BlobLengthZero:
      return blobLength(row, field) == 0;
    case NullRule::AllZero:
      break;
  }
  return detail::AllZero(b);
}

CellValue Table::cell(std::size_t row, std::size_t field) const {
  // This must come first: the typed readers return 0, false or an empty string for a blank, and
  // only the monostate tells that apart from a stored value.
  if (isNull(row, field)) return std::monostate{};
  switch (FieldKindOf(fields()[field].type).cell) {
    case CellKind::Integer:
      return asInt(row, field);
    case CellKind::Number:
      return asDouble(row, field);
    case CellKind::Logical:
      return asBool(row, field);
    case CellKind::Date:
      return CellDate{dateDayNumber(row, field)};
    case CellKind::Time:
      return CellTime{timeMs(row, field)};
    case CellKind::Timestamp:
      return CellTimestamp{timestampMs(row, field)};
    case CellKind::Bcd:
      return CellBcd{bcdText(row, field)};
    case CellKind::Text:
      return text(row, field);
    case CellKind::MemoText:
      return memoText(row, field);
    case CellKind::Bytes: {
      // raw() gives a view, so the bytes are copied to let the CellValue outlive the table.
      const auto b = raw(row, field);
      return CellBytes{std::vector<std::uint8_t>(b.begin(), b.end())};
    }
    case CellKind::Blob:
      // Carries just the length, so listing cells does not load blob contents; callers fetch those
      // through blobBytes.
      return CellBlob{blobLength(row, field)};
  }
  return std::monostate{};
}

std::int64_t Table::asInt(std::size_t row, std::size_t field) const {
  detail::CheckedField(*this, field, {FieldType::Short, FieldType::Long, FieldType::AutoInc},
                       "a whole number");
  const auto b = raw(row, field);
  // An all-zero cell yields 0 without being decoded. Callers who must tell a blank from a number
  // ask isNull first.
  return detail::AllZero(b) ? 0 : detail::DecodeSignedInt(b);
}

double Table::asDouble(std::size_t row, std::size_t field) const {
  const Field& f = detail::CheckedField(
      *this, field,
      {FieldType::Number, FieldType::Currency, FieldType::Short, FieldType::Long, FieldType::AutoInc},
      "a number");
  const auto b = raw(row, field);
  if (detail::AllZero(b)) return 0.0;
  if (f.type == FieldType::Number || f.type == FieldType::Currency) return detail::DecodeDouble(b);
  return static_cast<double>(detail::DecodeSignedInt(b));
}

bool Table::asBool(std::size_t row, std::size_t field) const {
  const Field& f = detail::CheckedField(*this, field, {FieldType::Logical}, "a logical value");
  const std::uint8_t b = raw(row, field)[0];
  // A zero byte is a blank and reads as false, like 0x80. Any byte other than these and 0x81
  // throws; the message gives the stored position counted from 1, so a row that index order maps
  // to stored row 4 is reported as row 5.
  if (b == 0 || b == 0x80) return false;
  if (b == 0x81) return true;
  throw FormatError(fileName(), "logical value", FormatError::npos,
                    "logical field \"" + f.name + "\" of row " + std::to_string(storedRow(row) + 1) +
                        " holds the byte " + Hex(b) + " (neither 0x80 nor 0x81)");
}

std::int32_t Table::dateDayNumber(std::size_t row, std::size_t field) const {
  detail::CheckedField(*this, field, {FieldType::Date}, "a date");
  const auto b = raw(row, field);
  // 0 stands for a blank and cannot be mistaken for a date, as valid day numbers start at 1. The
  // range is not checked here; IsValidDayNumber does that.
  return detail::AllZero(b) ? 0 : static_cast<std::int32_t>(detail::DecodeSignedInt(b));
}

std::int32_t Table::timeMs(std::size_t row, std::size_t field) const {
  detail::CheckedField(*this, field, {FieldType::Time}, "a time");
  const auto b = raw(row, field);
  // A blank gives 0, which is also midnight, so isNull is needed to tell them apart.
  return detail::AllZero(b) ? 0 : static_cast<std::int32_t>(detail::DecodeSignedInt(b));
}

double Table::timestampMs(std::size_t row, std::size_t field) const {
  detail::CheckedField(*this, field, {FieldType::Timestamp}, "a timestamp");
  const auto b = raw(row, field);
  return detail::AllZero(b) ? 0.0 : detail::DecodeDouble(b);
}

std::string Table::text(std::size_t row, std::size_t field) const {
  detail::CheckedField(*this, field, {FieldType::Alpha}, "text");
  const auto b = raw(row, field);
  // Text shorter than the field is zero-padded; text that fills the whole width has no zero byte
  // and is taken entire.
  const auto end = std::find(b.begin(), b.end(), std::uint8_t{0});
  return impl_->decoder.Decode(b.first(static_cast<std::size_t>(end - b.begin())));
}

// Byte 0 holds the flags and the 16 bytes after it hold 32 digits, high nibble first, the last
// `decimals` of them after the point. With 2 decimals and final digits 1, 2, 5, 0 the result is
// "12.50".
std::string Table::bcdText(std::size_t row, std::size_t field) const {
  const Field& f = detail::CheckedField(*this, field, {FieldType::Bcd}, "a BCD number");
  const auto b = raw(row, field);
  if ((b[0] & 0x40) == 0) return {};
  const bool negative = (b[0] & 0x80) == 0;
  const unsigned decimals = f.size;  // 0..32, checked at open
  std::array<unsigned, 32> digits{};
  bool ended = false;
  for (unsigned i = 0; i < 32; ++i) {
    const unsigned byte = b[1 + i / 2];
    unsigned nib = (i % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
    // Negative numbers store each nibble complemented: a stored 0xC is the digit 3. The flip must
    // precede the test for nibbles above 9, which applies to the true digit.
    if (negative) nib = 15 - nib;
    // Nibbles above 9 appear after about 19 significant digits: they end the digits.
    if (nib > 9) ended = true;
    // Once ended, all later positions become 0, even those whose nibble would pass as a digit.
    digits[i] = ended ? 0 : nib;
  }
  std::string intPart;
  for (unsigned i = 0; i < 32 - decimals; ++i) {
    // Skips leading zeros only; after the first nonzero digit zeros are kept, as in "105".
    if (intPart.empty() && digits[i] == 0) continue;
    intPart += static_cast<char>('0' + digits[i]);
  }
  if (intPart.empty()) intPart = "0";
  std::string frac;
  for (unsigned i = 32 - decimals; i < 32; ++i) frac += static_cast<char>('0' + digits[i]);
  // Keeps a negative zero from being printed as "-0.00".
  const bool zero = intPart == "0" && frac.find_first_not_of('0') == std::string::npos;
  std::string s = (negative && !zero) ? "-" : "";
  s += intPart;
  if (decimals > 0) s += "." + frac;
  return s;
}

std::size_t IndexFile::entryCount() const noexcept {
  // A zero record size would divide by zero, so it counts as no entries. entry() relies on this
  // bound before slicing.
  return header_.recordSize == 0 ? 0 : records_.size() / header_.recordSize;
}

std::span<const std::uint8_t> IndexFile::entry(std::size_t i) const {
  if (i >= entryCount()) throw std::out_of_range(fileName_ + ": entry " + std::to_string(i));
  return std::span(records_).subspan(i * header_.recordSize, header_.recordSize);
}

// Reads an index file with the same two passes as a table, in the IndexEntries role. The decoder
// serves only the header parse and is not kept.
IndexFile IndexFile::Open(std::unique_ptr<ByteSource> source, const OpenOptions& options) {
  detail::ParsedFile x;
  detail::TextDecoder decoder;
  detail::ParseHeader(*source, FileRole::IndexEntries, options, decoder, x);
  detail::WalkBlocks(*source, x);
  IndexFile f;
  f.fileName_ = x.fileName;
  f.header_ = std::move(x.header);
  f.fields_ = std::move(x.fields);
  f.records_ = std::move(x.records);
  // Kinds without a name of their own go by their first field. This reads f and not x, whose
  // header and fields have been moved out by now.
  f.name_ = x.kind->named ? f.header_.indexName : f.fields_.front().name;
  return f;
}

}  // namespace pmx::paradox
