#pragma once
// The embedded sample: a synthetic CEST series with known pools, used by the demo,
// by tests and by new users. Dynamic 0 of every slice is unsaturated (S0); dynamics
// 1 ... D-1 are saturated at offsets evenly spaced from rangeStart to rangeEnd.
// Every pixel of a disc-shaped region follows
//   I(x) = S0 * (1 - sum_p A_p / (1 + 4 ((x - f_p - shift) / w_p)^2)) + noise
// with a smooth B0 shift field; the background is exactly 0.

#include <cstdint>
#include <string>
#include <vector>

#include "series/series.h"

namespace vorn {

struct SampleOptions {
  int32_t matrixSize = 64;
  int32_t sliceCount = 2;
  int32_t offsetCount = 51;  // saturated dynamics; D = offsetCount + 1
  double rangeStart = -5.0;
  double rangeEnd = 5.0;
  uint64_t seed = 1;
  double noise = 10.0;  // standard deviation of the Gaussian noise, in signal units
  // An acquisition protocol of its own: the offset of every dynamic in acquisition order,
  // NaN for an unsaturated M0 image (D = offsets.size()). Empty: dynamic 0 is S0 and
  // offsetCount offsets follow evenly from rangeStart to rangeEnd.
  std::vector<double> offsets;
  // Linear signal drift over the acquisition: dynamic k is scaled by 1 + drift * k / (D-1).
  double drift = 0.0;
};

// An uneven protocol like those of in-vivo CEST at high field: far reference offsets at
// -+100, 50, 30, 20, 15, 10, 8 and 6 ppm, dense offsets every 0.25 ppm from -5 to +5, in
// ascending order, with `m0Count` M0 images spread evenly over the acquisition (the first
// and the last dynamic among them when m0Count >= 2).
std::vector<double> unevenSampleOffsets(int m0Count);
// The offset list text of a protocol: one line per dynamic, "M0" or the offset ("%.10g").
std::string offsetListText(const std::vector<double>& offsets);

struct SamplePool {
  std::string name;
  double amplitude = 0.0;
  double offset = 0.0;  // ppm, before the B0 shift
  double width = 0.0;   // full width at half maximum, ppm
};

struct SampleRegion {
  int32_t slice = 0;
  std::string name;
  double centerRow = 0.0;
  double centerColumn = 0.0;
  double radius = 0.0;
  double s0 = 0.0;
  std::vector<SamplePool> pools;

  bool contains(int32_t row, int32_t column) const;
};

// B0 shift in ppm at a pixel: constant + gradients along columns and rows, with the
// position measured from the image centre in units of the matrix size.
struct SampleB0Field {
  double constant = 0.0;
  double perColumn = 0.0;
  double perRow = 0.0;
  double shiftAt(int32_t row, int32_t column, int32_t matrixSize) const;
};

struct SampleTruth {
  SampleOptions options;
  SampleB0Field b0;
  std::vector<SampleRegion> regions;

  // The saturation offset of dynamic k (1 ... D-1 of the even grid; NaN for an M0 image
  // of an offset list).
  double offsetOfDynamic(int32_t dynamic) const;
  int32_t dynamicCount() const;
  bool isM0(int32_t dynamic) const;
  // The region holding the pixel, or null for background.
  const SampleRegion* regionAt(int32_t slice, int32_t row, int32_t column) const;
};

SampleTruth sampleTruth(const SampleOptions& options);
Series makeSampleSeries(const SampleTruth& truth);

// The components settings text whose range and pools match the sample.
std::string sampleComponentsText(const SampleTruth& truth);
// The ground truth as text (format described in the README).
std::string sampleTruthText(const SampleTruth& truth);

}  // namespace vorn
