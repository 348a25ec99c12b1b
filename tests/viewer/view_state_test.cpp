// The view state: initial update, navigation, rows and columns, zoom, deletion, CEST
// start, brightness preview, pointer mapping and the mouse tools.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "series/series.h"
#include "series/series_file.h"
#include "support/test_support.h"
#include "viewer/view_state.h"

namespace vorn {
namespace {

// Image k holds 1000 + k in every pixel.
Series makeDoc(int32_t n, int32_t s, int32_t d, int32_t columns = 1, int32_t rows = 1, int32_t first = 0) {
  Series doc;
  doc.matrixSize = n;
  doc.sliceCount = s;
  doc.dynamicCount = d;
  doc.pixels.assign(std::size_t(n) * n * s * d, 0);
  for (int64_t k = 0; k < int64_t(s) * d; ++k)
    for (int64_t i = 0; i < int64_t(n) * n; ++i) doc.pixels[std::size_t(k * n * n + i)] = int16_t(1000 + k);
  // The range is recomputed after the fill, so it spans 1000 to 1000 + s * d - 1.
  doc.recomputeRange();
  doc.mosaicColumns = columns;
  doc.mosaicRows = rows;
  doc.firstImage = first;
  return doc;
}

TEST(ViewInitialUpdate, CopiesTheDocumentAndResetsTools) {
  // 2 slices * 5 dynamics = 10 images, in 3 x 2 tiles starting at image 4, so images 4 to 9 are
  // shown.
  Series doc = makeDoc(16, 2, 5, 3, 2, 4);
  doc.colourTableIndex = 3;
  ViewState v;
  // Every tool flag is set to 1 so that the reset checked below is visible.
  v.irregularRoiMode = v.eraseInside = v.eraseOutside = v.cestRoiPending = v.liveSpectrumMode = 1;
  v.imageInfoShown = v.colourBarShown = v.pointPickMode = v.dragging = 1;
  v.imageNumbersShown = 0;
  v.roiVertexCount = 12;
  v.roiOutlineCount = 9;
  v.roiShown = 1;
  v.zoomFactor = 3.0f;
  const ViewResponse u = v.initialUpdate(doc);
  EXPECT_EQ(v.windowLower, 1000);  // stored 0 -> seriesMinimum
  EXPECT_EQ(v.windowUpper, 1009);  // stored 4096 -> seriesMaximum
  EXPECT_EQ(v.firstImage, 4);
  EXPECT_EQ(v.mosaicColumns, 3);
  EXPECT_EQ(v.mosaicRows, 2);
  EXPECT_EQ(v.colourTable[100], (Rgb{200, 0, 0}));
  EXPECT_EQ(v.zoomFactor, 1.0f);
  // At zoom 1 the extent is the 1024 x 768 canvas.
  EXPECT_EQ(v.extentWidth, 1024);
  EXPECT_EQ(v.extentHeight, 768);
  for (int flag : {v.irregularRoiMode, v.eraseInside, v.eraseOutside, v.cestRoiPending, v.liveSpectrumMode,
                   v.imageInfoShown, v.colourBarShown, v.pointPickMode, v.dragging, v.roiVertexCount})
    EXPECT_EQ(flag, 0);
  EXPECT_EQ(v.imageNumbersShown, 1);
  EXPECT_EQ(v.roiOutlineCount, 9);  // kept for repainting
  EXPECT_EQ(v.roiShown, 1);
  ASSERT_TRUE(u.seriesCounts);
  EXPECT_EQ(*u.seriesCounts, "2 slices, 5 dyn. scans,   total: 10 images, offset: 4");
  // Image 4 in tile (0, 0) and image 9 in tile (1, 2): levels 255 * (v - 1000) / 9.
  EXPECT_EQ(v.canvas.at(3, 3), 113);
  // Image 9 sits at (33,17) and gives 255 * 9 / 9 = 255. The 113 above is 255 * 4 / 9 = 113.3,
  // truncated.
  EXPECT_EQ(v.canvas.at(2 * 16 + 1, 16 + 1), 255);
  EXPECT_EQ(v.surface.at(2 * 16 + 1, 16 + 1), (Rgb{255, 255, 255}));

  // A stored window is taken as it is.
  doc.windowLower = 1003;
  doc.windowUpper = 1006;
  v.initialUpdate(doc);
  EXPECT_EQ(v.windowLower, 1003);
  EXPECT_EQ(v.windowUpper, 1006);
}

TEST(ViewInitialUpdate, StoredLayoutIsLimitedToTheCanvasAndKeptInTheFile) {
  // A file may store any layout. The view works with what the mosaic's limits allow and
  // renders at once; the document (and a file saved from it) keeps the stored values.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    int32_t n, images, columns, rows, first;
    int32_t expectedColumns, expectedRows, expectedFirst;
  };
  // On the 1024 x 768 canvas, 64-pixel tiles fit 16 x 12 and one-pixel tiles fit 768 rows. A first
  // image past the end moves back, to 300 - 12 = 288 or 10 - 1 = 9, while 15 of 20 stays even
  // though its page runs past the end. Tiles of 1100 exceed the canvas and leave 1 x 1.
  const Case cases[] = {
      {"2^31 - 1 x 2^31 - 1 tiles", 64, 10, kMax, kMax, 0, 16, 12, 0},
      {"65536 x 65536 tiles", 64, 400, 65536, 65536, 0, 16, 12, 0},
      {"1 x 2^31 - 1 one-pixel tiles", 1, 1, 1, kMax, 0, 1, 768, 0},
      {"more tiles than images stay", 64, 5, 4, 3, 0, 4, 3, 0},
      {"1 x 2^31 - 1 tiles, first image 2^31 - 1", 64, 300, 1, kMax, kMax, 1, 12, 288},
      {"first image 2^31 - 1 of one pixel tiles", 1, 10, 1, 1, kMax, 1, 1, 9},
      {"zero and negative values", 64, 10, 0, -5, -3, 1, 1, 0},
      {"tiles larger than the canvas", 1100, 2, 3, 3, 1, 1, 1, 1},
      {"a valid layout stays", 64, 10, 2, 2, 6, 2, 2, 6},
      {"tiles past the end of the series stay", 64, 20, 4, 3, 15, 4, 3, 15},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Series doc = makeDoc(c.n, 1, c.images, c.columns, c.rows, c.first);
    const std::string path = dir.file("layout.img");
    ASSERT_TRUE(writeSeriesFile(path, doc));
    const std::vector<uint8_t> stored = test::readBytes(path);
    Expected<Series> opened = readSeriesFile(path);
    ASSERT_TRUE(opened);
    ViewState v;
    const ViewResponse u = v.initialUpdate(*opened);
    // Building the tile number texts must cope with the limited layout; its result is not checked
    // here.
    v.imageNumberTexts();
    EXPECT_EQ(v.mosaicColumns, c.expectedColumns);
    EXPECT_EQ(v.mosaicRows, c.expectedRows);
    EXPECT_EQ(v.firstImage, c.expectedFirst);
    EXPECT_EQ(*u.seriesCounts, "1 slices, " + std::to_string(c.images) + " dyn. scans,   total: " +
                                   std::to_string(c.images) + " images, offset: " + std::to_string(c.expectedFirst));
    // The first tile shows the first image the view uses.
    EXPECT_EQ(v.canvas.at(0, 0),
              displayLevel(1000 + c.expectedFirst, v.windowLower, v.windowUpper, v.seriesMaximum));
    // The document still holds the stored layout, not the view's limited one.
    EXPECT_EQ(opened->mosaicColumns, c.columns);
    EXPECT_EQ(opened->mosaicRows, c.rows);
    EXPECT_EQ(opened->firstImage, c.first);
    ASSERT_TRUE(writeSeriesFile(path, *opened));
    // Writing the document back gives the same bytes, so no limited value reaches the file.
    EXPECT_EQ(test::readBytes(path), stored);
  }
}

TEST(ViewInitialUpdate, StoredLayoutWithMoreTilesThanImagesRendersAsStored) {
  // Tile t shows image first + t; the tiles past the last image stay empty (0 on the
  // cleared canvas), and every tile gets its number.
  struct Case {
    const char* name;
    int32_t n, images, columns, rows, first;
  };
  // 21 * 48 = 1008 and 16 * 48 = 768 fit the canvas, so all 336 stored tiles stay. Images 5 to 39
  // fill 35 of them.
  const Case cases[] = {
      {"48 x 48, 40 images in 21 x 16 tiles from image 5", 48, 40, 21, 16, 5},
      {"128 x 128, 6 images in 4 x 2 tiles from image 1", 128, 6, 4, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Series doc = makeDoc(c.n, 1, c.images, c.columns, c.rows, c.first);
    ViewState v;
    v.initialUpdate(doc);
    ASSERT_EQ(v.mosaicColumns, c.columns);
    ASSERT_EQ(v.mosaicRows, c.rows);
    ASSERT_EQ(v.firstImage, c.first);
    int shown = 0;
    for (int32_t t = 0; t < c.columns * c.rows; ++t) {
      const int32_t image = c.first + t;
      // The middle of the tile, so that a shifted layout shows.
      const int32_t x = (t % c.columns) * c.n + c.n / 2, y = (t / c.columns) * c.n + c.n / 2;
      // Tiles past the last image keep the cleared value 0.
      const int16_t expected =
          image < c.images ? displayLevel(1000 + image, v.windowLower, v.windowUpper, v.seriesMaximum) : int16_t(0);
      ASSERT_EQ(v.canvas.at(x, y), expected) << "tile " << t;
      if (image < c.images) ++shown;
    }
    // Only images first to images - 1 appear, each once.
    EXPECT_EQ(shown, c.images - c.first);
    EXPECT_EQ(v.imageNumberTexts().size(), std::size_t(c.columns * c.rows));
  }
}

// repaint means a whole repaint was requested. writesBack means the document's firstImage follows
// the view and the series counts line comes back.
struct NavCase {
  const char* name;
  int32_t slices, dynamics, columns, rows, first;
  std::function<ViewResponse(ViewState&, Series&)> command;
  int32_t expectedFirst;
  bool repaint;
  bool writesBack;
};

TEST(ViewNavigation, StepsAndLimits) {
  using V = ViewState;
  const auto next = [](V& v, Series& d) { return v.nextImage(d); };
  const auto prev = [](V& v, Series& d) { return v.previousImage(d); };
  const auto nextPage = [](V& v, Series& d) { return v.nextPage(d); };
  const auto prevPage = [](V& v, Series& d) { return v.previousPage(d); };
  const auto measureFwd = [](V& v, Series& d) { return v.measureForward(d); };
  const auto measureBack = [](V& v, Series& d) { return v.measureBack(d); };
  const auto firstSlice = [](V& v, Series& d) { return v.firstSlice(d); };
  // A page is columns * rows = 12 images. Next page from 0 of 20 stops at 20 - 12 = 8, and from 5
  // of 40 moves a full page to 17. Previous page from 15 goes to 3, and from 8 it stops at 0.
  // Measure steps move by the dynamic count of 10, for example 28 to 38 and 10 to 0. 1st slice
  // goes from 27 to 20, the first image of its slice.
  const NavCase cases[] = {
      {"next page to the last full page", 1, 20, 4, 3, 0, nextPage, 8, true, true},
      {"next page from the middle", 2, 20, 4, 3, 5, nextPage, 17, true, true},
      {"previous page to the start", 1, 20, 4, 3, 8, prevPage, 0, true, true},
      {"previous page by a page", 1, 20, 4, 3, 15, prevPage, 3, true, true},
      {"next image at the end", 1, 20, 4, 3, 8, next, 8, false, true},
      {"next image", 1, 20, 4, 3, 7, next, 8, true, true},
      {"previous image at the start", 1, 20, 4, 3, 0, prev, 0, false, true},
      {"previous image", 1, 20, 4, 3, 5, prev, 4, true, true},
      {"measure + blocked although image 39 exists", 4, 10, 1, 1, 29, measureFwd, 29, false, false},
      {"measure +", 4, 10, 1, 1, 28, measureFwd, 38, true, true},
      {"measure - blocked", 4, 10, 1, 1, 9, measureBack, 9, false, false},
      {"measure -", 4, 10, 1, 1, 10, measureBack, 0, true, true},
      {"1st slice", 4, 10, 1, 1, 27, firstSlice, 20, true, false},
      {"1st slice unchanged still redraws", 4, 10, 1, 1, 30, firstSlice, 30, true, false},
  };
  for (const NavCase& c : cases) {
    SCOPED_TRACE(c.name);
    Series doc = makeDoc(8, c.slices, c.dynamics, c.columns, c.rows, c.first);
    ViewState v;
    v.initialUpdate(doc);
    // -77 shows whether the command wrote back to the document.
    doc.firstImage = -77;  // shows whether the command wrote back
    const ViewResponse u = c.command(v, doc);
    EXPECT_EQ(v.firstImage, c.expectedFirst);
    EXPECT_EQ(u.repaint == Repaint::whole, c.repaint);
    EXPECT_EQ(doc.firstImage, c.writesBack ? c.expectedFirst : -77);
    EXPECT_EQ(u.seriesCounts.has_value(), c.writesBack);
  }
}

TEST(ViewNavigation, NextImageStopsPastTheEndAfterADeletion) {
  // After deleting, firstImage + P exceeds the image count; stepping further shows nothing new.
  Series doc = makeDoc(8, 1, 6, 3, 1, 3);
  ViewState v;
  v.initialUpdate(doc);
  // One of 6 images is deleted, leaving 5, yet the 3 tiles from image 3 still show images 3 and 4
  // and one empty tile.
  v.deleteShownImage(doc);  // 5 images, tiles 3, 4, (5)
  EXPECT_EQ(v.imageCount(), 5);
  v.nextImage(doc);
  // 3 + 3 = 6 already exceeds 5, so the step is refused.
  EXPECT_EQ(v.firstImage, 3);
}

TEST(ViewLayout, RowsAndColumnsWithTheirMessages) {
  struct Case {
    const char* name;
    int32_t n, images, columns, rows, first;
    bool columnsCommand;
    std::string message;
    int32_t expectedColumns, expectedRows;
  };
  // 4 * 256 = 1024 fills the width, 4 * 300 = 1200 would pass it, and 3 * 256 = 768 fills the
  // height. Five images in 5 columns leave a sixth tile without an image. From image 1, 4 x 3
  // tiles need 13 of the 12 images. 5 x 2 = 10 and 4 x 3 = 12 tiles from image 0 fit.
  const Case cases[] = {
      {"columns full", 256, 40, 4, 1, 0, true, kNoMoreColumnsText, 4, 1},
      {"columns would overflow", 300, 40, 3, 1, 0, true, kNoMoreColumnsText, 3, 1},
      {"rows full", 256, 40, 1, 3, 0, false, kNoMoreRowsText, 1, 3},
      {"not enough images", 128, 5, 5, 1, 0, true, kNotEnoughSlicesText, 5, 1},
      {"not enough images for a row", 64, 12, 4, 2, 1, false, kNotEnoughSlicesText, 4, 2},
      {"one more column", 64, 12, 4, 2, 0, true, "", 5, 2},
      {"one more row", 64, 12, 4, 2, 0, false, "", 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Series doc = makeDoc(c.n, 1, c.images, c.columns, c.rows, c.first);
    ViewState v;
    v.initialUpdate(doc);
    // -1 in both fields shows which one the command writes.
    doc.mosaicColumns = doc.mosaicRows = -1;
    const ViewResponse u = c.columnsCommand ? v.columnPlus(doc) : v.rowPlus(doc);
    EXPECT_EQ(u.message, c.message);
    EXPECT_EQ(v.mosaicColumns, c.expectedColumns);
    EXPECT_EQ(v.mosaicRows, c.expectedRows);
    // The document receives the view's value in every case, for the command's direction only.
    EXPECT_EQ(c.columnsCommand ? doc.mosaicColumns : doc.mosaicRows,
              c.columnsCommand ? c.expectedColumns : c.expectedRows);
    EXPECT_EQ(c.columnsCommand ? doc.mosaicRows : doc.mosaicColumns, -1);
    EXPECT_FALSE(u.seriesCounts.has_value());
  }
}

TEST(ViewLayout, MinusCommandsStopAtOneAndClearTheCanvas) {
  Series doc = makeDoc(64, 1, 12, 4, 2);
  ViewState v;
  v.initialUpdate(doc);
  // x 3 * 64 + 1 lies in the fourth column, which holds an image before the change.
  ASSERT_NE(v.canvas.at(3 * 64 + 1, 1), 0);
  v.columnMinus(doc);
  EXPECT_EQ(v.mosaicColumns, 3);
  EXPECT_EQ(doc.mosaicColumns, 3);
  EXPECT_EQ(v.canvas.at(3 * 64 + 1, 1), 0);  // the dropped column is cleared
  v.rowMinus(doc);
  // The second call starts from 1 row and leaves it at 1.
  v.rowMinus(doc);
  EXPECT_EQ(v.mosaicRows, 1);
  EXPECT_EQ(doc.mosaicRows, 1);
}

TEST(ViewZoom, StepsAndExtent) {
  ViewState v;
  ViewResponse u = v.zoomIn();
  // One zoom step adds 0.1.
  EXPECT_EQ(v.zoomFactor, float(1.0 + 0.1));
  // 1024 * 1.1 = 1126.4 and 768 * 1.1 = 844.8 are truncated to 1126 and 844.
  EXPECT_EQ(v.extentWidth, 1126);
  EXPECT_EQ(v.extentHeight, 844);
  EXPECT_EQ(u.repaint, Repaint::whole);
  // Page a tenth of the extent, line a tenth of the page, rounded down.
  EXPECT_EQ(v.pageStepX(), 112);
  // The page steps are 1126 / 10 = 112 and 844 / 10 = 84; the line steps are 112 / 10 = 11 and 84
  // / 10 = 8.
  EXPECT_EQ(v.pageStepY(), 84);
  EXPECT_EQ(v.lineStepX(), 11);
  EXPECT_EQ(v.lineStepY(), 8);
  u = v.zoomOut();
  // Zooming out asks for the background to be erased before the repaint, while zooming in does
  // not.
  EXPECT_EQ(u.repaint, Repaint::wholeErase);
  EXPECT_EQ(v.extentWidth, 1024);
  // Repeated zooming out is expected to stop between 0.05 and 0.15, with a positive extent.
  for (int i = 0; i < 30; ++i) v.zoomOut();
  EXPECT_GT(v.zoomFactor, 0.05f);
  EXPECT_LT(v.zoomFactor, 0.15f);
  EXPECT_GT(v.extentWidth, 0);
  u = v.zoomOne();
  EXPECT_EQ(v.zoomFactor, 1.0f);
  EXPECT_EQ(v.extentWidth, 1024);
  EXPECT_EQ(v.extentHeight, 768);
  EXPECT_EQ(u.repaint, Repaint::wholeErase);
}

TEST(ViewCest, StartSetsOneLargeTileOnTheFirstDynamic) {
  // 2 slices * 52 dynamics. Image 57 is dynamic 5 of slice 1, whose first dynamic is image 52.
  Series doc = makeDoc(128, 2, 52, 4, 2, 57);
  ViewState v;
  v.initialUpdate(doc);
  v.eraseInside = 1;
  const ViewResponse u = v.startCestAnalysis(doc);
  EXPECT_EQ(v.mosaicColumns, 1);
  EXPECT_EQ(v.mosaicRows, 1);
  EXPECT_EQ(doc.mosaicColumns, 1);
  EXPECT_EQ(doc.mosaicRows, 1);
  EXPECT_EQ(v.firstImage, 52);
  // Zoom 4 gives an extent of 4 * 1024 by 4 * 768.
  EXPECT_EQ(v.zoomFactor, 4.0f);
  EXPECT_EQ(v.extentWidth, 4096);
  EXPECT_EQ(v.extentHeight, 3072);
  // 128 * 4 = 512.
  EXPECT_EQ(v.firstTileSide(), 512);  // the preview's repaint square covers the large tile
  EXPECT_EQ(u.message, kSelectCestRoiText);
  EXPECT_EQ(v.cestRoiPending, 1);
  // Starting the analysis also clears the erase tool.
  EXPECT_EQ(v.eraseInside, 0);
  EXPECT_EQ(v.canvas.at(5, 5), displayLevel(1052, v.windowLower, v.windowUpper, v.seriesMaximum));
}

TEST(ViewDelete, RemovesTheShownImage) {
  // 10 dynamics of one slice, showing image 3 in a single tile.
  Series doc = makeDoc(4, 1, 10, 1, 1, 3);
  ViewState v;
  v.initialUpdate(doc);
  v.deleteShownImage(doc);
  EXPECT_EQ(v.dynamicCount, 9);
  EXPECT_EQ(doc.dynamicCount, 9);
  EXPECT_EQ(doc.sliceCount, 1);
  // 10 * 16 pixels remain: the store keeps its size even though the counts drop to 9.
  EXPECT_EQ(doc.pixels.size(), 160u);  // the store keeps its size
  // Image 3 (1003) is gone, and every later image moves down one place.
  const int16_t expected[] = {1000, 1001, 1002, 1004, 1005, 1006, 1007, 1008, 1009};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(doc.image(k)[5], expected[k]) << k;
  EXPECT_EQ(v.firstImage, 3);

  Series slices = makeDoc(4, 10, 1);
  v.initialUpdate(slices);
  v.deleteShownImage(slices);
  EXPECT_EQ(slices.sliceCount, 9);
  // With one dynamic, deleting image 0 removes a slice, and 1001 moves into place 0.
  EXPECT_EQ(slices.image(0)[0], 1001);

  Series both = makeDoc(4, 2, 3);
  const std::vector<int16_t> before = both.pixels;
  v.initialUpdate(both);
  // With several slices and several dynamics the command only beeps, changing neither pixels nor
  // counts.
  EXPECT_TRUE(v.deleteShownImage(both).beep);
  EXPECT_EQ(both.pixels, before);
  EXPECT_EQ(both.sliceCount, 2);
  EXPECT_EQ(both.dynamicCount, 3);
}

TEST(ViewBrightness, PreviewRendersOnlyTheFirstTile) {
  Series doc = makeDoc(16, 1, 4, 2, 1);
  ViewState v;
  v.initialUpdate(doc);
  // x 20 lies in the second 16-wide tile, which shows image 1.
  const int16_t secondBefore = v.canvas.at(20, 3);
  const ViewResponse u = v.previewWindow(doc, 900, 1100, 5);
  EXPECT_EQ(u.repaint, Repaint::firstTile);
  v.zoomFactor = float(1.0 + 0.1 + 0.1 + 0.1);
  EXPECT_EQ(v.firstTileSide(), 20);  // trunc(16 * 1.3)
  EXPECT_EQ(doc.windowLower, 900);
  EXPECT_EQ(doc.windowUpper, 1100);
  EXPECT_EQ(doc.colourTableIndex, 5);
  // Tile 0 uses the previewed window 900 to 1100. Tile 1 keeps its old level until applyWindow
  // renders every tile.
  EXPECT_EQ(v.canvas.at(3, 3), displayLevel(1000, 900, 1100, v.seriesMaximum));
  EXPECT_EQ(v.canvas.at(20, 3), secondBefore);
  EXPECT_EQ(v.surface.at(0, 700), (Rgb{255, 255, 255}));  // spectrum: uncovered canvas is white
  v.applyWindow(doc);
  EXPECT_EQ(v.canvas.at(20, 3), displayLevel(1001, 900, 1100, v.seriesMaximum));
}

TEST(ViewBrightness, DraggingTheWindowMovesWidthAndCentreAndRedrawsEveryTile) {
  Series doc = makeDoc(16, 1, 4, 2, 1);
  doc.pixels[0] = 0;
  doc.pixels[1] = 1024;  // range 1024: a window pixel moves the bounds by 2
  doc.recomputeRange();
  struct Case {
    int dx, dy;
    int16_t lower, upper;
  };
  // The start window 100 to 300 has width 200 and centre 200. dx 50 adds 100 to the width, giving
  // 50 to 350. dy -25 raises the centre by 50, giving 150 to 350. Narrowing by 400 stops at a
  // width of one, 200 to 201. A centre raised by 40000 is held at 32766 to 32767.
  const Case cases[] = {
      {0, 0, 100, 300},        // no move keeps the window
      {50, 0, 50, 350},        // right widens around the centre
      {-200, 0, 200, 201},     // narrowing stops at one value
      {0, -25, 150, 350},      // up raises the centre
      {0, 25, 50, 250},        // down lowers it
      {0, -20000, 32766, 32767},  // kept inside the 16-bit range
  };
  for (const Case& c : cases) {
    ViewState v;
    v.initialUpdate(doc);
    const ViewResponse u = v.dragWindow(doc, 100, 300, c.dx, c.dy);
    EXPECT_EQ(u.repaint, Repaint::whole);
    EXPECT_EQ(v.windowLower, c.lower) << c.dx << "," << c.dy;
    EXPECT_EQ(v.windowUpper, c.upper) << c.dx << "," << c.dy;
    EXPECT_EQ(doc.windowLower, c.lower);
    EXPECT_EQ(doc.windowUpper, c.upper);
    EXPECT_EQ(v.canvas.at(20, 3), displayLevel(1001, c.lower, c.upper, v.seriesMaximum)) << "the second tile too";
  }
}

TEST(ViewMapping, MapPointToPixel) {
  struct Case {
    float zoom;
    int32_t sx, sy, x, y;
    int32_t tileColumn, tileRow, column, row;
    int64_t image;
    bool inMosaic, exists;
  };
  // N = 10, 3 x 2 tiles from image 2 of 7 images.
  const Case cases[] = {
      {1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 2, true, true},
      {1.0f, 0, 0, 29, 19, 2, 1, 9, 9, 7, true, false},  // tile (1, 2) shows image 7: none
      {1.0f, 0, 0, 25, 5, 2, 0, 5, 5, 4, true, true},
      {2.0f, 0, 0, 25, 5, 1, 0, 2, 2, 3, true, true},
      {2.0f, 30, 4, 25, 5, 2, 0, 7, 4, 4, true, true},
      {1.0f, 0, 0, 30, 5, 3, 0, 0, 5, 5, false, true},  // right of the mosaic
      {1.0f, 0, 0, 5, 20, 0, 2, 5, 0, 8, false, false},  // below the mosaic
      {1.0f, 5, 0, -8, 0, 0, 0, -3, 0, 2, false, false},  // left of the mosaic
  };
  // The tile side is 10 at zoom 1 and 20 at zoom 2, and tile (row r, column c) shows image 2 + 3r
  // + c. At zoom 2, x 25 is tile 1, column (25 - 20) / 2 = 2. With scroll (30,4) the point becomes
  // mosaic (55,9): tile 2, column 15 / 2 = 7, row 4. Scroll 5 turns x -8 into column -3.
  for (const Case& c : cases) {
    ViewMapping m;
    m.matrixSize = 10;
    m.imageCount = 7;
    m.firstImage = 2;
    m.mosaicColumns = 3;
    m.mosaicRows = 2;
    m.zoomFactor = c.zoom;
    m.scrollX = c.sx;
    m.scrollY = c.sy;
    const PixelLocation p = mapPointToPixel(m, c.x, c.y);
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " zoom " << c.zoom);
    EXPECT_EQ(p.tileColumn, c.tileColumn);
    EXPECT_EQ(p.tileRow, c.tileRow);
    EXPECT_EQ(p.column, c.column);
    EXPECT_EQ(p.row, c.row);
    EXPECT_EQ(p.image, c.image);
    // For example, image 4, row 5, column 5 gives (4 * 10 + 5) * 10 + 5 = 455.
    EXPECT_EQ(p.pixelIndex, (c.image * 10 + c.row) * 10 + c.column);
    EXPECT_EQ(p.inMosaic, c.inMosaic);
    EXPECT_EQ(p.exists, c.exists);
  }
}

TEST(ViewPointer, ReadoutAtZoomTwo) {
  Series doc = makeDoc(8, 1, 2, 2, 1);
  doc.image(1)[3 * 8 + 2] = -123;
  ViewState v;
  v.initialUpdate(doc);
  v.zoomIn();
  // The factor is set after zoomIn so that the 8-pixel tiles are exactly 16 points wide.
  v.zoomFactor = 2.0f;
  // (21,7) is column (21 - 16) / 2 = 2 and row 7 / 2 = 3 of image 1. The readout prints the window
  // coordinates, not the pixel's.
  const PointerFeedback f = v.pointerMove(doc, {16 + 5, 7});  // image 1, column 2, row 3
  ASSERT_TRUE(f.readout);
  EXPECT_EQ(*f.readout, "x = 21  y = 7  intensity = -123 a.u.");
  // Column 3 holds the fill value 1001.
  EXPECT_EQ(*v.pointerMove(doc, {16 + 7, 7}).readout, "x = 23  y = 7  intensity = 1001 a.u.");
  EXPECT_FALSE(v.pointerMove(doc, {40, 7}).readout);  // outside the mosaic: pane unchanged
}

TEST(ViewPointer, FreehandRegionWithStatistics) {
  Series doc = makeDoc(16, 1, 1);
  ViewState v;
  v.initialUpdate(doc);
  v.toggleIrregular();
  // In irregular mode a press starts a drag that collects the freehand outline.
  v.leftButtonDown({2, 2});
  ASSERT_EQ(v.dragging, 1);
  // Each move adds one outline segment, so four moves leave four outline points.
  for (WindowPoint p : {WindowPoint{2, 2}, WindowPoint{6, 2}, WindowPoint{6, 6}, WindowPoint{2, 6}}) {
    const PointerFeedback f = v.pointerMove(doc, p);
    ASSERT_TRUE(f.freehandSegment);
  }
  EXPECT_EQ(v.roiOutlineCount, 4);
  // The release closes the square 2 to 6, which holds 4 * 4 = 16 pixels of 1000 and no zeros. The
  // result is two lines anchored at the release point.
  const RegionResult r = v.leftButtonUp(doc, {2, 7});
  ASSERT_TRUE(r.formed);
  EXPECT_EQ(r.statistics.n, 16);
  ASSERT_EQ(r.textLines.size(), 2u);
  EXPECT_EQ(r.textLines[0].text, "1000.0 \u00b1 0.0  (16 px)");
  EXPECT_EQ(r.textLines[0].x, 2);
  EXPECT_EQ(r.textLines[0].y, 7);
  // The vertex list is emptied, while the outline count stays.
  EXPECT_EQ(v.roiVertexCount, 0);
  EXPECT_EQ(v.roiOutlineCount, 4);
  EXPECT_EQ(v.roiShown, 1);
  EXPECT_EQ(v.dragging, 0);
  EXPECT_FALSE(r.documentModified);
  // A second release without a new press forms nothing.
  EXPECT_FALSE(v.leftButtonUp(doc, {2, 7}).formed);
}

TEST(ViewPointer, EllipseEraseInsideRerendersAndMarksModified) {
  Series doc = makeDoc(16, 1, 1);
  doc.windowLower = 500;
  doc.windowUpper = 1500;
  ViewState v;
  v.initialUpdate(doc);
  // The inner toggle sets eraseInside alone.
  v.toggleEraseInner(doc);
  EXPECT_EQ(v.eraseInside, 1);
  EXPECT_EQ(v.eraseOutside, 0);
  v.leftButtonDown({4, 4});
  const PointerFeedback f = v.pointerMove(doc, {10, 9});
  ASSERT_TRUE(f.rubberBandNew);
  // With no earlier move, the old band's second corner is the press point.
  EXPECT_EQ(f.rubberBandOld->second, (WindowPoint{4, 4}));
  // The ellipse from (4,4) to (12,12) covers its centre (8,8) but not (0,0). The text anchors at
  // the lower-right corner, x 12.
  const RegionResult r = v.leftButtonUp(doc, {12, 12});
  EXPECT_TRUE(r.documentModified);
  EXPECT_EQ(r.repaint, Repaint::whole);
  EXPECT_EQ(r.textLines[0].x, 12);
  EXPECT_EQ(doc.pixels[8 * 16 + 8], 0);
  EXPECT_EQ(doc.pixels[0], 1000);
  // The canvas shows the erased value, so the view rendered the changed pixels again.
  EXPECT_EQ(v.canvas.at(8, 8), -127);  // re-rendered
  EXPECT_EQ(v.canvas.at(0, 0), 127);
  // The release point becomes the stored corner.
  EXPECT_EQ(v.ellipseCorner1, (WindowPoint{12, 12}));
}

TEST(ViewPointer, EraseToggles) {
  Series doc = makeDoc(16, 1, 4, 2, 2);
  ViewState v;
  v.initialUpdate(doc);
  // Erasing outside also turns on erasing inside and sets the document to a single tile.
  v.toggleEraseOuter(doc);
  EXPECT_EQ(v.eraseOutside, 1);
  EXPECT_EQ(v.eraseInside, 1);
  EXPECT_EQ(doc.mosaicColumns, 1);
  EXPECT_EQ(doc.mosaicRows, 1);
  // The inner toggle then clears both modes.
  v.toggleEraseInner(doc);
  EXPECT_EQ(v.eraseInside, 0);
  EXPECT_EQ(v.eraseOutside, 0);
  // Two outer toggles in a row return both modes to off.
  v.toggleEraseOuter(doc);
  v.toggleEraseOuter(doc);
  EXPECT_EQ(v.eraseOutside, 0);
  EXPECT_EQ(v.eraseInside, 0);
}

TEST(ViewPointer, CestRegionOnlyOnFirstDynamics) {
  Series doc = makeDoc(8, 2, 4, 4, 1);  // tiles show images 0 ... 3 of slice 0
  ViewState v;
  v.initialUpdate(doc);
  v.cestRoiPending = 1;
  // The second argument 1 means the dialog still wants a region. x 26 is the fourth tile, dynamic
  // 3, so the press only gives a message.
  PointerFeedback f = v.leftButtonDown({3 * 8 + 2, 2}, 1);  // dynamic 3
  EXPECT_EQ(f.message, kTakeFirstTimePointText);
  EXPECT_EQ(v.dragging, 0);
  // Tile 0 shows dynamic 0, so this press starts a drag.
  f = v.leftButtonDown({2, 2}, 1);
  EXPECT_TRUE(f.message.empty());
  ASSERT_EQ(v.dragging, 1);
  v.pointerMove(doc, {6, 6});
  const RegionResult r = v.leftButtonUp(doc, {6, 6});
  ASSERT_TRUE(r.cestSignal);
  // The square 2 to 5 is averaged over images 0 to 3, whose fills are 1000 to 1003.
  EXPECT_EQ(*r.cestSignal, (std::vector<int32_t>{1000, 1001, 1002, 1003}));
  // The dialog no longer wants a region: the click does nothing.
  f = v.leftButtonDown({2, 2}, 0);
  // The pending flag is cleared as well.
  EXPECT_EQ(v.cestRoiPending, 0);
  EXPECT_EQ(v.dragging, 0);
}

TEST(ViewPointer, PointMarking) {
  Series doc = makeDoc(8, 1, 2, 2, 1);
  ViewState v;
  v.initialUpdate(doc);
  v.roiShown = 1;
  // With marking off, a right press marks nothing but hides the region.
  EXPECT_FALSE(v.rightButtonDown({3, 3}).pointMark);  // marking off
  EXPECT_EQ(v.roiShown, 0);
  v.togglePointMarking();
  EXPECT_TRUE(v.rightButtonDown({3, 3}).pointMark);
  EXPECT_TRUE(v.rightButtonDown({5, 1}).pointMark);
  // x 11 is image 1, which is dynamic 1 of the only slice.
  EXPECT_FALSE(v.rightButtonDown({8 + 3, 3}).pointMark);  // image 1 is not a first dynamic
  // A double click returns the two marked points as a polyline.
  EXPECT_EQ(v.rightButtonDoubleClick().markedPolyline.size(), 2u);
  v.togglePointMarking();
  // Turning marking off drops the picked points.
  EXPECT_TRUE(v.pickedPoints.empty());
  EXPECT_TRUE(v.rightButtonDoubleClick().markedPolyline.empty());
}

}  // namespace
}  // namespace vorn
