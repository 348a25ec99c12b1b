// Importing a 256 x 256 x 30 x 52 int16 NIfTI-1 volume (about 195 MB): the library's
// read alone, read plus conversion (flip into series order), and the whole import
// with the series file written.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "io/nifti/nifti_export.h"
#include "io/nifti/nifti_import.h"
#include "io/nifti/open_nifti.h"

namespace {

namespace fs = std::filesystem;

// Builds the test volume only on the first call, through a function-local static, and hands back
// the same path on every later call. The process id in the file name keeps runs that share a temp
// directory apart. An empty string means the write failed, and main checks for it.
const std::string& volumePath() {
  static const std::string path = [] {
    const fs::path p = fs::temp_directory_path() / ("vorn-bench-nifti-" + std::to_string(::getpid()) + ".nii");
    vorn::Series s;
    s.matrixSize = 256;
    s.sliceCount = 30;
    s.dynamicCount = 52;
    s.pixels.resize(std::size_t(s.valueCount()));
    // Fills every value with a fixed index-derived pattern, so each run reads identical,
    // non-constant data.
    for (std::size_t i = 0; i < s.pixels.size(); ++i) s.pixels[i] = int16_t(i * 2654435761u >> 20);
    if (!vorn::writeSeriesAsNifti(s, p.string(), -1, false)) return std::string();
    return p.string();
  }();
  return path;
}

// Derived from the volume path on each call, so the write loop and the cleanup after it name the
// same file.
std::string outputPath() { return vorn::niftiImportPath(volumePath()); }

// 256 x 256 x 30 x 52 int16 values at 2 bytes each is 204,472,320 bytes. Every benchmark reports
// throughput against this source size, even the one that also writes.
constexpr int64_t kVolumeBytes = int64_t(256) * 256 * 30 * 52 * 2;

void BM_NiftiLibraryRead(benchmark::State& state) {
  for (auto _ : state) {
    vorn::COpenNifti vol;
    if (!vol.read(volumePath())) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(vol.data);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kVolumeBytes);
}

void BM_NiftiReadAndConvert(benchmark::State& state) {
  for (auto _ : state) {
    vorn::COpenNifti vol;
    if (!vol.read(volumePath())) state.SkipWithError("read failed");
    // The volume is moved into the conversion, which is why each iteration declares its own
    // COpenNifti.
    vorn::Series s = vorn::niftiVolumeToSeries(std::move(vol), false);
    benchmark::DoNotOptimize(s.pixels.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kVolumeBytes);
}

void BM_NiftiImportToSeriesFile(benchmark::State& state) {
  for (auto _ : state) {
    vorn::COpenNifti vol;
    if (!vol.read(volumePath())) state.SkipWithError("read failed");
    vorn::Series s = vorn::niftiVolumeToSeries(std::move(vol), false);
    if (!vorn::writeImportedSeries(outputPath(), s)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kVolumeBytes);
  // Removes the imported series file once, after all iterations have rewritten it.
  fs::remove(outputPath());
}

BENCHMARK(BM_NiftiLibraryRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NiftiReadAndConvert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NiftiImportToSeriesFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Called after Initialize and before any benchmark runs, so the volume is written outside the
  // timed loops. If that write fails, the program exits with 1 without running anything.
  if (volumePath().empty()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Deletes the temporary volume once all benchmarks are done.
  fs::remove(volumePath());
  return 0;
}
