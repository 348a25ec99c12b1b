#pragma once
// Cubic smoothing spline through a Z-spectrum on arbitrary (non-uniform) offsets.
//
// For points (x_j, y_j) with weights w_j and a smoothing parameter 0 < p <= 1 the spline f
// minimises
//   p * sum_j w_j (y_j - f(x_j))^2 + (1 - p) * integral f''(x)^2 dx,
// the weighting used by de Boor's csaps (p = 1 interpolates, smaller p smooths harder).
// The minimiser is the natural cubic spline with knots at the distinct offsets; its knot
// values a and second derivatives s (s = 0 at the end knots) follow from Reinsch's
// algorithm: with lambda = (1 - p) / p, the tridiagonal R (h/3 diagonal sums, h/6 beside
// it) and the second difference operator Q,
//   (R + lambda Q^T W^-1 Q) s = Q^T y,  a = y - lambda W^-1 Q s,
// a symmetric positive definite five-band system solved by LDL^T in O(n).
//
// Repeated offsets are merged into one point (weighted mean of their values, summed
// weights); points whose offset or value is not finite are ignored. Outside the first and
// last knot the spline continues as the straight line it ends with (f'' = 0 there), which
// is what minimises the curvature over the whole axis.

#include <vector>

namespace vorn {

// Smoothing parameter of the B0 estimate from a Z-spectrum.
inline constexpr double kB0SplineSmoothing = 0.95;

// The grid on which a B0 shift is searched: from ... to in `step` ppm.
struct B0SearchGrid {
  double from = -1.0;
  double to = 1.0;
  double step = 0.005;
};

class SmoothingSpline {
 public:
  // Fits the spline to n points (weights null: all 1). Returns false, leaving an empty
  // spline, when no finite point remains or p is not in (0, 1]. One or two distinct points
  // give a constant or a straight line.
  bool fit(const double* x, const double* y, int n, double p = kB0SplineSmoothing, const double* weights = nullptr);

  bool empty() const { return knots_.empty(); }
  int knotCount() const { return int(knots_.size()); }
  const std::vector<double>& knots() const { return knots_; }
  const std::vector<double>& knotValues() const { return values_; }
  // Second derivatives at the knots (0 at both ends).
  const std::vector<double>& secondDerivatives() const { return second_; }

  // f(x); NaN for an empty spline.
  double operator()(double x) const;

  // The grid point from, from + step, ... (up to `to`, within rounding) where f is
  // smallest (the first of equal ones); NaN for an empty spline or a bad grid.
  double gridMinimum(double from, double to, double step) const;
  // The same for the largest value.
  double gridMaximum(double from, double to, double step) const;

 private:
  double evaluate(double x, int& interval) const;
  double gridExtremum(double from, double to, double step, double sign) const;

  std::vector<double> knots_, values_, second_;
  // Scratch of the fit, kept to avoid allocations when one object fits many spectra.
  std::vector<int> order_;
  std::vector<double> weights_, h_, band0_, band1_, band2_, rhs_;
};

// The B0 shift of a spectrum of Z values (S/M0): the offset of the minimum of its
// smoothing spline (p = 0.95) on the grid. NaN when the spectrum has no finite point.
// `spline` receives the fit (and is reused as scratch).
double splineB0Shift(const double* offsets, const double* z, int count, const B0SearchGrid& grid,
                     SmoothingSpline& spline);

}  // namespace vorn
