#pragma once
// The multi-Lorentzian model of a Z-spectrum and its fit.
//
// For C components with amplitude A_c, centre f_c (ppm) and full width at half maximum
// w_c (ppm), parameters stored as (A_c, f_c, w_c) triples:
//   M(x) = sum_c L_c(x),  L_c(x) = A_c / (1 + 4 ((x - f_c) / w_c)^2), and 0 when w_c = 0.
// M is fitted to the inverted Z values y = 1 - I/I0 with residuals r_i = M(x_i) - y_i.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cest/components.h"
#include "numerics/nl2sol.h"

namespace vorn {

// A spectrum to fit: n points (x_i, y_i), read in place. Each fit gets its own.
struct SpectrumView {
  const double* offsets = nullptr;  // x_i, ppm
  const double* values = nullptr;   // y_i = 1 - S_i / S_0
  int count = 0;
};

// One component at x.
double lorentzComponent(const double* params, int component, double x);
// The model with `components` components at x.
double lorentzModel(const double* params, int components, double x);
// asym(f) = M(f) - M(-f), which equals Z(-f) - Z(+f) on the inverted scale.
double lorentzAsymmetry(const double* params, int components, double f);
// Sum over the spectrum of (y_i - M(x_i))^2.
double lorentzSumOfSquares(const SpectrumView& spectrum, const double* params, int components);

// The evaluations handed to the solver. The problem carries its own spectrum, so fits on
// different threads never share one. The loops run over the spectral points for one
// component at a time, so the compiler vectorises them; every residual still sums its
// components in component order.
struct LorentzProblem {
  SpectrumView spectrum;
  int components = 0;
  // Optional scratch of cacheSize(n, C) doubles: the residual evaluation leaves its
  // Lorentzian denominators 1 + 4u^2 there, and the Jacobian at the same point (the solver
  // asks for it at the point of its latest residual evaluation) reuses them.
  double* cache = nullptr;

  static std::size_t cacheSize(int n, int components) {
    return std::size_t(n) * std::size_t(components) + 3 * std::size_t(components);
  }

  // r_i = M(x_i) - y_i for i = 0 ... n-1.
  bool residuals(const double* params, double* r) const;
  // The n x 3C Jacobian, column-major; a component of zero width has zero columns.
  bool jacobian(const double* params, double* jac) const;
};

// Solver limits of the fits: the defaults (200 evaluations, 150 iterations) for the
// dialog's fit and the plain maps; 500/500 for the pyramid fits and the frequency
// correction.
nl2sol::Options defaultFitOptions();
nl2sol::Options extendedFitOptions();

// Fits `components` Lorentzians to the spectrum: `params` (3C values) holds the start and
// receives the solver's final point, whatever its stop reason; `bounds` holds 6C values.
nl2sol::Summary fitLorentzians(const SpectrumView& spectrum, int components, double* params,
                               const double* bounds, nl2sol::Workspace& workspace,
                               const nl2sol::Options& options);

// The sum of squares at the fit's final point: the solver's own final cost when it
// evaluated there (the same sum, bit for bit), otherwise computed.
double fittedSumOfSquares(const nl2sol::Summary& summary, const SpectrumView& spectrum, const double* params,
                          int components);

// "Sum of squares: %.3f"
std::string fitSummaryText(double sumOfSquares);
// One line per component: "%s:\tampl=%.2f\tfreq=%.2f\twidth=%.2f \r\n".
std::string fitResultText(const ComponentTable& table, const double* params, int components);

// A computed value as a 16-bit pixel: value x scale truncated toward zero and saturated to
// -32768 ... 32767 (not wrapped); a value that is not a number stores 0.
int16_t storedValue(double value, double scale);

}  // namespace vorn
