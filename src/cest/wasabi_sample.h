#pragma once
// A synthetic WASABI acquisition with known B0 and rB1 maps, for tests, the demo and new
// users: an elliptical object on a zero background whose pixels follow the WASABI model
// (cest/wasabi.h) with δB0 running linearly across the columns and rB1 down the rows, so
// that every combination of the two ranges occurs, plus Gaussian noise.
// The protocol is the common 3 T one: an M0 image at -300 ppm, then 31 offsets from -2 to
// +2 ppm, B1 3.7 µT, tp 5 ms, FREQ 127.7292 MHz.

#include <cstdint>
#include <string>
#include <vector>

#include "cest/offset_list.h"
#include "cest/wasabi.h"
#include "series/series.h"

namespace vorn {

struct WasabiSampleOptions {
  int32_t matrixSize = 64;
  int32_t sliceCount = 1;
  uint64_t seed = 1;
  double m0 = 2000.0;                  // signal of the M0 image
  double noise = 0.005;                // standard deviation of the noise as a fraction of M0
  double b0Low = -1.0, b0High = 1.0;   // ppm, across the columns
  double rB1Low = 0.6, rB1High = 1.4;  // down the rows
  WasabiSaturation saturation{3.7, 0.005, 127.7292};
  double b0Field = 3.0;  // tesla, for the protocol file
  // Offsets of every dynamic in acquisition order; |offset| >= |m0Offset| is an M0 image.
  std::vector<double> offsets;  // empty: -300, then 31 from -2 to +2
  double m0Offset = -300.0;
};

struct WasabiSample {
  WasabiSampleOptions options;
  Series series;                      // N x N, S slices, D dynamics
  std::vector<double> b0, rB1, c, d;  // the truth per pixel (slice, row, column); NaN outside the object
};

WasabiSample makeWasabiSample(WasabiSampleOptions options);

// The protocol file of a sample (its options as the sample returns them).
std::string wasabiSampleProtocolText(const WasabiSampleOptions& options);

// A Pulseq-CEST protocol file of the [DEFINITIONS] the readers take (no sequence blocks:
// the file describes the simulated protocol).
std::string sequenceProtocolText(const std::string& name, const std::vector<double>& offsets, double m0Offset,
                                 const SaturationParameters& saturation);

}  // namespace vorn
