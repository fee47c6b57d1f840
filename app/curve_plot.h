// A plot of one section's pressure curves: pressure (bar) against crank angle (degrees), one
// line per cylinder, a legend by cylinder number. Drawn with QPainter only, so the same drawing
// goes to the screen, to a PNG or SVG file and to the clipboard.
#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <vector>

#include "export/curves.h"

class QPainter;

namespace pmx::app {

class CurvePlot final : public QWidget {
 public:
  explicit CurvePlot(QWidget* parent = nullptr);

  // Shows the curves of a section (none: an empty plot).
  void SetSection(const vxr::CurveSection& section);
  // Shows a text in place of the plot (an error, an empty section); an empty text shows the
  // curves again.
  void SetMessage(const QString& text);
  const QString& message() const { return message_; }

  // The points drawn for a cylinder, in row order; a row without a value has no point.
  std::vector<QPointF> SeriesPoints(std::size_t cylinder) const;
  std::size_t seriesCount() const { return section_.cylinders.size(); }
  int seriesCylinderNo(std::size_t cylinder) const { return section_.cylinders[cylinder].CylinderNo; }
  // Each cylinder's line colour, by its place in the section.
  static QColor SeriesColor(std::size_t cylinder);

  // Draws the whole picture into `target` (the widget's paint, the files and the clipboard).
  void Render(QPainter& painter, const QRectF& target) const;

  QSize sizeHint() const override { return {640, 420}; }
  QSize minimumSizeHint() const override { return {320, 220}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Range {
    double min = 0;
    double max = 1;
  };
  void RenderCurves(QPainter& painter, const QRectF& target) const;

  vxr::CurveSection section_;
  QString message_;
  Range angles_;
  Range pressures_;
};

}  // namespace pmx::app
