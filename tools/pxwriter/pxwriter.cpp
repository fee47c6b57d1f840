// Writes Paradox level-7 tables (.DB, .MB, .PX, .XGn/.YGn) the way the Windows database engine
// lays them out. The layout notes are in data/paradox/FORMAT.md; the few header bytes whose
// meaning is unknown are written as the engine's files show them or as zero (said where).
#include "tools/pxwriter/pxwriter.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>

namespace pmx::pxwriter {
namespace {

using ByteVec = std::vector<std::uint8_t>;

constexpr std::size_t kHeaderUnit = 0x800;         // headers are a multiple of 2 KiB
constexpr std::size_t kMbUnit = 4096;              // .MB allocation unit, whatever the block size
constexpr std::size_t kSubAllocDataStart = 0x150;  // after the 64 five-byte slots
constexpr std::size_t kSubAllocMaxBytes = 2048;    // larger blobs get a block of their own
constexpr std::size_t kTableNameLen = 261;         // level 7
constexpr std::uint8_t kVersionLevel7 = 0x0C;

[[noreturn]] void fail(const std::string& message) { throw WriteError(message); }

// ---- byte helpers: structures little-endian, user data big-endian with the sign bit flipped --

void putLe16(ByteVec& b, std::size_t off, std::uint32_t v) {
  if (v > 0xFFFF) fail("internal: value " + std::to_string(v) + " does not fit 16 bits");
  b.at(off) = static_cast<std::uint8_t>(v & 0xFF);
  b.at(off + 1) = static_cast<std::uint8_t>(v >> 8);
}
void putLe32(ByteVec& b, std::size_t off, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b.at(off + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
void putBe(std::uint8_t* dst, std::uint64_t v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
}
// Two's complement, big-endian, top bit inverted: byte order equals numeric order.
void putFlippedInt(std::uint8_t* dst, std::int64_t v, std::size_t n) {
  const auto bits = static_cast<std::uint64_t>(v);
  putBe(dst, bits, n);
  dst[0] ^= 0x80;
}
// IEEE double big-endian; positive: sign bit set; negative: all bits inverted.
void putFlippedDouble(std::uint8_t* dst, double v) {
  if (v == 0.0) v = 0.0;  // -0.0 is stored as 0.0
  auto bits = std::bit_cast<std::uint64_t>(v);
  if (bits >> 63)
    bits = ~bits;
  else
    bits |= std::uint64_t{1} << 63;
  putBe(dst, bits, 8);
}
void putFlippedShort(ByteVec& b, std::size_t off, std::int64_t v) {
  if (off + 2 > b.size()) fail("internal: short outside its record");
  putFlippedInt(b.data() + off, v, 2);
}

// ---- fields -------------------------------------------------------------------------------

bool isBlob(FieldType t) {
  return t == FieldType::Memo || t == FieldType::Blob || t == FieldType::FormattedMemo;
}

std::uint32_t fieldWidth(const FieldDef& f) {
  switch (f.type) {
    case FieldType::Alpha:
    case FieldType::Bytes:
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FormattedMemo:
      return f.size;
    case FieldType::Date:
    case FieldType::Long:
    case FieldType::Time:
    case FieldType::AutoInc:
      return 4;
    case FieldType::Short:
      return 2;
    case FieldType::Currency:
    case FieldType::Number:
    case FieldType::Timestamp:
      return 8;
    case FieldType::Logical:
      return 1;
    case FieldType::Bcd:
      return 17;
  }
  fail("field \"" + f.name + "\": unknown type code " + std::to_string(static_cast<unsigned>(f.type)));
}

// The size byte stored in the header: the width, or the decimals for BCD.
std::uint8_t storedSize(const FieldDef& f) {
  return f.type == FieldType::Bcd ? f.size : static_cast<std::uint8_t>(fieldWidth(f));
}

void validateField(const FieldDef& f) {
  const std::string what = "field \"" + f.name + "\": ";
  if (f.name.empty()) fail("a field has an empty name");
  switch (f.type) {
    case FieldType::Alpha:
    case FieldType::Bytes:
      if (f.size < 1) fail(what + "size must be 1..255");
      break;
    case FieldType::Memo:
      if (f.size < 11 || f.size > 250) fail(what + "memo size must be 11..250");
      break;
    case FieldType::Blob:
    case FieldType::FormattedMemo:
      if (f.size < 10 || f.size > 250) fail(what + "blob size must be 10..250");
      break;
    case FieldType::Bcd:
      if (f.size > 32) fail(what + "BCD decimals must be 0..32");
      break;
    default:
      (void)fieldWidth(f);
      break;
  }
}

struct Column {
  FieldDef def;
  std::uint32_t width = 0;
  std::uint32_t offset = 0;
};

std::vector<Column> layoutColumns(const std::vector<FieldDef>& fields, std::uint32_t& recordSize) {
  std::vector<Column> cols;
  std::uint32_t off = 0;
  for (const auto& f : fields) {
    validateField(f);
    cols.push_back({f, fieldWidth(f), off});
    off += fieldWidth(f);
  }
  recordSize = off;
  return cols;
}

// ---- text ---------------------------------------------------------------------------------

// "table T, row 3, field \"Name\"" for messages, built only when a message is made.
class Where {
 public:
  Where(const std::string& row, const std::string& field) : row_(row), field_(field) {}
  std::string str() const { return row_ + ", field \"" + field_ + "\""; }
  friend std::string operator+(const Where& w, const char* s) { return w.str() + s; }

 private:
  const std::string& row_;
  const std::string& field_;
};

#ifdef _WIN32

// UTF-8 into the code page through the system's converter; a character the page lacks is refused
// (no best-fit letters), as iconv refuses it.
class Converter {
 public:
  explicit Converter(std::uint16_t codePage) : codePage_(codePage) {
    if (IsValidCodePage(codePage) == 0) fail("code page " + std::to_string(codePage) + " is not supported");
  }

  ByteVec encode(const std::string& utf8, const std::string& context) const {
    return encodeWith(utf8, [&] { return context; });
  }
  ByteVec encode(const std::string& utf8, const Where& where) const {
    return encodeWith(utf8, [&] { return where.str(); });
  }

 private:
  template <class Context>
  ByteVec encodeWith(const std::string& utf8, const Context& context) const {
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      return ByteVec(utf8.begin(), utf8.end());
    const auto refuse = [&](const char* why) {
      fail(context() + ": text cannot be encoded in code page " + std::to_string(codePage_) + why);
    };
    const int inLength = static_cast<int>(utf8.size());
    const int wideLength =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLength, nullptr, 0);
    if (wideLength <= 0) refuse(" (a character has no equivalent or the UTF-8 is invalid)");
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLength, wide.data(), wideLength);
    BOOL usedDefault = FALSE;
    const int outLength = WideCharToMultiByte(codePage_, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength,
                                              nullptr, 0, nullptr, &usedDefault);
    if (outLength <= 0 || usedDefault) refuse(" (a character has no equivalent or the UTF-8 is invalid)");
    ByteVec out(static_cast<std::size_t>(outLength));
    WideCharToMultiByte(codePage_, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength,
                        reinterpret_cast<char*>(out.data()), outLength, nullptr, nullptr);
    return out;
  }

  std::uint16_t codePage_;
};

#else

class Converter {
 public:
  explicit Converter(std::uint16_t codePage) : codePage_(codePage) {
    const std::string name = "CP" + std::to_string(codePage);
    cd_ = iconv_open(name.c_str(), "UTF-8");
    if (cd_ == invalid()) fail("code page " + std::to_string(codePage) + " is not supported");
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() { iconv_close(cd_); }

  ByteVec encode(const std::string& utf8, const std::string& context) const {
    return encodeWith(utf8, [&] { return context; });
  }
  ByteVec encode(const std::string& utf8, const Where& where) const {
    return encodeWith(utf8, [&] { return where.str(); });
  }

 private:
  template <class Context>
  ByteVec encodeWith(const std::string& utf8, const Context& context) const {
    // Plain ASCII is the same in every supported code page.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      return ByteVec(utf8.begin(), utf8.end());
    ByteVec out(utf8.size() * 4 + 8);
    char* inPtr = const_cast<char*>(utf8.data());  // iconv does not write through it
    std::size_t inLeft = utf8.size();
    char* outPtr = reinterpret_cast<char*>(out.data());
    std::size_t outLeft = out.size();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
      const bool badChar = errno == EILSEQ;
      fail(context() + ": text cannot be encoded in code page " + std::to_string(codePage_) +
           (badChar ? " (a character has no equivalent or the UTF-8 is invalid)" : ""));
    }
    out.resize(out.size() - outLeft);
    return out;
  }

  static iconv_t invalid() { return reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1)); }
  std::uint16_t codePage_;
  iconv_t cd_;
};

#endif

// Upper case as a case-insensitive index stores its alpha keys: ASCII, plus the Latin letters of
// the Windows western code pages 1252 / ISO-8859-1 layout (other pages: ASCII only).
void upperCaseAlpha(std::uint8_t* p, std::size_t n, std::uint16_t codePage) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t& c = p[i];
    if (c >= 'a' && c <= 'z')
      c = static_cast<std::uint8_t>(c - 0x20);
    else if (codePage == 1252) {
      if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        c = static_cast<std::uint8_t>(c - 0x20);
      else if (c == 0x9A || c == 0x9C || c == 0x9E)
        c = static_cast<std::uint8_t>(c - 0x10);
      else if (c == 0xFF)
        c = 0x9F;
    }
  }
}

std::uint8_t sortOrderByte(const std::string& id) {
  // Pairs of language-driver name and one-byte id seen in engine-written tables.
  static const std::array<std::pair<const char*, std::uint8_t>, 10> known{{{"ascii", 0x00},
                                                                           {"intl", 0xB7},
                                                                           {"intl850", 0x54},
                                                                           {"ANSIINTL", 0x62},
                                                                           {"ANSII850", 0x11},
                                                                           {"DBWINUS0", 0x4C},
                                                                           {"DBWINWE0", 0x40},
                                                                           {"cyrr", 0xC0},
                                                                           {"china", 0x03},
                                                                           {"BLROM800", 0x14}}};
  for (const auto& [name, byte] : known)
    if (id == name) return byte;
  return 0;
}

// ---- the memo store ---------------------------------------------------------------------------

struct BlobRef {
  std::uint32_t ptr = 0;  // block offset | slot (0xFF: single blob)
  std::uint16_t mod = 0;
};

class MbBuilder {
 public:
  MbBuilder() : data_(kMbUnit, 0) {}

  BlobRef addSubAllocated(const ByteVec& v) {
    const std::size_t chunks = (v.size() + 15) / 16;
    if (v.empty() || chunks * 16 > kMbUnit - kSubAllocDataStart)
      fail("internal: a blob of " + std::to_string(v.size()) + " bytes cannot be sub-allocated");
    if (current_ == 0 || nextSlot_ < 0 || nextData_ + chunks * 16 > kMbUnit) {
      current_ = data_.size();
      data_.resize(data_.size() + kMbUnit, 0);
      data_[current_] = 3;
      putLe16(data_, current_ + 1, 1);
      nextSlot_ = 0x3F;  // the engine hands out slots from the last one downwards
      nextData_ = kSubAllocDataStart;
    }
    const BlobRef ref{checkedOffset(current_) | static_cast<std::uint32_t>(nextSlot_), ++mod_};
    const std::size_t slot = current_ + 12 + 5 * static_cast<std::size_t>(nextSlot_);
    data_[slot] = static_cast<std::uint8_t>(nextData_ / 16);
    data_[slot + 1] = static_cast<std::uint8_t>(chunks);
    putLe16(data_, slot + 2, ref.mod);
    data_[slot + 4] = static_cast<std::uint8_t>(v.size() - (chunks - 1) * 16);
    std::copy(v.begin(), v.end(), data_.begin() + static_cast<std::ptrdiff_t>(current_ + nextData_));
    nextData_ += chunks * 16;
    --nextSlot_;
    return ref;
  }

  BlobRef addSingle(const ByteVec& v) {
    const std::size_t units = (9 + v.size() + kMbUnit - 1) / kMbUnit;
    if (units > 0xFFFF) fail("a blob of " + std::to_string(v.size()) + " bytes is too large");
    const std::size_t off = data_.size();
    data_.resize(off + units * kMbUnit, 0);
    data_[off] = 2;
    putLe16(data_, off + 1, static_cast<std::uint32_t>(units));
    putLe32(data_, off + 3, static_cast<std::uint32_t>(v.size()));
    const BlobRef ref{checkedOffset(off) | 0xFFu, ++mod_};
    putLe16(data_, off + 7, ref.mod);
    std::copy(v.begin(), v.end(), data_.begin() + static_cast<std::ptrdiff_t>(off + 9));
    return ref;
  }

  ByteVec finish() {
    // Header block: the constants every engine-written .MB carries. Bytes 0x38..0x3C also hold
    // a value of unknown meaning that varies between files; it is left zero here.
    data_[0] = 0;
    putLe16(data_, 1, 1);
    putLe16(data_, 3, mod_);
    const std::array<std::uint8_t, 6> c5{0x82, 0x73, 0x02, 0x00, 0x29, 0x00};
    std::copy(c5.begin(), c5.end(), data_.begin() + 5);
    putLe16(data_, 0x0B, 0x1000);
    putLe16(data_, 0x0D, 0x1000);
    data_[0x10] = 0x10;
    putLe16(data_, 0x11, 0x0040);
    putLe16(data_, 0x13, 0x0800);
    putLe16(data_, 0x29, 0x02A1);
    putLe16(data_, 0x38, 0x1002);
    return std::move(data_);
  }

 private:
  std::uint32_t checkedOffset(std::size_t off) const {
    if (off > 0xFFFFFF00u) fail("the memo file grows past 4 GiB");
    return static_cast<std::uint32_t>(off);
  }
  ByteVec data_;
  std::size_t current_ = 0;
  int nextSlot_ = -1;
  std::size_t nextData_ = 0;
  std::uint16_t mod_ = 0;
};

// ---- values -------------------------------------------------------------------------------

const char* valueKind(const Value& v) {
  static constexpr std::array<const char*, 12> names{"NULL",      "integer",    "double", "bool",
                                                     "text",      "day number", "date",   "time",
                                                     "timestamp", "BCD text",   "bytes",  "memo"};
  // A variant left without a value (GCC 12 produces one from `true ? Value{x} : Value{}`)
  // is reported, not looked up.
  return v.valueless_by_exception() ? "no value" : names.at(v.index());
}

struct EncodeContext {
  const Converter* text = nullptr;
  std::uint16_t codePage = 1252;
  MbBuilder* mb = nullptr;          // null: blobs must fit in the leader
  std::int64_t* autoInc = nullptr;  // last AutoInc value handed out
  std::string where;                // "table T, row 3" for messages
};

std::int64_t checkedInt(const Value& v, std::int64_t lo, std::int64_t hi, const Where& what) {
  if (!std::holds_alternative<std::int64_t>(v)) fail(what + ": expects an integer, got " + valueKind(v));
  const std::int64_t x = std::get<std::int64_t>(v);
  if (x < lo || x > hi) fail(what + ": value " + std::to_string(x) + " is out of range");
  return x;
}

double checkedDouble(const Value& v, const Where& what) {
  double d = 0;
  if (const auto* i = std::get_if<std::int64_t>(&v))
    d = static_cast<double>(*i);
  else if (const auto* x = std::get_if<double>(&v))
    d = *x;
  else
    fail(what + ": expects a number, got " + valueKind(v));
  if (!std::isfinite(d)) fail(what + ": value is not a finite number");
  return d;
}

std::int32_t dayOf(const Value& v, const Where& what) {
  if (const auto* d = std::get_if<DayNumber>(&v)) return d->value;
  if (const auto* y = std::get_if<Ymd>(&v)) {
    try {
      return dayNumber(y->year, y->month, y->day);
    } catch (const WriteError& e) {
      fail(what + ": " + e.what());
    }
  }
  fail(what + ": expects a date, got " + valueKind(v));
}

void encodeBcd(std::uint8_t* dst, const std::string& text, unsigned decimals, const Where& what) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  const auto dot = s.find('.');
  std::string intPart(s.substr(0, dot));
  std::string frac(dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1));
  const auto digitsOnly = [](const std::string& x) {
    return std::all_of(x.begin(), x.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if ((intPart.empty() && frac.empty()) || !digitsOnly(intPart) || !digitsOnly(frac))
    fail(what + ": \"" + text + "\" is not a decimal number");
  while (frac.size() > decimals && frac.back() == '0') frac.pop_back();
  if (frac.size() > decimals)
    fail(what + ": \"" + text + "\" has more than " + std::to_string(decimals) + " decimals");
  frac.resize(decimals, '0');
  intPart.erase(0, std::min(intPart.find_first_not_of('0'), intPart.size()));
  const std::string digits = intPart + frac;
  if (digits.size() > 32) fail(what + ": \"" + text + "\" has more than 32 digits");
  const std::string all = std::string(32 - digits.size(), '0') + digits;
  if (all.find_first_not_of('0') == std::string::npos) negative = false;  // -0 is 0
  dst[0] = static_cast<std::uint8_t>((negative ? 0x00 : 0x80) | 0x40 | decimals);
  for (std::size_t i = 0; i < 16; ++i) {
    auto b = static_cast<std::uint8_t>(((all[2 * i] - '0') << 4) | (all[2 * i + 1] - '0'));
    dst[1 + i] = negative ? static_cast<std::uint8_t>(b ^ 0xFF) : b;
  }
}

ByteVec blobBytes(const Value& v, const EncodeContext& ctx, MemoKind& kind, const Where& what,
                  FieldType type) {
  if (const auto* s = std::get_if<std::string>(&v)) {
    kind = MemoKind::Auto;
    if (type == FieldType::Blob) return ByteVec(s->begin(), s->end());
    return ctx.text->encode(*s, what);
  }
  if (const auto* m = std::get_if<MemoValue>(&v)) {
    kind = m->kind;
    if (m->raw || type == FieldType::Blob) return ByteVec(m->text.begin(), m->text.end());
    return ctx.text->encode(m->text, what);
  }
  if (const auto* r = std::get_if<RawBytes>(&v)) {
    kind = MemoKind::Auto;
    return r->value;
  }
  fail(what + ": expects memo text or bytes, got " + valueKind(v));
}

void encodeBlob(std::uint8_t* dst, const Column& col, const Value& v, EncodeContext& ctx, const Where& what) {
  MemoKind kind = MemoKind::Auto;
  const ByteVec bytes = blobBytes(v, ctx, kind, what, col.def.type);
  const std::size_t leaderLen = col.width - 10;
  if (bytes.empty()) {
    if (kind == MemoKind::SubAllocated || kind == MemoKind::SingleBlob)
      fail(what + ": an empty value cannot be stored in the memo file");
    return;  // length 0: NULL
  }
  if (bytes.size() > 0xFFFFFFFFu) fail(what + ": value too long");
  if (kind == MemoKind::Auto) {
    if (bytes.size() <= leaderLen)
      kind = MemoKind::Inline;
    else if (bytes.size() <= kSubAllocMaxBytes)
      kind = MemoKind::SubAllocated;
    else
      kind = MemoKind::SingleBlob;
  }
  BlobRef ref;
  switch (kind) {
    case MemoKind::Inline:
      if (bytes.size() > leaderLen)
        fail(what + ": " + std::to_string(bytes.size()) + " bytes do not fit in the " +
             std::to_string(leaderLen) + "-byte leader");
      break;
    case MemoKind::SubAllocated:
      if (!ctx.mb) fail(what + ": no memo file here; the value must fit in the leader");
      if (bytes.size() > kMbUnit - kSubAllocDataStart)
        fail(what + ": " + std::to_string(bytes.size()) + " bytes are too many for a sub-allocated block");
      ref = ctx.mb->addSubAllocated(bytes);
      break;
    case MemoKind::SingleBlob:
      if (!ctx.mb) fail(what + ": no memo file here; the value must fit in the leader");
      ref = ctx.mb->addSingle(bytes);
      break;
    case MemoKind::Auto:
      break;
  }
  // The leader holds the first bytes of the value in every case (a copy when it is in the .MB).
  std::copy_n(bytes.begin(), std::min(leaderLen, bytes.size()), dst);
  ByteVec tail(10, 0);
  putLe32(tail, 0, ref.ptr);
  putLe32(tail, 4, static_cast<std::uint32_t>(bytes.size()));
  putLe16(tail, 8, ref.mod);
  std::copy(tail.begin(), tail.end(), dst + leaderLen);
}

void encodeValue(std::uint8_t* dst, const Column& col, const Value& v, EncodeContext& ctx) {
  const Where what(ctx.where, col.def.name);
  const FieldType t = col.def.type;
  if (v.valueless_by_exception()) fail(what + ": the value holds nothing (a valueless variant)");
  if (std::holds_alternative<Null>(v)) {
    if (t == FieldType::Bcd) dst[0] = col.def.size;  // level-7 blank BCD: decimals, no 0x40 bit
    if (t == FieldType::AutoInc && ctx.autoInc) putFlippedInt(dst, ++*ctx.autoInc, 4);
    return;  // everything else: all zero
  }
  switch (t) {
    case FieldType::Alpha: {
      if (!std::holds_alternative<std::string>(v)) fail(what + ": expects text, got " + valueKind(v));
      const ByteVec b = ctx.text->encode(std::get<std::string>(v), what);
      if (b.size() > col.width)
        fail(what + ": text of " + std::to_string(b.size()) + " bytes is longer than the field (" +
             std::to_string(col.width) + ")");
      std::copy(b.begin(), b.end(), dst);
      return;
    }
    case FieldType::Bytes: {
      if (!std::holds_alternative<RawBytes>(v)) fail(what + ": expects bytes, got " + valueKind(v));
      const auto& b = std::get<RawBytes>(v).value;
      if (b.size() > col.width) fail(what + ": too many bytes for the field");
      std::copy(b.begin(), b.end(), dst);
      return;
    }
    // The most negative value of each width would be stored as all zero bytes, which is NULL,
    // so the ranges are symmetric: -32767..32767 and -2147483647..2147483647.
    case FieldType::Short:
      putFlippedInt(dst, checkedInt(v, -32767, 32767, what), 2);
      return;
    case FieldType::Long:
      putFlippedInt(dst, checkedInt(v, -INT32_MAX, INT32_MAX, what), 4);
      return;
    case FieldType::AutoInc: {
      const std::int64_t x = checkedInt(v, -INT32_MAX, INT32_MAX, what);
      if (ctx.autoInc) *ctx.autoInc = std::max(*ctx.autoInc, x);
      putFlippedInt(dst, x, 4);
      return;
    }
    case FieldType::Number:
    case FieldType::Currency:
      putFlippedDouble(dst, checkedDouble(v, what));
      return;
    case FieldType::Timestamp: {
      double ms = 0;
      if (const auto* ts = std::get_if<TimestampMs>(&v))
        ms = ts->value;
      else if (std::holds_alternative<DayNumber>(v) || std::holds_alternative<Ymd>(v))
        ms = timestampMs(dayOf(v, what), 0);
      else
        ms = checkedDouble(v, what);
      if (!std::isfinite(ms)) fail(what + ": timestamp is not finite");
      putFlippedDouble(dst, ms);
      return;
    }
    case FieldType::Logical:
      if (!std::holds_alternative<bool>(v)) fail(what + ": expects a bool, got " + valueKind(v));
      dst[0] = std::get<bool>(v) ? 0x81 : 0x80;
      return;
    case FieldType::Date: {
      const std::int32_t day = dayOf(v, what);
      if (day == INT32_MIN) fail(what + ": day number -2147483648 would be stored as NULL");
      putFlippedInt(dst, day, 4);
      return;
    }
    case FieldType::Time: {
      std::int64_t ms = 0;
      if (const auto* tm = std::get_if<TimeMs>(&v))
        ms = tm->value;
      else
        ms = checkedInt(v, INT32_MIN, INT32_MAX, what);
      if (ms < 0 || ms >= 86400000) fail(what + ": time " + std::to_string(ms) + " ms is not within a day");
      putFlippedInt(dst, ms, 4);
      return;
    }
    case FieldType::Bcd: {
      std::string text;
      if (const auto* b = std::get_if<BcdText>(&v))
        text = b->value;
      else if (const auto* s = std::get_if<std::string>(&v))
        text = *s;
      else if (const auto* i = std::get_if<std::int64_t>(&v))
        text = std::to_string(*i);
      else
        fail(what + ": expects BCD text, got " + valueKind(v));
      encodeBcd(dst, text, col.def.size, what);
      return;
    }
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FormattedMemo:
      encodeBlob(dst, col, v, ctx, what);
      return;
  }
}

// ---- headers --------------------------------------------------------------------------------

struct FileCounts {
  std::uint32_t numRecords = 0;
  std::uint16_t blocks = 0;  // used == total: the writer leaves no free blocks
  std::uint16_t firstBlock = 0;
  std::uint16_t lastBlock = 0;
};

void putFixedPart(ByteVec& h, std::uint8_t fileType, std::uint16_t recordSize, std::uint8_t blockCode,
                  const FileCounts& c, std::uint8_t sortByte) {
  const bool dataFile = fileType != 1 && fileType != 4 && fileType != 7;
  putLe16(h, 0x00, recordSize);
  putLe16(h, 0x02, static_cast<std::uint32_t>(h.size()));
  h[0x04] = fileType;
  h[0x05] = blockCode;
  putLe32(h, 0x06, c.numRecords);
  putLe16(h, 0x0A, c.blocks);
  putLe16(h, 0x0C, c.blocks);
  putLe16(h, 0x0E, c.firstBlock);
  putLe16(h, 0x10, c.lastBlock);
  if (dataFile) putLe32(h, 0x25, 0xFF00FF00u);  // "see the second encryption word"
  h[0x29] = sortByte;
  h[0x39] = kVersionLevel7;
  putLe16(h, 0x3A, c.blocks);
  if (dataFile) {
    h[0x3E] = 0x1F;  // constant in every engine-written DB / X file
    h[0x3F] = 0x0F;
    h[0x56] = 0x20;
  }
}

struct DataHeader {
  std::uint8_t fileType = 2;
  std::uint16_t recordSize = 0;
  std::uint8_t blockCode = 4;
  FileCounts counts;
  std::vector<Column> columns;
  std::vector<ByteVec> names;  // encoded field names
  std::vector<std::uint16_t> fieldNumbers;
  std::uint16_t keyFields = 0;
  std::uint32_t autoInc = 0;
  std::uint8_t indexFieldNumber = 0;
  std::uint8_t indexFlags = 0;
  ByteVec indexName;  // .XGn only
  ByteVec tableName;
  std::string sortOrderId;
  std::uint16_t codePage = 1252;
  std::uint32_t updateTime = 0;
};

std::size_t roundHeader(std::size_t used) {
  const std::size_t size = std::max(kHeaderUnit, (used + kHeaderUnit - 1) / kHeaderUnit * kHeaderUnit);
  if (size > 0xF800)
    fail("the header needs " + std::to_string(used) + " bytes: too many or too long field names");
  return size;
}

ByteVec buildDataHeader(const DataHeader& d) {
  const std::size_t n = d.columns.size();
  std::size_t used = 0x78 + 2 * n + 4 + 4 * n + kTableNameLen;
  for (const auto& nm : d.names) used += nm.size() + 1;
  const std::size_t fieldNumbersAt = used;
  used += 2 * n;
  const std::size_t sortIdAt = used;
  used += d.sortOrderId.size() + 1;
  const std::size_t indexNameAt = used;
  if (d.fileType == 6 || d.fileType == 8) used += d.indexName.size() + 1;

  ByteVec h(roundHeader(used), 0);
  putFixedPart(h, d.fileType, d.recordSize, d.blockCode, d.counts, sortOrderByte(d.sortOrderId));
  h[0x15] = d.indexFieldNumber;
  putLe16(h, 0x21, static_cast<std::uint32_t>(n));
  putLe16(h, 0x23, d.keyFields);
  if (d.fileType == 6 || d.fileType == 8) h[0x2C] = 0xFF;  // as in every engine-written index
  putLe32(h, 0x49, d.autoInc);
  putLe16(h, 0x51, static_cast<std::uint32_t>(used));
  h[0x55] = d.indexFlags;
  putLe16(h, 0x58, 0x0100u + kVersionLevel7);
  putLe16(h, 0x5A, 0x0100u + kVersionLevel7);
  putLe32(h, 0x60, d.updateTime);
  putLe16(h, 0x64, static_cast<std::uint32_t>(n + 1));
  putLe16(h, 0x66, static_cast<std::uint32_t>(fieldNumbersAt - 0x58));
  if (d.fileType == 6 || d.fileType == 8) putLe16(h, 0x68, static_cast<std::uint32_t>(indexNameAt - 0x58));
  putLe16(h, 0x6A, d.codePage);
  putLe16(h, 0x6C, 0x0101);
  putLe16(h, 0x6E, static_cast<std::uint32_t>(sortIdAt - 0x58));

  std::size_t p = 0x78;
  for (const auto& c : d.columns) {
    h[p++] = static_cast<std::uint8_t>(c.def.type);
    h[p++] = storedSize(c.def);
  }
  p += 4 + 4 * n;  // RAM pointers of the table name and the field names: zero
  if (d.tableName.size() >= kTableNameLen) fail("table name too long for the header");
  std::copy(d.tableName.begin(), d.tableName.end(), h.begin() + static_cast<std::ptrdiff_t>(p));
  p += kTableNameLen;
  for (const auto& nm : d.names) {
    std::copy(nm.begin(), nm.end(), h.begin() + static_cast<std::ptrdiff_t>(p));
    p += nm.size() + 1;
  }
  for (const auto num : d.fieldNumbers) {
    putLe16(h, p, num);
    p += 2;
  }
  std::copy(d.sortOrderId.begin(), d.sortOrderId.end(), h.begin() + static_cast<std::ptrdiff_t>(p));
  p += d.sortOrderId.size() + 1;
  if (d.fileType == 6 || d.fileType == 8) {
    std::copy(d.indexName.begin(), d.indexName.end(), h.begin() + static_cast<std::ptrdiff_t>(p));
    p += d.indexName.size() + 1;
  }
  if (p != used) fail("internal: header layout mismatch");
  return h;
}

// ---- data blocks -----------------------------------------------------------------------------

struct PlacedRecord {
  std::uint16_t block = 0;  // physical block number
  std::uint16_t slot = 0;   // position in the block
};

struct BlockFile {
  ByteVec bytes;                         // header + blocks
  std::vector<PlacedRecord> placement;   // per record, in the order given
  std::vector<std::uint16_t> chain;      // physical numbers in chain order
  std::vector<std::size_t> firstRecord;  // per chain block: index of its first record (npos: empty)
  std::vector<std::size_t> recordCount;  // per chain block
};

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Lays records (already in stored order) out in blocks and appends them to `header`.
BlockFile layoutBlocks(ByteVec header, const std::vector<ByteVec>& records, std::uint16_t recordSize,
                       std::size_t blockSize, std::size_t maxPerBlock, bool shuffle, bool emptyBlock,
                       const std::function<void(ByteVec&, const FileCounts&)>& finishHeader,
                       const std::string& file) {
  const std::size_t fit = (blockSize - 6) / recordSize;
  if (fit == 0) fail(file + ": a record of " + std::to_string(recordSize) + " bytes does not fit in a block");
  const std::size_t per = maxPerBlock ? std::min(fit, maxPerBlock) : fit;

  BlockFile out;
  // Chain blocks: runs of records, optionally an empty block after the first.
  for (std::size_t i = 0; i < records.size(); i += per) {
    out.firstRecord.push_back(i);
    out.recordCount.push_back(std::min(per, records.size() - i));
  }
  if (emptyBlock) {
    const auto at = static_cast<std::ptrdiff_t>(out.firstRecord.empty() ? 0 : 1);
    out.firstRecord.insert(out.firstRecord.begin() + at, kNone);
    out.recordCount.insert(out.recordCount.begin() + at, 0);
  }
  const std::size_t nBlocks = out.firstRecord.size();
  if (nBlocks > 0xFFFF) fail(file + ": more than 65535 blocks");
  // Physical number of each chain position. Shuffled: 1, N, N-1, ..., 2.
  out.chain.resize(nBlocks);
  for (std::size_t i = 0; i < nBlocks; ++i)
    out.chain[i] = static_cast<std::uint16_t>(shuffle && i > 0 ? nBlocks - i + 1 : i + 1);

  FileCounts counts;
  counts.numRecords = static_cast<std::uint32_t>(records.size());
  counts.blocks = static_cast<std::uint16_t>(nBlocks);
  counts.firstBlock = nBlocks ? out.chain.front() : 0;
  counts.lastBlock = nBlocks ? out.chain.back() : 0;
  finishHeader(header, counts);

  const std::size_t headerSize = header.size();
  out.bytes = std::move(header);
  out.bytes.resize(headerSize + nBlocks * blockSize, 0);
  out.placement.resize(records.size());
  for (std::size_t i = 0; i < nBlocks; ++i) {
    const std::size_t off = headerSize + (out.chain[i] - 1u) * blockSize;
    putLe16(out.bytes, off, i + 1 < nBlocks ? out.chain[i + 1] : 0u);
    putLe16(out.bytes, off + 2, i > 0 ? out.chain[i - 1] : 0u);
    const auto n = static_cast<std::int64_t>(out.recordCount[i]);
    const auto addDataSize = static_cast<std::int16_t>((n - 1) * recordSize);  // -recordSize: empty
    putLe16(out.bytes, off + 4, static_cast<std::uint16_t>(addDataSize));
    for (std::size_t r = 0; r < out.recordCount[i]; ++r) {
      const std::size_t rec = out.firstRecord[i] + r;
      std::copy(records[rec].begin(), records[rec].end(),
                out.bytes.begin() + static_cast<std::ptrdiff_t>(off + 6 + r * recordSize));
      out.placement[rec] = {out.chain[i], static_cast<std::uint16_t>(r)};
    }
  }
  return out;
}

// A PX / Y file: a B-tree whose level-1 entries point at data blocks (key of the block's first
// record, its record count) and whose upper levels point at lower index blocks.
struct TreeEntry {
  ByteVec key;
  std::uint16_t child = 0;
  std::size_t count = 0;
};

ByteVec buildTree(std::uint8_t fileType, const std::vector<Column>& keyColumns, std::uint8_t blockCode,
                  std::vector<TreeEntry> level, const ByteVec& tableName, std::uint8_t sortByte,
                  const std::string& file) {
  std::uint32_t keyWidth = 0;
  for (const auto& c : keyColumns) keyWidth += c.width;
  const std::uint32_t recordSize = keyWidth + 6;
  const std::size_t blockSize = std::size_t{blockCode} * 1024;
  const std::size_t per = (blockSize - 6) / recordSize;
  if (per < 2) fail(file + ": index entries of " + std::to_string(recordSize) + " bytes are too wide");

  // blocks[i] = entries of block i+1; levels built bottom-up, numbered in that order.
  std::vector<std::vector<TreeEntry>> blocks;
  std::vector<std::pair<std::size_t, std::size_t>> levelRange;  // [first, last) block index
  std::size_t leafEntries = level.size();
  while (!level.empty()) {
    const std::size_t first = blocks.size();
    std::vector<TreeEntry> parent;
    for (std::size_t i = 0; i < level.size(); i += per) {
      std::vector<TreeEntry> blk(
          level.begin() + static_cast<std::ptrdiff_t>(i),
          level.begin() + static_cast<std::ptrdiff_t>(std::min(level.size(), i + per)));
      std::size_t sum = 0;
      for (const auto& e : blk) sum += e.count;
      blocks.push_back(std::move(blk));
      if (blocks.size() > 0xFFFF) fail(file + ": more than 65535 blocks");
      parent.push_back({blocks.back().front().key, static_cast<std::uint16_t>(blocks.size()), sum});
    }
    levelRange.emplace_back(first, blocks.size());
    if (parent.size() == 1) break;
    level = std::move(parent);
  }

  const std::size_t n = keyColumns.size();
  const std::size_t used = 0x58 + 2 * n + 4 + kTableNameLen;
  ByteVec h(roundHeader(used), 0);
  FileCounts counts;
  counts.numRecords = static_cast<std::uint32_t>(leafEntries);
  counts.blocks = static_cast<std::uint16_t>(blocks.size());
  if (!blocks.empty()) {
    counts.firstBlock = 1;
    counts.lastBlock = static_cast<std::uint16_t>(levelRange.front().second);
  }
  putFixedPart(h, fileType, static_cast<std::uint16_t>(recordSize), blockCode, counts, sortByte);
  putLe16(h, 0x1E, static_cast<std::uint32_t>(blocks.size()));  // the root is the last block
  h[0x20] = static_cast<std::uint8_t>(levelRange.size());
  putLe16(h, 0x21, static_cast<std::uint32_t>(n));
  putLe16(h, 0x51, static_cast<std::uint32_t>(used));
  std::size_t p = 0x58;
  for (const auto& c : keyColumns) {
    h[p++] = static_cast<std::uint8_t>(c.def.type);
    h[p++] = storedSize(c.def);
  }
  p += 4;
  if (tableName.size() >= kTableNameLen) fail("table name too long for the header");
  std::copy(tableName.begin(), tableName.end(), h.begin() + static_cast<std::ptrdiff_t>(p));

  const std::size_t headerSize = h.size();
  h.resize(headerSize + blocks.size() * blockSize, 0);
  for (const auto& [first, last] : levelRange) {
    for (std::size_t b = first; b < last; ++b) {
      // Blocks of one level are chained to each other.
      const std::size_t off = headerSize + b * blockSize;
      putLe16(h, off, b + 1 < last ? static_cast<std::uint32_t>(b + 2) : 0u);
      putLe16(h, off + 2, b > first ? static_cast<std::uint32_t>(b) : 0u);
      const auto cnt = static_cast<std::int64_t>(blocks[b].size());
      putLe16(h, off + 4, static_cast<std::uint16_t>(static_cast<std::int16_t>((cnt - 1) * recordSize)));
      for (std::size_t e = 0; e < blocks[b].size(); ++e) {
        const std::size_t r = off + 6 + e * recordSize;
        const auto& entry = blocks[b][e];
        std::copy(entry.key.begin(), entry.key.end(), h.begin() + static_cast<std::ptrdiff_t>(r));
        putFlippedShort(h, r + keyWidth, entry.child);
        // Counts are stored as shorts; an upper-level sum above 32767 is capped (tables that
        // large are not needed here, and no reader relies on these sums).
        putFlippedShort(h, r + keyWidth + 2,
                        static_cast<std::int64_t>(std::min<std::size_t>(entry.count, 32767)));
        putFlippedShort(h, r + keyWidth + 4, 0);
      }
    }
  }
  return h;
}

std::string upperAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return s;
}

}  // namespace

// ---- public ---------------------------------------------------------------------------------

FieldDef Alpha(std::string name, std::uint8_t size) { return {std::move(name), FieldType::Alpha, size}; }
FieldDef Short(std::string name) { return {std::move(name), FieldType::Short, 2}; }
FieldDef Long(std::string name) { return {std::move(name), FieldType::Long, 4}; }
FieldDef AutoInc(std::string name) { return {std::move(name), FieldType::AutoInc, 4}; }
FieldDef Number(std::string name) { return {std::move(name), FieldType::Number, 8}; }
FieldDef Currency(std::string name) { return {std::move(name), FieldType::Currency, 8}; }
FieldDef Logical(std::string name) { return {std::move(name), FieldType::Logical, 1}; }
FieldDef Date(std::string name) { return {std::move(name), FieldType::Date, 4}; }
FieldDef Time(std::string name) { return {std::move(name), FieldType::Time, 4}; }
FieldDef Timestamp(std::string name) { return {std::move(name), FieldType::Timestamp, 8}; }
FieldDef Memo(std::string name, std::uint8_t size) { return {std::move(name), FieldType::Memo, size}; }
FieldDef FormattedMemo(std::string name, std::uint8_t size) {
  return {std::move(name), FieldType::FormattedMemo, size};
}
FieldDef Blob(std::string name, std::uint8_t size) { return {std::move(name), FieldType::Blob, size}; }
FieldDef Bcd(std::string name, std::uint8_t decimals) { return {std::move(name), FieldType::Bcd, decimals}; }
FieldDef Bytes(std::string name, std::uint8_t size) { return {std::move(name), FieldType::Bytes, size}; }

std::int32_t dayNumber(int year, unsigned month, unsigned day) {
  const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{month},
                                        std::chrono::day{day}};
  if (year < 1 || year > 9999 || !ymd.ok())
    fail("invalid date " + std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day));
  // 719163 = the day number of 1970-01-01.
  return static_cast<std::int32_t>(std::chrono::sys_days{ymd}.time_since_epoch().count() + 719163);
}

std::vector<std::uint8_t> encodeScalar(const FieldDef& field, const Value& value, std::uint16_t codePage) {
  validateField(field);
  const Converter conv(codePage);
  EncodeContext ctx{&conv, codePage, nullptr, nullptr, "value"};
  const Column col{field, fieldWidth(field), 0};
  ByteVec out(col.width, 0);
  encodeValue(out.data(), col, value, ctx);
  return out;
}

TableFiles buildTable(const TableSpec& spec, const std::vector<Row>& rows) {
  const std::string& T = spec.name;
  if (T.empty()) fail("the table has no name");
  if (spec.fields.empty() || spec.fields.size() > 255) fail(T + ": a table needs 1..255 fields");
  const std::uint8_t bc = spec.blockSizeCode;
  if (bc != 1 && bc != 2 && bc != 4 && bc != 8 && bc != 16 && bc != 32)
    fail(T + ": block size code " + std::to_string(bc) + " (KiB) is not 1, 2, 4, 8, 16 or 32");
  if (spec.keyFields > spec.fields.size()) fail(T + ": more key fields than fields");
  if (spec.sortOrderId.empty() || spec.sortOrderId.size() > 20) fail(T + ": bad sort order id");

  std::uint32_t recordSize = 0;
  std::vector<Column> cols;
  try {
    cols = layoutColumns(spec.fields, recordSize);
  } catch (const WriteError& e) {
    fail(T + ": " + e.what());
  }
  if (recordSize > 0xFFFF) fail(T + ": records of " + std::to_string(recordSize) + " bytes are too long");
  for (std::size_t i = 0; i < cols.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j)
      if (upperAscii(cols[i].def.name) == upperAscii(cols[j].def.name))
        fail(T + ": field name \"" + cols[i].def.name + "\" appears twice");
    if (i < spec.keyFields && isBlob(cols[i].def.type))
      fail(T + ": key field \"" + cols[i].def.name + "\" cannot be a memo or blob");
  }
  const bool hasBlob =
      std::any_of(cols.begin(), cols.end(), [](const Column& c) { return isBlob(c.def.type); });
  const auto conv = [&] {
    try {
      return std::make_unique<const Converter>(spec.codePage);
    } catch (const WriteError& e) {
      fail(T + ": " + e.what());
    }
  }();
  const std::size_t blockSize = std::size_t{bc} * 1024;
  const std::size_t keyBytes =
      spec.keyFields ? cols[spec.keyFields - 1].offset + cols[spec.keyFields - 1].width : 0;

  // Records, in the order given.
  MbBuilder mb;
  std::int64_t autoInc = 0;
  std::vector<ByteVec> records;
  records.reserve(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    const std::string where = T + ", row " + std::to_string(r);
    if (row.size() != cols.size())
      fail(where + ": " + std::to_string(row.size()) + " values for " + std::to_string(cols.size()) +
           " fields");
    ByteVec rec(recordSize, 0);
    EncodeContext ctx{conv.get(), spec.codePage, hasBlob ? &mb : nullptr, &autoInc, where};
    for (std::size_t f = 0; f < cols.size(); ++f)
      encodeValue(rec.data() + cols[f].offset, cols[f], row[f], ctx);
    records.push_back(std::move(rec));
  }
  if (autoInc > INT32_MAX) fail(T + ": auto-increment values run past 2147483647");

  // Stored order: keyed tables in key order (the stored bytes compare like the values).
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto keyLess = [&](std::size_t a, std::size_t b) {
    return std::memcmp(records[a].data(), records[b].data(), keyBytes) < 0;
  };
  if (spec.keyFields) {
    std::stable_sort(order.begin(), order.end(), keyLess);
    for (std::size_t i = 1; i < order.size(); ++i)
      if (!keyLess(order[i - 1], order[i]))
        fail(T + ": rows " + std::to_string(order[i - 1]) + " and " + std::to_string(order[i]) +
             " have the same primary key");
  }
  std::vector<ByteVec> stored;
  stored.reserve(records.size());
  for (const auto i : order) stored.push_back(std::move(records[i]));
  records.clear();

  std::vector<ByteVec> names;
  for (const auto& c : cols)
    names.push_back(conv->encode(c.def.name, T + ": field name \"" + c.def.name + "\""));
  const std::string baseName = spec.storedTableName.empty() ? T + ".DB" : spec.storedTableName;

  DataHeader dh;
  dh.fileType = spec.keyFields ? 0 : 2;
  dh.recordSize = static_cast<std::uint16_t>(recordSize);
  dh.blockCode = bc;
  dh.columns = cols;
  dh.names = names;
  for (std::size_t i = 0; i < cols.size(); ++i) dh.fieldNumbers.push_back(static_cast<std::uint16_t>(i + 1));
  dh.keyFields = static_cast<std::uint16_t>(spec.keyFields);
  dh.autoInc = static_cast<std::uint32_t>(std::max<std::int64_t>(autoInc, 0));
  dh.tableName = conv->encode(baseName, T + ": table name");
  dh.sortOrderId = spec.sortOrderId;
  dh.codePage = spec.codePage;
  dh.updateTime = spec.updateTime;
  ByteVec dbHeader = buildDataHeader(dh);
  const auto finishDb = [&](ByteVec& h, const FileCounts& c) {
    dh.counts = c;
    h = buildDataHeader(dh);
  };
  BlockFile db =
      layoutBlocks(std::move(dbHeader), stored, dh.recordSize, blockSize, spec.layout.maxRecordsPerBlock,
                   spec.layout.shuffleChain, spec.layout.emptyBlockInChain, finishDb, T + ".DB");

  TableFiles files;
  files[T + ".DB"] = std::move(db.bytes);
  if (hasBlob) files[T + ".MB"] = mb.finish();

  const std::uint8_t sortByte = sortOrderByte(spec.sortOrderId);
  const std::uint8_t treeCode = std::min<std::uint8_t>(bc, 4);
  if (spec.keyFields) {
    std::vector<TreeEntry> leaves;
    for (std::size_t i = 0; i < db.chain.size(); ++i) {
      if (db.recordCount[i] == 0) continue;
      const auto& first = stored[db.firstRecord[i]];
      leaves.push_back({ByteVec(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(keyBytes)),
                        db.chain[i], db.recordCount[i]});
    }
    const std::vector<Column> keyCols(cols.begin(),
                                      cols.begin() + static_cast<std::ptrdiff_t>(spec.keyFields));
    files[T + ".PX"] =
        buildTree(1, keyCols, treeCode, std::move(leaves), conv->encode(T + ".PX", T), sortByte, T + ".PX");
  }

  // Secondary indexes.
  for (std::size_t ix = 0; ix < spec.indexes.size(); ++ix) {
    const IndexSpec& is = spec.indexes[ix];
    const std::string xName = T + ".XG" + std::to_string(ix);
    const std::string yName = T + ".YG" + std::to_string(ix);
    if (is.name.empty()) fail(xName + ": the index has no name");
    if (is.fields.empty()) fail(xName + ": index \"" + is.name + "\" has no fields");
    std::vector<std::size_t> fieldIdx;
    for (const auto& fname : is.fields) {
      const auto it = std::find_if(cols.begin(), cols.end(), [&](const Column& c) {
        return upperAscii(c.def.name) == upperAscii(fname);
      });
      if (it == cols.end()) fail(xName + ": index \"" + is.name + "\" names unknown field \"" + fname + "\"");
      if (isBlob(it->def.type)) fail(xName + ": memo field \"" + fname + "\" cannot be indexed");
      fieldIdx.push_back(static_cast<std::size_t>(it - cols.begin()));
    }
    // X columns: index fields, then the PK fields + Blk Num (keyed base) or
    // Tup No + Blk Num + Tup Offset (non-keyed base).
    std::vector<FieldDef> xDefs;
    std::vector<std::uint16_t> xNumbers;
    for (const auto f : fieldIdx) {
      xDefs.push_back(cols[f].def);
      xNumbers.push_back(static_cast<std::uint16_t>(f + 1));
    }
    const bool keyedBase = spec.keyFields > 0;
    if (keyedBase) {
      for (std::size_t k = 0; k < spec.keyFields; ++k) xDefs.push_back(cols[k].def);
      xDefs.push_back(Short("Blk Num"));
    } else {
      xDefs.push_back(Long("Tup No"));
      xDefs.push_back(Short("Blk Num"));
      xDefs.push_back(Short("Tup Offset"));
    }
    while (xNumbers.size() < xDefs.size())
      xNumbers.push_back(static_cast<std::uint16_t>(xNumbers.size() + 1));
    std::uint32_t xRecordSize = 0;
    const std::vector<Column> xCols = layoutColumns(xDefs, xRecordSize);
    const std::size_t m = fieldIdx.size();
    const std::size_t xKeyFields = keyedBase ? m + spec.keyFields : m + 2;
    const std::size_t xKeyBytes = xCols[xKeyFields - 1].offset + xCols[xKeyFields - 1].width;

    std::vector<ByteVec> entries;
    std::size_t nBlocks = db.chain.size();
    for (std::size_t s = 0; s < stored.size(); ++s) {
      const ByteVec& rec = stored[s];
      ByteVec e(xRecordSize, 0);
      for (std::size_t j = 0; j < m; ++j) {
        const Column& c = cols[fieldIdx[j]];
        std::copy_n(rec.begin() + c.offset, c.width, e.begin() + xCols[j].offset);
        if (is.caseInsensitive && c.def.type == FieldType::Alpha)
          upperCaseAlpha(e.data() + xCols[j].offset, c.width, spec.codePage);
      }
      std::int64_t blk = db.placement[s].block;
      if (is.fault == IndexFault::WrongBlockHints)
        blk = nBlocks > 1 ? blk % static_cast<std::int64_t>(nBlocks) + 1 : blk + 1;
      if (keyedBase) {
        std::copy_n(rec.begin(), keyBytes, e.begin() + xCols[m].offset);
        putFlippedShort(e, xCols.back().offset, blk);
      } else {
        // Tup No: the 1-based record number in stored order; Tup Offset: the record's position
        // in its block (the meaning of both is not confirmed by an engine-written sample).
        putFlippedInt(e.data() + xCols[m].offset, static_cast<std::int64_t>(s + 1), 4);
        putFlippedShort(e, xCols[m + 1].offset, blk);
        putFlippedShort(e, xCols[m + 2].offset, db.placement[s].slot);
      }
      entries.push_back(std::move(e));
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const ByteVec& a, const ByteVec& b) {
      return std::memcmp(a.data(), b.data(), xKeyBytes) < 0;
    });
    if (is.fault == IndexFault::ReversedEntries) std::reverse(entries.begin(), entries.end());
    if (is.fault == IndexFault::MissingLastEntry && !entries.empty()) entries.pop_back();

    DataHeader xh;
    xh.fileType = keyedBase ? 8 : 6;  // indexes of non-keyed tables are not maintained
    xh.recordSize = static_cast<std::uint16_t>(xRecordSize);
    xh.blockCode = bc;
    xh.columns = xCols;
    for (std::size_t j = 0; j < xCols.size(); ++j)
      xh.names.push_back(j < m ? names[fieldIdx[j]] : conv->encode(xCols[j].def.name, xName));
    xh.fieldNumbers = xNumbers;
    xh.keyFields = static_cast<std::uint16_t>(xKeyFields);
    xh.autoInc = dh.autoInc;
    xh.indexFieldNumber = static_cast<std::uint8_t>(fieldIdx.front() + 1);
    xh.indexFlags = is.caseInsensitive ? 0x01 : 0x00;
    xh.indexName = conv->encode(is.name, xName + ": index name");
    xh.tableName = conv->encode(xName, xName);
    xh.sortOrderId = spec.sortOrderId;
    xh.codePage = spec.codePage;
    xh.updateTime = spec.updateTime;
    ByteVec xHeader = buildDataHeader(xh);
    const auto finishX = [&](ByteVec& h, const FileCounts& c) {
      xh.counts = c;
      h = buildDataHeader(xh);
    };
    BlockFile x = layoutBlocks(std::move(xHeader), entries, xh.recordSize, blockSize,
                               spec.layout.maxIndexEntriesPerBlock, false, false, finishX, xName);
    files[xName] = std::move(x.bytes);

    std::vector<TreeEntry> leaves;
    for (std::size_t i = 0; i < x.chain.size(); ++i) {
      const auto& first = entries[x.firstRecord[i]];
      leaves.push_back({ByteVec(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(xKeyBytes)),
                        x.chain[i], x.recordCount[i]});
    }
    const std::vector<Column> yCols(xCols.begin(), xCols.begin() + static_cast<std::ptrdiff_t>(xKeyFields));
    files[yName] =
        buildTree(7, yCols, treeCode, std::move(leaves), conv->encode(yName, yName), sortByte, yName);
  }
  return files;
}

std::vector<std::filesystem::path> writeTable(const std::filesystem::path& folder, const TableSpec& spec,
                                              const std::vector<Row>& rows) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    fail("cannot write table " + spec.name + ": \"" + folder.string() + "\" is not a folder");
  const TableFiles files = buildTable(spec, rows);
  std::vector<std::filesystem::path> written;
  for (const auto& [name, bytes] : files) {
    const auto path = folder / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot create \"" + path.string() + "\"");
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) fail("cannot write \"" + path.string() + "\"");
    written.push_back(path);
  }
  return written;
}

}  // namespace pmx::pxwriter
