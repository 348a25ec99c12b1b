#pragma once
// The global threshold: pixels not strictly between two bounds become 0, optionally
// decided on each slice's first time point and copied onto its later time points.

#include <cstdint>

#include "series/series.h"

namespace vorn {

// A value v survives when lower < v < upper; every other value becomes 0.
inline bool passesThreshold(int32_t v, int32_t lower, int32_t upper) { return v > lower && v < upper; }

// Applies series.thresholdLower/thresholdUpper in place. thresholdMaskMode = 0: every
// pixel of every image is tested. Otherwise, per slice, only the first-time-point image
// (slice*D) is tested, and every later dynamic of the slice is set to 0 wherever that
// image is 0 (zeroed now or 0 before); the later dynamics are not tested themselves.
// The stored range is not updated.
void applyThreshold(Series& series);

inline constexpr char kThresholdRangeError[] = "calculation range error!";

}  // namespace vorn
