// Our bounded least-squares solver against Ceres Solver on the fits of the CEST analysis:
// the same noisy synthetic Z-spectra from a fixed seed, the same model, analytic Jacobian,
// starting point and bounds (bench/lorentz_problems.h):
//   ThreePool  3-pool Lorentzian      N = 51, P = 9,  default limits (200 evaluations, 150 iterations)
//   SixLine    6-line frequency model N = 51, P = 18, limits 500 / 500
//   FivePool   5-pool Lorentzian      N = 51, P = 15, default limits
//   InVivo     in-vivo-like 6 lines   N = 49, P = 18, default limits (a constant line whose
//              width is pinned by equal bounds, an MT pool with wide bounds, in-vivo noise)
// Model M(x) = sum_c A_c / (1 + 4((x - f_c)/w_c)^2), residual r_i = M(x_i) - y_i. Our side
// runs the program's own fit (vorn::fitLorentzians with its model evaluations) on one
// Workspace and allocates nothing per fit.
//
// Ceres runs Levenberg-Marquardt trust region, one thread, logging off, bounds through
// SetParameterLowerBound / SetParameterUpperBound (an unknown with equal bounds is held
// constant through a SubsetManifold, since Ceres refuses equal bounds), the analytic
// Jacobian through a SizedCostFunction (the *_CeresAutoDiff rows use AutoDiffCostFunction
// instead). One ceres::Problem per benchmark is built once; a fit only points the cost
// function at the next spectrum and resets the parameters (ceres::Solve itself still builds
// its reduced program, evaluator and linear solver on every call; Ceres offers no way to
// keep them).
//
// Output, before the Google Benchmark rows:
//  1. Final sums of squares of both solvers per Ceres variant (same / Ceres lower / higher).
//  2. Early stops: the share of our fits whose final cost is more than 1.5x above the cost
//     Ceres reaches with tight tolerances (1e-16, 2000 iterations) from the same start.
//  3. Speed, measured interleaved in one run (rounds of all spectra, ours then Ceres'
//     fastest configuration, medians over the rounds): fits per second of both, their
//     ratio, evaluations and iterations per fit, and the arithmetic limit: the floating-point
//     operations one iteration of the method needs (model and Jacobian, column sizes,
//     Householder QR, Q'r twice, one factorisation for the step, the predicted reduction and
//     the secant update) against the measured time per iteration, as a fraction of the
//     multiply-add peak measured on this machine (AVX2 where the processor has it, no
//     fused multiply-add: the instructions the program itself uses).
//  4. The step work our solver did per iteration (locally constrained step solves, Cholesky
//     and Givens factorisations) and the arithmetic count redone with that work, against the
//     same time per iteration: how far the time is from what the method itself computes.
// In the timed rows items_per_second is fits per second, evals_per_fit / jacs_per_fit the
// mean residual / Jacobian evaluations and ss_per_fit the mean final sum of squares.

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../lorentz_problems.h"
#include "cest/lorentz_model.h"
#include "numerics/nl2sol.h"

namespace nl2sol = vorn::nl2sol;

namespace {

using namespace lorentz_bench;

constexpr int kMaxP = 18;

// Result of one fit.
struct FitResult {
  double ss = 0.0;  // final sum of squares
  int evals = 0;
  int jacs = 0;
  int iterations = 0;
  int stepSolves = 0;  // ours only: locally constrained step solves, Cholesky and Givens factorisations
  int cholesky = 0;
  int givens = 0;
};

// Our solver through the program's fit, one workspace for every fit.
class VornFitter {
 public:
  explicit VornFitter(const Case& c) : case_(c), p_(3 * c.components), ws_(c.points, p_) {
    options_ = c.limit ? vorn::extendedFitOptions() : vorn::defaultFitOptions();
    if (c.limit) options_.maxEvaluations = options_.maxIterations = c.limit;
  }
  FitResult fit(const Spectrum& s) {
    for (int j = 0; j < p_; ++j) x_[j] = case_.start[j];
    const vorn::SpectrumView view{s.x, s.y.data(), s.n};
    const nl2sol::Summary sum = vorn::fitLorentzians(view, case_.components, x_, case_.bounds, ws_, options_);
    return {2.0 * sum.finalCost, sum.residualEvaluations, sum.jacobianEvaluations, sum.iterations,
            sum.stepSolves,    sum.choleskyFactorizations, sum.givensFactorizations};
  }
  void finalPoint(double* out) const {
    for (int j = 0; j < p_; ++j) out[j] = x_[j];
  }

 private:
  const Case& case_;
  int p_;
  nl2sol::Workspace ws_;
  nl2sol::Options options_;
  double x_[kMaxP] = {};
};

// Ceres cost with the analytic Jacobian: one residual block of N residuals over one
// parameter block of P = 3 * components values.
template <int N, int P>
class LorentzCost final : public ceres::SizedCostFunction<N, P> {
 public:
  const Spectrum* spectrum = nullptr;
  bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override {
    modelResiduals(*spectrum, P / 3, parameters[0], residuals);
    if (jacobians != nullptr && jacobians[0] != nullptr)
      modelJacobian(*spectrum, P / 3, parameters[0], jacobians[0], P, 1);
    return true;
  }
};

template <int P>
struct LorentzFunctor {
  const Spectrum* spectrum = nullptr;
  template <class T>
  bool operator()(const T* par, T* r) const {
    modelResiduals(*spectrum, P / 3, par, r);
    return true;
  }
};

// Ceres settings of a comparison row.
struct CeresConfig {
  const char* name;
  ceres::LinearSolverType linearSolver;
  ceres::DenseLinearAlgebraLibraryType library;
  bool autoDiff;
  double initialRadius;  // Ceres' default is 1e4
  bool tight = false;    // tolerances 1e-16 and 2000 iterations
};

const CeresConfig kCeresQr{"CeresDenseQR", ceres::DENSE_QR, ceres::EIGEN, false, 1e4};
const CeresConfig kCeresCholesky{"CeresNormalCholesky", ceres::DENSE_NORMAL_CHOLESKY, ceres::EIGEN, false, 1e4};
const CeresConfig kCeresQrLapack{"CeresDenseQR_Lapack", ceres::DENSE_QR, ceres::LAPACK, false, 1e4};
const CeresConfig kCeresAutoDiff{"CeresAutoDiff_NormalCholesky", ceres::DENSE_NORMAL_CHOLESKY, ceres::EIGEN, true,
                                 1e4};
// A cautious first step (radius 1 instead of 1e4), closer to our start (LMAX0 = 1).
const CeresConfig kCeresCholeskyRadius1{"CeresNormalCholesky_Radius1", ceres::DENSE_NORMAL_CHOLESKY, ceres::EIGEN,
                                        false, 1.0};
// The reference of the early-stop count: QR, tolerances far below ours.
const CeresConfig kCeresTight{"CeresDenseQR_Tight", ceres::DENSE_QR, ceres::EIGEN, false, 1e4, true};

// Ceres tolerances. Our fits stop on a relative function change of 1e-10 (RFCTOL) or a
// relative step of sqrt(eps) (XCTOL); Ceres' defaults (function 1e-6, parameter 1e-8) stop
// measurably above the minimum, so its function and parameter tolerances take the same
// values as ours and the gradient test keeps its default.
constexpr double kCeresFunctionTolerance = 1e-10;
constexpr double kCeresParameterTolerance = 1.4901161193847656e-08;
constexpr double kCeresGradientTolerance = 1e-10;

// One ceres::Problem over one parameter block, built once; a fit resets the parameters
// and points the cost function at the spectrum.
class CeresFitter {
 public:
  CeresFitter(const Case& c, const CeresConfig& config) : case_(c), p_(3 * c.components) {
    ceres::CostFunction* cost = nullptr;
    if (c.points == kInVivoPoints)
      cost = makeCost<kInVivoPoints, 18>(config.autoDiff);
    else if (p_ == 9)
      cost = makeCost<kPoints, 9>(config.autoDiff);
    else if (p_ == 15)
      cost = makeCost<kPoints, 15>(config.autoDiff);
    else
      cost = makeCost<kPoints, 18>(config.autoDiff);
    problem_.AddResidualBlock(cost, nullptr, x_);  // the problem owns the cost function
    std::vector<int> pinned;
    for (int j = 0; j < p_; ++j) {
      x_[j] = c.start[j];
      if (c.bounds[2 * j] == c.bounds[2 * j + 1]) {
        pinned.push_back(j);
        continue;
      }
      problem_.SetParameterLowerBound(x_, j, c.bounds[2 * j]);
      problem_.SetParameterUpperBound(x_, j, c.bounds[2 * j + 1]);
    }
    if (!pinned.empty()) problem_.SetManifold(x_, new ceres::SubsetManifold(p_, pinned));
    options_.minimizer_type = ceres::TRUST_REGION;
    options_.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    options_.linear_solver_type = config.linearSolver;
    options_.dense_linear_algebra_library_type = config.library;
    options_.num_threads = 1;
    options_.logging_type = ceres::SILENT;
    options_.minimizer_progress_to_stdout = false;
    options_.initial_trust_region_radius = config.initialRadius;
    if (config.tight) {
      options_.max_num_iterations = 2000;
      options_.function_tolerance = 1e-16;
      options_.parameter_tolerance = 1e-16;
      options_.gradient_tolerance = 1e-16;
    } else {
      options_.max_num_iterations = c.limit ? c.limit : 150;
      options_.function_tolerance = kCeresFunctionTolerance;
      options_.parameter_tolerance = kCeresParameterTolerance;
      options_.gradient_tolerance = kCeresGradientTolerance;
    }
  }
  FitResult fit(const Spectrum& s) { return fitFrom(s, case_.start); }
  FitResult fitFrom(const Spectrum& s, const double* start) {
    *spectrumSlot_ = &s;
    for (int j = 0; j < p_; ++j) x_[j] = start[j];
    ceres::Solve(options_, &problem_, &summary_);
    return {2.0 * summary_.final_cost, summary_.num_residual_evaluations, summary_.num_jacobian_evaluations,
            static_cast<int>(summary_.iterations.size()) - 1, 0, 0, 0};
  }

 private:
  template <int N, int P>
  ceres::CostFunction* makeCost(bool autoDiff) {
    if (autoDiff) {
      auto* f = new LorentzFunctor<P>;
      spectrumSlot_ = &f->spectrum;
      return new ceres::AutoDiffCostFunction<LorentzFunctor<P>, N, P>(f);
    }
    auto* f = new LorentzCost<N, P>;
    spectrumSlot_ = &f->spectrum;
    return f;
  }

  const Case& case_;
  int p_;
  double x_[kMaxP] = {};
  const Spectrum** spectrumSlot_ = nullptr;
  ceres::Problem problem_;
  ceres::Solver::Options options_;
  ceres::Solver::Summary summary_;
};

template <class Fitter>
void runFits(benchmark::State& state, const std::vector<const Spectrum*>& spectra, Fitter& fitter) {
  std::int64_t fits = 0, evals = 0, jacs = 0;
  double ss = 0.0;
  std::size_t k = 0;
  for (auto _ : state) {
    const FitResult r = fitter.fit(*spectra[k]);
    k = (k + 1) % spectra.size();
    ++fits;
    evals += r.evals;
    jacs += r.jacs;
    ss += r.ss;
  }
  state.SetItemsProcessed(fits);
  state.counters["evals_per_fit"] = static_cast<double>(evals) / static_cast<double>(fits);
  state.counters["jacs_per_fit"] = static_cast<double>(jacs) / static_cast<double>(fits);
  state.counters["ss_per_fit"] = ss / static_cast<double>(fits);
}

std::vector<const Spectrum*> allSpectra(const Case& c) {
  std::vector<const Spectrum*> out;
  for (const Spectrum& s : spectraFor(c)) out.push_back(&s);
  return out;
}

// Fits every spectrum once with both solvers and prints how the final sums of squares
// compare (relative difference within 1e-9, Ceres lower, Ceres higher). Returns the
// spectra on which both end at the same sum of squares.
std::vector<const Spectrum*> printAgreement(const Case& c, const CeresConfig& config) {
  const std::vector<Spectrum>& spectra = spectraFor(c);
  std::vector<const Spectrum*> agreed;
  VornFitter ours(c);
  CeresFitter theirs(c, config);
  double ssOurs = 0.0, ssCeres = 0.0, evOurs = 0.0, evCeres = 0.0;
  int same = 0, lower = 0, higher = 0;
  for (const Spectrum& s : spectra) {
    const FitResult a = ours.fit(s), b = theirs.fit(s);
    ssOurs += a.ss;
    ssCeres += b.ss;
    evOurs += a.evals;
    evCeres += b.evals;
    const double rel = (b.ss - a.ss) / a.ss;
    if (std::fabs(rel) <= 1e-9) {
      ++same;
      agreed.push_back(&s);
    } else if (rel < 0.0) {
      ++lower;
    } else {
      ++higher;
    }
  }
  const double n = static_cast<double>(spectra.size());
  std::printf("%-10s %-30s %14.9e %14.9e %7.1f %7.1f %7.1f%% %7.1f%% %7.1f%%\n", c.name, config.name, ssOurs / n,
              ssCeres / n, evOurs / n, evCeres / n, 100.0 * same / n, 100.0 * lower / n, 100.0 * higher / n);
  return agreed;
}

// Early stops: our final cost more than 1.5x above the cost of Ceres with tight
// tolerances from the same start (and, for balance, the reverse); and fits that stopped
// short of their own minimum: Ceres (tight) started from our final point lowers the cost
// by more than 5 %.
void printEarlyStops(const Case& c) {
  const std::vector<Spectrum>& spectra = spectraFor(c);
  VornFitter ours(c);
  CeresFitter reference(c, kCeresTight);
  int above = 0, below = 0, short5 = 0;
  double worst = 0.0;
  std::vector<double> end(static_cast<std::size_t>(3 * c.components));
  for (const Spectrum& s : spectra) {
    const FitResult a = ours.fit(s), b = reference.fit(s);
    if (a.ss > 1.5 * b.ss) ++above;
    if (b.ss > 1.5 * a.ss) ++below;
    worst = std::max(worst, a.ss / b.ss);
    ours.finalPoint(end.data());
    if (a.ss > 1.05 * reference.fitFrom(s, end.data()).ss) ++short5;
  }
  const double n = static_cast<double>(spectra.size());
  std::printf("%-10s %9.2f%% %9.2f%% %9.3g %9.2f%%\n", c.name, 100.0 * above / n, 100.0 * below / n, worst,
              100.0 * short5 / n);
}

// Floating-point operations of one iteration of the method on N residuals, P unknowns and
// C Lorentzian lines, as the arithmetic needs them (divisions and square roots count one):
//   model and Jacobian, fused: 13 per point and line (d = x - f, u = d/w, b = 1 + 4u^2,
//     1/b, the sum A/b, the frequency and width derivatives from shared factors), 3 per
//     point (residual, its square), 3 per line;
//   column sizes of J: 2NP;
//   Householder QR of the N x P Jacobian, exactly: per column k the norm 2(N-k), the
//     scaling N-k, and 4(N-k) for every later column;
//   Q'r for the new gradient and for the secant's J(x0)'r(x): 4(N-k) per reflector, twice;
//     R'z twice: P^2;
//   the step: Gauss-Newton back-substitution P^2, one factorisation of the scaled model
//     Hessian (R'R: P^3/3, Cholesky: P^3/3) with two triangular solves (2P^2);
//   the predicted reduction: R s (P^2) and two dot products (4P);
//   the secant update: S s (2P^2), R'R s (2P^2), the symmetric rank-two update (2.5P^2).
double iterationFlops(int n, int p, int c) {
  const double N = n, P = p, C = c;
  double qr = 0.0, qtr = 0.0;
  for (int k = 0; k < std::min(n, p); ++k) {
    const double len = N - k;
    qr += 2.0 * len + len + 4.0 * len * (P - k - 1);
    qtr += 4.0 * len;
  }
  const double model = 13.0 * N * C + 3.0 * N + 3.0 * C;
  const double columns = 2.0 * N * P;
  const double gradient = 2.0 * qtr + 2.0 * P * P;
  const double step = P * P + 2.0 * P * P * P / 3.0 + 2.0 * P * P;
  const double predicted = P * P + 4.0 * P;
  const double secant = 6.5 * P * P;
  return model + columns + qr + gradient + step + predicted + secant;
}

// The same count with the step work the method actually did (per iteration, measured): the
// model and Jacobian per evaluation, and per locally constrained step solve the scaled model
// Hessian (P^3/3), the Gauss-Newton back-substitution and the predicted reduction (2P^2),
// per Cholesky factorisation P^3/3 with two triangular solves (2P^2, the Newton correction of
// the multiplier another P^2), per Givens factorisation of [R; sqrt(alpha) D] P^3 with its
// back-substitution and the multiplier's correction (2P^2).
double methodFlops(int n, int p, int c, double evalsPerIt, double solvesPerIt, double choleskyPerIt,
                   double givensPerIt) {
  const double N = n, P = p, C = c;
  const double model = 13.0 * N * C + 3.0 * N + 3.0 * C;
  const double step = P * P + 2.0 * P * P * P / 3.0 + 2.0 * P * P;
  const double predicted = P * P + 4.0 * P;
  const double perSolve = P * P * P / 3.0 + 2.0 * P * P;
  const double perCholesky = P * P * P / 3.0 + 3.0 * P * P;
  const double perGivens = P * P * P + 2.0 * P * P;
  return iterationFlops(n, p, c) - step - predicted + (evalsPerIt - 1.0) * model + solvesPerIt * perSolve +
         choleskyPerIt * perCholesky + givensPerIt * perGivens;
}

// Multiply-add throughput on this machine (flop/s): independent chains of a * m + c over
// 32 values, which the compiler keeps in vector registers. Built like the solver's
// Householder kernels, for the baseline instruction set and for AVX2 without fused
// multiply-add, so the peak is the one the program itself can reach.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
__attribute__((target_clones("avx2", "default")))
#endif
double multiplyAddSeconds(double* acc, double m, double c, int rounds) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (int k = 0; k < 32; ++k) acc[k] = acc[k] * m + c;
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

double peakFlops() {
  double acc[32];
  for (int k = 0; k < 32; ++k) acc[k] = 1.0 + 1e-3 * k;
  volatile double mv = 0.9999999, cv = 1e-7;
  constexpr int kRounds = 4000000;
  double best = 0.0;
  for (int trial = 0; trial < 5; ++trial) {
    const double seconds = multiplyAddSeconds(acc, mv, cv, kRounds);
    benchmark::DoNotOptimize(acc);
    best = std::max(best, 2.0 * 32.0 * kRounds / seconds);
  }
  return best;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

// Per family: the step work per iteration and the arithmetic of the iterations as the method did them.
struct WorkRow {
  const char* name;
  double solves, cholesky, givens, flops, limitMicroseconds, share;
};
std::vector<WorkRow> workRows;

// Interleaved timing of our fits and Ceres' fastest configuration.
void printSpeed(const Case& c, const CeresConfig& fastest, double peak, int rounds) {
  const std::vector<Spectrum>& spectra = spectraFor(c);
  VornFitter ours(c);
  CeresFitter theirs(c, fastest);
  std::vector<double> tOurs, tCeres, ratios;
  double evals = 0.0, iterations = 0.0, cevals = 0.0, solves = 0.0, chol = 0.0, givens = 0.0;
  for (int round = 0; round < rounds; ++round) {
    double e = 0.0, it = 0.0, ce = 0.0, so = 0.0, ch = 0.0, gi = 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    for (const Spectrum& s : spectra) {
      const FitResult r = ours.fit(s);
      e += r.evals;
      it += r.iterations;
      so += r.stepSolves;
      ch += r.cholesky;
      gi += r.givens;
    }
    const auto t1 = std::chrono::steady_clock::now();
    for (const Spectrum& s : spectra) ce += theirs.fit(s).evals;
    const auto t2 = std::chrono::steady_clock::now();
    const double n = static_cast<double>(spectra.size());
    tOurs.push_back(std::chrono::duration<double>(t1 - t0).count() / n);
    tCeres.push_back(std::chrono::duration<double>(t2 - t1).count() / n);
    ratios.push_back(tCeres.back() / tOurs.back());
    evals = e / n;
    iterations = it / n;
    cevals = ce / n;
    solves = so / n;
    chol = ch / n;
    givens = gi / n;
  }
  const double perFit = median(tOurs), perFitCeres = median(tCeres);
  const double flops = iterationFlops(c.points, 3 * c.components, c.components);
  const double perIteration = perFit / iterations;
  std::printf("%-10s %10.0f %10.0f %7.2fx %7.1f %7.1f %7.1f %9.0f %8.2f %8.2f %8.1f%%\n", c.name, 1.0 / perFit,
              1.0 / perFitCeres, median(ratios), evals, cevals, iterations, flops, 1e6 * perIteration,
              1e6 * flops / peak, 100.0 * flops / peak / perIteration);
  const double method = methodFlops(c.points, 3 * c.components, c.components, evals / iterations,
                                    solves / iterations, chol / iterations, givens / iterations);
  workRows.push_back({c.name, solves / iterations, chol / iterations, givens / iterations, method,
                      1e6 * method / peak, 100.0 * method / peak / perIteration});
}

const Case* const kCases[] = {&kThreePool, &kSixLine, &kFivePool, &kInVivo};
constexpr int kCaseCount = 4;
const CeresConfig* const kConfigs[] = {&kCeresQr, &kCeresCholesky, &kCeresQrLapack, &kCeresAutoDiff,
                                       &kCeresCholeskyRadius1};
// The fastest Ceres variant on these problems; also timed on the spectra where it ends at
// our sum of squares (rows *_SameSS).
const CeresConfig& kFastest = kCeresCholesky;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::printf("Final sums of squares over %d spectra per problem (same start, bounds, data)\n", kSpectra);
  std::printf("%-10s %-30s %15s %15s %7s %7s %8s %8s %8s\n", "problem", "ceres variant", "mean ss vorn",
              "mean ss ceres", "ev vorn", "ev ceres", "same", "c lower", "c higher");
  // Spectra on which the fastest Ceres variant ends at our sum of squares, per case.
  static std::vector<const Spectrum*> agreed[kCaseCount];
  for (int i = 0; i < kCaseCount; ++i)
    for (const CeresConfig* config : kConfigs) {
      std::vector<const Spectrum*> same = printAgreement(*kCases[i], *config);
      if (config == &kFastest) agreed[i] = std::move(same);
    }
  std::printf("same: |ss_ceres - ss_vorn| <= 1e-9 * ss_vorn; ev: mean residual evaluations per fit\n\n");

  std::printf("Early stops against %s (tolerances 1e-16, 2000 iterations), %d spectra per problem\n",
              kCeresTight.name, kSpectra);
  std::printf("%-10s %10s %10s %9s %10s\n", "problem", "vorn>1.5x", "ceres>1.5x", "worst", "short>5%");
  for (const Case* c : kCases) printEarlyStops(*c);
  std::printf("vorn>1.5x: share of fits whose final cost is more than 1.5x above Ceres'; worst: largest ratio;\n"
              "short>5%%: share of fits whose cost Ceres, started from our final point, lowers by more than 5 %%\n\n");
  std::fflush(stdout);

  const double peak = peakFlops();
  std::printf("Speed against %s, interleaved, medians of 7 rounds; multiply-add peak %.2f Gflop/s\n", kFastest.name,
              1e-9 * peak);
  std::printf("%-10s %10s %10s %8s %7s %7s %7s %9s %8s %8s %9s\n", "problem", "vorn/s", "ceres/s", "ratio", "ev vorn",
              "ev cer", "it/fit", "flop/it", "us/it", "limit", "of limit");
  for (const Case* c : kCases) printSpeed(*c, kFastest, peak, 7);
  std::printf("vorn/s, ceres/s: fits per second; ratio: median of the per-round time ratios; flop/it: arithmetic of\n"
              "one iteration; us/it: measured time per iteration; limit: flop/it at the peak; of limit: limit / us/it\n\n");
  std::printf("Step work per iteration (ours) and the arithmetic of the iterations as the method did them\n");
  std::printf("%-10s %8s %8s %8s %9s %8s %9s\n", "problem", "solves", "chol", "givens", "flop/it", "limit",
              "of limit");
  for (const WorkRow& w : workRows)
    std::printf("%-10s %8.2f %8.2f %8.2f %9.0f %8.2f %8.1f%%\n", w.name, w.solves, w.cholesky, w.givens, w.flops,
                w.limitMicroseconds, w.share);
  std::printf("solves: locally constrained step solves (trust-region trials and bound cuts); chol: Cholesky\n"
              "factorisations tried (indefinite ones included); givens: Givens factorisations; flop/it: the count\n"
              "above with these and the evaluations done; limit, of limit: as above\n\n");
  std::fflush(stdout);

  static std::vector<const Spectrum*> all[kCaseCount];
  for (int i = 0; i < kCaseCount; ++i) {
    const Case* c = kCases[i];
    all[i] = allSpectra(*c);
    const std::vector<const Spectrum*>* every = &all[i];
    benchmark::RegisterBenchmark((std::string("BM_") + c->name + "_Vorn").c_str(),
                                 [c, every](benchmark::State& state) {
                                   VornFitter fitter(*c);
                                   runFits(state, *every, fitter);
                                 });
    for (const CeresConfig* config : kConfigs) {
      benchmark::RegisterBenchmark((std::string("BM_") + c->name + "_" + config->name).c_str(),
                                   [c, config, every](benchmark::State& state) {
                                     CeresFitter fitter(*c, *config);
                                     runFits(state, *every, fitter);
                                   });
    }
    if (agreed[i].empty()) continue;  // no spectrum where both end at the same sum of squares
    const std::vector<const Spectrum*>* same = &agreed[i];
    benchmark::RegisterBenchmark((std::string("BM_") + c->name + "_Vorn_SameSS").c_str(),
                                 [c, same](benchmark::State& state) {
                                   VornFitter fitter(*c);
                                   runFits(state, *same, fitter);
                                 });
    benchmark::RegisterBenchmark((std::string("BM_") + c->name + "_" + kFastest.name + "_SameSS").c_str(),
                                 [c, same](benchmark::State& state) {
                                   CeresFitter fitter(*c, kFastest);
                                   runFits(state, *same, fitter);
                                 });
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
