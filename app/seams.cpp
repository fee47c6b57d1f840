// The Qt forms of the seams, and the dialog log used when the built program runs under a test.
#include "app/seams.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QUrl>
#include <fstream>

namespace pmx::app {
namespace {

TSeams* g_seams = nullptr;

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TSeams& Seams() {
  static QtSeams qtSeams;
  return g_seams != nullptr ? *g_seams : qtSeams;
}

void SetSeams(TSeams* seams) { g_seams = seams; }

void QtSeams::MessageBox(QWidget* owner, const std::string& caption, const std::string& text,
                         MessageIcon icon) {
  QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, q(caption),
                  q(text), QMessageBox::Ok, owner);
  box.exec();
}

void QtSeams::ErrorBox(const std::string& text) {
  // The standard error box: the error's text, an error icon, the application's title.
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), q(text), QMessageBox::Ok);
  box.exec();
}

std::optional<std::string> QtSeams::PickFolder(QWidget* owner, const FolderDialogRequest& request) {
  // Qt's own dialog: the native ones ignore the OK label. Created for this one question and
  // released before the caller goes on.
  QFileDialog dialog(owner, q(request.Title));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  if (request.PickFolders) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
  }
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setLabelText(QFileDialog::Accept, q(request.OkButtonLabel));
  // Opened in the folder itself, with its full path in the name box (selectFile would open the
  // parent folder and show only the last name).
  dialog.setDirectory(q(request.DefaultFolder));
  if (!request.FileName.empty()) {
    if (auto* nameBox = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      nameBox->setText(q(request.FileName));
    else
      dialog.selectFile(q(request.FileName));
  }
  dialog.setWindowModality(Qt::WindowModal);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  const QString folder = QDir::toNativeSeparators(chosen.first());
  if (request.PathMustExist && !QDir(folder).exists()) return std::nullopt;
  return folder.toStdString();
}

void QtSeams::ShellOpen(QWidget*, const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(q(path)));
}

void DialogLogSeams::append(const std::string& kind, const std::string& caption, const std::string& text) {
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

void DialogLogSeams::MessageBox(QWidget*, const std::string& caption, const std::string& text,
                                MessageIcon icon) {
  append(icon == MessageIcon::Error ? "error-icon-message" : "message", caption, text);
}

void DialogLogSeams::ErrorBox(const std::string& text) {
  append("error", QCoreApplication::applicationName().toStdString(), text);
}

std::optional<std::string> DialogLogSeams::PickFolder(QWidget*, const FolderDialogRequest& request) {
  append("folder-dialog", request.Title, request.FileName);
  return std::nullopt;
}

void DialogLogSeams::ShellOpen(QWidget*, const std::string& path) { append("shell-open", "", path); }

}  // namespace pmx::app
