#pragma once
// The state of one series view without its window: working copies of the document's
// display fields, the canvas and surface, zoom and scrolling, overlay flags and the
// pointer tools, with every command of the view as an operation on it. The window class
// owns one ViewState, forwards commands and mouse events, shows the returned texts
// through the application's prompts and repaints as the returned ViewResponse says.
//
// Operations that change pixels or display fields take the document's series; the view
// never prompts, it returns the texts to show.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "series/series.h"
#include "viewer/rendering.h"
#include "viewer/roi.h"
#include "viewer/view_mapping.h"

namespace vorn {

// Command ids handled by the view.
namespace view_command {
inline constexpr int kNextImage = 32771;
inline constexpr int kPreviousImage = 32772;
inline constexpr int kNextPage = 32775;
inline constexpr int kPreviousPage = 32776;
inline constexpr int kRowPlus = 32777;
inline constexpr int kRowMinus = 32778;
inline constexpr int kColumnPlus = 32779;
inline constexpr int kColumnMinus = 32780;
inline constexpr int kColorize = 32781;
inline constexpr int kColorManager = 32787;
inline constexpr int kCutNoise = 32791;
inline constexpr int kInvertOutline = 32792;
inline constexpr int kRefresh = 32795;
inline constexpr int kZoomIn = 32796;
inline constexpr int kZoomOut = 32797;
inline constexpr int kZoomOne = 32798;
inline constexpr int kDisplayText = 32811;
inline constexpr int kFirstSlice = 32824;
inline constexpr int kColourBar = 32826;
inline constexpr int kRoiIrregular = 32828;
inline constexpr int kRoiErase = 32839;
inline constexpr int kDeleteImage = 32881;
inline constexpr int kImageNumbers = 32905;
inline constexpr int kPointMarking = 32926;
inline constexpr int kCestAnalysis = 32929;
inline constexpr int kMeasureForward = 32933;
inline constexpr int kRoiEraseOut = 32964;
inline constexpr int kMeasureBack = 32967;
}  // namespace view_command

// Message texts of the view.
inline constexpr char kNoMoreColumnsText[] = "Display full, no more columns! \nUse <image+> to view more slices.";
inline constexpr char kNoMoreRowsText[] = "Display full, no more rows! \nUse <image+> to view more slices.";
inline constexpr char kNotEnoughSlicesText[] = "No more or not enough slices!";
inline constexpr char kSelectCestRoiText[] = "Select ROI within slice \ncorresponding to first time point!";
inline constexpr char kTakeFirstTimePointText[] = "Take slice corresponding to first time point!";

// What the window must do after an operation.
enum class Repaint {
  none,
  whole,           // invalidate the whole window without erasing
  wholeErase,      // invalidate the whole window and erase the background (black)
  firstTile,       // invalidate (0, 0) ... (trunc(N * zoom), trunc(N * zoom)) without erasing
};

struct ViewResponse {
  Repaint repaint = Repaint::none;
  std::string message;                      // message box text; empty when none
  std::optional<std::string> seriesCounts;  // new text of status pane 1 (showSeriesCounts)
  bool extentChanged = false;               // the scrolling extent changed
  bool beep = false;
};

// A line drawn straight onto the window while the mouse is used.
struct WindowSegment {
  WindowPoint from;
  WindowPoint to;
};

// Drawing that a pointer event asks for, straight onto the window (not part of the picture).
struct PointerFeedback {
  std::optional<std::string> readout;            // new text of status pane 0
  std::optional<WindowSegment> freehandSegment;  // yellow, 2 pixels
  // Rubber band: erase the old ellipse and draw the new one, both inverted, 1 pixel.
  std::optional<std::pair<WindowPoint, WindowPoint>> rubberBandOld;
  std::optional<std::pair<WindowPoint, WindowPoint>> rubberBandNew;
  std::optional<WindowPoint> pointMark;  // magenta diagonals through the point
  std::vector<WindowPoint> markedPolyline;  // red, 2 pixels, closed; empty when none
  // Online mode: the pixel spectrum for the CEST dialog (all zeros when not on a first dynamic).
  std::optional<LivePixelSpectrum> liveSpectrum;
  Repaint repaint = Repaint::none;
  std::string message;
};

// Result of releasing the left button.
struct RegionResult {
  bool formed = false;  // a drag was in progress
  RoiRegion region;
  RoiStatistics statistics;
  std::vector<RoiTextLine> textLines;       // yellow, "Arial" 13 bold
  std::optional<WindowSegment> closingSegment;  // free-hand only
  // CEST region mode: the region's mean signal per dynamic for the dialog's roiSignal;
  // the window then calls computeZSpectrum and drawSpectrum.
  std::optional<std::vector<int32_t>> cestSignal;
  bool documentModified = false;  // pixels were erased; the picture has been re-rendered
  Repaint repaint = Repaint::none;
};

class ViewState {
 public:
  // Copies of the document's fields.
  int32_t matrixSize = 0;
  int32_t dynamicCount = 0;
  int32_t sliceCount = 0;
  int32_t firstImage = 0;
  int32_t mosaicColumns = 1;
  int32_t mosaicRows = 1;
  int16_t windowLower = 0;
  int16_t windowUpper = 0;
  int16_t seriesMinimum = 0;
  int16_t seriesMaximum = 1;
  int16_t colourTableIndex = 1;
  ColourTable colourTable = colourTableFor(1);
  Canvas canvas;
  Surface surface;

  float zoomFactor = 1.0f;
  int32_t extentWidth = kCanvasWidth;  // scrolling extent, logical units
  int32_t extentHeight = kCanvasHeight;
  // Scroll bar steps of the extent: a page is a tenth of the extent, a line a tenth of a
  // page (whole logical units, rounded down).
  int32_t pageStepX() const { return extentWidth / 10; }
  int32_t pageStepY() const { return extentHeight / 10; }
  int32_t lineStepX() const { return pageStepX() / 10; }
  int32_t lineStepY() const { return pageStepY() / 10; }
  // Side of the square (0, 0) ... (trunc(N * zoom), trunc(N * zoom)) that a brightness
  // preview invalidates (Repaint::firstTile), in single precision.
  int32_t firstTileSide() const { return int32_t(float(matrixSize) * zoomFactor); }
  int32_t scrollX = 0;  // current scroll position, kept up to date by the window
  int32_t scrollY = 0;

  int imageInfoShown = 0;
  int colourBarShown = 0;
  int imageNumbersShown = 1;

  // Pointer tools.
  int irregularRoiMode = 0;
  int eraseInside = 0;
  int eraseOutside = 0;
  std::vector<WindowPoint> roiVertices;  // at most kMaxRoiVertices
  int32_t roiVertexCount = 0;
  int32_t roiOutlineCount = 0;
  WindowPoint ellipseCorner0, ellipseCorner1;  // ellipseRect as dragged
  int roiShown = 0;
  int dragging = 0;
  WindowPoint dragStart, dragPrevious, dragCorner;
  int64_t dragImage = 0;  // image under dragStart
  int pointPickMode = 0;
  std::vector<WindowPoint> pickedPoints;
  int cestRoiPending = 0;
  int liveSpectrumMode = 0;

  int64_t imageCount() const { return int64_t(sliceCount) * dynamicCount; }
  ViewMapping mapping() const;
  MosaicSource mosaicSource(const Series& doc) const;
  PixelLocation mapPointToPixel(WindowPoint p) const { return vorn::mapPointToPixel(mapping(), p.x, p.y); }
  // "%d slices, %d dyn. scans,   total: %d images, offset: %d".
  std::string showSeriesCounts() const;

  // Initial update: copy the document's fields (window 0 -> seriesMinimum, 4096 ->
  // seriesMaximum; the layout limited to 1 ... 1024 / N columns and 1 ... 768 / N rows
  // (more tiles than images are kept, the extra tiles stay empty), a first image outside
  // 0 ... T - 1 moved to 0 or to max(T - P, 0)), reset tools and overlays, zoom 1,
  // extent 1024 x 768, new surface, clear, render, colour table, compose. The document's
  // own fields are not changed. Returns the series counts text.
  ViewResponse initialUpdate(const Series& doc);
  // Refresh screen (32795): initial update, then redraw.
  ViewResponse refreshScreen(const Series& doc);
  // renderMosaic, composeSurface, whole-window repaint.
  ViewResponse redraw(const Series& doc);

  // Navigation (32771, 32772, 32775, 32776, 32933, 32967, 32824).
  ViewResponse nextImage(Series& doc);
  ViewResponse previousImage(Series& doc);
  ViewResponse nextPage(Series& doc);
  ViewResponse previousPage(Series& doc);
  ViewResponse measureForward(Series& doc);
  ViewResponse measureBack(Series& doc);
  ViewResponse firstSlice(const Series& doc);

  // Tile rows and columns (32779, 32780, 32777, 32778).
  ViewResponse columnPlus(Series& doc);
  ViewResponse columnMinus(Series& doc);
  ViewResponse rowPlus(Series& doc);
  ViewResponse rowMinus(Series& doc);

  // Zoom (32796, 32797, 32798). Zoom out stops at the smallest step above 0.05.
  ViewResponse zoomIn();
  ViewResponse zoomOut();
  ViewResponse zoomOne();

  // Delete the image in the first tile (32881). A series with more than one slice and
  // more than one dynamic is left unchanged (the store could no longer hold whole
  // slices), with a beep.
  ViewResponse deleteShownImage(Series& doc);

  // The view's part of starting the CEST analysis (32929): 1 x 1 layout, refresh, first
  // slice, zoom 512 / N, the message, then cestRoiPending = 1. The window opens the
  // dialog between the zoom and the message.
  ViewResponse startCestAnalysis(Series& doc);

  // Brightness preview (window messages 0x405, 0x406) and apply (0x407).
  ViewResponse previewWindow(Series& doc, int16_t lower, int16_t upper, int16_t tableIndex);
  ViewResponse applyWindow(const Series& doc);
  // Window/level by dragging the pointer: the window [startLower, startUpper] at the
  // start of the drag, moved by (dx, dy) window pixels. Right widens and left narrows the
  // window, up raises and down lowers its centre; a drag across 512 pixels spans the
  // series' value range. The view and the series take the new bounds (the display state
  // that travels with the file) and every tile is drawn again.
  ViewResponse dragWindow(Series& doc, int16_t startLower, int16_t startUpper, int dx, int dy);

  // Overlay toggles (32811, 32826, 32905).
  ViewResponse toggleImageInfo();
  ViewResponse toggleColourBar();
  ViewResponse toggleImageNumbers();

  // Region tool toggles (32828, 32839, 32964, 32926).
  void toggleIrregular() { irregularRoiMode = !irregularRoiMode; }
  ViewResponse toggleEraseInner(Series& doc);
  ViewResponse toggleEraseOuter(Series& doc);
  void togglePointMarking();

  // Vertical scroll or wheel step: the outline is no longer part of the picture.
  void verticalScrolled() { roiShown = 0; }

  // Mouse.
  PointerFeedback pointerMove(const Series& doc, WindowPoint p);
  // `roiWanted`: the CEST dialog's flag, read when cestRoiPending is set.
  PointerFeedback leftButtonDown(WindowPoint p, int roiWanted = 0);
  RegionResult leftButtonUp(Series& doc, WindowPoint p);
  PointerFeedback rightButtonDown(WindowPoint p);
  PointerFeedback rightButtonDoubleClick() const;

  // The current outline (32792 and painting): the polygon of roiVertices[0 ...
  // roiOutlineCount - 1] in irregular mode, else the ellipse of ellipseRect.
  RoiRegion outlineRegion() const;
  // The image numbers at the current zoom and scroll position.
  std::vector<OverlayText> imageNumberTexts() const;

 private:
  void layoutToSingleTile(Series& doc);
};

}  // namespace vorn
