#include "gui_e2e/e2e_support.h"

#include <gtest/gtest.h>
#include <fcntl.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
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
#include <unistd.h>

extern char** environ;

namespace vorn::e2e {

namespace fs = std::filesystem;

XvfbServer::XvfbServer() {
  // A display number nobody uses: no lock file and no socket.
  int number = 90 + int(getpid() % 100);
  for (int tries = 0; tries < 50; ++tries, ++number) {
    if (!fs::exists("/tmp/.X" + std::to_string(number) + "-lock") &&
        !fs::exists("/tmp/.X11-unix/X" + std::to_string(number)))
      break;
  }
  display_ = ":" + std::to_string(number);
  const std::string program = "Xvfb";
  std::vector<std::string> args = {program, display_, "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                    "-noreset"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    failure_ = "Xvfb could not be started";
    return;
  }
  pid_ = pid;
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
  for (int i = 0; i < 200; ++i) {
    if (fs::exists(socket)) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      failure_ = "Xvfb ended at start";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  failure_ = "Xvfb did not open its display";
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

XvfbServer::~XvfbServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

QApplication& startApplication(const XvfbServer& server, const std::string& settingsDir) {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("XDG_CONFIG_HOME", settingsDir.c_str(), 1);
  static int argc = 1;
  static char name[] = "vorn";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setStyle(QStringLiteral("Fusion"));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settingsDir));
  return *app;
}

namespace {
std::deque<std::function<void(QWidget*)>> modalActions;
QTimer* modalWatcher = nullptr;
// Cleared when that window is destroyed, so a new one at the same address is handled.
QPointer<QWidget> lastHandled;

void watchModals() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || modal == lastHandled || !modal->isVisible() || modalActions.empty()) return;
  lastHandled = modal;
  auto act = std::move(modalActions.front());
  modalActions.pop_front();
  // Acted on from the window's own event loop, never while it is still being shown.
  QPointer<QWidget> target = modal;
  QTimer::singleShot(30, modal, [target, act = std::move(act)] {
    if (target) act(target);
  });
}
}  // namespace

void onNextModal(std::function<void(QWidget*)> act) {
  modalActions.push_back(std::move(act));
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

std::unique_ptr<CVelmorApp> startVorn() {
  StartOptions options;
  options.splash = false;
  auto app = std::make_unique<CVelmorApp>(options);
  onNextModal([](QWidget* notice) { pressButton(notice, QStringLiteral("OK")); });
  if (app->InitInstance() != CVelmorApp::StartResult::run) return nullptr;
  waitFor([&] { return app->mainFrame() && app->mainFrame()->isVisible() && app->mainFrame()->isActiveWindow(); },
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
  const QImage saved = window ? image.copy(window->frameGeometry()) : image;
  saved.save(screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
  return image;
}

}  // namespace vorn::e2e
