// The conversion's seam: one cylinder's curve through the fast form (curve_fast.h) where it covers
// the curve, else through the texts as the conversion is defined (reference.h), as the caller
// chooses; and the converted curve in the form its maker left it. GenerateCrankAndPistonPosArray
// and ConvertData are defined with the text pipeline in reference.cpp.
#include "calc/calculate.h"

#include <algorithm>
#include <optional>

#include "calc/curve_fast.h"
#include "calc/reference.h"
#include "numtext/fixed_units.h"

namespace pmx::calc {

CentredCurve CentredCurve::OfText(std::string text) {
  CentredCurve curve;
  curve.text_ = std::move(text);
  return curve;
}

CentredCurve CentredCurve::OfHundredths(std::vector<std::uint64_t> hundredths, std::uint64_t largest) {
  CentredCurve curve;
  curve.isText_ = false;
  curve.longest_ = numtext::FixedUnitsLength(largest, 2);
  curve.hundredths_ = std::move(hundredths);
  return curve;
}

std::size_t CentredCurve::entryCount() const {
  if (!isText_) return hundredths_.size();
  return static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\r'));
}

std::string CentredCurve::Text() && {
  if (isText_) return std::move(text_);
  // Room for every entry at the longest one's length and its line break, and for the word the
  // last whole part is written in; cut to what was written.
  std::string text(hundredths_.size() * (longest_ + 2) + 8, '\0');
  char* out = text.data();
  for (const std::uint64_t h : hundredths_) {
    out = numtext::WriteHundredthsWide(h, out);
    *out++ = '\r';
    *out++ = '\n';
  }
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}

CentredCurve ConvertCentredCurve(std::string_view rawText, int CylinderNo, std::vector<double>* CentredAngles,
                                 CurvePath path) {
  data::TDM& dm = reference::DataModule();
  if (path == CurvePath::Fast) {
    std::optional<CentredCurve> curve = fast::CurveFast(dm, rawText, CentredAngles);
    if (curve) return std::move(*curve);
  }
  return CentredCurve::OfText(reference::CurveThroughTexts(dm, rawText, CylinderNo, CentredAngles));
}

std::string ConvertCylinderCurve(std::string_view rawText, int CylinderNo, std::vector<double>* CentredAngles,
                                 CurvePath path) {
  return ConvertCentredCurve(rawText, CylinderNo, CentredAngles, path).Text();
}

std::string ConvertCylinderCurveThroughTexts(std::string_view rawText, int CylinderNo,
                                             std::vector<double>* CentredAngles) {
  return ConvertCylinderCurve(rawText, CylinderNo, CentredAngles, CurvePath::Texts);
}

}  // namespace pmx::calc
