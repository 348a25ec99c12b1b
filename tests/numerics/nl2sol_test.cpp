// The typed solver interface: multi-Lorentzian recovery, the fit summary, workspace reuse
// and independent fits on several threads.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "lorentz_model.h"
#include "numerics/nl2sol.h"

namespace vorn::test {
namespace {

using nl2sol::Summary;

// Pools on the -6 .. 6 ppm axis: water, amide, amine, NOE, MT (amplitude, centre, width).
const std::vector<double> kPools = {0.85, 0.15, 1.3,    // water
                                    0.07, 3.5, 0.9,     // amide
                                    0.05, 2.0, 1.6,     // amine
                                    0.09, -3.4, 2.6,    // NOE
                                    0.12, -1.1, 24.0};  // MT
const std::vector<double> kPoolBounds = {0.2, 1.0,  -1.0, 1.0,  0.3, 5.0,
                                        0.0, 0.3,   3.0,  4.0,  0.3, 3.0,
                                        0.0, 0.3,   1.5,  2.5,  0.5, 4.0,
                                        0.0, 0.3,   -4.5, -2.5, 1.0, 5.0,
                                        0.0, 0.5,   -3.0, 0.0,  10.0, 60.0};
const std::vector<double> kPoolStart = {0.7, 0.0, 1.0,  0.03, 3.4, 1.2, 0.03, 2.1, 1.0,
                                        0.05, -3.0, 2.0, 0.1, -1.5, 30.0};

struct PoolCase {
  int pools;
  int points;
};

class LorentzRecovery : public ::testing::TestWithParam<PoolCase> {};

TEST_P(LorentzRecovery, RecoversExactSpectra) {
  const PoolCase c = GetParam();
  const int p = 3 * c.pools;
  const std::vector<double> truth(kPools.begin(), kPools.begin() + p);
  const LorentzModel m = LorentzModel::exact(truth, c.points, -6.0, 6.0);
  std::vector<double> x(kPoolStart.begin(), kPoolStart.begin() + p);
  nl2sol::Workspace ws(m.n(), p);
  const Summary s = nl2sol::solve(nl2sol::makeProblem(m), m.n(), p, x.data(), kPoolBounds.data(), ws);
  EXPECT_GE(s.code, 3);
  EXPECT_LE(s.code, 8);
  for (int k = 0; k < p; ++k) EXPECT_NEAR(x[k], truth[k], 1e-5 * std::max(1.0, std::fabs(truth[k]))) << k;
  EXPECT_LT(m.sumOfSquares(x.data()), 1e-14);
  EXPECT_LE(s.residualEvaluations, 200);
}

INSTANTIATE_TEST_SUITE_P(Pools, LorentzRecovery,
                         ::testing::Values(PoolCase{1, 31}, PoolCase{3, 51}, PoolCase{5, 51},
                                           PoolCase{5, 101}),
                         [](const auto& info) {
                           return std::to_string(info.param.pools) + "pools_" +
                                  std::to_string(info.param.points) + "points";
                         });

// A component whose width is pinned at 0 contributes nothing (its three Jacobian columns are
// zero); the other components are still recovered.
TEST(LorentzDeadComponent, ZeroWidthComponentLeavesTheRestToFit) {
  const std::vector<double> truth(kPools.begin(), kPools.begin() + 6);
  LorentzModel m = LorentzModel::exact(truth, 51, -6.0, 6.0);
  m.components = 3;
  std::vector<double> bounds(kPoolBounds.begin(), kPoolBounds.begin() + 18);
  bounds[16] = bounds[17] = 0.0;  // width of the third component: 0 .. 0
  std::vector<double> x(kPoolStart.begin(), kPoolStart.begin() + 9);
  nl2sol::Workspace ws(m.n(), 9);
  const Summary s = nl2sol::solve(nl2sol::makeProblem(m), m.n(), 9, x.data(), bounds.data(), ws);
  EXPECT_GE(s.code, 3);
  EXPECT_LE(s.code, 8);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(x[k], truth[k], 1e-5 * std::max(1.0, std::fabs(truth[k]))) << k;
  EXPECT_EQ(x[8], 0.0);
  EXPECT_LT(m.sumOfSquares(x.data()), 1e-14);
}

// Counts the callbacks next to the solver's own counts.
struct CountingModel {
  const LorentzModel& m;
  int residualCalls = 0, jacobianCalls = 0;
  double firstSs = -1.0;
  bool residuals(const double* x, double* r) {
    ++residualCalls;
    m.residuals(x, r);
    if (firstSs < 0.0) firstSs = m.sumOfSquares(x);
    return true;
  }
  bool jacobian(const double* x, double* j) {
    ++jacobianCalls;
    return m.jacobian(x, j);
  }
};

TEST(Nl2solSummary, ReportsCountsAndCosts) {
  std::vector<double> truth(kPools.begin(), kPools.begin() + 9);
  LorentzModel m = LorentzModel::exact(truth, 51, -6.0, 6.0);
  // A little deterministic "noise" so that the minimum is not zero.
  for (int i = 0; i < m.n(); ++i) m.values[static_cast<std::size_t>(i)] += 0.004 * std::sin(7.3 * i);
  CountingModel cm{m};
  std::vector<double> x(kPoolStart.begin(), kPoolStart.begin() + 9);
  nl2sol::Workspace ws(m.n(), 9);
  const Summary s = nl2sol::solve(nl2sol::makeProblem(cm), m.n(), 9, x.data(), kPoolBounds.data(), ws);
  EXPECT_EQ(s.code, static_cast<int>(s.reason));
  EXPECT_GE(s.code, 3);
  EXPECT_LE(s.code, 8);
  EXPECT_EQ(s.residualEvaluations, cm.residualCalls);
  EXPECT_EQ(s.jacobianEvaluations, cm.jacobianCalls);
  EXPECT_GE(s.iterations, 3);
  EXPECT_LE(s.iterations, s.jacobianEvaluations);
  EXPECT_DOUBLE_EQ(s.initialCost, 0.5 * cm.firstSs);
  EXPECT_DOUBLE_EQ(s.finalCost, 0.5 * m.sumOfSquares(x.data()));
  EXPECT_LT(s.finalCost, 0.01 * s.initialCost);
  EXPECT_GT(s.finalCost, 1e-5);
}

// Fits of different sizes on one workspace give exactly the results of fresh workspaces.
TEST(Nl2solWorkspace, ReuseLeavesNoTrace) {
  std::vector<std::vector<double>> fresh, reused;
  nl2sol::Workspace shared(101, 15);
  for (int round = 0; round < 2; ++round) {
    for (int pools : {5, 1, 3}) {
      const int p = 3 * pools;
      const std::vector<double> truth(kPools.begin(), kPools.begin() + p);
      LorentzModel m = LorentzModel::exact(truth, 41 + 10 * pools, -6.0, 6.0);
      for (int i = 0; i < m.n(); ++i) m.values[static_cast<std::size_t>(i)] += 0.003 * std::cos(3.1 * i);
      std::vector<double> x(kPoolStart.begin(), kPoolStart.begin() + p);
      if (round == 0) {
        nl2sol::Workspace ws(m.n(), p);
        nl2sol::solve(nl2sol::makeProblem(m), m.n(), p, x.data(), kPoolBounds.data(), ws);
        fresh.push_back(x);
      } else {
        nl2sol::solve(nl2sol::makeProblem(m), m.n(), p, x.data(), kPoolBounds.data(), shared);
        reused.push_back(x);
      }
    }
  }
  EXPECT_EQ(fresh, reused);
}

TEST(Nl2solWorkspace, FitsOnSeveralThreadsMatchSerialFits) {
  constexpr int kFits = 24;
  auto spectrum = [](int k) {
    std::vector<double> truth(kPools.begin(), kPools.begin() + 9);
    truth[1] = -0.3 + 0.025 * k;  // water shift varies per "pixel"
    truth[3] = 0.02 + 0.003 * k;
    LorentzModel m = LorentzModel::exact(truth, 51, -6.0, 6.0);
    for (int i = 0; i < m.n(); ++i) m.values[static_cast<std::size_t>(i)] += 0.002 * std::sin(1.7 * i + k);
    return m;
  };
  auto fitRange = [&](int first, int step, std::vector<std::vector<double>>& out) {
    nl2sol::Workspace ws(51, 9);
    for (int k = first; k < kFits; k += step) {
      const LorentzModel m = spectrum(k);
      std::vector<double> x(kPoolStart.begin(), kPoolStart.begin() + 9);
      nl2sol::solve(nl2sol::makeProblem(m), m.n(), 9, x.data(), kPoolBounds.data(), ws);
      out[static_cast<std::size_t>(k)] = x;
    }
  };
  std::vector<std::vector<double>> serial(kFits), parallel(kFits);
  fitRange(0, 1, serial);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(fitRange, t, 3, std::ref(parallel));
  for (auto& t : threads) t.join();
  EXPECT_EQ(serial, parallel);
}

// Convergence decided on a step that releases an unknown held at its bound. With
// r = (x1 - x2 - 1, x2 - e, -1) and x2 >= 0, starting at (1 - 2e, 0): the gradient holds x2
// at 0, the step on x1 alone (to 1) meets the relative function test, but at the new point
// the gradient of x2 points into the box. The fit must go on to the minimum (1 + e, e)
// instead of stopping at (1, 0).
TEST(Nl2solConvergence, AStepThatReleasesAHeldUnknownDoesNotEndTheFit) {
  constexpr double e = 1e-6;
  struct Released {
    bool residuals(const double* x, double* r) const {
      r[0] = x[0] - x[1] - 1.0;
      r[1] = x[1] - e;
      r[2] = -1.0;
      return true;
    }
    bool jacobian(const double*, double* j) const {
      const double jac[6] = {1.0, 0.0, 0.0, -1.0, 1.0, 0.0};  // column-major
      for (int k = 0; k < 6; ++k) j[k] = jac[k];
      return true;
    }
  } model;
  const double bounds[4] = {-10.0, 10.0, 0.0, 10.0};
  double x[2] = {1.0 - 2.0 * e, 0.0};
  nl2sol::Workspace ws(3, 2);
  const Summary s = nl2sol::solve(nl2sol::makeProblem(model), 3, 2, x, bounds, ws);
  EXPECT_GE(s.code, 3);
  EXPECT_LE(s.code, 5);
  EXPECT_NEAR(x[0], 1.0 + e, 1e-12);
  EXPECT_NEAR(x[1], e, 1e-12);
  EXPECT_GE(s.iterations, 2);
}

// An unknown pinned by equal bounds at a large value (a constant line of width 2e7, as some
// toolkits model the baseline) must not make the relative step of the X-convergence test
// look negligible: the Lorentzian beside it is still fitted to its minimum.
TEST(Nl2solConvergence, APinnedLargeUnknownDoesNotLoosenTheStepTest) {
  const std::vector<double> truth = {0.8, 0.3, 1.5, 0.05, 0.0, 2e7};
  LorentzModel m = LorentzModel::exact(truth, 49, -6.0, 6.0);
  for (int i = 0; i < m.n(); ++i) m.values[static_cast<std::size_t>(i)] += 0.003 * std::sin(2.3 * i);
  const std::vector<double> bounds = {0.2, 1.0, -1.0, 1.0, 0.3, 5.0, 0.0, 1.0, 0.0, 0.0, 2e7, 2e7};
  std::vector<double> x = {0.6, -0.4, 2.5, 0.0, 0.0, 2e7};
  nl2sol::Workspace ws(m.n(), 6);
  const Summary s = nl2sol::solve(nl2sol::makeProblem(m), m.n(), 6, x.data(), bounds.data(), ws);
  EXPECT_EQ(x[5], 2e7);
  // Reference: the same fit with far tighter tolerances.
  std::vector<double> ref = {0.6, -0.4, 2.5, 0.0, 0.0, 2e7};
  nl2sol::Options tight;
  tight.relFunctionTolerance = 1e-15;
  tight.xTolerance = 1e-15;
  nl2sol::solve(nl2sol::makeProblem(m), m.n(), 6, ref.data(), bounds.data(), ws, tight);
  const double ssRef = m.sumOfSquares(ref.data());
  EXPECT_LT(m.sumOfSquares(x.data()), ssRef * (1.0 + 1e-8)) << "stopped with code " << s.code;
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(x[k], ref[k], 1e-5) << k;
}

TEST(Nl2solBounds, NullBoundsFitUnconstrained) {
  const std::vector<double> truth = {0.6, -0.4, 2.2};
  const LorentzModel m = LorentzModel::exact(truth, 25, -5.0, 5.0);
  std::vector<double> x = {0.3, 0.5, 1.0};
  nl2sol::Workspace ws(m.n(), 3);
  const Summary s = nl2sol::solve(nl2sol::makeProblem(m), m.n(), 3, x.data(), nullptr, ws);
  EXPECT_GE(s.code, 3);
  EXPECT_LE(s.code, 8);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(x[k], truth[k], 1e-7);
}

}  // namespace
}  // namespace vorn::test
