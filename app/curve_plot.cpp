// The curve plot's drawing: axes with rounded ticks, a dashed line at TDC, one polyline per
// cylinder (broken where a row has no value), the legend beside the plot.
#include "app/curve_plot.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <array>
#include <cmath>

namespace pmx::app {
namespace {

// Turns one section of cylinder curves into a picture. Setting a section copies it and works out
// the angle and pressure ranges once; a render derives its scales, ticks and legend from those
// ranges and the target rectangle, so the result follows the size it is given. A message that is
// not empty takes the place of the curves until it is cleared. Colours go by a cylinder's position
// in the section, which keeps the lines and the legend in agreement.
constexpr std::array<QRgb, 12> kPalette{0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd, 0x8c564b,
                                        0xe377c2, 0x17becf, 0x7f7f7f, 0xbcbd22, 0x000080, 0x800000};

// A tick step of 1, 2 or 5 times a power of ten that gives at most `ticks` steps over `span`.
double PressureStep(double span, double ticks) {
  // The span must be above zero, since its logarithm is taken. A span of 126 over 8 ticks gives
  // 15.75 and a magnitude of 10; 1 * 10 is too small, so the step is 2 * 10 = 20.
  const double raw = span / std::max(ticks, 1.0);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * magnitude >= raw) return factor * magnitude;
  }
  return 10 * magnitude;
}

// Crank-angle ticks at the angles an engineer reads: multiples of 15, 30, 45, 90 ... degrees.
double AngleStep(double span, double ticks) {
  const double raw = span / std::max(ticks, 1.0);
  // The first step not below the raw one is taken: 720 degrees over 10 ticks gives 72, hence 90.
  for (const double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 45.0, 60.0, 90.0, 180.0}) {
    if (step >= raw) return step;
  }
  return 360.0;
}

QString TickText(double value, double step) {
  // A step below 1 gets as many decimals as it needs: 0.5 gives ceil(0.30) = 1 and 0.02 gives
  // ceil(1.70) = 2.
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
  return QString::number(value, 'f', decimals);
}

}  // namespace

CurvePlot::CurvePlot(QWidget* parent) : QWidget(parent) {
  // Render fills the whole target with white, so Qt need not clear the background first. A change
  // that leaves part of the widget unpainted would break this promise.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The thirteenth cylinder gets the first colour again; RenderCurves draws it dashed to tell the
// two apart.
QColor CurvePlot::SeriesColor(std::size_t cylinder) { return QColor(kPalette[cylinder % kPalette.size()]); }

void CurvePlot::SetSection(const vxr::CurveSection& section) {
  section_ = section;
  // Back to the default 0 to 1, so a section without a usable value still has spans that can be
  // divided by.
  angles_ = {};
  pressures_ = {};
  bool any = false;
  double pMin = 0, pMax = 0, aMin = 0, aMax = 0;
  for (const vxr::CylinderCurve& curve : section_.cylinders) {
    for (std::size_t k = 0; k < curve.pressure.size(); ++k) {
      const double p = curve.pressure[k];
      const double a = curve.angle[k];
      if (std::isnan(p) || std::isnan(a)) continue;
      // The first usable row sets both ranges, so the starting zeros do not count: angles from 30
      // to 90 would otherwise begin at 0.
      if (!any) {
        pMin = pMax = p;
        aMin = aMax = a;
        any = true;
      }
      pMin = std::min(pMin, p);
      pMax = std::max(pMax, p);
      aMin = std::min(aMin, a);
      aMax = std::max(aMax, a);
    }
  }
  if (any) {
    // Pressure from 0 (or below, for a curve under it) to a little above the highest peak.
    pressures_ = {std::min(0.0, pMin), pMax > std::min(0.0, pMin) ? pMax * 1.05 : pMin + 1};
    // With a single angle in the data the range is widened by one degree, because the x scale
    // divides by it.
    angles_ = {aMin, aMax > aMin ? aMax : aMin + 1};
  }
  update();
}

void CurvePlot::SetMessage(const QString& text) {
  message_ = text;
  update();
}

std::vector<QPointF> CurvePlot::SeriesPoints(std::size_t cylinder) const {
  // A cylinder outside the section throws from at(). The points on both sides of a gap follow each
  // other in the result, so the list does not show where the drawn line breaks.
  const vxr::CylinderCurve& curve = section_.cylinders.at(cylinder);
  std::vector<QPointF> points;
  points.reserve(curve.pressure.size());
  for (std::size_t k = 0; k < curve.pressure.size(); ++k) {
    if (!std::isnan(curve.pressure[k])) points.emplace_back(curve.angle[k], curve.pressure[k]);
  }
  return points;
}

void CurvePlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Render(painter, QRectF(rect()));
}

void CurvePlot::Render(QPainter& painter, const QRectF& target) const {
  painter.save();
  painter.fillRect(target, Qt::white);
  QFont font = this->font();
  font.setPixelSize(12);
  painter.setFont(font);
  painter.setPen(Qt::black);
  if (!message_.isEmpty()) {
    painter.drawText(target.adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, message_);
  } else if (!section_.cylinders.empty()) {
    RenderCurves(painter, target);
  }
  painter.restore();
}

void CurvePlot::RenderCurves(QPainter& painter, const QRectF& target) const {
  const QFontMetricsF metrics(painter.font());
  const double line = metrics.height();

  // Legend column on the right: a short line in the cylinder's colour and its number.
  double legendWidth = 0;
  for (const vxr::CylinderCurve& curve : section_.cylinders) {
    legendWidth =
        std::max(legendWidth, metrics.horizontalAdvance(QStringLiteral("Cyl. %1").arg(curve.CylinderNo)));
  }
  // The 34 pixels are the 10 between the plot and the sample line plus the 24 from there to the
  // text, as drawn at the end. The 8 taken off in the area's right edge remain as a margin.
  legendWidth += 34;

  // The step is taken from the target's height, at about 40 pixels a step, because the plot area
  // is not known yet: its left edge depends on the label widths, and those depend on this step.
  const double pStep = PressureStep(pressures_.max - pressures_.min, (target.height() - 3 * line) / 40);
  // The pressure axis is rounded outwards to whole steps: 0 to 126 with a step of 20 becomes 0 to
  // 140.
  const double pLow = std::floor(pressures_.min / pStep) * pStep;
  const double pHigh = std::ceil(pressures_.max / pStep) * pStep;
  double labelWidth = 0;
  // The half step of tolerance keeps the top tick when repeated addition ends slightly above
  // pHigh.
  for (double p = pLow; p <= pHigh + pStep / 2; p += pStep)
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(TickText(p, pStep)));

  const QRectF area(QPointF(target.left() + labelWidth + line + 12, target.top() + line),
                    QPointF(target.right() - legendWidth - 8, target.bottom() - 2.5 * line - 8));
  // A target this small stays white. Going on with a negative size would turn the scales round.
  if (area.width() < 20 || area.height() < 20) return;

  const double aStep = AngleStep(angles_.max - angles_.min, area.width() / 60);
  // The angle axis spans the curves exactly; its ticks fall on the multiples of the step inside.
  const double aLow = angles_.min;
  const double aHigh = angles_.max;
  // The first multiple at or after the left edge: -100 with a step of 30 gives ceil(-3.33) * 30 =
  // -90.
  const double aFirstTick = std::ceil(aLow / aStep) * aStep;
  const double xScale = area.width() / (aHigh - aLow);
  const double yScale = area.height() / (pHigh - pLow);
  auto toX = [&](double a) { return area.left() + (a - aLow) * xScale; };
  // Painter coordinates grow downwards, so pressure is measured up from the bottom edge.
  auto toY = [&](double p) { return area.bottom() - (p - pLow) * yScale; };

  // Grid, ticks and their texts.
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QPen gridPen(QColor(0xdd, 0xdd, 0xdd), 0);
  painter.setPen(gridPen);
  // The tolerance is tiny here because the angle axis is not rounded: half a step, as used for
  // pressure, could put a tick outside the plot.
  for (double a = aFirstTick; a <= aHigh + aStep * 1e-9; a += aStep)
    painter.drawLine(QPointF(toX(a), area.top()), QPointF(toX(a), area.bottom()));
  for (double p = pLow; p <= pHigh + pStep / 2; p += pStep)
    painter.drawLine(QPointF(area.left(), toY(p)), QPointF(area.right(), toY(p)));
  painter.setPen(Qt::black);
  for (double a = aFirstTick; a <= aHigh + aStep * 1e-9; a += aStep) {
    const QString text = TickText(a, aStep);
    const double w = metrics.horizontalAdvance(text);
    painter.drawText(QPointF(toX(a) - w / 2, area.bottom() + 4 + metrics.ascent()), text);
  }
  for (double p = pLow; p <= pHigh + pStep / 2; p += pStep) {
    const QString text = TickText(p, pStep);
    const double w = metrics.horizontalAdvance(text);
    painter.drawText(QPointF(area.left() - 6 - w, toY(p) + metrics.ascent() / 2 - 1), text);
  }
  if (aLow < 0 && aHigh > 0) {
    // Top dead centre.
    QPen tdc(QColor(0x60, 0x60, 0x60), 0, Qt::DashLine);
    painter.setPen(tdc);
    painter.drawLine(QPointF(toX(0), area.top()), QPointF(toX(0), area.bottom()));
  }
  painter.setPen(QPen(Qt::black, 0));
  painter.drawRect(area);

  const QString xTitle = QStringLiteral("Crank angle (\u00b0)");
  painter.drawText(QPointF(area.center().x() - metrics.horizontalAdvance(xTitle) / 2,
                           area.bottom() + 6 + line + metrics.ascent()),
                   xTitle);
  const QString yTitle = QStringLiteral("Pressure (bar)");
  painter.save();
  // The origin moves to the start of the title before the turn. Rotated by -90 degrees the text
  // runs upwards, so it starts half its length below the middle.
  painter.translate(target.left() + 2 + metrics.ascent(),
                    area.center().y() + metrics.horizontalAdvance(yTitle) / 2);
  painter.rotate(-90);
  painter.drawText(QPointF(0, 0), yTitle);
  painter.restore();

  // The curves, clipped to the plot area; a row without a value breaks the line.
  painter.save();
  // The extra pixel keeps a curve lying on the frame from losing half its width.
  painter.setClipRect(area.adjusted(-1, -1, 1, 1));
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPolygonF polyline;
  for (std::size_t c = 0; c < section_.cylinders.size(); ++c) {
    const vxr::CylinderCurve& curve = section_.cylinders[c];
    QPen pen(SeriesColor(c), 1.0);
    pen.setCosmetic(true);
    if (c >= kPalette.size()) pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    polyline.clear();
    polyline.reserve(static_cast<qsizetype>(curve.pressure.size()));
    // The loop runs one past the last row so that the final run is drawn by the same branch as a
    // run ended by a gap. The size test must stay first, as it stops the read past the end. With a
    // gap at row 2 of rows 0 to 3, rows 0 and 1 make a line and row 3, a single point, draws
    // nothing.
    for (std::size_t k = 0; k <= curve.pressure.size(); ++k) {
      if (k == curve.pressure.size() || std::isnan(curve.pressure[k])) {
        if (polyline.size() > 1) painter.drawPolyline(polyline);
        polyline.clear();
        continue;
      }
      polyline.append(QPointF(toX(curve.angle[k]), toY(curve.pressure[k])));
    }
  }
  painter.restore();

  // Legend.
  double y = area.top();
  const double x = area.right() + 10;
  for (std::size_t c = 0; c < section_.cylinders.size(); ++c) {
    QPen pen(SeriesColor(c), 2.5);
    if (c >= kPalette.size()) pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.drawLine(QPointF(x, y + line / 2), QPointF(x + 18, y + line / 2));
    painter.setPen(Qt::black);
    painter.drawText(QPointF(x + 24, y + metrics.ascent()),
                     QStringLiteral("Cyl. %1").arg(section_.cylinders[c].CylinderNo));
    y += line + 2;
  }
}

}  // namespace pmx::app
