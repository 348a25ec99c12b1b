#pragma once
// Prompts shown with widgets: message boxes, the questions, file dialogs with extra
// check boxes, the wait cursor, the status bar's pane 1 and the beep.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/prompts.h"

class QFileDialog;

namespace vorn {

// The Qt form of a file-dialog filter "vorn files (*.img)|*.img|all files (*.*)|*.*||":
// one entry per description, each naming its patterns in parentheses.
QStringList qtNameFilters(const std::string& filter);

class QtPrompts : public Prompts {
 public:
  explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }

  void message(const std::string& text) override;
  bool confirm(const std::string& text) override;
  Answer askYesNoCancel(const std::string& text) override;
  std::optional<FileDialogAnswer> openFile(const FileDialogSpec& dialog) override;
  std::optional<FileDialogAnswer> saveFile(const FileDialogSpec& dialog) override;
  void beginWaitCursor() override;
  void endWaitCursor() override;
  void status(const std::string& text) override;
  void beep() override;
  void addRecentFile(const std::string& path) override;

  // Where status texts and recent files go (the main window and the document manager).
  std::function<void(const QString&)> onStatus;
  std::function<void(const std::string&)> onRecentFile;

  // The file dialog as it is shown: non-native, with the request's filters, name and check
  // boxes (object names "checkBox0", "checkBox1", ... in order) below the file list.
  static QFileDialog* createFileDialog(const FileDialogSpec& request, bool save, QWidget* parent);

 private:
  std::optional<FileDialogAnswer> runFileDialog(const FileDialogSpec& request, bool save);

  QPointer<QWidget> parent_;
};

}  // namespace vorn
