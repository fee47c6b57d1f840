// The main window driven offscreen: layout, fonts and texts, the selection chain with keyboard
// and mouse, export into a scripted folder (compared with a hand-derived reference file), cancel,
// failed exports, help, the export-folder shortcut, the missing alias and a failing FormCreate.
#include "app/velmora_form.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#endif
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "app/db_grid.h"
#include "app/seams.h"
#include "data/data_module.h"
#include "data/memory_storage.h"
#include "errlog/basecom_interface.h"
#include "errlog/log_file.h"
#include "runtime/format_settings.h"
#include "tests/app/scripted_seams.h"
#include "tests/export/fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_scopes.h"

namespace fs = std::filesystem;
using pmx::app::TFRM_Velmora;
using pmx::data::Cell;
using pmx::testsupport::ReadFile;

namespace {

// The export tests' two-stroke fixture, plus an engine whose type name holds a quote and that has
// no data sets.
void BuildDatabase(pmx::data::MemoryDatabase& db, const fs::path& aliasDir) {
  // Rows of MeanData.DB are addressed by storage order, not by the order shown in the grid: row 0
  // is data set 102, row 1 is 101 and row 2 is 201, which belongs to engine 2. The Set calls here
  // and in the tests' own builders depend on this numbering.
  pmx::testfixtures::TwoStrokeDatabase(db);
  // Engine 3 gets no MeanData.DB row, so selecting it leaves an empty data-set list and leads the
  // selection chain into its "no record" case. The quote in the type name tests how the filter
  // text is built.
  db.table("Engines.DB").AddRow({{"IDNumber", 3}, {"Name", "Spare"}, {"EngineType", "O'Brien"}});
  db.table("EngineTypes.DB").AddRow({{"Name", "O'Brien"}, {"Stroke", 4}});
  // The three numbers exercise the display rounding: 80.04 is shown as 80.0, 95.25 as 95.3 and
  // 11999.6 as 12000 kW. As 95.25 is exact in binary, it is a true tie and shows that ties go up;
  // rounding to even would give 95.2.
  db.table("MeanData.DB").Set(0, "MeanRPM", 80.04);
  db.table("MeanData.DB").Set(1, "MeanRPM", 95.25);
  db.table("MeanData.DB").Set(1, "MeanPindACC", 11999.6);
  // The window derives its default export folder from this path, so the alias has to point into
  // the test's temporary folder.
  db.SetAlias("PMX", {"PATH=" + aliasDir.string()});
}

}  // namespace

// Drives a real window over an in-memory database, with dialogs and error reports recorded instead
// of shown. Each test calls Start for its own database, data module and window, while the seams
// object, the regional settings and the report recorder are set up once and last for the whole
// class.
class VelmoraFormTest : public QObject {
  Q_OBJECT

 private:
  // Declared first and so destroyed last, after the members that may still refer to paths inside
  // it.
  pmx::testsupport::TempDir temp_{"pmx-app-test"};
  fs::path dir_ = temp_.path();
  fs::path db_dir_;
  // Numbers the database folders, so that the VelmoraExport folder of one test cannot be mistaken
  // for that of the next. CancelOnTheFirstExport, for one, needs it to be empty.
  int starts_ = 0;
  fs::path savedCwd_;
  // Both are optional so that initTestCase can create them at a chosen moment and cleanupTestCase
  // can end them in the reverse order, ahead of the fixture object's own destruction.
  std::optional<pmx::testing::RegionalSettings> regional_;
  std::optional<pmx::testing::RecordedReports> reports_;
  std::unique_ptr<pmx::data::MemoryDatabase> db_;
  std::unique_ptr<pmx::data::TDM> dm_;
  std::unique_ptr<TFRM_Velmora> form_;
  // SetSeams is given the address of this member once, in initTestCase. It may be assigned to
  // between tests, but has to stay the same object.
  pmx::testing::ScriptedSeams seams_;

  // A fresh database, data module and window (FormCreate run, window shown).
  using Builder = std::function<void(pmx::data::MemoryDatabase&, const fs::path&)>;
  // With runFormCreate false the window is built and shown but FormCreate is left to the test,
  // which can first damage the database, as the missing alias and dropped table tests do. The
  // build callback puts in the content before the data module exists, so FormCreate already finds
  // it.
  void Start(bool runFormCreate = true, const Builder& build = BuildDatabase) {
    // The window holds a reference to the data module, and the data module one to the database's
    // storage, so the old ones go in that order. Replacing db_ first would leave the old data
    // module pointing at a destroyed database.
    form_.reset();
    dm_.reset();
    db_ = std::make_unique<pmx::data::MemoryDatabase>();
    // The counter is raised before use, so the first folder is "db1". The builder receives the
    // path before the folder exists, which is enough for writing the alias; the folder itself is
    // made before FormCreate puts the export folder in it.
    db_dir_ = dir_ / ("db" + std::to_string(++starts_));
    build(*db_, db_dir_);
    fs::create_directories(db_dir_);
    dm_ = std::make_unique<pmx::data::TDM>(db_->storage());
    form_ = std::make_unique<TFRM_Velmora>(*dm_);
    if (runFormCreate) form_->FormCreate();
    form_->show();
    // Showing and activating a window finish through the event loop. Without both waits the first
    // key press or setFocus of a test could come before the window is active and be lost.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }

  void ClickRow(pmx::app::TDBGrid* grid, int row) {
    // visualRect answers in viewport coordinates, so the click has to go to the viewport; sent to
    // the grid itself, it would be off by the header and frame. Column 0 stands for the whole row.
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  }

  QString CellText(pmx::app::TDBGrid* grid, int row, int column) {
    // Reads the display text through the model, so the result is the formatted string ("95.3") and
    // not the stored number (95.25), and does not depend on what is scrolled into view.
    return grid->model()->index(row, column).data().toString();
  }

 private slots:
  void initTestCase() {
    // The help tests change the working directory to place or withhold the manual. The original is
    // kept to go back to, also because some systems refuse to remove a folder that is the current
    // one.
    savedCwd_ = fs::current_path();
    // The reference files' regional settings and code page.
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    // These values show up literally in expected texts: "dd/mm/yyyy" with '/' and "hh:nn:ss" with
    // ':' give "27/01/2016 14:05:00" in the refusal to replace another engine's file. In these
    // patterns "nn" means minutes and "mm" months.
    pmx::TFormatSettings settings;
    settings.DecimalSeparator = '.';
    settings.DateSeparator = '/';
    settings.TimeSeparator = ':';
    settings.ShortDateFormat = "dd/mm/yyyy";
    settings.LongTimeFormat = "hh:nn:ss";
    regional_.emplace(settings);
    reports_.emplace();
    pmx::app::SetSeams(&seams_);
  }

  void cleanupTestCase() {
    // The window goes first, while its data, the seams and the report recorder are still there,
    // then the data module and the database. The seams pointer is cleared before the member it
    // points to is destroyed.
    form_.reset();
    dm_.reset();
    db_.reset();
    pmx::app::SetSeams(nullptr);
    reports_.reset();
    regional_.reset();
    // Also covers a help test that ended at a failed check before it could go back itself.
    fs::current_path(savedCwd_);
  }

  // Assigning a new value empties the recorded messages, errors and requests and drops unused
  // folder answers, so counts in a test start at zero. The object's address stays the one given to
  // SetSeams.
  void init() { seams_ = pmx::testing::ScriptedSeams(); }

  void LayoutTextsAndFonts() {
    Start();
    TFRM_Velmora& f = *form_;
    QCOMPARE(f.size(), QSize(829, 428));
    QCOMPARE(f.pos(), QPoint(0, 0));
    struct Place {
      QWidget* widget;
      QRect rect;
    };
    // Positions are relative to the parent widget: both grids start at (14, 18) inside their own
    // group box, while the boxes, buttons and path box are measured in the window.
    // AnchorsAndMinimumSize uses the same numbers as its starting point.
    const Place places[] = {
        {f.GroupBox1, QRect(22, 14, 223, 311)},          {f.DBGrid_EngineList, QRect(14, 18, 203, 280)},
        {f.GROUP_DataSetList, QRect(264, 14, 541, 311)}, {f.DBGrid_DataSetList, QRect(14, 18, 511, 280)},
        {f.BTN_Help, QRect(723, 334, 80, 24)},           {f.BTN_OK, QRect(22, 381, 80, 21)},
        {f.editFilepath, QRect(196, 381, 522, 21)},      {f.BitBtn1, QRect(723, 381, 80, 21)},
    };
    for (const Place& p : places) QCOMPARE(p.widget->geometry(), p.rect);
    QCOMPARE(f.lblDataset->pos(), QPoint(24, 336));
    QCOMPARE(f.lblTofile->pos(), QPoint(116, 382));

    QCOMPARE(f.GroupBox1->title(), QString("Engine:"));
    QCOMPARE(f.GROUP_DataSetList->title(), QString("Data sets:"));
    QCOMPARE(f.lblTofile->text(), QString("Exported file:"));
    QCOMPARE(f.BTN_OK->text(), QString("Export"));
    QCOMPARE(f.BTN_Help->text(), QString("&Help"));
    QCOMPARE(f.BitBtn1->text(), QString("&Close"));
    QCOMPARE(f.BTN_OK->toolTip(), QString("Open the highlighted data set"));
    QVERIFY(f.BitBtn1->toolTip().isEmpty());
    QVERIFY(f.BTN_OK->isDefault());
    QVERIFY(f.editFilepath->isReadOnly());
    // The part after the dash is the ship's name from the database. With an empty name the title
    // ends in " - ", and when FormCreate fails the version and name are missing altogether.
    QCOMPARE(f.windowTitle(), QString("PMX to Velmora Converter 1.0.0.0 - MS Example"));

    // Fonts: Tahoma 11 px for the window, the path box and Help; Arial 13 px for the rest, where
    // the fonts are missing the metric-compatible Liberation Sans. The sizes are asked for
    // everywhere; the family found only where the platform knows fonts (the offscreen platform of
    // the Windows build knows none).
    const bool fontsKnown = !QFontDatabase::families().isEmpty();
    const QStringList tahoma{"Tahoma", "Liberation Sans"};
    const QStringList arial{"Arial", "Liberation Sans"};
    // The casts give the elements one common type; from a braced list of different pointer types
    // the loop could not deduce one.
    for (QWidget* w : {static_cast<QWidget*>(&f), static_cast<QWidget*>(f.editFilepath),
                       static_cast<QWidget*>(f.BTN_Help)}) {
      QCOMPARE(w->font().pixelSize(), 11);
      QVERIFY(tahoma.contains(w->font().family()));
      // font() holds what was asked for, QFontInfo what the platform found for it. Without known
      // fonts there is no meaningful match, so the second half is skipped.
      if (!fontsKnown) continue;
      const QFontInfo info(w->font());
      QVERIFY2(tahoma.contains(info.family()), qPrintable(w->objectName() + " " + info.family()));
      QCOMPARE(info.pixelSize(), 11);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{f.GroupBox1, f.GROUP_DataSetList, f.DBGrid_EngineList,
                                                      f.DBGrid_DataSetList, f.lblDataset, f.lblTofile,
                                                      f.BTN_OK, f.BitBtn1}) {
      QCOMPARE(w->font().pixelSize(), 13);
      QVERIFY(arial.contains(w->font().family()));
      if (!fontsKnown) continue;
      const QFontInfo info(w->font());
      QVERIFY2(arial.contains(info.family()), qPrintable(w->objectName() + " " + info.family()));
      QCOMPARE(info.pixelSize(), 13);
    }

    // Tab order and the first focus.
    QWidget* expected[] = {f.DBGrid_DataSetList, f.DBGrid_EngineList, f.BTN_OK, f.BitBtn1, f.editFilepath,
                           f.BTN_Help,           f.DBGrid_DataSetList};
    // The first widget is repeated at the end of the array, so the seven entries give six steps
    // and the last one checks that the tab order closes into a ring.
    for (std::size_t i = 0; i + 1 < std::size(expected); ++i) {
      QWidget* next = expected[i]->nextInFocusChain();
      // Qt's focus chain also holds widgets that Tab does not stop at: labels and group boxes
      // without a focus policy, hidden widgets, and a grid's own inner children such as its
      // viewport. They are passed over until the next real stop.
      while (next->focusPolicy() == Qt::NoFocus || !next->isVisibleTo(&f) ||
             next->parentWidget() == expected[i])
        next = next->nextInFocusChain();
      QVERIFY2(next == expected[i + 1], qPrintable(expected[i]->objectName() + " -> " + next->objectName()));
    }

    // Data-set grid columns.
    QHeaderView* header = f.DBGrid_DataSetList->horizontalHeader();
    QVERIFY(header->isVisible());
    QVERIFY(header->sectionsMovable());
    QVERIFY(!f.DBGrid_DataSetList->verticalHeader()->isVisible());
    QVERIFY(f.DBGrid_DataSetList->showGrid());
    QVERIFY(!f.DBGrid_EngineList->horizontalHeader()->isVisible());
    QVERIFY(!f.DBGrid_EngineList->showGrid());
    const QString titles[] = {"Date", "Time", "Cylinders", "Rpm", "Power"};
    const int widths[] = {104, 69, 83, 70, 140};
    const Qt::Alignment cellAlign[] = {Qt::AlignCenter, Qt::AlignCenter, Qt::AlignCenter,
                                       Qt::AlignRight | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter};
    QAbstractItemModel* model = f.DBGrid_DataSetList->model();
    for (int c = 0; c < 5; ++c) {
      QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), titles[c]);
      QCOMPARE(model->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
               Qt::Alignment(Qt::AlignCenter));
      QCOMPARE(header->sectionSize(c), widths[c]);
      QCOMPARE(model->index(0, c).data(Qt::TextAlignmentRole).value<Qt::Alignment>(), cellAlign[c]);
    }
    // Masking with ItemIsEditable and expecting no flags shows that the cell is read-only,
    // whatever other flags the model sets.
    QCOMPARE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable, Qt::ItemFlags());
  }

  void FirstSelectionAndDisplayFormats() {
    Start();
    TFRM_Velmora& f = *form_;
    // The selection runs down a chain: the current engine sets the filters of the data-set table
    // (by number) and the engine-type table (by name), and the first data set left then sets the
    // filter of the cylinder table (by MeasureKey). Checking the filters shows that each link has
    // run.
    QCOMPARE(dm_->TBL_Mean->Filter(), std::string("EngineNo = 1"));
    QVERIFY(dm_->TBL_Mean->Filtered());
    QCOMPARE(dm_->TBL_EngineTypes->Filter(), std::string("Name = 'TWO-6S50'"));
    QCOMPARE(dm_->TBL_EngineTypesName->AsString(), std::string("TWO-6S50"));
    // "DateTimeSort" puts 27 January before 1 February: data set 101 comes first.
    QCOMPARE(dm_->TBL_Measure->Filter(), std::string("MeasureKey = 101"));
    QCOMPARE(dm_->TBL_Measure->RecordCount(), 3);
    // The data set's name is built as ddmmyy_hhnn: 27 January 2016, 14:05 becomes 270116_1405. The
    // same text later forms part of the export file's name.
    QCOMPARE(f.lblDataset->text(), QString("Selected dataset: 270116_1405"));
    QVERIFY(f.editFilepath->text().isEmpty());

    QCOMPARE(f.DBGrid_EngineList->model()->rowCount(), 3);
    QCOMPARE(CellText(f.DBGrid_EngineList, 0, 0), QString("MainEngine1"));
    QCOMPARE(CellText(f.DBGrid_EngineList, 2, 0), QString("Spare"));
    QCOMPARE(f.DBGrid_EngineList->currentIndex().row(), 0);
    // The two rows are engine 1's data sets 101 and 102; the third one, 201, is held back by the
    // EngineNo filter.
    QCOMPARE(f.DBGrid_DataSetList->model()->rowCount(), 2);
    QCOMPARE(f.DBGrid_DataSetList->currentIndex().row(), 0);
    // These rows follow the sorted order, so row0 is stored row 1 (95.25 and 11999.6) and row1 is
    // stored row 0 (80.04). A data set without a power to show gives an empty cell, with no unit
    // standing alone.
    const QString row0[] = {"27 Jan 2016", "14:05", "1-3", "95.3", "12000 kW"};
    const QString row1[] = {"01 Feb 2016", "09:00", "1-3", "80.0", ""};
    for (int c = 0; c < 5; ++c) {
      QCOMPARE(CellText(f.DBGrid_DataSetList, 0, c), row0[c]);
      QCOMPARE(CellText(f.DBGrid_DataSetList, 1, c), row1[c]);
    }
    // Month abbreviations come from the regional settings.
    pmx::FormatSettings().ShortMonthNames[0] = "Jän";
    QCOMPARE(CellText(f.DBGrid_DataSetList, 0, 0), QString("27 Jän 2016"));
    pmx::FormatSettings().ShortMonthNames[0] = "Jan";
    // The selected row stays highlighted without the focus.
    const QPalette p = f.DBGrid_DataSetList->palette();
    QCOMPARE(p.color(QPalette::Inactive, QPalette::Highlight),
             p.color(QPalette::Active, QPalette::Highlight));
  }

  void KeyboardAndMouseMoveTheSelection() {
    Start();
    TFRM_Velmora& f = *form_;
    f.DBGrid_DataSetList->setFocus();
    // One key press has to carry through the whole chain: the data-set table moves to 102, the
    // cylinder filter follows it, and the label is rebuilt from the new date and time.
    QTest::keyClick(f.DBGrid_DataSetList, Qt::Key_Down);
    QCOMPARE(dm_->TBL_MeanMeasureKey->AsInteger(), 102);
    QCOMPARE(dm_->TBL_Measure->Filter(), std::string("MeasureKey = 102"));
    QCOMPARE(f.lblDataset->text(), QString("Selected dataset: 010216_0900"));
    QTest::keyClick(f.DBGrid_DataSetList, Qt::Key_Up);
    QCOMPARE(dm_->TBL_MeanMeasureKey->AsInteger(), 101);

    // The engine whose type name holds a quote, and which has no data sets.
    ClickRow(f.DBGrid_EngineList, 2);
    QCOMPARE(dm_->TBL_EnginesName->AsString(), std::string("Spare"));
    QCOMPARE(dm_->TBL_Mean->Filter(), std::string("EngineNo = 3"));
    QCOMPARE(f.DBGrid_DataSetList->model()->rowCount(), 0);
    // A quote inside a filter string is written twice, so O'Brien becomes 'O''Brien'. The record
    // count of 1 on the next line shows that the filter also reads back correctly and finds the
    // type.
    QCOMPARE(dm_->TBL_EngineTypes->Filter(), std::string("Name = 'O''Brien'"));
    QCOMPARE(dm_->TBL_EngineTypes->RecordCount(), 1);
    // With no data set current, the key reads as 0 and the date and time as zero. Day zero of the
    // TDateTime count is 30 December 1899, hence 301299_0000 in the label.
    QCOMPARE(dm_->TBL_Measure->Filter(), std::string("MeasureKey = 0"));
    QCOMPARE(f.lblDataset->text(), QString("Selected dataset: 301299_0000"));

    f.DBGrid_EngineList->setFocus();
    // Up from row 2 lands on engine 2, whose single data set 201 becomes current without a click
    // in the second grid.
    QTest::keyClick(f.DBGrid_EngineList, Qt::Key_Up);
    QCOMPARE(dm_->TBL_Mean->Filter(), std::string("EngineNo = 2"));
    QCOMPARE(dm_->TBL_Measure->Filter(), std::string("MeasureKey = 201"));
    QCOMPARE(f.lblDataset->text(), QString("Selected dataset: 010115_0800"));
    QCOMPARE(f.DBGrid_DataSetList->model()->rowCount(), 1);
    QCOMPARE(CellText(f.DBGrid_DataSetList, 0, 0), QString("01 Jan 2015"));

    // Going back to engine 1 makes its first data set current again, so the click on row 1 is a
    // real move, from 101 to 102.
    ClickRow(f.DBGrid_EngineList, 0);
    ClickRow(f.DBGrid_DataSetList, 1);
    QCOMPARE(dm_->TBL_MeanMeasureKey->AsInteger(), 102);
    QCOMPARE(f.DBGrid_DataSetList->currentIndex().row(), 1);
    QVERIFY(seams_.errors.empty());
  }

  void AnErrorInASelectionHandlerIsShownAndTheWindowGoesOn() {
    Start();
    TFRM_Velmora& f = *form_;
    dm_->TBL_Measure->Close();  // DataSetSelected's move to the first cylinder record now fails
    f.DBGrid_DataSetList->setFocus();
    QTest::keyClick(f.DBGrid_DataSetList, Qt::Key_Down);
    QCOMPARE(seams_.errors.size(), std::size_t{1});
    QVERIFY2(seams_.errors[0].find("MeasData.DB") != std::string::npos, seams_.errors[0].c_str());
    QCOMPARE(dm_->TBL_MeanMeasureKey->AsInteger(), 102);                       // the move itself happened
    QCOMPARE(f.lblDataset->text(), QString("Selected dataset: 270116_1405"));  // the handler stopped early

    // Once the table is open again the next move works without a restart. The error count staying
    // at 1 shows that the earlier failure left nothing behind, and the last key press repeats the
    // very move that failed.
    dm_->TBL_Measure->Open();
    QTest::keyClick(f.DBGrid_DataSetList, Qt::Key_Up);
    QCOMPARE(seams_.errors.size(), std::size_t{1});
    QCOMPARE(dm_->TBL_Measure->Filter(), std::string("MeasureKey = 101"));
    QCOMPARE(f.lblDataset->text(), QString("Selected dataset: 270116_1405"));
    QTest::keyClick(f.DBGrid_DataSetList, Qt::Key_Down);
    QCOMPARE(f.lblDataset->text(), QString("Selected dataset: 010216_0900"));
  }

  void ExportWithEnterMatchesTheReferenceFile() {
    Start();
    QVERIFY(seams_.messages.empty());  // a sound database: no box at start
    TFRM_Velmora& f = *form_;
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    // Answers are used up in order, one for each folder dialog. This single one serves the Enter
    // export; the later click on the button finds the list empty, which counts as Cancel.
    seams_.folderAnswers.push_back(out.string());
    f.DBGrid_DataSetList->setFocus();
    QTest::keyClick(f.DBGrid_DataSetList, Qt::Key_Return);

    QCOMPARE(seams_.folderRequests.size(), std::size_t{1});
    const pmx::app::FolderDialogRequest& request = seams_.folderRequests[0];
    // No export has been made yet, so the dialog is expected to start in VelmoraExport below the
    // alias's folder, both as folder and as proposed name.
    const std::string defaultFolder = (db_dir_ / "VelmoraExport").string();
    QCOMPARE(request.Title, std::string("Select Directory for Export"));
    QCOMPARE(request.OkButtonLabel, std::string("OK"));
    QCOMPARE(request.DefaultFolder, defaultFolder);
    QCOMPARE(request.FileName, defaultFolder);
    QVERIFY(request.PickFolders && request.ForceFileSystem && request.PathMustExist);
    QVERIFY(fs::is_directory(defaultFolder));  // made by FormCreate

    const fs::path file = out / "MainEngine1_270116_1405.VXR";
    QCOMPARE(f.editFilepath->text(), QString::fromStdString(file.string()));
    QCOMPARE(f.lastExportDir(), out.string());
    QVERIFY(seams_.errors.empty());
    // The whole content is compared, so a changed line break, number format or date format also
    // fails here. The expected file rests on the regional settings made in initTestCase.
    QCOMPARE(ReadFile(file), ReadFile(fs::path(PMX_GOLDEN_DIR) / "two_stroke.vxr"));

    // The next export opens in the folder chosen last; cancelling it changes nothing.
    QTest::mouseClick(f.BTN_OK, Qt::LeftButton);
    QCOMPARE(seams_.folderRequests.size(), std::size_t{2});
    QCOMPARE(seams_.folderRequests[1].DefaultFolder, out.string());
    QCOMPARE(f.editFilepath->text(), QString::fromStdString(file.string()));

    // Clicking the data set already selected keeps the path; another data set empties it.
    ClickRow(f.DBGrid_DataSetList, 0);
    QCOMPARE(f.editFilepath->text(), QString::fromStdString(file.string()));
    ClickRow(f.DBGrid_DataSetList, 1);
    QVERIFY(f.editFilepath->text().isEmpty());
    QCOMPARE(fs::directory_iterator(out)->path(), file);  // nothing else was written there
  }

  // Damaged tables that still open: one warning box after start naming them and what was found,
  // each finding in the error log; then the window works as usual and says nothing more.
  void DamagedTablesAreNamedInOneWarningBox() {
    using Kind = pmx::data::TableFinding::Kind;
    // The findings are attached while the database is built, because FormCreate is what collects
    // and shows them; added after Start they would come too late for the box.
    Start(true, [](pmx::data::MemoryDatabase& db, const fs::path& aliasDir) {
      BuildDatabase(db, aliasDir);
      db.table("MeanData.DB")
          .AddFinding({Kind::RecordCount, "", "MeanData.DB",
                       "MeanData.DB: the header counts 5 records, the data blocks hold 3", 5, 3})
          .AddFinding({Kind::Index, "", "MeanData.XG0", "MeanData.XG0: the index could not be used", 0, 0});
      db.table("MeasData.DB")
          .AddFinding({Kind::BlockChain, "", "MeasData.DB",
                       "MeasData.DB: the header counts 4 data blocks in use, the chain from block 1 holds 3",
                       4, 3});
    });
    // Three findings in two tables still make one box. MeanData.DB has two of them but is named
    // once in the first line, while the lines below give every finding in table order.
    QCOMPARE(seams_.messages.size(), std::size_t{1});
    const pmx::testing::ScriptedSeams::Message& box = seams_.messages[0];
    QVERIFY(box.icon == pmx::app::MessageIcon::Warning);
    QCOMPARE(
        box.text,
        std::string("Damaged tables in the database: MeanData.DB, MeasData.DB.\r\n"
                    "The program shows and exports what can still be read; data sets may be missing or "
                    "incomplete.\r\n\r\n"
                    "MeanData.DB: the header counts 5 records, the data blocks hold 3\r\n"
                    "MeanData.XG0: the index could not be used\r\n"
                    "MeasData.DB: the header counts 4 data blocks in use, the chain from block 1 holds 3"));
    QVERIFY(seams_.errors.empty());
    std::vector<std::string> logged;
    // The recorder belongs to the whole class and is not emptied between tests, so other parts'
    // reports are filtered out by tag. The exact comparison needs earlier tests to have left no
    // report with this tag; a new test that does so belongs after this one.
    for (const pmx::errlog::ErrorReport& r : reports_->reports()) {
      if (r.unitTag == "DataModule") logged.push_back(r.message + " | " + r.vars2[0].str());
    }
    QCOMPARE(logged,
             (std::vector<std::string>{
                 "MeanData.DB: the header counts 5 records, the data blocks hold 3 | MeanData.DB",
                 "MeanData.XG0: the index could not be used | MeanData.XG0",
                 "MeasData.DB: the header counts 4 data blocks in use, the chain from block 1 holds 3 | "
                 "MeasData.DB"}));

    // As usual: another data set, an export; no second box.
    TFRM_Velmora& f = *form_;
    // Moves to data set 102, so the file expected below carries 010216_0900 rather than the name
    // of the first selection.
    ClickRow(f.DBGrid_DataSetList, 1);
    const fs::path out = dir_ / "out-damaged";
    fs::create_directories(out);
    seams_.folderAnswers.push_back(out.string());
    QTest::mouseClick(f.BTN_OK, Qt::LeftButton);
    QVERIFY(fs::is_regular_file(out / "MainEngine1_010216_0900.VXR"));
    QCOMPARE(seams_.messages.size(), std::size_t{1});
    QVERIFY(seams_.errors.empty());
  }

  // An error log that cannot be written: the warning box does not say it holds the findings, but
  // that it does not, and why.
  void DamagedTablesWithAnUnwritableLogSayTheLogDoesNotHoldThem() {
    // A log path that is a folder cannot be opened for writing even by a privileged user, which
    // makes it a more dependable failure than taking away permissions.
    const fs::path folder = dir_ / "log-is-a-folder";
    fs::create_directories(folder);
    // Takes the place of the class's recorder while this test runs, so the findings go to a log
    // that fails for real and the box has to report it.
    const pmx::errlog::ScopedErrorSink log(std::make_shared<pmx::errlog::FileErrorLog>(folder));
    Start(true, [](pmx::data::MemoryDatabase& db, const fs::path& aliasDir) {
      BuildDatabase(db, aliasDir);
      db.table("MeanData.DB")
          .AddFinding({pmx::data::TableFinding::Kind::Index, "", "MeanData.XG0",
                       "MeanData.XG0: the index could not be used", 0, 0});
    });
    QCOMPARE(seams_.messages.size(), std::size_t{1});
    const std::string& text = seams_.messages[0].text;
#ifdef _WIN32
    // Windows opens no folder as a file: access to it is denied.
    const std::string reason = pmx::platform::SystemErrorText(ERROR_ACCESS_DENIED);
#else
    const std::string reason = "Is a directory";
#endif
    const std::string tail =
        "\r\n\r\nThe error log does not hold them: cannot write " + folder.string() + ": " + reason + ".";
    // The size is compared first because the subtraction is unsigned: for a text shorter than the
    // tail it would wrap to a huge position and substr would throw, instead of the check failing
    // with the text shown.
    QVERIFY2(text.size() > tail.size() && text.substr(text.size() - tail.size()) == tail, text.c_str());
    QVERIFY(text.find("holds the same") == std::string::npos);
    form_.reset();  // before its sink goes
  }

  // Data sets whose engine is not in the engine table cannot be selected: the same one box says so.
  void DataSetsOfNoEngineAreToldInTheWarningBox() {
    Start(true, [](pmx::data::MemoryDatabase& db, const fs::path& aliasDir) {
      BuildDatabase(db, aliasDir);
      // The engines are numbered 1 to 3, so 9 matches none. The tables themselves are readable;
      // the finding comes from comparing the two, and it names both the stray number and the data
      // set that carries it.
      db.table("MeanData.DB").Set(2, "EngineNo", 9);  // data set 201
    });
    QCOMPARE(seams_.messages.size(), std::size_t{1});
    QVERIFY(seams_.messages[0].icon == pmx::app::MessageIcon::Warning);
    QCOMPARE(seams_.messages[0].text,
             std::string("Damaged tables in the database: MeanData.DB.\r\n"
                         "The program shows and exports what can still be read; data sets may be missing or "
                         "incomplete.\r\n\r\n"
                         "MeanData.DB: 1 data set with EngineNo 9, which no engine has (MeasureKey 201)"));
    QCOMPARE(form_->lblDataset->text(), QString("Selected dataset: 270116_1405"));  // as usual
  }

  // Several data sets exported at once: the summary box lists those whose records look incomplete.
  void SeveralDataSetsNameTheIncompleteOnes() {
    Start(true, [](pmx::data::MemoryDatabase& db, const fs::path& aliasDir) {
      BuildDatabase(db, aliasDir);
      // Row 1 is data set 101. Its mean record now claims 6 cylinders while MeasData.DB still
      // holds 3 records for it, and this mismatch is what the summary reports; data set 102 is
      // left as it was.
      db.table("MeanData.DB").Set(1, "Cylinders", "6");  // data set 101 has three cylinder records
    });
    TFRM_Velmora& f = *form_;
    ClickRow(f.DBGrid_DataSetList, 0);
    const QRect second = f.DBGrid_DataSetList->visualRect(f.DBGrid_DataSetList->model()->index(1, 0));
    // Control adds row 1 to the selection made by the plain click before it. Without the modifier
    // the second click would replace the first and a single data set would be exported.
    QTest::mouseClick(f.DBGrid_DataSetList->viewport(), Qt::LeftButton, Qt::ControlModifier, second.center());
    QCOMPARE(f.DBGrid_DataSetList->selectedRows(), (std::vector<int>{0, 1}));
    const fs::path out = dir_ / "out-several";
    fs::create_directories(out);
    seams_.folderAnswers.push_back(out.string());
    QTest::mouseClick(f.BTN_OK, Qt::LeftButton);
    QCOMPARE(seams_.messages.size(), std::size_t{1});
    // An incomplete data set still counts as written: the total is 2 of 2 and the doubt about 101
    // is added below it, which also turns the icon into a warning.
    QCOMPARE(seams_.messages[0].text, "Written: 2 of 2 data sets into " + out.string() +
                                          ".\r\n\r\nMay be incomplete (written as far as the records go):\r\n"
                                          "engine 1 \"MainEngine1\" data set 101: 3 cylinder records in "
                                          "MeasData.DB for 6 cylinders");
    QVERIFY(seams_.messages[0].icon == pmx::app::MessageIcon::Warning);
  }

  void CancelOnTheFirstExport() {
    Start();
    TFRM_Velmora& f = *form_;
    // No folder answer was scripted, so the dialog returns Cancel. The default folder remains as
    // the last export folder, no path is shown and nothing is written.
    QTest::mouseClick(f.BTN_OK, Qt::LeftButton);
    QCOMPARE(seams_.folderRequests.size(), std::size_t{1});
    QCOMPARE(f.lastExportDir(), (db_dir_ / "VelmoraExport").string());
    QVERIFY(f.editFilepath->text().isEmpty());
    QVERIFY(fs::is_empty(db_dir_ / "VelmoraExport"));
    // The shortcut now opens the default folder.
    QTest::mouseDClick(f.editFilepath, Qt::LeftButton);
    QCOMPARE(seams_.opened, std::vector<std::string>{(db_dir_ / "VelmoraExport").string()});
  }

  void FailedExportsSayWhereAndWhyAndLeaveNothing() {
    Start();
    TFRM_Velmora& f = *form_;
    // A folder that is gone by the time the file is written.
    const fs::path gone = dir_ / "gone";
    // The scripted answer is returned as it stands, with no check that the folder exists, so the
    // failure happens when the file is written. The export must report the full path and must not
    // create the folder.
    seams_.folderAnswers.push_back(gone.string());
    QTest::mouseClick(f.BTN_OK, Qt::LeftButton);
    QCOMPARE(seams_.errors.size(), std::size_t{1});
    const std::string path = (gone / "MainEngine1_270116_1405.VXR").string();
    QVERIFY2(seams_.errors[0].find(path) != std::string::npos, seams_.errors[0].c_str());
    QVERIFY(f.editFilepath->text().isEmpty());
    QVERIFY(!fs::exists(gone));

    // A folder that is a file: nothing can be created in it.
    const fs::path plain = dir_ / "plain-file";
    std::ofstream(plain) << "x";
    seams_.folderAnswers.push_back(plain.string());
    QTest::mouseClick(f.BTN_OK, Qt::LeftButton);
    QCOMPARE(seams_.errors.size(), std::size_t{2});
    QVERIFY(seams_.errors[1].find(plain.string()) != std::string::npos);
    QCOMPARE(ReadFile(plain), std::string("x"));

    // A curve line that is not a number ends the export: the box names the file and the reason.
    const fs::path out = dir_ / "out-bad-curve";
    fs::create_directories(out);
    db_->table("MeasData.DB")
        .Set(pmx::testfixtures::MeasureRow(*db_, 101, 2), "CylinderRAWFilter",
             Cell("10\r\n\x0B.65\r\n30\r\n"));
    seams_.folderAnswers.push_back(out.string());
    QTest::mouseClick(f.BTN_OK, Qt::LeftButton);
    QCOMPARE(seams_.errors.size(), std::size_t{3});
    QVERIFY2(seams_.errors[2].find((out / "MainEngine1_270116_1405.VXR").string()) != std::string::npos,
             seams_.errors[2].c_str());
    // ... and where: table, data set, cylinder, memo field and line, the value escaped.
    QVERIFY2(
        seams_.errors[2].find("MeasData.DB, engine \"MainEngine1\" data set 270116_1405, cylinder 2, "
                              "CylinderRAWFilter line 2: '\\x0B.65' is not a valid floating point value") !=
            std::string::npos,
        seams_.errors[2].c_str());
    QVERIFY(f.editFilepath->text().isEmpty());
    // The export fails part of the way through its data, at cylinder 2, yet the folder is empty:
    // neither a half-written file nor a temporary one may remain.
    QVERIFY(fs::is_empty(out));
  }

  // Engines "A/B" and "AB" with data sets at the same date and time share a file name: exporting
  // the second after the first is refused in a box naming both, and the first one's file stays.
  void AFileOfAnotherEngineIsNotReplaced() {
    Start(true, [](pmx::data::MemoryDatabase& db, const fs::path& aliasDir) {
      BuildDatabase(db, aliasDir);
      // A slash cannot stand in a file name and is dropped, so "A/B" and "AB" both lead to
      // AB_270116_1405.VXR once data set 201 is given the same date and time as 101.
      db.table("Engines.DB").Set(0, "Name", "A/B");
      db.table("Engines.DB").Set(1, "Name", "AB");
      db.table("MeanData.DB").Set(2, "MeasureDate", Cell::Date(2016, 1, 27));  // data set 201
      db.table("MeanData.DB").Set(2, "MeasureTime", Cell::Time(14, 5));
    });
    TFRM_Velmora& f = *form_;
    const fs::path out = dir_ / "out-same-name";
    fs::create_directories(out);
    const fs::path file = out / "AB_270116_1405.VXR";
    seams_.folderAnswers.push_back(out.string());
    QTest::mouseClick(f.BTN_OK, Qt::LeftButton);
    QVERIFY(seams_.errors.empty());
    const std::string first = ReadFile(file);
    // The file itself keeps the name with its slash. That is what lets the second export tell
    // whose data the existing file holds, although the file names are equal.
    QVERIFY(first.find("ENGINENAME\r\nA/B\r\n") != std::string::npos);

    ClickRow(f.DBGrid_EngineList, 1);
    seams_.folderAnswers.push_back(out.string());
    QTest::mouseClick(f.BTN_OK, Qt::LeftButton);
    QCOMPARE(seams_.errors.size(), std::size_t{1});
    // The refusal identifies both sides by engine, date and time, so the operator can see which
    // data set is already there and which one was not written.
    QCOMPARE(seams_.errors[0], "cannot export '" + file.string() +
                                   "': the file there holds engine \"A/B\" data set 27/01/2016 14:05:00, "
                                   "not engine \"AB\" data set 27/01/2016 14:05:00; not replaced");
    QVERIFY(f.editFilepath->text().isEmpty());
    QCOMPARE(ReadFile(file), first);
    QCOMPARE(std::distance(fs::directory_iterator(out), fs::directory_iterator()), std::ptrdiff_t{1});
  }

  void HelpOpensTheManualOrSaysWhereToGetIt() {
    Start();
    TFRM_Velmora& f = *form_;
    const fs::path work = dir_ / "work";
    fs::create_directories(work);
    // The manual is looked for in the working directory, so the test moves to an empty folder of
    // its own, where it decides whether the file is there.
    fs::current_path(work);
    const std::string missingText =
        "Missing help file:\r\n'Instruction Manual for PMX_Velmora_Converter.pdf'\r\n\r\n"
        "Please download it from " PMX_MAKER_URL ".";

    // Missing: F1 in a grid, then the Help button.
    f.DBGrid_EngineList->setFocus();
    QTest::keyClick(f.DBGrid_EngineList, Qt::Key_F1);
    QTest::mouseClick(f.BTN_Help, Qt::LeftButton);
    QCOMPARE(seams_.messages.size(), std::size_t{2});
    for (const auto& m : seams_.messages) {
      QCOMPARE(m.caption, std::string("PMX to Velmora Converter"));
      QCOMPARE(m.text, missingText);
      QVERIFY(m.icon == pmx::app::MessageIcon::Error);
      // The box is requested without an owner window. What that means for the real box is tested
      // in MissingManualBoxLeavesTheWindowUsable.
      QVERIFY(!m.owned);
    }
    // A folder of that name does not count.
    fs::create_directory(work / pmx::app::kManualFileName);
    QTest::keyClick(f.DBGrid_DataSetList, Qt::Key_F1);
    QCOMPARE(seams_.messages.size(), std::size_t{3});
    QVERIFY(seams_.opened.empty());
    fs::remove(work / pmx::app::kManualFileName);

    // Present: F1 and the Help button open it through the shell.
    std::ofstream(work / pmx::app::kManualFileName) << "%PDF-1.4";
    QTest::keyClick(f.DBGrid_DataSetList, Qt::Key_F1);
    QTest::mouseClick(f.BTN_Help, Qt::LeftButton);
    const std::string manual = (work / pmx::app::kManualFileName).string();
    QCOMPARE(seams_.opened, (std::vector<std::string>{manual, manual}));
    QCOMPARE(seams_.messages.size(), std::size_t{3});

    // Other help contexts are left to the toolkit.
    bool callHelp = true;
    // FormHelp returns whether it dealt with the request, and callHelp tells the caller whether to
    // go on with its own help. A foreign context gives false and leaves callHelp true; the
    // program's own gives true and clears it.
    QVERIFY(!f.FormHelp(pmx::app::kHelpContextCommand, 2, callHelp));
    QVERIFY(callHelp);
    QVERIFY(f.FormHelp(0x8, 1, callHelp));
    QVERIFY(!callHelp);
    fs::current_path(savedCwd_);
  }

  // The program's own box (not the scripted one): owned by no window and modal to none, so the
  // main window stays usable while it is open; the help request returns once it is closed.
  void MissingManualBoxLeavesTheWindowUsable() {
    Start();
    const fs::path work = dir_ / "work-without-manual";
    fs::create_directories(work);
    fs::current_path(work);
    // Without scripted seams the program shows its real message box, the one thing the recording
    // seams cannot test.
    pmx::app::SetSeams(nullptr);
    QString shown;
    // Both start with the failing value, so if no box is ever found the checks at the end fail
    // instead of passing by default.
    bool owned = true;
    bool somethingModal = true;
    // Runs from a timer while the box is open, because FormHelp does not return until it is
    // closed. Owner and modality have to be read before accept, as they can no longer be observed
    // afterwards.
    auto closeBoxes = [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr || !box->isVisible()) continue;
        shown = box->text();
        owned = box->parentWidget() != nullptr;
        somethingModal =
            QApplication::activeModalWidget() != nullptr || QGuiApplication::modalWindow() != nullptr;
        box->accept();
      }
    };
    // The timer has to be set before the help request, which blocks; it then fires inside the
    // event loop that runs while the box is waiting.
    QTimer::singleShot(0, closeBoxes);
    QTimer::singleShot(10000, closeBoxes);  // never left hanging
    bool callHelp = true;
    QVERIFY(form_->FormHelp(pmx::app::kHelpContextCommand, pmx::app::kHelpContext, callHelp));
    // Seams and working directory are put back before the checks, since a failed check leaves the
    // function at once and would otherwise pass the real dialogs on to the next tests.
    pmx::app::SetSeams(&seams_);
    fs::current_path(savedCwd_);
    QVERIFY2(shown.startsWith(QStringLiteral("Missing help file:")), qPrintable(shown));
    QVERIFY(!owned);
    QVERIFY(!somethingModal);
    QVERIFY(!callHelp);
  }

  void ExportFolderShortcut() {
    Start();
    TFRM_Velmora& f = *form_;
    QTest::mouseDClick(f.editFilepath, Qt::LeftButton);
    QVERIFY(seams_.opened.empty());  // no export yet
    const fs::path out = dir_ / "shortcut";
    fs::create_directories(out);
    seams_.folderAnswers.push_back(out.string());
    QTest::mouseClick(f.BTN_OK, Qt::LeftButton);
    QTest::mouseDClick(f.editFilepath, Qt::LeftButton);
    QCOMPARE(seams_.opened, std::vector<std::string>{out.string()});
    // The path box still remembers this folder, but as it no longer exists the double click must
    // not hand it to the shell, so the count stays at 1.
    fs::remove_all(out);
    QTest::mouseDClick(f.editFilepath, Qt::LeftButton);
    QCOMPARE(seams_.opened.size(), std::size_t{1});
  }

  void AnchorsAndMinimumSize() {
    Start();
    TFRM_Velmora& f = *form_;
    // Growing by 100 by 50 tells the anchors apart: both group boxes gain the height, the data-set
    // box and the path box also gain the width, Help and Close move right and down, and Export and
    // the labels just move down.
    f.resize(829 + 100, 428 + 50);
    QCOMPARE(f.GroupBox1->geometry(), QRect(22, 14, 223, 311 + 50));
    QCOMPARE(f.DBGrid_EngineList->geometry(), QRect(14, 18, 203, 280 + 50));
    QCOMPARE(f.GROUP_DataSetList->geometry(), QRect(264, 14, 541 + 100, 311 + 50));
    QCOMPARE(f.DBGrid_DataSetList->geometry(), QRect(14, 18, 511 + 100, 280 + 50));
    QCOMPARE(f.lblDataset->pos(), QPoint(24, 336 + 50));
    QCOMPARE(f.BTN_Help->geometry(), QRect(723 + 100, 334 + 50, 80, 24));
    QCOMPARE(f.BTN_OK->geometry(), QRect(22, 381 + 50, 80, 21));
    QCOMPARE(f.lblTofile->pos(), QPoint(116, 382 + 50));
    QCOMPARE(f.editFilepath->geometry(), QRect(196, 381 + 50, 522 + 100, 21));
    QCOMPARE(f.BitBtn1->geometry(), QRect(723 + 100, 381 + 50, 80, 21));
    // The smallest outer size, 829 by 464, with the frame it was measured with (16 by 36).
    f.resize(300, 200);
    // Widget sizes leave out the window frame, so the outer minimum becomes 829 - 16 = 813 by 464
    // - 36 = 428. A request for 300 by 200 is held at that size.
    QCOMPARE(f.size(), QSize(829 - 16, 464 - 36));
  }

  void EmptyEngineTableAndEmptyShipName() {
    Start(true, [](pmx::data::MemoryDatabase& db, const fs::path& dir) {
      // Asking for a table by name is enough to create it empty. The tables have to exist, because
      // a missing one is an error at start, whereas an empty one has to lead to zero keys and
      // empty grids.
      db.table("Engines.DB");
      db.table("EngineTypes.DB");
      db.table("MeasData.DB");
      db.table("MeanData.DB");
      db.table("General.DB").AddRow({{"ShipName", ""}});
      db.SetAlias("PMX", {"PATH=" + dir.string()});
    });
    TFRM_Velmora& f = *form_;
    QVERIFY(seams_.errors.empty());
    QCOMPARE(dm_->TBL_Mean->Filter(), std::string("EngineNo = 0"));
    QCOMPARE(dm_->TBL_Measure->Filter(), std::string("MeasureKey = 0"));
    QCOMPARE(f.lblDataset->text(), QString("Selected dataset: 301299_0000"));
    QCOMPARE(f.DBGrid_EngineList->model()->rowCount(), 0);
    QCOMPARE(f.DBGrid_DataSetList->model()->rowCount(), 0);
    QCOMPARE(f.windowTitle(), QString("PMX to Velmora Converter 1.0.0.0 - "));
  }

  void CloseButtonClosesTheWindow() {
    Start();
    QVERIFY(form_->isVisible());
    QTest::mouseClick(form_->BitBtn1, Qt::LeftButton);
    QVERIFY(!form_->isVisible());
  }

  void MissingAliasEndsWithTheMessage() {
    Start(false);
    db_->RemoveAlias("PMX");
    bool exited = false;
    try {
      // FormCreate ends the program by throwing ApplicationExit. The flag is needed because the
      // check inside the catch block would simply be skipped if nothing were thrown.
      form_->FormCreate();
    } catch (const pmx::app::ApplicationExit& e) {
      exited = true;
      QCOMPARE(e.code, 0);
    }
    QVERIFY(exited);
    QCOMPARE(seams_.messages.size(), std::size_t{1});
    QCOMPARE(seams_.messages[0].text, std::string("ERROR: BDE Alias:PMX is missing!"));
    QVERIFY(seams_.messages[0].icon == pmx::app::MessageIcon::None);
    // The alias is checked before anything else is touched: no table has been opened and no export
    // folder made by the time the program gives up.
    QVERIFY(!dm_->TBL_Mean->Active());
    QVERIFY(!fs::exists(db_dir_ / "VelmoraExport"));
  }

  void AnErrorInFormCreateIsShownAndTheDesignTitleStays() {
    Start(false);
    // Unlike a missing alias, a missing table does not end the program: FormCreate returns
    // normally, the error goes to an error box, and the title keeps its short form because the
    // version and ship's name were not reached.
    db_->DropTable("MeanData.DB");
    form_->FormCreate();
    QCOMPARE(seams_.errors.size(), std::size_t{1});
    QVERIFY2(seams_.errors[0].find("MeanData.DB") != std::string::npos, seams_.errors[0].c_str());
    QCOMPARE(form_->windowTitle(), QString("PMX to Velmora Converter"));
    QVERIFY(form_->isVisible());
  }
};

// Real widgets need a QApplication, which this macro creates; the guiless variant provides just a
// QCoreApplication.
QTEST_MAIN(VelmoraFormTest)
#include "velmora_form_test.moc"
