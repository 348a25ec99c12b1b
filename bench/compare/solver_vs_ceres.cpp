// Our bounded least-squares solver (vorn::nl2sol::solve) against Ceres Solver on the fits of
// the CEST analysis: the same noisy synthetic Z-spectra from a fixed seed (51 offsets,
// -5 .. 5 ppm), the same model, analytic Jacobian, starting point and bounds.
//   ThreePool  3-pool Lorentzian      N = 51, P = 9,  default limits (200 evaluations, 150 iterations)
//   SixLine    6-line frequency model N = 51, P = 18, limits 500 / 500
//   FivePool   5-pool Lorentzian      N = 51, P = 15, default limits
// Model M(x) = sum_c A_c / (1 + 4((x - f_c)/w_c)^2), residual r_i = M(x_i) - y_i.
//
// Ceres runs Levenberg-Marquardt trust region, one thread, logging off, bounds through
// SetParameterLowerBound / SetParameterUpperBound, the analytic Jacobian through a
// SizedCostFunction (the *_CeresAutoDiff rows use AutoDiffCostFunction instead). One
// ceres::Problem per benchmark is built once; a fit only points the cost function at the
// next spectrum and resets the parameters (ceres::Solve itself still builds its reduced
// program, evaluator and linear solver on every call; Ceres offers no way to keep them).
// Our side reuses one Workspace and allocates nothing per fit.
//
// Before timing, every spectrum is fitted once by each solver and the final sums of
// squares are compared (table on stdout). In the timed rows items_per_second is fits per
// second, evals_per_fit / jacs_per_fit the mean residual / Jacobian evaluations and
// ss_per_fit the mean final sum of squares.

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../lorentz_problems.h"
#include "numerics/nl2sol.h"

namespace nl2sol = vorn::nl2sol;

namespace {

using namespace lorentz_bench;

constexpr int kMaxP = 18;

// Context of our callbacks.
struct VornModel {
  const Spectrum* spectrum = nullptr;
  int components = 1;
  bool residuals(const double* par, double* r) const {
    modelResiduals(*spectrum, components, par, r);
    return true;
  }
  bool jacobian(const double* par, double* jac) const {
    modelJacobian(*spectrum, components, par, jac, 1, kPoints);
    return true;
  }
};

// Ceres cost with the analytic Jacobian: one residual block of 51 residuals over one
// parameter block of P = 3 * components values.
template <int P>
class LorentzCost final : public ceres::SizedCostFunction<kPoints, P> {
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

const std::vector<Spectrum>& spectraFor(const Case& c) {
  static const std::vector<Spectrum> three = makeSpectra(3), five = makeSpectra(5);
  return c.pools == 3 ? three : five;
}

// Result of one fit.
struct FitResult {
  double ss = 0.0;  // final sum of squares
  int evals = 0;
  int jacs = 0;
};

// Our solver, one workspace for every fit.
class VornFitter {
 public:
  explicit VornFitter(const Case& c) : case_(c), p_(3 * c.components), ws_(kPoints, p_) {
    model_.components = c.components;
    if (c.limit) options_.maxEvaluations = options_.maxIterations = c.limit;
  }
  FitResult fit(const Spectrum& s) {
    model_.spectrum = &s;
    for (int j = 0; j < p_; ++j) x_[j] = case_.start[j];
    const nl2sol::Problem problem = nl2sol::makeProblem(model_);
    const nl2sol::Summary sum = nl2sol::solve(problem, kPoints, p_, x_, case_.bounds, ws_, options_);
    return {2.0 * sum.finalCost, sum.residualEvaluations, sum.jacobianEvaluations};
  }

 private:
  const Case& case_;
  int p_;
  nl2sol::Workspace ws_;
  nl2sol::Options options_;
  VornModel model_;
  double x_[kMaxP] = {};
};

// Ceres settings of a comparison row.
struct CeresConfig {
  const char* name;
  ceres::LinearSolverType linearSolver;
  ceres::DenseLinearAlgebraLibraryType library;
  bool autoDiff;
  double initialRadius;  // Ceres' default is 1e4
};

const CeresConfig kCeresQr{"CeresDenseQR", ceres::DENSE_QR, ceres::EIGEN, false, 1e4};
const CeresConfig kCeresCholesky{"CeresNormalCholesky", ceres::DENSE_NORMAL_CHOLESKY, ceres::EIGEN, false, 1e4};
const CeresConfig kCeresQrLapack{"CeresDenseQR_Lapack", ceres::DENSE_QR, ceres::LAPACK, false, 1e4};
const CeresConfig kCeresAutoDiff{"CeresAutoDiff_NormalCholesky", ceres::DENSE_NORMAL_CHOLESKY, ceres::EIGEN, true,
                                 1e4};
// A cautious first step (radius 1 instead of 1e4), closer to our start (LMAX0 = 1).
const CeresConfig kCeresCholeskyRadius1{"CeresNormalCholesky_Radius1", ceres::DENSE_NORMAL_CHOLESKY, ceres::EIGEN,
                                        false, 1.0};

// Ceres tolerances. Our fits stop on a relative function change of 1e-10 (RFCTOL) or a
// relative step of sqrt(eps) (XCTOL); Ceres' defaults (function 1e-6, parameter 1e-8) stop
// measurably above the minimum, so its function and parameter tolerances take the same
// values as ours and the gradient test keeps its default. Tightening all three to 1e-16
// (and 2000 iterations) leaves the counts of same / lower / higher final sums of squares
// below unchanged: where Ceres ends above our cost it has stalled, not stopped early.
constexpr double kCeresFunctionTolerance = 1e-10;
constexpr double kCeresParameterTolerance = 1.4901161193847656e-08;
constexpr double kCeresGradientTolerance = 1e-10;

// One ceres::Problem over one parameter block, built once; a fit resets the parameters
// and points the cost function at the spectrum.
class CeresFitter {
 public:
  CeresFitter(const Case& c, const CeresConfig& config) : case_(c), p_(3 * c.components) {
    ceres::CostFunction* cost = nullptr;
    switch (p_) {
      case 9: cost = makeCost<9>(config.autoDiff); break;
      case 15: cost = makeCost<15>(config.autoDiff); break;
      default: cost = makeCost<18>(config.autoDiff); break;
    }
    problem_.AddResidualBlock(cost, nullptr, x_);  // the problem owns the cost function
    for (int j = 0; j < p_; ++j) {
      x_[j] = c.start[j];
      problem_.SetParameterLowerBound(x_, j, c.bounds[2 * j]);
      problem_.SetParameterUpperBound(x_, j, c.bounds[2 * j + 1]);
    }
    options_.minimizer_type = ceres::TRUST_REGION;
    options_.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    options_.linear_solver_type = config.linearSolver;
    options_.dense_linear_algebra_library_type = config.library;
    options_.num_threads = 1;
    options_.logging_type = ceres::SILENT;
    options_.minimizer_progress_to_stdout = false;
    options_.max_num_iterations = c.limit ? c.limit : 150;
    options_.function_tolerance = kCeresFunctionTolerance;
    options_.parameter_tolerance = kCeresParameterTolerance;
    options_.gradient_tolerance = kCeresGradientTolerance;
    options_.initial_trust_region_radius = config.initialRadius;
  }
  FitResult fit(const Spectrum& s) {
    *spectrumSlot_ = &s;
    for (int j = 0; j < p_; ++j) x_[j] = case_.start[j];
    ceres::Solve(options_, &problem_, &summary_);
    return {2.0 * summary_.final_cost, summary_.num_residual_evaluations, summary_.num_jacobian_evaluations};
  }

 private:
  template <int P>
  ceres::CostFunction* makeCost(bool autoDiff) {
    if (autoDiff) {
      auto* f = new LorentzFunctor<P>;
      spectrumSlot_ = &f->spectrum;
      return new ceres::AutoDiffCostFunction<LorentzFunctor<P>, kPoints, P>(f);
    }
    auto* f = new LorentzCost<P>;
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
    }
    else if (rel < 0.0)
      ++lower;
    else
      ++higher;
  }
  const double n = static_cast<double>(spectra.size());
  std::printf("%-10s %-30s %14.9e %14.9e %7.1f %7.1f %7.1f%% %7.1f%% %7.1f%%\n", c.name, config.name, ssOurs / n,
              ssCeres / n, evOurs / n, evCeres / n, 100.0 * same / n, 100.0 * lower / n, 100.0 * higher / n);
  return agreed;
}

const Case* const kCases[] = {&kThreePool, &kSixLine, &kFivePool};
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
  static std::vector<const Spectrum*> agreed[3];
  for (int i = 0; i < 3; ++i)
    for (const CeresConfig* config : kConfigs) {
      std::vector<const Spectrum*> same = printAgreement(*kCases[i], *config);
      if (config == &kFastest) agreed[i] = std::move(same);
    }
  std::printf("same: |ss_ceres - ss_vorn| <= 1e-9 * ss_vorn; ev: mean residual evaluations per fit\n\n");
  std::fflush(stdout);

  static std::vector<const Spectrum*> all[3];
  for (int i = 0; i < 3; ++i) {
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
