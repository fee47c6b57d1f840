// Making an engine and one of its data sets current the way the main window does, for front
// ends without the window (the headless exporter) and for tests: the same filters, in the same
// order, on the same tables. And finding an engine or a data set from what a person types.
#pragma once

#include <stdexcept>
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

// An engine or a data set that is not there, or a data set that is there twice; what() says
// which, as typed.
class SelectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The current engine for messages: engine 1 "MainEngine1" (IDNumber and stored name).
std::string EngineLabel(const data::TDM& dm);

// The engine table's record of the engine given by its IDNumber (a whole number) or else by its
// stored name (the first of that name). Moves the engine table; selects nothing.
int FindEngine(data::TDM& dm, const std::string& wanted);

// The data-set table's record, among the data sets of the engine at record `engine`, of the one
// given by its MeasureKey (a whole number) or by its date and time as "ddmmyy_hhnn"
// (GetSelectedDate). Two data sets of that date and time are refused, naming both MeasureKeys.
// Leaves that engine selected (SelectEngine) and the data-set table moved.
int FindDataSet(data::TDM& dm, int engine, const std::string& wanted);

}  // namespace pmx::vxr
