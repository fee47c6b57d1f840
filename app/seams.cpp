// The Qt forms of the seams.
#include "app/seams.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QUrl>

#include "platform/path.h"
#ifdef _WIN32
#include "platform/shell_open.h"
#endif

namespace pmx::app {
namespace {

TSeams* g_seams = nullptr;

QString ToQString(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TSeams& Seams() {
  static QtSeams qtSeams;
  return g_seams != nullptr ? *g_seams : qtSeams;
}

void SetSeams(TSeams* seams) { g_seams = seams; }

void QtSeams::MessageBox(QWidget* owner, const std::string& caption, const std::string& text,
                         MessageIcon icon) {
  const QMessageBox::Icon shown = icon == MessageIcon::Error     ? QMessageBox::Critical
                                  : icon == MessageIcon::Warning ? QMessageBox::Warning
                                                                 : QMessageBox::NoIcon;
  QMessageBox box(shown, ToQString(caption), ToQString(text), QMessageBox::Ok, owner);
  if (owner != nullptr) {
    box.exec();
    return;
  }
  // A box of no window: the caller waits for it (a loop of its own), while every window stays
  // usable. exec() would make it application-modal.
  box.setWindowModality(Qt::NonModal);
  QEventLoop loop;
  QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  box.show();
  loop.exec();
}

void QtSeams::ErrorBox(const std::string& text) {
  // The standard error box: the error's text, an error icon, the application's title.
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), ToQString(text),
                  QMessageBox::Ok);
  box.exec();
}

std::optional<std::string> QtSeams::PickFolder(QWidget* owner, const FolderDialogRequest& request) {
  // Qt's own dialog: the native ones ignore the OK label. Created for this one question and
  // released before the caller goes on.
  QFileDialog dialog(owner, ToQString(request.Title));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  if (request.PickFolders) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
  }
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setLabelText(QFileDialog::Accept, ToQString(request.OkButtonLabel));
  // Opened in the folder itself, with its full path in the name box (selectFile would open the
  // parent folder and show only the last name).
  dialog.setDirectory(ToQString(request.DefaultFolder));
  if (!request.FileName.empty()) {
    if (auto* nameBox = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      nameBox->setText(ToQString(request.FileName));
    else
      dialog.selectFile(ToQString(request.FileName));
  }
  dialog.setWindowModality(Qt::WindowModal);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  const QString folder = QDir::toNativeSeparators(chosen.first());
  if (request.PathMustExist && !QDir(folder).exists()) return std::nullopt;
  return folder.toStdString();
}

void QtSeams::ShellOpen(QWidget* owner, const std::string& path) {
#ifdef _WIN32
  pmx::platform::ShellOpen(owner != nullptr ? static_cast<std::uintptr_t>(owner->window()->winId()) : 0,
                           platform::PathFromUtf8(path));
#else
  (void)owner;
  QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(path)));
#endif
}

}  // namespace pmx::app
