// WASABI fits per second: single pixels of the simulated 3 T acquisition (0.5 % noise,
// δB0 over -1 ... 1 ppm, rB1 over 0.6 ... 1.4), the look-up alone, and the whole map run
// on one and on every thread.
//
//   bench_wasabi
//   bench_wasabi --benchmark_filter=Pixel

#include "cest/wasabi.h"

#include <benchmark/benchmark.h>

#include <cmath>

#include "cest/protocol.h"
#include "cest/wasabi_sample.h"

namespace {

using namespace vorn;

struct Data {
  WasabiSample sample;
  CestProtocol protocol;
  std::vector<std::vector<double>> spectra;  // Z of the object's pixels
  Data() {
    WasabiSampleOptions options;
    options.matrixSize = 64;
    options.sliceCount = 2;
    sample = makeWasabiSample(options);
    const std::string text = wasabiSampleProtocolText(sample.options);
    protocol = makeProtocol(parseSequenceProtocol(text, "wasabi.seq").value(), std::nullopt, false).value();
    const int64_t area = int64_t(options.matrixSize) * options.matrixSize;
    const int32_t d = sample.series.dynamicCount;
    std::vector<double> offsets(std::size_t(protocol.pointCount())), values(offsets.size());
    for (int64_t w = 0; w < area * options.sliceCount; ++w) {
      const int16_t* base = sample.series.pixels.data() + (w / area) * d * area + w % area;
      if (!protocol.spectrum([&](int32_t k) { return base[k * area]; }, offsets.data(), values.data())) continue;
      for (double& v : values) v = 1.0 - v;
      spectra.push_back(values);
    }
  }
};

const Data& data() {
  static const Data d;
  return d;
}

void BM_WasabiPixel(benchmark::State& state) {
  const Data& d = data();
  const WasabiFitter fitter(d.protocol.pointOffsets, d.sample.options.saturation);
  WasabiFitter::Scratch scratch;
  std::size_t i = 0;
  int64_t fits = 0, evaluations = 0;
  for (auto _ : state) {
    WasabiFit fit;
    benchmark::DoNotOptimize(fitter.fit(d.spectra[i].data(), fit, scratch));
    evaluations += fit.evaluations;
    i = (i + 1) % d.spectra.size();
    ++fits;
  }
  state.counters["fits/s"] = benchmark::Counter(double(fits), benchmark::Counter::kIsRate);
  state.counters["evaluations/fit"] = double(evaluations) / double(fits);
  state.counters["grid points"] = fitter.gridSize();
}
BENCHMARK(BM_WasabiPixel);

// The map run over 64 x 64 x 2 (the object's pixels fitted); argument: threads.
void BM_WasabiMaps(benchmark::State& state) {
  const Data& d = data();
  int64_t fits = 0;
  WasabiRunOptions options;
  options.threads = int(state.range(0));
  for (auto _ : state)
    fits += runWasabiMaps(d.sample.series, d.protocol, d.sample.options.saturation, options)->fittedCount;
  state.counters["fits/s"] = benchmark::Counter(double(fits), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WasabiMaps)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
