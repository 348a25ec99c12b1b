#pragma once
// CVelmorApp: the application object. It starts the program in order (research-use
// notice, splash, settings, main window), owns the document manager, the shell state and
// the prompts, builds the command context for routing, turns key presses into commands
// (the accelerator table is the command table's keys) and hides the splash at the first
// key or mouse event.

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <memory>

#include "app/command_table.h"
#include "app/document_manager.h"
#include "desktop/shell/main_frame.h"
#include "desktop/shell/qt_prompts.h"
#include "desktop/shell/splash_wnd.h"
#include "desktop/shell/workbench.h"

class QKeyEvent;

namespace vorn {

class CMainFrame;
class CSplashWnd;

inline constexpr char kResearchNotice[] =
    "vorn is research software.\n\n"
    "It is not a medical device. Do not use it for diagnosis, treatment or any other "
    "clinical decision.\n\n"
    "Press OK to continue, or Cancel to quit.";
inline constexpr char kSettingsCompany[] = "vorn by Kestrovan";
inline constexpr char kSettingsApplication[] = "vorn";
inline constexpr int kDefaultRecentLength = 9;

// Prompts that pass everything to a target that can be exchanged (tests answer with
// ScriptedPrompts while the windows keep one Prompts object for their whole life).
class ForwardingPrompts : public Prompts {
 public:
  explicit ForwardingPrompts(Prompts* target) : target_(target) {}
  void setTarget(Prompts* target) { target_ = target; }
  Prompts* target() const { return target_; }
  void message(const std::string& text) override { target_->message(text); }
  bool confirm(const std::string& text) override { return target_->confirm(text); }
  Answer askYesNoCancel(const std::string& text) override { return target_->askYesNoCancel(text); }
  std::optional<FileDialogAnswer> openFile(const FileDialogSpec& d) override { return target_->openFile(d); }
  std::optional<FileDialogAnswer> saveFile(const FileDialogSpec& d) override { return target_->saveFile(d); }
  void beginWaitCursor() override { target_->beginWaitCursor(); }
  void endWaitCursor() override { target_->endWaitCursor(); }
  void status(const std::string& text) override;
  void beep() override { target_->beep(); }
  void addRecentFile(const std::string& path) override;

  std::function<void(const std::string&)> onStatus;
  std::function<void(const std::string&)> onRecentFile;

 private:
  Prompts* target_;
};

// What the command line may change.
struct StartOptions {
  bool splash = true;
};

class CVelmorApp : public QObject, public CommandTarget, public Workbench {
  Q_OBJECT

 public:
  using Options = StartOptions;
  // The command line is read only for the splash switch ("--no-splash", or the
  // automated-start switches "-Embedding", "/Embedding", "-Automation", "/Automation");
  // files named on it are not opened.
  static Options parseCommandLine(const QStringList& arguments);

  explicit CVelmorApp(Options options = {});
  ~CVelmorApp() override;
  static CVelmorApp* instance();

  enum class StartResult { run, cancelled, failed };
  // Start-up; `cancelled` when the notice was cancelled (the process ends with 0 before
  // any window or setting is touched).
  StartResult InitInstance();

  DocumentManager& documents() override { return documents_; }
  ShellState& shell() override { return shell_; }
  Prompts& prompts() override { return prompts_; }
  ForwardingPrompts& forwardingPrompts() { return prompts_; }
  QtPrompts& widgetPrompts() { return widgetPrompts_; }
  CMainFrame* mainFrame() const { return mainFrame_; }
  QWidget* mainWindow() const override;
  CSplashWnd* splash() const { return splash_; }
  static std::unique_ptr<QSettings> settings();

  // The context of a command now: the active document, its view and every window level.
  CommandContext commandContext() override;
  bool routeCommand(int id) override;
  // The command a key press triggers, 0 when none.
  static int commandForKeyEvent(const QKeyEvent& event);

  void writeRecentFiles() override;
  void writeApplicationLook();
  // The main window's geometry under "Workspace/MainWindowGeometry"; a later start shows
  // the window there (the first start uses its built-in place and size).
  void writeWindowPlacement() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void closeSplash();

  Options options_;
  DocumentManager documents_;
  ShellState shell_;
  QtPrompts widgetPrompts_;
  ForwardingPrompts prompts_;
  QPointer<CMainFrame> mainFrame_;
  QPointer<CSplashWnd> splash_;
};

}  // namespace vorn
