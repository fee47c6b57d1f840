// Texts of the export file that need no table.
#include "export/vxr_text.h"

#include <algorithm>
#include <array>
#include <cstring>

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

std::string FileNameText(std::string_view engineName, std::string_view selectedDate) {
  std::string name(engineName);
  name += '_';
  name += selectedDate;
  for (char removed : {'.', '/', '\\', ' '}) {
    name.erase(std::remove(name.begin(), name.end(), removed), name.end());
  }
  return name + ".VXR";
}

namespace {

// The index of the first CR in text[from, size), or size. Byte by byte: along a curve the
// values keep their length for long runs, so the loop's end is well predicted.
std::size_t FindCr(const char* text, std::size_t from, std::size_t size) {
  while (from < size && text[from] != '\r') ++from;
  return from;
}

}  // namespace

void PressureRows::Add(std::string curve) {
  // The pieces are the texts between CRs; the text after the last CR counts only when it is not
  // empty. Every piece but the first begins with the LF that followed its CR.
  const bool first = curves_.empty();
  std::vector<Piece> pieces;
  pieces.reserve(first ? 16 : rowCount_);
  std::size_t start = 0;
  const std::size_t size = curve.size();
  const char* const text = curve.data();
  while ((first || pieces.size() < rowCount_) && start < size) {
    const std::size_t cr = FindCr(text, start, size);
    Piece piece{start, cr - start};
    if (!pieces.empty() && piece.size != 0) {
      ++piece.offset;
      --piece.size;
    }
    pieces.push_back(piece);
    start = cr + 1;
  }
  if (first) {
    // The first curve fixes the rows: one fewer than its pieces.
    rowCount_ = pieces.empty() ? 0 : pieces.size() - 1;
    pieces.resize(rowCount_);
  }
  curves_.push_back(std::move(curve));
  pieces_.push_back(std::move(pieces));
}

std::size_t PressureRows::RowSize(std::size_t row) const {
  std::size_t size = curves_.size() - 1;  // the separators
  for (const std::vector<Piece>& pieces : pieces_)
    if (row < pieces.size()) size += pieces[row].size;
  return size;
}

char* PressureRows::WriteRow(std::size_t row, char* out) const {
  for (std::size_t c = 0; c < curves_.size(); ++c) {
    if (c > 0) *out++ = ';';
    // A curve shorter than the first has an empty value where its pieces run out.
    if (row < pieces_[c].size()) {
      std::memcpy(out, curves_[c].data() + pieces_[c][row].offset, pieces_[c][row].size);
      out += pieces_[c][row].size;
    }
  }
  return out;
}

std::vector<std::string> PressureRows::Rows() const {
  std::vector<std::string> rows(rowCount_);
  for (std::size_t i = 0; i < rowCount_; ++i) {
    rows[i].resize(RowSize(i));
    WriteRow(i, rows[i].data());
  }
  return rows;
}

void PressureRows::AppendLines(std::string& out) const {
  std::size_t size = 0;
  for (std::size_t i = 0; i < rowCount_; ++i) size += RowSize(i) + 2;
  const std::size_t start = out.size();
  out.resize(start + size);
  char* p = out.data() + start;
  for (std::size_t i = 0; i < rowCount_; ++i) {
    p = WriteRow(i, p);
    *p++ = '\r';
    *p++ = '\n';
  }
}

std::vector<std::string> PressureRows::TakeRows() {
  std::vector<std::string> rows = Rows();
  *this = PressureRows();
  return rows;
}

}  // namespace pmx::vxr
