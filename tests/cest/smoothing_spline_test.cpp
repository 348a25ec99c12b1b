// Smoothing spline: it minimises its objective, interpolates at p = 1, tends to the
// least-squares line as p -> 0, keeps lines exact (also beyond the knots), merges repeated
// offsets and skips non-finite points; the B0 shift from its minimum.

#include "cest/smoothing_spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace vorn {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Non-uniform offsets like a CEST protocol: dense in the middle, sparse outside.
std::vector<double> unevenOffsets() {
  return {-6.0, -4.0, -3.5, -3.0, -2.2, -1.1, -0.4, 0.0, 0.3, 1.0, 2.0, 2.75, 3.5, 5.0};
}

// p * sum (y - f(x))^2 + (1 - p) * integral f''^2, the curvature term exact for the
// piecewise linear second derivative of a cubic spline.
double objective(const SmoothingSpline& f, const std::vector<double>& x, const std::vector<double>& y, double p) {
  double fit = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) fit += (y[i] - f(x[i])) * (y[i] - f(x[i]));
  const std::vector<double>& t = f.knots();
  const std::vector<double>& s = f.secondDerivatives();
  double curvature = 0.0;
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    curvature += (t[i + 1] - t[i]) / 3.0 * (s[i] * s[i] + s[i] * s[i + 1] + s[i + 1] * s[i + 1]);
  return p * fit + (1.0 - p) * curvature;
}

TEST(SmoothingSpline, MinimisesItsObjective) {
  // Any other natural spline on the same knots, f + e*g, has a larger objective, and the
  // objective is flat at e = 0 (a zero gradient in every direction).
  const std::vector<double> x = unevenOffsets();
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::vector<double> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = 1.0 - 0.8 / (1.0 + x[i] * x[i]) + noise(random);
  for (double p : {0.3, 0.95, 0.999}) {
    SmoothingSpline f;
    ASSERT_TRUE(f.fit(x.data(), y.data(), int(x.size()), p));
    const double best = objective(f, x, y, p);
    for (int direction = 0; direction < 5; ++direction) {
      std::vector<double> delta(x.size());
      for (double& d : delta) d = noise(random);
      std::vector<double> moved(x.size());
      double changed[2];
      for (int side = 0; side < 2; ++side) {
        const double e = side ? 1e-3 : -1e-3;
        for (std::size_t i = 0; i < x.size(); ++i) moved[i] = f(x[i]) + e * delta[i];
        SmoothingSpline g;  // the natural spline through the moved knot values
        ASSERT_TRUE(g.fit(x.data(), moved.data(), int(moved.size()), 1.0));
        changed[side] = objective(g, x, y, p) - best;
        EXPECT_GT(changed[side], 0.0) << "p " << p;
      }
      // Second order only: both sides rise alike.
      EXPECT_LT(std::abs(changed[1] - changed[0]), 1e-3 * changed[1]) << "p " << p;
    }
  }
}

TEST(SmoothingSpline, InterpolatesAtPOneAndFollowsASmoothCurve) {
  const std::vector<double> x = unevenOffsets();
  std::vector<double> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = std::sin(0.6 * x[i]);
  SmoothingSpline f;
  ASSERT_TRUE(f.fit(x.data(), y.data(), int(x.size()), 1.0));
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(f(x[i]), y[i], 1e-12);
  for (double at : {-3.2, -0.7, 0.15, 1.5, 3.0}) EXPECT_NEAR(f(at), std::sin(0.6 * at), 5e-3) << at;
  // Continuous second derivative: the knot values match finite differences of f.
  for (std::size_t i = 1; i + 1 < x.size(); ++i) {
    const double e = 1e-4, t = x[i];
    EXPECT_NEAR((f(t - e) - 2.0 * f(t) + f(t + e)) / (e * e), f.secondDerivatives()[i], 1e-4);
  }
}

TEST(SmoothingSpline, LinesStayExactAndHeavySmoothingGivesTheLeastSquaresLine) {
  const std::vector<double> x = unevenOffsets();
  std::vector<double> line(x.size()), bumpy(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    line[i] = 0.3 - 0.05 * x[i];
    bumpy[i] = line[i] + ((i % 2) ? 0.1 : -0.1);
  }
  SmoothingSpline f;
  for (double p : {0.01, 0.95, 1.0}) {
    ASSERT_TRUE(f.fit(x.data(), line.data(), int(x.size()), p));
    for (double at : {-10.0, -6.0, -1.3, 0.0, 4.2, 5.0, 12.0}) EXPECT_NEAR(f(at), 0.3 - 0.05 * at, 1e-12) << p;
  }
  // The least-squares line of the bumpy points.
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double n = double(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += bumpy[i];
    sxx += x[i] * x[i];
    sxy += x[i] * bumpy[i];
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), offset = (sy - slope * sx) / n;
  ASSERT_TRUE(f.fit(x.data(), bumpy.data(), int(x.size()), 1e-9));
  for (double at : {-6.0, 0.0, 2.5, 5.0}) EXPECT_NEAR(f(at), offset + slope * at, 1e-5) << at;
}

TEST(SmoothingSpline, RepeatedOffsetsAndNonFinitePoints) {
  // A repeated offset counts as one point holding the mean with the summed weight.
  const double x[] = {-2.0, -1.0, 0.0, 0.0, 1.0, 3.0, kNaN, 4.0};
  const double y[] = {0.9, 0.5, 0.1, 0.3, 0.6, 0.95, 0.2, kNaN};
  const double mergedX[] = {-2.0, -1.0, 0.0, 1.0, 3.0};
  const double mergedY[] = {0.9, 0.5, 0.2, 0.6, 0.95};
  const double mergedW[] = {1.0, 1.0, 2.0, 1.0, 1.0};
  SmoothingSpline a, b;
  ASSERT_TRUE(a.fit(x, y, 8, 0.9));
  ASSERT_TRUE(b.fit(mergedX, mergedY, 5, 0.9, mergedW));
  EXPECT_EQ(a.knotCount(), 5);
  for (double at = -3.0; at <= 4.0; at += 0.25) EXPECT_NEAR(a(at), b(at), 1e-12) << at;

  // Degenerate inputs.
  SmoothingSpline c;
  EXPECT_FALSE(c.fit(x + 6, y + 6, 2, 0.95));  // nothing finite
  EXPECT_TRUE(std::isnan(c(0.0)));
  EXPECT_TRUE(std::isnan(c.gridMinimum(-1.0, 1.0, 0.005)));
  EXPECT_FALSE(c.fit(x, y, 3, 0.0));
  ASSERT_TRUE(c.fit(x + 2, y + 2, 2, 0.95));  // one offset twice: a constant
  EXPECT_DOUBLE_EQ(c(-5.0), 0.2);
  ASSERT_TRUE(c.fit(x, y, 2, 0.95));  // two points: the line through them
  EXPECT_NEAR(c(1.0), -0.3, 1e-12);
}

// Z = S/M0 of a water line at `shift` with a broad MT line and two small pools.
double zAt(double x, double shift) {
  const double lines[][3] = {{0.9, 0.0, 1.4}, {0.1, -2.5, 30.0}, {0.04, 3.5, 1.0}, {0.03, -3.5, 2.5}};
  double z = 1.0;
  for (const auto& l : lines) {
    const double u = (x - l[1] - shift) / l[2];
    z -= l[0] / (1.0 + 4.0 * u * u);
  }
  return z;
}

TEST(SmoothingSpline, B0ShiftIsTheSplineMinimum) {
  std::vector<double> x;
  for (int i = 0; i <= 32; ++i) x.push_back(-4.0 + 0.25 * i);
  std::vector<double> z(x.size());
  SmoothingSpline spline;
  for (double shift : {-0.5, -0.33, -0.1, 0.0, 0.07, 0.26, 0.5, 0.9}) {
    for (std::size_t i = 0; i < x.size(); ++i) z[i] = zAt(x[i], shift);
    const double found = splineB0Shift(x.data(), z.data(), int(x.size()), B0SearchGrid{}, spline);
    EXPECT_NEAR(found, shift, 0.01) << shift;
    // A grid point.
    EXPECT_NEAR(std::remainder(found + 1.0, 0.005), 0.0, 1e-9);
  }
  // The search window bounds the answer.
  for (std::size_t i = 0; i < x.size(); ++i) z[i] = zAt(x[i], 0.6);
  EXPECT_NEAR(splineB0Shift(x.data(), z.data(), int(x.size()), B0SearchGrid{-0.5, 0.5, 0.005}, spline), 0.5, 1e-9);
}

}  // namespace
}  // namespace vorn
