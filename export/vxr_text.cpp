// Texts of the export file that need no table.
#include "export/vxr_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "numtext/fixed_str_to_x.h"

namespace pmx::vxr {

std::string IntegerText(std::int64_t value) { return std::to_string(value); }

std::string DateTimeText(bool dateEmpty, TDateTime date, bool timeEmpty, TDateTime time,
                         const TFormatSettings& settings) {
  std::string out = dateEmpty ? std::string() : DateToStr(date, settings);
  out += ' ';
  if (!timeEmpty) out += TimeToStr(time, settings);
  return out;
}

std::string SelectedDateText(TDateTime dateTime) {
  const DateTimeParts p = DecodeDateTime(dateTime);
  std::array<char, 16> buffer{};
  auto two = [](char* at, int value) {
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
  };
  two(buffer.data(), p.day);
  two(buffer.data() + 2, p.month);
  two(buffer.data() + 4, ((p.year % 100) + 100) % 100);
  buffer[6] = '_';
  two(buffer.data() + 7, p.hour);
  two(buffer.data() + 9, p.minute);
  return std::string(buffer.data(), 11);
}

std::string FiringOrderText(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  bool endsWithBreak = false;  // the last character written is the ";" of a CR
  for (char c : stored) {
    if (c == '\r') {
      out += ';';
      endsWithBreak = true;
    } else if (c != '\n') {
      out += c;
      endsWithBreak = false;
    }
  }
  if (endsWithBreak) out.pop_back();
  return out;
}

bool LeftOutOfFileName(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u == 0x7F) return true;
  constexpr std::string_view kLeftOut = "./\\ :*?<>|\"";
  return kLeftOut.find(c) != std::string_view::npos;
}

std::string FileNameText(std::string_view engineName, std::string_view selectedDate) {
  std::string name(engineName);
  name += '_';
  name += selectedDate;
  name.erase(std::remove_if(name.begin(), name.end(), LeftOutOfFileName), name.end());
  return name + ".VXR";
}

namespace {

// The CRs among eight bytes: the high bit of each byte that is a CR (it is 0 after the exclusive
// or with CRs, which the exact test below marks; no carry crosses a byte).
std::uint64_t CrBytes(std::uint64_t word) {
  constexpr std::uint64_t kCrs = 0x0D0D0D0D0D0D0D0Du, kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  const std::uint64_t t = word ^ kCrs;
  return ~(((t & kLow7) + kLow7) | t | kLow7);
}

// The number of CRs in the text, eight bytes at a time.
std::size_t CountCr(const char* text, std::size_t size) {
  std::size_t count = 0, i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, sizeof word);
    // The marks moved to the low bits and summed in the top byte (at most 8).
    count += static_cast<std::size_t>(((CrBytes(word) >> 7) * 0x0101010101010101u) >> 56);
  }
  for (; i < size; ++i) count += text[i] == '\r' ? 1 : 0;
  return count;
}

// One curve's values in order. The values are the texts between CRs; the text after the last CR
// counts only when it is not empty. Every value but the first begins with the LF that followed
// its CR, which is not part of it.
class ValueCursor {
 public:
  explicit ValueCursor(const std::string& curve) : p_(curve.data()), end_(curve.data() + curve.size()) {}
  // Copies the next value to `out` and returns the end of the copy; nothing once the curve has
  // run out (an empty value). Eight bytes at a time while eight are left in the curve: up to
  // eight bytes past the copy's end may be written.
  char* CopyNext(char* out) {
    const char* s = p_;
    if (s == end_) return out;
    if (!first_ && *s != '\r') ++s;  // the LF of a value that is not empty
    first_ = false;
    while (end_ - s >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s, sizeof word);
      std::memcpy(out, &word, sizeof word);
      if (const std::uint64_t crs = CrBytes(word); crs != 0) {
        const auto length = static_cast<std::size_t>(std::countr_zero(crs) / 8);
        p_ = s + length + 1;
        return out + length;
      }
      s += 8;
      out += 8;
    }
    while (s != end_ && *s != '\r') *out++ = *s++;
    p_ = s == end_ ? s : s + 1;
    return out;
  }

 private:
  const char* p_;
  const char* end_;
  bool first_ = true;
};

// One curve's values in order, copied from its text (eight bytes at a time) or written from its
// numbers (the whole part a word at a time): up to eight bytes past the end of a value may be
// written.
class EntryCursor {
 public:
  explicit EntryCursor(const calc::CentredCurve& curve)
      : text_(curve.text()),
        next_(curve.hundredths().data()),
        end_(curve.hundredths().data() + curve.hundredths().size()),
        isText_(curve.isText()) {}
  char* CopyNext(char* out) {
    if (isText_) return text_.CopyNext(out);
    if (next_ == end_) return out;
    return numtext::WriteHundredthsWide(*next_++, out);
  }

 private:
  ValueCursor text_;
  const std::uint64_t* next_;
  const std::uint64_t* end_;
  bool isText_;
};

}  // namespace

void PressureRows::Add(std::string curve) { Add(calc::CentredCurve::OfText(std::move(curve))); }

void PressureRows::Add(calc::CentredCurve curve) {
  std::size_t values = 0;
  if (curve.isText()) {
    const std::string& text = curve.text();
    const std::size_t size = text.size();
    // The values are the texts between CRs and the text after the last one when it is not empty.
    values = size == 0 ? 0 : CountCr(text.data(), size) + (text[size - 1] != '\r' ? 1 : 0);
    curveBytes_ += size;
  } else {
    // The numbers stand for a text with a CR LF after every entry.
    values = curve.entryCount() + 1;
    curveBytes_ += curve.entryCount() * (curve.longestEntry() + 2);
  }
  // The first curve fixes the rows: one fewer than its values.
  if (curves_.empty()) rowCount_ = values == 0 ? 0 : values - 1;
  curves_.push_back(std::move(curve));
}

void PressureRows::AppendLines(std::string& out) const {
  if (rowCount_ == 0) return;
  // Room for every value's bytes, the separators, the line breaks and the eight bytes a copy may
  // write beyond its end; cut to what was written.
  const std::size_t start = out.size();
  out.resize(start + curveBytes_ + rowCount_ * (curves_.size() + 1) + 8);
  char* p = out.data() + start;
  if (std::all_of(curves_.begin(), curves_.end(), [this](const calc::CentredCurve& curve) {
        return !curve.isText() && curve.entryCount() >= rowCount_;
      })) {
    // Every curve in numbers with a value for every row: row i is entry i of each.
    std::vector<const std::uint64_t*> columns;
    columns.reserve(curves_.size());
    for (const calc::CentredCurve& curve : curves_) columns.push_back(curve.hundredths().data());
    for (std::size_t row = 0; row < rowCount_; ++row) {
      p = numtext::WriteHundredthsWide(columns.front()[row], p);
      for (std::size_t c = 1; c < columns.size(); ++c) {
        *p++ = ';';
        p = numtext::WriteHundredthsWide(columns[c][row], p);
      }
      *p++ = '\r';
      *p++ = '\n';
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
    return;
  }
  std::vector<EntryCursor> cursors(curves_.begin(), curves_.end());
  for (std::size_t row = 0; row < rowCount_; ++row) {
    p = cursors.front().CopyNext(p);
    for (std::size_t c = 1; c < cursors.size(); ++c) {
      *p++ = ';';
      // A curve shorter than the first has an empty value where its values run out.
      p = cursors[c].CopyNext(p);
    }
    *p++ = '\r';
    *p++ = '\n';
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}

std::vector<std::string> PressureRows::Rows() const {
  // The lines cut at their CR LF (a value holds no CR).
  std::string lines;
  AppendLines(lines);
  std::vector<std::string> rows;
  rows.reserve(rowCount_);
  std::size_t from = 0;
  while (from < lines.size()) {
    const std::size_t cr = lines.find('\r', from);
    rows.emplace_back(lines, from, cr - from);
    from = cr + 2;
  }
  return rows;
}

std::vector<std::string> PressureRows::TakeRows() {
  std::vector<std::string> rows = Rows();
  *this = PressureRows();
  return rows;
}

}  // namespace pmx::vxr
