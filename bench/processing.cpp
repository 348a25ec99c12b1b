// Speed of the processing filters on a 256 x 256 x 30 x 52 series (30 slices, 52
// dynamics: 1560 images, 204 MB of pixels). Gauss and the threshold are compared with
// a plain read-and-write pass over the same store (the memory bandwidth they can
// reach); the NLM filter is run both ways of using the cores.

#include <benchmark/benchmark.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <random>

#include "processing/gauss_filter.h"
#include "processing/nlm_filter.h"
#include "processing/threshold.h"

namespace vorn {
namespace {

constexpr int32_t kMatrix = 256;
constexpr int32_t kSlices = 30;
constexpr int32_t kDynamics = 52;

// A CEST-like series: smooth discs on a noisy background, values 0 ... ~3000.
const Series& sourceSeries() {
  static const Series series = [] {
    Series s;
    s.matrixSize = kMatrix;
    s.sliceCount = kSlices;
    s.dynamicCount = kDynamics;
    s.pixels.assign(std::size_t(s.valueCount()) + 2, 0);
    std::mt19937 rng(42);
    std::normal_distribution<float> noise(0.0f, 25.0f);
    std::vector<int16_t> image(std::size_t(s.pixelsPerImage()));
    for (int64_t k = 0; k < s.imageCount(); ++k) {
      const float level = 1500.0f + 1000.0f * float((k * 7) % kDynamics) / kDynamics;
      for (int r = 0; r < kMatrix; ++r) {
        for (int c = 0; c < kMatrix; ++c) {
          const float dr = float(r - 128), dc = float(c - 128);
          const float inside = dr * dr + dc * dc < 100.0f * 100.0f ? level : 80.0f;
          image[std::size_t(r * kMatrix + c)] = int16_t(std::max(0.0f, inside + noise(rng)));
        }
      }
      std::memcpy(s.image(k), image.data(), image.size() * 2);
    }
    return s;
  }();
  return series;
}

void setCounters(benchmark::State& state, const Series& s) {
  state.SetBytesProcessed(int64_t(state.iterations()) * s.valueCount() * 2);
  state.counters["images"] = double(s.imageCount());
}

// The yardstick: read every value and write it back changed, one pass, one thread.
void BM_ReadWritePass(benchmark::State& state) {
  Series s = sourceSeries();
  for (auto _ : state) {
    int16_t* v = s.pixels.data();
    const int64_t n = s.valueCount();
    for (int64_t i = 0; i < n; ++i) v[i] = int16_t(v[i] ^ 1);
    benchmark::ClobberMemory();
  }
  setCounters(state, s);
}
BENCHMARK(BM_ReadWritePass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pass spread over all cores, image by image.
void BM_ReadWritePassAllCores(benchmark::State& state) {
  Series s = sourceSeries();
  for (auto _ : state) {
    cv::parallel_for_(cv::Range(0, int(s.imageCount())), [&](const cv::Range& range) {
      for (int k = range.start; k < range.end; ++k) {
        int16_t* v = s.image(k);
        for (int64_t i = 0; i < s.pixelsPerImage(); ++i) v[i] = int16_t(v[i] ^ 1);
      }
    });
    benchmark::ClobberMemory();
  }
  setCounters(state, s);
}
BENCHMARK(BM_ReadWritePassAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg 0: the 12-bit series; arg 1: the same shifted by -1000 (signed values, which take
// the general route).
void BM_GaussSeries(benchmark::State& state) {
  Series s = sourceSeries();
  if (state.range(0) == 1)
    for (int64_t i = 0; i < s.valueCount(); ++i) s.pixels[std::size_t(i)] = int16_t(s.pixels[std::size_t(i)] - 1000);
  for (auto _ : state) {
    gaussFilterSeries(s);  // repeated passes keep smoothing; the cost stays the same
    benchmark::ClobberMemory();
  }
  setCounters(state, s);
}
BENCHMARK(BM_GaussSeries)->Arg(0)->Arg(1)->ArgName("signed")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on one core: images side by side (the series pass) and one at a time.
void BM_GaussSeriesOneCore(benchmark::State& state) {
  Series s = sourceSeries();
  const int threads = cv::getNumThreads();
  cv::setNumThreads(1);
  for (auto _ : state) {
    gaussFilterSeries(s);
    benchmark::ClobberMemory();
  }
  cv::setNumThreads(threads);
  setCounters(state, s);
}
BENCHMARK(BM_GaussSeriesOneCore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GaussImageByImage(benchmark::State& state) {
  Series s = sourceSeries();
  for (auto _ : state) {
    for (int64_t k = 0; k < s.imageCount(); ++k) gaussFilterImage(s.image(k), s.matrixSize);
    benchmark::ClobberMemory();
  }
  setCounters(state, s);
}
BENCHMARK(BM_GaussImageByImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Threshold(benchmark::State& state) {
  Series s = sourceSeries();
  s.thresholdLower = 100;
  s.thresholdUpper = 2500;
  s.thresholdMaskMode = int32_t(state.range(0));
  for (auto _ : state) {
    applyThreshold(s);  // branch-free: a repeated pass costs the same as the first
    benchmark::ClobberMemory();
  }
  setCounters(state, s);
}
BENCHMARK(BM_Threshold)->Arg(0)->Arg(1)->ArgName("maskFirst")->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole series takes tens of seconds; one iteration is enough.
void BM_NlmSeries(benchmark::State& state) {
  const auto threading = state.range(0) == 0 ? NlmThreading::InsideEachImage : NlmThreading::ImagePerCore;
  Series s = sourceSeries();
  for (auto _ : state) {
    const Status st = nlmFilterSeries(s, 30.0f, {}, threading);
    if (!st) state.SkipWithError(st.message.c_str());
    benchmark::ClobberMemory();
  }
  setCounters(state, s);
}
BENCHMARK(BM_NlmSeries)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("imagePerCore")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace vorn

BENCHMARK_MAIN();
