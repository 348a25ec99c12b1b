#include "cest/aptw_sample.h"

#include <cmath>
#include <cstdio>

namespace vorn {

namespace {

// Pools of a 3 T APTw Z-spectrum (B1 2 uT, 2 s): a broad water line, amide at +3.5 ppm,
// amines at +2 ppm, NOE at -3.5 ppm and a broad MT line, scaled per region.
std::vector<SamplePool> aptwPools(double amide, double noe, double mt) {
  return {
      {"water", 0.85, 0.0, 2.2},      {"amide", 0.03 * amide, 3.5, 1.6}, {"amine", 0.02, 2.0, 1.5},
      {"NOE", 0.05 * noe, -3.5, 3.0}, {"MT", 0.12 * mt, -2.5, 25.0},
  };
}

}  // namespace

std::vector<double> aptwProtocolOffsets() {
  std::vector<double> offsets{kAptwM0Offset};
  for (int i = 0; i <= 32; ++i) offsets.push_back(-4.0 + 0.25 * i);
  return offsets;
}

SampleTruth aptwSampleTruth(const AptwSampleOptions& options) {
  SampleOptions o;
  o.matrixSize = options.matrixSize;
  o.sliceCount = options.sliceCount;
  o.seed = options.seed;
  o.offsets = aptwProtocolOffsets();
  o.offsets[0] = NAN;  // the M0 image
  o.offsetCount = int32_t(o.offsets.size()) - 1;
  o.rangeStart = -4.0;
  o.rangeEnd = 4.0;
  SampleTruth truth = sampleTruth(o);
  // Shifts up to +-0.5 ppm within the discs (+-0.7 in the corners of the image).
  truth.b0 = {0.0, 0.8, 0.6};
  struct Scale {
    double amide, noe, mt;
  };
  const Scale scales[] = {{1.0, 1.0, 1.0}, {0.8, 1.4, 1.6}, {2.5, 0.6, 0.6}, {0.3, 0.2, 0.1}};
  double meanS0 = 0.0;
  for (std::size_t i = 0; i < truth.regions.size(); ++i) {
    SampleRegion& region = truth.regions[i];
    const Scale& s = scales[i % 4];
    region.pools = aptwPools(s.amide * (1.0 + 0.2 * region.slice), s.noe, s.mt);
    meanS0 += region.s0;
  }
  if (!truth.regions.empty()) meanS0 /= double(truth.regions.size());
  truth.options.noise = options.noise * meanS0;
  return truth;
}

double aptwTrueAsymmetry(const SampleRegion& region, double a) {
  double z[2] = {1.0, 1.0};
  for (int side = 0; side < 2; ++side) {
    const double x = side == 0 ? -a : a;
    for (const SamplePool& p : region.pools) {
      const double u = (x - p.offset) / p.width;
      z[side] -= p.amplitude / (1.0 + 4.0 * u * u);
    }
  }
  return z[0] - z[1];
}

std::string aptwSequenceText() {
  std::string text =
      "# Pulseq sequence file\n"
      "# APTw protocol of the vorn sample (definitions only)\n\n"
      "[VERSION]\nmajor 1\nminor 4\nrevision 1\n\n"
      "[DEFINITIONS]\n"
      "B0 3\n"
      "B1 2\n"
      "FREQ 127.7292\n"
      "M0_offset -1560\n"
      "offsets_ppm";
  char number[32];
  for (double x : aptwProtocolOffsets()) {
    std::snprintf(number, sizeof number, " %g", x);
    text += number;
  }
  text += "\ntp 2\n";
  return text;
}

}  // namespace vorn
