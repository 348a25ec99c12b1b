/*
 * Builds a sum of Lorentzian lines over evenly spaced offsets and serves it to the fit tests as
 * residuals, an analytic Jacobian in column-major order and a sum of squares. exact() fills the
 * data with the model's own values at a chosen truth, so that truth has zero residual.
 */
#pragma once
// Multi-Lorentzian test model: M(x) = sum_c A_c / (1 + 4 ((x - f_c) / w_c)^2), X = (A, f, w)
// per component, residuals r_i = M(x_i) - y_i, analytic Jacobian.

#include <cstddef>
#include <vector>

namespace vorn::test {

struct LorentzModel {
  std::vector<double> offsets;  // x_i
  std::vector<double> values;   // y_i
  int components = 1;

  int n() const { return static_cast<int>(offsets.size()); }
  int p() const { return 3 * components; }

  static double line(const double* par, double x) {
    // A zero width returns 0 instead of dividing by zero; the Jacobian zeroes all three columns of
    // the line in the same case.
    if (par[2] == 0.0) return 0.0;
    const double u = (x - par[1]) / par[2];
    return par[0] / (1.0 + 4.0 * u * u);
  }
  double model(const double* par, double x) const {
    double m = 0.0;
    for (int c = 0; c < components; ++c) m += line(par + 3 * c, x);
    return m;
  }
  bool residuals(const double* par, double* r) const {
    for (int i = 0; i < n(); ++i) r[i] = model(par, offsets[i]) - values[i];
    return true;
  }
  bool jacobian(const double* par, double* jac) const {
    const std::size_t N = offsets.size();
    for (int i = 0; i < n(); ++i) {
      for (int c = 0; c < components; ++c) {
        const double a = par[3 * c], f = par[3 * c + 1], w = par[3 * c + 2];
        // The Jacobian is column-major with N rows: column 3c holds d/dA, 3c+1 holds d/df and 3c+2
        // holds d/dw, so col[N] and col[2N] are the same row i in the next two columns.
        double* col = jac + static_cast<std::size_t>(3 * c) * N + i;
        if (w == 0.0) {
          col[0] = col[N] = col[2 * N] = 0.0;
          continue;
        }
        const double dx = offsets[i] - f;
        const double u = dx / w;
        const double b = 1.0 + 4.0 * u * u;
        col[0] = 1.0 / b;
        // With b = 1 + 4(dx/w)^2, db/df = -8 dx/w^2 and db/dw = -8 dx^2/w^3; multiplying each by
        // -A/b^2 gives this line and the next.
        col[N] = 8.0 * a * dx / (w * w * b * b);
        col[2 * N] = 8.0 * a * dx * dx / (w * w * w * b * b);
      }
    }
    return true;
  }
  double sumOfSquares(const double* par) const {
    double ss = 0.0;
    for (int i = 0; i < n(); ++i) {
      const double e = model(par, offsets[i]) - values[i];
      ss += e * e;
    }
    return ss;
  }

  // Evenly spaced offsets from lo to hi with exact values of the model at `truth`.
  static LorentzModel exact(const std::vector<double>& truth, int n, double lo, double hi) {
    LorentzModel m;
    // Entries left over beyond a multiple of three are ignored.
    m.components = static_cast<int>(truth.size() / 3);
    for (int i = 0; i < n; ++i) {
      // For example, n = 51 over -5..5 gives a step of 0.2, with offset 0 at i = 25; both ends are
      // hit exactly.
      const double x = lo + (hi - lo) * i / (n - 1);
      m.offsets.push_back(x);
      m.values.push_back(m.model(truth.data(), x));
    }
    return m;
  }
};

}  // namespace vorn::test
