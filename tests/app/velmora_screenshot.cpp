// Developer tool, not a test: opens the main window on the database named by PARADOX_ALIAS_FILE
// and saves pictures of it (design size, enlarged, after moving to the last engine) into the
// folder given as the only argument. Run it under a real display (e.g. xvfb-run) to look at fonts.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFontInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>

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
  QTest::qWait(300);
  auto save = [&](const char* name) {
    QTest::qWait(200);
    window.grab().save(out + "/" + name);
    if (QScreen* screen = window.screen()) screen->grabWindow(0).save(out + "/screen-" + name);
  };
  save("design.png");
  window.resize(1100, 640);
  save("enlarged.png");
  window.resize(829, 428);
  const int engines = window.DBGrid_EngineList->model()->rowCount();
  if (engines > 1) {
    window.DBGrid_EngineList->setFocus();
    QTest::keyClick(window.DBGrid_EngineList, Qt::Key_End, Qt::ControlModifier);
  }
  save("last-engine.png");
  // The folder dialog of the export command, pictured and then cancelled.
  QTimer::singleShot(800, [&] {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      dialog->grab().save(out + "/folder-dialog.png");
      dialog->close();
    }
  });
  window.BTN_OK->click();
  std::printf("last export folder after cancel: %s\n", window.lastExportDir().c_str());
  // Again, confirmed as it opened: the file lands in the default export folder.
  QTimer::singleShot(800, [&] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->accept();
  });
  window.BTN_OK->click();
  std::printf("exported: %s\n", qPrintable(window.editFilepath->text()));
  save("exported.png");
  std::printf("window font: %s %dpx; grid font: %s %dpx\n", qPrintable(QFontInfo(window.font()).family()),
              QFontInfo(window.font()).pixelSize(),
              qPrintable(QFontInfo(window.DBGrid_DataSetList->font()).family()),
              QFontInfo(window.DBGrid_DataSetList->font()).pixelSize());
  std::printf("title: %s\n", qPrintable(window.windowTitle()));
  return 0;
}
