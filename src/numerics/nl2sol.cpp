// Bounded NL2SOL: placeholder core (clips the start into the box and evaluates it).
#include "numerics/nl2sol.h"

#include <algorithm>

namespace vorn::nl2sol {

std::size_t Workspace::doubleCount(int n, int p) {
  const std::size_t N = static_cast<std::size_t>(std::max(n, 1));
  const std::size_t P = static_cast<std::size_t>(std::max(p, 1));
  return N * P + 2 * N + 3 * P * P + 24 * P;
}

std::size_t Workspace::intCount(int p) { return 4 * static_cast<std::size_t>(std::max(p, 1)); }

void Workspace::reserve(int n, int p) {
  n_ = std::max(n_, n);
  p_ = std::max(p_, p);
  if (doubles_.size() < doubleCount(n_, p_)) doubles_.resize(doubleCount(n_, p_));
  if (ints_.size() < intCount(p_)) ints_.resize(intCount(p_));
}

Summary solve(const Problem& problem, int n, int p, double* x, const double* bounds,
              Workspace& workspace, const Options& options) {
  if (n > workspace.n() || p > workspace.p()) workspace.reserve(n, p);
  return solve(problem, n, p, x, bounds, workspace.doubles(), workspace.ints(), options);
}

Summary solve(const Problem& problem, int n, int p, double* x, const double* bounds,
              double* work, int* /*iwork*/, const Options& /*options*/) {
  Summary s;
  if (n < 1 || p < 1) return s;
  if (bounds) {
    for (int k = 0; k < p; ++k)
      if (bounds[2 * k] > bounds[2 * k + 1]) {
        s.reason = StopReason::InvertedBounds;
        s.code = 82;
        return s;
      }
    for (int k = 0; k < p; ++k) x[k] = std::clamp(x[k], bounds[2 * k], bounds[2 * k + 1] + 0.0);
  }
  double* r = work;
  ++s.residualEvaluations;
  if (!problem.residuals(problem.context, n, p, x, r)) {
    s.reason = StopReason::BadStartResiduals;
    s.code = 63;
    return s;
  }
  double f = 0;
  for (int i = 0; i < n; ++i) f += r[i] * r[i];
  s.initialCost = s.finalCost = 0.5 * f;
  s.reason = StopReason::FalseConvergence;
  s.code = 8;
  return s;
}

}  // namespace vorn::nl2sol
