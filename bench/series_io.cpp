// Reading and writing a 256 x 256 x 30 x 52 series file (about 195 MB).

#include <benchmark/benchmark.h>

#include <filesystem>

#include "series/series_file.h"

namespace {

vorn::Series bigSeries() {
  vorn::Series s;
  s.matrixSize = 256;
  s.sliceCount = 30;
  s.dynamicCount = 52;
  // The store holds valueCount() + 2 values, while throughput counts only valueCount() values of 2
  // bytes.
  s.pixels.resize(size_t(s.valueCount()) + 2);
  for (size_t i = 0; i < s.pixels.size(); ++i) s.pixels[i] = int16_t(i * 2654435761u >> 20);
  return s;
}

// Both benchmarks use this one fixed path in the temp directory.
std::string benchPath() { return (std::filesystem::temp_directory_path() / "vorn-bench-series.img").string(); }

void BM_WriteSeries(benchmark::State& state) {
  vorn::Series s = bigSeries();
  for (auto _ : state) {
    // Each iteration overwrites the same file, so the timing includes replacing the earlier file.
    if (!vorn::writeSeriesFile(benchPath(), s)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * s.valueCount() * 2);
}

void BM_ReadSeries(benchmark::State& state) {
  vorn::Series s = bigSeries();
  // Writes the file once before the loop, so only the reads are timed.
  vorn::writeSeriesFile(benchPath(), s);
  for (auto _ : state) {
    auto r = vorn::readSeriesFile(benchPath());
    if (!r) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r->pixels.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * s.valueCount() * 2);
  // Removes the shared file after the read benchmark.
  std::filesystem::remove(benchPath());
}

BENCHMARK(BM_WriteSeries)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadSeries)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
