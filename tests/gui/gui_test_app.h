#pragma once
// The one QApplication of a GUI test program, created on first use (offscreen, as the
// tests run with QT_QPA_PLATFORM=offscreen), with the numeric locale kept at "C".

#include <QApplication>
#include <clocale>

namespace vorn::test {

inline QApplication& guiTestApp() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static int argc = 1;
  static char name[] = "vorn-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  return *app;
}

}  // namespace vorn::test
