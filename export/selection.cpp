// The window's selection steps without the window.
#include "export/selection.h"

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

}  // namespace pmx::vxr
