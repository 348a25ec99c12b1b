#pragma once
// The four application looks (command ids 32956 blue, 32957 black, 32958 silver, 32959
// aqua): colours of the ribbon, tool bar, tab row, status bar and the tiled background of
// the document area, applied with a palette and a style sheet on the main window.

#include <QBrush>
#include <QColor>
#include <QString>

class QMainWindow;

namespace vorn {

// The look the program starts with when none is stored (or the stored one is unknown).
inline constexpr int kDefaultApplicationLook = 32957;

struct ApplicationLook {
  int id = 32957;
  QColor frame;         // window background, ribbon tab row
  QColor frameText;     // text on the frame colour
  QColor panelTop;      // ribbon panels, tool bar: gradient from top ...
  QColor panelBottom;   // ... to bottom
  QColor panelText;
  QColor caption;       // panel captions
  QColor captionText;
  QColor accent;        // hovered and checked buttons, the active tab
  QColor background;    // document area pattern, base colour
};

// The look of an id; an id outside 32956 ... 32959 gives no value (the style stays).
bool lookFor(int id, ApplicationLook& look);
QString lookStyleSheet(const ApplicationLook& look);
// The tiled pattern of the document area's background.
QBrush backgroundPattern(const ApplicationLook& look);

}  // namespace vorn
