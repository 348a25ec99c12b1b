// Bounded least-squares solver: fits per second on one core for the fits of the CEST
// analysis, on noisy synthetic Z-spectra from a fixed seed (51 offsets, -5 .. 5 ppm).
//   3-pool Lorentzian      N = 51, P = 9,  default limits (200 evaluations, 150 iterations)
//   6-line frequency model N = 51, P = 18, limits 500 / 500
//   5-pool Lorentzian      N = 51, P = 15, default limits
// items_per_second is fits per second; evals_per_fit and jacs_per_fit are the mean numbers
// of residual and Jacobian evaluations; ss_per_fit is the mean final sum of squares.
// The *_Dn2gb variants run the program's full calling sequence per fit (allocate and zero
// IV and V, DIVSET, DN2GB, free).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "lorentz_problems.h"
#include "numerics/nl2sol.h"
#include "numerics/nl2sol_c.h"

namespace nl2sol = vorn::nl2sol;

namespace {

using namespace lorentz_bench;

// Context of the solver's callbacks: one spectrum and the number of fitted components.
struct Fit {
  const Spectrum* spectrum = nullptr;
  int components = 1;
};

bool residuals(void* ctx, int, int, const double* par, double* r) {
  const auto* fit = static_cast<const Fit*>(ctx);
  modelResiduals(*fit->spectrum, fit->components, par, r);
  return true;
}

bool jacobian(void* ctx, int, int, const double* par, double* jac) {
  const auto* fit = static_cast<const Fit*>(ctx);
  modelJacobian(*fit->spectrum, fit->components, par, jac, 1, kPoints);
  return true;
}

void runTyped(benchmark::State& state, const Case& c) {
  const std::vector<Spectrum> spectra = makeSpectra(c.pools);
  const int p = 3 * c.components;
  nl2sol::Options options;
  if (c.limit) options.maxEvaluations = options.maxIterations = c.limit;
  nl2sol::Workspace ws(kPoints, p);
  double x[18];
  std::int64_t fits = 0, evals = 0, jacs = 0;
  double ss = 0.0;
  std::size_t k = 0;
  for (auto _ : state) {
    Fit fit{&spectra[k], c.components};
    k = (k + 1) % spectra.size();
    for (int j = 0; j < p; ++j) x[j] = c.start[j];
    const nl2sol::Problem problem{residuals, jacobian, &fit};
    const nl2sol::Summary sum = nl2sol::solve(problem, kPoints, p, x, c.bounds, ws, options);
    ++fits;
    evals += sum.residualEvaluations;
    jacs += sum.jacobianEvaluations;
    ss += 2.0 * sum.finalCost;
  }
  state.SetItemsProcessed(fits);
  state.counters["evals_per_fit"] = static_cast<double>(evals) / static_cast<double>(fits);
  state.counters["jacs_per_fit"] = static_cast<double>(jacs) / static_cast<double>(fits);
  state.counters["ss_per_fit"] = ss / static_cast<double>(fits);
}

// The program's calling sequence through the array interface.
Fit currentFit;
void calcr(int* n, int* p, double* x, int*, double* r, int*, double*, vorn_uf) {
  residuals(&currentFit, *n, *p, x, r);
}
void calcj(int* n, int* p, double* x, int*, double* j, int*, double*, vorn_uf) {
  jacobian(&currentFit, *n, *p, x, j);
}

void runDn2gb(benchmark::State& state, const Case& c) {
  const std::vector<Spectrum> spectra = makeSpectra(c.pools);
  int n = kPoints, p = 3 * c.components;
  std::int64_t fits = 0, evals = 0;
  double ss = 0.0;
  std::size_t k = 0;
  for (auto _ : state) {
    currentFit = Fit{&spectra[k], c.components};
    k = (k + 1) % spectra.size();
    int liv = 82 + 4 * p, lv = 105 + p * (n + 2 * p + 21) + 2 * n;
    std::vector<int> iv(static_cast<std::size_t>(liv), 0);
    std::vector<double> v(static_cast<std::size_t>(lv + p), 0.0);
    double x[18];
    for (int j = 0; j < p; ++j) x[j] = c.start[j];
    int alg = 1, ui = 0;
    double ur = 0.0;
    DIVSET(&alg, iv.data(), &liv, &lv, v.data());
    if (c.limit) iv[16] = iv[17] = c.limit;
    DN2GB(&n, &p, x, c.bounds, calcr, calcj, iv.data(), &liv, &lv, v.data(), &ui, &ur, nullptr);
    ++fits;
    evals += iv[5];
    ss += sumOfSquares(*currentFit.spectrum, c.components, x);
  }
  state.SetItemsProcessed(fits);
  state.counters["evals_per_fit"] = static_cast<double>(evals) / static_cast<double>(fits);
  state.counters["ss_per_fit"] = ss / static_cast<double>(fits);
}

void BM_Fit3Pool(benchmark::State& state) { runTyped(state, kThreePool); }
void BM_FitSixLineFrequency(benchmark::State& state) { runTyped(state, kSixLine); }
void BM_Fit5Pool(benchmark::State& state) { runTyped(state, kFivePool); }
void BM_Fit3Pool_Dn2gb(benchmark::State& state) { runDn2gb(state, kThreePool); }
void BM_FitSixLineFrequency_Dn2gb(benchmark::State& state) { runDn2gb(state, kSixLine); }
void BM_Fit5Pool_Dn2gb(benchmark::State& state) { runDn2gb(state, kFivePool); }

BENCHMARK(BM_Fit3Pool);
BENCHMARK(BM_FitSixLineFrequency);
BENCHMARK(BM_Fit5Pool);
BENCHMARK(BM_Fit3Pool_Dn2gb);
BENCHMARK(BM_FitSixLineFrequency_Dn2gb);
BENCHMARK(BM_Fit5Pool_Dn2gb);

}  // namespace

BENCHMARK_MAIN();
