// Start-up: nothing of the program's own runs before the guard; the data module comes before the
// window; an error while the data module opens its tables ends the program with code 1.
#include "app/startup.h"

#include <QApplication>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/seams.h"
#include "app/velmora_form.h"
#include "app_utilities/orvo_utilities_application.h"
#include "data/alias.h"
#include "data/data_module.h"
#include "data/paradox_storage.h"
#include "errlog/basecom_interface.h"
#include "platform/beep.h"
#include "platform/path.h"
#include "platform/single_instance.h"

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

bool EnsureDatabaseAlias(const std::filesystem::path& aliasFile) {
  const std::string file = platform::Utf8FromPath(aliasFile);
  data::AliasRegistry registry;
  std::string problem;
  try {
    registry = data::AliasRegistry::Load(aliasFile);
    if (!registry.Exists("PMX")) {
      problem =
          "The folder of the PMX analyzer's database has not been set up on this PC: the database alias "
          "\"PMX\" is not defined in " +
          file + ".";
    } else {
      const data::ParadoxStorage storage(registry);
      const std::string folder = data::GetAliasPath(storage, "PMX");
      if (!data::FolderExists(folder)) {
        std::string shown = platform::NativePath(folder);  // without the separator that GetAliasPath adds
        if (shown.size() > 1) shown.pop_back();
        problem = "The folder of the PMX analyzer's database, " + shown +
                  ", does not exist (database alias \"PMX\" in " + file + ").";
      }
    }
  } catch (const std::exception& e) {
    Seams().ErrorBox(e.what());
    return false;
  }
  if (problem.empty()) return true;

  Seams().MessageBox(nullptr, kDesignCaption,
                     problem +
                         "\r\n\r\nPlease choose the folder that holds the analyzer's database (the tables "
                         "Engines.DB, EngineTypes.DB, MeanData.DB, MeasData.DB and General.DB). "
                         "It will be kept as the alias \"PMX\".",
                     MessageIcon::None);
  FolderDialogRequest request;
  request.Title = kDatabaseFolderTitle;
  request.OkButtonLabel = "OK";
  for (;;) {
    const std::optional<std::string> chosen = Seams().PickFolder(nullptr, request);
    if (!chosen) return false;
    const std::vector<std::string> missing =
        data::ParadoxStorage::MissingTables(platform::PathFromUtf8(*chosen));
    if (missing.empty()) {
      try {
        registry.Set("PMX", *chosen);
        registry.Save(aliasFile);
      } catch (const std::exception& e) {
        Seams().ErrorBox(e.what());
        return false;
      }
      return true;
    }
    std::string list;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    }
    Seams().MessageBox(nullptr, kDesignCaption,
                       *chosen + " does not hold the analyzer's database: " + list +
                           (missing.size() == 1 ? " is" : " are") +
                           " missing.\r\n\r\nPlease choose the folder that holds all five tables.",
                       MessageIcon::None);
    request.DefaultFolder = *chosen;
    request.FileName = *chosen;
  }
}

int RunVelmora(int& argc, char** argv, const StorageFactory& openStorage,
               const DatabaseCheck& checkDatabase) {
  TApplication application(argc, argv);
  // Whatever the error log still buffers is written when the program ends, on every path.
  struct LogFlush {
    ~LogFlush() { errlog::FlushErrorLog(); }
  } logFlush;

  // Held until the process ends; the kernel (or Windows) releases it also when the process is
  // killed.
  const platform::NamedGuard guard(kGuardName);
  if (guard.alreadyExists()) {
    Seams().MessageBox(nullptr, QCoreApplication::applicationName().toStdString(), kRefusalText,
                       MessageIcon::None);
    return 0;
  }

  // The conversion's alert sound (a zero level out of range): Windows sounds its own
  // (MessageBeep), elsewhere the core has none and the desktop's bell rings.
#ifndef _WIN32
  const platform::ScopedAlertHandler alert([] { QApplication::beep(); });
#endif

  app_utilities::SetMessagePump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
  struct PumpReset {
    ~PumpReset() { app_utilities::SetMessagePump(nullptr); }
  } pumpReset;

  if (checkDatabase && !checkDatabase()) return 1;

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
