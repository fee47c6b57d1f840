// Developer tool, not a test: opens the main window on the database named by PARADOX_ALIAS_FILE,
// opens the curves window with Alt+U and saves pictures of it for each engine's first data set
// (both sections), after clicking another data set, and the file Ctrl+S writes, into the folder
// given as the only argument. Run it under a real display (e.g. xvfb-run) to look at the plot.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QRadioButton>
#include <QTest>
#include <cstdio>

#include "app/curves_window.h"
#include "app/db_grid.h"
#include "app/velmora_form.h"
#include "data/data_module.h"
#include "data/paradox_storage.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(out);
  auto storage = pmx::data::ParadoxStorage::FromEnvironment();
  pmx::data::TDM dm(*storage);
  const pmx::data::DMScope scope(dm);
  pmx::app::TFRM_Velmora window(dm);
  window.FormCreate();
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "window not exposed\n");
  window.activateWindow();
  if (!QTest::qWaitForWindowActive(&window)) std::fprintf(stderr, "window not active\n");
  QTest::keyClick(&window, Qt::Key_U, Qt::AltModifier);
  QTest::qWait(400);  // a mnemonic clicks its button after a short animation
  pmx::app::CurvesWindow* curves = window.curves();
  if (curves == nullptr) {
    std::fprintf(stderr, "Alt+U opened no curves window\n");
    return 1;
  }
  if (!QTest::qWaitForWindowExposed(curves)) std::fprintf(stderr, "curves window not exposed\n");
  auto save = [&](const char* name) {
    QTest::qWait(300);
    curves->grab().save(out + "/" + name);
    std::printf("%s: %s\n", name, curves->windowTitle().toUtf8().constData());
  };
  save("engine1-first.png");
  curves->FilteredButton->click();
  save("engine1-first-filtered.png");
  curves->UnfilteredButton->click();

  // Another data set, clicked in the main window's grid.
  pmx::app::TDBGrid* grid = window.DBGrid_DataSetList;
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(grid->model()->index(3, 0)).center());
  save("engine1-fourth.png");

  // Ctrl+S in the curves window, the file dialog answered with a path in the output folder.
  curves->AskSavePath = [&](QWidget*, const QString&) { return out + "/ctrl-s.png"; };
  curves->activateWindow();
  QTest::keyClick(curves, Qt::Key_S, Qt::ControlModifier);
  std::printf("ctrl-s.png written: %s\n", QFile::exists(out + "/ctrl-s.png") ? "yes" : "no");

  pmx::app::TDBGrid* engines = window.DBGrid_EngineList;
  if (engines->model()->rowCount() > 1) {
    QTest::mouseClick(engines->viewport(), Qt::LeftButton, {},
                      engines->visualRect(engines->model()->index(1, 0)).center());
    save("engine2-first.png");
    curves->FilteredButton->click();
    save("engine2-first-filtered.png");
  }
  window.grab().save(out + "/main-window.png");
  return 0;
}
