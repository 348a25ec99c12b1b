// The solver against the certified minima of the NIST StRD nonlinear regression problems.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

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

double relErr(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(b), 1e-300); }

TEST(NistExplore, All) {
  if (!std::getenv("VORN_NIST_VERBOSE")) GTEST_SKIP();
  Options o;
  if (std::getenv("VORN_NIST_LIMIT")) o.maxEvaluations = o.maxIterations = std::atoi(std::getenv("VORN_NIST_LIMIT"));
  if (std::getenv("VORN_NIST_TIGHT")) {
    o.relFunctionTolerance = std::atof(std::getenv("VORN_NIST_TIGHT"));
    o.xTolerance = 1e-12;
    o.singularTolerance = o.relFunctionTolerance;
    o.absFunctionTolerance = 0.0;
  }
  for (const std::string& name : nistNames()) {
    const NistProblem pr = readNistProblem(VORN_TEST_DATA_DIR "/nist", name);
    for (int s = 1; s <= 2; ++s) {
      const Outcome out = fitNist(pr, s == 1 ? pr.start1 : pr.start2, o);
      double worst = relErr(out.ss, pr.certifiedSs);
      for (int k = 0; k < pr.p; ++k) worst = std::max(worst, relErr(out.x[k], pr.certified[k]));
      std::printf("%-9s s%d code %2d nf %4d ng %4d it %4d ss %.10e cert %.10e worst %.2e\n", name.c_str(), s,
                  out.summary.code, out.summary.residualEvaluations, out.summary.jacobianEvaluations,
                  out.summary.iterations, out.ss, pr.certifiedSs, worst);
    }
  }
}

}  // namespace
}  // namespace vorn::test
