/*
 * Turns one of four look ids into a set of named colours, and from those colours builds the main
 * window's style sheet and the tiled brush of the document area. lookFor fills an ApplicationLook
 * and reports whether the id was known. lookStyleSheet and backgroundPattern read only that
 * struct, so a caller first calls lookFor and then passes the filled struct to the other two. For
 * an unknown id, lookFor leaves the struct as it was.
 */
#include "desktop/shell/app_look.h"

#include <QPainter>
#include <QPixmap>

namespace vorn {

bool lookFor(int id, ApplicationLook& look) {
  switch (id) {
    case 32956:  // blue
      // The aggregate follows the struct's member order: id, frame, frameText, panelTop,
      // panelBottom, panelText, caption, captionText, accent, background.
      look = {id, QColor(0xBF, 0xDB, 0xFF), QColor(0x15, 0x42, 0x8B), QColor(0xE3, 0xEE, 0xFB),
              QColor(0xC7, 0xDB, 0xF3), QColor(0x15, 0x42, 0x8B), QColor(0xC2, 0xD8, 0xF1),
              QColor(0x15, 0x42, 0x8B), QColor(0xFF, 0xD8, 0x6B), QColor(0x8F, 0xAF, 0xD8)};
      return true;
    case 32957:  // black
      look = {id, QColor(0x3C, 0x3C, 0x3C), QColor(0xF2, 0xF2, 0xF2), QColor(0xEE, 0xEE, 0xEE),
              QColor(0xCF, 0xCF, 0xCF), QColor(0x1E, 0x1E, 0x1E), QColor(0x6E, 0x6E, 0x6E),
              QColor(0xFF, 0xFF, 0xFF), QColor(0xFF, 0xC8, 0x4B), QColor(0x50, 0x50, 0x50)};
      return true;
    case 32958:  // silver
      look = {id, QColor(0xD0, 0xD4, 0xDD), QColor(0x3E, 0x44, 0x50), QColor(0xF6, 0xF7, 0xF9),
              QColor(0xDD, 0xE1, 0xE8), QColor(0x3E, 0x44, 0x50), QColor(0xC3, 0xC8, 0xD2),
              QColor(0x3E, 0x44, 0x50), QColor(0xFF, 0xD8, 0x6B), QColor(0xA9, 0xAF, 0xBB)};
      return true;
    case 32959:  // aqua
      look = {id, QColor(0xC4, 0xDF, 0xE6), QColor(0x1F, 0x4E, 0x5F), QColor(0xEC, 0xF6, 0xF8),
              QColor(0xCB, 0xE4, 0xEA), QColor(0x1F, 0x4E, 0x5F), QColor(0xA6, 0xCE, 0xD8),
              QColor(0x1F, 0x4E, 0x5F), QColor(0xFF, 0xD8, 0x6B), QColor(0x7F, 0xAE, 0xBC)};
      return true;
    // Any other id returns false without writing to look, so the caller's earlier values stay.
    default: return false;
  }
}

QString lookStyleSheet(const ApplicationLook& l) {
  // QColor::name gives the #rrggbb form, which a style sheet accepts.
  const auto c = [](const QColor& colour) { return colour.name(); };
  // The pointer's highlight is a pale tint of the accent, so it is never taken for the
  // full accent of a checked button (a bar shown, a dialog open).
  const auto mix = [](const QColor& a, const QColor& b, double t) {
    // Blends each channel linearly, with t as the weight of a. With the blue look, accent red 0xFF
    // (1.0) over panelTop red 0xE3 (about 0.89) gives 0.35 * 1.0 + 0.65 * 0.89, about 0.93 (about
    // 0xED).
    return QColor::fromRgbF(float(a.redF() * t + b.redF() * (1 - t)), float(a.greenF() * t + b.greenF() * (1 - t)),
                            float(a.blueF() * t + b.blueF() * (1 - t)));
  };
  // Thirty-five percent accent over panelTop; this becomes %10 in the sheet.
  const QColor hover = mix(l.accent, l.panelTop, 0.35);
  // The placeholders follow the argument list below: %1 frame, %2 frameText, %3 panelTop, %4
  // panelBottom, %5 panelText, %6 caption, %7 captionText, %8 accent, %9 panelBottom darkened for
  // disabled text, %10 hover. The multi-argument arg replaces in a single pass, so %10 is not read
  // as %1 followed by 0. The selectors match object names set in the main window, so a name
  // changed on one side silently stops matching.
  return QStringLiteral(
             "QMainWindow { background: %1; }"
             "#ribbon { background: %1; }"
             "#ribbonQuickAccess, #ribbonTabRow { background: %1; }"
             "#ribbonQuickAccess > QToolButton, #ribbonTabRow > QToolButton { color: %2; background: transparent;"
             "  border: 1px solid transparent; border-radius: 3px; padding: 2px 6px; }"
             "#ribbonQuickAccess > QToolButton:hover, #ribbonTabRow > QToolButton:hover { border-color: %8; }"
             "#applicationMenuPage QToolButton { border: 1px solid transparent; border-radius: 2px; padding: 2px 4px; }"
             "#applicationMenuPage QToolButton:hover { background: %10; border-color: %6; }"
             "#ribbonCategory { color: %5; font-weight: bold; border: 1px solid %6;"
             "  border-bottom: none; border-top-left-radius: 4px; border-top-right-radius: 4px;"
             "  background: %3; padding: 3px 12px; }"
             "#ribbonPanels { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %3, stop:1 %4);"
             "  border: 1px solid %6; }"
             "#ribbonPanel { background: transparent; border: 1px solid %6; border-radius: 3px; }"
             "#ribbonPanels QToolButton, #ribbonPanel QLabel { font-size: 12px; }"
             "#collapsedPanel { color: %5; background: transparent; border: 1px solid %6; border-radius: 3px;"
             "  padding: 2px 6px; }"
             "#collapsedPanel:hover { background: %10; }"
             "QMenu #ribbonPanel { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %3, stop:1 %4); }"
             "#ribbonPanel QToolButton { color: %5; background: transparent; border: 1px solid transparent;"
             "  border-radius: 2px; padding: 1px 3px; }"
             "#ribbonPanel QToolButton:hover { background: %10; border-color: %6; }"
             "#ribbonPanel QToolButton:checked { background: %8; border-color: %5; }"
             "#ribbonPanel QToolButton:disabled { color: %9; }"
             "#ribbonPanelCaption { background: %6; color: %7; padding: 1px; }"
             "#ribbonSeparator { color: %6; }"
             "QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %3, stop:1 %4);"
             "  border: 1px solid %6; spacing: 2px; }"
             "QToolBar QToolButton { border: 1px solid transparent; border-radius: 2px; padding: 1px; }"
             "QToolBar QToolButton:hover { background: %10; border-color: %6; }"
             "QToolBar QToolButton:checked { background: %8; border-color: %5; }"
             "QStatusBar { background: %1; color: %2; }"
             "QStatusBar QLabel { color: %2; padding: 0px 4px; }"
             "QStatusBar QLabel#statusPane1 { border-left: 1px solid %6; }"
             "QMdiArea QTabBar::tab { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %3, stop:1 %4);"
             "  color: %5; border: 1px solid %6; border-bottom: none; padding: 3px 10px;"
             "  border-top-left-radius: 5px; border-top-right-radius: 5px; margin-right: 1px; }"
             "QMdiArea QTabBar::tab:selected { background: %3; border-color: %5; }"
             "QMdiArea QTabBar::tab:!selected { margin-top: 2px; }"
             "#documentMenuButton { color: %2; background: transparent; border: none; }")
      .arg(c(l.frame), c(l.frameText), c(l.panelTop), c(l.panelBottom), c(l.panelText), c(l.caption),
           c(l.captionText), c(l.accent), c(l.panelBottom.darker(160)), c(hover));
}

// Paints one 24 by 24 tile, and the brush returned as a texture repeats it across the whole area.
QBrush backgroundPattern(const ApplicationLook& look) {
  // A small tile of diagonal strokes in two shades of the base colour.
  QPixmap tile(24, 24);
  // Fill first, since a new QPixmap has undefined content.
  tile.fill(look.background);
  QPainter p(&tile);
  p.setRenderHint(QPainter::Antialiasing, true);
  // lighter(112) raises brightness by 12 percent; darker(108) below divides it by a factor of
  // 1.08.
  p.setPen(QPen(look.background.lighter(112), 1.2));
  // One light stroke runs corner to corner, from bottom-left to top-right.
  p.drawLine(0, 24, 24, 0);
  p.setPen(QPen(look.background.darker(108), 1.0));
  // The two darker strokes run parallel to it, half a tile to either side, and run past the tile's
  // edges. The stroke that leaves the right edge at half height enters the next tile at its left
  // edge at the same height as the other stroke, so the repeated tiles join without gaps.
  p.drawLine(-12, 24, 12, 0);
  p.drawLine(12, 24, 36, 0);
  // Painting ends before the pixmap is wrapped in the brush.
  p.end();
  return QBrush(tile);
}

}  // namespace vorn
