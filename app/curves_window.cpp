// The curves window: plot, section switch, peak table, saving and copying the picture.
#include "app/curves_window.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QShortcut>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/curve_plot.h"
#include "app/seams.h"
#include "app/svg_picture.h"
#include "errlog/basecom_interface.h"
#include "export/vxr_export.h"
#include "numtext/fixed_str_to_x.h"
#include "runtime/format_settings.h"

namespace pmx::app {
namespace {

// Two decimals with the regional decimal separator; a value that is not known gives "-".
QString FixedText(double value) {
  if (std::isnan(value)) return QStringLiteral("-");
  std::string text = numtext::FormatFixed(value, 2);
  // With ',' as the separator, "12.50" becomes "12,50".
  for (char& c : text) {
    if (c == '.') c = FormatSettings().DecimalSeparator;
  }
  return QString::fromStdString(text);
}

// The window shows each distinct "routine: message" of the conversion's reports once, in order of
// first arrival. Under a ',' separator every number makes a report, so a report whose routine and
// message are those of the last one is let go before any text is made of it.
class ReportLines : public errlog::ErrorSink {
 public:
  void Write(const errlog::ErrorReport& report) noexcept override {
    if (haveLast_ && report.routine == lastRoutine_ && report.message == lastMessage_) return;
    // The flag is set again only after both strings are stored. If an allocation throws in
    // between, they may belong to different reports, and the quick comparison above must not use
    // them.
    haveLast_ = false;
    try {
      std::string line = report.routine + ": " + report.message;
      // The set takes a copy, so the line can be moved into the list afterwards.
      if (seen_.insert(line).second) lines_.push_back(std::move(line));
      lastRoutine_ = report.routine;
      lastMessage_ = report.message;
      haveLast_ = true;
    } catch (...) {
      // Out of memory: the window shows fewer lines.
    }
  }
  void WriteArrivals(const errlog::ErrorReport& report, std::uint64_t /*arrivals*/,
                     std::chrono::system_clock::time_point /*last*/) noexcept override {
    // The number of arrivals does not matter here, since a repeated text is listed once.
    Write(report);
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  std::unordered_set<std::string> seen_;
  std::string lastRoutine_, lastMessage_;
  bool haveLast_ = false;
};

QString SavePathFromDialog(QWidget* owner, const QString& suggested) {
  return QFileDialog::getSaveFileName(owner, QStringLiteral("Save pressure curves"), suggested,
                                      QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"));
}

}  // namespace

CurvesWindow::CurvesWindow(data::TDM& dm, QWidget* parent) : QWidget(parent, Qt::Window), dm_(dm) {
  setObjectName(QStringLiteral("CurvesWindow"));
  // Closing hides the window without deleting it, so the chosen section and the last save folder
  // are still there when it is shown again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  AskSavePath = SavePathFromDialog;

  Plot = new CurvePlot(this);
  Plot->setObjectName(QStringLiteral("CurvePlot"));

  UnfilteredButton = new QRadioButton(QStringLiteral("&Pressure data"), this);
  FilteredButton = new QRadioButton(QStringLiteral("&Filtered pressure data"), this);
  UnfilteredButton->setChecked(true);
  // Connected after setChecked, so that the constructor does not run ShowSection before the table,
  // label and buttons it uses exist. One button's signal is enough: the two exclude each other, so
  // a change of either toggles this one.
  connect(UnfilteredButton, &QRadioButton::toggled, this, [this](bool on) { ShowFiltered(!on); });

  PeakTable = new QTableWidget(0, 4, this);
  PeakTable->setObjectName(QStringLiteral("PeakTable"));
  PeakTable->setHorizontalHeaderLabels({QStringLiteral("Cyl."), QStringLiteral("Peak (bar)"),
                                        QStringLiteral("Angle (\u00b0)"), QStringLiteral("Deviation (bar)")});
  PeakTable->verticalHeader()->hide();
  PeakTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  PeakTable->setSelectionMode(QAbstractItemView::NoSelection);
  PeakTable->setFocusPolicy(Qt::NoFocus);
  PeakTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  PeakTable->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);

  MeanLabel = new QLabel(this);
  ReportsLabel = new QLabel(this);
  ReportsLabel->setWordWrap(true);
  SaveButton = new QPushButton(QStringLiteral("&Save picture..."), this);
  SaveButton->setToolTip(QStringLiteral("Save the plot as PNG or SVG (Ctrl+S)"));
  CopyButton = new QPushButton(QStringLiteral("C&opy picture"), this);
  CopyButton->setToolTip(QStringLiteral("Copy the plot to the clipboard (Ctrl+C)"));
  for (QPushButton* button : {SaveButton, CopyButton}) button->setAutoDefault(false);
  connect(SaveButton, &QPushButton::clicked, this, [this] { SaveImageAs(); });
  connect(CopyButton, &QPushButton::clicked, this, [this] { CopyImage(); });
  auto* save = new QShortcut(QKeySequence::Save, this);
  connect(save, &QShortcut::activated, this, [this] { SaveImageAs(); });
  auto* copy = new QShortcut(QKeySequence::Copy, this);
  connect(copy, &QShortcut::activated, this, [this] { CopyImage(); });

  auto* side = new QVBoxLayout;
  side->addWidget(UnfilteredButton);
  side->addWidget(FilteredButton);
  side->addWidget(PeakTable, 1);
  side->addWidget(MeanLabel);
  side->addWidget(ReportsLabel);
  side->addWidget(SaveButton);
  side->addWidget(CopyButton);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(Plot, 1);
  layout->addLayout(side);
  resize(1000, 540);
}

void CurvesWindow::Redraw() {
  const std::string engine = dm_.TBL_EnginesName->AsString();
  const std::string date = vxr::GetSelectedDate(dm_);
  setWindowTitle(QString::fromStdString("Pressure curves - " + engine + " - " + date));
  std::string stem = vxr::GetFilename(dm_);
  // The name must have at least four characters, because the subtraction is unsigned.
  stem.resize(stem.size() - 4);  // without ".VXR"
  fileStem_ = QString::fromStdString(stem);

  // The conversion's reports come here, and the error-variable arrays it changes are put back,
  // so that a look at the curves leaves nothing behind in the next export's reports.
  auto reports = std::make_shared<ReportLines>();
  const errlog::TErrVarArray saved1 = errlog::ErrVarArray1;
  const errlog::TErrVarArray saved2 = errlog::ErrVarArray2;
  // The old result goes first, so a conversion that throws leaves empty curves and an error text,
  // not the previous data set's picture.
  curves_ = {};
  error_.clear();
  {
    const errlog::ScopedErrorSink scoped(reports);
    try {
      curves_ = vxr::GetDataSetCurves(dm_);
    } catch (const std::exception& e) {
      error_ = QString::fromStdString(e.what());
    }
  }
  errlog::ErrVarArray1 = saved1;
  errlog::ErrVarArray2 = saved2;
  // This runs after a failed conversion as well, so the table's position does not depend on where
  // the conversion stopped.
  dm_.TBL_Measure->First();

  QStringList lines;
  for (const std::string& line : reports->lines()) lines << QString::fromStdString(line);
  // Without reports the label is emptied, which removes those of the previous data set.
  ReportsLabel->setText(
      lines.isEmpty() ? QString() : QStringLiteral("Conversion reports:\n") + lines.join(QLatin1Char('\n')));
  ShowSection();
}

void CurvesWindow::ShowFiltered(bool filtered) {
  filtered_ = filtered;
  // A click arrives here with the buttons already right, so nothing is switched. A call from code
  // switches the button, whose toggled signal calls this method again with the same value before
  // the outer call goes on. Because filtered_ is set first, both passes show the same section.
  if (FilteredButton->isChecked() != filtered)
    (filtered ? FilteredButton : UnfilteredButton)->setChecked(true);
  ShowSection();
}

void CurvesWindow::ShowSection() {
  const vxr::CurveSection& section = filtered_ ? curves_.filtered : curves_.pressure;
  // Table and mean are cleared up front, so the error and empty cases below show no figures of an
  // earlier section.
  PeakTable->setRowCount(0);
  MeanLabel->clear();
  // The error is tested before the empty section, because a failed conversion leaves the sections
  // empty too and its text would be hidden by the "no curves" message.
  if (!error_.isEmpty()) {
    Plot->SetSection({});
    Plot->SetMessage(error_);
  } else if (section.cylinders.empty()) {
    Plot->SetSection({});
    Plot->SetMessage(QString::fromUtf8(filtered_ ? kNoFilteredCurves : kNoCurves));
  } else {
    // The message has to be emptied, as the plot draws no curves while it has one.
    Plot->SetMessage({});
    Plot->SetSection(section);
    PeakTable->setRowCount(static_cast<int>(section.cylinders.size()));
    for (std::size_t c = 0; c < section.cylinders.size(); ++c) {
      const vxr::CylinderCurve& curve = section.cylinders[c];
      // largestDeviation is a position in the list, not a cylinder number. A value that matches no
      // position, such as a negative one, leaves the table without a marked row.
      const bool largest = static_cast<int>(c) == section.largestDeviation;
      const QString deviation = FixedText(curve.deviation);
      // The order of the texts must match the column headers set in the constructor.
      const std::array<QString, 4> texts{QString::number(curve.CylinderNo), FixedText(curve.peakPressure),
                                         FixedText(curve.peakAngle),
                                         largest ? deviation + QStringLiteral(" \u25c0") : deviation};
      for (int column = 0; column < 4; ++column) {
        auto* item = new QTableWidgetItem(texts[static_cast<std::size_t>(column)]);
        item->setTextAlignment(column == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter);
        // The number takes its line's colour, so the table serves as a second legend; the index
        // must be the one the plot uses.
        if (column == 0) item->setForeground(CurvePlot::SeriesColor(c));
        if (largest) {
          QFont bold = item->font();
          bold.setBold(true);
          item->setFont(bold);
          item->setBackground(QColor(0xff, 0xe4, 0xc4));
          item->setToolTip(QStringLiteral("Largest deviation from the mean peak"));
        }
        // The table takes ownership of the item.
        PeakTable->setItem(static_cast<int>(c), column, item);
      }
    }
    MeanLabel->setText(QStringLiteral("Mean peak: %1 bar").arg(FixedText(section.meanPeak)));
  }
  // The enabled state also guards the commands: the Ctrl+S and Ctrl+C shortcuts reach SaveImageAs
  // and CopyImage without going through the buttons, and both methods test it first.
  SaveButton->setEnabled(error_.isEmpty() && !section.cylinders.empty());
  CopyButton->setEnabled(SaveButton->isEnabled());
}

QImage CurvesWindow::PlotImage() const {
  // Width and height are raised separately: a plot of 640 by 700 gives a picture of 800 by 700.
  const QSize size = Plot->size().expandedTo(QSize(800, 500));
  // A new QImage has undefined pixels; the white fill in Render covers them because its target is
  // the whole image.
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  Plot->Render(painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return image;
}

QString CurvesWindow::SaveImage(const QString& path) const {
  // The picture is made in memory before the file is opened, so a failure to make it leaves an
  // earlier file untouched.
  QByteArray bytes;
  if (QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0) {
    const QSize size = Plot->size().expandedTo(QSize(800, 500));
    SvgPicture picture(size, windowTitle());
    QPainter painter(&picture);
    Plot->Render(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    // The painter ends before the document is taken, so that the drawing is complete.
    painter.end();
    bytes = picture.Document();
  } else {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!PlotImage().save(&buffer, "PNG")) return QStringLiteral("cannot make the picture");
  }
  QSaveFile file(path);
  // QSaveFile writes to a temporary file and replaces the target at commit. A failed open or a
  // short write returns before that, and the temporary file is discarded, so the earlier file
  // stays.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    return QStringLiteral("cannot save '%1': %2").arg(path, file.errorString());
  }
  return {};
}

void CurvesWindow::CopyImage() const {
  if (!CopyButton->isEnabled()) return;
  QGuiApplication::clipboard()->setImage(PlotImage());
}

QString CurvesWindow::suggestedFileName() const {
  // The folder of the last save in this window comes first, then the user's pictures folder; with
  // neither, the bare file name is suggested.
  QString folder = lastSaveFolder_;
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  // A stem of "A1" gives "A1_filtered.png" or "A1_pressure.png", so saving both sections does not
  // suggest the same name twice.
  const QString name =
      fileStem_ + (filtered_ ? QStringLiteral("_filtered.png") : QStringLiteral("_pressure.png"));
  return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

void CurvesWindow::SaveImageAs() {
  if (!SaveButton->isEnabled()) return;
  const QString path = AskSavePath(this, suggestedFileName());
  // An empty path means the dialog was cancelled, which is not an error and shows no message.
  if (path.isEmpty()) return;
  // Remembered before writing, so that after a failed save the next dialog still opens in the
  // chosen folder.
  lastSaveFolder_ = QFileInfo(path).absolutePath();
  const QString failure = SaveImage(path);
  if (!failure.isEmpty())
    Seams().MessageBox(this, "Pressure curves", failure.toStdString(), MessageIcon::Error);
}

}  // namespace pmx::app
