// Making an engine and one of its data sets current the way the main window does, for front
// ends without the window (the headless exporter) and for tests: the same filters, in the same
// order, on the same tables.
#pragma once

#include <string>

#include "data/data_module.h"

namespace pmx::vxr {

// "Name = '<text>'" with every single quote of the text doubled.
std::string QuotedFilter(const std::string& field, const std::string& text);

// The data-set table filtered to the current engine ("EngineNo = <IDNumber>", 0 without a
// current engine), opened if it is not yet, on its first data set; then SelectDataSet.
void SelectEngine(data::TDM& dm);

// The engine-type table filtered to the current engine's type ("Name = '<EngineType>'") and the
// measurement table to the current data set ("MeasureKey = <MeasureKey>", 0 without a current
// data set), standing on its first cylinder record.
void SelectDataSet(data::TDM& dm);

}  // namespace pmx::vxr
