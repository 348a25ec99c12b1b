/*
 * Derives values from a Series' pixels and counts: the range over the counted pixels, the mean of
 * image 0's central block, and the mosaic tile grid, which fitMosaicLayout stores back into the
 * series through the free function computeMosaicLayout.
 */
#include "series/series.h"

#include <algorithm>

namespace vorn {

void Series::recomputeRange() {
  int16_t lo = 10000;
  int16_t hi = 0;
  // Taking the smaller bound skips the two spare values of a freshly read series, and stops early
  // when the store is shorter than the counts.
  const int64_t n = std::min<int64_t>(valueCount(), int64_t(pixels.size()));
  const int16_t* p = pixels.data();
  // Two independent reductions; the compiler vectorises this loop.
  for (int64_t i = 0; i < n; ++i) {
    hi = std::max(hi, p[i]);
    lo = std::min(lo, p[i]);
  }
  seriesMinimum = lo;
  seriesMaximum = hi == 0 ? int16_t(1) : hi;
}

int32_t Series::centralMean() const {
  const int32_t n = matrixSize;
  // N = 256 gives rows and columns 64 ... 191, a 128 x 128 block; N = 1 gives lo = hi = 1, so the
  // region is empty.
  const int32_t lo = n - (3 * n) / 4;
  const int32_t hi = n - n / 4;
  if (hi <= lo || pixels.empty()) return 0;
  double sum = 0.0;
  for (int32_t r = lo; r < hi; ++r)
    for (int32_t c = lo; c < hi; ++c) sum += pixels[size_t(r) * n + c];
  const int64_t count = int64_t(hi - lo) * (hi - lo);
  return int32_t(int64_t(sum) / count);
}

MosaicLayout computeMosaicLayout(int32_t n, int64_t total) {
  if (n <= 0) return {};
  int64_t rows = 1;
  int64_t cols = 1;
  if (n < kCanvasHeight) {
    rows = 2;
    while (rows * n < kCanvasHeight) ++rows;
  }
  if (n < kCanvasWidth) {
    cols = 2;
    while (cols * n < kCanvasWidth) ++cols;
  }
  while (rows * cols > total) {
    if (rows > 1) --rows;
    if (rows == 1 && rows * cols > total) --cols;
    if (rows == 1 && cols <= 0) break;
  }
  const int64_t limit = ((kCanvasWidth / n) * kCanvasHeight) / n;
  // Fewer images than a full canvas holds are put in two rows: N = 256 and 6 images give 3 x 2,
  // where the canvas holds 4 x 3.
  if (total < limit) {
    cols = 1;
    rows = 1;
    if (total > 1) {
      rows = 2;
      cols = (total + 1) / 2;
    }
  }
  while (n * cols > kCanvasWidth) --cols;
  while (n * rows > kCanvasHeight) --rows;
  while (cols * rows > total && cols > 0) --cols;
  // Tiles larger than the canvas leave no whole row or column; show one tile then.
  if (total < cols * rows || cols < 1 || rows < 1) return {1, 1};
  return {int32_t(cols), int32_t(rows)};
}

void Series::fitMosaicLayout() {
  const MosaicLayout layout = computeMosaicLayout(matrixSize, imageCount());
  mosaicColumns = layout.columns;
  mosaicRows = layout.rows;
}

}  // namespace vorn
