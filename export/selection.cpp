// The window's selection steps without the window, and finding engines and data sets by what a
// person types.
#include "export/selection.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "export/vxr_export.h"

namespace pmx::vxr {

std::string QuotedFilter(const std::string& field, const std::string& text) {
  std::string out = field + " = '";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

void SelectEngine(data::TDM& dm) {
  data::TTable& mean = *dm.TBL_Mean;
  mean.SetFiltered(false);
  mean.SetFilter("EngineNo = " + std::to_string(dm.TBL_EnginesIDNumber->AsInteger()));
  mean.SetFiltered(true);
  if (!mean.Active()) mean.Open();
  mean.First();
  SelectDataSet(dm);
}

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
  if (text.empty() || text.size() >= 10 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoi(text);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string EngineLabel(const data::TDM& dm) {
  return "engine " + std::to_string(dm.TBL_EnginesIDNumber->AsInteger()) + " " +
         Quoted(dm.TBL_EnginesName->AsString());
}

int FindEngine(data::TDM& dm, const std::string& wanted) {
  data::TTable& engines = *dm.TBL_Engines;
  const std::optional<int> number = WholeNumber(wanted);
  std::optional<int> byName;
  for (int i = 0; i < engines.RecordCount(); ++i) {
    engines.MoveTo(i);
    if (number && dm.TBL_EnginesIDNumber->AsInteger() == *number) return i;
    if (!byName && dm.TBL_EnginesName->AsString() == wanted) byName = i;
  }
  if (byName) return *byName;
  throw SelectionError("no engine named or numbered " + Quoted(wanted));
}

int FindDataSet(data::TDM& dm, int engine, const std::string& wanted) {
  dm.TBL_Engines->MoveTo(engine);
  SelectEngine(dm);
  data::TTable& mean = *dm.TBL_Mean;
  const std::optional<int> number = WholeNumber(wanted);
  std::vector<int> matches;
  std::string keys;
  for (int i = 0; i < mean.RecordCount(); ++i) {
    mean.MoveTo(i);
    const bool hit = number ? dm.TBL_MeanMeasureKey->AsInteger() == *number : GetSelectedDate(dm) == wanted;
    if (hit) {
      matches.push_back(i);
      keys += (keys.empty() ? "" : ", ") + std::to_string(dm.TBL_MeanMeasureKey->AsInteger());
    }
  }
  if (matches.empty()) throw SelectionError("no data set " + Quoted(wanted) + " for " + EngineLabel(dm));
  if (matches.size() > 1) {
    throw SelectionError("data set " + Quoted(wanted) + " of " + EngineLabel(dm) +
                         " is ambiguous (MeasureKey " + keys + "); give its MeasureKey");
  }
  return matches.front();
}

}  // namespace pmx::vxr
