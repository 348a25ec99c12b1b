#pragma once
// The fits of the CEST analysis as benchmark problems: noisy synthetic Z-spectra from a
// fixed seed, the multi-Lorentzian model with its analytic Jacobian, and the cases the
// solver benchmarks time:
//   3-pool Lorentzian      N = 51, P = 9,  default limits (200 evaluations, 150 iterations)
//   6-line frequency model N = 51, P = 18, limits 500 / 500
//   5-pool Lorentzian      N = 51, P = 15, default limits
//   in-vivo-like 6 lines   N = 49, P = 18, default limits: the five pools with an MT pool
//                          of wide bounds and a constant line (width pinned at 2e7 ppm by
//                          equal bounds, as baseline models of other toolkits do), 49
//                          offsets over -6 .. 6 ppm, noise of in-vivo size (0.02) and
//                          line shapes the model only approximates
// The first three use 51 offsets over -5 .. 5 ppm and noise 0.005.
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
  int n = kPoints;
};

// Residuals r_i = M(x_i) - y_i (templated for automatic differentiation).
template <class T>
void modelResiduals(const Spectrum& s, int components, const T* par, T* r) {
  for (int i = 0; i < s.n; ++i) {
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
  for (int i = 0; i < s.n; ++i) {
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
  std::vector<double> r(static_cast<std::size_t>(s.n));
  modelResiduals(s, components, par, r.data());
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

// The in-vivo-like family: 49 offsets over -6 .. 6 ppm.
constexpr int kInVivoPoints = 49;
inline const std::vector<double>& inVivoOffsets() {
  static const std::vector<double> x = [] {
    std::vector<double> v(kInVivoPoints);
    for (int i = 0; i < kInVivoPoints; ++i) v[static_cast<std::size_t>(i)] = -6.0 + 12.0 * i / (kInVivoPoints - 1);
    return v;
  }();
  return x;
}
constexpr double kConstantLineWidth = 2e7;
// Water, amide, amine, NOE as the sample's table; MT with wide bounds; the constant line.
inline const double kInVivoStart[18] = {0.8, 0.0, 1.4, 0.05, 3.5, 1.2, 0.04, 2.0, 1.5,
                                        0.06, -3.5, 2.5, 0.1, -2.5, 12.0, 0.05, 0.0, kConstantLineWidth};
inline const double kInVivoBounds[36] = {0.5, 1.0, -1.0, 1.0, 0.5, 4.0,   0.0, 0.3, 3.0, 4.0, 0.5, 3.0,
                                         0.0, 0.3, 1.5, 2.5, 0.5, 3.0,    0.0, 0.3, -4.5, -2.5, 1.0, 5.0,
                                         0.0, 1.0, -5.0, 5.0, 1.0, 100.0, 0.0, 1.0, -1.0, 1.0,
                                         kConstantLineWidth, kConstantLineWidth};

// kSpectra in-vivo-like spectra. Water 0.85 .. 1.0 of its amplitude, the amide, amine and
// NOE pools 0 .. 0.7x (so their amplitudes often end on the lower bound), MT 1 .. 2.5x with
// widths 15 .. 40 ppm and a broader-than-Lorentzian shape (1 + 4u^2)^-1/2 that the model
// can only approximate, two small lines the model lacks (0.05 at -1.6 and +1.0 ppm), a
// constant of 0 .. 0.1, a B0 shift of up to +-0.5 ppm, Gaussian noise of standard
// deviation 0.02.
inline std::vector<Spectrum> makeInVivoSpectra() {
  Random rng{20261214u};
  std::vector<Spectrum> out(kSpectra);
  for (Spectrum& s : out) {
    double truth[15];
    const double shift = 1.0 * rng.uniform() - 0.5;
    for (int c = 0; c < 5; ++c) {
      const double scale = c == 0 ? 0.85 + 0.15 * rng.uniform() : c == 4 ? 1.0 + 1.5 * rng.uniform()
                                                                         : 0.7 * rng.uniform();
      truth[3 * c] = kTruth[3 * c] * scale;
      truth[3 * c + 1] = kTruth[3 * c + 1] + shift;
      truth[3 * c + 2] = c == 4 ? 15.0 + 25.0 * rng.uniform() : kTruth[3 * c + 2] * (0.8 + 0.4 * rng.uniform());
    }
    const double constant = 0.1 * rng.uniform();
    s.x = inVivoOffsets().data();
    s.n = kInVivoPoints;
    s.y.resize(kInVivoPoints);
    for (int i = 0; i < kInVivoPoints; ++i) {
      const double x = inVivoOffsets()[static_cast<std::size_t>(i)];
      double m = constant;
      for (int c = 0; c < 5; ++c) {
        const double u = (x - truth[3 * c + 1]) / truth[3 * c + 2];
        m += c == 4 ? truth[3 * c] / std::sqrt(1.0 + 4.0 * u * u) : truth[3 * c] / (1.0 + 4.0 * u * u);
      }
      const double u1 = (x + 1.6 - shift) / 1.2, u2 = (x - 1.0 - shift) / 1.0;
      m += 0.05 / (1.0 + 4.0 * u1 * u1) + 0.05 / (1.0 + 4.0 * u2 * u2);
      s.y[static_cast<std::size_t>(i)] = m + 0.02 * rng.normal();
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
  int points = kPoints;
};

inline const Case kThreePool{"ThreePool", 3, 3, kStart, kBounds, 0};
inline const Case kSixLine{"SixLine", 5, 6, sixLineModel().start, sixLineModel().bounds, 500};
inline const Case kFivePool{"FivePool", 5, 5, kStart, kBounds, 0};
inline const Case kInVivo{"InVivo", 6, 6, kInVivoStart, kInVivoBounds, 0, kInVivoPoints};

// The spectra of a case (built once).
inline const std::vector<Spectrum>& spectraFor(const Case& c) {
  static const std::vector<Spectrum> three = makeSpectra(3), five = makeSpectra(5), vivo = makeInVivoSpectra();
  if (c.points == kInVivoPoints) return vivo;
  return c.pools == 3 ? three : five;
}

}  // namespace lorentz_bench
