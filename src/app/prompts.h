#pragma once
// How commands talk to the user: message boxes, confirmations, file dialogs, the wait
// cursor, the status bar and the beep. The desktop program implements it with
// widgets, the command line with stderr, and tests with ScriptedPrompts.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn {

struct FileDialogSpec {
  std::string title;
  std::string defaultExtension;  // without the dot, e.g. "img"
  std::string fileName;          // prefilled name or path
  std::string filter;            // "vorn files (*.img)|*.img|all files (*.*)|*.*||"
  bool allowMultiple = false;    // open dialogs only
  bool overwritePrompt = true;   // save dialogs only
  // Extra check boxes of the dialog (label, initial state); the answer carries their
  // final states in the same order.
  std::vector<std::pair<std::string, bool>> checkBoxes;
  // Extra file fields below them (label, initial path), each with a button that browses
  // for an existing file; the answer carries their texts in the same order.
  std::vector<std::pair<std::string, std::string>> fileFields;
};

struct FileDialogAnswer {
  std::vector<std::string> paths;  // one path unless allowMultiple
  std::vector<bool> checkBoxes;
  std::vector<std::string> fileFields;
};

// Answer to a question with Yes, No and Cancel.
enum class Answer { yes, no, cancel };

class Prompts {
 public:
  virtual ~Prompts() = default;
  // Modal message with an OK button.
  virtual void message(const std::string& text) = 0;
  // Modal question with OK and Cancel; true on OK.
  virtual bool confirm(const std::string& text) = 0;
  // Modal question with Yes, No and Cancel (saving changes before a document closes).
  // Without an implementation of its own: OK is Yes and Cancel is Cancel.
  virtual Answer askYesNoCancel(const std::string& text) { return confirm(text) ? Answer::yes : Answer::cancel; }
  // File dialogs; no value when the user cancels.
  virtual std::optional<FileDialogAnswer> openFile(const FileDialogSpec& dialog) = 0;
  virtual std::optional<FileDialogAnswer> saveFile(const FileDialogSpec& dialog) = 0;
  virtual void beginWaitCursor() {}
  virtual void endWaitCursor() {}
  virtual void status(const std::string& /*text*/) {}
  virtual void beep() {}
  // The application's recent-file list.
  virtual void addRecentFile(const std::string& /*path*/) {}
};

// Shows the wait cursor for the lifetime of the object.
class WaitCursor {
 public:
  explicit WaitCursor(Prompts& prompts) : prompts_(prompts) { prompts_.beginWaitCursor(); }
  ~WaitCursor() { prompts_.endWaitCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  Prompts& prompts_;
};

}  // namespace vorn
