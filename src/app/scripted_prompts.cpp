/*
 * Records every prompt in the public lists and the log, then answers from the front of the
 * matching queue, using each answer once. An empty queue gives the cancelling answer: false for
 * confirm, Answer::cancel for questions, and no value for file dialogs.
 */
#include "app/scripted_prompts.h"

namespace vorn {

void ScriptedPrompts::message(const std::string& text) {
  messages.push_back(text);
  log.push_back("message: " + text);
}

bool ScriptedPrompts::confirm(const std::string& text) {
  confirmations.push_back(text);
  log.push_back("confirm: " + text);
  // Recording happens before the empty check, so an unanswered confirm still shows up in
  // confirmations and in the log.
  if (confirmAnswers.empty()) return false;
  const bool answer = confirmAnswers.front();
  confirmAnswers.pop_front();
  return answer;
}

// Questions go into the same confirmations list as confirm; only the "ask: " prefix in the log
// tells them apart.
Answer ScriptedPrompts::askYesNoCancel(const std::string& text) {
  confirmations.push_back(text);
  log.push_back("ask: " + text);
  if (yesNoCancelAnswers.empty()) return Answer::cancel;
  const Answer answer = yesNoCancelAnswers.front();
  yesNoCancelAnswers.pop_front();
  return answer;
}

// The dialog spec is stored whole, so tests can check its title, file name and filter even when
// the answer is a cancel.
std::optional<FileDialogAnswer> ScriptedPrompts::openFile(const FileDialogSpec& dialog) {
  dialogs.push_back(dialog);
  log.push_back("open: " + dialog.title);
  if (openAnswers.empty()) return std::nullopt;
  auto answer = openAnswers.front();
  openAnswers.pop_front();
  return answer;
}

std::optional<FileDialogAnswer> ScriptedPrompts::saveFile(const FileDialogSpec& dialog) {
  dialogs.push_back(dialog);
  log.push_back("save: " + dialog.title);
  if (saveAnswers.empty()) return std::nullopt;
  auto answer = saveAnswers.front();
  saveAnswers.pop_front();
  return answer;
}

}  // namespace vorn
