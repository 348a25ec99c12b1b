/*
 * Builds the application object and the shell's command handlers. registerShellCommands binds
 * window commands to CMainFrame and the shell state, saving the look to the settings after each
 * change. InitInstance runs the start-up steps in order, loads the recent files and look from
 * QSettings, then creates the main window and connects the document manager's callbacks to it.
 * eventFilter, installed on the whole application, first removes the splash, then maps key presses
 * in the main window to command ids for routeCommand, which builds a fresh CommandContext each
 * time.
 */
#include "desktop/shell/velmor_app.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

#include "desktop/shell/about_dlg.h"
#include "desktop/shell/app_look.h"
#include "desktop/shell/child_frame.h"
#include "desktop/shell/main_frame.h"
#include "desktop/shell/splash_wnd.h"
#include "desktop/viewer/velmor_view.h"
#include "desktop/shell/desktop_commands.h"

namespace vorn {

namespace {

// Set by the constructor and cleared by the destructor of the same object; instance() returns it.
CVelmorApp* theApp = nullptr;

template <class T>
T* target(CommandTarget* t) {
  // Null when the context slot holds another kind of object, so each handler does nothing without
  // its window.
  return dynamic_cast<T*>(t);
}

// Handlers of the windows. The application layer's own handlers for these ids change the
// shell state or do nothing without windows; these act on the windows.
CommandHandler mainWindowHandler(void (*act)(CMainFrame&, CommandContext&, int)) {
  CommandHandler h;
  h.run = [act](CommandContext& c, int id) {
    if (auto* frame = target<CMainFrame>(c.mainWindow)) act(*frame, c, id);
  };
  return h;
}

CommandHandler shellWindowHandler(void (*change)(ShellState&, int), bool (*checked)(const ShellState&, int)) {
  CommandHandler h;
  h.run = [change](CommandContext& c, int id) {
    // Without shell state nothing changes; with it the window is updated and the look saved, even
    // when the command only toggled a bar.
    if (!c.shell) return;
    change(*c.shell, id);
    if (auto* frame = target<CMainFrame>(c.mainWindow)) frame->applyShellState();
    if (auto* app = target<CVelmorApp>(c.application)) app->writeApplicationLook();
  };
  // Reports unchecked when there is no shell state.
  h.checked = [checked](const CommandContext& c, int id) { return c.shell && checked(*c.shell, id); };
  return h;
}
}  // namespace

void registerShellCommands(CommandRegistry& r) {
  // Each of these four ids stores itself as the look, so the one equal to applicationLook shows
  // checked.
  r.add({32956, 32957, 32958, 32959}, CommandLevel::mainWindow,
        shellWindowHandler([](ShellState& s, int id) { s.applicationLook = id; },
                           [](const ShellState& s, int id) { return s.applicationLook == id; }));
  r.add(command_id::kViewStatusBar, CommandLevel::mainWindow,
        shellWindowHandler([](ShellState& s, int) { s.statusBarVisible = !s.statusBarVisible; },
                           [](const ShellState& s, int) { return s.statusBarVisible; }));
  r.add(command_id::kViewToolbar, CommandLevel::mainWindow,
        shellWindowHandler([](ShellState& s, int) { s.toolbarVisible = !s.toolbarVisible; },
                           [](const ShellState& s, int) { return s.toolbarVisible; }));
  r.add(command_id::kWindowCascade, CommandLevel::mainWindow,
        mainWindowHandler([](CMainFrame& f, CommandContext&, int) { f.cascade(); }));
  r.add(command_id::kWindowTile, CommandLevel::mainWindow,
        mainWindowHandler([](CMainFrame& f, CommandContext&, int) { f.tile(); }));
  r.add({command_id::kHelpFinder, command_id::kHelpIndex, command_id::kHelpUsing,
         command_id::kHelpContext},
        CommandLevel::mainWindow, mainWindowHandler([](CMainFrame&, CommandContext& c, int) {
          if (c.prompts)
            c.prompts->message(
                "vorn has no help pages.\nThe README that comes with the program describes "
                "every command.");
        }));
  // One handler serves both ids; the id picks the direction.
  r.add({command_id::kNextPane, command_id::kPreviousPane}, CommandLevel::view, [] {
    CommandHandler h;
    h.run = [](CommandContext& c, int id) {
      if (auto* frame = target<CMainFrame>(c.mainWindow)) frame->activateNextFrame(id == command_id::kNextPane);
    };
    return h;
  }());
  r.add(command_id::kAppAbout, CommandLevel::application, [] {
    CommandHandler h;
    h.run = [](CommandContext& c, int) {
      // The dialog's parent is null when there is no main window; exec blocks until it closes.
      CAboutDlg dialog(target<CMainFrame>(c.mainWindow));
      dialog.exec();
    };
    return h;
  }());
  r.add(command_id::kAppExit, CommandLevel::application, [] {
    CommandHandler h;
    h.run = [](CommandContext& c, int) {
      // Closing the main window asks about every modified series.
      if (auto* frame = target<CMainFrame>(c.mainWindow)) frame->close();
      else if (c.documents && c.prompts) c.documents->closeAll(*c.prompts);
    };
    return h;
  }());
}

void ForwardingPrompts::status(const std::string& text) {
  // The target handles the text first, then the optional callback gets the same text.
  target_->status(text);
  if (onStatus) onStatus(text);
}

void ForwardingPrompts::addRecentFile(const std::string& path) {
  target_->addRecentFile(path);
  if (onRecentFile) onRecentFile(path);
}

CVelmorApp::Options CVelmorApp::parseCommandLine(const QStringList& arguments) {
  Options options;
  // Index 0 is the program name and is skipped; any of the switches turns the splash off, and
  // other arguments are ignored.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString a = arguments[i];
    // The Embedding and Automation forms match regardless of case; --no-splash must match exactly.
    if (a == QLatin1String("--no-splash") || a.compare(QLatin1String("-Embedding"), Qt::CaseInsensitive) == 0 ||
        a.compare(QLatin1String("/Embedding"), Qt::CaseInsensitive) == 0 ||
        a.compare(QLatin1String("-Automation"), Qt::CaseInsensitive) == 0 ||
        a.compare(QLatin1String("/Automation"), Qt::CaseInsensitive) == 0)
      options.splash = false;
  }
  return options;
}

CVelmorApp::CVelmorApp(Options options)
    : options_(options), documents_(kDefaultRecentLength), prompts_(&widgetPrompts_) {
  theApp = this;
  // The destructor sets this back to null.
  DocumentManager::setApplication(&documents_);
  registerDesktopCommands(commandRegistry());
}

CVelmorApp::~CVelmorApp() {
  qApp->removeEventFilter(this);
  // The main window goes before the splash, while documents_ still exists, since members are
  // destroyed only after this body.
  delete mainFrame_.data();
  delete splash_.data();
  // Clears the pointer only if no later object replaced it.
  if (theApp == this) theApp = nullptr;
  DocumentManager::setApplication(nullptr);
}

CVelmorApp* CVelmorApp::instance() { return theApp; }

std::unique_ptr<QSettings> CVelmorApp::settings() {
  return std::make_unique<QSettings>(QString::fromLatin1(kSettingsCompany), QString::fromLatin1(kSettingsApplication));
}

CVelmorApp::StartResult CVelmorApp::InitInstance() {
  // The research-use notice comes first; Cancel ends the program before any window or
  // setting is touched.
  {
    QMessageBox notice(QMessageBox::Information, QStringLiteral("vorn"), QString::fromLatin1(kResearchNotice),
                       QMessageBox::Ok | QMessageBox::Cancel);
    notice.setObjectName(QStringLiteral("researchNotice"));
    notice.setDefaultButton(QMessageBox::Ok);
    if (notice.exec() != QMessageBox::Ok) return StartResult::cancelled;
  }
  // The filter goes in after the notice, so clicks in the notice never reach it.
  qApp->installEventFilter(this);
  // The check on splash_ keeps a second call from making a second splash.
  if (options_.splash && !splash_) {
    splash_ = new CSplashWnd;
    splash_->show();
    // The splash shows for 1.5 s before the main window is built.
    QEventLoop wait;
    QTimer::singleShot(1500, &wait, &QEventLoop::quit);
    // The local loop keeps the splash painted and input flowing; a key or click closes the splash
    // through the filter, but the wait still lasts the full 1.5 s.
    wait.exec();
  }

  auto store = settings();
  // Without a stored entry the list holds 9 files.
  const int recentLength = store->value(QStringLiteral("Settings/MRULength"), kDefaultRecentLength).toInt();
  // Replaces the list sized at construction with one of the stored length before its entries are
  // set.
  documents_.recentFiles() = RecentFileList(recentLength);
  std::vector<std::string> recent;
  // Keys run from File1 to FileN; empty entries are skipped, so gaps close up.
  for (int i = 1; i <= recentLength; ++i) {
    const QString path = store->value(QStringLiteral("Recent File List/File%1").arg(i)).toString();
    if (!path.isEmpty()) recent.push_back(path.toStdString());
  }
  documents_.recentFiles().setEntries(recent);
  shell_.applicationLook =
      store->value(QStringLiteral("Workspace/ApplicationLook"), kDefaultApplicationLook).toInt();

  mainFrame_ = new CMainFrame(*this);
  const QByteArray geometry = store->value(QStringLiteral("Workspace/MainWindowGeometry")).toByteArray();
  if (!geometry.isEmpty()) mainFrame_->restoreGeometry(geometry);
  // Message boxes and file dialogs now open over the main window.
  widgetPrompts_.setParent(mainFrame_);
  prompts_.onStatus = [this](const std::string& text) {
    // The check covers a main window that was already deleted.
    if (mainFrame_) mainFrame_->setCountsText(QString::fromStdString(text));
  };
  // Document events reach the main window only from here, once it exists.
  documents_.onOpened = [this](CVelmorDoc& doc) { mainFrame_->documentOpened(doc); };
  documents_.onClosing = [this](CVelmorDoc& doc) { mainFrame_->documentClosing(doc); };
  documents_.onActiveChanged = [this](CVelmorDoc* doc) { mainFrame_->activeDocumentChanged(doc); };
  documents_.onRecentChanged = [this] {
    mainFrame_->recentFilesChanged();
    // Every change of the recent list is written to the settings at once.
    writeRecentFiles();
  };
  mainFrame_->show();
  // The splash stays in front of the main window until the first key or click.
  if (splash_) splash_->raise();
  mainFrame_->update();
  return StartResult::run;
}

void CVelmorApp::writeRecentFiles() {
  auto store = settings();
  // Removing the whole group first drops stale keys; e.g. a list shrinking from 9 to 4 entries
  // leaves no File5 to File9.
  store->remove(QStringLiteral("Recent File List"));
  int i = 1;
  for (const std::string& path : documents_.recentFiles().entries())
    store->setValue(QStringLiteral("Recent File List/File%1").arg(i++), QString::fromStdString(path));
}

void CVelmorApp::writeApplicationLook() {
  settings()->setValue(QStringLiteral("Workspace/ApplicationLook"), shell_.applicationLook);
}

void CVelmorApp::writeWindowPlacement() {
  if (mainFrame_) settings()->setValue(QStringLiteral("Workspace/MainWindowGeometry"), mainFrame_->saveGeometry());
}

QWidget* CVelmorApp::mainWindow() const { return mainFrame_; }

CommandContext CVelmorApp::commandContext() {
  CommandContext c;
  c.documents = &documents_;
  c.prompts = &prompts_;
  c.shell = &shell_;
  c.mainWindow = mainFrame_.data();
  c.application = this;
  c.document = documents_.active();
  if (mainFrame_ && c.document) {
    // The child frame and view fields are filled only when a frame shows the active document;
    // otherwise they keep their defaults.
    if (CChildFrame* frame = mainFrame_->frameOf(c.document)) {
      c.childFrame = frame;
      c.viewWindow = frame->view();
      c.view = &frame->view()->state();
    }
  }
  return c;
}

bool CVelmorApp::routeCommand(int id) {
  CommandContext c = commandContext();
  const bool handled = commandRegistry().route(id, c);
  // Command states are refreshed after every routed command, handled or not.
  if (mainFrame_) mainFrame_->updateCommandStates();
  return handled;
}

int CVelmorApp::commandForKeyEvent(const QKeyEvent& event) {
  // Dropping KeypadModifier lets keypad keys match the same table entries as the main keys.
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  // Character keys ("+", "-", "#") act on what the key types, whatever shift it took.
  if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier)) && event.text().size() == 1)
    if (int id = commandForCharacter(event.text().toStdString())) return id;
  const int key = event.key();
  // A modifier pressed alone is not yet a command.
  if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta) return 0;
  // Portable text gives names such as "Ctrl+S", which are looked up among the command table's
  // keys.
  const QString portable = QKeySequence(QKeyCombination(modifiers, Qt::Key(key))).toString(QKeySequence::PortableText);
  return commandForKey(portable.toStdString());
}

void CVelmorApp::closeSplash() {
  if (!splash_) return;
  splash_->close();
  // deleteLater rather than delete, because the event being filtered may be addressed to the
  // splash itself.
  splash_->deleteLater();
  splash_ = nullptr;
  // Repaints the main window where the splash covered it.
  if (mainFrame_) mainFrame_->update();
}

bool CVelmorApp::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
      // Events sent to objects that are not widgets do not take the splash away.
      if (splash_ && watched->isWidgetType()) {
        // The first key or mouse event only takes the splash away.
        closeSplash();
        return true;
      }
      break;
    default: break;
  }
  // Past the splash, only key presses become commands, and only once the main window exists.
  if (event->type() != QEvent::KeyPress || !mainFrame_) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Keys in other top-level windows, or while any modal dialog is open, pass through unchanged.
  if (!widget || widget->window() != mainFrame_ || QApplication::activeModalWidget()) return false;
  // Typing into a text field stays typing.
  if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
      qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget))
    return false;
  const int id = commandForKeyEvent(*static_cast<QKeyEvent*>(event));
  // Keys with no command go on to the widget.
  if (id == 0) return false;
  routeCommand(id);
  // A key with a command is consumed whether or not a handler took it.
  return true;
}

}  // namespace vorn
