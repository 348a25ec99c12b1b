#pragma once
// The widget application object of the GUI tests, made on first use (offscreen when
// QT_QPA_PLATFORM says so) with the numeric locale put back to "C".

#include <QApplication>
#include <clocale>

namespace vorn::test {

inline QApplication* widgetApplication() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "test_gui";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  return app;
}

}  // namespace vorn::test
