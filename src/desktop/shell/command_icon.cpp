/*
 * Maps command ids to SVG icons in the compiled-in resource bundle, registering that bundle once
 * before any lookup.
 */
#include "desktop/shell/command_icon.h"

#include <QFile>

// The generated registration function lives in the global namespace.
static void registerIconResources() {
  // A function-local static is initialised exactly once, thread-safely since C++11, so the
  // registration macro runs only on the first call.
  static const bool registered = [] {
    Q_INIT_RESOURCE(icons);
    return true;
  }();
  (void)registered;
}

namespace vorn {

QString commandIconPath(int commandId) {
  return QStringLiteral(":/icons/%1.svg").arg(commandId);
}

QIcon commandIcon(int commandId) {
  registerIconResources();
  const QString path = commandIconPath(commandId);
  // A missing file gives a null icon, which callers can test with isNull.
  if (!QFile::exists(path)) return QIcon();
  return QIcon(path);
}

QIcon programIcon() {
  registerIconResources();
  return QIcon(QStringLiteral(":/icons/vorn.svg"));
}

}  // namespace vorn
