// Maps of the embedded sample recover its ground truth, with and without the per-pixel
// frequency correction.
//
// Tolerances, from the noise of the sample: sigma = 10 on references of 2600 ... 3800
// gives Z values with a noise of about 0.004 to 0.005 per point (both S_k and S_0 are
// noisy). Over 51 points the fitted amplitude of a pixel then scatters by 0.003 ... 0.016
// (the broad and overlapping NOE and MT pools scatter most), the centre of a narrow pool
// by 0.02 ... 0.1 ppm and its width by 10 ... 40 %. A disc holds about 330 pixels, so the
// statistical error of a region median is below a tenth of the per-pixel scatter; the
// tolerances below allow in addition for the small bias of fits that end at a bound:
//   amplitude: 0.01 absolute for every pool of every region;
//   centre and width, for pools deep enough to be located (amplitude >= 0.025, a depth
//   of five noise levels or more): centre 0.1 ppm and width 15 % for the narrow pools,
//   centre 0.35 ppm and width 15 % for the 12 ppm broad MT pool, whose centre the
//   spectrum from -5 to +5 ppm only partly shows.
// Without correction the fitted centres include the sample's B0 shift at the pixel;
// with it the shift is removed, up to the error of the six-line estimate of the water
// centre, which the same tolerances cover.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cest/cest_maps.h"
#include "cest/sample_series.h"

namespace vorn {
namespace {

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

void expectTruthRecovered(bool correction) {
  const SampleTruth truth = sampleTruth(SampleOptions());
  const Series series = makeSampleSeries(truth);
  ComponentSettings settings;
  parseComponents(sampleComponentsText(truth), settings);
  MapRunOptions options;
  options.frequencyCorrection = correction;
  const Expected<MapRunResult> run = runParameterMaps(series, settings, options);
  ASSERT_TRUE(run);
  const int32_t n = series.matrixSize;
  const int points = series.dynamicCount - 1;
  for (const SampleRegion& region : truth.regions) {
    for (std::size_t c = 0; c < region.pools.size(); ++c) {
      const SamplePool& pool = region.pools[c];
      std::vector<double> amplitude, centre, width;
      for (int32_t r = 0; r < n; ++r)
        for (int32_t col = 0; col < n; ++col) {
          if (!region.contains(r, col)) continue;
          const double* p = run->resultsTable.row(int64_t(region.slice) * n * n + r * n + col) + 2 * points;
          const double shift = correction ? 0.0 : truth.b0.shiftAt(r, col, n);
          amplitude.push_back(p[3 * c]);
          centre.push_back(p[3 * c + 1] - shift);
          width.push_back(p[3 * c + 2]);
        }
      ASSERT_GT(amplitude.size(), 300u);
      const std::string what = "slice " + std::to_string(region.slice) + " " + region.name + " " + pool.name;
      EXPECT_NEAR(median(amplitude), pool.amplitude, 0.01) << what;
      if (pool.amplitude < 0.025) continue;
      const bool broad = pool.width > 5.0;
      EXPECT_NEAR(median(centre), pool.offset, broad ? 0.35 : 0.1) << what;
      EXPECT_NEAR(median(width), pool.width, 0.15 * pool.width) << what;
    }
  }
}

TEST(SampleTruth, MapsRecoverThePoolsWithoutFrequencyCorrection) { expectTruthRecovered(false); }

TEST(SampleTruth, MapsRecoverThePoolsWithFrequencyCorrection) { expectTruthRecovered(true); }

}  // namespace
}  // namespace vorn
