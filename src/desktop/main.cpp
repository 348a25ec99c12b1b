// vorn: the desktop program.

#include <QApplication>
#include <clocale>

#include "desktop/shell/shell_open.h"
#include "desktop/shell/velmor_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The application object took the numeric locale from the environment; series headers
  // and settings files are written with a decimal point.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QStringLiteral("vorn"));
  QApplication::setOrganizationName(QString::fromLatin1(vorn::kSettingsCompany));
  QApplication::setStyle(QStringLiteral("Fusion"));

  // Series files the desktop shell asks to open go to the vorn that already runs.
  const QStringList shellPaths = vorn::shellOpenPaths(QApplication::arguments());
  if (!shellPaths.isEmpty() && vorn::forwardShellOpen(shellPaths)) return 0;

  vorn::CVelmorApp app(vorn::CVelmorApp::parseCommandLine(QApplication::arguments()));
  switch (app.InitInstance()) {
    case vorn::CVelmorApp::StartResult::cancelled: return 0;
    case vorn::CVelmorApp::StartResult::failed: return 1;
    case vorn::CVelmorApp::StartResult::run: break;
  }

  // This program now takes the shell's requests, and opens those it was started with.
  vorn::takeShellRequests(app, shellPaths);
  return application.exec();
}
