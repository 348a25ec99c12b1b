#pragma once
// Draws the picture of a series view with QtGui, in the order the view paints it:
//   1. the surface stretched to trunc(zoom * 1024) x trunc(zoom * 768), nearest pixel
//      (destination column X shows surface column X * 1024 / width, rows likewise);
//   2. the header text (fixed-pitch font, 18 pixels, bold, red) when imageInfoShown;
//   3. the colour bar and its labels (fixed-pitch, 10 pixels, bold, yellow) when
//      colourBarShown and the window is not empty;
//   4. the region outline when roiShown (free-hand: closed polyline, yellow, 2 pixels;
//      ellipse: 1 pixel, white, not filled);
//   5. the image numbers in window coordinates (yellow) when imageNumbersShown.
// Steps 1-4 scroll with the mosaic; step 5 is placed for the current scroll position.
// The desktop view and `vorn-cli render` both draw through paintView.
//
// Fonts: the fixed-pitch font stands for "Courier" and the proportional one for "Arial"
// (DejaVu Sans Mono and DejaVu Sans where installed). Text positions are the top left
// corner of the text cell.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <vector>

#include "series/series.h"
#include "viewer/rendering.h"
#include "viewer/roi.h"
#include "viewer/view_state.h"

namespace vorn {

// Everything one paint needs, taken from a view state and its document.
struct PaintScene {
  const Surface* surface = nullptr;
  float zoomFactor = 1.0f;
  int32_t scrollX = 0;
  int32_t scrollY = 0;
  bool imageInfoShown = false;
  std::vector<OverlayText> header;
  bool colourBarShown = false;
  ColourBar bar;
  ColourTable colourTable{};
  bool roiShown = false;
  bool irregularOutline = false;
  std::vector<WindowPoint> outlineVertices;  // free-hand outline
  WindowPoint ellipseCorner0, ellipseCorner1;
  bool imageNumbersShown = false;
  std::vector<OverlayText> numbers;
};

PaintScene sceneFor(const ViewState& view, const Series& doc);

// Creates a QGuiApplication when none exists (needed for fonts) and puts LC_NUMERIC back
// to "C" after it; without a display platform chosen in QT_QPA_PLATFORM it uses the
// offscreen platform.
void ensureGuiApplication();

QFont fixedPitchFont(int pixelHeight, bool bold);
QFont proportionalFont(int pixelHeight, bool bold);

// Paints the scene with `painter` in window coordinates. `exposed` (window coordinates)
// limits the surface stretch to the part being repainted; an empty rectangle means all.
void paintView(QPainter& painter, const PaintScene& scene, const QRect& exposed = QRect());

// The whole picture at scroll position 0: trunc(zoom * 1024) x trunc(zoom * 768) pixels
// (at least 1 x 1), RGB888, black where nothing is drawn.
QImage renderViewImage(const PaintScene& scene);

// Drawing straight onto the window while the mouse is used (not part of the picture).
void paintRoiText(QPainter& painter, const std::vector<RoiTextLine>& lines);  // "Arial" 13 bold yellow
void paintFreehandSegment(QPainter& painter, WindowPoint from, WindowPoint to);  // yellow, 2 pixels
// The ellipse inscribed in (a, b) inverted, 1 pixel, not filled: drawing it twice removes it.
void paintInvertedEllipse(QPainter& painter, WindowPoint a, WindowPoint b);
// The closed polygon inverted, 1 pixel, not filled.
void paintInvertedPolygon(QPainter& painter, const std::vector<WindowPoint>& vertices);
// Magenta diagonals from -2 to +2 through the point (9 pixels).
void paintPointMark(QPainter& painter, WindowPoint p);
// Red, 2 pixels, through all points and back to the first.
void paintMarkedPolyline(QPainter& painter, const std::vector<WindowPoint>& points);

}  // namespace vorn
