/*
 * Runs one shared Xvfb display per test process, starts a Qt application on it, answers modal
 * windows that tests queue in advance, and waits or takes screenshots while pumping the event
 * loop. The first XvfbServer records its start attempt in `running`, so later instances reuse the
 * same display, or the same failure, and every test skips alike. startApplication must follow a
 * working server, because it points DISPLAY at it before the one QApplication exists. Tests queue
 * onNextModal or onNextMessageBox before the step that opens the window; a timer then hands each
 * window to the action at the front of the queue, in order.
 */
#include "gui_e2e/e2e_support.h"

#include <gtest/gtest.h>
#include <fcntl.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <poll.h>
#include <unistd.h>

extern char** environ;

namespace vorn::e2e {

namespace fs = std::filesystem;

namespace {
// The outcome of the single start attempt; pid stays -1 when no server is running.
struct RunningServer {
  int pid = -1;
  std::string display;
  std::string failure;
  bool tried = false;
};
RunningServer running;
// Registered with atexit, so the server is stopped and reaped when the process ends.
void stopServer() {
  if (running.pid > 0) {
    kill(running.pid, SIGTERM);
    waitpid(running.pid, nullptr, 0);
    running.pid = -1;
  }
}
}  // namespace

XvfbServer::XvfbServer() {
  if (running.tried) {
    pid_ = running.pid;
    display_ = running.display;
    failure_ = running.failure;
    return;
  }
  running.tried = true;
  start();
  running.pid = pid_;
  running.display = display_;
  running.failure = failure_;
  // The exit hook is registered only when a process was actually started.
  if (pid_ > 0) std::atexit(stopServer);
}

void XvfbServer::start() {
  // The server picks a free display itself and writes its number to the pipe, so tests
  // running side by side never race for one.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    failure_ = "no pipe for Xvfb";
    return;
  }
  // Xvfb writes the display number it chose, ending in a newline, to the descriptor given after
  // -displayfd.
  const std::string program = "Xvfb";
  std::vector<std::string> args = {program,     "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                                    "1280x1024x24", "-nolisten",  "tcp",                     "-noreset"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child drops the read end, and its stdout and stderr go to /dev/null.
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the write end, so once the child exits the read returns 0 and the loop below
  // ends.
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    failure_ = "Xvfb could not be started";
    return;
  }
  pid_ = pid;
  std::string number;
  pollfd wait{pipeFds[0], POLLIN, 0};
  // Reads until a newline; each poll waits up to 15 s. For example, "42\n" gives display ":42".
  while (number.find('\n') == std::string::npos && poll(&wait, 1, 15000) > 0) {
    char buffer[16];
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, std::size_t(n));
  }
  close(pipeFds[0]);
  // No complete number means the server is stopped and pid_ is reset, so the constructor registers
  // no exit hook.
  if (number.find('\n') == std::string::npos) {
    failure_ = "Xvfb did not open a display";
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return;
  }
  display_ = ":" + number.substr(0, number.find('\n'));
}

XvfbServer::~XvfbServer() = default;

QApplication& startApplication(const XvfbServer& server, const std::string& settingsDir) {
  // Only the first call sets the environment; later calls return the existing application and
  // ignore their arguments.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("XDG_CONFIG_HOME", settingsDir.c_str(), 1);
  // Static, because QApplication keeps references to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "vorn";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);
  // Set after the QApplication constructor, so numbers are formatted and parsed with '.' whatever
  // locale the environment gives.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setStyle(QStringLiteral("Fusion"));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settingsDir));
  return *app;
}

namespace {
struct ModalAction {
  std::function<void(QWidget*)> act;
  bool messageBoxOnly = false;
};
std::deque<ModalAction> modalActions;
QTimer* modalWatcher = nullptr;
// Cleared when that window is destroyed, so a new one at the same address is handled.
QPointer<QWidget> lastHandled;

// Only the front action is tried. A message-box-only action holds up the whole queue until a
// QMessageBox is the active modal.
void watchModals() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || modal == lastHandled || !modal->isVisible() || modalActions.empty()) return;
  if (modalActions.front().messageBoxOnly && !qobject_cast<QMessageBox*>(modal)) return;
  lastHandled = modal;
  auto act = std::move(modalActions.front().act);
  modalActions.pop_front();
  // Acted on from the window's own event loop, never while it is still being shown.
  QPointer<QWidget> target = modal;
  // Parented to the modal, so the timer goes away with it. The QPointer check skips the action if
  // the window was destroyed within the 30 ms.
  QTimer::singleShot(30, modal, [target, act = std::move(act)] {
    if (target) act(target);
  });
}
}  // namespace

// Queued like any modal action, then marked to match only message boxes.
void onNextMessageBox(std::function<void(QWidget*)> act) {
  onNextModal(std::move(act));
  modalActions.back().messageBoxOnly = true;
}

// The watcher is created once, owned by qApp, and polls every 20 ms for the rest of the run.
void onNextModal(std::function<void(QWidget*)> act) {
  modalActions.push_back(ModalAction{std::move(act), false});
  if (!modalWatcher) {
    modalWatcher = new QTimer(qApp);
    modalWatcher->setInterval(20);
    QObject::connect(modalWatcher, &QTimer::timeout, [] {
      // A handled window that has gone may be followed by another one at the same address.
      if (lastHandled && QApplication::activeModalWidget() != lastHandled) lastHandled = nullptr;
      watchModals();
    });
    modalWatcher->start();
  }
}

// Text is compared with and without '&' mnemonics, so "&OK" matches "OK". If no button matches, a
// test failure is recorded.
void pressButton(QWidget* modal, const QString& text) {
  for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
    if (b->text() == text || QString(b->text()).remove(QLatin1Char('&')) == QString(text).remove(QLatin1Char('&'))) {
      b->click();
      return;
    }
  }
  ADD_FAILURE_AT(__FILE__, __LINE__);
}

QString messageText(QWidget* modal) {
  if (auto* box = qobject_cast<QMessageBox*>(modal)) return box->text();
  return {};
}

// Opens the file's folder, types its name into the dialog's name field, and closes the dialog as
// Accepted.
void chooseFile(QWidget* modal, const QString& path) {
  auto* dialog = qobject_cast<QFileDialog*>(modal);
  ASSERT_NE(dialog, nullptr) << "not a file dialog";
  const QFileInfo chosen(path);
  dialog->setDirectory(chosen.absolutePath());
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  name->setText(chosen.fileName());
  static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
}

// The condition is checked before the deadline, so one that already holds returns true even with a
// zero timeout.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout.count());
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void settle(std::chrono::milliseconds time) {
  QDeadlineTimer deadline(time.count());
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The queued OK answers the first modal shown during start-up. The wait for the main window
// ignores its result; nullptr comes back only when InitInstance does not return run.
std::unique_ptr<CVelmorApp> startVorn(bool splash) {
  StartOptions options;
  options.splash = splash;
  auto app = std::make_unique<CVelmorApp>(options);
  onNextModal([](QWidget* notice) { pressButton(notice, QStringLiteral("OK")); });
  if (app->InitInstance() != CVelmorApp::StartResult::run) return nullptr;
  waitFor([&] { return app->mainFrame() && app->mainFrame()->isVisible() && (splash || app->mainFrame()->isActiveWindow()); },
          std::chrono::seconds(5));
  settle(std::chrono::milliseconds(200));
  return app;
}

QString screenshotDir() {
  const char* dir = std::getenv("VORN_SCREENSHOT_DIR");
  return QString::fromLocal8Bit(dir && *dir ? dir : "e2e-screenshots");
}

QImage screenshot(const QString& name, const QWidget* window) {
  settle(std::chrono::milliseconds(150));
  QScreen* screen = QGuiApplication::primaryScreen();
  const QImage image = screen->grabWindow(0).toImage();
  QDir().mkpath(screenshotDir());
  // Only the saved file is cropped to the window. The returned image is the whole screen, so
  // callers can read pixels at global coordinates.
  const QImage saved = window ? image.copy(window->frameGeometry()) : image;
  saved.save(screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
  return image;
}

}  // namespace vorn::e2e
