/*
 * Rewrites a series' pixel buffer in place to make a derived series. Images are ordered slice by
 * slice, with the dynamics inner: image slice * dynamicCount + dyn. Before touching pixels, each
 * function checks that the buffer holds valueCount values. The projection and b0 extraction stop
 * when it does not, and correctUnsigned limits itself to the values that exist.
 */
#include "processing/derived_series.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vorn {

void maximumIntensityProjection(Series& s) {
  const int64_t perImage = s.pixelsPerImage();
  if (s.imageCount() <= 0 || perImage <= 0 || int64_t(s.pixels.size()) < s.valueCount()) return;
  const int32_t d = s.dynamicCount;
  for (int32_t dyn = 0; dyn < d; ++dyn) {
    std::vector<int16_t> m(std::size_t(perImage), int16_t(-32767));
    for (int32_t slice = 0; slice < s.sliceCount; ++slice) {
      // With three dynamics, slice 2 of dynamic 1 is image 7.
      const int16_t* v = s.image(int64_t(slice) * d + dyn);
      for (int64_t x = 0; x < perImage; ++x) m[x] = std::max(m[x], v[x]);
    }
    // Image dyn is slice 0's image of this same dynamic, already read into m; the
    // other dynamics never read it.
    std::memcpy(s.image(dyn), m.data(), std::size_t(perImage) * sizeof(int16_t));
  }
  s.sliceCount = 1;
}

Status extractB0(Series& s) {
  const int32_t kept = s.sliceCount / 4;
  if (s.dynamicCount > 1 || kept < 1) return Status::failure(kNotDwiData);
  const int64_t perImage = s.pixelsPerImage();
  if (perImage <= 0 || int64_t(s.pixels.size()) < s.valueCount()) return Status::failure(kNotDwiData);
  std::vector<int16_t> keep(std::size_t(perImage * kept));
  for (int32_t i = 0; i < kept; ++i)
    std::memcpy(keep.data() + i * perImage, s.image(int64_t(4) * i), std::size_t(perImage) * sizeof(int16_t));
  std::memcpy(s.pixels.data(), keep.data(), keep.size() * sizeof(int16_t));
  s.sliceCount = kept;
  s.colourTableIndex = 1;
  s.fitMosaicLayout();
  s.windowLower = 0;
  // The window top is clamped to the int16 range: a centralMean of 9000 gives 36000, which becomes
  // 32767.
  s.windowUpper = int16_t(std::clamp<int64_t>(int64_t(4) * s.centralMean(), -32768, 32767));
  s.firstImage = 0;
  return Status::success();
}

void correctUnsigned(Series& s) {
  const int64_t count = std::min<int64_t>(s.valueCount(), int64_t(s.pixels.size()));
  int16_t* v = s.pixels.data();
  // The cast to uint16_t reads negative values as large unsigned ones: -2 becomes 65534, then
  // 32767 after halving.
  for (int64_t i = 0; i < count; ++i) v[i] = int16_t(uint16_t(v[i]) / 2);
}

}  // namespace vorn
