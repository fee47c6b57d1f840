// Buttons with a glyph, and the three glyphs.
#include "app/bit_btn.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <functional>

namespace pmx::app {
namespace {

// Paints push buttons whose frame comes from the current style while the glyph and the caption are
// placed by hand. Each glyph function passes a drawing lambda and a colour to one helper, which
// runs the lambda twice and returns an icon holding a normal and a disabled pixmap. The button's
// paint code then picks between the two by its enabled state. The lambdas draw in the coordinates
// of a 16 by 16 square, so the size constant, the drawings and the button's layout have to change
// together.
constexpr int kGlyphSize = 16;
constexpr int kGlyphMargin = 2;

// A glyph with its disabled image: the normal image drawn in grey.
QIcon TwoImageGlyph(const std::function<void(QPainter&, const QColor&)>& draw, const QColor& colour) {
  QIcon icon;
  for (const bool enabled : {true, false}) {
    QPixmap pixmap(kGlyphSize, kGlyphSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Just the parts drawn from the passed colour turn grey; the white of the sheet and of the
    // question mark is the same in both images.
    draw(painter, enabled ? colour : QColor(160, 160, 160));
    // Painting ends before the pixmap goes into the icon, so the icon does not take a pixmap with
    // an active painter on it.
    painter.end();
    icon.addPixmap(pixmap, enabled ? QIcon::Normal : QIcon::Disabled);
  }
  return icon;
}

}  // namespace

TBitBtn::TBitBtn(const QIcon& glyph, const QString& caption, QWidget* parent)
    : QPushButton(glyph, caption, parent) {
  setIconSize(QSize(kGlyphSize, kGlyphSize));
}

QSize TBitBtn::sizeHint() const { return QSize(80, 24); }

void TBitBtn::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  const QIcon glyph = option.icon;
  // Caption and icon leave the option before the style draws, or the style would paint its own
  // copies under the ones placed below.
  option.text.clear();
  option.icon = QIcon();
  painter.drawControl(QStyle::CE_PushButton, option);

  const QRect area = rect();
  // A pressed button moves its contents one pixel right and down. At height 24 the glyph's top is
  // (24 - 16) / 2 = 4, or 5 while pressed.
  const int offset = isDown() ? 1 : 0;
  const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
  const QRect glyphRect(kGlyphMargin + offset, (area.height() - kGlyphSize) / 2 + offset, kGlyphSize,
                        kGlyphSize);
  glyph.paint(&painter, glyphRect, Qt::AlignCenter, mode);
  // QRect::right() is left + width - 1, here 2 + 16 - 1 = 17, so the caption starts at x = 18 and
  // an 80 pixel button leaves it 62.
  const QRect textRect(glyphRect.right() + 1, offset, area.width() - glyphRect.right() - 1, area.height());
  painter.drawItemText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), caption,
                       QPalette::ButtonText);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = area.adjusted(4, 4, -4, -4);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

QIcon ExportGlyph() {
  return TwoImageGlyph(
      [](QPainter& p, const QColor& c) {
        // A sheet with an arrow leaving it to the right.
        p.setPen(QPen(c.darker(130), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 9, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        QPainterPath arrow;
        arrow.moveTo(5, 6.5);
        arrow.lineTo(10, 6.5);
        arrow.lineTo(10, 3.5);
        arrow.lineTo(15, 8);
        arrow.lineTo(10, 12.5);
        arrow.lineTo(10, 9.5);
        arrow.lineTo(5, 9.5);
        arrow.closeSubpath();
        p.drawPath(arrow);
      },
      QColor(0, 128, 0));
}

QIcon HelpGlyph() {
  return TwoImageGlyph(
      [](QPainter& p, const QColor& c) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        // Text is drawn with the pen, which was switched off for the disc.
        p.setPen(Qt::white);
        QFont f(QStringLiteral("Liberation Sans"));
        f.setPixelSize(12);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
      },
      QColor(0, 0, 160));
}

QIcon CloseGlyph() {
  return TwoImageGlyph(
      [](QPainter& p, const QColor& c) {
        p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
      },
      QColor(192, 0, 0));
}

}  // namespace pmx::app
