// Map runs with the B0 shift from the smoothing spline's minimum: every pixel's offsets
// move by its own shift (plain and pyramid runs), and a B0 map still comes first.

#include <gtest/gtest.h>

#include <cmath>

#include "cest/cest_maps.h"
#include "cest/lorentz_model.h"
#include "support/test_support.h"

namespace vorn {
namespace {

constexpr int32_t kN = 8;

// Water line of depth 0.7 and width 2 ppm at shift(r, c) = -0.6 + 0.15 c + 0.02 r ppm,
// a small line at +3.5 ppm, offsets -5 ... 5 (D = 42), reference 3000.
double trueShift(int32_t r, int32_t c) { return -0.6 + 0.15 * c + 0.02 * r; }

Series shiftedSeries() {
  const int32_t d = 42;
  Series series = test::makeSeries(kN, 1, d);
  series.pixels.assign(std::size_t(series.valueCount()), 0);
  for (int32_t k = 0; k < d; ++k)
    for (int32_t r = 0; r < kN; ++r)
      for (int32_t c = 0; c < kN; ++c) {
        const double shift = trueShift(r, c);
        const double p[] = {0.7, shift, 2.0, 0.05, 3.5 + shift, 1.5};
        const double x = -5.0 + 10.0 * (k - 1) / (d - 2);
        const double v = k == 0 ? 3000.0 : 3000.0 * (1.0 - lorentzModel(p, 2, x));
        series.image(k)[r * kN + c] = int16_t(std::lround(v));
      }
  return series;
}

ComponentSettings twoComponents() {
  ComponentSettings s;
  s.componentCount = 2;
  s.rangeStart = -5.0;
  s.rangeEnd = 5.0;
  const double rows[2][9] = {{0.0, 0.5, 1.0, -1.0, 0.0, 1.0, 0.5, 1.5, 4.0},
                             {0.0, 0.05, 0.2, 3.0, 3.5, 4.0, 0.5, 1.5, 3.0}};
  for (int c = 0; c < 2; ++c) {
    s.componentName[c] = c == 0 ? "water" : "amide";
    s.amplitudeLower[c] = rows[c][0];
    s.amplitude[c] = rows[c][1];
    s.amplitudeUpper[c] = rows[c][2];
    s.frequencyLower[c] = rows[c][3];
    s.frequency[c] = rows[c][4];
    s.frequencyUpper[c] = rows[c][5];
    s.widthLower[c] = rows[c][6];
    s.width[c] = rows[c][7];
    s.widthUpper[c] = rows[c][8];
  }
  return s;
}

TEST(MapsB0Spline, EveryPixelMovesByItsSplineMinimum) {
  const Series series = shiftedSeries();
  MapRunOptions options;
  options.b0Spline = true;
  options.threads = 2;
  for (bool pyramid : {false, true}) {
    const Expected<MapRunResult> run = pyramid ? runPyramidMaps(series, twoComponents(), 2, 0.1, options)
                                               : runParameterMaps(series, twoComponents(), options);
    ASSERT_TRUE(run) << run.message();
    for (int32_t r = 0; r < kN; ++r)
      for (int32_t c = 0; c < kN; ++c) {
        const int64_t w = r * kN + c;
        ASSERT_TRUE(run->fitted[std::size_t(w)]);
        EXPECT_NEAR(run->b0Shift[std::size_t(w)], trueShift(r, c), 0.01) << r << " " << c << " pyramid " << pyramid;
        // The water line of the corrected spectrum sits at 0.
        const double* params = run->resultsTable.row(w) + 2 * (series.dynamicCount - 1);
        EXPECT_NEAR(params[1], 0.0, 0.012) << r << " " << c;
        EXPECT_NEAR(params[4], 3.5, 0.05) << r << " " << c;
      }
  }
  // The search grid bounds the shift.
  options.b0Search = {-0.3, 0.3, 0.005};
  const Expected<MapRunResult> narrow = runParameterMaps(series, twoComponents(), options);
  ASSERT_TRUE(narrow);
  EXPECT_NEAR(narrow->b0Shift[0], -0.3, 1e-9);
  // A measured map wins over the spline.
  options.b0Map = std::make_shared<const std::vector<double>>(std::size_t(kN * kN), 0.25);
  const Expected<MapRunResult> mapped = runParameterMaps(series, twoComponents(), options);
  ASSERT_TRUE(mapped);
  EXPECT_DOUBLE_EQ(mapped->b0Shift[5], 0.25);
}

}  // namespace
}  // namespace vorn
