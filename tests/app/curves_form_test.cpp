// The main window's Curves button and its export of several data sets, offscreen on the demo
// database: Alt+U opens the curves window and it follows the selection; several selected rows
// are written with one folder question into files byte-identical to the headless exporter's,
// with one summary, and a cancel stops between files.
#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/curve_plot.h"
#include "app/curves_window.h"
#include "app/db_grid.h"
#include "app/seams.h"
#include "app/velmora_form.h"
#include "data/alias.h"
#include "data/data_module.h"
#include "data/paradox_storage.h"
#include "errlog/basecom_interface.h"
#include "runtime/format_settings.h"
#include "tests/app/scripted_seams.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_scopes.h"
#include "tools/demo-db/demo_db.h"

namespace fs = std::filesystem;
using pmx::app::TFRM_Velmora;
using pmx::testsupport::ReadFile;
using pmx::testsupport::TempDir;

class CurvesFormTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempDir> dir_;
  fs::path aliasFile_;
  std::optional<pmx::testing::RegionalSettings> regional_;
  std::optional<pmx::testing::RecordedReports> reports_;
  std::unique_ptr<pmx::data::ParadoxStorage> storage_;
  std::unique_ptr<pmx::data::TDM> dm_;
  std::unique_ptr<TFRM_Velmora> form_;
  pmx::testing::ScriptedSeams seams_;

  void Start() {
    form_.reset();
    dm_.reset();
    dm_ = std::make_unique<pmx::data::TDM>(*storage_);
    form_ = std::make_unique<TFRM_Velmora>(*dm_);
    form_->FormCreate();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }

  void ClickRow(pmx::app::TDBGrid* grid, int row, Qt::KeyboardModifiers modifiers = {}) {
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, cell.center());
  }

 private slots:
  void initTestCase() {
    dir_ = std::make_unique<TempDir>("pmx_curves_form");
    // The headless exporter reads its regional settings from this locale; the window gets the same.
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    regional_.emplace(pmx::TFormatSettings::FromLocale("en_US.UTF-8"));
    const fs::path db = *dir_ / "db";
    fs::create_directories(db);
    pmx::demodb::WriteDemoDatabase(db);
    aliasFile_ = *dir_ / "aliases.ini";
    pmx::demodb::WriteAliasFile(aliasFile_, db);
    storage_ = std::make_unique<pmx::data::ParadoxStorage>(pmx::data::AliasRegistry::Load(aliasFile_));
    reports_.emplace();
    pmx::app::SetSeams(&seams_);
  }

  void cleanupTestCase() {
    form_.reset();
    dm_.reset();
    pmx::app::SetSeams(nullptr);
    reports_.reset();
    regional_.reset();
    dir_.reset();
  }

  void init() { seams_ = pmx::testing::ScriptedSeams(); }

  void CurvesButtonAndWindowFollowingTheSelection() {
    Start();
    TFRM_Velmora& f = *form_;
    QCOMPARE(f.BTN_Curves->text(), QStringLiteral("C&urves"));
    QCOMPARE(f.BTN_Curves->geometry(), QRect(637, 334, 80, 24));
    // It keeps its place beside Help when the window grows.
    f.resize(1029, 528);
    QCOMPARE(f.BTN_Curves->geometry(), QRect(837, 434, 80, 24));
    QCOMPARE(f.BTN_Help->geometry(), QRect(923, 434, 80, 24));
    f.resize(829, 428);
    QVERIFY(f.curves() == nullptr);

    // A mnemonic clicks its button after a short animation.
    QTest::keyClick(&f, Qt::Key_U, Qt::AltModifier);
    QTRY_VERIFY(f.curves() != nullptr);
    pmx::app::CurvesWindow* curves = f.curves();
    QVERIFY(curves != nullptr);
    QVERIFY(curves->isVisible());
    QVERIFY(!curves->isModal());
    const QString selected = f.lblDataset->text().mid(QStringLiteral("Selected dataset: ").size());
    QCOMPARE(selected.size(), 11);
    const QString engine = f.DBGrid_EngineList->model()->index(0, 0).data().toString();
    QCOMPARE(curves->windowTitle(), QStringLiteral("Pressure curves - %1 - %2").arg(engine, selected));
    QVERIFY(curves->Plot->seriesCount() > 0);

    // Another data set, then another engine: the window redraws.
    ClickRow(f.DBGrid_DataSetList, 2);
    const QString third = f.lblDataset->text().mid(QStringLiteral("Selected dataset: ").size());
    QVERIFY(third != selected);
    QCOMPARE(curves->windowTitle(), QStringLiteral("Pressure curves - %1 - %2").arg(engine, third));
    const std::size_t mainCylinders = curves->Plot->seriesCount();
    ClickRow(f.DBGrid_EngineList, 1);
    const QString other = f.DBGrid_EngineList->model()->index(1, 0).data().toString();
    QVERIFY(curves->windowTitle().startsWith(QStringLiteral("Pressure curves - %1 - ").arg(other)));
    QVERIFY(curves->Plot->seriesCount() != mainCylinders);  // six and eight cylinders

    // Alt+U again raises the same window; closed, it no longer redraws, and opens again current.
    QTest::keyClick(&f, Qt::Key_U, Qt::AltModifier);
    QTest::qWait(300);
    QCOMPARE(f.curves(), curves);
    curves->close();
    const QString before = curves->windowTitle();
    ClickRow(f.DBGrid_EngineList, 0);
    QCOMPARE(curves->windowTitle(), before);
    f.BTN_Curves->click();
    QVERIFY(curves->isVisible());
    QCOMPARE(curves->windowTitle(), QStringLiteral("Pressure curves - %1 - %2").arg(engine, selected));
  }

  // Three rows picked with Ctrl: one folder question, the three files as the headless exporter
  // writes them, one summary, the path box on the last file; the current row (the last one
  // clicked) drives the selection label, and the three rows stay selected.
  void SeveralDataSetsWrittenAsTheExporterWritesThem() {
    Start();
    TFRM_Velmora& f = *form_;
    ClickRow(f.DBGrid_DataSetList, 1);
    ClickRow(f.DBGrid_DataSetList, 3, Qt::ControlModifier);
    ClickRow(f.DBGrid_DataSetList, 4, Qt::ControlModifier);
    QCOMPARE(f.DBGrid_DataSetList->selectedRows(), (std::vector<int>{1, 3, 4}));
    QCOMPARE(dm_->TBL_Mean->RecNo(), 4);
    const QString label = f.lblDataset->text();

    const TempDir out("pmx_curves_form_out");
    seams_.folderAnswers = {out.path().string()};
    f.BTN_OK->click();
    QCOMPARE(seams_.folderRequests.size(), std::size_t{1});
    QCOMPARE(out.EntryCount(), std::size_t{3});
    QCOMPARE(seams_.messages.size(), std::size_t{1});
    QCOMPARE(seams_.messages[0].text, "Written: 3 of 3 data sets into " + out.path().string() + ".");
    QVERIFY(seams_.errors.empty());
    // Selection and current data set as they were.
    QCOMPARE(f.DBGrid_DataSetList->selectedRows(), (std::vector<int>{1, 3, 4}));
    QCOMPARE(dm_->TBL_Mean->RecNo(), 4);
    QCOMPARE(f.lblDataset->text(), label);
    const fs::path last = f.editFilepath->text().toStdString();
    QCOMPARE(last.parent_path(), out.path());
    QVERIFY(fs::exists(last));

    // The headless exporter, all data sets of the same engine into another folder.
    const TempDir cli("pmx_curves_form_cli");
    QProcess exporter;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PARADOX_ALIAS_FILE"), QString::fromStdString(aliasFile_.string()));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    exporter.setProcessEnvironment(env);
    exporter.start(QStringLiteral(PMX_EXPORTER),
                   {QStringLiteral("export"), QStringLiteral("--out"),
                    QString::fromStdString(cli.path().string()), QStringLiteral("--engine"),
                    QString::number(dm_->TBL_EnginesIDNumber->AsInteger()), QStringLiteral("--all")});
    QVERIFY(exporter.waitForFinished(60000));
    QVERIFY2(exporter.exitCode() == 0, exporter.readAllStandardError().constData());
    QVERIFY(cli.EntryCount() > 3);
    for (const auto& entry : fs::directory_iterator(out.path())) {
      const fs::path twin = cli / entry.path().filename();
      QVERIFY2(fs::exists(twin), entry.path().filename().string().c_str());
      QVERIFY2(ReadFile(entry.path()) == ReadFile(twin), entry.path().filename().string().c_str());
    }
  }

  // Ctrl+A selects every data set; a cancel in the progress dialog stops after the file being
  // written; the summary says how many were left out.
  void CancelStopsBetweenFiles() {
    Start();
    TFRM_Velmora& f = *form_;
    f.DBGrid_DataSetList->setFocus();
    QTest::keyClick(f.DBGrid_DataSetList, Qt::Key_A, Qt::ControlModifier);
    const int rows = f.DBGrid_DataSetList->model()->rowCount();
    QVERIFY(rows > 3);
    QCOMPARE(static_cast<int>(f.DBGrid_DataSetList->selectedRows().size()), rows);

    const TempDir out("pmx_curves_form_cancel");
    seams_.folderAnswers = {out.path().string()};
    bool sawDialog = false;
    QTimer::singleShot(0, &f, [&] {
      if (auto* progress = f.findChild<QProgressDialog*>()) {
        sawDialog = true;
        progress->cancel();
      }
    });
    f.BTN_OK->click();
    QVERIFY(sawDialog);
    QCOMPARE(out.EntryCount(), std::size_t{1});
    QCOMPARE(seams_.messages.size(), std::size_t{1});
    QCOMPARE(seams_.messages[0].text,
             "Written: 1 of " + std::to_string(rows) + " data sets into " + out.path().string() +
                 ".\r\n\r\nCancelled: " + std::to_string(rows - 1) + " data sets not exported.");
  }

  // A folder that is the database folder itself is refused before anything is written.
  void SeveralIntoTheDatabaseFolderIsRefused() {
    Start();
    TFRM_Velmora& f = *form_;
    ClickRow(f.DBGrid_DataSetList, 0);
    ClickRow(f.DBGrid_DataSetList, 1, Qt::ShiftModifier);
    QCOMPARE(f.DBGrid_DataSetList->selectedRows(), (std::vector<int>{0, 1}));
    const fs::path db = *dir_ / "db";
    const std::size_t before = static_cast<std::size_t>(std::distance(fs::directory_iterator(db), {}));
    seams_.folderAnswers = {db.string()};
    f.BTN_OK->click();
    QVERIFY2(seams_.messages.empty(), seams_.messages.empty() ? "" : seams_.messages[0].text.c_str());
    QCOMPARE(seams_.errors.size(), std::size_t{1});
    QVERIFY(QString::fromStdString(seams_.errors[0]).contains(QStringLiteral("database folder")));
    QCOMPARE(static_cast<std::size_t>(std::distance(fs::directory_iterator(db), {})), before);
  }
};

QTEST_MAIN(CurvesFormTest)
#include "curves_form_test.moc"
