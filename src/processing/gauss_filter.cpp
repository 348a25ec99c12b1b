#include "processing/gauss_filter.h"

#include <opencv2/core.hpp>
#include <vector>

namespace vorn {

namespace {

// Division by 16 truncating toward zero. The sign test keeps the common case (a
// non-negative sum) to one shift on the serial dependency chain of the pass.
inline int32_t divide16(int32_t t) { return t >= 0 ? (t >> 4) : -((-t) >> 4); }

}  // namespace

void gaussFilterImage(int16_t* p, int32_t n) {
  if (n < 3) return;
  const int64_t last = int64_t(n) * n - n - 2;  // last linear index that is filtered
  std::vector<int32_t> partial(static_cast<std::size_t>(n));
  for (int32_t r = 1; r <= n - 2; ++r) {
    const int64_t rowStart = int64_t(r) * n;
    const int64_t begin = r == 1 ? rowStart + 1 : rowStart;
    const int64_t end = r == n - 2 ? last + 1 : rowStart + n;  // one past the last index
    // Nearly every term except 2 * p[k-1] is fixed while this row is filtered: the row
    // above (and the last pixel two rows up) already holds new values, p[k+1] and the
    // row below still hold old ones. Summing them first keeps the serial chain short
    // and lets this loop vectorise.
    const int16_t* up = p - n;
    const int16_t* down = p + n;
    int32_t* c = partial.data() - begin;
    for (int64_t k = begin; k < end; ++k) {
      c[k] = int32_t(up[k - 1]) + 2 * int32_t(up[k]) + int32_t(up[k + 1]) + 4 * int32_t(p[k]) +
             2 * int32_t(p[k + 1]) + int32_t(down[k - 1]) + 2 * int32_t(down[k]) + int32_t(down[k + 1]);
    }
    // The up-right linear neighbour of the last column is the first pixel of this same
    // row, which the sweep below renews before it gets there.
    const int16_t firstBefore = p[rowStart];
    const bool lastColumn = end == rowStart + n;
    const int64_t sweepEnd = lastColumn ? end - 1 : end;
    // The linear neighbour to the left holds its new value: for column 0 it is the
    // last pixel of the row above.
    int32_t left = p[begin - 1];
    for (int64_t k = begin; k < sweepEnd; ++k) {
      left = divide16(2 * left + c[k]);
      p[k] = int16_t(left);
    }
    if (lastColumn) {
      left = divide16(2 * left + c[sweepEnd] + (int32_t(p[rowStart]) - firstBefore));
      p[sweepEnd] = int16_t(left);
    }
  }
}

void gaussFilterSeries(Series& series) {
  const int64_t images = series.imageCount();
  const int32_t n = series.matrixSize;
  if (images <= 0 || n < 3 || int64_t(series.pixels.size()) < series.valueCount()) return;
  cv::parallel_for_(cv::Range(0, int(images)), [&](const cv::Range& range) {
    for (int k = range.start; k < range.end; ++k) gaussFilterImage(series.image(k), n);
  });
}

}  // namespace vorn
