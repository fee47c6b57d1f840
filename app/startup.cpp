// Start-up: nothing of the program's own runs before the guard; the data module comes before the
// window; an error while the data module opens its tables ends the program with code 1.
#include "app/startup.h"

#include <QApplication>
#include <memory>

#include "app/seams.h"
#include "app/velmora_form.h"
#include "data/data_module.h"
#include "errlog/basecom_interface.h"
#include "platform/beep.h"
#include "platform/single_instance.h"
#include "util/orvo_utilities_application.h"

namespace pmx::app {
namespace {

// The application object: an error that escapes an event handler is shown in the standard error
// box and the program goes on.
class TApplication final : public QApplication {
 public:
  TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      Seams().ErrorBox(e.what());
    } catch (const ApplicationExit& e) {
      exit(e.code);
    }
    return false;
  }
};

}  // namespace

int RunVelmora(int& argc, char** argv, const StorageFactory& openStorage) {
  TApplication application(argc, argv);
  // Whatever the error log still buffers is written when the program ends, on every path.
  struct LogFlush {
    ~LogFlush() { errlog::FlushErrorLog(); }
  } logFlush;

  // Held until the process ends; the kernel (or Windows) releases it also when the process is
  // killed.
  const platform::NamedGuard guard(kGuardName);
  if (guard.AlreadyExists()) {
    Seams().MessageBox(nullptr, QCoreApplication::applicationName().toStdString(), kRefusalText,
                       MessageIcon::None);
    return 0;
  }

  // The conversion's alert sound (a zero level out of range) through the desktop's own bell.
  const platform::ScopedAlertHandler alert([] { QApplication::beep(); });

  util::SetMessagePump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
  struct PumpReset {
    ~PumpReset() { util::SetMessagePump(nullptr); }
  } pumpReset;

  std::unique_ptr<data::Storage> storage;
  std::unique_ptr<data::TDM> dm;
  try {
    storage = openStorage();
    dm = std::make_unique<data::TDM>(*storage);
  } catch (const std::exception& e) {
    Seams().ErrorBox(e.what());
    return 1;
  }
  const data::DMScope dmScope(*dm);

  TFRM_Velmora window(*dm);
  try {
    window.FormCreate();
  } catch (const ApplicationExit& e) {
    return e.code;
  }
  window.show();
  return TApplication::exec();
}

}  // namespace pmx::app
