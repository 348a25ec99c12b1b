/*
 * Turns a window point into a pixel of the series in two stages: mapAxis applies scroll and zoom
 * to one coordinate and splits it into a tile and a position inside that tile, and combineAxes
 * joins the two axes into an image number and a flat pixel index. mapPointToPixel chains the two,
 * so a scan over one row can map the fixed axis once and reuse it.
 */
#include "viewer/view_mapping.h"

#include <cmath>

namespace vorn {

ViewMapping ViewMapping::singleImage(const Series& series, int64_t image) {
  ViewMapping m;
  m.matrixSize = series.matrixSize;
  m.imageCount = series.imageCount();
  m.firstImage = int32_t(image);
  m.mosaicColumns = 1;
  m.mosaicRows = 1;
  m.zoomFactor = 1.0f;
  return m;
}

MappedAxis mapAxis(int64_t windowCoordinate, int32_t scroll, float zoom, int32_t n) {
  MappedAxis a;
  if (n <= 0 || !(zoom > 0.0f)) return a;
  // With x = 300, no scroll, zoom 2 and N = 64: scaled = 150, tile = trunc(150 / 64) = 2, inTile =
  // trunc(150 - 128) = 22. Truncation goes toward zero, so scaled -5 gives tile 0 and inTile -5.
  a.scaled = float(windowCoordinate + scroll) / zoom;
  const float fn = float(n);
  // Far outside any canvas (a nearly zero zoom): no tile, and no integer overflow below.
  if (!(std::fabs(a.scaled / fn) < 1.0e9f)) return a;
  a.tile = int32_t(a.scaled / fn);
  a.inTile = int32_t(a.scaled - fn * float(a.tile));
  a.valid = true;
  return a;
}

PixelLocation combineAxes(const ViewMapping& m, const MappedAxis& x, const MappedAxis& y) {
  PixelLocation p;
  if (!x.valid || !y.valid) return p;
  const int64_t n = m.matrixSize;
  p.tileColumn = x.tile;
  p.tileRow = y.tile;
  p.column = x.inTile;
  p.row = y.inTile;
  p.image = int64_t(m.firstImage) + int64_t(p.tileRow) * m.mosaicColumns + p.tileColumn;
  p.pixelIndex = (p.image * n + p.row) * n + p.column;
  // The sign test on scaled is needed because truncation puts small negative values on tile 0.
  // inMosaic and exists are independent: a tile inside the layout may lie past the last image, and
  // a point right of the layout may still reach an existing image.
  p.inMosaic = x.scaled >= 0.0f && y.scaled >= 0.0f && p.tileRow < m.mosaicRows && p.tileColumn < m.mosaicColumns;
  p.exists = p.pixelIndex >= 0 && p.pixelIndex < m.imageCount * n * n && p.column >= 0 && p.row >= 0 &&
             p.column < n && p.row < n;
  return p;
}

PixelLocation mapPointToPixel(const ViewMapping& m, int32_t x, int32_t y) {
  return combineAxes(m, mapAxis(x, m.scrollX, m.zoomFactor, m.matrixSize),
                     mapAxis(y, m.scrollY, m.zoomFactor, m.matrixSize));
}

}  // namespace vorn
