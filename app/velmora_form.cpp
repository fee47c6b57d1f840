// The main window: controls at their design places, anchoring, the selection chain, export,
// help and the export-folder shortcut.
#include "app/velmora_form.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QShortcut>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/bit_btn.h"
#include "app/curves_window.h"
#include "app/db_grid.h"
#include "app/seams.h"
#include "app_utilities/orvo_utilities_application.h"
#include "data/alias.h"
#include "errlog/basecom_interface.h"
#include "export/batch.h"
#include "export/selection.h"
#include "export/vxr_export.h"
#include "platform/path.h"

namespace pmx::app {
namespace {

// Design sizes at 96 dots per inch (Qt scales them on high-DPI screens).
constexpr QSize kDesignClient(829, 428);
// Opening at the design client width of 829, the window is 16 wider than the 813 this leaves as
// its minimum. It can be narrowed a little, but not made lower than the design height.
constexpr QSize kMinimumOuter(829, 464);
// The frame that the minimum outer size was measured with (a sizeable window's borders and title
// bar). The minimum is kept on the client area, so it does not depend on the window manager's
// frame: 813 by 428, the design height.
constexpr QSize kDesignFrame(16, 36);

// Single bits, so that sides can be combined with "|". ApplyAnchors reads them in pairs: the far
// side alone moves a control, both sides together stretch it, and without Right or Bottom it stays
// put on that axis.
enum Anchor : unsigned { Left = 1, Top = 2, Right = 4, Bottom = 8 };

// Set in pixels, so the text fits the fixed design rectangles: 8 point is 8 * 96 / 72 = 10.67,
// rounded to 11. Qt takes the second family where the first is not installed.
QFont WindowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans")});
  font.setPixelSize(11);  // 8 point at 96 dpi
  return font;
}

QFont ControlFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
  font.setPixelSize(13);  // 10 point at 96 dpi
  return font;
}

}  // namespace

// One control's design geometry, kept unchanged for the window's life so that each layout is
// computed afresh from it. The widget pointer does not own: the Qt parent deletes the control.
struct TFRM_Velmora::Anchored {
  QWidget* widget;
  QRect design;        // in the parent, at design size
  QSize parentDesign;  // the parent's design size (client area of a group box or the window)
  unsigned anchors;
};

// Builds the window only; the alias check, the scroll handlers and the final title wait for
// FormCreate. The data module is held by reference and must outlive the window, and its engine and
// data-set tables must already exist, because BuildControls dereferences them.
TFRM_Velmora::TFRM_Velmora(data::TDM& dm, QWidget* parent) : QWidget(parent), dm_(dm) {
  setObjectName(QStringLiteral("FRM_Velmora"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);
  setWindowTitle(QString::fromUtf8(kDesignCaption));
  setFont(WindowFont());
  BuildControls();
  resize(kDesignClient);
  move(0, 0);
  UpdateMinimumSize();
}

// FormCreate and EngineSelected installed handlers that capture this, so they are cleared before
// the controls go; those are deleted afterwards, by the QWidget destructor.
TFRM_Velmora::~TFRM_Velmora() {
  // The tables outlive the window: their notifications must not call into it any more.
  if (dm_.TBL_Engines != nullptr) dm_.TBL_Engines->AfterScroll = nullptr;
  if (dm_.TBL_Mean != nullptr) dm_.TBL_Mean->AfterScroll = nullptr;
}

// Creates the controls as children of the window or of a group box, then sets tab order and
// signals. Each group box must be placed before its grid, since ApplyAnchors walks the list in the
// order of the place calls.
void TFRM_Velmora::BuildControls() {
  const QFont arial = ControlFont();
  // Sets the geometry and records it for ApplyAnchors in one go; a control that is not passed
  // through here would keep its position when the window is resized.
  auto place = [&](QWidget* w, QRect design, QSize parentDesign, unsigned anchors) {
    w->setGeometry(design);
    anchored_.push_back({w, design, parentDesign, anchors});
  };

  // Group boxes as the platform draws them: an etched frame with the caption on its top line.
  const QString groupStyle = QStringLiteral(
      "QGroupBox { border: 1px solid palette(mid); border-radius: 0px; margin-top: 7px; }"
      "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 7px;"
      " padding: 0px 1px; top: 0px; }");
  GroupBox1 = new QGroupBox(QStringLiteral("Engine:"), this);
  GroupBox1->setStyleSheet(groupStyle);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setFont(arial);
  // Without Right, this box keeps its width of 223 and only grows in height; extra window width
  // goes to the data-set box beside it.
  place(GroupBox1, QRect(22, 14, 223, 311), kDesignClient, Left | Top | Bottom);

  DBGrid_EngineList = new TDBGrid(*dm_.TBL_Engines,
                                  {GridColumn{dm_.TBL_EnginesName,
                                              QStringLiteral("Name"),
                                              64,
                                              Qt::AlignLeft | Qt::AlignVCenter,
                                              Qt::AlignLeft,
                                              {}}},
                                  GroupBox1);
  DBGrid_EngineList->setObjectName(QStringLiteral("DBGrid_EngineList"));
  DBGrid_EngineList->setFont(arial);
  DBGrid_EngineList->horizontalHeader()->hide();
  // The only column fills the whole grid, whatever width it was declared with.
  DBGrid_EngineList->horizontalHeader()->setStretchLastSection(true);
  DBGrid_EngineList->setShowGrid(false);
  // The parent size is the full outer size of the group box, the same measure that ApplyAnchors
  // takes from the parent at run time.
  place(DBGrid_EngineList, QRect(14, 18, 203, 280), QSize(223, 311), Left | Top | Right | Bottom);

  GROUP_DataSetList = new QGroupBox(QStringLiteral("Data sets:"), this);
  GROUP_DataSetList->setStyleSheet(groupStyle);
  GROUP_DataSetList->setObjectName(QStringLiteral("GROUP_DataSetList"));
  GROUP_DataSetList->setFont(arial);
  place(GROUP_DataSetList, QRect(264, 14, 541, 311), kDesignClient, Left | Top | Right | Bottom);

  data::TTable& mean = *dm_.TBL_Mean;
  const Qt::Alignment centred = Qt::AlignCenter;
  const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
  std::vector<GridColumn> columns{
      {dm_.TBL_MeanMeasureDate, QStringLiteral("Date"), 104, centred, centred, {}},
      {dm_.TBL_MeanMeasureTime, QStringLiteral("Time"), 69, centred, centred, {}},
      {dm_.TBL_MeanCylinders, QStringLiteral("Cylinders"), 83, centred, centred, {}},
      {dm_.TBL_MeanMeanRPM, QStringLiteral("Rpm"), 70, right, centred, {}},
      {dm_.TBL_MeanMeanPindACC, QStringLiteral("Power"), 140, right, centred, {}},
  };
  // The formats come from the fields' own declarations. They must be filled in before the columns
  // are moved into the grid below, after which this vector no longer holds them.
  for (GridColumn& column : columns) column.DisplayFormat = vxr::DeclaredDisplayFormat(*column.Field);
  DBGrid_DataSetList = new TDBGrid(mean, std::move(columns), GROUP_DataSetList);
  DBGrid_DataSetList->setObjectName(QStringLiteral("DBGrid_DataSetList"));
  DBGrid_DataSetList->setFont(arial);
  DBGrid_DataSetList->horizontalHeader()->setSectionsMovable(true);
  DBGrid_DataSetList->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  DBGrid_DataSetList->setShowGrid(true);
  // More than one selected row makes BTN_OKClick run a batch instead of a single export.
  DBGrid_DataSetList->AllowSeveralRows();
  place(DBGrid_DataSetList, QRect(14, 18, 511, 280), QSize(541, 311), Left | Top | Right | Bottom);
  for (TDBGrid* grid : {DBGrid_EngineList, DBGrid_DataSetList}) {
    // Rows are just 3 pixels higher than the text. The minimum of 1 keeps the header's own lower
    // limit from forcing them taller.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 3);
    grid->verticalHeader()->setMinimumSectionSize(1);
  }

  lblDataset = new QLabel(QStringLiteral("Selected dataset: "), this);
  lblDataset->setObjectName(QStringLiteral("lblDataset"));
  lblDataset->setFont(arial);
  // Sized before it is placed, because the design rectangle takes over the label's actual text
  // size.
  lblDataset->adjustSize();
  place(lblDataset, QRect(QPoint(24, 336), lblDataset->size()), kDesignClient, Left | Bottom);

  BTN_Help = new TBitBtn(HelpGlyph(), QStringLiteral("&Help"), this);
  BTN_Help->setObjectName(QStringLiteral("BTN_Help"));
  place(BTN_Help, QRect(723, 334, 80, 24), kDesignClient, Right | Bottom);

  BTN_OK = new TBitBtn(ExportGlyph(), QStringLiteral("Export"), this);
  BTN_OK->setObjectName(QStringLiteral("BTN_OK"));
  BTN_OK->setFont(arial);
  BTN_OK->setDefault(true);
  BTN_OK->setToolTip(QStringLiteral("Open the highlighted data set"));
  place(BTN_OK, QRect(22, 381, 80, 21), kDesignClient, Left | Bottom);

  lblTofile = new QLabel(QStringLiteral("Exported file:"), this);
  lblTofile->setObjectName(QStringLiteral("lblTofile"));
  lblTofile->setFont(arial);
  lblTofile->adjustSize();
  place(lblTofile, QRect(QPoint(116, 382), lblTofile->size()), kDesignClient, Left | Bottom);

  editFilepath = new QLineEdit(this);
  editFilepath->setObjectName(QStringLiteral("editFilepath"));
  editFilepath->setReadOnly(true);
  // QLineEdit has no double-click signal, so the event is caught in eventFilter.
  editFilepath->installEventFilter(this);
  // The box ends at 196 + 522 = 718, 5 pixels before Close at 723. Its right edge and Close both
  // follow the window's right edge, so the gap stays the same at any width.
  place(editFilepath, QRect(196, 381, 522, 21), kDesignClient, Left | Right | Bottom);

  BitBtn1 = new TBitBtn(CloseGlyph(), QStringLiteral("&Close"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setFont(arial);
  place(BitBtn1, QRect(723, 381, 80, 21), kDesignClient, Right | Bottom);

  // Beside Help, in the free space of its row, so that no designed control moves; reached by
  // Alt+U and the mouse, outside the designed tab order.
  BTN_Curves = new QPushButton(QStringLiteral("C&urves"), this);
  BTN_Curves->setObjectName(QStringLiteral("BTN_Curves"));
  BTN_Curves->setFont(arial);
  // A click leaves the focus where it was, so ReturnPressed still finds the control the operator
  // was using.
  BTN_Curves->setFocusPolicy(Qt::NoFocus);
  BTN_Curves->setToolTip(QStringLiteral("Show the pressure curves of the selected data set"));
  place(BTN_Curves, QRect(637, 334, 80, 24), kDesignClient, Right | Bottom);

  // Focus on another button does not hand it the default mark; which button Enter presses is
  // decided in ReturnPressed.
  for (QPushButton* button : {BTN_Help, BTN_OK, BitBtn1, BTN_Curves}) button->setAutoDefault(false);
  BTN_OK->setDefault(true);

  // The labels draw in the window-text colour, the grids and group boxes in black.
  for (QWidget* w : std::initializer_list<QWidget*>{GroupBox1, GROUP_DataSetList, DBGrid_EngineList,
                                                    DBGrid_DataSetList, BTN_OK, BitBtn1}) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::ButtonText, Qt::black);
    w->setPalette(p);
  }

  // Called directly because the scroll handlers that normally do this are not installed until
  // FormCreate runs.
  DBGrid_EngineList->SyncFromTable();
  DBGrid_DataSetList->SyncFromTable();

  // Each call places its second control right after its first, so the calls must stay in chain
  // order: data sets, engines, Export, Close, path box, Help.
  setTabOrder(DBGrid_DataSetList, DBGrid_EngineList);
  setTabOrder(DBGrid_EngineList, BTN_OK);
  setTabOrder(BTN_OK, BitBtn1);
  setTabOrder(BitBtn1, editFilepath);
  setTabOrder(editFilepath, BTN_Help);
  DBGrid_DataSetList->setFocus();

  // The work goes through RunHandler because an exception must not escape into Qt's signal
  // delivery.
  connect(BTN_OK, &QPushButton::clicked, this, [this] { RunHandler([this] { BTN_OKClick(); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { close(); });
  connect(BTN_Curves, &QPushButton::clicked, this, [this] { RunHandler([this] { BTN_CurvesClick(); }); });
  connect(BTN_Help, &QPushButton::clicked, this, [this] {
    RunHandler([this] {
      bool callHelp = true;
      FormHelp(kHelpContextCommand, kHelpContext, callHelp);
    });
  });
  // A window-wide shortcut, so F1 works whichever control has the focus. It makes the same request
  // as the Help button.
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  f1->setContext(Qt::WindowShortcut);
  connect(f1, &QShortcut::activated, this, [this] {
    RunHandler([this] {
      bool callHelp = true;
      FormHelp(kHelpContextCommand, kHelpContext, callHelp);
    });
  });
  // Enter presses the default button, unless another button has the focus: then that one.
  for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
    // Qt reports the main Return key and the keypad's Enter as two different keys, so each needs
    // its own shortcut.
    auto* enter = new QShortcut(QKeySequence(key), this);
    enter->setContext(Qt::WindowShortcut);
    connect(enter, &QShortcut::activated, this, [this] { ReturnPressed(); });
  }
}

// A focused button other than Export is clicked; a focused grid, the path box or no focus at all
// falls through to Export. Using click() sends the key down the same signal path as the mouse,
// RunHandler included.
void TFRM_Velmora::ReturnPressed() {
  if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused != nullptr && focused != BTN_OK) {
    focused->click();
    return;
  }
  if (BTN_OK->isEnabled()) BTN_OK->click();
}

// Lays out every recorded control from its design rectangle and its parent's growth. At a client
// size of 1029 by 528 the growth is 200 and 100: the data-set box goes from 541 by 311 to 741 by
// 411, its grid from 511 by 280 to 711 by 380, and Export moves from y 381 to 481.
void TFRM_Velmora::ApplyAnchors() {
  // Parents come before their children in the list, so a group box has its new size when its
  // grid is placed.
  for (const Anchored& a : anchored_) {
    const QSize parentNow = a.widget->parentWidget() == this ? size() : a.widget->parentWidget()->size();
    const int dw = parentNow.width() - a.parentDesign.width();
    const int dh = parentNow.height() - a.parentDesign.height();
    // Starting from the design rectangle and not from the current geometry keeps repeated resizing
    // from adding up errors.
    QRect r = a.design;
    if ((a.anchors & Right) != 0) {
      if ((a.anchors & Left) != 0)
        r.setWidth(r.width() + dw);
      else
        r.moveLeft(r.left() + dw);
    }
    if ((a.anchors & Bottom) != 0) {
      if ((a.anchors & Top) != 0)
        r.setHeight(r.height() + dh);
      else
        r.moveTop(r.top() + dh);
    }
    // Only the position of these two labels comes from the anchors. Their size follows the text,
    // which for the data-set label changes with the selection.
    if (a.widget == lblDataset || a.widget == lblTofile) r.setSize(a.widget->sizeHint());  // auto-size
    a.widget->setGeometry(r);
  }
}

void TFRM_Velmora::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ApplyAnchors();
}

void TFRM_Velmora::UpdateMinimumSize() { setMinimumSize(kMinimumOuter - kDesignFrame); }

// Returning true ends the double-click here, so the line edit does not also select a word. Every
// other event goes on to the base class.
bool TFRM_Velmora::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editFilepath && event->type() == QEvent::MouseButtonDblClick) {
    RunHandler([this] { editFilepathDblClick(); });
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// No separator is added between the two parts here, so one of them has to bring it.
std::string TFRM_Velmora::DefaultExportFolder() const {
  return platform::NativePath(data::GetAliasPath(dm_.tableStorage(), "PMX") + vxr::kExportFolderName);
}

// Must run once the database tables are open and before the window is used, because it installs
// the handlers that tie the two grids together.
void TFRM_Velmora::FormCreate() {
  if (!data::AliasExists(dm_.tableStorage(), "PMX")) {
    Seams().MessageBox(nullptr, QCoreApplication::applicationName().toStdString(),
                       "ERROR: BDE Alias:PMX is missing!", MessageIcon::None);
    // Thrown outside RunHandler, so it is not shown as an ordinary error but travels on to the
    // start-up sequence.
    throw ApplicationExit{0};
  }
  RunHandler([this] {
    // The one thing ever created in the database folder; a failure (already there, no parent,
    // no rights) is of no interest.
    std::error_code ignored;
    // Creates one level only. This overload reports failure through the error code instead of
    // throwing, so the steps below still run.
    std::filesystem::create_directory(DefaultExportFolder(), ignored);

    // First link of the selection chain: a move in the engine table updates its grid, then
    // EngineSelected filters the data sets, and their own handler calls DataSetSelected.
    dm_.TBL_Engines->AfterScroll = [this](data::TTable&) {
      DBGrid_EngineList->SyncFromTable();
      EngineSelected();
    };
    // The handler above only runs at the next scroll, so the engine that is already current is
    // handled by hand.
    EngineSelected();

    const std::string version =
        app_utilities::TOrvoUtilitiesApplication::GetFmtFileVersion("", "%d.%d.%d.%d");
    setWindowTitle(QString::fromStdString("PMX to Velmora Converter " + version + " - " +
                                          dm_.TBL_GeneralShipName->AsString()));
  });
  // Also after a failure above, which the damage may have caused.
  RunHandler([this] { WarnOfDamagedTables(); });
}

// Collects table findings and data sets without an engine into one message, and shows nothing when
// there are neither. It runs in its own RunHandler call, so a failure in the first part of
// FormCreate does not suppress it.
void TFRM_Velmora::WarnOfDamagedTables() {
  // Every table is open by now: one box for all that was found; the window then works as usual.
  const std::vector<data::TableFinding> findings = dm_.ReportNewFindings();
  // Data sets of no engine cannot be selected: as good as lost, so they are told here too.
  const std::vector<vxr::BatchNote> unreached =
      dm_.TBL_Mean->Active() ? vxr::DataSetsOfNoEngine(dm_) : std::vector<vxr::BatchNote>{};
  if (findings.empty() && unreached.empty()) return;
  std::string tables;
  std::string details;
  // Two findings in one table and one in another give two names in the heading list but three
  // detail lines.
  auto add = [&](const std::string& table, const std::string& text) {
    if (tables.find(table) == std::string::npos) tables += (tables.empty() ? "" : ", ") + table;
    details += "\r\n" + text;
  };
  for (const data::TableFinding& f : findings) add(f.table, f.text);
  for (const vxr::BatchNote& n : unreached) add(n.label, n.label + ": " + n.text);
  // Flushed first, so that the location and failure queried next reflect the attempt to write
  // these findings.
  errlog::FlushErrorLog();
  const std::string log = platform::Utf8FromPath(errlog::ErrorLogLocation());
  const std::string logFailure = errlog::ErrorLogFailure();
  // A log failure takes precedence and gives its reason; with no failure and no log location
  // nothing is added; otherwise the log's path is named.
  const std::string where = !logFailure.empty()
                                ? "\r\n\r\nThe error log does not hold them: " + logFailure + "."
                            : log.empty() ? std::string()
                                          : "\r\n\r\nThe error log " + log + " holds the same.";
  Seams().MessageBox(nullptr, QCoreApplication::applicationName().toStdString(),
                     "Damaged tables in the database: " + tables +
                         ".\r\nThe program shows and exports what can still be read; data sets may be "
                         "missing or incomplete.\r\n" +
                         details + where,
                     MessageIcon::Warning);
}

// Installs the data-set handler before filtering, so that a scroll caused by the filter already
// reaches DataSetSelected. Setting it again on each engine change merely replaces it with an equal
// one.
void TFRM_Velmora::EngineSelected() {
  data::TTable& mean = *dm_.TBL_Mean;
  mean.AfterScroll = [this](data::TTable&) {
    DBGrid_DataSetList->SyncFromTable();
    DataSetSelected();
  };
  vxr::FilterDataSetsToEngine(dm_);
  // Refreshes the grid whether or not the filter made the table scroll.
  DBGrid_DataSetList->SyncFromTable();
}

// Last link of the chain. The path box is cleared because its file belongs to an earlier export,
// and the data set is selected before its date is read for the label.
void TFRM_Velmora::DataSetSelected() {
  editFilepath->clear();
  vxr::SelectDataSet(dm_);
  lblDataset->setText(QString::fromStdString("Selected dataset: " + GetSelectedDate()));
  // A new text brings no resize event, so ApplyAnchors would not adjust the label now.
  lblDataset->adjustSize();
  // A hidden curves window is left alone; BTN_CurvesClick redraws it before showing it again.
  if (curves_ != nullptr && curves_->isVisible()) curves_->Redraw();
}

// The curves window is created on first use and then kept. As a child of this window it is deleted
// with it.
void TFRM_Velmora::BTN_CurvesClick() {
  if (curves_ == nullptr) curves_ = new CurvesWindow(dm_, this);
  curves_->Redraw();
  curves_->show();
  curves_->raise();
  curves_->activateWindow();
}

std::string TFRM_Velmora::GetSelectedDate() const { return vxr::GetSelectedDate(dm_); }
std::string TFRM_Velmora::GetFilename() const { return vxr::GetFilename(dm_); }
std::string TFRM_Velmora::GetCylinderRPM() { return vxr::GetCylinderRPM(dm_); }
std::vector<std::string> TFRM_Velmora::GetCylinderRaw(bool filter) {
  return vxr::GetCylinderRaw(dm_, filter);
}

// Returns nothing when the operator cancels. Callers only test the result and then read
// FLastExportDir, which a cancel leaves at the previous folder, or at the default one if none was
// chosen yet.
std::optional<std::string> TFRM_Velmora::AskExportFolder() {
  if (FLastExportDir.empty()) FLastExportDir = DefaultExportFolder();
  FolderDialogRequest request;
  request.Title = "Select Directory for Export";
  request.OkButtonLabel = "OK";
  request.DefaultFolder = FLastExportDir;
  request.FileName = FLastExportDir;
  std::optional<std::string> chosen = Seams().PickFolder(this, request);
  if (chosen) FLastExportDir = *chosen;
  return chosen;
}

void TFRM_Velmora::BTN_OKClick() {
  const std::vector<int> rows = DBGrid_DataSetList->selectedRows();
  // With one row or none, the export uses the current records of the data module, not the row
  // list.
  if (rows.size() > 1) {
    ExportSeveral(rows);
    return;
  }
  if (!AskExportFolder()) return;
  // The path is shown before the export starts, so both handlers below have to clear it again on
  // failure.
  const std::string path = platform::JoinPath(FLastExportDir, GetFilename());
  editFilepath->setText(QString::fromStdString(path));
  try {
    vxr::ExportDataSet(dm_, FLastExportDir);
  } catch (const vxr::ExportError& e) {
    // No file was written: the path box must not claim one.
    editFilepath->clear();
    Seams().ErrorBox(e.what());
  } catch (...) {
    // Errors other than ExportError also clear the box, then go on to the RunHandler around the
    // click.
    editFilepath->clear();
    throw;
  }
}

namespace {

// Holds back the tables' after-scroll notifications while a batch moves through the data sets:
// the window shows the selection the person made, not each data set being written.
class HeldNotifications {
 public:
  explicit HeldNotifications(data::TDM& dm)
      : dm_(dm),
        engines_(std::move(dm.TBL_Engines->AfterScroll)),
        mean_(std::move(dm.TBL_Mean->AfterScroll)) {
    // A moved-from std::function may still hold something, so the empty state is set explicitly.
    dm_.TBL_Engines->AfterScroll = nullptr;
    dm_.TBL_Mean->AfterScroll = nullptr;
  }
  // A second copy would restore the handlers twice, the later one overwriting the first.
  HeldNotifications(const HeldNotifications&) = delete;
  HeldNotifications& operator=(const HeldNotifications&) = delete;
  // Puts the handlers back on every way out, also when the batch throws. Restoring them calls
  // neither, so the window is not refreshed by it.
  ~HeldNotifications() {
    dm_.TBL_Engines->AfterScroll = std::move(engines_);
    dm_.TBL_Mean->AfterScroll = std::move(mean_);
  }

 private:
  data::TDM& dm_;
  std::function<void(data::TTable&)> engines_;
  std::function<void(data::TTable&)> mean_;
};

}  // namespace

// Exports the selected rows of the current engine into one folder, with a progress window that can
// cancel, and ends with one summary message. The folder is checked before the first data set is
// touched.
void TFRM_Velmora::ExportSeveral(const std::vector<int>& rows) {
  if (!AskExportFolder()) return;
  vxr::CheckExportFolder(
      platform::PathFromUtf8(FLastExportDir),
      platform::PathFromUtf8(platform::NativePath(data::GetAliasPath(dm_.tableStorage(), "PMX"))));
  std::vector<vxr::BatchItem> items;
  // All rows belong to the engine that is current now, since the grid is filtered to it. Engine
  // record 2 with rows 3 and 5 gives the items {2, 3} and {2, 5}.
  const int engine = dm_.TBL_Engines->RecNo();
  for (const int row : rows) items.push_back({engine, row});

  QProgressDialog progress(QStringLiteral("Exporting %1 data sets...").arg(items.size()),
                           QStringLiteral("Cancel"), 0, static_cast<int>(items.size()), this);
  progress.setWindowTitle(QStringLiteral("Export"));
  // The batch processes events while it runs; without this, clicks in the main window could change
  // the selection or start another export midway.
  progress.setWindowModality(Qt::ApplicationModal);
  // Shows the progress window at once instead of after Qt's default delay.
  progress.setMinimumDuration(0);
  progress.setValue(0);
  vxr::BatchProgress hooks;
  hooks.carryOn = [&progress](std::size_t done, std::size_t) {
    progress.setValue(static_cast<int>(done));
    // Lets a click on Cancel be handled before wasCanceled is read below; returning false asks the
    // batch to stop.
    QCoreApplication::processEvents();
    return !progress.wasCanceled();
  };
  vxr::BatchSummary summary;
  // The counter covers the whole program run, so only its growth from here on concerns this
  // export.
  const std::uint64_t lostBefore = errlog::ErrorReportsLost();
  {
    // The object needs a name: an unnamed one would be destroyed at once and hold nothing. The
    // enclosing block ends the hold as soon as the batch returns.
    const HeldNotifications held(dm_);
    summary = vxr::ExportBatch(dm_, platform::PathFromUtf8(FLastExportDir), items, hooks);
  }
  progress.close();
  errlog::FlushErrorLog();
  // Capped at this export's own reports, as others may have been lost meanwhile. A counter going
  // from 2 to 7 with 3 reports made gives min(5, 3) = 3.
  const std::uint64_t lost = std::min(errlog::ErrorReportsLost() - lostBefore, summary.reports);

  // Of several files only the last one written is shown.
  if (summary.written.empty())
    editFilepath->clear();
  else
    editFilepath->setText(QString::fromStdString(platform::Utf8FromPath(summary.written.back())));
  std::string text = "Written: " + std::to_string(summary.written.size()) + " of " +
                     std::to_string(summary.total) + " data sets into " + FLastExportDir + ".";
  if (!summary.failures.empty()) {
    text += "\r\n\r\nNot written:";
    for (const vxr::BatchFailure& failure : summary.failures)
      text += "\r\n" + failure.label + ": " + failure.reason;
  }
  if (!summary.incomplete.empty()) {
    text += "\r\n\r\nMay be incomplete (written as far as the records go):";
    for (const vxr::BatchNote& note : summary.incomplete) text += "\r\n" + note.label + ": " + note.text;
  }
  // With 10 data sets in total and 4 done, the message says that 6 were not exported.
  if (summary.done < summary.total)
    text += "\r\n\r\nCancelled: " + std::to_string(summary.total - summary.done) + " data sets not exported.";
  // The wording follows the numbers: 1 of 1 gives "the report", 3 of 3 "the 3 reports", and 2 of 5
  // "2 of the 5 reports".
  if (lost > 0) {
    // The reports are not where the manual says they are: say so, and why.
    const std::string count =
        lost == summary.reports
            ? (lost == 1 ? "the report" : "the " + std::to_string(lost) + " reports")
            : std::to_string(lost) + " of the " + std::to_string(summary.reports) + " reports";
    text += "\r\n\r\nThe error log did not receive " + count +
            " of this export: " + errlog::ErrorLogFailure() + ".";
  }
  // Failures outrank incomplete data sets in the choice of icon; a mere cancellation gets none.
  Seams().MessageBox(this, "Export", text,
                     !summary.failures.empty()    ? MessageIcon::Error
                     : summary.incomplete.empty() ? MessageIcon::None
                                                  : MessageIcon::Warning);
}

// Returns true and clears CallHelp once the request is dealt with, also when only the missing-file
// message was shown. For another context both the flag and the screen stay untouched.
bool TFRM_Velmora::FormHelp(std::uint16_t, std::intptr_t Data, bool& CallHelp) {
  if (Data != kHelpContext) return false;
  std::error_code ec;
  // With the error code, an unreadable path counts as a missing file instead of throwing.
  if (std::filesystem::is_regular_file(kManualFileName, ec)) {
    Seams().ShellOpen(this, platform::Utf8FromPath(std::filesystem::absolute(kManualFileName, ec)));
  } else {
    Seams().MessageBox(nullptr, kDesignCaption,
                       std::string("Missing help file:\r\n'") + kManualFileName +
                           "'\r\n\r\nPlease download it from " + PMX_MAKER_URL + ".",
                       MessageIcon::Error);
  }
  CallHelp = false;
  return true;
}

void TFRM_Velmora::editFilepathDblClick() {
  // The folder is empty until an export dialog has been opened, and it may have been removed
  // since; in both cases the double-click does nothing.
  if (!FLastExportDir.empty() && data::FolderExists(FLastExportDir)) Seams().ShellOpen(this, FLastExportDir);
}

}  // namespace pmx::app
