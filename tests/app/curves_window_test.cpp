// The curves window offscreen: what it plots is what the export writes (the exported file's
// pressure rows, parsed, against the window's series, for every data set of a generated
// database), the peak table worked by hand for a small fixture, the error text and the empty
// sections in place of the plot, the conversion's reports kept out of the log, saving and copying.
#include "app/curves_window.h"

#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QXmlStreamReader>
#include <QtTest>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "app/curve_plot.h"
#include "app/seams.h"
#include "data/alias.h"
#include "data/data_module.h"
#include "data/memory_storage.h"
#include "data/paradox_storage.h"
#include "errlog/basecom_interface.h"
#include "export/selection.h"
#include "export/vxr_export.h"
#include "runtime/format_settings.h"
#include "tests/app/scripted_seams.h"
#include "tests/export/fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_scopes.h"
#include "tools/demo-db/demo_db.h"

namespace fs = std::filesystem;
using pmx::app::CurvesWindow;
using pmx::testsupport::ReadFile;

namespace {

// The rows between a section's keyword and its end keyword, each split at ";".
std::vector<std::vector<std::string>> SectionRows(const std::string& file, const std::string& begin,
                                                  const std::string& end) {
  // Keywords must match a whole line, so "PRESSURE_DATA" does not stop at "PRESSURE_DATA_FILTER".
  // Lines before the begin keyword are skipped and the end keyword stops the reading. A missing
  // begin keyword gives no rows, which the caller checks for.
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(file);
  std::string line;
  bool inside = false;
  while (std::getline(lines, line)) {
    // getline leaves the '\r' of a CRLF line end in place; with it no keyword would match and the
    // last value of a row would not parse.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == begin) {
      inside = true;
    } else if (line == end) {
      break;
    } else if (inside) {
      std::vector<std::string> values;
      std::size_t start = 0;
      // Empty values are kept, "1;;2" giving three, so that a column number means the same series
      // in every row. The piece after the last semicolon is added below, even when it is empty.
      for (std::size_t semicolon; (semicolon = line.find(';', start)) != std::string::npos;
           start = semicolon + 1)
        values.push_back(line.substr(start, semicolon - start));
      values.push_back(line.substr(start));
      rows.push_back(values);
    }
  }
  return rows;
}

double Parse(const std::string& text) {
  double value = 0;
  // from_chars takes '.' as the decimal point whatever the locale, and the whole text has to be
  // used up. "12,5" stops at the comma and so becomes NaN, as does an empty text.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nan("");
  return value;
}

}  // namespace

// QtTest runs initTestCase once, then init before each test function and each of its data rows,
// and cleanupTestCase once at the end. The tests share the regional settings, the recorded reports
// and the scripted seams, which init puts back to a known state.
class CurvesWindowTest : public QObject {
  Q_OBJECT

 private:
  // Must stay declared before dir_, whose initializer reads it.
  pmx::testsupport::TempDir temp_{"pmx-curves-test"};
  fs::path dir_ = temp_.path();
  // These two are optionals so that they begin in initTestCase and end in cleanupTestCase, not
  // with the test object.
  std::optional<pmx::testing::RegionalSettings> regional_;
  std::optional<pmx::testing::RecordedReports> log_;
  pmx::testing::ScriptedSeams seams_;

  // The window's series of one section against the exported file's rows of that section.
  void CompareWithFile(CurvesWindow& window, const std::string& file, bool filtered) {
    // The section is switched first, since the plot is then read as it stands. A failed check in
    // this helper returns from the helper only; the calling test goes on with the next section.
    window.ShowFiltered(filtered);
    const auto rows = filtered ? SectionRows(file, "PRESSURE_DATA_FILTER", "END_OF_PRESSURE_DATA_FILTER")
                               : SectionRows(file, "PRESSURE_DATA", "END_OF_PRESSURE_DATA");
    // Without rows the loops below would compare nothing and pass, and front() would have no row
    // to give.
    QVERIFY(!rows.empty());
    const pmx::app::CurvePlot& plot = *window.Plot;
    QCOMPARE(plot.seriesCount(), rows.front().size());
    QVERIFY(plot.message().isEmpty());
    // Goes down one column of the file at a time. p counts the points apart from the rows, because
    // an empty value in the file has no point in the plot and is skipped.
    for (std::size_t c = 0; c < plot.seriesCount(); ++c) {
      const std::vector<QPointF> points = plot.SeriesPoints(c);
      std::size_t p = 0;
      // Lower than any crank angle, so the first point passes the rising check.
      double previousAngle = -1e9;
      for (const std::vector<std::string>& row : rows) {
        QCOMPARE(row.size(), plot.seriesCount());
        if (row[c].empty()) continue;
        // Stops the test before points is read past its end; the comparison after the loop catches
        // the opposite case, points that the file has no value for.
        QVERIFY2(p < points.size(), "fewer points than values");
        const double value = Parse(row[c]);
        QVERIFY2(!std::isnan(value), row[c].c_str());
        // QCOMPARE allows doubles a tiny relative difference, so the last bits need not agree.
        QCOMPARE(points[p].y(), value);
        // The angles rise by one step per row.
        QVERIFY(points[p].x() > previousAngle);
        previousAngle = points[p].x();
        ++p;
      }
      QCOMPARE(p, points.size());
    }
  }

 private slots:
  void initTestCase() {
    pmx::TFormatSettings settings;
    settings.DecimalSeparator = '.';
    regional_.emplace(settings);
    log_.emplace();
    pmx::app::SetSeams(&seams_);
  }

  void cleanupTestCase() {
    // The seams are withdrawn while seams_ still exists, and the two scopes then end in the
    // reverse order of their creation.
    pmx::app::SetSeams(nullptr);
    log_.reset();
    regional_.reset();
  }

  void init() {
    // Assigned in place, so the pointer handed to SetSeams stays valid while the answers and
    // messages of the test before are dropped.
    seams_ = pmx::testing::ScriptedSeams();
    // TitleAndPeakTable switches to ',' and does not put it back; this line does, for whichever
    // test comes next.
    pmx::FormatSettings().DecimalSeparator = '.';
    log_->Clear();
  }

  // Every data set of the demo database (a two-stroke and a four-stroke engine, 360 and 720
  // samples, floating zero), each section: the points drawn are the values of the exported file.
  void PlottedSeriesAreTheExportedRows() {
    const fs::path db = dir_ / "demo";
    fs::create_directories(db);
    pmx::demodb::WriteDemoDatabase(db);
    // The alias text is formatted and parsed in memory, so no alias file is needed.
    pmx::data::ParadoxStorage storage(
        pmx::data::AliasRegistry::Parse(pmx::data::AliasRegistry::Format("PMX", db.string()), "test"));
    pmx::data::TDM dm(storage);
    const pmx::data::DMScope scope(dm);
    CurvesWindow window(dm);
    window.show();
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    int dataSets = 0;
    // The inner loop has no First() of its own: it goes on from the row that is current after
    // SelectEngine, which therefore has to run for each engine before it.
    for (dm.TBL_Engines->First(); !dm.TBL_Engines->Eof(); dm.TBL_Engines->Next()) {
      pmx::vxr::SelectEngine(dm);
      for (; !dm.TBL_Mean->Eof(); dm.TBL_Mean->Next()) {
        pmx::vxr::SelectDataSet(dm);
        // The window does not follow the tables by itself here; after each SelectDataSet the test
        // asks for the redraw, so that plot and export read the same data set.
        window.Redraw();
        QVERIFY2(window.conversionError().isEmpty(), qPrintable(window.conversionError()));
        // ExportDataSet returns the path of the file it wrote. Both sections are then compared
        // with this one text.
        const std::string file = ReadFile(pmx::vxr::ExportDataSet(dm, out));
        CompareWithFile(window, file, false);
        CompareWithFile(window, file, true);
        ++dataSets;
      }
    }
    // Guards against a database that yields no rows, where the loops would pass without having
    // compared anything.
    QVERIFY(dataSets >= 2);
  }

  // Two-stroke fixture, data set 101: peaks 120, 130, 140 at 0, 144 and -144 degrees (worked by
  // hand in the core's tests), mean 130; cylinders 1 and 3 deviate by 10, the first is marked.
  void TitleAndPeakTable() {
    pmx::data::MemoryDatabase db;
    pmx::testfixtures::TwoStrokeDatabase(db, "M/E No. 2");
    pmx::data::TDM dm(db.storage());
    pmx::vxr::SelectEngine(dm);
    CurvesWindow window(dm);
    // Set before Redraw so that the table and the mean label are written with a comma.
    pmx::FormatSettings().DecimalSeparator = ',';
    window.Redraw();
    QCOMPARE(window.windowTitle(), QStringLiteral("Pressure curves - M/E No. 2 - 270116_1405"));
    QTableWidget& table = *window.PeakTable;
    QCOMPARE(table.rowCount(), 3);
    // The last column is the peak minus the mean, 120 - 130 = -10,00. Cylinder 3 is just as far
    // off, so the expected table also settles the tie: only the first of them carries the mark.
    const char* expected[3][4] = {{"1", "120,00", "0,00", "-10,00 \u25c0"},
                                  {"2", "130,00", "144,00", "0,00"},
                                  {"3", "140,00", "-144,00", "10,00"}};
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 4; ++column)
        QCOMPARE(table.item(row, column)->text(), QString::fromUtf8(expected[row][column]));
      // The marked row is also the only one whose deviation is bold.
      QCOMPARE(table.item(row, 3)->font().bold(), row == 0);
    }
    QCOMPARE(window.MeanLabel->text(), QStringLiteral("Mean peak: 130,00 bar"));
    // The filtered section: peaks 118, 128.75, 138, mean 128.25.
    window.FilteredButton->click();
    QVERIFY(window.showsFiltered());
    // 118, 128.75 and 138 add up to 384.75, a mean of 128.25, so cylinder 2 is 0.50 above it.
    QCOMPARE(table.item(1, 3)->text(), QStringLiteral("0,50"));
    QCOMPARE(window.MeanLabel->text(), QStringLiteral("Mean peak: 128,25 bar"));
    QCOMPARE(window.Plot->SeriesPoints(0).front(), QPointF(-144, 9.5));
    // The ',' separator made reports: shown in the window, none in the log, arrays unchanged.
    QVERIFY(window.ReportsLabel->text().contains(QStringLiteral("DecimalSeparator corrupted")));
    QVERIFY(log_->reports().empty());
    // Another data set of the engine redraws.
    dm.TBL_Mean->Next();
    pmx::vxr::SelectDataSet(dm);
    window.Redraw();
    QCOMPARE(window.windowTitle(), QStringLiteral("Pressure curves - M/E No. 2 - 010216_0900"));
    // This data set has a single cylinder; the count shows that no rows of the previous three are
    // left behind.
    QCOMPARE(table.rowCount(), 1);
    // The chosen section outlasts a redraw with other data.
    QVERIFY(window.showsFiltered());
  }

  void ConversionErrorInPlaceOfThePlot() {
    pmx::data::MemoryDatabase db;
    pmx::testfixtures::TwoStrokeDatabase(db);
    // Puts a line that is not a number into one row's unfiltered memo and leaves the filtered
    // memos as the fixture made them.
    db.table("MeasData.DB")
        .Set(pmx::testfixtures::MeasureRow(db, 101, 3), "CylinderRAW", "14\r\n34\r\nabc\r\n138\r\n");
    pmx::data::TDM dm(db.storage());
    pmx::vxr::SelectEngine(dm);
    CurvesWindow window(dm);
    window.show();
    window.Redraw();
    // Both sections must show the error although only an unfiltered memo is broken: a failed
    // conversion leaves the whole data set without curves, peaks or anything to save.
    for (const bool filtered : {false, true}) {
      window.ShowFiltered(filtered);
      QVERIFY2(window.Plot->message().contains(QStringLiteral("'abc' is not a valid floating point value")),
               qPrintable(window.Plot->message()));
      QCOMPARE(window.Plot->seriesCount(), std::size_t{0});
      QCOMPARE(window.PeakTable->rowCount(), 0);
      QVERIFY(!window.SaveButton->isEnabled());
    }
    QVERIFY(window.isVisible());
    QCOMPARE(window.windowTitle(), QStringLiteral("Pressure curves - MainEngine1 - 270116_1405"));
    // The next data set draws again.
    dm.TBL_Mean->Next();
    // The error must not stick to the window once a data set that converts is selected.
    pmx::vxr::SelectDataSet(dm);
    window.Redraw();
    QVERIFY(window.Plot->message().isEmpty());
    QCOMPARE(window.Plot->seriesCount(), std::size_t{1});
  }

  // QtTest finds this table by its _data suffix and runs EmptySections once per row, with the memo
  // to empty, the section to show and the message expected there.
  void EmptySections_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<QString>("text");
    QTest::newRow("filtered memo empty") << "CylinderRAWFilter" << true << "no filtered curves";
    QTest::newRow("unfiltered memo empty") << "CylinderRAW" << false << "no curves";
  }
  void EmptySections() {
    QFETCH(QString, field);
    QFETCH(bool, filtered);
    QFETCH(QString, text);
    pmx::data::MemoryDatabase db;
    pmx::testfixtures::TwoStrokeDatabase(db);
    // One emptied memo in data set 101 is enough to leave its whole section without curves.
    db.table("MeasData.DB").Set(pmx::testfixtures::MeasureRow(db, 101, 2), field.toStdString(), "");
    pmx::data::TDM dm(db.storage());
    pmx::vxr::SelectEngine(dm);
    CurvesWindow window(dm);
    window.Redraw();
    // Called after Redraw with no second one, so switching the section has to update the plot, the
    // table and the button by itself.
    window.ShowFiltered(filtered);
    QCOMPARE(window.Plot->message(), text);
    QCOMPARE(window.PeakTable->rowCount(), 0);
    QVERIFY(!window.SaveButton->isEnabled());
    // The other section is drawn.
    window.ShowFiltered(!filtered);
    QVERIFY(window.Plot->message().isEmpty());
    QCOMPARE(window.Plot->seriesCount(), std::size_t{3});
  }

  // The SVG drawing, read back as XML: well formed, each cylinder's curve as polylines in its
  // colour with one point per value, every coordinate a number in the C form inside the view box,
  // also under German regional settings (a decimal comma would split the point pairs wrongly).
  void SvgDrawingHoldsEachCurve() {
    pmx::data::MemoryDatabase db;
    pmx::testfixtures::FourStrokeDatabase(db);
    pmx::data::TDM dm(db.storage());
    pmx::vxr::SelectEngine(dm);
    CurvesWindow window(dm);
    window.Redraw();
    QVERIFY(window.Plot->seriesCount() >= 2);
    // A default-constructed QLocale is a copy of the current default. It is put back before the
    // result is checked, because a failed QCOMPARE leaves the function at once and would leave
    // later tests running in German.
    const QLocale savedLocale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString path = QString::fromStdString((dir_ / "drawing.svg").string());
    const QString failure = window.SaveImage(path);
    QLocale::setDefault(savedLocale);
    QCOMPARE(failure, QString());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    double width = 0, height = 0;
    // Keyed by colour because one curve may be drawn as several polylines; their points are added
    // up per cylinder below.
    std::map<QString, std::vector<std::vector<QPointF>>> polylines;  // by stroke colour
    QStringList texts;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      const QXmlStreamAttributes a = xml.attributes();
      if (xml.name() == QLatin1String("svg")) {
        width = a.value("width").toDouble();
        height = a.value("height").toDouble();
      } else if (xml.name() == QLatin1String("polyline")) {
        std::vector<QPointF> points;
        // Points are written as "x,y x,y". A decimal comma would turn a pair into "1,5,20,3", four
        // parts where the check below wants two.
        for (const QString& pair : a.value("points").toString().split(QLatin1Char(' '))) {
          const QStringList xy = pair.split(QLatin1Char(','));
          QCOMPARE(xy.size(), 2);
          bool xOk = false, yOk = false;
          points.emplace_back(QLocale::c().toDouble(xy[0], &xOk), QLocale::c().toDouble(xy[1], &yOk));
          QVERIFY2(xOk && yOk, qPrintable(pair));
        }
        polylines[a.value("stroke").toString()].push_back(points);
      } else if (xml.name() == QLatin1String("text")) {
        texts << xml.readElementText();
      }
    }
    // The loop also ends when the XML is broken, so only this check tells a complete reading from
    // one cut short.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // Both start at 0, so a drawing without a readable size fails here.
    QVERIFY(width >= 800 && height >= 500);
    QVERIFY(texts.contains(QStringLiteral("Pressure (bar)")));
    QVERIFY(texts.contains(QStringLiteral("Crank angle (\u00b0)")));

    for (std::size_t c = 0; c < window.Plot->seriesCount(); ++c) {
      QVERIFY(texts.contains(QStringLiteral("Cyl. %1").arg(window.Plot->seriesCylinderNo(c))));
      // name() gives the "#rrggbb" form, which the drawing's stroke attribute has to use as well
      // for the curve to be found.
      const auto found = polylines.find(pmx::app::CurvePlot::SeriesColor(c).name());
      QVERIFY(found != polylines.end());
      std::size_t count = 0;
      for (const std::vector<QPointF>& line : found->second) {
        for (std::size_t k = 0; k < line.size(); ++k) {
          QVERIFY(line[k].x() >= 0 && line[k].x() <= width && line[k].y() >= 0 && line[k].y() <= height);
          // Checked within each polyline only, as the pieces of one curve are not compared with
          // each other.
          if (k > 0) QVERIFY(line[k].x() > line[k - 1].x());  // the angle rises along the curve
        }
        count += line.size();
      }
      QCOMPARE(count, window.Plot->SeriesPoints(c).size());
    }
  }

  void SaveAndCopy() {
    pmx::data::MemoryDatabase db;
    pmx::testfixtures::FourStrokeDatabase(db);
    pmx::data::TDM dm(db.storage());
    pmx::vxr::SelectEngine(dm);
    CurvesWindow window(dm);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.Redraw();
    QString suggested;
    const QString png = QString::fromStdString((dir_ / "curves.png").string());
    // Stands in for the file dialog: it keeps the name the window suggests and answers with the
    // test's own path.
    window.AskSavePath = [&](QWidget*, const QString& name) {
      suggested = name;
      return png;
    };
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    // Only the end is compared, so the suggestion may carry a folder in front of the name.
    QVERIFY(suggested.endsWith(QStringLiteral("AuxEngine2_311209_2359_pressure.png")));
    QImage image(png);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() >= 800 && image.height() >= 500);
    // Cylinder 1's colour is in the picture (its line and its legend).
    bool found = false;
    const QRgb colour = pmx::app::CurvePlot::SeriesColor(0).rgb();
    // Needs a single pixel of exactly this colour and stops at the first; pixels blended by
    // smoothing do not count.
    for (int y = 0; y < image.height() && !found; ++y)
      for (int x = 0; x < image.width() && !found; ++x) found = image.pixel(x, y) == colour;
    QVERIFY(found);

    // The upper-case extension checks that the choice of SVG does not depend on case. An empty
    // result from SaveImage means success.
    const QString svg = QString::fromStdString((dir_ / "curves.SVG").string());
    QCOMPARE(window.SaveImage(svg), QString());
    QFile svgFile(svg);
    QVERIFY(svgFile.open(QIODevice::ReadOnly));
    const QByteArray text = svgFile.readAll();
    QVERIFY(text.contains("<svg"));
    QVERIFY(text.contains("Pressure (bar)"));
    QVERIFY(text.contains("Cyl. 2"));

    // A folder that does not exist: the failure is shown, nothing written.
    const QString bad = QString::fromStdString((dir_ / "missing" / "x.png").string());
    window.AskSavePath = [&](QWidget*, const QString&) { return bad; };
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    // Exactly one message in the whole test also shows that the earlier successful saves raised
    // none.
    QCOMPARE(seams_.messages.size(), std::size_t{1});
    QVERIFY(QString::fromStdString(seams_.messages[0].text).contains(bad));
    QVERIFY(!QFile::exists(bad));

    // Emptied first, so that the image read back can only come from this Ctrl+C. Its size is
    // compared, not its pixels.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
    const QImage copied = QGuiApplication::clipboard()->image();
    QCOMPARE(copied.size(), window.PlotImage().size());
  }
};

QTEST_MAIN(CurvesWindowTest)
#include "curves_window_test.moc"
