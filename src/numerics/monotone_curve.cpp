#include "numerics/monotone_curve.h"

#include <algorithm>
#include <cmath>

namespace vorn {

std::vector<std::pair<double, double>> monotoneCurve(const std::vector<std::pair<double, double>>& input,
                                                     int stepsPerSegment) {
  std::vector<std::pair<double, double>> p;
  p.reserve(input.size());
  for (const auto& point : input)
    if (p.empty() || point.first != p.back().first) p.push_back(point);
  const std::size_t n = p.size();
  if (n < 3 || stepsPerSegment < 2) return p;

  // Secant slopes of the segments, then the slope at each point.
  std::vector<double> secant(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) secant[i] = (p[i + 1].second - p[i].second) / (p[i + 1].first - p[i].first);
  std::vector<double> slope(n, 0.0);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double a = secant[i - 1], b = secant[i];
    if (a * b <= 0.0) continue;  // an extremum or a flat piece: the curve turns here
    const double h0 = p[i].first - p[i - 1].first, h1 = p[i + 1].first - p[i].first;
    // Weighted harmonic mean (Fritsch-Butland), which keeps the cubic within the data.
    const double w0 = 2.0 * h1 + h0, w1 = h1 + 2.0 * h0;
    slope[i] = (w0 + w1) / (w0 / a + w1 / b);
  }
  // End slopes: the one-sided three-point formula, limited to keep the shape.
  const auto endSlope = [](double h0, double h1, double s0, double s1) {
    double d = ((2.0 * h0 + h1) * s0 - h0 * s1) / (h0 + h1);
    if (d * s0 <= 0.0)
      d = 0.0;
    else if (s0 * s1 <= 0.0 && std::fabs(d) > std::fabs(3.0 * s0))
      d = 3.0 * s0;
    return d;
  };
  slope[0] = endSlope(p[1].first - p[0].first, p[2].first - p[1].first, secant[0], secant[1]);
  slope[n - 1] =
      endSlope(p[n - 1].first - p[n - 2].first, p[n - 2].first - p[n - 3].first, secant[n - 2], secant[n - 3]);

  std::vector<std::pair<double, double>> curve;
  curve.reserve((n - 1) * std::size_t(stepsPerSegment) + 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double x0 = p[i].first, h = p[i + 1].first - x0;
    const double y0 = p[i].second, y1 = p[i + 1].second;
    for (int k = 0; k < stepsPerSegment; ++k) {
      const double t = double(k) / stepsPerSegment;
      const double t2 = t * t, t3 = t2 * t;
      const double y = (2 * t3 - 3 * t2 + 1) * y0 + (t3 - 2 * t2 + t) * h * slope[i] + (-2 * t3 + 3 * t2) * y1 +
                       (t3 - t2) * h * slope[i + 1];
      curve.emplace_back(x0 + t * h, y);
    }
  }
  curve.push_back(p.back());
  return curve;
}

}  // namespace vorn
