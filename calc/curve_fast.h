// The fast form of one cylinder's curve conversion: the samples read once (lines of one shape a
// word at a time), the crank angles kept as the values their texts would read back as (or, when
// they are not handed out, only what the pipeline needs of them, kept per thread), and every
// pressure kept as the whole hundredths its "0.00" text holds, found two at a time in the SSE2
// lanes. It gives the text, angles and reports of the definition (reference.h) under either
// regional separator, or gives up before it has made a report or changed anything.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "calc/calculate.h"
#include "data/data_module.h"

namespace pmx::calc::fast {

// The conversion of ConvertCylinderCurve for DM->TBL_Measure's current record, or nothing when
// the curve is one the fast form does not cover (a sample that is not a number, any error or
// report other than the zero level's and the separator's, a pressure of 10^14 or more, an empty
// curve): the caller then converts it through the texts.
// The angles do not depend on the cylinder: the TDC offset is the row's own.
std::optional<CentredCurve> CurveFast(data::TDM& dm, std::string_view rawText,
                                      std::vector<double>* CentredAngles);

}  // namespace pmx::calc::fast
