// The monotone curve drawn through a Z-spectrum: it passes through every point and never
// leaves the range of two neighbouring points, also at a sharp dip.

#include "numerics/monotone_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vorn {
namespace {

TEST(MonotoneCurve, PassesThroughThePointsAndStaysBetweenNeighbours) {
  // A Z-spectrum read from high to low offsets with a sharp water dip to 0.02, a flat
  // piece and uneven spacing.
  const std::vector<std::pair<double, double>> spectra[] = {
      {{5, 0.95},
       {4, 0.94},
       {3, 0.9},
       {2, 0.8},
       {1, 0.4},
       {0.5, 0.1},
       {0, 0.02},
       {-0.5, 0.1},
       {-1, 0.45},
       {-2, 0.8},
       {-3, 0.9},
       {-5, 0.95}},
      {{-5, 1.0}, {-1, 1.0}, {-0.25, 0.0}, {0, 0.0}, {0.25, 0.6}, {4, 0.61}, {4.5, 1.0}},
  };
  for (const auto& points : spectra) {
    const auto curve = monotoneCurve(points, 8);
    ASSERT_EQ(curve.size(), (points.size() - 1) * 8 + 1);
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(curve[i * 8].first, points[i].first);
      EXPECT_NEAR(curve[i * 8].second, points[i].second, 1e-12);
    }
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      const double lo = std::min(points[i].second, points[i + 1].second);
      const double hi = std::max(points[i].second, points[i + 1].second);
      for (std::size_t k = i * 8; k <= i * 8 + 8; ++k) {
        EXPECT_GE(curve[k].second, lo - 1e-12) << "segment " << i;
        EXPECT_LE(curve[k].second, hi + 1e-12) << "segment " << i;
      }
    }
  }
}

TEST(MonotoneCurve, ShortOrRepeatedInputComesBackAsItIs) {
  EXPECT_TRUE(monotoneCurve({}, 8).empty());
  const std::vector<std::pair<double, double>> two = {{1, 2}, {2, 3}};
  EXPECT_EQ(monotoneCurve(two, 8), two);
  // A repeated offset is taken once.
  EXPECT_EQ(monotoneCurve({{1, 2}, {1, 5}, {2, 3}}, 8), two);
}

}  // namespace
}  // namespace vorn
