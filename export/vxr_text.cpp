// Texts of the export file that need no table.
#include "export/vxr_text.h"

#include <algorithm>
#include <array>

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

void PressureRows::Add(std::string_view curve) {
  // The pieces are the texts between CRs; the text after the last CR counts only when it is not
  // empty. Every piece but the first begins with the LF that followed its CR.
  std::vector<std::string_view> pieces;
  pieces.reserve(rows_.size() + 1);
  std::size_t start = 0;
  for (std::size_t cr = curve.find('\r'); cr != std::string_view::npos; cr = curve.find('\r', start)) {
    pieces.push_back(curve.substr(start, cr - start));
    start = cr + 1;
  }
  if (start < curve.size()) pieces.push_back(curve.substr(start));

  std::string_view separator = ";";
  if (first_) {
    rows_.assign(pieces.empty() ? 0 : pieces.size() - 1, std::string());
    separator = "";
    first_ = false;
  }
  if (separator.empty()) {
    // Room for as many values as this first one, and their separators, in every row.
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i].reserve((pieces[i].size() + 1) * curves_);
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // A curve shorter than the first has no piece for the last rows: an empty value there.
    std::string_view piece = i < pieces.size() ? pieces[i] : std::string_view();
    if (i > 0 && !piece.empty()) piece.remove_prefix(1);
    rows_[i] += separator;
    rows_[i] += piece;
  }
}

}  // namespace pmx::vxr
