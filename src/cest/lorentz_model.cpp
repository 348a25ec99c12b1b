/*
 * Evaluates the multi-Lorentzian model and drives its bounded least-squares fit. LorentzProblem
 * gives the solver residuals and a column-major Jacobian. With a cache, residuals stores each
 * component's denominators and then a copy of the parameters. jacobian reuses the denominators
 * only when its parameters equal that copy exactly, so it relies on residuals having run at the
 * same point.
 */
#include "cest/lorentz_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vorn {

double lorentzComponent(const double* params, int c, double x) {
  const double a = params[3 * c];
  const double f = params[3 * c + 1];
  const double w = params[3 * c + 2];
  // A zero width would divide by zero, so the component adds nothing. With a = 1, f = 0, w = 2 the
  // value at x = 1 is 0.5, half the peak, so w is the full width at half maximum.
  if (w == 0.0) return 0.0;
  const double u = (x - f) / w;
  return a / (1.0 + 4.0 * u * u);
}

double lorentzModel(const double* params, int components, double x) {
  double m = 0.0;
  for (int c = 0; c < components; ++c) m += lorentzComponent(params, c, x);
  return m;
}

double lorentzAsymmetry(const double* params, int components, double f) {
  return lorentzModel(params, components, f) - lorentzModel(params, components, -f);
}

double lorentzSumOfSquares(const SpectrumView& s, const double* params, int components) {
  double ss = 0.0;
  for (int i = 0; i < s.count; ++i) {
    const double d = s.values[i] - lorentzModel(params, components, s.offsets[i]);
    ss += d * d;
  }
  return ss;
}

bool LorentzProblem::residuals(const double* params, double* r) const {
  const int n = spectrum.count;
  const double* xs = spectrum.offsets;
  // Components accumulate one at a time and y is subtracted last, so r must start at zero.
  for (int i = 0; i < n; ++i) r[i] = 0.0;
  for (int c = 0; c < components; ++c) {
    const double a = params[3 * c], f = params[3 * c + 1], w = params[3 * c + 2];
    if (w == 0.0) continue;
    // Block c holds the n denominators of component c; a zero-width component leaves its block
    // unwritten.
    double* den = cache ? cache + std::size_t(c) * n : nullptr;
    if (den) {
      for (int i = 0; i < n; ++i) {
        const double u = (xs[i] - f) / w;
        const double b = 1.0 + 4.0 * u * u;
        den[i] = b;
        r[i] += a / b;
      }
    } else {
      for (int i = 0; i < n; ++i) {
        const double u = (xs[i] - f) / w;
        r[i] += a / (1.0 + 4.0 * u * u);
      }
    }
  }
  for (int i = 0; i < n; ++i) r[i] -= spectrum.values[i];
  // The parameter copy sits after the C blocks at offset C*n; jacobian compares against it to know
  // the denominators belong to its point.
  if (cache) std::copy(params, params + 3 * components, cache + std::size_t(components) * n);
  return true;
}

bool LorentzProblem::jacobian(const double* params, double* jac) const {
  const int n = spectrum.count;
  const double* xs = spectrum.offsets;
  const bool cached =
      cache && std::equal(params, params + 3 * components, cache + std::size_t(components) * n);
  for (int c = 0; c < components; ++c) {
    // Column j starts at j*n, so the three columns of component c are consecutive.
    double* colA = jac + std::size_t(3 * c) * n;
    double* colF = colA + n;
    double* colW = colF + n;
    const double a = params[3 * c], f = params[3 * c + 1], w = params[3 * c + 2];
    if (w == 0.0) {
      std::fill(colA, colA + 3 * std::size_t(n), 0.0);
      continue;
    }
    // d = x - f, b = 1 + 4(d/w)^2: dr/dA = 1/b, dr/df = 8 A d / (w^2 b^2), dr/dw = (dr/df) d / w.
    if (cached) {
      const double* den = cache + std::size_t(c) * n;
      for (int i = 0; i < n; ++i) {
        const double d = xs[i] - f;
        const double b = den[i];
        const double common = 8.0 * a * d / (w * w * b * b);
        colA[i] = 1.0 / b;
        colF[i] = common;
        colW[i] = common * d / w;
      }
    } else {
      for (int i = 0; i < n; ++i) {
        const double d = xs[i] - f;
        const double u = d / w;
        const double b = 1.0 + 4.0 * u * u;
        const double common = 8.0 * a * d / (w * w * b * b);
        colA[i] = 1.0 / b;
        colF[i] = common;
        colW[i] = common * d / w;
      }
    }
  }
  return true;
}

nl2sol::Options defaultFitOptions() { return nl2sol::Options(); }

nl2sol::Options extendedFitOptions() {
  nl2sol::Options o;
  o.maxEvaluations = 500;
  o.maxIterations = 500;
  return o;
}

nl2sol::Summary fitLorentzians(const SpectrumView& spectrum, int components, double* params, const double* bounds,
                               nl2sol::Workspace& workspace, const nl2sol::Options& options) {
  const int p = 3 * components;
  LorentzProblem problem{spectrum, components,
                         workspace.callerScratch(LorentzProblem::cacheSize(spectrum.count, components))};
  // The cache is the workspace's caller scratch, sized by cacheSize, and both evaluations share it
  // across the solver's calls.
  return nl2sol::solve(nl2sol::makeProblem(problem), spectrum.count, p, params, bounds, workspace, options);
}

double fittedSumOfSquares(const nl2sol::Summary& summary, const SpectrumView& spectrum, const double* params,
                          int components) {
  // For these stop codes the solver's final cost is used; NL2SOL's cost is half the sum of
  // squares, hence the doubling. Other codes recompute the sum at params.
  if (summary.code >= 3 && summary.code <= 10) return 2.0 * summary.finalCost;
  return lorentzSumOfSquares(spectrum, params, components);
}

std::string fitSummaryText(double sumOfSquares) {
  char text[64];
  std::snprintf(text, sizeof text, "Sum of squares: %.3f", sumOfSquares);
  return text;
}

std::string fitResultText(const ComponentTable& table, const double* params, int components) {
  std::string text;
  for (int c = 0; c < components; ++c) {
    char line[128];
    std::snprintf(line, sizeof line, ":\tampl=%.2f\tfreq=%.2f\twidth=%.2f \r\n", params[3 * c], params[3 * c + 1],
                  params[3 * c + 2]);
    text += table.componentName[c];
    text += line;
  }
  return text;
}

int16_t storedValue(double value, double scale) {
  const double scaled = value * scale;
  // NaN, including an infinite value times a zero scale, stores 0, and infinities saturate below.
  // E.g. 1.2379 at scale 1000 stores 1237, and -40 at 1000 stores -32768.
  if (std::isnan(scaled)) return 0;
  if (scaled >= 32767.0) return 32767;
  if (scaled <= -32768.0) return -32768;
  return int16_t(std::trunc(scaled));
}

}  // namespace vorn
