#pragma once
// Bounded nonlinear least squares (the NL2SOL method of Dennis, Gay and Welsch with
// simple bounds): minimises F(x) = 1/2 * sum_i r_i(x)^2 subject to lower_k <= x_k <= upper_k
// with an analytic Jacobian.
//
// Typed interface. One `Workspace` sized for (N, P) serves any number of fits of that size
// (or smaller) without allocating; a fit keeps all its state in the workspace, so fits with
// separate workspaces may run on different threads at the same time.
//
// The Fortran-style entry points DIVSET and DN2GB (nl2sol_c.h) run on the same core with
// the same defaults and stopping tests.

#include <cstddef>
#include <limits>
#include <vector>

namespace vorn::nl2sol {

// Tuning and stopping settings. The defaults are the regression defaults of the method.
struct Options {
  int maxEvaluations = 200;  // residual evaluations, rejected trial steps included (MXFCAL)
  int maxIterations = 150;   // iterations (MXITER)

  double stepTolerance = 0.1;         // EPSLON: accuracy of the locally constrained step
  double stepLengthLow = -0.1;        // PHMNFC: accepted |D s| from (1 + this) * radius ...
  double stepLengthHigh = 0.1;        // PHMXFC: ... to (1 + this) * radius
  double radiusDecrease = 0.5;        // DECFAC
  double radiusIncrease = 2.0;        // INCFAC
  double radiusFactorMin = 0.1;       // RDFCMN
  double radiusFactorMax = 4.0;       // RDFCMX
  double tuner1 = 0.1;                // TUNER1
  double tuner2 = 1e-4;               // TUNER2
  double tuner3 = 0.75;               // TUNER3
  double tuner4 = 0.5;                // TUNER4
  double tuner5 = 0.75;               // TUNER5
  double absFunctionTolerance = 1e-20;               // AFCTOL
  double relFunctionTolerance = 1e-10;               // RFCTOL
  double xTolerance = 1.4901161193847656e-08;        // XCTOL = sqrt(eps)
  double falseConvergenceTolerance = 2.220446049250313e-14;  // XFTOL = 100 eps
  double initialRadius = 1.0;                        // LMAX0
  double singularStepBound = 1.0;                    // LMAXS
  double singularTolerance = 1e-10;                  // SCTOL
  double scaleInit = 0.0;                            // DINIT: floor of the first scale; 0 = from the first Jacobian
  double scaleFactor = 0.6;                          // DFAC
  double switchFuzz = 1.5;                           // FUZZ
  double residualNormLimit = 1.3407807929942596e+154;  // RLIMIT = 16 sqrt(Omega/256) = sqrt(Omega)
  double secantCosMin = 1e-6;                        // COSMIN
};

// Why a fit stopped. The numbers are the return codes of DN2GB.
enum class StopReason : int {
  XConvergence = 3,
  RelativeFunctionConvergence = 4,
  XAndRelativeFunctionConvergence = 5,
  AbsoluteFunctionConvergence = 6,
  SingularConvergence = 7,
  FalseConvergence = 8,
  EvaluationLimit = 9,
  IterationLimit = 10,
  BadStartResiduals = 63,   // residuals could not be computed at the (clipped) start
  BadStartJacobian = 65,    // Jacobian could not be computed at the start
  BadDimensions = 66,       // N or P below 1
  InvertedBounds = 82,      // a lower bound above its upper bound; x untouched, no evaluation
};

struct Summary {
  StopReason reason = StopReason::BadDimensions;
  int code = 66;                 // static_cast<int>(reason)
  int residualEvaluations = 0;   // calls of the residual callback
  int jacobianEvaluations = 0;   // calls of the Jacobian callback
  int iterations = 0;
  // Work of the step computations (for benchmarks): locally constrained steps solved (one
  // per trust-region trial, one more for every bound a step is cut at), and factorisations
  // done for them (Cholesky factorisations tried, those that found the matrix indefinite
  // included, and Givens factorisations of the Levenberg-Marquardt system).
  int stepSolves = 0;
  int choleskyFactorizations = 0;
  int givensFactorizations = 0;
  double initialCost = 0.0;      // F at the clipped start (0 when never evaluated)
  double finalCost = 0.0;        // F at the returned point
};

// Callbacks. Both receive the user context, N, P and a point inside the box; the point
// array belongs to the solver and must not be kept. `residuals` writes r[0..N-1];
// `jacobian` writes the N x P Jacobian column-major (element i + k*N is d r_i / d x_k).
// Returning false means "cannot evaluate here": the solver shortens the step (at the start
// the fit ends with BadStartResiduals / BadStartJacobian). Residuals or a Jacobian holding
// a NaN or an infinity, and residuals whose norm exceeds residualNormLimit, are treated
// the same way. The Jacobian is always asked for at the point of the most recent
// successful residual evaluation.
using ResidualFn = bool (*)(void* context, int n, int p, const double* x, double* r);
using JacobianFn = bool (*)(void* context, int n, int p, const double* x, double* jac);

struct Problem {
  ResidualFn residuals = nullptr;
  JacobianFn jacobian = nullptr;
  void* context = nullptr;
};

// Builds a Problem over an object (const or not) with
//   bool residuals(const double* x, double* r);
//   bool jacobian(const double* x, double* jac);
template <class Model>
Problem makeProblem(Model& model) {
  Problem problem;
  problem.context = const_cast<void*>(static_cast<const void*>(&model));
  problem.residuals = [](void* c, int, int, const double* x, double* r) {
    return static_cast<Model*>(c)->residuals(x, r);
  };
  problem.jacobian = [](void* c, int, int, const double* x, double* jac) {
    return static_cast<Model*>(c)->jacobian(x, jac);
  };
  return problem;
}

// Scratch memory of a fit, sized for up to N residuals and P unknowns.
class Workspace {
 public:
  Workspace() = default;
  Workspace(int n, int p) { reserve(n, p); }

  // Grows the buffers to hold a fit of size (n, p); never shrinks.
  void reserve(int n, int p);

  int n() const { return n_; }
  int p() const { return p_; }
  double* doubles() { return doubles_.data(); }
  int* ints() { return ints_.data(); }

  // Scratch for the caller's evaluations (a model's intermediate values, say), at least
  // `count` doubles; it grows when asked for more (the only allocation) and the solver
  // never touches it.
  double* callerScratch(std::size_t count) {
    if (caller_.size() < count) caller_.resize(count);
    return caller_.data();
  }

  // Buffer sizes one fit of size (n, p) needs.
  static std::size_t doubleCount(int n, int p);
  static std::size_t intCount(int p);

 private:
  int n_ = 0;
  int p_ = 0;
  std::vector<double> doubles_;
  std::vector<int> ints_;
  std::vector<double> caller_;
};

// Runs one fit. `x` (P values) holds the start on entry and the best point found on return
// (always inside the box). `bounds` holds 2P values, (lower, upper) for each unknown in
// order, or is null for an unbounded fit. An upper bound of -0.0 acts as 0.0. The workspace
// grows if it was sized for a smaller problem (the only case in which a fit allocates).
Summary solve(const Problem& problem, int n, int p, double* x, const double* bounds,
              Workspace& workspace, const Options& options = Options());

// The same fit on caller-provided scratch arrays of at least Workspace::doubleCount(n, p)
// doubles and Workspace::intCount(p) ints.
Summary solve(const Problem& problem, int n, int p, double* x, const double* bounds,
              double* work, int* iwork, const Options& options = Options());

}  // namespace vorn::nl2sol
