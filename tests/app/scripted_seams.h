// Seams for the window's tests: records every dialog and answers the folder dialog from a script.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/seams.h"

namespace pmx::testing {

class ScriptedSeams final : public app::TSeams {
 public:
  struct Message {
    bool owned;
    std::string caption, text;
    app::MessageIcon icon;
  };
  std::vector<Message> messages;
  std::vector<std::string> errors;
  std::vector<app::FolderDialogRequest> folderRequests;
  std::vector<std::string> opened;
  // Answers of the folder dialog in order; nothing left (or nullopt) means Cancel.
  std::deque<std::optional<std::string>> folderAnswers;

  void MessageBox(QWidget* owner, const std::string& caption, const std::string& text,
                  app::MessageIcon icon) override {
    messages.push_back({owner != nullptr, caption, text, icon});
  }
  void ErrorBox(const std::string& text) override { errors.push_back(text); }
  std::optional<std::string> PickFolder(QWidget*, const app::FolderDialogRequest& request) override {
    folderRequests.push_back(request);
    if (folderAnswers.empty()) return std::nullopt;
    std::optional<std::string> answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
  }
  void ShellOpen(QWidget*, const std::string& path) override { opened.push_back(path); }
};

}  // namespace pmx::testing
