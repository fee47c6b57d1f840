// Everything in the desktop program that waits for a person goes through one object: message
// boxes, the standard error box, the folder dialog and the shell's "Open". The program uses the
// Qt dialogs; tests put in a scripted object and drive the whole window offscreen.
#pragma once

#include <optional>
#include <string>

class QWidget;

namespace pmx::app {

// What the export command asks of the folder dialog.
struct FolderDialogRequest {
  std::string Title;          // "Select Directory for Export"
  std::string OkButtonLabel;  // "OK"
  std::string DefaultFolder;  // the folder it opens on
  std::string FileName;       // the path shown in its name box
  bool PickFolders = true;
  bool ForceFileSystem = true;
  bool PathMustExist = true;
};

enum class MessageIcon { None, Warning, Error };

class TSeams {
 public:
  virtual ~TSeams() = default;
  // A message box with one OK button; returns when it is closed. With an owner it is modal over
  // it; without one (null) it is centred on the screen and disables no window.
  virtual void MessageBox(QWidget* owner, const std::string& caption, const std::string& text,
                          MessageIcon icon) = 0;
  // The standard error box for an error that ended an event handler (the error's own text).
  virtual void ErrorBox(const std::string& text) = 0;
  // The folder dialog, modal over `owner`: the chosen folder's full path, or nothing on cancel.
  virtual std::optional<std::string> PickFolder(QWidget* owner, const FolderDialogRequest& request) = 0;
  // The shell's "Open" of a document or a folder; its answer is not examined.
  virtual void ShellOpen(QWidget* owner, const std::string& path) = 0;
};

// The seams in use: the Qt ones unless a test replaced them.
TSeams& Seams();
// Replaces the seams in use (nullptr: back to the Qt ones); the caller keeps ownership.
void SetSeams(TSeams* seams);

// Runs `handler`, and shows an error that ends it in the standard error box: the program goes on.
template <typename F>
void RunHandler(F&& handler);

// The Qt forms.
class QtSeams final : public TSeams {
 public:
  void MessageBox(QWidget* owner, const std::string& caption, const std::string& text,
                  MessageIcon icon) override;
  void ErrorBox(const std::string& text) override;
  std::optional<std::string> PickFolder(QWidget* owner, const FolderDialogRequest& request) override;
  void ShellOpen(QWidget* owner, const std::string& path) override;
};

}  // namespace pmx::app

#include <exception>

template <typename F>
void pmx::app::RunHandler(F&& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    Seams().ErrorBox(e.what());
  }
}
