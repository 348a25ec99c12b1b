#pragma once
// Prompts with answers given in advance, for running commands without a window:
// tests queue the answers and read back what the user would have seen.

#include <deque>
#include <string>
#include <vector>

#include "app/prompts.h"

namespace vorn {

class ScriptedPrompts : public Prompts {
 public:
  // Answers, consumed in order. An empty queue answers Cancel.
  std::deque<bool> confirmAnswers;
  std::deque<std::optional<FileDialogAnswer>> openAnswers;
  std::deque<std::optional<FileDialogAnswer>> saveAnswers;
  std::deque<Answer> yesNoCancelAnswers;  // an empty queue answers Cancel

  // What happened, in order: "message: ...", "confirm: ...", "ask: ...", "open: <title>",
  // "save: <title>", "status: ...", "beep", "recent: <path>".
  std::vector<std::string> log;
  std::vector<std::string> messages;
  std::vector<std::string> confirmations;
  std::vector<FileDialogSpec> dialogs;
  int waitDepth = 0;
  int beeps = 0;

  void answerConfirm(bool ok) { confirmAnswers.push_back(ok); }
  void answerQuestion(Answer a) { yesNoCancelAnswers.push_back(a); }
  void answerOpen(std::vector<std::string> paths, std::vector<bool> boxes = {}, std::vector<std::string> fields = {}) {
    openAnswers.push_back(FileDialogAnswer{std::move(paths), std::move(boxes), std::move(fields)});
  }
  void answerSave(std::string path, std::vector<bool> boxes = {}) {
    saveAnswers.push_back(FileDialogAnswer{{std::move(path)}, std::move(boxes), {}});
  }
  void cancelNextOpen() { openAnswers.push_back(std::nullopt); }
  void cancelNextSave() { saveAnswers.push_back(std::nullopt); }

  void message(const std::string& text) override;
  bool confirm(const std::string& text) override;
  Answer askYesNoCancel(const std::string& text) override;
  std::optional<FileDialogAnswer> openFile(const FileDialogSpec& dialog) override;
  std::optional<FileDialogAnswer> saveFile(const FileDialogSpec& dialog) override;
  void beginWaitCursor() override { ++waitDepth; }
  void endWaitCursor() override { --waitDepth; }
  void status(const std::string& text) override { log.push_back("status: " + text); }
  void beep() override {
    ++beeps;
    log.push_back("beep");
  }
  void addRecentFile(const std::string& path) override { log.push_back("recent: " + path); }
};

}  // namespace vorn
