// Making an engine and one of its data sets current the way the main window does, for both front
// ends and the tests: the same filters, in the same order, on the same tables. Finding an engine
// or a data set from what a person types, and the texts that lists of them show.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "data/data_module.h"

namespace pmx::vxr {

// "Name = '<text>'" with every single quote of the text doubled.
std::string QuotedFilter(const std::string& field, const std::string& text);

// The data-set table filtered to the current engine: filter off, "EngineNo = <IDNumber>" (0
// without a current engine), filter on, opened if it is not yet, on its first data set.
void FilterDataSetsToEngine(data::TDM& dm);

// FilterDataSetsToEngine, then SelectDataSet.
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
// stored name (the first of that name), or else by its name in any letter case when only one
// engine has it. Not found: the message names the closest engine name. Moves the engine table;
// selects nothing.
int FindEngine(data::TDM& dm, const std::string& wanted);

// The data-set table's record, among the data sets of the engine at record `engine`, of the one
// given by its MeasureKey (a whole number) or by its date and time as "ddmmyy_hhnn"
// (GetSelectedDate). Two data sets of that date and time are refused, naming both MeasureKeys;
// one that is not there is refused naming the closest MeasureKey or date and time.
// Leaves that engine selected (SelectEngine) and the data-set table moved.
int FindDataSet(data::TDM& dm, int engine, const std::string& wanted);

// The display format the schema declares for the field ("DD mmm YYYY", "HH:MM", "0.0", "0 kW";
// empty when none).
std::string DeclaredDisplayFormat(const data::TField& field);

// What an empty value shows: nothing (the grids), or what the typed read gives (the exporter's
// list, whose columns are never empty: 0, the zero date).
enum class EmptyShown { Blank, AsRead };

// The text a list shows for a value of the field: with a display format, dates and times through
// FormatDateTime and numbers as a pattern "0[.0...]" followed by a literal text ("0.0", "0 kW"),
// with the regional decimal separator; without one, the plain text of the value.
std::string DisplayText(const data::TField& field, const data::StoredValue& value,
                        std::string_view displayFormat, EmptyShown empty = EmptyShown::Blank);

// The current record's value of the field in its declared display format.
std::string DisplayText(const data::TField& field, EmptyShown empty = EmptyShown::Blank);

}  // namespace pmx::vxr
