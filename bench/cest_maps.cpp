// Pixel fits per second of the CEST map runs on the embedded sample (64 x 64, 2 slices,
// 52 dynamics, five pools): the plain run with and without the per-pixel frequency
// correction, the pyramid run, and the speed-up from one to two threads.
//
//   bench_cest_maps                      every case (about two minutes on 2 cores)
//   bench_cest_maps --benchmark_filter=Plain

#include <benchmark/benchmark.h>

#include <chrono>

#include "cest/cest_maps.h"
#include "cest/sample_series.h"

namespace {

using namespace vorn;

struct SampleData {
  Series series;
  ComponentSettings settings;
  SampleData() {
    const SampleTruth truth = sampleTruth(SampleOptions());
    series = makeSampleSeries(truth);
    parseComponents(sampleComponentsText(truth), settings);
  }
};

const SampleData& sample() {
  static const SampleData data;
  return data;
}

MapRunResult runOnce(bool correction, int threads, int pyramidSteps) {
  MapRunOptions options;
  options.frequencyCorrection = correction;
  options.threads = threads;
  Expected<MapRunResult> run = pyramidSteps > 0
                                   ? runPyramidMaps(sample().series, sample().settings, pyramidSteps, 0.1, options)
                                   : runParameterMaps(sample().series, sample().settings, options);
  return std::move(run.value());
}

// Arguments: frequency correction (0/1), threads.
void BM_PlainMaps(benchmark::State& state) {
  int64_t fits = 0;
  for (auto _ : state) fits += runOnce(state.range(0) != 0, int(state.range(1)), 0).pixelFits;
  state.counters["fits/s"] = benchmark::Counter(double(fits), benchmark::Counter::kIsRate);
  state.counters["fits"] = double(fits) / double(state.iterations());
}
BENCHMARK(BM_PlainMaps)
    ->ArgNames({"corr", "threads"})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// Arguments: frequency correction (0/1), threads; five levels, tolerance 0.1.
void BM_PyramidMaps(benchmark::State& state) {
  int64_t fits = 0;
  for (auto _ : state) fits += runOnce(state.range(0) != 0, int(state.range(1)), 5).pixelFits;
  state.counters["fits/s"] = benchmark::Counter(double(fits), benchmark::Counter::kIsRate);
  state.counters["fits"] = double(fits) / double(state.iterations());
}
BENCHMARK(BM_PyramidMaps)
    ->ArgNames({"corr", "threads"})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The full map with frequency correction on one and on two threads; the counter is the
// ratio of the two wall times.
void BM_ThreadSpeedup(benchmark::State& state) {
  double speedup = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(runOnce(true, 1, 0));
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(runOnce(true, 2, 0));
    const auto t2 = std::chrono::steady_clock::now();
    speedup = std::chrono::duration<double>(t1 - t0).count() / std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["speedup_1_to_2"] = speedup;
}
BENCHMARK(BM_ThreadSpeedup)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
