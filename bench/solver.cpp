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

#include "numerics/nl2sol.h"
#include "numerics/nl2sol_c.h"

namespace nl2sol = vorn::nl2sol;

namespace {

constexpr int kPoints = 51;
constexpr int kSpectra = 512;

// Water, amide, amine, NOE, MT: amplitude, centre, width (the sample series' pools).
const double kTruth[15] = {0.80, 0.0, 1.4, 0.05, 3.5, 1.2, 0.04, 2.0, 1.5,
                           0.06, -3.5, 2.5, 0.10, -2.5, 12.0};
// Starting values and bounds of the default component table.
const double kStart[15] = {0.8, 0.0, 1.4, 0.05, 3.5, 1.2, 0.04, 2.0, 1.5,
                           0.06, -3.5, 2.5, 0.1, -2.5, 12.0};
const double kBounds[30] = {0.5, 1.0, -1.0, 1.0, 0.5, 4.0,   0.0, 0.3, 3.0, 4.0,
                            0.5, 3.0, 0.0, 0.3, 1.5, 2.5,    0.5, 3.0, 0.0, 0.3,
                            -4.5, -2.5, 1.0, 5.0, 0.0, 0.5,  -4.0, -1.0, 5.0, 30.0};
// The six-line frequency-correction model (map-worker bounds of the main line).
const double kSixStart[18] = {0.8, 0.0, 1.0, 0.1, -2.0, 1.0, 0.1, 2.0, 1.0,
                              0.1, -1.0, 1.0, 0.1, 1.0, 1.0, 0.1, -2.0, 20.0};
const double kSixBounds[36] = {0.0, 1.0, -2.5, 2.5, 0.5, 3.5,  0.0, 0.2, -3.5, -0.5, 0.1, 10.0,
                               0.0, 0.2, 0.5, 3.5, 0.1, 10.0,  0.0, 0.2, -2.0, -0.0, 0.1, 10.0,
                               0.0, 0.2, 0.0, 2.0, 0.1, 10.0,  0.0, 0.4, -3.0, -1.0, 5.0, 30.0};

struct Spectrum {
  const double* x = nullptr;
  std::vector<double> y;
  int components = 1;
};

// Residuals and Jacobian of the multi-Lorentzian model, reading one spectrum.
bool residuals(void* ctx, int n, int, const double* par, double* r) {
  const auto* s = static_cast<const Spectrum*>(ctx);
  for (int i = 0; i < n; ++i) {
    const double x = s->x[i];
    double m = 0.0;
    for (int c = 0; c < s->components; ++c) {
      const double a = par[3 * c], f = par[3 * c + 1], w = par[3 * c + 2];
      if (w == 0.0) continue;
      const double u = (x - f) / w;
      m += a / (1.0 + 4.0 * u * u);
    }
    r[i] = m - s->y[static_cast<std::size_t>(i)];
  }
  return true;
}

bool jacobian(void* ctx, int n, int, const double* par, double* jac) {
  const auto* s = static_cast<const Spectrum*>(ctx);
  const std::size_t N = static_cast<std::size_t>(n);
  for (int i = 0; i < n; ++i) {
    const double x = s->x[i];
    for (int c = 0; c < s->components; ++c) {
      const double a = par[3 * c], f = par[3 * c + 1], w = par[3 * c + 2];
      double* col = jac + static_cast<std::size_t>(3 * c) * N + static_cast<std::size_t>(i);
      if (w == 0.0) {
        col[0] = col[N] = col[2 * N] = 0.0;
        continue;
      }
      const double dx = x - f, u = dx / w, b = 1.0 + 4.0 * u * u;
      const double q = 8.0 * a * dx / (w * w * b * b);
      col[0] = 1.0 / b;
      col[N] = q;
      col[2 * N] = q * dx / w;
    }
  }
  return true;
}

// Deterministic generator (splitmix64) and Box-Muller normals.
struct Random {
  std::uint64_t state;
  double uniform() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) * (1.0 / 9007199254740992.0);
  }
  double normal() {
    const double u = uniform(), v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
};

const std::vector<double>& offsets() {
  static const std::vector<double> x = [] {
    std::vector<double> v(kPoints);
    for (int i = 0; i < kPoints; ++i) v[static_cast<std::size_t>(i)] = -5.0 + 10.0 * i / (kPoints - 1);
    return v;
  }();
  return x;
}

// kSpectra spectra from the first `pools` pools: amplitudes scaled 0.5 .. 2, a B0 shift of
// up to +-0.3 ppm, Gaussian noise of standard deviation 0.005.
std::vector<Spectrum> makeSpectra(int pools, int fitComponents) {
  Random rng{20261213u + static_cast<std::uint64_t>(pools)};
  std::vector<Spectrum> out(kSpectra);
  for (Spectrum& s : out) {
    double truth[15];
    const double shift = 0.6 * rng.uniform() - 0.3;
    for (int c = 0; c < pools; ++c) {
      truth[3 * c] = kTruth[3 * c] * (c == 0 ? 0.9 + 0.15 * rng.uniform() : 0.5 + 1.5 * rng.uniform());
      truth[3 * c + 1] = kTruth[3 * c + 1] + shift;
      truth[3 * c + 2] = kTruth[3 * c + 2] * (0.8 + 0.4 * rng.uniform());
    }
    s.x = offsets().data();
    s.components = fitComponents;
    s.y.resize(kPoints);
    for (int i = 0; i < kPoints; ++i) {
      const double x = offsets()[static_cast<std::size_t>(i)];
      double m = 0.0;
      for (int c = 0; c < pools; ++c) {
        const double u = (x - truth[3 * c + 1]) / truth[3 * c + 2];
        m += truth[3 * c] / (1.0 + 4.0 * u * u);
      }
      s.y[static_cast<std::size_t>(i)] = m + 0.005 * rng.normal();
    }
  }
  return out;
}

struct Case {
  int pools;       // pools in the data
  int components;  // components fitted
  const double* start;
  const double* bounds;
  int limit;  // 0: default limits, else MXFCAL = MXITER = limit
};

const Case kThreePool{3, 3, kStart, kBounds, 0};
const Case kSixLine{5, 6, kSixStart, kSixBounds, 500};
const Case kFivePool{5, 5, kStart, kBounds, 0};

double sumOfSquares(const Spectrum& s, const double* x) {
  double r[kPoints];
  residuals(const_cast<Spectrum*>(&s), kPoints, 3 * s.components, x, r);
  double ss = 0.0;
  for (double v : r) ss += v * v;
  return ss;
}

void runTyped(benchmark::State& state, const Case& c) {
  std::vector<Spectrum> spectra = makeSpectra(c.pools, c.components);
  const int p = 3 * c.components;
  nl2sol::Options options;
  if (c.limit) options.maxEvaluations = options.maxIterations = c.limit;
  nl2sol::Workspace ws(kPoints, p);
  double x[18];
  std::int64_t fits = 0, evals = 0, jacs = 0;
  double ss = 0.0;
  std::size_t k = 0;
  for (auto _ : state) {
    Spectrum& s = spectra[k];
    k = (k + 1) % spectra.size();
    for (int j = 0; j < p; ++j) x[j] = c.start[j];
    const nl2sol::Problem problem{residuals, jacobian, &s};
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
Spectrum* currentSpectrum = nullptr;
void calcr(int* n, int* p, double* x, int*, double* r, int*, double*, vorn_uf) {
  residuals(currentSpectrum, *n, *p, x, r);
}
void calcj(int* n, int* p, double* x, int*, double* j, int*, double*, vorn_uf) {
  jacobian(currentSpectrum, *n, *p, x, j);
}

void runDn2gb(benchmark::State& state, const Case& c) {
  std::vector<Spectrum> spectra = makeSpectra(c.pools, c.components);
  int n = kPoints, p = 3 * c.components;
  std::int64_t fits = 0, evals = 0;
  double ss = 0.0;
  std::size_t k = 0;
  for (auto _ : state) {
    currentSpectrum = &spectra[k];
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
    ss += sumOfSquares(*currentSpectrum, x);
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
