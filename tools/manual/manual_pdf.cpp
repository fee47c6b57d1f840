// pmx-manual MARKDOWN PDF: lays out a Markdown document on A4 pages and writes it as PDF. Images
// are looked up relative to the Markdown file's folder. Any image that cannot be read, or a
// document that comes out shorter than the minimum page count, fails the run (exit code 1), so a
// build that makes the manual cannot silently ship a broken one.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextTable>
#include <QUrl>
#include <cstdio>

namespace {

// Width of the text column in the document's own units (pixels at 96 dpi): A4 less 2 x 5 mm of
// page margin and the 2 x 2 cm that QTextDocument::print adds inside it.
constexpr double kColumnWidth = (210.0 - 2 * 5 - 2 * 20) / 25.4 * 96;
constexpr int kMinimumPages = 3;

void Fail(const QString& message) { std::fprintf(stderr, "pmx-manual: %s\n", qPrintable(message)); }

// Every picture is read from `folder` (names are relative to the Markdown file) and handed to the
// document; one wider than the text column is scaled down to it. A picture that cannot be read
// fails the run.
bool LoadImages(QTextDocument& document, const QDir& folder) {
  bool ok = true;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().isImageFormat()) continue;
      QTextImageFormat format = fragment.charFormat().toImageFormat();
      const QString file = folder.filePath(format.name());
      const QImage image(file);
      if (image.isNull()) {
        Fail("cannot read the picture " + file);
        ok = false;
        continue;
      }
      document.addResource(QTextDocument::ImageResource, QUrl(format.name()), image);
      if (image.width() > kColumnWidth) {
        format.setWidth(kColumnWidth);
        format.setHeight(image.height() * kColumnWidth / image.width());
        QTextCursor cursor(&document);
        cursor.setPosition(fragment.position());
        cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
      }
    }
  }
  return ok;
}

// Code (commands, file names, keywords) in a monospaced face a little smaller than the text, so
// that a command line fits on one line of the page.
void StyleCode(QTextDocument& document) {
  QTextCharFormat code;
  code.setFontFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("monospace")});
  code.setFontPointSize(9);
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!QFontInfo(fragment.charFormat().font()).fixedPitch()) continue;
      QTextCursor cursor(&document);
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      cursor.mergeCharFormat(code);
    }
  }
}

// Tables get room inside their cells, thin collapsed lines, the full column width, a shaded title
// row and every cell's text at its top; Markdown itself has no say in these.
void StyleTables(QTextDocument& document) {
  for (QTextFrame* frame : document.rootFrame()->childFrames()) {
    auto* table = qobject_cast<QTextTable*>(frame);
    if (table == nullptr) continue;
    QTextTableFormat format = table->format();
    format.setCellPadding(3);
    format.setCellSpacing(0);
    format.setBorder(0.5);
    format.setBorderCollapse(true);
    format.setBorderBrush(QColor(0x80, 0x80, 0x80));
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setHeaderRowCount(1);
    table->setFormat(format);
    for (int row = 0; row < table->rows(); ++row) {
      for (int column = 0; column < table->columns(); ++column) {
        QTextTableCell cell = table->cellAt(row, column);
        QTextCharFormat cellFormat = cell.format();
        cellFormat.setVerticalAlignment(QTextCharFormat::AlignTop);
        if (row == 0) cellFormat.setBackground(QColor(0xe4, 0xea, 0xf2));
        cell.setFormat(cellFormat);
      }
    }
  }
}

// Pages of the written file: each page object carries "/Type /Page" (the page tree "/Type /Pages").
int CountPages(const QByteArray& pdf) {
  int pages = 0;
  const QByteArray mark = "/Type /Page";
  for (qsizetype at = pdf.indexOf(mark); at >= 0; at = pdf.indexOf(mark, at + 1)) {
    if (at + mark.size() >= pdf.size() || pdf[at + mark.size()] != 's') ++pages;
  }
  return pages;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 3) {
    Fail("usage: pmx-manual MARKDOWN PDF");
    return 2;
  }
  const QString source = QString::fromLocal8Bit(argv[1]);
  const QString target = QString::fromLocal8Bit(argv[2]);
  QFile markdown(source);
  if (!markdown.open(QIODevice::ReadOnly)) {
    Fail("cannot read " + source + ": " + markdown.errorString());
    return 1;
  }

  QTextDocument document;
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPointSizeF(10.5);
  document.setDefaultFont(font);
  document.setMarkdown(QString::fromUtf8(markdown.readAll()), QTextDocument::MarkdownDialectGitHub);
  document.setMetaInformation(QTextDocument::DocumentTitle, QFileInfo(target).completeBaseName());
  if (!LoadImages(document, QFileInfo(source).absoluteDir())) return 1;
  StyleCode(document);
  StyleTables(document);

  const QString partial = target + ".part";
  {
    QPdfWriter writer(partial);
    writer.setTitle(QFileInfo(target).completeBaseName());
    writer.setCreator(QStringLiteral("pmx-manual"));
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5),
                                     QPageLayout::Millimeter));
    document.print(&writer);
  }
  QFile written(partial);
  if (!written.open(QIODevice::ReadOnly)) {
    Fail("the PDF was not written: " + partial);
    return 1;
  }
  const int pages = CountPages(written.readAll());
  written.close();
  if (pages < kMinimumPages) {
    Fail(QStringLiteral("the PDF has %1 pages, fewer than %2").arg(pages).arg(kMinimumPages));
    QFile::remove(partial);
    return 1;
  }
  QFile::remove(target);
  if (!QFile::rename(partial, target)) {
    Fail("cannot move the PDF into place: " + target);
    return 1;
  }
  std::printf("%s: %d pages\n", qPrintable(target), pages);
  return 0;
}
