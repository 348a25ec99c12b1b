// Quality of the frequency correction (the six-line fit that finds the B0 shift of a
// Z-spectrum), from its fixed start and from the spectrum's minimum (--b0-start minimum).
//
// Sweep: the main line at shifts from -1.5 to +1.5 ppm in steps of 0.01 ppm, on three
// offset grids (61 and 62 offsets over -6 .. 6 ppm, 51 over -5 .. 5 ppm), for
//   SixLineMain   the six-line model itself (its starting values) with only the main line
//                 moved, no noise: the side lines stay where the fixed start expects them;
//   SixLineMoved  the same six lines all moved by the shift, as a B0 offset moves them;
//   PoolsNoisy    the sample's five pools (water, amide, amine, NOE, MT) all moved by the
//                 shift, with Gaussian noise of 0.01.
// Reported per family, grid and start: the mean and 95th percentile of |fitted - true|
// and the share of misses above 0.05 ppm (map workers' main-line bound, +-2.5 ppm).
// Then the embedded sample: every pixel of its map run against its known B0 field.
// The timed rows give corrections per second of both starts on the noisy pools.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "cest/frequency_correction.h"
#include "cest/sample_series.h"
#include "lorentz_problems.h"

namespace {

using namespace vorn;

struct Grid {
  const char* name;
  int count;
  double lo, hi;
};
const Grid kGrids[] = {{"61x+-6", 61, -6.0, 6.0}, {"62x+-6", 62, -6.0, 6.0}, {"51x+-5", 51, -5.0, 5.0}};

std::vector<double> gridOffsets(const Grid& g) {
  std::vector<double> x(static_cast<std::size_t>(g.count));
  for (int i = 0; i < g.count; ++i) x[static_cast<std::size_t>(i)] = g.lo + (g.hi - g.lo) * i / (g.count - 1);
  return x;
}

enum class Family { SixLineMain, SixLineMoved, PoolsNoisy };
const char* familyName(Family f) {
  return f == Family::SixLineMain ? "SixLineMain" : f == Family::SixLineMoved ? "SixLineMoved" : "PoolsNoisy";
}

// The spectrum of a family at one shift.
std::vector<double> spectrumAt(Family family, const std::vector<double>& x, double shift, lorentz_bench::Random& rng) {
  std::vector<double> y(x.size());
  double truth[18];
  int lines = 0;
  if (family == Family::PoolsNoisy) {
    lines = 5;
    for (int k = 0; k < 15; ++k) truth[k] = lorentz_bench::kTruth[k];
    for (int c = 0; c < 5; ++c) truth[3 * c + 1] += shift;
  } else {
    lines = kCorrectionLines;
    double bounds[36];
    frequencyCorrectionModel(kPixelMainLineBound, truth, bounds);
    if (family == Family::SixLineMain)
      truth[1] = shift;
    else
      for (int c = 0; c < lines; ++c) truth[3 * c + 1] += shift;
  }
  for (std::size_t i = 0; i < x.size(); ++i) {
    double m = 0.0;
    for (int c = 0; c < lines; ++c) {
      const double u = (x[i] - truth[3 * c + 1]) / truth[3 * c + 2];
      m += truth[3 * c] / (1.0 + 4.0 * u * u);
    }
    y[i] = m + (family == Family::PoolsNoisy ? 0.01 * rng.normal() : 0.0);
  }
  return y;
}

struct ErrorStats {
  double mean = 0.0, p95 = 0.0, missShare = 0.0;
  int misses = 0, count = 0;
};

ErrorStats stats(std::vector<double> errors) {
  ErrorStats s;
  s.count = static_cast<int>(errors.size());
  if (errors.empty()) return s;
  for (double e : errors) {
    s.mean += e;
    if (e > 0.05) ++s.misses;
  }
  s.mean /= static_cast<double>(errors.size());
  std::sort(errors.begin(), errors.end());
  s.p95 = errors[static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(errors.size()))) - 1];
  s.missShare = static_cast<double>(s.misses) / static_cast<double>(errors.size());
  return s;
}

// One correction: the fitted main-line centre and the final sum of squares.
struct Correction {
  double centre = 0.0, ss = 0.0;
};

Correction correct(const SpectrumView& view, nl2sol::Workspace& ws, B0Start mode) {
  const MainLineFit fit = fitMainLine(view, kPixelMainLineBound, ws, mode);
  return {fit.centre, fit.sumOfSquares};
}

// The reference: the fit started at the true shift (the side lines' windows moved with it
// when the whole spectrum moves). Its error is the floor that noise and the model leave.
Correction oracle(const SpectrumView& view, nl2sol::Workspace& ws, double shift, bool windowsMove) {
  double x[18], b[36];
  if (windowsMove) {
    frequencyCorrectionModelAt(kPixelMainLineBound, shift, x, b);
  } else {  // only the main line moved
    frequencyCorrectionModel(kPixelMainLineBound, x, b);
    x[1] = shift;
  }
  const nl2sol::Summary sum = fitLorentzians(view, kCorrectionLines, x, b, ws, extendedFitOptions());
  return {x[1], 2.0 * sum.finalCost};
}

// A start "misses" when the fit ends in a worse local minimum than the reference's:
// its sum of squares more than 1 % above.
bool localMiss(const Correction& c, const Correction& ref) { return c.ss > 1.01 * ref.ss + 1e-8; }

struct Tally {
  std::vector<double> errors;
  int localMisses = 0, newLocalMisses = 0, newMisses = 0;
};

void printRow(const char* family, const char* grid, const char* start, const Tally& t, bool withLocal) {
  const ErrorStats e = stats(t.errors);
  std::printf("%-13s %-8s %-8s %9.4f %9.4f %4d/%-4d %6.1f%%", family, grid, start, e.mean, e.p95, e.misses, e.count,
              100.0 * e.missShare);
  if (withLocal) std::printf(" %9d %9d %9d", t.newMisses, t.localMisses, t.newLocalMisses);
  std::printf("\n");
}

void printSweep() {
  std::printf("Frequency correction sweep: main line at -1.5 ... +1.5 ppm (step 0.01), bound +-2.5 ppm\n");
  std::printf("%-13s %-8s %-8s %9s %9s %9s %7s %9s %9s %9s\n", "family", "grid", "start", "mean err", "p95 err",
              "misses", "share", "new miss", "local", "new local");
  nl2sol::Workspace ws(62, 18);
  for (Family family : {Family::SixLineMain, Family::SixLineMoved, Family::PoolsNoisy}) {
    for (const Grid& g : kGrids) {
      const std::vector<double> x = gridOffsets(g);
      Tally fixed, minimum, reference;
      lorentz_bench::Random rng{4242u + static_cast<std::uint64_t>(g.count)};
      for (int k = -150; k <= 150; ++k) {
        const double shift = 0.01 * k;
        const std::vector<double> y = spectrumAt(family, x, shift, rng);
        const SpectrumView view{x.data(), y.data(), g.count};
        const Correction a = correct(view, ws, B0Start::Fixed);
        const Correction b = correct(view, ws, B0Start::Minimum);
        const Correction r = oracle(view, ws, shift, family != Family::SixLineMain);
        fixed.errors.push_back(std::fabs(a.centre - shift));
        minimum.errors.push_back(std::fabs(b.centre - shift));
        reference.errors.push_back(std::fabs(r.centre - shift));
        fixed.localMisses += localMiss(a, r);
        minimum.localMisses += localMiss(b, r);
        minimum.newLocalMisses += localMiss(b, r) && !localMiss(a, r);
        minimum.newMisses += std::fabs(b.centre - shift) > 0.05 && std::fabs(a.centre - shift) <= 0.05;
      }
      printRow(familyName(family), g.name, "fixed", fixed, true);
      printRow(familyName(family), g.name, "minimum", minimum, true);
      printRow(familyName(family), g.name, "truth", reference, false);
    }
  }
  std::printf("err: |fitted main-line centre - true shift| in ppm; misses: err > 0.05 ppm; truth: the fit\n"
              "started at the true shift (the floor left by noise and the model); local: fits ending more than\n"
              "1 %% above that fit's sum of squares (a worse local minimum); new miss / new local: misses and\n"
              "local minima of the minimum start where the fixed start has none\n\n");
}

// Every fitted pixel of the embedded sample against the sample's B0 field.
void printSample() {
  const SampleTruth truth = sampleTruth(SampleOptions());
  const Series series = makeSampleSeries(truth);
  const int32_t n = series.matrixSize, d = series.dynamicCount;
  const int points = d - 1;
  std::vector<double> x(static_cast<std::size_t>(points)), y(x.size()), xc(x.size());
  nl2sol::Workspace ws(points, 18);
  std::vector<double> errFixed, errMin, errTruth;
  int localFixed = 0, localMin = 0, newLocal = 0, newMiss = 0;
  for (int32_t s = 0; s < series.sliceCount; ++s)
    for (int32_t row = 0; row < n; ++row)
      for (int32_t col = 0; col < n; ++col) {
        if (!truth.regionAt(s, row, col)) continue;
        const int16_t* base = series.pixels.data() + (std::size_t(s) * d * n + std::size_t(row)) * n + col;
        const double s0 = base[0];
        if (s0 == 0.0 || base[std::size_t(n) * n] == 0) continue;
        for (int k = 1; k < d; ++k) {
          x[std::size_t(k - 1)] = truth.offsetOfDynamic(k);
          y[std::size_t(k - 1)] = 1.0 - double(base[std::size_t(k) * n * n]) / s0;
        }
        const double b0 = truth.b0.shiftAt(row, col, n);
        const SpectrumView view{x.data(), y.data(), points};
        const Correction a = correct(view, ws, B0Start::Fixed);
        const Correction b = correct(view, ws, B0Start::Minimum);
        const Correction r = oracle(view, ws, b0, true);
        errFixed.push_back(std::fabs(a.centre - b0));
        errMin.push_back(std::fabs(b.centre - b0));
        errTruth.push_back(std::fabs(r.centre - b0));
        localFixed += localMiss(a, r);
        localMin += localMiss(b, r);
        newLocal += localMiss(b, r) && !localMiss(a, r);
        newMiss += std::fabs(b.centre - b0) > 0.05 && std::fabs(a.centre - b0) <= 0.05;
      }
  const ErrorStats f = stats(errFixed), m = stats(errMin), t = stats(errTruth);
  std::printf("Embedded sample (%d fitted pixels) against its B0 field\n", f.count);
  std::printf("%-8s %9s %9s %8s %7s %9s %9s %9s\n", "start", "mean err", "p95 err", "misses", "share", "new miss",
              "local", "new local");
  std::printf("%-8s %9.4f %9.4f %8d %6.2f%% %9s %9d\n", "fixed", f.mean, f.p95, f.misses, 100.0 * f.missShare, "",
              localFixed);
  std::printf("%-8s %9.4f %9.4f %8d %6.2f%% %9d %9d %9d\n", "minimum", m.mean, m.p95, m.misses, 100.0 * m.missShare,
              newMiss, localMin, newLocal);
  std::printf("%-8s %9.4f %9.4f %8d %6.2f%%\n\n", "truth", t.mean, t.p95, t.misses, 100.0 * t.missShare);
  std::fflush(stdout);
}

// Corrections per second on the noisy pools over the 61-offset grid, shifts of +-1.5 ppm.
void BM_Correction(benchmark::State& state) {
  const B0Start mode = state.range(0) ? B0Start::Minimum : B0Start::Fixed;
  const std::vector<double> x = gridOffsets(kGrids[0]);
  lorentz_bench::Random rng{99u};
  std::vector<std::vector<double>> spectra;
  for (int k = -150; k <= 150; k += 5) spectra.push_back(spectrumAt(Family::PoolsNoisy, x, 0.01 * k, rng));
  nl2sol::Workspace ws(61, 18);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::vector<double>& y = spectra[i];
    i = (i + 1) % spectra.size();
    benchmark::DoNotOptimize(fitMainLineCentre(SpectrumView{x.data(), y.data(), 61}, kPixelMainLineBound, ws, mode));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Correction)->ArgName("minimum")->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  printSweep();
  printSample();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
