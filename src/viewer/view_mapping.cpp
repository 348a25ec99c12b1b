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

PixelLocation mapPointToPixel(const ViewMapping& m, int32_t x, int32_t y) {
  PixelLocation p;
  const int32_t n = m.matrixSize;
  if (n <= 0 || !(m.zoomFactor > 0.0f)) return p;
  const float fx = float(int64_t(x) + m.scrollX) / m.zoomFactor;
  const float fy = float(int64_t(y) + m.scrollY) / m.zoomFactor;
  const float fn = float(n);
  // Far outside any canvas (a nearly zero zoom): no tile, and no integer overflow below.
  if (!(std::fabs(fx / fn) < 1.0e9f) || !(std::fabs(fy / fn) < 1.0e9f)) return p;
  p.tileColumn = int32_t(fx / fn);
  p.tileRow = int32_t(fy / fn);
  p.column = int32_t(fx - fn * float(p.tileColumn));
  p.row = int32_t(fy - fn * float(p.tileRow));
  p.image = int64_t(m.firstImage) + int64_t(p.tileRow) * m.mosaicColumns + p.tileColumn;
  p.pixelIndex = (p.image * n + p.row) * n + p.column;
  p.inMosaic = fx >= 0.0f && fy >= 0.0f && p.tileRow < m.mosaicRows && p.tileColumn < m.mosaicColumns;
  p.exists = p.pixelIndex >= 0 && p.pixelIndex < m.imageCount * n * n && p.column >= 0 && p.row >= 0 &&
             p.column < n && p.row < n;
  return p;
}

}  // namespace vorn
