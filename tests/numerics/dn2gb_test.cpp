// DIVSET and DN2GB: defaults, return codes and the calling contract the fits rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

#include "lorentz_model.h"
#include "nist_problems.h"
#include "numerics/nl2sol_c.h"

namespace vorn::test {
namespace {

// One fit through the array interface, with the callbacks recorded.
struct CFit {
  // Both callbacks fill buffers owned by DN2GB: N residuals, or an N by P Jacobian in column-major
  // order with entry (i, k) at i + k*N, the layout both test models use.
  std::function<bool(const double*, double*)> residuals;  // false: refuse (NF = 0)
  std::function<bool(const double*, double*)> jacobian;
  int n = 0, p = 0;
  // One entry per callback call in call order: the P coordinates DN2GB passed and the NF it
  // passed, so a Jacobian call can be matched to the residual evaluation at the same point.
  std::vector<std::vector<double>> rPoints, jPoints;
  std::vector<int> rNf, jNf;
  std::vector<double> rSs;  // sum of squares of each accepted residual evaluation
  // The arrays as left after the fit, so tests can read IV(1) at iv[0], the iteration count at
  // iv[30] and the function value at v[9].
  std::vector<int> iv;
  std::vector<double> v;
};

// The C callbacks carry no closure, so they reach the running fit through this pointer; every
// DN2GB call here sets it just before the call and resets it to null right after.
CFit* current = nullptr;

// Checks that the pass-through arguments arrive exactly as runFit supplied them: UI 0, UR 0.0, UF
// null, with N and P unchanged.
void calcr(int* n, int* p, double* x, int* nf, double* r, int* ui, double* ur, vorn_uf uf) {
  EXPECT_EQ(*n, current->n);
  EXPECT_EQ(*p, current->p);
  EXPECT_EQ(*ui, 0);
  EXPECT_EQ(*ur, 0.0);
  EXPECT_EQ(uf, nullptr);
  current->rPoints.emplace_back(x, x + *p);
  current->rNf.push_back(*nf);
  // Setting NF to 0 tells DN2GB the point cannot be evaluated; infinity is recorded as its sum of
  // squares so the minimum over rSs in the limits test never picks it.
  if (!current->residuals(x, r)) {
    *nf = 0;
    current->rSs.push_back(std::numeric_limits<double>::infinity());
    return;
  }
  double ss = 0.0;
  // The same loop order as the check in the limits test, which compares this sum exactly with the
  // one recomputed at the returned point.
  for (int i = 0; i < *n; ++i) ss += r[i] * r[i];
  current->rSs.push_back(ss);
}

// Counterpart of calcr for the Jacobian: it records the point and NF, checks only N, and zeroes NF
// on a refusal.
void calcj(int* n, int* p, double* x, int* nf, double* j, int*, double*, vorn_uf) {
  EXPECT_EQ(*n, current->n);
  current->jPoints.emplace_back(x, x + *p);
  current->jNf.push_back(*nf);
  if (!current->jacobian(x, j)) *nf = 0;
}

// Length of V the library requires for N residuals and P unknowns.
int lvFor(int n, int p) { return nl2sol::dn2gbVLength(n, p); }

// The program's calling sequence: zeroed arrays (V with P spare), DIVSET, optional limits
// and (for tests of the stopping rules) optional V settings as (1-based position, value).
int runFit(CFit& fit, double* x, const double* b, int mxfcal = 0, int mxiter = 0,
           bool callDivset = true, const std::vector<std::pair<int, double>>& vSettings = {}) {
  int n = fit.n, p = fit.p;
  // IV gets 82 + 4P entries; for P = 9 that is 118.
  int liv = 82 + 4 * p, lv = lvFor(n, p);
  fit.iv.assign(static_cast<std::size_t>(liv), 0);
  // LV is still passed unchanged, so the P extra entries lie beyond the length DN2GB is told it
  // may use.
  fit.v.assign(static_cast<std::size_t>(lv + p), 0.0);
  int alg = 1;
  // Skipping DIVSET leaves IV(1) at 0, which the IvIsZero test shows makes DN2GB install the
  // defaults itself.
  if (callDivset) DIVSET(&alg, fit.iv.data(), &liv, &lv, fit.v.data());
  // Zero keeps the default; iv[16] and iv[17] are IV(17) and IV(18), which the defaults table
  // checks as 200 and 150.
  if (mxfcal) fit.iv[16] = mxfcal;
  if (mxiter) fit.iv[17] = mxiter;
  // Applied after DIVSET so these values replace its defaults rather than being replaced by them.
  for (const auto& [pos, value] : vSettings) fit.v[static_cast<std::size_t>(pos - 1)] = value;
  int ui = 0;
  double ur = 0.0;
  current = &fit;
  // X is read as the start and overwritten with the result; B holds a (lower, upper) pair for each
  // unknown, 2P values in all.
  DN2GB(&n, &p, x, b, calcr, calcj, fit.iv.data(), &liv, &lv, fit.v.data(), &ui, &ur, nullptr);
  current = nullptr;
  return fit.iv[0];
}

CFit lorentzFit(const LorentzModel& m) {
  CFit fit;
  fit.n = m.n();
  fit.p = m.p();
  // The lambdas capture the model by reference, so it must outlive the returned CFit and every fit
  // run on it.
  fit.residuals = [&m](const double* x, double* r) { return m.residuals(x, r); };
  fit.jacobian = [&m](const double* x, double* j) { return m.jacobian(x, j); };
  return fit;
}

// Codes 3 to 8 count as convergence; 9 and 10 are the evaluation and iteration limits, and the
// larger codes in the tests below report bad arguments or a failed start.
bool converged(int code) { return code >= 3 && code <= 8; }

TEST(Divset, InstallsTheRegressionDefaults) {
  // Sizes for N = 51 and P = 9, the three-pool model used throughout.
  int alg = 1, liv = 82 + 4 * 9, lv = lvFor(51, 9);
  std::vector<int> iv(static_cast<std::size_t>(liv), 0);
  std::vector<double> v(static_cast<std::size_t>(lv), 0.0);
  DIVSET(&alg, iv.data(), &liv, &lv, v.data());
  // Pairs are (1-based IV position, expected value); IV(1) = 12 is the value DN2GB accepts on its
  // first call after DIVSET, as RejectsBadSizes relies on.
  const std::vector<std::pair<int, int>> ivTable = {
      {1, 12}, {3, 0},  {4, 0},  {14, 3}, {15, 1},  {16, 1},  {17, 200}, {18, 150}, {19, 1},
      {20, 1}, {21, 6}, {22, 1}, {23, 1}, {24, 1},  {25, 0},  {42, 99},  {44, 82},  {45, 98},
      {49, 67}, {50, 32}, {51, 1}, {57, 3}, {58, 83}, {60, 58}, {71, 0},  {75, 0},   {76, 0},
      {78, 0}, {80, 1}};
  // The index is shifted by one because the tables use the library's 1-based positions.
  for (const auto& [pos, value] : ivTable) EXPECT_EQ(iv[static_cast<std::size_t>(pos - 1)], value) << "IV(" << pos << ")";
  const double eps = std::numeric_limits<double>::epsilon();
  // Several defaults derive from machine epsilon, e.g. sqrt(eps) is about 1.49e-8 and cbrt(eps)
  // about 6.06e-6, so they are computed here rather than written out.
  const std::vector<std::pair<int, double>> vTable = {
      {19, 0.1},   {20, -0.1},  {21, 0.1},         {22, 0.5},         {23, 2.0},
      {24, 0.1},   {25, 4.0},   {26, 0.1},         {27, 1e-4},        {28, 0.75},
      {29, 0.5},   {30, 0.75},  {31, 1e-20},       {32, 1e-10},       {33, std::sqrt(eps)},
      {34, 100 * eps}, {35, 1.0}, {36, 1.0},       {37, 1e-10},       {38, 0.0},
      {39, 1e-6},  {40, 1.0},   {41, 0.6},         {42, std::cbrt(eps)}, {43, std::sqrt(eps)},
      {44, std::sqrt(eps)}, {45, 1.5}, {46, 16 * std::sqrt(std::numeric_limits<double>::max() / 256)},
      {47, 1e-6},  {48, 0.7},   {49, 1e-3},        {50, 1e-4}};
  // The tolerance is relative, 1e-12 of the value, so the zero default must match exactly.
  for (const auto& [pos, value] : vTable)
    EXPECT_NEAR(v[static_cast<std::size_t>(pos - 1)], value, std::fabs(value) * 1e-12) << "V(" << pos << ")";
}

TEST(Divset, ReportsShortArraysAndUnknownAlgorithms) {
  struct Case {
    int alg, liv, lv, code;
  };
  // 82 IV and 98 V entries are enough for algorithms 1 and 4; one entry short gives 15 for IV or
  // 16 for V, and algorithms 0 and 5 give 67 even with ample arrays.
  for (const Case c : {Case{1, 82, 98, 12}, Case{4, 82, 98, 12}, Case{1, 81, 98, 15},
                       Case{1, 82, 97, 16}, Case{0, 200, 500, 67}, Case{5, 200, 500, 67}}) {
    int alg = c.alg, liv = c.liv, lv = c.lv;
    // The vectors are larger than LIV and LV state, so each code depends only on the stated
    // lengths.
    std::vector<int> iv(200, 0);
    std::vector<double> v(500, 0.0);
    DIVSET(&alg, iv.data(), &liv, &lv, v.data());
    EXPECT_EQ(iv[0], c.code) << c.alg << " " << c.liv << " " << c.lv;
  }
}

// Nine unknowns as (A, f, w) for each pool, in the order of the bound comments below.
const std::vector<double> kThreePools = {0.9, 0.05, 1.4, 0.12, 3.5, 1.2, 0.2, -2.7, 6.0};
const std::vector<double> kThreeBounds = {0.0, 1.0, -1.0, 1.0, 0.3, 10.0,   // water
                                          0.0, 0.5, 2.5, 4.5, 0.2, 5.0,     // amide
                                          0.0, 0.6, -4.5, -1.5, 1.0, 30.0};  // NOE/MT

TEST(Dn2gb, FitsWithDefaultsSetByItselfWhenIvIsZero) {
  const LorentzModel m = LorentzModel::exact(kThreePools, 51, -5.0, 5.0);
  CFit fit = lorentzFit(m);
  std::vector<double> x = {0.8, 0.0, 1.0, 0.1, 3.5, 1.0, 0.1, -3.0, 8.0};
  // callDivset false leaves every IV entry at zero.
  const int code = runFit(fit, x.data(), kThreeBounds.data(), 0, 0, /*callDivset=*/false);
  EXPECT_TRUE(converged(code)) << code;
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(x[k], kThreePools[k], 1e-6) << k;
  EXPECT_EQ(fit.iv[16], 200);  // the defaults were installed
}

TEST(Dn2gb, ClipsTheStartAndOnlyEvaluatesInsideTheBox) {
  // The data want the amide pool beyond its bounds, so steps keep running into them.
  std::vector<double> truth = kThreePools;
  // The amide centre 4.9 lies past its upper bound 4.5 and the width 0.1 below its lower bound
  // 0.2.
  truth[4] = 4.9;
  truth[5] = 0.1;
  const LorentzModel m = LorentzModel::exact(truth, 51, -5.0, 5.0);
  CFit fit = lorentzFit(m);
  std::vector<double> x = {1.5, -3.0, 20.0, -0.2, 9.0, 0.05, 0.3, -1.0, 50.0};  // all outside
  const int code = runFit(fit, x.data(), kThreeBounds.data());
  EXPECT_TRUE(converged(code)) << code;
  // Each coordinate is moved to the nearer violated bound: 1.5 in [0, 1] becomes 1.0, and 0.05 in
  // [0.2, 5] becomes 0.2.
  const std::vector<double> clipped = {1.0, -1.0, 10.0, 0.0, 4.5, 0.2, 0.3, -1.5, 30.0};
  ASSERT_FALSE(fit.rPoints.empty());
  EXPECT_EQ(fit.rPoints[0], clipped);
  auto inside = [&](const std::vector<double>& p) {
    for (int k = 0; k < 9; ++k)
      if (p[k] < kThreeBounds[2 * k] || p[k] > kThreeBounds[2 * k + 1]) return false;
    return true;
  };
  for (const auto& p : fit.rPoints) EXPECT_TRUE(inside(p));
  for (const auto& p : fit.jPoints) EXPECT_TRUE(inside(p));
  EXPECT_TRUE(inside(x));
  EXPECT_EQ(x[4], 4.5);  // ends on the bound it pushes against, exactly
  EXPECT_GT(fit.rPoints.size(), 3u);
}

TEST(Dn2gb, EqualBoundsPinAnUnknown) {
  const LorentzModel m = LorentzModel::exact(kThreePools, 51, -5.0, 5.0);
  CFit fit = lorentzFit(m);
  std::vector<double> b = kThreeBounds;
  // Lower and upper bound both set to -2.5.
  b[2 * 7] = b[2 * 7 + 1] = -2.5;  // NOE centre pinned away from its true -2.7
  std::vector<double> x = {0.8, 0.0, 1.0, 0.1, 3.5, 1.0, 0.1, -3.0, 8.0};
  const int code = runFit(fit, x.data(), b.data());
  EXPECT_TRUE(converged(code)) << code;
  // Exact equality: the pinned coordinate reaches the callbacks unchanged at every call.
  for (const auto& p : fit.rPoints) EXPECT_EQ(p[7], -2.5);
  for (const auto& p : fit.jPoints) EXPECT_EQ(p[7], -2.5);
  EXPECT_EQ(x[7], -2.5);
  EXPECT_GT(fit.rPoints.size(), 3u);
}

TEST(Dn2gb, InvertedBoundsReturnTheStartUntouchedWithoutAnyCall) {
  const LorentzModel m = LorentzModel::exact(kThreePools, 51, -5.0, 5.0);
  CFit fit = lorentzFit(m);
  std::vector<double> b = kThreeBounds;
  b[2 * 5] = 3.0;  // amide width: lower bound above the upper one
  b[2 * 5 + 1] = 2.0;
  std::vector<double> x = {7.0, 0.0, 1.0, 0.1, 3.5, 1.0, 0.1, -3.0, 8.0};  // x[0] outside its box too
  const std::vector<double> start = x;
  // 82 comes back before any callback, and X keeps even its out-of-box 7.0, unlike the clipped
  // start in the test above.
  EXPECT_EQ(runFit(fit, x.data(), b.data()), 82);
  EXPECT_EQ(x, start);
  EXPECT_TRUE(fit.rPoints.empty());
  EXPECT_TRUE(fit.jPoints.empty());
}

TEST(Dn2gb, AcceptsFewerResidualsThanUnknowns) {
  const LorentzModel m = LorentzModel::exact(kThreePools, 4, -4.0, 4.0);  // N = 4, P = 9
  CFit fit = lorentzFit(m);
  std::vector<double> x = {0.8, 0.0, 1.0, 0.1, 3.5, 1.0, 0.1, -3.0, 8.0};
  const int code = runFit(fit, x.data(), kThreeBounds.data());
  EXPECT_TRUE(converged(code)) << code;
  for (int k = 0; k < 9; ++k) {
    EXPECT_GE(x[k], kThreeBounds[2 * k]);
    EXPECT_LE(x[k], kThreeBounds[2 * k + 1]);
  }
  EXPECT_LT(m.sumOfSquares(x.data()), 1e-12);  // four points are easily matched
}

TEST(Dn2gb, ZeroResidualsAtTheStartGiveTheStartBack) {
  const LorentzModel m = LorentzModel::exact(kThreePools, 51, -5.0, 5.0);
  CFit fit = lorentzFit(m);
  std::vector<double> x = kThreePools;
  // Starting at the truth makes the sum of squares zero at the first evaluation, which ends the
  // fit with code 6 and no step.
  EXPECT_EQ(runFit(fit, x.data(), kThreeBounds.data()), 6);
  EXPECT_EQ(x, kThreePools);
  EXPECT_EQ(fit.rPoints.size(), 1u);
}

TEST(Dn2gb, EveryUnknownHeldAtItsBoundsStopsWithBothConvergenceTests) {
  // Nothing can move: the Gauss-Newton step predicts no reduction (relative function
  // convergence) and the step is zero (X-convergence), so the code is 5 after one evaluation.
  const LorentzModel m = LorentzModel::exact({0.7, 0.6, 1.8}, 21, -4.0, 4.0);
  const std::vector<std::vector<double>> boxes = {
      {0.45, 0.45, 0.2, 0.2, 1.3, 1.3},      // every unknown pinned
      {0.0, 0.45, -1.0, 0.2, 0.3, 1.3}};     // each at the bound the gradient pushes it past
  for (const auto& b : boxes) {
    CFit fit = lorentzFit(m);
    std::vector<double> x = {0.45, 0.2, 1.3};
    EXPECT_EQ(runFit(fit, x.data(), b.data()), 5);
    EXPECT_EQ(x, (std::vector<double>{0.45, 0.2, 1.3}));
    EXPECT_EQ(fit.rPoints.size(), 1u);
  }
}

TEST(Dn2gb, AbsoluteFunctionToleranceIncludesItsValue) {
  // r(x) = x - 0.25 from x = 0.5: F = 0.03125 exactly at the start.
  struct Case {
    double start, afctol;
  };
  // F = 0.5*(0.5 - 0.25)^2 = 0.03125 equals the tolerance in the first case, so the test needs to
  // stop at equality; in the second, F = 0 with tolerance 0.
  for (const Case c : {Case{0.5, 0.03125}, Case{0.25, 0.0}}) {
    CFit fit;
    fit.n = 1;
    fit.p = 1;
    fit.residuals = [](const double* x, double* r) {
      r[0] = x[0] - 0.25;
      return true;
    };
    fit.jacobian = [](const double*, double* j) {
      j[0] = 1.0;
      return true;
    };
    double x = c.start;
    const double b[2] = {-10.0, 10.0};
    // V position 31 is set to the tolerance being tested, after DIVSET.
    EXPECT_EQ(runFit(fit, &x, b, 0, 0, true, {{31, c.afctol}}), 6) << c.afctol;
    EXPECT_EQ(x, c.start);
    EXPECT_EQ(fit.rPoints.size(), 1u);
  }
}

TEST(Dn2gb, FalseConvergenceEndsAFitThatOnlyCreepsForward) {
  // The Jacobian is 12 times too large: every step gains about 1/12 of the predicted
  // reduction, enough to be accepted but not to grow the region, which shrinks until the
  // relative step is below XFTOL. The fit must stop there, not run to the iteration limit.
  CFit fit;
  fit.n = 1;
  fit.p = 1;
  fit.residuals = [](const double* x, double* r) {
    r[0] = x[0];
    return true;
  };
  fit.jacobian = [](const double*, double* j) {
    j[0] = 12.0;
    return true;
  };
  double x = 3.0;
  const double b[2] = {-10.0, 10.0};
  // 8 is the false-convergence code.
  EXPECT_EQ(runFit(fit, &x, b), 8);
  // iv[30] is IV(31), the iteration count.
  EXPECT_LT(fit.iv[30], 100);  // iterations
  EXPECT_LT(fit.rPoints.size(), 100u);
  EXPECT_LT(x, 2.9);
  EXPECT_GT(x, 2.5);
}

TEST(Dn2gb, NegativeZeroUpperBoundActsAsZero) {
  // One line whose centre wants +0.6 under the bounds -2 .. -0.0.
  const LorentzModel m = LorentzModel::exact({0.7, 0.6, 1.8}, 41, -4.0, 4.0);
  std::vector<double> results[2];
  for (int variant = 0; variant < 2; ++variant) {
    CFit fit = lorentzFit(m);
    // -0.0 and 0.0 compare equal, so both variants must produce the same fit.
    const double upper = variant == 0 ? -0.0 : 0.0;
    const std::vector<double> b = {0.0, 1.0, -2.0, upper, 0.1, 10.0};
    std::vector<double> x = {0.5, -1.0, 1.0};
    EXPECT_TRUE(converged(runFit(fit, x.data(), b.data())));
    for (const auto& p : fit.rPoints) EXPECT_LE(p[1], 0.0);
    // EXPECT_EQ against 0.0 also accepts -0.0.
    EXPECT_EQ(x[1], 0.0);
    results[variant] = x;
  }
  // Compared exactly: the sign of zero in B must not affect any other unknown.
  EXPECT_EQ(results[0][0], results[1][0]);
  EXPECT_EQ(results[0][2], results[1][2]);
}

TEST(Dn2gb, HonoursEvaluationAndIterationLimitsAndReturnsTheBestPoint) {
  // Bennett5 from its second start converges slowly (several hundred evaluations).
  const NistProblem pr = readNistProblem(VORN_TEST_DATA_DIR "/nist", "Bennett5");
  // An unreadable data file gives p == 0, so this stops the test early.
  ASSERT_EQ(pr.p, 3);
  struct Case {
    int mxfcal, mxiter, code;
  };
  // A 0 code means the case must converge; {0, 0} expects 10 because the default 150 iterations
  // run out before 200 evaluations.
  for (const Case c : {Case{0, 0, 10}, Case{60, 500, 9}, Case{500, 40, 10}, Case{137, 500, 9},
                       Case{500, 500, 0}}) {
    CFit fit;
    fit.n = pr.n();
    fit.p = pr.p;
    fit.residuals = [&pr](const double* x, double* r) { return pr.residuals(x, r); };
    fit.jacobian = [&pr](const double* x, double* j) { return pr.jacobian(x, j); };
    std::vector<double> x = pr.start2;
    const std::vector<double> b = {-1e6, 1e6, -1e6, 1e6, -1e6, 1e6};
    const int code = runFit(fit, x.data(), b.data(), c.mxfcal, c.mxiter);
    // Zero in a case stands for DIVSET's defaults, 200 evaluations and 150 iterations.
    const int mxfcal = c.mxfcal ? c.mxfcal : 200, mxiter = c.mxiter ? c.mxiter : 150;
    const int nf = static_cast<int>(fit.rPoints.size());
    EXPECT_LE(nf, mxfcal);
    EXPECT_LE(fit.iv[30], mxiter);
    if (c.code == 9) {
      EXPECT_EQ(nf, mxfcal);
    }
    if (c.code == 10) {
      EXPECT_EQ(fit.iv[30], mxiter);
    }
    if (c.code) {
      EXPECT_EQ(code, c.code);
    } else {
      EXPECT_TRUE(converged(code)) << code;
      // More than 200 evaluations, which is why the default limits cannot reach convergence here.
      EXPECT_GT(nf, 200);
      // V(10) holds half the sum of squares, so doubling it must match the certified value to 1e-9
      // relative.
      EXPECT_NEAR(fit.v[9] * 2.0, pr.certifiedSs, 1e-9 * pr.certifiedSs);
    }
    // The returned point is the best one evaluated.
    double best = std::numeric_limits<double>::infinity();
    for (double ss : fit.rSs) best = std::min(best, ss);
    std::vector<double> r(static_cast<std::size_t>(pr.n()));
    pr.residuals(x.data(), r.data());
    double ss = 0.0;
    for (double e : r) ss += e * e;
    // Exact equality requires X to be bit for bit one of the evaluated points.
    EXPECT_EQ(ss, best) << c.mxfcal << " " << c.mxiter;
    // NF counts the evaluations; the Jacobian gets the count of its residuals.
    for (std::size_t i = 0; i < fit.rNf.size(); ++i) EXPECT_EQ(fit.rNf[i], static_cast<int>(i) + 1);
    ASSERT_FALSE(fit.jNf.empty());
    EXPECT_EQ(fit.jNf[0], 1);
    // A Jacobian call with NF = k is at the point of the k-th residual call.
    for (std::size_t i = 0; i < fit.jNf.size(); ++i)
      EXPECT_EQ(fit.jPoints[i], fit.rPoints[static_cast<std::size_t>(fit.jNf[i] - 1)]);
  }
}

// r(x) = exp(x) - e^2 from x = 0; evaluations refused above x = 2.2.
CFit refusingFit(double refuseAbove, bool refuseJacobianAtStart = false) {
  CFit fit;
  fit.n = 1;
  fit.p = 1;
  fit.residuals = [refuseAbove](const double* x, double* r) {
    // Refusal is strictly above the limit.
    if (x[0] > refuseAbove) return false;
    r[0] = std::exp(x[0]) - std::exp(2.0);
    return true;
  };
  fit.jacobian = [refuseJacobianAtStart](const double* x, double* j) {
    // When set, every Jacobian call is refused.
    if (refuseJacobianAtStart) return false;
    j[0] = std::exp(x[0]);
    return true;
  };
  return fit;
}

TEST(Dn2gb, RefusedEvaluationShortensTheStep) {
  CFit fit = refusingFit(2.2);
  double x = 0.0;
  const double b[2] = {-10.0, 10.0};
  const int code = runFit(fit, &x, b);
  EXPECT_TRUE(converged(code)) << code;
  EXPECT_NEAR(x, 2.0, 1e-8);
  int refused = 0;
  // Refused evaluations are the ones recorded with infinite sums of squares.
  for (double ss : fit.rSs) refused += std::isinf(ss) ? 1 : 0;
  EXPECT_GE(refused, 1);
  // Jacobians are requested only at accepted points, so never above 2.2.
  for (const auto& p : fit.jPoints) EXPECT_LE(p[0], 2.2);
}

// A residual vector holding NaN is never accepted as a step (it would compare as neither
// better nor worse); it shortens the step like a refused evaluation.
TEST(Dn2gb, NonFiniteResidualsShortenTheStep) {
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    // A limit of 20 disables refusal; the override below returns bad values past 2.2 instead.
    CFit fit = refusingFit(20.0);
    fit.residuals = [bad](const double* x, double* r) {
      r[0] = x[0] > 2.2 ? bad : std::exp(x[0]) - std::exp(2.0);
      return true;
    };
    double x = 0.0;
    const double b[2] = {-10.0, 10.0};
    const int code = runFit(fit, &x, b);
    EXPECT_TRUE(converged(code)) << code;
    EXPECT_NEAR(x, 2.0, 1e-8);
    bool sawBad = false;
    for (const auto& p : fit.rPoints) sawBad = sawBad || p[0] > 2.2;
    EXPECT_TRUE(sawBad);
    for (const auto& p : fit.jPoints) EXPECT_LE(p[0], 2.2);
    // V(10) stays finite, showing the bad value never became the accepted function value.
    EXPECT_TRUE(std::isfinite(fit.v[9]));
  }
}

TEST(Dn2gb, RefusedJacobianShortensTheStep) {
  CFit fit = refusingFit(20.0);
  fit.jacobian = [](const double* x, double* j) {
    // Above 2.05 the Jacobian is refused; only a step overshooting the solution 2.0 reaches that
    // region.
    if (x[0] > 2.05) return false;
    j[0] = std::exp(x[0]);
    return true;
  };
  double x = 0.0;
  const double b[2] = {-10.0, 10.0};
  const int code = runFit(fit, &x, b);
  EXPECT_TRUE(converged(code)) << code;
  EXPECT_NEAR(x, 2.0, 1e-8);
  bool refusedOnce = false;
  for (const auto& p : fit.jPoints) refusedOnce = refusedOnce || p[0] > 2.05;
  EXPECT_TRUE(refusedOnce);
}

TEST(Dn2gb, StaysWithinTheDocumentedArrayLengths) {
  const LorentzModel m = LorentzModel::exact(kThreePools, 51, -5.0, 5.0);
  CFit fit = lorentzFit(m);
  int n = fit.n, p = fit.p;
  int liv = 82 + 4 * p, lv = lvFor(n, p);
  // Sentinels fill 16 entries past LIV and LV; any write beyond the stated lengths would change
  // them.
  const double guard = -12345.5;
  std::vector<int> iv(static_cast<std::size_t>(liv + 16), -777);
  std::vector<double> v(static_cast<std::size_t>(lv + 16), guard);
  // Only the stated lengths are zeroed, as runFit does.
  std::fill(iv.begin(), iv.begin() + liv, 0);
  std::fill(v.begin(), v.begin() + lv, 0.0);
  int alg = 1, ui = 0;
  double ur = 0.0;
  DIVSET(&alg, iv.data(), &liv, &lv, v.data());
  std::vector<double> x = {0.8, 0.0, 1.0, 0.1, 3.5, 1.0, 0.1, -3.0, 8.0};
  current = &fit;
  DN2GB(&n, &p, x.data(), kThreeBounds.data(), calcr, calcj, iv.data(), &liv, &lv, v.data(), &ui, &ur,
        nullptr);
  current = nullptr;
  EXPECT_TRUE(converged(iv[0])) << iv[0];
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(iv[static_cast<std::size_t>(liv + k)], -777);
    EXPECT_EQ(v[static_cast<std::size_t>(lv + k)], guard);
  }
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(x[k], kThreePools[k], 1e-6);
}

TEST(Dn2gb, RefusalAtTheStartEndsTheFitWithXUnchanged) {
  const double b[2] = {-10.0, 10.0};
  {
    CFit fit = refusingFit(-1.0);  // the start 0 is refused
    double x = 11.0;               // clipped to 10 for the call, left at 11
    // 63 after a single refused residual call.
    EXPECT_EQ(runFit(fit, &x, b), 63);
    EXPECT_EQ(x, 11.0);
    EXPECT_EQ(fit.rPoints.size(), 1u);
  }
  {
    CFit fit = refusingFit(20.0, true);
    double x = 0.5;
    // 65 when the Jacobian at the start is refused, after exactly one Jacobian call.
    EXPECT_EQ(runFit(fit, &x, b), 65);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(fit.jPoints.size(), 1u);
  }
}

TEST(Dn2gb, RejectsBadSizesWithoutEvaluating) {
  const LorentzModel m = LorentzModel::exact({0.7, 0.6, 1.8}, 11, -4.0, 4.0);
  const std::vector<double> b = {0.0, 1.0, -2.0, 2.0, 0.1, 10.0};
  struct Case {
    int n, p, livShort, lvShort, code;
  };
  // N or P of 0 gives 66; IV 5 entries short gives 15 and V 7 short gives 16.
  for (const Case c : {Case{0, 3, 0, 0, 66}, Case{11, 0, 0, 0, 66}, Case{11, 3, 5, 0, 15},
                       Case{11, 3, 0, 7, 16}}) {
    CFit fit = lorentzFit(m);
    int n = c.n, p = c.p;
    // The shortened lengths still satisfy DIVSET, as the ASSERT checks, so only DN2GB's
    // size-dependent check catches them.
    int liv = 82 + 4 * 3 - c.livShort, lv = lvFor(11, 3) - c.lvShort;
    std::vector<int> iv(200, 0);
    std::vector<double> v(static_cast<std::size_t>(lvFor(11, 3) + 3), 0.0);
    int alg = 1;
    DIVSET(&alg, iv.data(), &liv, &lv, v.data());
    ASSERT_EQ(iv[0], 12);
    std::vector<double> x = {2.0, 0.0, 1.0};
    int ui = 0;
    double ur = 0.0;
    current = &fit;
    DN2GB(&n, &p, x.data(), b.data(), calcr, calcj, iv.data(), &liv, &lv, v.data(), &ui, &ur, nullptr);
    current = nullptr;
    EXPECT_EQ(iv[0], c.code);
    if (c.code == 15) {
      // IV(3) reports how many IV entries are missing, IV(4) how many V entries.
      EXPECT_EQ(iv[2], c.livShort);
    }
    if (c.code == 16) {
      EXPECT_EQ(iv[3], c.lvShort);
    }
    EXPECT_EQ(x, (std::vector<double>{2.0, 0.0, 1.0}));
    EXPECT_TRUE(fit.rPoints.empty());
  }
}

TEST(Dn2gb, TooShortIvIsNotWrittenPastItsLength) {
  // IV(1) = 12 from an earlier DIVSET, but LIV now says only 2 entries: the count of missing
  // entries (IV(3)) does not fit and must not be written.
  const LorentzModel m = LorentzModel::exact({0.7, 0.6, 1.8}, 11, -4.0, 4.0);
  CFit fit = lorentzFit(m);
  int n = 11, p = 3, liv = 2, lv = lvFor(11, 3);
  std::vector<int> iv(200, -777);
  iv[0] = 12;
  std::vector<double> v(static_cast<std::size_t>(lv), 0.0);
  std::vector<double> x = {0.5, 0.0, 1.0};
  const std::vector<double> b = {0.0, 1.0, -2.0, 2.0, 0.1, 10.0};
  int ui = 0;
  double ur = 0.0;
  current = &fit;
  DN2GB(&n, &p, x.data(), b.data(), calcr, calcj, iv.data(), &liv, &lv, v.data(), &ui, &ur, nullptr);
  current = nullptr;
  EXPECT_EQ(iv[0], 15);
  // Nothing from index 2 on may change, since IV(3) lies beyond LIV = 2.
  for (std::size_t k = 2; k < iv.size(); ++k) EXPECT_EQ(iv[k], -777) << k;
  EXPECT_TRUE(fit.rPoints.empty());
}

}  // namespace
}  // namespace vorn::test
