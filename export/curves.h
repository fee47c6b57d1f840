// The current data set's pressure curves as the export file holds them, for a picture of them:
// per section and cylinder the pressures of the file's rows against their crank angles, and each
// cylinder's peak with its deviation from the mean peak of all cylinders.
#pragma once

#include <string>
#include <vector>

#include "data/data_module.h"
#include "export/vxr_export.h"

namespace pmx::vxr {

struct CylinderCurve {
  int CylinderNo = 0;
  // One point per row of the section, in row order. The angles are the conversion's own crank
  // angles (degrees from TDC) of the entries, made continuous around the peak, so they rise by
  // one angle step per row; a row without a value for this cylinder holds NaN as pressure.
  std::vector<double> angle;
  std::vector<double> pressure;  // bar, the values of the file's texts
  // The entry the export centres on (index entries div 2 of the cylinder's curve). The angle is
  // NaN when the conversion gave no crank angles (it reported why); the curve is then drawn
  // against the angle steps from its peak.
  double peakPressure = 0;
  double peakAngle = 0;
  // Peak pressure minus the mean peak pressure of the section's cylinders.
  double deviation = 0;
};

struct CurveSection {
  // Empty when the section of the file is empty (a cylinder record without this memo).
  std::vector<CylinderCurve> cylinders;
  double meanPeak = 0;
  // Index into `cylinders` of the largest deviation in magnitude (the first of equals); -1 when
  // there are no cylinders.
  int largestDeviation = -1;
};

// Both sections of the file: "PRESSURE_DATA" from CylinderRAW, "PRESSURE_DATA_FILTER" from
// CylinderRAWFilter.
struct DataSetCurves {
  CurveSection pressure;
  CurveSection filtered;
};

// The current data set's curves through the export's own conversion of each section
// (ConvertPressureSection), in the order the export converts them: errors pass to the caller
// as from GetExportLines, and the same reports are written. Leaves TBL_Measure past its last
// record.
DataSetCurves GetDataSetCurves(data::TDM& dm);

// The curves of one converted section. `cycle` is the degrees of one working cycle (360 or 720):
// it makes the angles continuous, and gives the angle step of a curve without angles.
CurveSection CurveSectionFrom(const PressureSection& section, double cycle);

}  // namespace pmx::vxr
