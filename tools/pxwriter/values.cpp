/*
 * Encodes one value into its fixed-width slot in a record. EncodeValue settles NULL first and then
 * goes by field type, with helpers that check the variant's alternative and its range and report a
 * mismatch through Fail with the row and field. Bytes that a value does not fill are left alone,
 * so the caller must pass a slot that is already zero. Two things outlive a call through the
 * context: the last auto-increment value and the memo file that long blobs are added to.
 */
#include "tools/pxwriter/values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "tools/pxwriter/byte_order.h"

namespace pmx::pxwriter::detail {
namespace {

// The names stand in the order of the alternatives in Value, so a new alternative needs its name
// at the same position; at() throws if the list is too short.
const char* ValueKind(const Value& v) {
  static constexpr std::array<const char*, 12> names{"NULL",      "integer",    "double", "bool",
                                                     "text",      "day number", "date",   "time",
                                                     "timestamp", "BCD text",   "bytes",  "memo"};
  // A variant left without a value (GCC 12 produces one from `true ? Value{x} : Value{}`)
  // is reported, not looked up.
  return v.valueless_by_exception() ? "no value" : names.at(v.index());
}

// Both bounds are inclusive. A double is refused even when it is whole.
std::int64_t CheckedInt(const Value& v, std::int64_t lo, std::int64_t hi, const Where& what) {
  if (!std::holds_alternative<std::int64_t>(v)) Fail(what + ": expects an integer, got " + ValueKind(v));
  const std::int64_t x = std::get<std::int64_t>(v);
  if (x < lo || x > hi) Fail(what + ": value " + std::to_string(x) + " is out of range");
  return x;
}

// Integers are accepted too; beyond 2^53 the conversion may round them to the nearest double.
double CheckedDouble(const Value& v, const Where& what) {
  double d = 0;
  if (const auto* i = std::get_if<std::int64_t>(&v))
    d = static_cast<double>(*i);
  else if (const auto* x = std::get_if<double>(&v))
    d = *x;
  else
    Fail(what + ": expects a number, got " + ValueKind(v));
  if (!std::isfinite(d)) Fail(what + ": value is not a finite number");
  return d;
}

// A DayNumber passes through unchecked, so any limit on it is up to the caller; a Ymd is validated
// by DayNumberOf, whose error is raised again with the field's place in front.
std::int32_t DayOf(const Value& v, const Where& what) {
  if (const auto* d = std::get_if<DayNumber>(&v)) return d->value;
  if (const auto* y = std::get_if<Ymd>(&v)) {
    try {
      return DayNumberOf(y->year, y->month, y->day);
    } catch (const WriteError& e) {
      Fail(what + ": " + e.what());
    }
  }
  Fail(what + ": expects a date, got " + ValueKind(v));
}

// Packs a sign and scale byte plus 32 digits, two per byte. With 2 decimals "1.5" gives the digits
// 150, so the slot is C2, fourteen zero bytes, 01 50. "-1.5" gives 42, fourteen FF bytes, FE AF:
// clearing the top bit and inverting the digits makes negative values sort below positive ones,
// and larger magnitudes lower, in plain byte order.
void EncodeBcd(std::uint8_t* dst, const std::string& text, unsigned decimals, const Where& what) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Without a dot the whole text is the integer part. One side may be empty, so ".5" and "5."
  // pass, while a second dot lands in the fraction and fails the digit check.
  const auto dot = s.find('.');
  std::string intPart(s.substr(0, dot));
  std::string frac(dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1));
  const auto digitsOnly = [](const std::string& x) {
    return std::all_of(x.begin(), x.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if ((intPart.empty() && frac.empty()) || !digitsOnly(intPart) || !digitsOnly(frac))
    Fail(what + ": \"" + text + "\" is not a decimal number");
  while (frac.size() > decimals && frac.back() == '0') frac.pop_back();
  if (frac.size() > decimals)
    Fail(what + ": \"" + text + "\" has more than " + std::to_string(decimals) + " decimals");
  frac.resize(decimals, '0');
  // For an all-zero integer part the search returns npos, and the min turns that into erasing
  // everything. Leading zeros therefore don't count towards the 32 digits.
  intPart.erase(0, std::min(intPart.find_first_not_of('0'), intPart.size()));
  const std::string digits = intPart + frac;
  // The padded fraction counts too: a field with 4 decimals leaves room for 28 integer digits.
  if (digits.size() > 32) Fail(what + ": \"" + text + "\" has more than 32 digits");
  const std::string all = std::string(32 - digits.size(), '0') + digits;
  if (all.find_first_not_of('0') == std::string::npos) negative = false;  // -0 is 0
  dst[0] = static_cast<std::uint8_t>((negative ? 0x00 : 0x80) | 0x40 | decimals);
  for (std::size_t i = 0; i < 16; ++i) {
    auto b = static_cast<std::uint8_t>(((all[2 * i] - '0') << 4) | (all[2 * i + 1] - '0'));
    dst[1 + i] = negative ? static_cast<std::uint8_t>(b ^ 0xFF) : b;
  }
}

// Only a MemoValue can force a storage kind; the other accepted alternatives set Auto. Blob fields
// and raw values bypass the code page, so their bytes are kept as given.
ByteVec BlobBytes(const Value& v, const EncodeContext& ctx, MemoKind& kind, const Where& what,
                  FieldType type) {
  if (const auto* s = std::get_if<std::string>(&v)) {
    kind = MemoKind::Auto;
    if (type == FieldType::Blob) return ByteVec(s->begin(), s->end());
    return ctx.text->Encode(*s, what);
  }
  if (const auto* m = std::get_if<MemoValue>(&v)) {
    kind = m->kind;
    if (m->raw || type == FieldType::Blob) return ByteVec(m->text.begin(), m->text.end());
    return ctx.text->Encode(m->text, what);
  }
  if (const auto* r = std::get_if<RawBytes>(&v)) {
    kind = MemoKind::Auto;
    return r->value;
  }
  Fail(what + ": expects memo text or bytes, got " + ValueKind(v));
}

void EncodeBlob(std::uint8_t* dst, const Column& col, const Value& v, EncodeContext& ctx, const Where& what) {
  MemoKind kind = MemoKind::Auto;
  const ByteVec bytes = BlobBytes(v, ctx, kind, what, col.def.type);
  // The last ten bytes of the field are the reference, so a memo of width 11 keeps one byte of
  // leader.
  const std::size_t leaderLen = col.width - 10;
  if (bytes.empty()) {
    if (kind == MemoKind::SubAllocated || kind == MemoKind::SingleBlob)
      Fail(what + ": an empty value cannot be stored in the memo file");
    return;  // length 0: NULL
  }
  if (bytes.size() > 0xFFFFFFFFu) Fail(what + ": value too long");
  // With a one-byte leader, one byte stays in the record, two bytes already go to a sub-allocated
  // block, and anything above kSubAllocMaxBytes gets a block of its own.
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
        Fail(what + ": " + std::to_string(bytes.size()) + " bytes do not fit in the " +
             std::to_string(leaderLen) + "-byte leader");
      break;
    case MemoKind::SubAllocated:
      if (!ctx.mb) Fail(what + ": no memo file here; the value must fit in the leader");
      // A forced kind may exceed the limit that Auto uses, but not the data area of one block.
      if (bytes.size() > kMbUnit - kSubAllocDataStart)
        Fail(what + ": " + std::to_string(bytes.size()) + " bytes are too many for a sub-allocated block");
      ref = ctx.mb->AddSubAllocated(bytes);
      break;
    case MemoKind::SingleBlob:
      if (!ctx.mb) Fail(what + ": no memo file here; the value must fit in the leader");
      ref = ctx.mb->AddSingle(bytes);
      break;
    case MemoKind::Auto:
      break;
  }
  // The leader holds the first bytes of the value in every case (a copy when it is in the .MB).
  std::copy_n(bytes.begin(), std::min(leaderLen, bytes.size()), dst);
  // Pointer, full length and mod, little-endian. The length counts the whole value and not just
  // the leader: 300 bytes are stored as 2C 01 00 00. For an inline value the reference keeps its
  // defaults.
  ByteVec tail(10, 0);
  PutLe32(tail, 0, ref.ptr);
  PutLe32(tail, 4, static_cast<std::uint32_t>(bytes.size()));
  PutLe16(tail, 8, ref.mod);
  std::copy(tail.begin(), tail.end(), dst + leaderLen);
}

}  // namespace

void EncodeValue(std::uint8_t* dst, const Column& col, const Value& v, EncodeContext& ctx) {
  const Where what(ctx.where, col.def.name);
  const FieldType t = col.def.type;
  if (v.valueless_by_exception()) Fail(what + ": the value holds nothing (a valueless variant)");
  if (std::holds_alternative<Null>(v)) {
    if (t == FieldType::Bcd) dst[0] = col.def.size;  // level-7 blank BCD: decimals, no 0x40 bit
    // The counter holds the last value, so it is raised before use: after 7 the next row gets 8.
    // Without a counter the field stays zero, which is NULL.
    if (t == FieldType::AutoInc && ctx.autoInc) PutFlippedInt(dst, ++*ctx.autoInc, 4);
    return;  // everything else: all zero
  }
  switch (t) {
    case FieldType::Alpha: {
      if (!std::holds_alternative<std::string>(v)) Fail(what + ": expects text, got " + ValueKind(v));
      // The width is checked on the encoded bytes, since é takes two bytes in UTF-8 but one in
      // code page 1252.
      const ByteVec b = ctx.text->Encode(std::get<std::string>(v), what);
      if (b.size() > col.width)
        Fail(what + ": text of " + std::to_string(b.size()) + " bytes is longer than the field (" +
             std::to_string(col.width) + ")");
      std::copy(b.begin(), b.end(), dst);
      return;
    }
    case FieldType::Bytes: {
      if (!std::holds_alternative<RawBytes>(v)) Fail(what + ": expects bytes, got " + ValueKind(v));
      const auto& b = std::get<RawBytes>(v).value;
      if (b.size() > col.width) Fail(what + ": too many bytes for the field");
      std::copy(b.begin(), b.end(), dst);
      return;
    }
    // The most negative value of each width would be stored as all zero bytes, which is NULL,
    // so the ranges are symmetric: -32767..32767 and -2147483647..2147483647.
    case FieldType::Short:
      PutFlippedInt(dst, CheckedInt(v, -32767, 32767, what), 2);
      return;
    case FieldType::Long:
      PutFlippedInt(dst, CheckedInt(v, -INT32_MAX, INT32_MAX, what), 4);
      return;
    case FieldType::AutoInc: {
      const std::int64_t x = CheckedInt(v, -INT32_MAX, INT32_MAX, what);
      // An explicit value can only raise the counter: after 10 and then 4, the next NULL gets 11.
      // The range check comes first, so a rejected value leaves the counter as it was.
      if (ctx.autoInc) *ctx.autoInc = std::max(*ctx.autoInc, x);
      PutFlippedInt(dst, x, 4);
      return;
    }
    case FieldType::Number:
    case FieldType::Currency:
      PutFlippedDouble(dst, CheckedDouble(v, what));
      return;
    case FieldType::Timestamp: {
      // A date alone means midnight, so day 2 becomes 172800000 ms. Plain numbers are taken as
      // milliseconds.
      double ms = 0;
      if (const auto* ts = std::get_if<TimestampMs>(&v))
        ms = ts->value;
      else if (std::holds_alternative<DayNumber>(v) || std::holds_alternative<Ymd>(v))
        ms = TimestampMsOf(DayOf(v, what), 0);
      else
        ms = CheckedDouble(v, what);
      // Needed for TimestampMs, which does not pass through CheckedDouble.
      if (!std::isfinite(ms)) Fail(what + ": timestamp is not finite");
      PutFlippedDouble(dst, ms);
      return;
    }
    case FieldType::Logical:
      if (!std::holds_alternative<bool>(v)) Fail(what + ": expects a bool, got " + ValueKind(v));
      // False has the high bit set as well, which keeps it apart from the zero byte of NULL.
      dst[0] = std::get<bool>(v) ? 0x81 : 0x80;
      return;
    case FieldType::Date: {
      const std::int32_t day = DayOf(v, what);
      if (day == INT32_MIN) Fail(what + ": day number -2147483648 would be stored as NULL");
      PutFlippedInt(dst, day, 4);
      return;
    }
    case FieldType::Time: {
      std::int64_t ms = 0;
      if (const auto* tm = std::get_if<TimeMs>(&v))
        ms = tm->value;
      else
        ms = CheckedInt(v, INT32_MIN, INT32_MAX, what);
      // Applies to both sources, since a plain integer is accepted as milliseconds. Midnight is a
      // real value: with the sign flipped, 0 is not stored as zero bytes.
      if (ms < 0 || ms >= 86400000) Fail(what + ": time " + std::to_string(ms) + " ms is not within a day");
      PutFlippedInt(dst, ms, 4);
      return;
    }
    // Integers go through decimal text and so stay exact; a double is refused.
    case FieldType::Bcd: {
      std::string text;
      if (const auto* b = std::get_if<BcdText>(&v))
        text = b->value;
      else if (const auto* s = std::get_if<std::string>(&v))
        text = *s;
      else if (const auto* i = std::get_if<std::int64_t>(&v))
        text = std::to_string(*i);
      else
        Fail(what + ": expects BCD text, got " + ValueKind(v));
      EncodeBcd(dst, text, col.def.size, what);
      return;
    }
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FormattedMemo:
      EncodeBlob(dst, col, v, ctx, what);
      return;
  }
}

}  // namespace pmx::pxwriter::detail
