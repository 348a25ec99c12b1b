#pragma once
// The fits of the CEST analysis as benchmark problems: noisy synthetic Z-spectra from a
// fixed seed (51 offsets, -5 .. 5 ppm), the multi-Lorentzian model with its analytic
// Jacobian, and the three cases the solver benchmarks time:
//   3-pool Lorentzian      N = 51, P = 9,  default limits (200 evaluations, 150 iterations)
//   6-line frequency model N = 51, P = 18, limits 500 / 500
//   5-pool Lorentzian      N = 51, P = 15, default limits
// Shared by bench/solver.cpp and bench/compare/solver_vs_ceres.cpp so both time the same fits.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cest/frequency_correction.h"

namespace lorentz_bench {

constexpr int kPoints = 51;
constexpr int kSpectra = 512;

// Water, amide, amine, NOE, MT: amplitude, centre, width (the sample series' pools).
inline const double kTruth[15] = {0.80, 0.0, 1.4, 0.05, 3.5, 1.2, 0.04, 2.0, 1.5,
                                  0.06, -3.5, 2.5, 0.10, -2.5, 12.0};
// Starting values and bounds of the default component table.
inline const double kStart[15] = {0.8, 0.0, 1.4, 0.05, 3.5, 1.2, 0.04, 2.0, 1.5,
                                  0.06, -3.5, 2.5, 0.1, -2.5, 12.0};
inline const double kBounds[30] = {0.5, 1.0, -1.0, 1.0, 0.5, 4.0,   0.0, 0.3, 3.0, 4.0,
                                   0.5, 3.0, 0.0, 0.3, 1.5, 2.5,    0.5, 3.0, 0.0, 0.3,
                                   -4.5, -2.5, 1.0, 5.0, 0.0, 0.5,  -4.0, -1.0, 5.0, 30.0};

// The six-line frequency-correction model with the map workers' main-line bound.
struct SixLineModel {
  double start[18];
  double bounds[36];
};
inline const SixLineModel& sixLineModel() {
  static const SixLineModel model = [] {
    SixLineModel m{};
    vorn::frequencyCorrectionModel(vorn::kPixelMainLineBound, m.start, m.bounds);
    return m;
  }();
  return model;
}

struct Spectrum {
  const double* x = nullptr;
  std::vector<double> y;
};

// Residuals r_i = M(x_i) - y_i (templated for automatic differentiation).
template <class T>
void modelResiduals(const Spectrum& s, int components, const T* par, T* r) {
  for (int i = 0; i < kPoints; ++i) {
    const double x = s.x[i];
    T m(0.0);
    for (int c = 0; c < components; ++c) {
      const T u = (x - par[3 * c + 1]) / par[3 * c + 2];
      m += par[3 * c] / (1.0 + 4.0 * u * u);
    }
    r[i] = m - s.y[static_cast<std::size_t>(i)];
  }
}

// Analytic Jacobian; element (i, k) at jac[i * rowStride + k * colStride], so the same
// arithmetic fills a column-major (1, kPoints) and a row-major (P, 1) layout.
inline void modelJacobian(const Spectrum& s, int components, const double* par, double* jac, std::size_t rowStride,
                          std::size_t colStride) {
  for (int i = 0; i < kPoints; ++i) {
    const double x = s.x[i];
    double* row = jac + static_cast<std::size_t>(i) * rowStride;
    for (int c = 0; c < components; ++c) {
      const double a = par[3 * c], f = par[3 * c + 1], w = par[3 * c + 2];
      const double dx = x - f, u = dx / w, b = 1.0 + 4.0 * u * u;
      const double q = 8.0 * a * dx / (w * w * b * b);
      const std::size_t k = static_cast<std::size_t>(3 * c);
      row[k * colStride] = 1.0 / b;
      row[(k + 1) * colStride] = q;
      row[(k + 2) * colStride] = q * dx / w;
    }
  }
}

inline double sumOfSquares(const Spectrum& s, int components, const double* par) {
  double r[kPoints];
  modelResiduals(s, components, par, r);
  double ss = 0.0;
  for (double v : r) ss += v * v;
  return ss;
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

inline const std::vector<double>& offsets() {
  static const std::vector<double> x = [] {
    std::vector<double> v(kPoints);
    for (int i = 0; i < kPoints; ++i) v[static_cast<std::size_t>(i)] = -5.0 + 10.0 * i / (kPoints - 1);
    return v;
  }();
  return x;
}

// kSpectra spectra from the first `pools` pools: amplitudes scaled 0.5 .. 2, a B0 shift of
// up to +-0.3 ppm, Gaussian noise of standard deviation 0.005.
inline std::vector<Spectrum> makeSpectra(int pools) {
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
  const char* name;
  int pools;       // pools in the data
  int components;  // components fitted
  const double* start;
  const double* bounds;
  int limit;  // 0: default limits, else MXFCAL = MXITER = limit
};

inline const Case kThreePool{"ThreePool", 3, 3, kStart, kBounds, 0};
inline const Case kSixLine{"SixLine", 5, 6, sixLineModel().start, sixLineModel().bounds, 500};
inline const Case kFivePool{"FivePool", 5, 5, kStart, kBounds, 0};

}  // namespace lorentz_bench
