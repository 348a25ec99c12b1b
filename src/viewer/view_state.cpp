/*
 * Carries out each view command on ViewState: an operation changes the working copies of the
 * display fields, writes the changed ones back to the series, rebuilds the picture by rendering
 * the canvas from mosaicSource and composing it with the colour table into the surface, and
 * returns what the window must repaint or show. initialUpdate fills the copies from the series and
 * has to run first, since matrix size, counts and layout drive every later step. Pointer handlers
 * map window points through mapping(), built from the same copies and the scroll position the
 * window keeps current. A left drag runs from leftButtonDown through pointerMove to leftButtonUp.
 */
#include "viewer/view_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vorn {

namespace {

std::string format(const char* fmt, auto... args) {
  char buffer[256];
  // snprintf returns the length the full text would have, which may exceed the buffer; the min
  // keeps only the 255 characters actually written, and a negative result (encoding error) gives
  // an empty string.
  const int n = std::snprintf(buffer, sizeof buffer, fmt, args...);
  if (n < 0) return {};
  return std::string(buffer, std::min<std::size_t>(std::size_t(n), sizeof buffer - 1));
}

// Scrolling extent of a zoom: trunc(zoom * 1024) x trunc(zoom * 768).
void setExtent(ViewState& v) {
  const PaintedSize size = paintedSize(v.zoomFactor);
  v.extentWidth = size.width;
  v.extentHeight = size.height;
}

}  // namespace

ViewMapping ViewState::mapping() const {
  ViewMapping m;
  m.matrixSize = matrixSize;
  m.imageCount = imageCount();
  m.firstImage = firstImage;
  m.mosaicColumns = mosaicColumns;
  m.mosaicRows = mosaicRows;
  m.zoomFactor = zoomFactor;
  m.scrollX = scrollX;
  m.scrollY = scrollY;
  return m;
}

MosaicSource ViewState::mosaicSource(const Series& doc) const {
  MosaicSource s;
  // The source points into the series' pixel vector rather than holding a copy, so every render
  // reads the pixels as they are at that moment, including erased or shifted ones.
  s.pixels = doc.pixels.data();
  s.pixelCount = int64_t(doc.pixels.size());
  s.matrixSize = matrixSize;
  s.imageCount = imageCount();
  s.firstImage = firstImage;
  s.mosaicColumns = mosaicColumns;
  s.mosaicRows = mosaicRows;
  s.windowLower = windowLower;
  s.windowUpper = windowUpper;
  s.seriesMaximum = seriesMaximum;
  return s;
}

std::string ViewState::showSeriesCounts() const {
  // The image count is a 64-bit product of slices and dynamics, hence the cast for %lld.
  return format("%d slices, %d dyn. scans,   total: %lld images, offset: %d", sliceCount, dynamicCount,
                (long long)imageCount(), firstImage);
}

// ---------------------------------------------------------------------------
// Initial update and redraw

ViewResponse ViewState::initialUpdate(const Series& doc) {
  matrixSize = doc.matrixSize;
  dynamicCount = doc.dynamicCount;
  sliceCount = doc.sliceCount;
  seriesMaximum = doc.seriesMaximum;
  seriesMinimum = doc.seriesMinimum;
  // A file may hold any layout (the reader takes the fields as they are, and a save
  // writes them back unchanged). The view keeps the stored layout within what the canvas
  // holds: at least one tile, no more columns and rows than fit 1024 x 768. More tiles
  // than images stay as stored: the tiles past the last image are left empty. A first
  // image outside the series becomes 0 (below it) or the start of the last page (beyond
  // it, as "next page" would give); one inside the series stays.
  const int32_t fitColumns = matrixSize > 0 ? std::max(kCanvasWidth / matrixSize, 1) : 1;
  // With N = 256 this allows 4 columns and 3 rows; with N = 2000 the division gives 0 and the
  // layout still gets one tile each way. Example for the first image: T = 20 images, a stored 4 x
  // 3 layout (P = 12) and a stored first image of 25 give 20 - 12 = 8.
  const int32_t fitRows = matrixSize > 0 ? std::max(kCanvasHeight / matrixSize, 1) : 1;
  mosaicColumns = std::clamp(doc.mosaicColumns, 1, fitColumns);
  mosaicRows = std::clamp(doc.mosaicRows, 1, fitRows);
  const int64_t images = imageCount();
  firstImage = std::max(doc.firstImage, 0);
  if (firstImage >= images)
    firstImage = int32_t(std::max<int64_t>(images - int64_t(mosaicRows) * mosaicColumns, 0));
  colourTableIndex = doc.colourTableIndex;
  // A stored window of 0 or 4096 stands for the series' own minimum or maximum; any other value is
  // taken as stored.
  windowLower = doc.windowLower == 0 ? seriesMinimum : doc.windowLower;
  windowUpper = doc.windowUpper == 4096 ? seriesMaximum : doc.windowUpper;

  // Every tool and overlay flag is reset here, so a refresh also cancels a pending CEST region, a
  // drag in progress and point marking mode.
  dragging = 0;
  pointPickMode = 0;
  imageInfoShown = 0;
  colourBarShown = 0;
  irregularRoiMode = 0;
  eraseInside = 0;
  eraseOutside = 0;
  cestRoiPending = 0;
  liveSpectrumMode = 0;
  roiVertexCount = 0;
  imageNumbersShown = 1;
  zoomFactor = 1.0f;
  extentWidth = kCanvasWidth;
  extentHeight = kCanvasHeight;

  surface = Surface{};
  clearCanvas(canvas);
  renderMosaic(canvas, mosaicSource(doc));
  // The colour table must be built before composeSurface, which turns the canvas into the surface
  // through it.
  buildColourTable(colourTableIndex, colourTable);
  composeSurface(canvas, colourTable, surface);

  ViewResponse u;
  u.seriesCounts = showSeriesCounts();
  u.extentChanged = true;
  return u;
}

ViewResponse ViewState::redraw(const Series& doc) {
  // The canvas is not cleared here; operations that change the layout call clearCanvas first.
  renderMosaic(canvas, mosaicSource(doc));
  composeSurface(canvas, colourTable, surface);
  ViewResponse u;
  u.repaint = Repaint::whole;
  return u;
}

ViewResponse ViewState::refreshScreen(const Series& doc) {
  // Keeps initialUpdate's series counts and extent flag and adds the whole-window repaint of a
  // second render.
  ViewResponse u = initialUpdate(doc);
  u.repaint = redraw(doc).repaint;
  return u;
}

// ---------------------------------------------------------------------------
// Navigation

ViewResponse ViewState::nextImage(Series& doc) {
  ViewResponse u;
  // Example: 20 images and a 4 x 3 layout give last = 8, so firstImage climbs to 8 and stops
  // there. With more tiles than images last is negative and nothing moves. The series and the
  // counts text are updated even when nothing moves.
  const int64_t last = imageCount() - int64_t(mosaicRows) * mosaicColumns;
  // At or past the last full page there is nothing further to show.
  if (firstImage < last) {
    ++firstImage;
    u = redraw(doc);
  }
  doc.firstImage = firstImage;
  u.seriesCounts = showSeriesCounts();
  return u;
}

ViewResponse ViewState::previousImage(Series& doc) {
  ViewResponse u;
  if (firstImage > 0) {
    --firstImage;
    u = redraw(doc);
  }
  doc.firstImage = firstImage;
  u.seriesCounts = showSeriesCounts();
  return u;
}

ViewResponse ViewState::nextPage(Series& doc) {
  const int64_t t = imageCount();
  const int64_t p = int64_t(mosaicRows) * mosaicColumns;
  // Steps a whole page while a further full page remains, otherwise jumps to the start of the last
  // full page. With 20 images and 6 tiles: 0, 6, 12, then 14; with more tiles than images it goes
  // to 0.
  if (firstImage < t - 2 * p) firstImage += int32_t(p);
  else firstImage = int32_t(std::max<int64_t>(t - p, 0));
  ViewResponse u = redraw(doc);
  doc.firstImage = firstImage;
  u.seriesCounts = showSeriesCounts();
  return u;
}

ViewResponse ViewState::previousPage(Series& doc) {
  const int64_t p = int64_t(mosaicRows) * mosaicColumns;
  // Example with 6 tiles: 14 becomes 8, while 3 becomes 0 instead of a negative index.
  if (firstImage < p) firstImage = 0;
  else firstImage -= int32_t(p);
  ViewResponse u = redraw(doc);
  doc.firstImage = firstImage;
  u.seriesCounts = showSeriesCounts();
  return u;
}

ViewResponse ViewState::measureForward(Series& doc) {
  const int64_t t = imageCount();
  const int64_t p = int64_t(mosaicRows) * mosaicColumns;
  // Steps by dynamicCount images and gives an empty response (no repaint, no counts) when the step
  // would reach T - P. Example with T = 40, P = 4, D = 10: 0, 10, 20, 30, and from 30 it stops
  // since 40 >= 36.
  if (int64_t(firstImage) + dynamicCount >= t - p) return {};
  firstImage += dynamicCount;
  ViewResponse u = redraw(doc);
  doc.firstImage = firstImage;
  u.seriesCounts = showSeriesCounts();
  return u;
}

ViewResponse ViewState::measureBack(Series& doc) {
  // Stops when fewer than dynamicCount images lie before the first one, so the index never goes
  // negative.
  if (firstImage <= dynamicCount - 1) return {};
  firstImage -= dynamicCount;
  ViewResponse u = redraw(doc);
  doc.firstImage = firstImage;
  u.seriesCounts = showSeriesCounts();
  return u;
}

ViewResponse ViewState::firstSlice(const Series& doc) {
  // Rounds down to a multiple of dynamicCount (D = 10 turns 37 into 30); the zero check avoids a
  // modulo by zero.
  if (dynamicCount != 0) firstImage -= firstImage % dynamicCount;
  return redraw(doc);
}

// ---------------------------------------------------------------------------
// Rows and columns

ViewResponse ViewState::columnPlus(Series& doc) {
  ViewResponse u;
  const int64_t c = mosaicColumns, r = mosaicRows, n = matrixSize;
  // The first test refuses when the columns already fill the width exactly, the second when one
  // more column would overflow it. With N = 300: 3 columns take 900 pixels, and a fourth would
  // need 1200 > 1024.
  if (c * n == kCanvasWidth || (c + 1) * n > kCanvasWidth) {
    u.message = kNoMoreColumnsText;
  } else if ((c + 1) * r + firstImage > imageCount()) {
    u.message = kNotEnoughSlicesText;
  } else {
    ++mosaicColumns;
    // Clearing before redrawing leaves no parts of the old layout on the canvas.
    clearCanvas(canvas);
    u = redraw(doc);
  }
  // Written back in every case, so the series always holds the view's layout.
  doc.mosaicColumns = mosaicColumns;
  return u;
}

ViewResponse ViewState::columnMinus(Series& doc) {
  ViewResponse u;
  // The layout never drops below one column; at one column nothing is redrawn.
  if (mosaicColumns != 1) {
    --mosaicColumns;
    clearCanvas(canvas);
    u = redraw(doc);
  }
  doc.mosaicColumns = mosaicColumns;
  return u;
}

ViewResponse ViewState::rowPlus(Series& doc) {
  ViewResponse u;
  const int64_t c = mosaicColumns, r = mosaicRows, n = matrixSize;
  // Same two limits as columnPlus, against the canvas height of 768.
  if (r * n == kCanvasHeight || (r + 1) * n > kCanvasHeight) {
    u.message = kNoMoreRowsText;
  } else if ((r + 1) * c + firstImage > imageCount()) {
    u.message = kNotEnoughSlicesText;
  } else {
    ++mosaicRows;
    clearCanvas(canvas);
    u = redraw(doc);
  }
  doc.mosaicRows = mosaicRows;
  return u;
}

ViewResponse ViewState::rowMinus(Series& doc) {
  ViewResponse u;
  // Never below one row.
  if (mosaicRows != 1) {
    --mosaicRows;
    clearCanvas(canvas);
    u = redraw(doc);
  }
  doc.mosaicRows = mosaicRows;
  return u;
}

// ---------------------------------------------------------------------------
// Zoom

ViewResponse ViewState::zoomIn() {
  // The step is added in double precision and stored as float; there is no upper limit.
  zoomFactor = float(double(zoomFactor) + 0.1);
  setExtent(*this);
  ViewResponse u;
  u.repaint = Repaint::whole;
  u.extentChanged = true;
  return u;
}

ViewResponse ViewState::zoomOut() {
  const float next = float(double(zoomFactor) - 0.1);
  // Ten steps from 1.0 would reach zero, where no pixel can be shown or pointed at.
  if (!(next > 0.05f)) return {};
  zoomFactor = next;
  setExtent(*this);
  ViewResponse u;
  // Erasing is requested because the smaller picture no longer covers the area the larger one
  // filled.
  u.repaint = Repaint::wholeErase;
  u.extentChanged = true;
  return u;
}

ViewResponse ViewState::zoomOne() {
  zoomFactor = 1.0f;
  extentWidth = kCanvasWidth;
  extentHeight = kCanvasHeight;
  ViewResponse u;
  u.repaint = Repaint::wholeErase;
  u.extentChanged = true;
  return u;
}

// ---------------------------------------------------------------------------
// Delete shown image

ViewResponse ViewState::deleteShownImage(Series& doc) {
  ViewResponse u;
  // Removing one image from a store of several slices of several dynamics would leave
  // (S - 1) x (D - 1) images claimed over a shifted store; a first tile without an image
  // has nothing to delete.
  if ((sliceCount > 1 && dynamicCount > 1) || firstImage < 0 || firstImage >= imageCount()) {
    u.beep = true;
    return u;
  }
  const int64_t n2 = int64_t(matrixSize) * matrixSize;
  const int64_t end = std::min<int64_t>(imageCount() * n2, int64_t(doc.pixels.size()));
  int16_t* px = doc.pixels.data();
  // Each value after the first tile's image moves one image (N * N values) down. Copying upward
  // from the lowest index is correct in place, because the destination always lies before the
  // source. Example with N = 2 and first image 1 of 3: values 8 to 11 move to 4 to 7. The vector
  // keeps its size, and the loop never reads past its end.
  for (int64_t q = (int64_t(firstImage) + 1) * n2; q < end; ++q) px[q - n2] = px[q];
  // At most one of the two counts exceeds 1 here, so the image count drops by one image.
  if (sliceCount > 1) --sliceCount;
  if (dynamicCount > 1) --dynamicCount;
  doc.sliceCount = sliceCount;
  doc.dynamicCount = dynamicCount;
  return redraw(doc);
}

// ---------------------------------------------------------------------------
// CEST start, brightness, overlays, erase toggles

void ViewState::layoutToSingleTile(Series& doc) {
  // Both the view and the series get the 1 x 1 layout, so a later initialUpdate keeps it.
  mosaicRows = mosaicColumns = 1;
  doc.mosaicRows = doc.mosaicColumns = 1;
}

ViewResponse ViewState::startCestAnalysis(Series& doc) {
  layoutToSingleTile(doc);
  // refreshScreen resets zoom to 1 and clears cestRoiPending, so the zoom and the pending flag are
  // set after it. firstSlice's response is dropped; only its redraw of the canvas is needed. With
  // N = 128 the zoom becomes 4, a 512-pixel tile.
  ViewResponse u = refreshScreen(doc);
  firstSlice(doc);
  if (matrixSize > 0) {
    zoomFactor = 512.0f / float(matrixSize);
    setExtent(*this);
  }
  u.repaint = Repaint::whole;
  u.extentChanged = true;
  u.message = kSelectCestRoiText;
  cestRoiPending = 1;
  return u;
}

ViewResponse ViewState::previewWindow(Series& doc, int16_t lower, int16_t upper, int16_t tableIndex) {
  windowLower = lower;
  windowUpper = upper;
  colourTableIndex = tableIndex;
  doc.windowLower = lower;
  doc.windowUpper = upper;
  doc.colourTableIndex = tableIndex;
  buildColourTable(colourTableIndex, colourTable);
  // Only the first tile is rendered again for speed while the dialog is open; applyWindow later
  // redraws all tiles.
  renderFirstTile(canvas, mosaicSource(doc));
  composeSurface(canvas, colourTable, surface);
  ViewResponse u;
  u.repaint = Repaint::firstTile;
  return u;
}

ViewResponse ViewState::applyWindow(const Series& doc) { return redraw(doc); }

ViewResponse ViewState::dragWindow(Series& doc, int16_t startLower, int16_t startUpper, int dx, int dy) {
  // The range is at least 1, so the step is never zero. Example: minimum 0, maximum 1024 gives
  // step 2. Starting from [100, 300] with dx = 10 and dy = -5: width 220, centre 210, result [100,
  // 320].
  const double range = std::max(double(seriesMaximum) - double(seriesMinimum), 1.0);
  const double step = range / 512.0;
  const double width = std::max(double(startUpper) - double(startLower) + dx * step, 1.0);
  const double centre = (double(startLower) + double(startUpper)) / 2.0 - dy * step;
  // lround then clamp keeps each bound within int16_t instead of wrapping.
  const auto clampValue = [](double v) { return int16_t(std::clamp(std::lround(v), -32768L, 32767L)); };
  int16_t lower = clampValue(centre - width / 2.0);
  int16_t upper = clampValue(centre + width / 2.0);
  // Rounding can make both bounds equal; they are pushed one apart, downward only when the upper
  // bound is already at the int16_t maximum.
  if (upper <= lower) {
    if (upper < 32767) upper = int16_t(lower + 1);
    else lower = int16_t(upper - 1);
  }
  windowLower = doc.windowLower = lower;
  windowUpper = doc.windowUpper = upper;
  return redraw(doc);
}

ViewResponse ViewState::toggleImageInfo() {
  imageInfoShown = !imageInfoShown;
  // Members in order: whole repaint, no message, no counts text, extent unchanged, no beep.
  return {Repaint::whole, {}, {}, false, false};
}

ViewResponse ViewState::toggleColourBar() {
  colourBarShown = !colourBarShown;
  return {Repaint::whole, {}, {}, false, false};
}

ViewResponse ViewState::toggleImageNumbers() {
  imageNumbersShown = !imageNumbersShown;
  return {Repaint::whole, {}, {}, false, false};
}

ViewResponse ViewState::toggleEraseInner(Series& doc) {
  // The picture is set to one tile and redrawn before the flag flips, so an erase region is always
  // drawn on a single image.
  layoutToSingleTile(doc);
  clearCanvas(canvas);
  ViewResponse u = redraw(doc);
  eraseInside = !eraseInside;
  eraseOutside = 0;
  return u;
}

ViewResponse ViewState::toggleEraseOuter(Series& doc) {
  layoutToSingleTile(doc);
  clearCanvas(canvas);
  ViewResponse u = redraw(doc);
  eraseOutside = !eraseOutside;
  // Both flags end equal: both 1 selects erasing outside in leftButtonUp, both 0 turns erasing
  // off.
  eraseInside = eraseOutside;
  return u;
}

void ViewState::togglePointMarking() {
  if (pointPickMode) {
    // Leaving marking mode drops the collected points.
    pointPickMode = 0;
    pickedPoints.clear();
  } else {
    pointPickMode = 1;
  }
}

// ---------------------------------------------------------------------------
// Mouse

PointerFeedback ViewState::pointerMove(const Series& doc, WindowPoint p) {
  PointerFeedback f;
  // The readout shows scroll-adjusted window coordinates, not image column and row. The vector
  // bound is checked as well, since the series' counts may claim more images than its store holds.
  const PixelLocation loc = mapPointToPixel(p);
  if (loc.inMosaic) {
    const int64_t x = int64_t(p.x) + scrollX, y = int64_t(p.y) + scrollY;
    if (loc.exists && loc.pixelIndex < int64_t(doc.pixels.size())) {
      f.readout = format("x = %lld  y = %lld  intensity = %d a.u.", (long long)x, (long long)y,
                         int(doc.pixels[std::size_t(loc.pixelIndex)]));
    } else {
      // A tile position without an image has no value to show.
      f.readout = format("x = %lld  y = %lld  intensity = - a.u.", (long long)x, (long long)y);
    }
  }
  // Computed on every move while the mode is on, inside the mosaic or not.
  if (liveSpectrumMode) f.liveSpectrum = livePixelSpectrum(doc, mapping(), p);
  if (dragging) {
    if (irregularRoiMode) {
      f.freehandSegment = WindowSegment{dragPrevious, p};
      dragPrevious = p;
      // The vertex vector is kept between drags: slots below its size are overwritten and new ones
      // appended, and leftButtonUp resets the count. Vertices past kMaxRoiVertices are dropped,
      // though the segment is still drawn.
      if (roiVertexCount < kMaxRoiVertices) {
        if (std::size_t(roiVertexCount) < roiVertices.size()) roiVertices[std::size_t(roiVertexCount)] = p;
        else roiVertices.push_back(p);
        ++roiVertexCount;
      }
    } else {
      // The old pair lets the window erase the previous ellipse by inverting it again before the
      // new one is drawn.
      f.rubberBandOld = std::pair{dragStart, dragCorner};
      dragCorner = p;
      f.rubberBandNew = std::pair{dragStart, dragCorner};
    }
    // Lets outlineRegion show the shape as drawn so far.
    roiOutlineCount = roiVertexCount;
  }
  return f;
}

PointerFeedback ViewState::leftButtonDown(WindowPoint p, int roiWanted) {
  PointerFeedback f;
  f.repaint = Repaint::whole;
  // The old outline is hidden and the whole window repainted on every press.
  roiShown = 0;
  const PixelLocation loc = mapPointToPixel(p);
  if (cestRoiPending) {
    // The dialog's flag replaces the pending state; 0 cancels region mode without starting a drag.
    cestRoiPending = roiWanted;
    if (cestRoiPending == 0) return f;
    // A CEST region must start on an image whose index is a multiple of dynamicCount: with 10
    // dynamics, image 20 is accepted and 23 refused.
    if (!loc.inMosaic || dynamicCount <= 0 || loc.image % dynamicCount != 0) {
      f.message = kTakeFirstTimePointText;
      return f;
    }
  }
  if (loc.inMosaic) {
    dragStart = dragPrevious = dragCorner = p;
    // The image under the start point is kept for the CEST spectrum taken on release.
    dragImage = loc.image;
    dragging = 1;
  }
  return f;
}

RegionResult ViewState::leftButtonUp(Series& doc, WindowPoint p) {
  RegionResult r;
  // A release without a drag in progress returns formed = false and changes nothing.
  if (!dragging) return r;
  dragging = 0;
  r.formed = true;
  WindowPoint anchor = p;
  if (irregularRoiMode) {
    r.closingSegment = WindowSegment{p, dragStart};
    // The vertex list is cut to the recorded count, bounded by the vector size; closingSegment
    // joins the last point back to the start.
    r.region = RoiRegion::polygon(
        std::vector<WindowPoint>(roiVertices.begin(), roiVertices.begin() + std::min<std::ptrdiff_t>(
                                                                               roiVertexCount, roiVertices.size())));
  } else {
    ellipseCorner0 = dragStart;
    ellipseCorner1 = p;
    r.region = RoiRegion::ellipse(ellipseCorner0, ellipseCorner1);
    anchor = roiTextAnchor(r.region, p);
  }
  roiShown = 1;

  RoiEraseMode mode = RoiEraseMode::none;
  if (eraseInside == 1 && eraseOutside == 0) mode = RoiEraseMode::inside;
  // Flag pairs map to modes: inside alone erases inside, both erase outside, and any other pair
  // erases nothing.
  if (eraseInside == 1 && eraseOutside == 1) mode = RoiEraseMode::outside;
  const ViewMapping m = mapping();
  r.statistics = measureRegion(doc, m, r.region, mode);
  r.textLines = roiTextLines(r.statistics, fieldText(doc.patientName), anchor);
  // Only while a CEST region was accepted in leftButtonDown; the signal comes from the image under
  // the drag start.
  if (cestRoiPending == 1) r.cestSignal = regionSpectrum(doc, m, r.region, dragImage);

  // The next free-hand drag starts a new polygon, while roiOutlineCount still holds the last
  // outline for painting.
  if (irregularRoiMode) roiVertexCount = 0;
  if (r.statistics.erased) {
    r.documentModified = true;
    // Erasing changed the series' pixels, so the picture is rendered and composed again.
    renderMosaic(canvas, mosaicSource(doc));
    composeSurface(canvas, colourTable, surface);
    r.repaint = Repaint::whole;
  }
  return r;
}

PointerFeedback ViewState::rightButtonDown(WindowPoint p) {
  PointerFeedback f;
  const PixelLocation loc = mapPointToPixel(p);
  // Points are taken only in marking mode on a first-dynamic image; any other right press hides
  // the outline.
  if (pointPickMode && loc.inMosaic && dynamicCount > 0 && loc.image % dynamicCount == 0) {
    f.pointMark = p;
    pickedPoints.push_back(p);
  } else {
    f.repaint = Repaint::whole;
    roiShown = 0;
  }
  return f;
}

PointerFeedback ViewState::rightButtonDoubleClick() const {
  PointerFeedback f;
  // The points are copied, not cleared, so repeated double-clicks redraw the same polyline.
  if (pointPickMode && !pickedPoints.empty()) f.markedPolyline = pickedPoints;
  return f;
}

RoiRegion ViewState::outlineRegion() const {
  if (irregularRoiMode) {
    // The count is clamped to 0 ... vector size before it is used as a range end.
    const std::size_t count = std::min<std::size_t>(std::size_t(std::max(roiOutlineCount, 0)), roiVertices.size());
    return RoiRegion::polygon(std::vector<WindowPoint>(roiVertices.begin(), roiVertices.begin() + std::ptrdiff_t(count)));
  }
  return RoiRegion::ellipse(ellipseCorner0, ellipseCorner1);
}

std::vector<OverlayText> ViewState::imageNumberTexts() const {
  return imageNumbers(matrixSize, firstImage, mosaicColumns, mosaicRows, zoomFactor, scrollX, scrollY);
}

}  // namespace vorn
