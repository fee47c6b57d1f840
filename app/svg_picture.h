// A paint device that records what a QPainter draws as an SVG drawing: lines, polylines, polygons,
// rectangles, paths and texts (as text, so the words stay searchable), with their pens, fills,
// transforms and clip. Enough for the program's own plots; pictures and gradients are not drawn.
#pragma once

#include <QByteArray>
#include <QPaintDevice>
#include <QSize>
#include <QString>
#include <memory>

namespace pmx::app {

class SvgPicture final : public QPaintDevice {
 public:
  // A drawing of `size` pixels (its view box), at 96 pixels per inch.
  SvgPicture(QSize size, QString title);
  ~SvgPicture() override;
  SvgPicture(const SvgPicture&) = delete;
  SvgPicture& operator=(const SvgPicture&) = delete;

  // The whole SVG document drawn so far (UTF-8), complete once the painter has ended.
  QByteArray Document() const;

  QPaintEngine* paintEngine() const override;

 protected:
  int metric(PaintDeviceMetric metric) const override;

 private:
  class Engine;
  QSize size_;
  QString title_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace pmx::app
