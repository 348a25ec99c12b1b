/*
 * Fits the curve |c - d · w²/(w²+x²) · sin²(π tp √(w²+x²))| to each pixel's Z-spectrum, solving
 * for rB1, the B0 shift δB0, c and d. The WasabiFitter constructor precomputes the following for
 * every point of an rB1 × δB0 grid: the curve's sign pattern, its signed values per offset, and
 * the inverse of the 2×2 normal matrix of c and d. These are stored offset-major. fit uses them to
 * solve the linear c, d problem at all grid points at once, picks the best point and a second
 * start from another basin, and refines both with the bounded nl2sol solver. runWasabiMaps masks
 * pixels by M0 and fits every other pixel in parallel with per-thread scratch. wasabiMapSeries
 * turns one resulting map into a single-dynamic series.
 */
#include "cest/wasabi.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>


namespace vorn {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The grid of the look-up: rB1 in [kGridRB1Low, kGridRB1High], δB0 over the inner part
// of the offsets (the outer tenth on each side leaves too little of the curve's
// symmetric centre to fit).
constexpr double kGridRB1Low = 0.3;
constexpr double kGridRB1High = 2.0;
constexpr double kGridRB1Step = 0.1;
// With rB1 from 0.3 to 2.0 in steps of 0.1, this gives at most 18 × 33 = 594 grid points.
constexpr int kGridB0Points = 33;
// The solver's box.
constexpr double kRB1Low = 0.1, kRB1High = 2.5;
// c is bounded to [0, 10] and d to [0, 20]. The δB0 bounds come from the offset range in the
// constructor.
constexpr double kCHigh = 10.0, kDHigh = 20.0;
// A second start must lie this far (in grid steps) from the best one in rB1 or δB0.
constexpr int kSeparateBasin = 2;

using Terms = WasabiFitter::CurveTerms;

// w and x are in Hz: w is rB1·B1·γ, and x is the offset distance in ppm times FREQ in MHz.
inline double curve(double w, double x, double piTp) {
  const double w2 = w * w;
  const double omega2 = w2 + x * x;
  const double s = std::sin(piTp * std::sqrt(omega2));
  return w2 / omega2 * s * s;
}

// With a = w²/Ω² and b = sin²(π tp Ω), ∂a/∂w = 2w x²/Ω⁴ and ∂a/∂x = -2w² x/Ω⁴. ∂b/∂w is 2 sin cos
// · π tp · w/Ω, and ∂b/∂x is the same with x in place of w.
inline Terms curveTerms(double w, double x, double piTp) {
  const double w2 = w * w;
  const double omega2 = w2 + x * x;
  const double omega = std::sqrt(omega2);
  const double phase = piTp * omega;
  const double s = std::sin(phase), c = std::cos(phase);
  const double a = w2 / omega2;
  const double b = s * s;
  const double inv4 = 1.0 / (omega2 * omega2);
  const double sin2 = 2.0 * s * c;
  Terms t;
  t.f = a * b;
  t.dfdw = 2.0 * w * x * x * inv4 * b + a * sin2 * piTp * w / omega;
  t.dfdx = -2.0 * w2 * x * inv4 * b + a * sin2 * piTp * x / omega;
  return t;
}

// The residuals |c - d f| - z of one pixel for the solver. The solver asks for the
// Jacobian only at the point of its latest residual evaluation, so the residuals keep
// the curve's derivatives of every offset (in `terms`) and the Jacobian needs no sine.
struct PixelProblem {
  const double* offsets;
  const double* z;
  int n;
  double b1Gamma;  // B1 · γ, Hz per unit rB1
  double freq;     // MHz
  double piTp;
  Terms* terms;  // n entries

  // x shifts each offset by δB0 before converting ppm to Hz.
  bool residuals(const double* p, double* r) const {
    const double w = p[kWasabiRB1] * b1Gamma;
    for (int i = 0; i < n; ++i) {
      const double x = (offsets[i] - p[kWasabiB0]) * freq;
      terms[i] = curveTerms(w, x, piTp);
      r[i] = std::fabs(p[kWasabiC] - p[kWasabiD] * terms[i].f) - z[i];
    }
    return true;
  }
  // This is the derivative of |g| taken as sign(g)·∂g, with sign +1 at g = 0. ∂x/∂δB0 = -freq
  // flips the sign of the B0 column. The entries are stored column by column, as jac[i +
  // parameter·n].
  bool jacobian(const double* p, double* jac) const {
    for (int i = 0; i < n; ++i) {
      const Terms& t = terms[i];
      const double g = p[kWasabiC] - p[kWasabiD] * t.f;
      const double sign = g < 0.0 ? -1.0 : 1.0;
      jac[i + kWasabiRB1 * n] = -sign * p[kWasabiD] * t.dfdw * b1Gamma;
      jac[i + kWasabiB0 * n] = sign * p[kWasabiD] * t.dfdx * freq;
      jac[i + kWasabiC * n] = sign;
      jac[i + kWasabiD * n] = -sign * t.f;
    }
    return true;
  }
};

}  // namespace

// The negated tests also reject NaN and infinite values.
Status checkWasabiSaturation(const WasabiSaturation& s) {
  if (!(std::isfinite(s.b1) && s.b1 > 0.0)) return Status::failure("The saturation amplitude B1 must be above 0 uT");
  if (!(std::isfinite(s.tp) && s.tp > 0.0)) return Status::failure("The saturation time tp must be above 0 s");
  if (!(std::isfinite(s.freq) && s.freq > 0.0)) return Status::failure("The frequency FREQ must be above 0 MHz");
  return Status::success();
}

// This evaluates the same curve as the solver's residuals, before z is subtracted.
double wasabiModel(double ppm, const double* p, const WasabiSaturation& s) {
  const double w = p[kWasabiRB1] * s.b1 * kProtonGyromagneticRatio;
  const double x = (ppm - p[kWasabiB0]) * s.freq;
  return std::fabs(p[kWasabiC] - p[kWasabiD] * curve(w, x, std::numbers::pi * s.tp));
}

WasabiFitter::WasabiFitter(std::vector<double> offsets, const WasabiSaturation& saturation)
    : offsets_(std::move(offsets)), saturation_(saturation) {
  const int n = int(offsets_.size());
  double low = n > 0 ? *std::min_element(offsets_.begin(), offsets_.end()) : 0.0;
  double high = n > 0 ? *std::max_element(offsets_.begin(), offsets_.end()) : 0.0;
  const double span = high - low;
  // The pairs (low, high) follow the parameter order rB1, δB0, c, d of the start vector in fit.
  bounds_[0] = kRB1Low;
  bounds_[1] = kRB1High;
  bounds_[2] = low;
  bounds_[3] = high;
  bounds_[4] = 0.0;
  bounds_[5] = kCHigh;
  bounds_[6] = 0.0;
  bounds_[7] = kDHigh;

  // For example, offsets from -5 to 5 give a span of 10, a grid from -4 to 4 and a b0Step_ of 8/32
  // = 0.25 ppm.
  const double gridLow = low + 0.1 * span, gridHigh = high - 0.1 * span;
  rB1Step_ = kGridRB1Step;
  b0Step_ = (gridHigh - gridLow) / (kGridB0Points - 1);
  // lround absorbs the rounding of 1.7/0.1, giving 18 rB1 values.
  const int rB1Points = int(std::lround((kGridRB1High - kGridRB1Low) / kGridRB1Step)) + 1;
  const double b1Gamma = saturation_.b1 * kProtonGyromagneticRatio;
  const double piTp = std::numbers::pi * saturation_.tp;
  std::vector<double> f(std::size_t(std::max(n, 0)));
  std::vector<std::vector<float>> signs, signedCurves;  // per grid point
  for (int a = 0; a < rB1Points; ++a) {
    const double rB1 = kGridRB1Low + a * kGridRB1Step;
    for (int b = 0; b < kGridB0Points; ++b) {
      const double b0 = gridLow + b * b0Step_;
      double sumF = 0.0, sumFF = 0.0;
      for (int i = 0; i < n; ++i) {
        f[std::size_t(i)] = curve(rB1 * b1Gamma, (offsets_[std::size_t(i)] - b0) * saturation_.freq, piTp);
        sumF += f[std::size_t(i)];
        sumFF += f[std::size_t(i)] * f[std::size_t(i)];
      }
      // Normal matrix of the columns (1, -f): [[n, -ΣF], [-ΣF, ΣFF]].
      const double det = double(n) * sumFF - sumF * sumF;
      // Skipped grid points are left out entirely, so the grid can be smaller than 594. With no
      // offsets every point is skipped and fit then refuses.
      if (!(det > 1e-12 * std::max(1.0, double(n) * sumFF))) continue;  // flat curve: c and d not separable
      gridRB1_.push_back(rB1);
      gridB0_.push_back(b0);
      // The inverse of [[n, -ΣF], [-ΣF, ΣFF]] is [[ΣFF, ΣF], [ΣF, n]]/det, so three entries per
      // grid point suffice.
      inverse_.push_back(sumFF / det);
      inverse_.push_back(sumF / det);
      inverse_.push_back(double(n) / det);
      std::vector<float> s(static_cast<std::size_t>(n)), sf(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) {
        // The sign of c - d f for d = 2c, the full inversion of a relaxed magnetisation.
        s[std::size_t(i)] = 1.0 - 2.0 * f[std::size_t(i)] < 0.0 ? -1.0f : 1.0f;
        sf[std::size_t(i)] = float(s[std::size_t(i)] * f[std::size_t(i)]);
      }
      signs.push_back(std::move(s));
      signedCurves.push_back(std::move(sf));
    }
  }
  const std::size_t g = gridRB1_.size();
  sign_.resize(g * std::size_t(std::max(n, 0)));
  signedCurve_.resize(sign_.size());
  // The transpose to [offset · g + grid point] lets fit's inner loop run over contiguous grid
  // points.
  for (std::size_t k = 0; k < g; ++k)
    for (std::size_t i = 0; i < std::size_t(n); ++i) {
      sign_[i * g + k] = signs[k][i];
      signedCurve_[i * g + k] = signedCurves[k][i];
    }
}

bool WasabiFitter::fit(const double* z, WasabiFit& out, Scratch& scratch) const {
  const int n = pointCount();
  const int g = gridSize();
  // At least four points are needed for four parameters, and an empty grid leaves no start.
  if (n < 4 || g == 0) return false;
  double zz = 0.0;
  for (int i = 0; i < n; ++i) {
    // Any non-finite Z value rejects the pixel.
    if (!std::isfinite(z[i])) return false;
    zz += z[i] * z[i];
  }

  // The look-up: the right-hand sides Σ s_i z_i and Σ s_i f_i z_i of every grid point,
  // accumulated offset by offset over all grid points at once.
  scratch.sums.assign(std::size_t(g) * 2, 0.0f);
  float* sumS = scratch.sums.data();
  float* sumSF = sumS + g;
  for (int i = 0; i < n; ++i) {
    const float zi = float(z[i]);
    const float* s = sign_.data() + std::size_t(i) * std::size_t(g);
    const float* sf = signedCurve_.data() + std::size_t(i) * std::size_t(g);
    for (int k = 0; k < g; ++k) {
      sumS[k] += s[k] * zi;
      sumSF[k] += sf[k] * zi;
    }
  }
  // The cost of each grid point with c and d from its linear fit.
  auto fitOf = [&](int k, double& c, double& d) {
    // r2 is negated because the column is -f.
    const double r1 = sumS[k], r2 = -double(sumSF[k]);  // right-hand side of the columns (1, -f)
    const double* inv = inverse_.data() + std::size_t(k) * 3;
    c = inv[0] * r1 + inv[1] * r2;
    d = inv[1] * r1 + inv[2] * r2;
    // Since s² = 1, fitting s·z to c - d f has the residual sum zᵀz - βᵀXᵀz. A non-positive c or d
    // makes the grid point unusable.
    return c > 0.0 && d > 0.0 ? zz - (c * r1 + d * r2) : std::numeric_limits<double>::infinity();
  };
  std::vector<double>& costs = scratch.costs;
  costs.resize(std::size_t(g));
  double* cost = costs.data();
  for (int k = 0; k < g; ++k) {
    double c, d;
    cost[k] = fitOf(k, c, d);
  }
  int best = 0;
  for (int k = 1; k < g; ++k)
    if (cost[k] < cost[best]) best = k;
  // If every grid point is infinite, there is no start.
  if (!std::isfinite(cost[best])) return false;
  // The best grid point of another basin.
  int second = -1;
  for (int k = 0; k < g; ++k) {
    if (!std::isfinite(cost[k])) continue;
    // A second start must differ by more than two grid steps in either rB1 or δB0. For example,
    // that is more than 0.2 in rB1.
    const bool apart = std::fabs(gridRB1_[std::size_t(k)] - gridRB1_[std::size_t(best)]) > kSeparateBasin * rB1Step_ ||
                       std::fabs(gridB0_[std::size_t(k)] - gridB0_[std::size_t(best)]) > kSeparateBasin * b0Step_;
    if (apart && (second < 0 || cost[k] < cost[second])) second = k;
  }

  scratch.terms.resize(std::size_t(n));
  PixelProblem problem;
  problem.offsets = offsets_.data();
  problem.z = z;
  problem.n = n;
  problem.b1Gamma = saturation_.b1 * kProtonGyromagneticRatio;
  problem.freq = saturation_.freq;
  problem.piTp = std::numbers::pi * saturation_.tp;
  problem.terms = scratch.terms.data();
  const nl2sol::Problem callbacks = nl2sol::makeProblem(problem);
  bool have = false;
  for (int start : {best, second}) {
    if (start < 0) continue;
    double c, d;
    fitOf(start, c, d);
    // The look-up guarantees c > 0 and d > 0 but not the upper bounds, so the start is clamped
    // into the box.
    double x[4] = {gridRB1_[std::size_t(start)], gridB0_[std::size_t(start)], std::clamp(c, 0.0, kCHigh),
                   std::clamp(d, 0.0, kDHigh)};
    const nl2sol::Summary summary = nl2sol::solve(callbacks, n, 4, x, bounds_, scratch.workspace);
    // Evaluations add up over both starts, on top of the value that `out` already holds.
    out.evaluations += summary.residualEvaluations;
    // The doubling assumes the solver's cost is half the sum of squares.
    const double sum = 2.0 * summary.finalCost;
    if (!std::isfinite(sum)) continue;
    // Only the start with the lower sum of squares is kept.
    if (!have || sum < out.sumOfSquares) {
      std::copy(x, x + 4, out.parameters);
      out.sumOfSquares = sum;
      out.stopCode = summary.code;
      have = true;
    }
  }
  return have;
}

Expected<WasabiMaps> runWasabiMaps(const Series& series, const CestProtocol& protocol,
                                   const WasabiSaturation& saturation, const WasabiRunOptions& options) {
  using Result = Expected<WasabiMaps>;
  if (Status st = checkWasabiSaturation(saturation); !st) return Result::failure(st.message);
  if (protocol.dynamicCount != series.dynamicCount)
    return Result::failure("The protocol has " + std::to_string(protocol.dynamicCount) +
                           " dynamics, but the series has " + std::to_string(series.dynamicCount) +
                           " dynamics per slice");
  if (protocol.pointCount() < 4) return Result::failure("A WASABI fit needs at least 4 saturated offsets");
  const int32_t n = series.matrixSize;
  const int32_t slices = series.sliceCount;
  const int32_t dynamics = series.dynamicCount;
  const int64_t area = int64_t(n) * n;
  const int64_t count = area * slices;
  // Pixels are stored slice by slice, each slice holding `dynamics` images of `area` pixels.
  if (int64_t(series.pixels.size()) < count * dynamics) return Result::failure("The series holds too few pixels");

  WasabiMaps maps;
  maps.matrixSize = n;
  maps.sliceCount = slices;
  for (std::vector<double>* v : {&maps.b0, &maps.rB1, &maps.c, &maps.d, &maps.sumOfSquares})
    v->assign(std::size_t(count), kNaN);
  maps.stopCode.assign(std::size_t(count), 0);

  auto signalOf = [&](int64_t w) {
    // For w = s·area + p, base is at s·dynamics·area + p, and dynamic k lies k·area further on.
    const int16_t* base = series.pixels.data() + (w / area) * dynamics * area + (w % area);
    return [base, area](int32_t k) { return base[int64_t(k) * area]; };
  };

  // The M0 mask: the mean over the acquired pixels of each slice (those with a non-zero
  // M0; the zero padding of a squared matrix does not count).
  std::vector<uint8_t> excluded(std::size_t(count), 0);
  if (options.maskS0Fraction > 0.0) {
    for (int64_t s = 0; s < slices; ++s) {
      double sum = 0.0;
      int64_t acquired = 0;
      std::vector<double> m0(static_cast<std::size_t>(area));
      for (int64_t p = 0; p < area; ++p) {
        m0[std::size_t(p)] = protocol.meanM0(signalOf(s * area + p));
        if (m0[std::size_t(p)] != 0.0) {
          sum += m0[std::size_t(p)];
          ++acquired;
        }
      }
      // For example, a fraction of 0.5 and a mean acquired M0 of 800 exclude pixels below 400,
      // including zero-padded ones. A slice with no acquired pixel gets a limit of 0.
      const double limit = acquired > 0 ? options.maskS0Fraction * sum / double(acquired) : 0.0;
      for (int64_t p = 0; p < area; ++p) excluded[std::size_t(s * area + p)] = m0[std::size_t(p)] < limit ? 1 : 0;
    }
  }

  const WasabiFitter fitter(protocol.pointOffsets, saturation);
  const int points = protocol.pointCount();
  // The thread count is capped by the pixel count and is at least 1.
  const int threads =
      std::max(1, int(std::min<int64_t>(pixelThreadCount(options.threads), std::max<int64_t>(count, 1))));
  struct ThreadScratch {
    WasabiFitter::Scratch fit;
    std::vector<double> offsets, values;
  };
  std::vector<ThreadScratch> scratch(static_cast<std::size_t>(threads));
  for (ThreadScratch& s : scratch) {
    // Sizing each thread's buffers up front spares the per-pixel fits any allocation.
    s.fit.workspace.reserve(points, 4);
    s.offsets.resize(std::size_t(points));
    s.values.resize(std::size_t(points));
  }
  std::atomic<int64_t> fitted{0};
  options.control.setTotal(count);
  const bool complete = forEachPixel(
      count, threads,
      [&](int thread, int64_t w) {
        // Excluded pixels, and those whose spectrum or fit fails, keep NaN and stop code 0.
        if (excluded[std::size_t(w)]) return;
        ThreadScratch& s = scratch[std::size_t(thread)];
        // Each call writes only index w of the maps, so threads never write the same entry.
        if (!protocol.spectrum(signalOf(w), s.offsets.data(), s.values.data())) return;
        for (double& v : s.values) v = 1.0 - v;  // Z = S/M0
        WasabiFit fit;
        if (!fitter.fit(s.values.data(), fit, s.fit)) return;
        const std::size_t i = std::size_t(w);
        maps.rB1[i] = fit.parameters[kWasabiRB1];
        maps.b0[i] = fit.parameters[kWasabiB0];
        maps.c[i] = fit.parameters[kWasabiC];
        maps.d[i] = fit.parameters[kWasabiD];
        maps.sumOfSquares[i] = fit.sumOfSquares;
        maps.stopCode[i] = fit.stopCode;
        fitted.fetch_add(1, std::memory_order_relaxed);
      },
      options.control);
  // A stopped run returns failure, and the partial maps are dropped.
  if (!complete) return Result::failure(kWasabiRunStopped);
  maps.fittedCount = fitted.load();
  return maps;
}

Series wasabiMapSeries(const Series& source, const WasabiMaps& maps, MapOutput output,
                       const std::vector<double>& values) {
  const MapOutputInfo& info = mapOutputInfo(output);
  Series map = source;
  map.pixels.clear();
  map.matrixSize = maps.matrixSize;
  map.sliceCount = maps.sliceCount;
  map.dynamicCount = 1;
  map.firstImage = 0;
  map.mosaicColumns = 1;
  map.mosaicRows = 1;
  map.colourTableIndex = 2;
  // The B0 shift is signed: its window is symmetric about 0.
  map.windowLower = output == MapOutput::WasabiB0 ? int16_t(-info.windowUpper) : int16_t(1);
  map.windowUpper = info.windowUpper;
  map.pixels.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    map.pixels[i] = std::isnan(values[i]) ? int16_t(0) : storedMapValue(output, values[i]);
  return map;
}

}  // namespace vorn
