#pragma once
// A synthetic APTw acquisition: the standard 3 T amide protocol (one M0 image at -1560 ppm,
// then 33 saturated offsets from -4 to +4 ppm in 0.25 ppm steps), simulated on the discs
// of the sample series from Lorentzian pools with a known asymmetry, a B0 shift field of up
// to +-0.5 ppm over the image and Gaussian noise.

#include <cstdint>
#include <string>
#include <vector>

#include "cest/sample_series.h"

namespace vorn {

struct AptwSampleOptions {
  int32_t matrixSize = 64;
  int32_t sliceCount = 2;
  uint64_t seed = 1;
  double noise = 0.005;  // standard deviation of the noise as a fraction of M0
};

// The protocol's offsets, one per dynamic in acquisition order: -1560 ppm for the M0
// image, then -4 ... +4 ppm.
std::vector<double> aptwProtocolOffsets();
// The M0 offset of the protocol: dynamics at |offset| >= 1560 ppm are M0 images.
inline constexpr double kAptwM0Offset = -1560.0;

// The truth of the sample (offsets with NaN for the M0 image, as makeSampleSeries takes them).
SampleTruth aptwSampleTruth(const AptwSampleOptions& options);

// The true MTRasym(a) = Z(-a) - Z(+a) of a region, without B0 shift and noise.
double aptwTrueAsymmetry(const SampleRegion& region, double a);

// The protocol as a Pulseq-CEST sequence file's definitions (offsets_ppm, M0_offset, B1,
// tp, FREQ, B0), one "name value..." line each.
std::string aptwSequenceText();

}  // namespace vorn
