#pragma once
// The desktop program's icons: one SVG per command id in data/icons, compiled into
// vorn_gui_lib from data/icons.qrc under ":/icons/<id>.svg", and the program's own mark
// ":/icons/vorn.svg". The resources live in a static library, so they are registered
// here on first use; ribbon, toolbar and windows take their icons through these calls.

#include <QIcon>
#include <QString>

namespace vorn {

// The resource path of a command's icon (":/icons/32781.svg"); the file may not exist.
QString commandIconPath(int commandId);

// The icon of a command, or a null icon for a command without a picture.
QIcon commandIcon(int commandId);

// The program's mark (window icon, About box, application button).
QIcon programIcon();

}  // namespace vorn
