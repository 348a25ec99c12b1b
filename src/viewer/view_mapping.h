#pragma once
// Where a window point of a series view lands in the series: the mosaic of equal square
// tiles, scrolled and zoomed. Everything that turns pointer positions into pixels (the
// readout, regions of interest, the CEST feeds) goes through mapPointToPixel.

#include <cstdint>

#include "series/series.h"

namespace vorn {

// A point in window (client) coordinates of the view, in screen pixels.
struct WindowPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const WindowPoint&, const WindowPoint&) = default;
};

// The part of the view state that decides which pixel lies under a window point.
struct ViewMapping {
  int32_t matrixSize = 0;  // N
  int64_t imageCount = 0;  // S * D
  int32_t firstImage = 0;
  int32_t mosaicColumns = 1;
  int32_t mosaicRows = 1;
  float zoomFactor = 1.0f;
  int32_t scrollX = 0;  // horizontal scroll position, logical units
  int32_t scrollY = 0;

  // One image shown alone at zoom 1 without scrolling: window points are then plain
  // image coordinates (x = column, y = row) of image `image`.
  static ViewMapping singleImage(const Series& series, int64_t image);

  // Mosaic extent in screen pixels: N * columns * zoom and N * rows * zoom, single precision.
  float mosaicWidth() const { return float(int64_t(matrixSize) * mosaicColumns) * zoomFactor; }
  float mosaicHeight() const { return float(int64_t(matrixSize) * mosaicRows) * zoomFactor; }
};

struct PixelLocation {
  int32_t tileColumn = 0;
  int32_t tileRow = 0;
  int32_t column = 0;  // column inside the tile (image column)
  int32_t row = 0;     // row inside the tile (image row)
  int64_t image = 0;
  int64_t pixelIndex = 0;  // (image * N + row) * N + column
  bool inMosaic = false;   // the point lies on a tile of the layout
  bool exists = false;     // 0 <= pixelIndex < imageCount * N * N
};

// Maps window point (x, y) at the mapping's scroll position, in single precision:
// X = (x + sx) / zoom, Y = (y + sy) / zoom; tile column = trunc(X / N), tile row =
// trunc(Y / N); column in tile = trunc(X - N * tile column), row likewise; image =
// firstImage + tile row * columns + tile column. A point left of or above the mosaic
// (negative X or Y) and any point at a zoom of 0 or less lies outside the mosaic.
PixelLocation mapPointToPixel(const ViewMapping& mapping, int32_t x, int32_t y);

// The two halves of mapPointToPixel, for scans that map many points of one row or column:
// one axis (scaled coordinate, tile, position in the tile) and their combination.
struct MappedAxis {
  bool valid = false;
  float scaled = 0.0f;  // (v + scroll) / zoom
  int32_t tile = 0;
  int32_t inTile = 0;
};
MappedAxis mapAxis(int64_t windowCoordinate, int32_t scroll, float zoom, int32_t matrixSize);
PixelLocation combineAxes(const ViewMapping& mapping, const MappedAxis& x, const MappedAxis& y);

}  // namespace vorn
