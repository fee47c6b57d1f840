// The window's selection steps, finding engines and data sets by what a person types, and the
// display texts of their lists.
#include "export/selection.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "data/schema.h"
#include "export/vxr_export.h"
#include "numtext/fixed_str_to_x.h"
#include "numtext/real_text.h"
#include "platform/ascii.h"
#include "platform/quoted.h"
#include "runtime/format_settings.h"

namespace pmx::vxr {

// For the field Name and the text O'Neil the result is Name = 'O''Neil'. Only the text is escaped;
// the field name goes in as it stands.
std::string QuotedFilter(const std::string& field, const std::string& text) {
  std::string out = field + " = '";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// The engine number is copied into the filter text, so the filter does not follow when the engine
// table moves; this has to run again after each move. First() comes last so that the position is
// taken with the new filter on.
void FilterDataSetsToEngine(data::TDM& dm) {
  data::TTable& mean = *dm.TBL_Mean;
  mean.SetFiltered(false);
  mean.SetFilter("EngineNo = " + std::to_string(dm.TBL_EnginesIDNumber->AsInteger()));
  mean.SetFiltered(true);
  if (!mean.Active()) mean.Open();
  mean.First();
}

// The order matters: SelectDataSet reads the MeasureKey of the current data set, which the first
// call has just put on the new engine's first one.
void SelectEngine(data::TDM& dm) {
  FilterDataSetsToEngine(dm);
  SelectDataSet(dm);
}

// Both filters are built from the values current now, the engine's type and the data set's key.
// Call it again whenever the engine or data-set table moves, or the two tables keep showing the
// earlier selection.
void SelectDataSet(data::TDM& dm) {
  data::TTable& types = *dm.TBL_EngineTypes;
  types.SetFiltered(false);
  types.SetFilter(QuotedFilter("Name", dm.TBL_EnginesEngineType->AsString()));
  types.SetFiltered(true);
  data::TTable& measure = *dm.TBL_Measure;
  measure.SetFiltered(false);
  measure.SetFilter("MeasureKey = " + std::to_string(dm.TBL_MeanMeasureKey->AsInteger()));
  measure.SetFiltered(true);
  measure.First();
}

namespace {

// Up to nine digits: a whole number that fits the stored 32-bit keys.
std::optional<int> WholeNumber(const std::string& text) {
  // The length limit keeps std::stoi in range: the largest text let through is 999999999, below
  // 2147483647. A sign or a space makes the text no number, while leading zeros are accepted, so
  // 007 gives 7.
  if (text.empty() || text.size() >= 10 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoi(text);
}

}  // namespace

std::string EngineLabel(const data::TDM& dm) {
  return "engine " + std::to_string(dm.TBL_EnginesIDNumber->AsInteger()) + " " +
         platform::Quoted(dm.TBL_EnginesName->AsString());
}

namespace {

// Letters, digits or characters to insert, delete or change to turn one text into the other,
// letter case ignored (the classic two-row edit distance).
std::size_t EditDistance(const std::string& a, const std::string& b) {
  const std::string x = platform::AsciiUpper(a), y = platform::AsciiUpper(b);
  std::vector<std::size_t> previous(y.size() + 1), current(y.size() + 1);
  // Turning an empty text into the first j characters of y takes j insertions.
  for (std::size_t j = 0; j <= y.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      // The cheapest of deleting from x, inserting from y, and keeping or changing a character.
      // For AB and B the rows go 0 1, then 1 1, then 2 1, so the distance is 1. Bytes are
      // compared, so a letter stored as two bytes can cost two.
      current[j] =
          std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
    }
    // The finished row becomes previous, which is why the result is read from there; with an empty
    // x it is still the starting row.
    std::swap(previous, current);
  }
  return previous[y.size()];
}

// ", the closest is "<best>"" for the candidate nearest to `wanted`, or nothing without candidates.
std::string Closest(const std::string& wanted, const std::vector<std::string>& candidates) {
  const std::string* best = nullptr;
  std::size_t bestDistance = 0;
  for (const std::string& c : candidates) {
    const std::size_t d = EditDistance(wanted, c);
    // The strict comparison keeps the first of equally near candidates.
    if (best == nullptr || d < bestDistance) {
      best = &c;
      bestDistance = d;
    }
  }
  return best == nullptr ? std::string() : "; the closest is " + platform::Quoted(*best);
}

}  // namespace

// One pass gathers the matches of every kind. A number match returns at once, but a name match
// waits for the end, because a later record may still carry the number: with 12 typed, an engine
// numbered 12 wins over an earlier one named 12.
int FindEngine(data::TDM& dm, const std::string& wanted) {
  data::TTable& engines = *dm.TBL_Engines;
  const std::optional<int> number = WholeNumber(wanted);
  std::optional<int> byName;
  std::vector<int> byNameAnyCase;
  std::vector<std::string> names;
  for (int i = 0; i < engines.RecordCount(); ++i) {
    engines.MoveTo(i);
    if (number && dm.TBL_EnginesIDNumber->AsInteger() == *number) return i;
    const std::string name = dm.TBL_EnginesName->AsString();
    if (!byName && name == wanted) byName = i;
    if (platform::AsciiUpper(name) == platform::AsciiUpper(wanted)) byNameAnyCase.push_back(i);
    names.push_back(name);
  }
  // The exact name goes first, so two engines whose names differ only in letter case can both
  // still be reached.
  if (byName) return *byName;
  if (byNameAnyCase.size() == 1) return byNameAnyCase.front();
  if (byNameAnyCase.size() > 1) {
    throw SelectionError("engine " + platform::Quoted(wanted) +
                         " is ambiguous: " + std::to_string(byNameAnyCase.size()) +
                         " engines have that name in other letter cases; give it as stored or by number");
  }
  throw SelectionError("no engine named or numbered " + platform::Quoted(wanted) + Closest(wanted, names));
}

int FindDataSet(data::TDM& dm, int engine, const std::string& wanted) {
  dm.TBL_Engines->MoveTo(engine);
  // The engine must be current before this call, since the data-set filter takes its number from
  // there.
  SelectEngine(dm);
  data::TTable& mean = *dm.TBL_Mean;
  const std::optional<int> number = WholeNumber(wanted);
  std::vector<int> matches;
  std::string keys;
  std::vector<std::string> candidates;
  for (int i = 0; i < mean.RecordCount(); ++i) {
    mean.MoveTo(i);
    // Candidates are of the same kind as the typed text, keys for a number and dates otherwise, so
    // the closest one suggested can be typed as it is.
    candidates.push_back(number ? std::to_string(dm.TBL_MeanMeasureKey->AsInteger()) : GetSelectedDate(dm));
    const bool hit = number ? dm.TBL_MeanMeasureKey->AsInteger() == *number : GetSelectedDate(dm) == wanted;
    if (hit) {
      matches.push_back(i);
      keys += (keys.empty() ? "" : ", ") + std::to_string(dm.TBL_MeanMeasureKey->AsInteger());
    }
  }
  if (matches.empty()) {
    throw SelectionError("no data set " + platform::Quoted(wanted) + " for " + EngineLabel(dm) +
                         Closest(wanted, candidates));
  }
  if (matches.size() > 1) {
    throw SelectionError("data set " + platform::Quoted(wanted) + " of " + EngineLabel(dm) +
                         " is ambiguous (MeasureKey " + keys + "); give its MeasureKey");
  }
  // The loop ends on the last data set, and the measurement filter still holds the first one's
  // key. The returned record becomes the selection only after MoveTo and SelectDataSet.
  return matches.front();
}

std::string DeclaredDisplayFormat(const data::TField& field) {
  const data::SchemaTable* schema = data::FindSchemaTable(field.table().TableName());
  if (schema == nullptr) return {};
  for (const data::SchemaField& f : schema->fields) {
    if (field.FieldName() == f.name) return f.attrs.displayFormat != nullptr ? f.attrs.displayFormat : "";
  }
  return {};
}

namespace {

// A number pattern of the form 0[.0...] followed by a literal text ("0.0", "0 kW"). A value that
// rounds to zero shows no sign: FormatFixed writes none for an all-zero text.
std::string FormatNumber(double value, std::string_view pattern) {
  // Leading zeros are skipped without being counted, and those after the point set the decimals.
  // With 0.0 the value 12.34 becomes 12.3; with 0 kW there are no decimals and the rest, a space
  // and kW, is appended.
  std::size_t at = 0;
  while (at < pattern.size() && pattern[at] == '0') ++at;
  int decimals = 0;
  if (at < pattern.size() && pattern[at] == '.') {
    ++at;
    while (at < pattern.size() && pattern[at] == '0') {
      ++decimals;
      ++at;
    }
  }
  std::string text = numtext::FormatFixed(static_cast<long double>(value), decimals, decimals);
  // The separator is exchanged before the literal text is added, so a point in that text stays.
  std::replace(text.begin(), text.end(), '.', FormatSettings().DecimalSeparator);
  return text.append(pattern.substr(at));
}

}  // namespace

std::string DisplayText(const data::TField& field, const data::StoredValue& stored,
                        std::string_view displayFormat, EmptyShown empty) {
  using data::TFieldType;
  if (stored.isNull && empty == EmptyShown::Blank) return {};
  // An empty value shown as read becomes zero in both number members and an empty text, then takes
  // the same path as a stored value.
  data::StoredValue value = stored.isNull ? data::StoredValue{false, 0.0, 0, {}} : stored;
  switch (field.DataType()) {
    case TFieldType::Date:
    case TFieldType::Time:
    case TFieldType::DateTime:
      if (!displayFormat.empty()) return FormatDateTime(std::string(displayFormat), value.number);
      if (field.DataType() == TFieldType::Date) return DateToStr(value.number);
      if (field.DataType() == TFieldType::Time) return TimeToStr(value.number);
      return DateToStr(value.number) + " " + TimeToStr(value.number);
    case TFieldType::Integer:
    case TFieldType::SmallInt:
      if (!displayFormat.empty()) return FormatNumber(static_cast<double>(value.integer), displayFormat);
      return std::to_string(value.integer);
    case TFieldType::Float:
      if (!displayFormat.empty()) return FormatNumber(value.number, displayFormat);
      return numtext::RealText(value.number, FormatSettings().DecimalSeparator);
    case TFieldType::Boolean:
      return value.integer != 0 ? "True" : "False";
    default:
      return value.text;
  }
}

std::string DisplayText(const data::TField& field, EmptyShown empty) {
  // The stored value is passed on whole, so the other overload can still tell empty from zero. The
  // format string is a temporary that lives until that call returns, long enough for the view of
  // it.
  return DisplayText(field, field.table().CurrentValue(field.storedIndex()), DeclaredDisplayFormat(field),
                     empty);
}

}  // namespace pmx::vxr
