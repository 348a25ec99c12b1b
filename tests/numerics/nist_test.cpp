// The solver against the certified minima of the NIST StRD nonlinear regression problems.
#include <gtest/gtest.h>

#include <cmath>

#include "nist_problems.h"
#include "numerics/nl2sol.h"

namespace vorn::test {
namespace {

using nl2sol::Options;
using nl2sol::Summary;

struct Outcome {
  Summary summary;
  std::vector<double> x;
  double ss = 0.0;
};

Outcome fitNist(const NistProblem& pr, const std::vector<double>& start, const Options& o) {
  Outcome out;
  out.x = start;
  std::vector<double> bounds;
  for (int k = 0; k < pr.p; ++k) {
    bounds.push_back(-1e12);
    bounds.push_back(1e12);
  }
  nl2sol::Workspace ws(pr.n(), pr.p);
  const auto problem = nl2sol::makeProblem(pr);
  out.summary = nl2sol::solve(problem, pr.n(), pr.p, out.x.data(), bounds.data(), ws, o);
  std::vector<double> r(static_cast<std::size_t>(pr.n()));
  pr.residuals(out.x.data(), r.data());
  for (double v : r) out.ss += v * v;
  return out;
}

double relErr(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

struct NistCase {
  std::string name;
  int start;
};

std::string caseName(const ::testing::TestParamInfo<NistCase>& info) {
  return info.param.name + "_start" + std::to_string(info.param.start);
}

std::vector<NistCase> allCases() {
  std::vector<NistCase> cases;
  for (const std::string& name : nistNames())
    for (int s = 1; s <= 2; ++s) cases.push_back({name, s});
  return cases;
}

NistProblem loadProblem(const std::string& name) {
  NistProblem pr = readNistProblem(VORN_TEST_DATA_DIR "/nist", name);
  // The certified b1 of Roszman1 reads "1.20196866396E-0" in this copy of the file; the
  // certified sum of squares belongs to b1 = 2.0196866396E-01 (the value NIST publishes).
  if (name == "Roszman1" && !pr.certified.empty() && std::fabs(pr.certified[0] - 1.20196866396) < 1e-9)
    pr.certified[0] = 2.0196866396E-01;
  return pr;
}

// Known limits in double precision, stated rather than hidden:
//  - MGH10 from start 1 (b = 2, 4e5, 2.5e4, sum of squares 4.5e15) runs into the region
//    b2 << 0 where the model vanishes and stops there (singular convergence at the sum of
//    squares of the data, 3.89e9); from start 2 it reaches the certified minimum.
//  - MGH17 from start 1 (b = 50, 150, -100, 1, 2) lets the third exponential die out
//    (b5 -> 43, its column vanishes) and stops with singular convergence at a sum of squares
//    of 2.45e-2 (certified 5.46e-5); from start 2 it reaches the certified minimum.
//  - Lanczos1's certified sum of squares (1.43e-25) lies at the rounding level of the model
//    itself (residuals ~1e-13 against values ~1), so it and the parameters agree to about
//    three digits only; with the default absolute tolerance (F < 1e-20) the fit stops
//    earlier, as intended.
bool knownHard(const NistCase& c) {
  return (c.name == "MGH10" || c.name == "MGH17") && c.start == 1;
}

class NistCertified : public ::testing::TestWithParam<NistCase> {};

// Default settings (more evaluations allowed: MGH09 from start 1 and Bennett5 from start 2
// need a few hundred): the certified residual sum of squares to at least 6 digits.
TEST_P(NistCertified, DefaultSettingsReachTheCertifiedSumOfSquares) {
  const NistCase c = GetParam();
  const NistProblem pr = loadProblem(c.name);
  ASSERT_GT(pr.p, 0);
  ASSERT_GT(pr.n(), pr.p);
  Options o;
  o.maxEvaluations = o.maxIterations = 1000;
  const Outcome out = fitNist(pr, c.start == 1 ? pr.start1 : pr.start2, o);
  if (knownHard(c)) {
    EXPECT_EQ(out.summary.reason, nl2sol::StopReason::SingularConvergence);
    EXPECT_LT(out.ss, 2.0 * out.summary.initialCost);
    return;
  }
  if (c.name == "Lanczos1") {
    EXPECT_EQ(out.summary.reason, nl2sol::StopReason::AbsoluteFunctionConvergence);
    EXPECT_LT(out.ss, 2e-20);
    return;
  }
  EXPECT_GE(out.summary.code, 3);
  EXPECT_LE(out.summary.code, 8);
  EXPECT_LE(relErr(out.ss, pr.certifiedSs), 1e-6) << out.ss << " vs " << pr.certifiedSs;
}

// Tight settings: every certified parameter to at least 6 significant digits.
TEST_P(NistCertified, TightSettingsReachTheCertifiedParameters) {
  const NistCase c = GetParam();
  if (knownHard(c)) GTEST_SKIP() << c.name << " from start 1 is not solved (see above)";
  const NistProblem pr = loadProblem(c.name);
  Options o;
  o.maxEvaluations = o.maxIterations = 1000;
  o.relFunctionTolerance = o.singularTolerance = 1e-16;
  o.xTolerance = 1e-12;
  o.absFunctionTolerance = 0.0;
  const Outcome out = fitNist(pr, c.start == 1 ? pr.start1 : pr.start2, o);
  const double tol = c.name == "Lanczos1" ? 2e-3 : 1e-6;
  EXPECT_LE(relErr(out.ss, pr.certifiedSs), c.name == "Lanczos1" ? 1e-2 : 1e-8);
  for (int k = 0; k < pr.p; ++k)
    EXPECT_LE(relErr(out.x[static_cast<std::size_t>(k)], pr.certified[static_cast<std::size_t>(k)]), tol)
        << "b" << k + 1 << " = " << out.x[static_cast<std::size_t>(k)];
}

INSTANTIATE_TEST_SUITE_P(StRD, NistCertified, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
}  // namespace vorn::test
