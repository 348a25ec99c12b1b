// The B0 shift from the minimum of a smoothing spline (p = 0.95, grid -1 ... +1 ppm in
// 0.005 ppm steps) against the six-line correction (fixed start, and from the minimum),
// and the cost of the MTRasym pixel (spline, shift, corrected Z at the offsets and +-3.5).
//
// Printed first, the error |found - true| of each method:
//   Synthetic  the sample's five pools (amplitudes and widths varied) at known shifts from
//              -1 to +1 ppm in 0.01 ppm steps, noise 0.005 of M0, on the APTw protocol
//              (33 offsets -4 ... 4 ppm) and the sample's (51 offsets -5 ... 5 ppm);
//   Sample     every disc pixel of the embedded sample (even grid, shifts up to about
//              +-0.35 ppm) and of the APTw sample (shifts up to +-0.5 ppm), against their
//              known B0 fields.
// The timed rows give shifts (or MTRasym pixels) per second on one thread, and a whole
// cest-asym run of 224 x 224 x 12 slices x 34 dynamics on every core.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cest/aptw_sample.h"
#include "cest/asymmetry_maps.h"
#include "cest/frequency_correction.h"
#include "cest/sample_series.h"
#include "cest/smoothing_spline.h"
#include "lorentz_problems.h"

namespace {

using namespace vorn;

std::vector<double> aptwOffsets() {
  std::vector<double> x;
  for (int i = 0; i <= 32; ++i) x.push_back(-4.0 + 0.25 * i);
  return x;
}
std::vector<double> sampleOffsets() {
  std::vector<double> x;
  for (int i = 0; i <= 50; ++i) x.push_back(-5.0 + 0.2 * i);
  return x;
}

// One spectrum y = 1 - Z of the five pools moved by `shift`, varied and noisy.
std::vector<double> poolSpectrum(const std::vector<double>& x, double shift, lorentz_bench::Random& rng) {
  double truth[15];
  for (int c = 0; c < 5; ++c) {
    truth[3 * c] = lorentz_bench::kTruth[3 * c] * (c == 0 ? 0.9 + 0.15 * rng.uniform() : 0.5 + 1.5 * rng.uniform());
    truth[3 * c + 1] = lorentz_bench::kTruth[3 * c + 1] + shift;
    truth[3 * c + 2] = lorentz_bench::kTruth[3 * c + 2] * (0.8 + 0.4 * rng.uniform());
  }
  std::vector<double> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    double m = 0.0;
    for (int c = 0; c < 5; ++c) {
      const double u = (x[i] - truth[3 * c + 1]) / truth[3 * c + 2];
      m += truth[3 * c] / (1.0 + 4.0 * u * u);
    }
    y[i] = m + 0.005 * rng.normal();
  }
  return y;
}

// A shift finder on y = 1 - Z.
struct Method {
  const char* name;
  std::function<double(const std::vector<double>&, const std::vector<double>&)> shift;
};

std::vector<Method> methods() {
  auto sixLine = [](B0Start start) {
    return [start](const std::vector<double>& x, const std::vector<double>& y) {
      static thread_local nl2sol::Workspace workspace;
      return fitMainLineCentre(SpectrumView{x.data(), y.data(), int(x.size())}, kPixelMainLineBound, workspace, start);
    };
  };
  return {{"six-line", sixLine(B0Start::Fixed)},
          {"six-line minimum", sixLine(B0Start::Minimum)},
          {"spline", [](const std::vector<double>& x, const std::vector<double>& y) {
             static thread_local SmoothingSpline spline;
             std::vector<double> z(y.size());
             for (std::size_t i = 0; i < y.size(); ++i) z[i] = 1.0 - y[i];
             return splineB0Shift(x.data(), z.data(), int(x.size()), B0SearchGrid{}, spline);
           }}};
}

void printErrors(const char* what, const char* method, std::vector<double> errors) {
  if (errors.empty()) return;
  std::sort(errors.begin(), errors.end());
  double mean = 0.0;
  int64_t misses = 0;
  for (double e : errors) {
    mean += e;
    if (e > 0.05) ++misses;
  }
  mean /= double(errors.size());
  std::printf("%-26s %-17s n %6zu  median %.4f  mean %.4f  p95 %.4f  >0.05 ppm %5.1f%%\n", what, method, errors.size(),
              errors[errors.size() / 2], mean, errors[std::size_t(0.95 * double(errors.size() - 1))],
              100.0 * double(misses) / double(errors.size()));
}

void printSynthetic() {
  struct Protocol {
    const char* name;
    std::vector<double> x;
  };
  const Protocol protocols[] = {{"synthetic APTw 33x+-4", aptwOffsets()}, {"synthetic 51x+-5", sampleOffsets()}};
  for (const Protocol& p : protocols)
    for (const Method& m : methods()) {
      lorentz_bench::Random rng{11};
      std::vector<double> errors;
      for (int k = -100; k <= 100; ++k)
        for (int repeat = 0; repeat < 5; ++repeat) {
          const double shift = 0.01 * k;
          errors.push_back(std::abs(m.shift(p.x, poolSpectrum(p.x, shift, rng)) - shift));
        }
      printErrors(p.name, m.name, errors);
    }
}

void printSample(const char* name, const SampleTruth& truth) {
  const Series series = makeSampleSeries(truth);
  const OffsetList list = truth.options.offsets.empty()
                              ? evenOffsetList(series.dynamicCount, truth.options.rangeStart, truth.options.rangeEnd)
                              : parseOffsetList(offsetListText(truth.options.offsets), "bench").value();
  const CestProtocol protocol = makeProtocol(list, std::nullopt, false).value();
  const int32_t n = series.matrixSize;
  const int64_t area = int64_t(n) * n;
  const int points = protocol.pointCount();
  for (const Method& m : methods()) {
    std::vector<double> errors, x(std::size_t(points), 0.0), y(std::size_t(points), 0.0);
    for (int32_t slice = 0; slice < series.sliceCount; ++slice)
      for (int32_t row = 0; row < n; ++row)
        for (int32_t column = 0; column < n; ++column) {
          if (!truth.regionAt(slice, row, column)) continue;
          const int16_t* base = series.pixels.data() + int64_t(slice) * series.dynamicCount * area + row * n + column;
          if (!protocol.spectrum([&](int32_t k) { return base[k * area]; }, x.data(), y.data())) continue;
          errors.push_back(std::abs(m.shift(x, y) - truth.b0.shiftAt(row, column, n)));
        }
    printErrors(name, m.name, errors);
  }
}

void BM_Shift(benchmark::State& state) {
  const std::vector<double> x = state.range(1) ? sampleOffsets() : aptwOffsets();
  lorentz_bench::Random rng{5};
  std::vector<std::vector<double>> spectra;
  for (int k = 0; k < 64; ++k) spectra.push_back(poolSpectrum(x, -0.5 + k / 64.0, rng));
  const Method method = methods()[std::size_t(state.range(0))];
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(method.shift(x, spectra[i++ % spectra.size()]));
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetLabel(std::string(method.name) + (state.range(1) ? ", 51 offsets" : ", APTw 33 offsets"));
}
BENCHMARK(BM_Shift)->ArgNames({"method", "grid"})->ArgsProduct({{0, 1, 2}, {0, 1}});

// One MTRasym pixel: spline, its minimum, Z_corr at the 33 offsets and at +-3.5 ppm.
void BM_AsymmetryPixel(benchmark::State& state) {
  const std::vector<double> x = aptwOffsets();
  lorentz_bench::Random rng{5};
  std::vector<std::vector<double>> spectra;
  for (int k = 0; k < 64; ++k) {
    std::vector<double> z = poolSpectrum(x, -0.5 + k / 64.0, rng);
    for (double& v : z) v = 1.0 - v;
    spectra.push_back(z);
  }
  std::vector<double> at(x);
  at.push_back(-3.5);
  at.push_back(3.5);
  std::vector<double> out(at.size());
  SmoothingSpline spline;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::vector<double>& z = spectra[i++ % spectra.size()];
    benchmark::DoNotOptimize(correctedSpectrum(x.data(), z.data(), int(x.size()), AsymmetryB0::Spline, 0.0,
                                               B0SearchGrid{}, at.data(), int(at.size()), out.data(), spline));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_AsymmetryPixel);

// A whole cest-asym run (without writing) of a 224 x 224 x 12 x 34 APTw series on every core.
void BM_AsymmetryRun224(benchmark::State& state) {
  AptwSampleOptions options;
  options.matrixSize = 224;
  options.sliceCount = 12;
  const SampleTruth truth = aptwSampleTruth(options);
  const Series series = makeSampleSeries(truth);
  const CestProtocol protocol =
      makeProtocol(parseOffsetList(offsetListText(truth.options.offsets), "bench").value(), std::nullopt, false)
          .value();
  AsymmetryOptions asym;
  asym.at = {3.5};
  for (auto _ : state) benchmark::DoNotOptimize(runAsymmetryMaps(series, protocol, asym));
  state.SetItemsProcessed(int64_t(state.iterations()) * 224 * 224 * 12);
}
BENCHMARK(BM_AsymmetryRun224)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  printSynthetic();
  SampleOptions sample;
  printSample("embedded sample 51x+-5", sampleTruth(sample));
  printSample("APTw sample 33x+-4", aptwSampleTruth(AptwSampleOptions{}));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
