// The desktop program for the start-up tests: the same start-up sequence over the same tables,
// but every dialog is answered at once (OK, or Cancel for the folder dialog) and written as one
// line "<kind>|<caption>|<text>" (line breaks as "\r", "\n") to the file named by
// PMX_TEST_DIALOG_LOG, so that a test can run the program as a subprocess and read what it would
// have shown. Built as "PMX_Velmora_Converter" in a folder of its own, so that its application
// name, and with it every caption, is the program's.
#include <QCoreApplication>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/seams.h"
#include "app/startup.h"
#include "data/alias.h"
#include "data/paradox_storage.h"

namespace {

class DialogLogSeams final : public pmx::app::TSeams {
 public:
  explicit DialogLogSeams(std::string path) : path_(std::move(path)) {}
  void MessageBox(QWidget*, const std::string& caption, const std::string& text,
                  pmx::app::MessageIcon icon) override {
    Append(icon == pmx::app::MessageIcon::Error     ? "error-icon-message"
           : icon == pmx::app::MessageIcon::Warning ? "warning-icon-message"
                                                    : "message",
           caption, text);
  }
  void ErrorBox(const std::string& text) override {
    Append("error", QCoreApplication::applicationName().toStdString(), text);
  }
  std::optional<std::string> PickFolder(QWidget*, const pmx::app::FolderDialogRequest& request) override {
    Append("folder-dialog", request.Title, request.FileName);
    return std::nullopt;
  }
  void ShellOpen(QWidget*, const std::string& path) override { Append("shell-open", "", path); }

 private:
  void Append(const std::string& kind, const std::string& caption, const std::string& text) {
    std::string flat;
    for (const char c : text) {
      if (c == '\r')
        flat += "\\r";
      else if (c == '\n')
        flat += "\\n";
      else
        flat += c;
    }
    std::ofstream(path_, std::ios::app) << kind << '|' << caption << '|' << flat << '\n';
  }
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* log = std::getenv("PMX_TEST_DIALOG_LOG");
  DialogLogSeams seams(log != nullptr && log[0] != '\0' ? log : "dialogs.log");
  pmx::app::SetSeams(&seams);
  const int code = pmx::app::RunVelmora(
      argc, argv,
      [] { return std::unique_ptr<pmx::data::Storage>(pmx::data::ParadoxStorage::FromEnvironment()); },
      [] { return pmx::app::EnsureDatabaseAlias(pmx::data::AliasRegistry::DefaultFile()); });
  pmx::app::SetSeams(nullptr);
  return code;
}
