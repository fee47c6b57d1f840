// The SVG paint device: a paint engine that takes every primitive in the painter's own
// coordinates (the transform travels along as the element's matrix) and writes it as an element.
#include "app/svg_picture.h"

#include <QPaintEngine>
#include <QPainterPath>
#include <QTextItem>

namespace pmx::app {
namespace {

// Serves both as the resolution reported by metric() and as the factor from points to pixels in
// drawTextItem(); the two must stay the same, or texts are written in another size than Qt
// measured them.
constexpr int kDotsPerInch = 96;

// Numbers in the C form whatever the regional settings: SVG knows only the point.
QString Number(double value) { return QString::number(value, 'g', 8); }

// Gives #rrggbb, without the alpha; callers write transparency as a separate opacity attribute.
QString ColorText(const QColor& color) { return color.name(QColor::HexRgb); }

// Qt stores a cubic curve as three elements, the first holding the first control point and the
// next two the second control point and the end. A move to 0,0 and a curve 1,2 3,4 5,6 thus become
// "M0 0C1 2 3 4 5 6".
QString PathData(const QPainterPath& path) {
  QString data;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.isMoveTo()) {
      data += QStringLiteral("M%1 %2").arg(Number(e.x), Number(e.y));
    } else if (e.isLineTo()) {
      data += QStringLiteral("L%1 %2").arg(Number(e.x), Number(e.y));
    } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
      const QPainterPath::Element c2 = path.elementAt(i + 1);
      const QPainterPath::Element end = path.elementAt(i + 2);
      data += QStringLiteral("C%1 %2 %3 %4 %5 %6")
                  .arg(Number(e.x), Number(e.y), Number(c2.x), Number(c2.y), Number(end.x), Number(end.y));
      // Steps over the two points already written with this curve.
      i += 2;
    }
  }
  return data;
}

}  // namespace

// Keeps the painter's last known state and appends each primitive to body_ as a finished element,
// so the order of the elements is the painting order.
class SvgPicture::Engine final : public QPaintEngine {
 public:
  // Claiming PrimitiveTransform makes QPainter pass coordinates untransformed, so elements drawn
  // under a transform need the matrix attribute.
  Engine()
      : QPaintEngine(PrimitiveTransform | PatternTransform | PixmapTransform | PainterPaths | AlphaBlend |
                     Antialiasing | ConstantOpacity) {}

  // Nothing is reset here: a second painter on the same picture adds to the same body, and the
  // clip numbers go on counting.
  bool begin(QPaintDevice*) override { return true; }
  bool end() override {
    // A clip group may still be open; without this its end tag would be missing before the closing
    // svg tag.
    CloseClip();
    return true;
  }
  Type type() const override { return User; }

  // Copies just the parts flagged as changed; the others keep their earlier values. Pen, brush,
  // transform and opacity take effect with the next element, while a clip change writes to the
  // body at once.
  void updateState(const QPaintEngineState& painterState) override {
    const DirtyFlags dirty = painterState.state();
    if (dirty & DirtyPen) pen_ = painterState.pen();
    if (dirty & DirtyBrush) brush_ = painterState.brush();
    if (dirty & DirtyTransform) transform_ = painterState.transform();
    if (dirty & DirtyOpacity) opacity_ = painterState.opacity();
    if (dirty & (DirtyClipPath | DirtyClipRegion | DirtyClipEnabled)) UpdateClip(painterState, dirty);
  }

  void drawLines(const QLineF* lines, int count) override {
    for (int i = 0; i < count; ++i) {
      body_ += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\"%5/>\n")
                   .arg(Number(lines[i].x1()), Number(lines[i].y1()), Number(lines[i].x2()),
                        Number(lines[i].y2()), Style(false));
    }
  }

  void drawRects(const QRectF* rects, int count) override {
    for (int i = 0; i < count; ++i) {
      body_ += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"%5/>\n")
                   .arg(Number(rects[i].x()), Number(rects[i].y()), Number(rects[i].width()),
                        Number(rects[i].height()), Style(true));
    }
  }

  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    QString list;
    list.reserve(count * 16);
    for (int i = 0; i < count; ++i) {
      if (i > 0) list += QLatin1Char(' ');
      list += Number(points[i].x()) + QLatin1Char(',') + Number(points[i].y());
    }
    const bool polyline = mode == PolylineMode;
    QString style = Style(!polyline);
    // SVG's default rule is nonzero, which would fill the middle of a self-crossing star that Qt
    // leaves empty.
    if (mode == OddEvenMode) style += QStringLiteral(" fill-rule=\"evenodd\"");
    body_ += QStringLiteral("<%1 points=\"%2\"%3/>\n")
                 .arg(polyline ? QStringLiteral("polyline") : QStringLiteral("polygon"), list, style);
  }

  void drawPath(const QPainterPath& path) override {
    QString style = Style(true);
    if (path.fillRule() == Qt::OddEvenFill) style += QStringLiteral(" fill-rule=\"evenodd\"");
    body_ += QStringLiteral("<path d=\"%1\"%2/>\n").arg(PathData(path), style);
  }

  // Qt paints text with the pen, so the pen's colour becomes the fill. The point is on the
  // baseline in both Qt and SVG.
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    const QFont font = item.font();
    // pixelSize() is -1 for a font set in points; 9 points then give 9 * 96 / 72 = 12 pixels.
    const double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * kDotsPerInch / 72.0;
    QString attributes = QStringLiteral(" font-family=\"%1\" font-size=\"%2\" fill=\"%3\"")
                             .arg(font.family().toHtmlEscaped(), Number(size), ColorText(pen_.color()));
    if (font.bold()) attributes += QStringLiteral(" font-weight=\"bold\"");
    if (font.italic()) attributes += QStringLiteral(" font-style=\"italic\"");
    // The colour's alpha and the painter's opacity multiply: 0.5 and 0.5 give 0.25.
    if (pen_.color().alphaF() * opacity_ < 1)
      attributes += QStringLiteral(" fill-opacity=\"%1\"").arg(Number(pen_.color().alphaF() * opacity_));
    // One arg() call with all values replaces the markers in a single pass, so a "%1" within the
    // text itself stays as it is.
    body_ += QStringLiteral("<text x=\"%1\" y=\"%2\"%3%4>%5</text>\n")
                 .arg(Number(at.x()), Number(at.y()), attributes, Matrix(), item.text().toHtmlEscaped());
  }

  // The program's plots draw no pictures.
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

  QString body_;

 private:
  // Qt's order m11, m12, m21, m22, dx, dy is also SVG's order; a move by 10,20 gives matrix(1 0 0
  // 1 10 20).
  QString Matrix() const {
    if (transform_.isIdentity()) return {};
    return QStringLiteral(" transform=\"matrix(%1 %2 %3 %4 %5 %6)\"")
        .arg(Number(transform_.m11()), Number(transform_.m12()), Number(transform_.m21()),
             Number(transform_.m22()), Number(transform_.dx()), Number(transform_.dy()));
  }

  // The stroke (and, for a shape that can be filled, the fill) as attributes, then the matrix.
  QString Style(bool fillable) const {
    QString style;
    if (pen_.style() == Qt::NoPen) {
      style += QStringLiteral(" stroke=\"none\"");
    } else {
      // A Qt pen of width 0 draws a thin line, but an SVG stroke of width 0 is invisible, hence 1.
      const double width = pen_.widthF() > 0 ? pen_.widthF() : 1.0;
      style +=
          QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\"").arg(ColorText(pen_.color()), Number(width));
      const double alpha = pen_.color().alphaF() * opacity_;
      if (alpha < 1) style += QStringLiteral(" stroke-opacity=\"%1\"").arg(Number(alpha));
      // A cosmetic pen (width 0 is one) keeps its width whatever the transform.
      if (pen_.isCosmetic()) style += QStringLiteral(" vector-effect=\"non-scaling-stroke\"");
      if (pen_.style() != Qt::SolidLine) {
        QString dashes;
        for (const double d : pen_.dashPattern()) {
          if (!dashes.isEmpty()) dashes += QLatin1Char(',');
          // Qt counts dashes in pen widths, SVG in plain units: a pattern 4,2 with width 2 becomes
          // 8,4.
          dashes += Number(d * width);
        }
        if (!dashes.isEmpty()) style += QStringLiteral(" stroke-dasharray=\"%1\"").arg(dashes);
      }
      style += QStringLiteral(" stroke-linecap=\"%1\" stroke-linejoin=\"%2\"")
                   .arg(pen_.capStyle() == Qt::FlatCap    ? QStringLiteral("butt")
                        : pen_.capStyle() == Qt::RoundCap ? QStringLiteral("round")
                                                          : QStringLiteral("square"),
                        pen_.joinStyle() == Qt::RoundJoin   ? QStringLiteral("round")
                        : pen_.joinStyle() == Qt::BevelJoin ? QStringLiteral("bevel")
                                                            : QStringLiteral("miter"));
    }
    if (fillable) {
      if (brush_.style() == Qt::NoBrush) {
        // Has to be written out, since SVG fills a shape in black when the attribute is absent.
        style += QStringLiteral(" fill=\"none\"");
      } else {
        style += QStringLiteral(" fill=\"%1\"").arg(ColorText(brush_.color()));
        const double alpha = brush_.color().alphaF() * opacity_;
        if (alpha < 1) style += QStringLiteral(" fill-opacity=\"%1\"").arg(Number(alpha));
      }
    }
    return style + Matrix();
  }

  // The clip, kept in the drawing's own coordinates (the painter hands it over in those current
  // when it was set): a new clip closes the group of the old one and opens one of its own.
  void UpdateClip(const QPaintEngineState& painterState, DirtyFlags dirty) {
    if (!painterState.isClipEnabled() || painterState.clipOperation() == Qt::NoClip) {
      clip_ = {};
      clipOn_ = false;
    } else if (dirty & (DirtyClipPath | DirtyClipRegion)) {
      QPainterPath path;
      if (dirty & DirtyClipPath) {
        path = painterState.clipPath();
      } else {
        path.addRegion(painterState.clipRegion());
      }
      // The group carries no transform, so the path is mapped once, here: a clip from 0,0 to 10,10
      // set under a move by 5,5 is kept as 5,5 to 15,15.
      path = painterState.transform().map(path);
      // Without a clip in force, an intersecting clip is taken as it is.
      if (painterState.clipOperation() == Qt::IntersectClip && clipOn_) path = clip_.intersected(path);
      clip_ = path;
      clipOn_ = true;
    }
    // Groups never nest: clip_ already holds the whole intersection, so one group at a time is
    // enough.
    CloseClip();
    if (!clipOn_) return;
    // Each opened group gets a new number, even for an unchanged area, because ids must be unique
    // in the document.
    const int id = ++clipCount_;
    body_ += QStringLiteral(
                 "<clipPath id=\"clip%1\"><path d=\"%2\"/></clipPath>\n<g clip-path=\"url(#clip%1)\">\n")
                 .arg(id)
                 .arg(PathData(clip_));
    groupOpen_ = true;
  }

  // Does nothing when no group is open, so it can be called at each clip change and at the end.
  void CloseClip() {
    if (!groupOpen_) return;
    body_ += QStringLiteral("</g>\n");
    groupOpen_ = false;
  }

  QPen pen_;
  QBrush brush_;
  QTransform transform_;
  double opacity_ = 1;
  // In the drawing's coordinates; it counts only while clipOn_ is true.
  QPainterPath clip_;
  bool clipOn_ = false;
  // True while a start tag in body_ still waits for its end tag.
  bool groupOpen_ = false;
  int clipCount_ = 0;
};

SvgPicture::SvgPicture(QSize size, QString title)
    : size_(size), title_(std::move(title)), engine_(std::make_unique<Engine>()) {}

// Defined here, where Engine is complete, as the unique_ptr needs to delete it.
SvgPicture::~SvgPicture() = default;

QPaintEngine* SvgPicture::paintEngine() const { return engine_.get(); }

// Qt lays out fonts and reports sizes by these values; 96 pixels come to 25.4 mm, rounded to 25.
int SvgPicture::metric(PaintDeviceMetric metric) const {
  switch (metric) {
    case PdmWidth:
      return size_.width();
    case PdmHeight:
      return size_.height();
    case PdmWidthMM:
      return qRound(size_.width() * 25.4 / kDotsPerInch);
    case PdmHeightMM:
      return qRound(size_.height() * 25.4 / kDotsPerInch);
    case PdmNumColors:
      return 0xffffff;
    case PdmDepth:
      return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
      return kDotsPerInch;
    case PdmDevicePixelRatio:
      return 1;
    case PdmDevicePixelRatioScaled:
      return static_cast<int>(devicePixelRatioFScale());
  }
  return 0;
}

// Puts head and end tag around a copy of the body, so it can be called repeatedly. The title is
// inserted last, so a "%1" in it is not replaced.
QByteArray SvgPicture::Document() const {
  const QString head =
      QStringLiteral(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%1\" height=\"%2\" "
          "viewBox=\"0 0 %1 %2\">\n<title>%3</title>\n")
          .arg(size_.width())
          .arg(size_.height())
          .arg(title_.toHtmlEscaped());
  return (head + engine_->body_ + QStringLiteral("</svg>\n")).toUtf8();
}

}  // namespace pmx::app
