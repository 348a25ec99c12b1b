#pragma once
// WASABI: the simultaneous mapping of the water shift (B0) and the relative saturation
// amplitude (rB1) from one short, strong off-resonant saturation (Schuenke et al., MRM
// 2017). The normalised signal Z = S/M0 of every pixel follows
//   Z(Δ) = | c - d · sin²(atan(ω1 / Δ')) · sin²(π · tp · √(ω1² + Δ'²)) |
// with Δ' = (Δ - δB0) · FREQ in Hz (Δ, δB0 in ppm, FREQ in MHz) and
// ω1 = rB1 · B1 · 42.5764 Hz/µT; the unknowns are rB1, δB0 (ppm), c and d.
// sin²(atan(ω1/Δ')) is written ω1² / (ω1² + Δ'²), which is defined at Δ' = 0 as well.
//
// The model has many local minima in rB1 and δB0 (the sin² factor oscillates), so a
// pixel's fit starts from a look-up over a grid of rB1 and δB0 whose model curves do
// not depend on the pixel: for each grid point c and d follow from a linear least-squares
// fit with the sign pattern of the curve, and the best grid points (of separate basins)
// start the bounded solver; the best solution is kept.
//
// δB0 is the offset at which the pixel's water resonance lies, in the sign convention of
// the B0 maps the Lorentzian maps take (`--b0-map`): its offsets are corrected by
// subtracting it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cest/map_outputs.h"
#include "cest/offset_list.h"
#include "cest/parallel_pixels.h"
#include "numerics/nl2sol.h"
#include "series/result.h"
#include "series/series.h"

namespace vorn {

inline constexpr double kProtonGyromagneticRatio = 42.5764;  // Hz per microtesla

// The saturation of a WASABI protocol.
struct WasabiSaturation {
  double b1 = 0.0;    // nominal saturation amplitude, microtesla
  double tp = 0.0;    // saturation time, seconds
  double freq = 0.0;  // water resonance frequency, MHz
};
// Refuses amplitudes, times or frequencies that are not positive and finite.
Status checkWasabiSaturation(const WasabiSaturation& saturation);

// The unknowns in the order the fit uses them.
enum WasabiParameter { kWasabiRB1 = 0, kWasabiB0 = 1, kWasabiC = 2, kWasabiD = 3 };

// The model value at offset `ppm` for parameters {rB1, δB0, c, d}.
double wasabiModel(double ppm, const double* parameters, const WasabiSaturation& saturation);

struct WasabiFit {
  double parameters[4] = {0, 0, 0, 0};  // rB1, δB0 (ppm), c, d
  double sumOfSquares = 0.0;            // sum of squared residuals of Z
  int stopCode = 0;                     // the solver's stop code of the kept solution
  int evaluations = 0;                  // residual evaluations of every start (for benchmarks)
};

// The search of one protocol: its offsets, the look-up table over the grid and the
// solver's bounds. Built once per run and shared (read only) by the threads.
class WasabiFitter {
 public:
  // The curve ω1²/Ω² · sin²(π tp Ω) at one offset and its derivatives.
  struct CurveTerms {
    double f = 0.0;
    double dfdw = 0.0;  // d f / d ω1
    double dfdx = 0.0;  // d f / d Δ'
  };
  // Per-thread scratch of fits.
  struct Scratch {
    std::vector<CurveTerms> terms;  // per offset, at the solver's latest point
    nl2sol::Workspace workspace;
    std::vector<float> sums;    // per grid point: the two right-hand sides of its linear fit
    std::vector<double> costs;  // per grid point: the cost of that fit
  };

  // `offsets` in ppm, the saturated offsets of the protocol (at least 4).
  WasabiFitter(std::vector<double> offsets, const WasabiSaturation& saturation);

  int pointCount() const { return int(offsets_.size()); }
  const std::vector<double>& offsets() const { return offsets_; }
  const WasabiSaturation& saturation() const { return saturation_; }
  // The solver's box: rB1, δB0, c, d as (lower, upper) pairs.
  const double* bounds() const { return bounds_; }
  int gridSize() const { return int(gridRB1_.size()); }

  // Fits Z values (S/M0) at the offsets. False when nothing could be fitted (a value
  // that is not finite).
  bool fit(const double* z, WasabiFit& out, Scratch& scratch) const;

 private:
  std::vector<double> offsets_;
  WasabiSaturation saturation_;
  double bounds_[8] = {};
  // The grid: per point rB1, δB0, the curve's sign pattern s_i (for c = 1, d = 2) and
  // s_i · f_i, and the inverse normal matrix of the linear fit of c and d. The two tables
  // are stored offset by offset (all grid points of offset i together) in single
  // precision, so that the look-up runs over the grid points in vector registers; the
  // look-up only ranks the starts, the fits themselves are in double precision.
  std::vector<double> gridRB1_, gridB0_;
  std::vector<float> sign_, signedCurve_;  // pointCount × gridSize
  std::vector<double> inverse_;            // gridSize × 3 (a, b, d of the symmetric 2 × 2 inverse)
  double rB1Step_ = 0.0, b0Step_ = 0.0;
};

// Options of a map run.
struct WasabiRunOptions {
  int threads = 0;  // 0: every core
  PixelRunControl control;
  // Leaves out pixels whose M0 (mean of their M0 images) is below this fraction of the
  // mean M0 of the slice's acquired (non-zero) pixels; 0 keeps them all.
  double maskS0Fraction = 0.0;
};

// The maps of a run: N*N*S values each (slice, row, column), NaN where not fitted.
struct WasabiMaps {
  int32_t matrixSize = 0;
  int32_t sliceCount = 0;
  std::vector<double> b0, rB1, c, d, sumOfSquares;
  std::vector<int32_t> stopCode;  // 0 where not fitted
  int64_t fittedCount = 0;
};

inline constexpr char kWasabiRunStopped[] = "The WASABI run was stopped; nothing was written.";

// Fits every pixel with a non-zero M0 and first saturated image (and above the M0 mask)
// on all threads; results do not depend on the thread count. Fails when the protocol's
// dynamics do not match the series, on fewer than 4 saturated offsets, or when stopped.
Expected<WasabiMaps> runWasabiMaps(const Series& series, const CestProtocol& protocol,
                                   const WasabiSaturation& saturation, const WasabiRunOptions& options = {});

// The 16-bit map series of a run (names and stored scales in cest/map_outputs.h):
// the source's header with N, S, D = 1, first image 0, mosaic 1 x 1, the NIH colour
// table and the output's window; values stored as the output stores them, 0 where not
// fitted.
Series wasabiMapSeries(const Series& source, const WasabiMaps& maps, MapOutput output,
                       const std::vector<double>& values);

}  // namespace vorn
