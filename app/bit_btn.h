// A push button with a glyph 2 pixels from its left edge and the caption centred in the space
// that remains, as the window's Export, Help and Close buttons show them.
#pragma once

#include <QPushButton>

namespace pmx::app {

class TBitBtn final : public QPushButton {
 public:
  TBitBtn(const QIcon& glyph, const QString& caption, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Glyphs drawn in code: the export arrow, the help question mark and the close cross.
QIcon ExportGlyph();
QIcon HelpGlyph();
QIcon CloseGlyph();

}  // namespace pmx::app
