#pragma once
// Helpers for end-to-end tests of the desktop program on a real X server: start Xvfb,
// start vorn in this process on it (the same start-up as the program), drive it with
// Qt's test functions, answer its modal windows and take screenshots of the screen.
// One test file per feature; every file links these helpers.

#include <QImage>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "desktop/shell/velmor_app.h"

class QApplication;

namespace vorn::e2e {

// An X server of its own for the test process: Xvfb on a free display, 1280 x 1024 x 24.
// The first object starts it and every later one in the same process uses it (the one
// QApplication stays connected to it); it is stopped when the process ends.
// `available()` is false when Xvfb cannot be started.
class XvfbServer {
 public:
  XvfbServer();
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  bool available() const { return pid_ > 0; }
  const std::string& display() const { return display_; }
  const std::string& failure() const { return failure_; }

 private:
  void start();
  int pid_ = -1;
  std::string display_;
  std::string failure_;
};

// The process's one QApplication on the server's display (the xcb platform), with the
// numeric locale kept at "C" and the settings in `settingsDir` instead of the user's.
QApplication& startApplication(const XvfbServer& server, const std::string& settingsDir);

// Runs `act` on the next modal window that opens (a message box, a file dialog), from
// the event loop, as soon as it is shown. Several calls queue up in order.
void onNextModal(std::function<void(QWidget* modal)> act);
// The same for the next message box only: other modal windows opening meanwhile (a
// progress window) are left alone.
void onNextMessageBox(std::function<void(QWidget* box)> act);
// Presses the button with the given text ("OK", "Cancel", "&Yes", ...) in a message box.
void pressButton(QWidget* modal, const QString& text);
// The text of a message box.
QString messageText(QWidget* modal);
// Chooses `path` in a file dialog and accepts it: the folder is set and the name typed
// into the name field (which keeps what is typed while it has the focus, so selecting
// the file is not enough), then the dialog ends with Accepted.
void chooseFile(QWidget* fileDialog, const QString& path);

// Processes events until `done` is true or the time is up; returns `done()`.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Processes events for a while (for the window system to catch up).
void settle(std::chrono::milliseconds time = std::chrono::milliseconds(100));

// Starts vorn as the program does (notice answered with OK; the splash only when asked
// for, as a start without the switch shows it) and waits until its main window is shown.
std::unique_ptr<CVelmorApp> startVorn(bool splash = false);

// The whole screen as the X server shows it, saved as `name`.png in the screenshot folder
// (VORN_SCREENSHOT_DIR, else "e2e-screenshots" in the working folder). Returns the whole
// screen; with `window` the saved picture is that window's part of it.
QImage screenshot(const QString& name, const QWidget* window = nullptr);
QString screenshotDir();

}  // namespace vorn::e2e
