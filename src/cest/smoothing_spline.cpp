/*
 * Fits the spline in four steps: it sorts and merges the points, builds the five-band system for
 * the interior second derivatives, factors and solves that system, then corrects the knot values.
 * The knots, values and second derivatives are the only state that evaluation reads. evaluate
 * keeps an interval hint, so a scan along rising x finds each piece in constant time, and outside
 * the knot range it extends the spline as a straight line. splineB0Shift calls fit and then
 * gridMinimum on the spline object the caller passes in. The scratch vectors are members, so
 * concurrent fits on one object would share them.
 */
#include "cest/smoothing_spline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace vorn {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

bool SmoothingSpline::fit(const double* x, const double* y, int n, double p, const double* weights) {
  knots_.clear();
  values_.clear();
  second_.clear();
  // The negated test also rejects a NaN p. Because the outputs were cleared just above, every
  // false return leaves an empty spline.
  if (!(p > 0.0 && p <= 1.0) || n <= 0) return false;

  // Finite points sorted by offset; equal offsets merged.
  order_.clear();
  for (int i = 0; i < n; ++i) {
    const double w = weights ? weights[i] : 1.0;
    // A weight that is zero, negative or not finite drops the point, since the band terms divide
    // by each weight.
    if (std::isfinite(x[i]) && std::isfinite(y[i]) && std::isfinite(w) && w > 0.0) order_.push_back(i);
  }
  if (order_.empty()) return false;
  // The stable sort keeps equal offsets in input order, so the merged mean is reproducible.
  std::stable_sort(order_.begin(), order_.end(), [x](int a, int b) { return x[a] < x[b]; });
  weights_.clear();
  for (int i : order_) {
    const double w = weights ? weights[i] : 1.0;
    if (!knots_.empty() && x[i] == knots_.back()) {
      double& total = weights_.back();
      // This is a running weighted mean. For example, values 2 (weight 1) and then 4 (weight 3)
      // give (2·1 + 4·3)/4 = 3.5, with a summed weight of 4.
      values_.back() = (values_.back() * total + y[i] * w) / (total + w);
      total += w;
    } else {
      knots_.push_back(x[i]);
      values_.push_back(y[i]);
      weights_.push_back(w);
    }
  }
  const int m = int(knots_.size());
  second_.assign(std::size_t(m), 0.0);
  // Here second_ stays all zero, so evaluate returns the single value, or the chord through both
  // points without smoothing.
  if (m < 3) return true;  // a constant or the line through both points: no curvature

  // For example, p = 0.95 gives lambda ≈ 0.0526, while p = 1 gives 0, which skips the knot
  // correction and interpolates.
  const double lambda = (1.0 - p) / p;
  h_.resize(std::size_t(m - 1));
  for (int i = 0; i + 1 < m; ++i) h_[i] = knots_[i + 1] - knots_[i];

  // The five-band system for the second derivatives at the interior knots 1 ... m-2
  // (row j belongs to knot j + 1): diagonal, first and second off-diagonal.
  const int k = m - 2;
  band0_.assign(std::size_t(k), 0.0);
  band1_.assign(std::size_t(k), 0.0);
  band2_.assign(std::size_t(k), 0.0);
  rhs_.resize(std::size_t(k));
  const double* w = weights_.data();
  const double* h = h_.data();
  for (int j = 0; j < k; ++j) {
    const int i = j + 1;
    // Column i of Q holds 1/h[i-1], -(1/h[i-1] + 1/h[i]) and 1/h[i]. Each band entry sums products
    // of the shared entries of two columns divided by the weights.
    const double left = 1.0 / h[i - 1], right = 1.0 / h[i], centre = -(left + right);
    band0_[j] =
        (h[i - 1] + h[i]) / 3.0 + lambda * (left * left / w[i - 1] + centre * centre / w[i] + right * right / w[i + 1]);
    if (j + 1 < k) {
      const double nextCentre = -(right + 1.0 / h[i + 1]);
      band1_[j] = h[i] / 6.0 + lambda * (centre * right / w[i] + right * nextCentre / w[i + 1]);
    }
    // Knots i and i+2 share only knot i+1, so one term remains.
    if (j + 2 < k) band2_[j] = lambda * right / h[i + 1] / w[i + 1];
    // This is Q^T y: the difference of the two slopes meeting at knot i.
    rhs_[j] = (values_[i + 1] - values_[i]) * right - (values_[i] - values_[i - 1]) * left;
  }

  // LDL^T in place: band0 becomes D, band1 and band2 the two subdiagonals of L.
  for (int j = 0; j < k; ++j) {
    double d = band0_[j];
    // This is the LDL^T recurrence for a five-band matrix. Positive definiteness keeps each d
    // above 0.
    if (j >= 1) d -= band1_[j - 1] * band1_[j - 1] * band0_[j - 1];
    if (j >= 2) d -= band2_[j - 2] * band2_[j - 2] * band0_[j - 2];
    band0_[j] = d;
    if (j + 1 < k) {
      double e = band1_[j];
      if (j >= 1) e -= band2_[j - 1] * band0_[j - 1] * band1_[j - 1];
      band1_[j] = e / d;
    }
    if (j + 2 < k) band2_[j] /= d;
  }
  // Forward substitution with the unit lower factor L.
  for (int j = 0; j < k; ++j) {
    if (j >= 1) rhs_[j] -= band1_[j - 1] * rhs_[j - 1];
    if (j >= 2) rhs_[j] -= band2_[j - 2] * rhs_[j - 2];
  }
  // Back substitution writes second_[j + 1] because row j belongs to knot j + 1. second_[0] and
  // second_[m-1] therefore stay 0, the natural end conditions.
  for (int j = k - 1; j >= 0; --j) {
    double s = rhs_[j] / band0_[j];
    if (j + 1 < k) s -= band1_[j] * second_[j + 2];
    if (j + 2 < k) s -= band2_[j] * second_[j + 3];
    second_[j + 1] = s;
  }

  // Knot values a = y - lambda W^-1 Q s (s is 0 at both ends).
  if (lambda > 0.0) {
    const double* s = second_.data();
    for (int r = 0; r < m; ++r) {
      double qs = 0.0;
      if (r >= 1) qs += (s[r - 1] - s[r]) / h[r - 1];
      if (r + 1 < m) qs += (s[r + 1] - s[r]) / h[r];
      // qs is row r of Q s, built from the two neighbouring slopes of s.
      values_[r] -= lambda * qs / w[r];
    }
  }
  return true;
}

double SmoothingSpline::evaluate(double x, int& interval) const {
  const int m = int(knots_.size());
  if (m == 0 || std::isnan(x)) return kNaN;
  if (m == 1) return values_[0];
  const double* t = knots_.data();
  const double* a = values_.data();
  const double* s = second_.data();
  if (x <= t[0]) {
    interval = 0;
    const double hh = t[1] - t[0];
    // This is the derivative of the first piece at t[0], so the extension joins it with matching
    // value and slope.
    const double slope = (a[1] - a[0]) / hh - hh * (2.0 * s[0] + s[1]) / 6.0;
    return a[0] + slope * (x - t[0]);
  }
  if (x >= t[m - 1]) {
    interval = m - 2;
    const double hh = t[m - 1] - t[m - 2];
    const double slope = (a[m - 1] - a[m - 2]) / hh + hh * (s[m - 2] + 2.0 * s[m - 1]) / 6.0;
    return a[m - 1] + slope * (x - t[m - 1]);
  }
  // The hint is reused while x stays in its interval. Otherwise the code tries a single step
  // forward and then falls back to a binary search.
  int i = std::clamp(interval, 0, m - 2);
  if (!(t[i] <= x && x < t[i + 1])) {
    if (x >= t[i + 1] && i + 2 < m && x < t[i + 2]) {
      ++i;  // the usual step of a walk along a grid
    } else {
      i = int(std::upper_bound(knots_.begin(), knots_.end(), x) - knots_.begin()) - 1;
      i = std::clamp(i, 0, m - 2);
    }
  }
  interval = i;
  const double hh = t[i + 1] - t[i];
  const double u = t[i + 1] - x, v = x - t[i];
  // This is the cubic written in the distances u and v to both ends of the interval.
  return (s[i] * u * u * u + s[i + 1] * v * v * v) / (6.0 * hh) + (a[i] / hh - s[i] * hh / 6.0) * u +
         (a[i + 1] / hh - s[i + 1] * hh / 6.0) * v;
}

double SmoothingSpline::operator()(double x) const {
  int interval = 0;
  return evaluate(x, interval);
}

double SmoothingSpline::gridExtremum(double from, double to, double step, double sign) const {
  if (empty() || !(step > 0.0) || !std::isfinite(from) || !std::isfinite(to) || to < from) return kNaN;
  const double span = (to - from) / step;
  // The cap of 1e7 steps bounds the scan time.
  if (span > 1e7) return kNaN;
  // The 1e-9 absorbs rounding. For example, -1 ... 1 in steps of 0.005 gives a span near 400 and
  // therefore 401 points, including `to`.
  const int64_t count = int64_t(std::floor(span + 1e-9)) + 1;
  int interval = 0;
  double best = from, bestValue = sign * evaluate(from, interval);
  for (int64_t g = 1; g < count; ++g) {
    // Each point is computed from g rather than summed step by step, so rounding does not
    // accumulate.
    const double x = from + double(g) * step;
    const double v = sign * evaluate(x, interval);
    if (v < bestValue) {
      bestValue = v;
      best = x;
    }
  }
  return best;
}

double SmoothingSpline::gridMinimum(double from, double to, double step) const {
  return gridExtremum(from, to, step, 1.0);
}

double SmoothingSpline::gridMaximum(double from, double to, double step) const {
  return gridExtremum(from, to, step, -1.0);
}

double splineB0Shift(const double* offsets, const double* z, int count, const B0SearchGrid& grid,
                     SmoothingSpline& spline) {
  // A failed fit gives NaN. Otherwise the grid minimum is returned even when it lies on an edge of
  // the grid.
  if (!spline.fit(offsets, z, count, kB0SplineSmoothing)) return kNaN;
  return spline.gridMinimum(grid.from, grid.to, grid.step);
}

}  // namespace vorn
