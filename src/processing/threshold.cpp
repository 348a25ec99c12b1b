#include "processing/threshold.h"

#include <algorithm>
#include <opencv2/core.hpp>

namespace vorn {

namespace {

void thresholdValues(int16_t* v, int64_t count, int32_t lower, int32_t upper) {
  // lower < v < upper as the closed 16-bit range lo ... hi, so that the loop compares
  // 16-bit lanes and vectorises.
  const int32_t lo = std::clamp(lower, -32769, 32767) + 1;
  const int32_t hi = std::clamp(upper, -32768, 32768) - 1;
  if (lo > hi || lo > 32767 || hi < -32768) {
    std::fill_n(v, count, int16_t(0));
    return;
  }
  const int16_t lo16 = int16_t(lo), hi16 = int16_t(hi);
  for (int64_t i = 0; i < count; ++i) {
    const int16_t keep = int16_t(-int16_t((v[i] >= lo16) & (v[i] <= hi16)));
    v[i] = int16_t(v[i] & keep);
  }
}

void maskValues(int16_t* v, const int16_t* mask, int64_t count) {
  for (int64_t i = 0; i < count; ++i) v[i] = int16_t(v[i] & -int16_t(mask[i] != 0));
}

}  // namespace

void applyThreshold(Series& s) {
  const int64_t perImage = s.pixelsPerImage();
  const int64_t images = s.imageCount();
  if (images <= 0 || perImage <= 0 || int64_t(s.pixels.size()) < s.valueCount()) return;
  const int32_t lower = s.thresholdLower, upper = s.thresholdUpper;
  // One pass over memory; images (or, in mask mode, slices) are independent and are
  // spread over the cores.
  if (s.thresholdMaskMode == 0) {
    cv::parallel_for_(cv::Range(0, int(images)), [&](const cv::Range& range) {
      thresholdValues(s.image(range.start), perImage * (range.end - range.start), lower, upper);
    });
    return;
  }
  const int32_t d = s.dynamicCount;
  cv::parallel_for_(cv::Range(0, s.sliceCount), [&](const cv::Range& range) {
    for (int32_t slice = range.start; slice < range.end; ++slice) {
      int16_t* first = s.image(int64_t(slice) * d);
      thresholdValues(first, perImage, lower, upper);
      for (int32_t dyn = 1; dyn < d; ++dyn) maskValues(s.image(int64_t(slice) * d + dyn), first, perImage);
    }
  });
}

}  // namespace vorn
