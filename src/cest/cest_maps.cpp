/*
 * Fits Lorentzian lines to every pixel of a CEST series and turns the fits into parameter maps.
 * checkMapRun validates the series. runParameterMaps fits the full matrix once, while
 * runPyramidMaps fits a chain of downsampled levels, each starting from the upsampled parameters
 * of the coarser one. Both fill a LevelJob for fitLevel, which builds each pixel's spectrum and
 * shifts its offsets by a B0 map value, the spline's shift or the six-line correction. It then
 * fits the spectrum and, at full size only, fills the results table and per-pixel maps.
 * fillParameterMaps turns the parameters into stored blocks, and writeMapOutputs writes them as
 * series files plus the results file.
 */
#include "cest/cest_maps.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "cest/frequency_correction.h"
#include "cest/lorentz_model.h"
#include "series/series_file.h"

namespace vorn {

Status checkMapRun(const Series* series, int componentCount) {
  // D below 3 is refused because offsetStep divides by D - 2.
  if (!series || series->matrixSize < 1 || series->sliceCount < 1) return Status::failure(kNoCestSeries);
  if (series->dynamicCount < 3) return Status::failure(kTooFewDynamics);
  if (series->dynamicCount > kMaxDynamics) return Status::failure(kTooManyDynamics);
  if (componentCount < 1 || componentCount > kMaxComponents) return Status::failure(kBadComponentCount);
  // The pixel buffer must cover every value the series declares, since fitLevel indexes it without
  // further checks.
  if (int64_t(series->pixels.size()) < series->valueCount()) return Status::failure(kNoCestSeries);
  return Status::success();
}

namespace {

// Scratch memory of one thread.
struct PixelScratch {
  nl2sol::Workspace workspace;
  // Each vector is sized once per thread in fitLevel; z is sized only when the spline is used.
  std::vector<double> offsets, values, params, bounds, z;
  SmoothingSpline spline;
};

// One level of a run: the level's images (n*n each, image = slice*D + dynamic) and where
// every pixel's starting point and bounds come from.
struct LevelJob {
  // Pixel p of image slice*D + dynamic lies at pixels[(slice*D + dynamic)*n*n + p].
  const int16_t* pixels = nullptr;
  int32_t n = 0;
  int32_t slices = 0;
  int32_t dynamics = 0;
  int components = 0;
  double rangeStart = 0.0;
  double step = 0.0;
  bool correction = false;
  B0Start b0Start = B0Start::Fixed;
  nl2sol::Options options;
  // Either one starting point and bounds for all pixels, or one per pixel.
  const double* start = nullptr;
  const double* bounds = nullptr;
  // With perPixel set, pixel w's start is at start + w*3C and its bounds at bounds + w*6C;
  // otherwise every pixel reads the same arrays.
  bool perPixel = false;
  // Outputs of the full-size level; null at coarser levels.
  MapRunResult* full = nullptr;
  // The protocol (null: S0 and the even grid), a B0 map of this level (null: none) and
  // the M0 mask fraction.
  const CestProtocol* protocol = nullptr;
  const double* b0 = nullptr;
  double maskS0Fraction = 0.0;
  // The shift from the spline's minimum instead of the six-line correction.
  bool b0Spline = false;
  B0SearchGrid b0Search;
};

// Pixels left out by the M0 mask: M0 below `fraction` of the slice's mean M0.
std::vector<uint8_t> m0Mask(const LevelJob& job) {
  // An empty result means no mask; a fraction that is not positive, including NaN, gives one.
  // Otherwise there is one byte per pixel of every slice, and 1 marks a pixel left out.
  const int64_t area = int64_t(job.n) * job.n;
  std::vector<uint8_t> out;
  if (!(job.maskS0Fraction > 0.0)) return out;
  out.assign(std::size_t(area * job.slices), 0);
  std::vector<double> m0(static_cast<std::size_t>(area));
  for (int64_t slice = 0; slice < job.slices; ++slice) {
    double sum = 0.0;
    for (int64_t position = 0; position < area; ++position) {
      const int16_t* base = job.pixels + slice * job.dynamics * area + position;
      const auto signal = [&](int32_t k) { return base[k * area]; };
      // M0 is the protocol's meanM0 of the pixel's signal, or dynamic 0 when there is no protocol.
      m0[position] = job.protocol ? job.protocol->meanM0(signal) : double(base[0]);
      sum += m0[position];
    }
    // The limit is relative to each slice's own mean; a fraction of 0.2 and a slice mean of 1000
    // leave out pixels whose M0 is below 200.
    const double limit = job.maskS0Fraction * sum / double(area);
    for (int64_t position = 0; position < area; ++position)
      out[std::size_t(slice * area + position)] = m0[position] < limit ? 1 : 0;
  }
  return out;
}

// Fits every pixel of a level; returns 3C parameters per pixel (zero for masked pixels),
// or nothing when the run was stopped.
std::optional<std::vector<double>> fitLevel(const LevelJob& job, int threads, const PixelRunControl& control,
                                            std::atomic<int64_t>& fits) {
  const int64_t area = int64_t(job.n) * job.n;
  const int64_t count = area * job.slices;
  const int c3 = 3 * job.components;
  // A results row always has D-1 slots, while a protocol may fit fewer points; the spare slots are
  // filled with NaN below.
  const int rowPoints = job.dynamics - 1;  // offsets and values per results row
  const int points = job.protocol ? job.protocol->pointCount() : rowPoints;
  const std::vector<uint8_t> excluded = m0Mask(job);
  std::vector<double> params(std::size_t(count) * c3, 0.0);
  // At least one thread and never more threads than pixels, so a scratch exists for every thread
  // index.
  threads = std::max(1, int(std::min<int64_t>(threads, count)));
  std::vector<PixelScratch> scratch(threads);
  for (PixelScratch& s : scratch) {
    // The workspace serves both the component fit and the correction's kCorrectionLines-line fit,
    // so it is reserved for the larger of the two.
    s.workspace.reserve(points, std::max(c3, 3 * kCorrectionLines));
    s.offsets.resize(points);
    s.values.resize(points);
    if (job.b0Spline) s.z.resize(points);
    s.params.resize(c3);
    s.bounds.resize(2 * c3);
  }

  auto pixelJob = [&](int thread, int64_t w) {
    PixelScratch& s = scratch[thread];
    const int64_t slice = w / area;
    const int64_t position = w % area;
    const int16_t* base = job.pixels + slice * job.dynamics * area + position;
    // Pixels left out return before anything is written: their parameters stay 0 and, at full
    // size, fitted stays 0 and the results row stays 0.
    if (!excluded.empty() && excluded[std::size_t(w)]) return;  // below the M0 mask
    if (job.protocol) {
      const auto signal = [&](int32_t k) { return base[k * area]; };
      if (!job.protocol->spectrum(signal, s.offsets.data(), s.values.data())) return;
    } else {
      const int16_t s0 = base[0];
      // Without a protocol, a pixel with S0 of 0 or a first saturated value of 0 is skipped.
      if (base[area] == 0 || s0 == 0) return;  // masked: everything stays 0

      // Offsets are rangeStart + (k-1)*step and values are 1 - S_k/S0; for example, S0 1000 and
      // S_k 700 give 0.3.
      double x = job.rangeStart;
      for (int k = 1; k < job.dynamics; ++k) {
        s.offsets[k - 1] = x;
        x += job.step;
        s.values[k - 1] = 1.0 - double(base[k * area]) / double(s0);
      }
    }
    double shift = 0.0;
    // A B0 map wins over the spline, and the spline wins over the correction. A B0 map is applied
    // even when correction is off.
    if (job.b0) {
      shift = job.b0[w];
      if (std::isnan(shift)) return;  // no B0 value: left out
      for (int i = 0; i < points; ++i) s.offsets[i] -= shift;
    } else if (job.b0Spline) {
      // The spline works on Z = 1 - value, the plain signal ratio.
      for (int i = 0; i < points; ++i) s.z[i] = 1.0 - s.values[i];
      shift = splineB0Shift(s.offsets.data(), s.z.data(), points, job.b0Search, s.spline);
      if (std::isnan(shift)) return;  // nothing finite to fit
      for (int i = 0; i < points; ++i) s.offsets[i] -= shift;
    } else if (job.correction) {
      // The correction shifts the offsets itself and returns the shift it applied.
      shift = correctPixelFrequency(s.offsets.data(), s.values.data(), points, s.workspace, job.b0Start);
    }

    double* fitted = params.data() + w * c3;
    const double* start = job.perPixel ? job.start + w * c3 : job.start;
    const double* bounds = job.perPixel ? job.bounds + w * 2 * c3 : job.bounds;
    // The fit runs in place in this pixel's slot of params, starting from a copy of its start.
    std::copy(start, start + c3, fitted);
    const SpectrumView spectrum{s.offsets.data(), s.values.data(), points};
    const nl2sol::Summary summary = fitLorentzians(spectrum, job.components, fitted, bounds, s.workspace, job.options);
    // Counted whether or not the fit converged.
    fits.fetch_add(1, std::memory_order_relaxed);

    // Only the full-size level writes outputs; coarser levels produce only parameters for the next
    // level.
    if (MapRunResult* out = job.full) {
      double* row = out->resultsTable.row(w);
      std::copy(s.offsets.begin(), s.offsets.begin() + points, row);
      std::copy(s.values.begin(), s.values.begin() + points, row + rowPoints);
      // The unused slots become NaN when the protocol has fewer points than D-1, which lets
      // takeStoredFit find the stored point count.
      std::fill(row + points, row + rowPoints, std::nan(""));
      std::fill(row + rowPoints + points, row + 2 * rowPoints, std::nan(""));
      std::copy(fitted, fitted + c3, row + 2 * rowPoints);
      out->fitted[std::size_t(w)] = 1;
      out->b0Shift[std::size_t(w)] = shift;
      out->stopReason[std::size_t(w)] = int16_t(summary.code);
      for (int c = 0; c < job.components; ++c)
        out->asymmetryMaps[std::size_t(c * count + w)] =
            storedMapValue(MapOutput::Asymmetry, lorentzAsymmetry(fitted, job.components, fitted[3 * c + 1]));
      out->sumOfSquaresMap[std::size_t(w)] =
          storedMapValue(MapOutput::SumOfSquares, fittedSumOfSquares(summary, spectrum, fitted, job.components));
    }
  };
  // A stop discards the partial parameters.
  if (!forEachPixel(count, threads, pixelJob, control)) return std::nullopt;
  return params;
}

void prepareFullOutputs(MapRunResult& r, int32_t n, int32_t s, int32_t d, int c) {
  const std::size_t count = std::size_t(n) * n * s;
  r.matrixSize = n;
  r.sliceCount = s;
  r.dynamicCount = d;
  r.componentCount = c;
  // Zero-filled, so pixels that are left out or never fitted keep 0 in every map.
  r.sumOfSquaresMap.assign(count, 0);
  r.asymmetryMaps.assign(count * c, 0);
  r.fitted.assign(count, 0);
  r.b0Shift.assign(count, 0.0);
  r.stopReason.assign(count, 0);
  r.resultsTable.componentCount = c;
  r.resultsTable.matrixSize = n;
  r.resultsTable.sliceCount = s;
  r.resultsTable.dynamicCount = d;
  r.resultsTable.values.assign(std::size_t(r.resultsTable.rowLength()) * count, 0.0);
}

// Parameter blocks (3C blocks of N*N*S) from per-pixel parameters.
void fillParameterMaps(MapRunResult& r, const std::vector<double>& params) {
  const std::size_t count = std::size_t(r.matrixSize) * r.matrixSize * r.sliceCount;
  const int c3 = 3 * r.componentCount;
  r.parameterMaps.assign(count * c3, 0);
  for (std::size_t w = 0; w < count; ++w)
    for (int b = 0; b < c3; ++b)
      r.parameterMaps[b * count + w] = storedMapValue(kParameterMapOutputs[b % 3], params[w * c3 + b]);
}

// The protocol, B0 map and M0 mask of a run; refuses a protocol or B0 map that does not
// belong to the series.
Status applyProtocolOptions(const MapRunOptions& options, const Series& series, LevelJob& job, MapRunResult& result) {
  // A protocol must be made for this D, and a B0 map must hold one value per pixel of every slice.
  if (options.protocol && options.protocol->dynamicCount != series.dynamicCount)
    return Status::failure(kNoCestSeries);
  if (options.b0Map && int64_t(options.b0Map->size()) != int64_t(series.matrixSize) * series.matrixSize *
                                                             series.sliceCount)
    return Status::failure(kB0MapSizeMismatch);
  job.protocol = options.protocol.get();
  job.maskS0Fraction = options.maskS0Fraction;
  job.b0Spline = options.b0Spline;
  job.b0Search = options.b0Search;
  result.pointCount = job.protocol ? job.protocol->pointCount() : series.dynamicCount - 1;
  return Status::success();
}

double offsetStep(const ComponentSettings& settings, int32_t dynamics) {
  // The divisor is D - 2 because the D-1 grid points run from rangeStart to rangeEnd; -5..5 with D
  // 12 gives step 1 and offsets -5 ... 5.
  return (settings.rangeEnd - settings.rangeStart) / (dynamics - 2);
}

}  // namespace

Expected<MapRunResult> runParameterMaps(const Series& series, const ComponentSettings& settingsIn,
                                        const MapRunOptions& options) {
  const ComponentSettings settings = settingsIn;  // edits during the run cannot reach it
  if (Status st = checkMapRun(&series, settings.componentCount); !st) return Expected<MapRunResult>::failure(st.message);
  const int32_t n = series.matrixSize, s = series.sliceCount, d = series.dynamicCount;
  const int c = settings.componentCount;
  try {
    MapRunResult result;
    prepareFullOutputs(result, n, s, d, c);
    // Three start values and six bounds per component, shared by every pixel.
    std::vector<double> start(3 * c), bounds(6 * c);
    settings.startingPoint(c, start.data());
    settings.bounds(c, bounds.data());
    LevelJob job;
    job.pixels = series.pixels.data();
    job.n = n;
    job.slices = s;
    job.dynamics = d;
    job.components = c;
    job.rangeStart = settings.rangeStart;
    job.step = offsetStep(settings, d);
    job.correction = options.frequencyCorrection;
    job.b0Start = options.b0Start;
    job.options = defaultFitOptions();
    job.start = start.data();
    job.bounds = bounds.data();
    job.full = &result;
    // The protocol options are checked before any fit, so a mismatch returns with nothing fitted.
    if (Status st = applyProtocolOptions(options, series, job, result); !st)
      return Expected<MapRunResult>::failure(st.message);
    if (options.b0Map) job.b0 = options.b0Map->data();
    std::atomic<int64_t> fits{0};
    // The progress total counts every pixel, including those the mask leaves out.
    options.control.setTotal(int64_t(n) * n * s);
    const std::optional<std::vector<double>> params =
        fitLevel(job, pixelThreadCount(options.threads), options.control, fits);
    if (!params) return Expected<MapRunResult>::failure(kMapRunStopped);
    fillParameterMaps(result, *params);
    result.pixelFits = fits.load();
    return result;
  } catch (const std::bad_alloc&) {
    return Expected<MapRunResult>::failure(kNotEnoughMemory);
  }
}

std::vector<int32_t> pyramidLevelSizes(int32_t matrixSize, int steps) {
  // Steps run from 1 to 31 so the shift below stays defined. Sizes start at matrixSize >>
  // (steps-1) and double up to matrixSize, the last capped. For example, 100 with 3 steps gives
  // 25, 50, 100, and 100 with 4 steps gives 12, 24, 48, 96, 100.
  if (steps < 1 || matrixSize < 1 || steps > 31) return {};
  const int32_t first = matrixSize >> (steps - 1);
  // Too many steps for the matrix leave no level, which the caller reports as
  // kTooManyPyramidSteps.
  if (first < 1) return {};
  std::vector<int32_t> sizes{first};
  while (sizes.back() < matrixSize) sizes.push_back(std::min(2 * sizes.back(), matrixSize));
  return sizes;
}

std::vector<int16_t> downsampleSeries(const Series& series, int32_t n) {
  const int32_t big = series.matrixSize;
  const int64_t images = series.imageCount();
  std::vector<int16_t> out(std::size_t(images) * n * n);
  for (int64_t k = 0; k < images; ++k) {
    // Wraps the image in place without copying; the const_cast only satisfies cv::Mat, and src is
    // only read.
    const cv::Mat src(big, big, CV_16SC1, const_cast<int16_t*>(series.image(k)));
    cv::Mat dst(n, n, CV_16SC1, out.data() + k * n * n);
    if (n == big)
      src.copyTo(dst);
    else
      cv::resize(src, dst, cv::Size(n, n), 0, 0, cv::INTER_AREA);
  }
  return out;
}

std::vector<double> downsampleMap(const double* map, int32_t images, int32_t m, int32_t n) {
  std::vector<double> out(std::size_t(images) * n * n);
  for (int32_t k = 0; k < images; ++k) {
    // One n*n image per slice; the caller passes the slice count as `images`.
    const cv::Mat src(m, m, CV_64FC1, const_cast<double*>(map) + int64_t(k) * m * m);
    cv::Mat dst(n, n, CV_64FC1, out.data() + int64_t(k) * n * n);
    cv::resize(src, dst, cv::Size(n, n), 0, 0, cv::INTER_AREA);
  }
  return out;
}

std::vector<double> upsampleMap(const double* map, int32_t images, int32_t m, int32_t n) {
  std::vector<double> out(std::size_t(images) * n * n);
  for (int32_t k = 0; k < images; ++k) {
    const cv::Mat src(m, m, CV_64FC1, const_cast<double*>(map) + int64_t(k) * m * m);
    cv::Mat dst(n, n, CV_64FC1, out.data() + int64_t(k) * n * n);
    if (n == m)
      src.copyTo(dst);
    else
      cv::resize(src, dst, cv::Size(n, n), 0, 0, cv::INTER_LINEAR);
  }
  return out;
}

void pyramidPixelStart(const double* enlarged, int components, double t, double range, double* start,
                       double* bounds) {
  // Bounds are put in order, so that a negative value or range gives a usable interval
  // instead of an inverted one that would skip the fit.
  auto pair = [](double a, double b, double* out) {
    out[0] = std::min(a, b);
    out[1] = std::max(a, b);
  };
  for (int c = 0; c < components; ++c) {
    const double a = enlarged[3 * c], f = enlarged[3 * c + 1], w = enlarged[3 * c + 2];
    start[3 * c] = a;
    start[3 * c + 1] = f;
    start[3 * c + 2] = w;
    double* b = bounds + 6 * c;
    // A zero amplitude gets the fixed interval 0..0.1; otherwise the interval is ±t of the
    // amplitude, so a 0.2 and t 0.1 give 0.18..0.22. The frequency gets ±range*t/2, so a range of
    // 10 and t 0.1 give ±0.5. A zero width gets 0.1..30.
    if (a == 0.0)
      pair(0.0, 0.1, b);
    else
      pair(a - a * t, a + a * t, b);
    pair(f - range * t * 0.5, f + range * t * 0.5, b + 2);
    if (w == 0.0)
      pair(0.1, 30.0, b + 4);
    else
      pair(w - w * t, w + w * t, b + 4);
  }
}

Expected<MapRunResult> runPyramidMaps(const Series& series, const ComponentSettings& settingsIn, int steps,
                                      double tolerance, const MapRunOptions& options) {
  const ComponentSettings settings = settingsIn;
  if (Status st = checkMapRun(&series, settings.componentCount); !st) return Expected<MapRunResult>::failure(st.message);
  const int32_t bigN = series.matrixSize, s = series.sliceCount, d = series.dynamicCount;
  const int c = settings.componentCount;
  const int c3 = 3 * c;
  const std::vector<int32_t> levels = pyramidLevelSizes(bigN, steps);
  if (levels.empty()) return Expected<MapRunResult>::failure(kTooManyPyramidSteps);
  const double range = settings.rangeEnd - settings.rangeStart;
  const int threads = pixelThreadCount(options.threads);
  int64_t total = 0;
  // The progress total sums the pixels of all levels, since each level counts into the same
  // control.
  for (int32_t n : levels) total += int64_t(n) * n * s;
  options.control.setTotal(total);

  try {
    MapRunResult result;
    prepareFullOutputs(result, bigN, s, d, c);
    result.pyramid = true;
    std::atomic<int64_t> fits{0};

    LevelJob job;
    job.slices = s;
    job.dynamics = d;
    job.components = c;
    job.rangeStart = settings.rangeStart;
    job.step = offsetStep(settings, d);
    job.correction = options.frequencyCorrection;
    job.b0Start = options.b0Start;
    // Pyramid levels use extendedFitOptions rather than the single run's defaults.
    job.options = extendedFitOptions();
    if (Status st = applyProtocolOptions(options, series, job, result); !st)
      return Expected<MapRunResult>::failure(st.message);

    std::vector<double> tableStart(c3), tableBounds(2 * c3);
    settings.startingPoint(c, tableStart.data());
    settings.bounds(c, tableBounds.data());
    std::vector<double> starts, bounds, params;
    for (std::size_t level = 0; level < levels.size(); ++level) {
      const int32_t n = levels[level];
      const int64_t count = int64_t(n) * n * s;
      // The full-size level reads the series directly; smaller levels read a downsampled copy that
      // lives until the level's fit ends.
      const std::vector<int16_t> levelPixels = n == bigN ? std::vector<int16_t>() : downsampleSeries(series, n);
      job.pixels = n == bigN ? series.pixels.data() : levelPixels.data();
      job.n = n;
      job.full = n == bigN ? &result : nullptr;
      std::vector<double> levelB0;
      if (options.b0Map) {
        // The B0 map is averaged down to each smaller level in the same way as the images.
        if (n != bigN) levelB0 = downsampleMap(options.b0Map->data(), s, bigN, n);
        job.b0 = n == bigN ? options.b0Map->data() : levelB0.data();
      }
      // The first, coarsest level starts every pixel from the component table.
      if (level == 0) {
        job.start = tableStart.data();
        job.bounds = tableBounds.data();
        job.perPixel = false;
      } else {
        const int32_t m = levels[level - 1];
        const int64_t previous = int64_t(m) * m * s;
        std::vector<double> enlarged(std::size_t(count) * c3);
        std::vector<double> block(static_cast<std::size_t>(previous));
        // Parameter b of every previous pixel is gathered into an m*m*S block, enlarged to n*n*S
        // and scattered back to pixel-major order.
        for (int b = 0; b < c3; ++b) {
          for (int64_t j = 0; j < previous; ++j) block[j] = params[j * c3 + b];
          const std::vector<double> up = upsampleMap(block.data(), s, m, n);
          for (int64_t j = 0; j < count; ++j) enlarged[j * c3 + b] = up[j];
        }
        starts.assign(std::size_t(count) * c3, 0.0);
        bounds.assign(std::size_t(count) * 2 * c3, 0.0);
        for (int64_t j = 0; j < count; ++j)
          pyramidPixelStart(enlarged.data() + j * c3, c, tolerance, range, starts.data() + j * c3,
                            bounds.data() + j * 2 * c3);
        job.start = starts.data();
        job.bounds = bounds.data();
        job.perPixel = true;
      }
      std::optional<std::vector<double>> fitted = fitLevel(job, threads, options.control, fits);
      if (!fitted) return Expected<MapRunResult>::failure(kMapRunStopped);
      // This level's parameters seed the next level; after the last level they belong to the full
      // matrix.
      params = std::move(*fitted);
    }
    fillParameterMaps(result, params);
    result.pixelFits = fits.load();
    return result;
  } catch (const std::bad_alloc&) {
    return Expected<MapRunResult>::failure(kNotEnoughMemory);
  }
}

Expected<MapRunResult> runMaps(const Series& series, const MapRunSettings& run) {
  return run.pyramid ? runPyramidMaps(series, run.settings, run.pyramidSteps, run.pyramidTolerance, run.options)
                     : runParameterMaps(series, run.settings, run.options);
}

// The bar counts thousands of pixels, truncated: 256*256*10 pixels give 655.
int16_t mapProgressRange(int32_t n, int32_t s) { return int16_t(int32_t(int64_t(n) * s * n / 1000)); }

int16_t pyramidProgressRange(int32_t n, int32_t s, int steps) {
  double scale = 0.0;
  // Each term is a quarter of the previous one, as each halving of the matrix quarters the pixels;
  // 3 steps give a scale of 1.3125.
  for (int i = 0; i < steps; ++i) scale += std::pow(0.25, i);
  return int16_t(int32_t(std::trunc(double(n) * s * n * scale / 1000.0)));
}

// Truncates to whole thousands, on the same scale as the two ranges above.
int16_t progressPosition(int64_t done) { return int16_t(int32_t(done / 1000)); }

std::string progressStatusText(int16_t position, int16_t upper) {
  // A run of fewer than 1000 pixels has a bar of length 0; it counts as complete.
  const float percent = upper > 0 ? float(position) / float(upper) * 100.0f : 100.0f;
  char text[64];
  std::snprintf(text, sizeof text, "running... %.1f%%", double(percent));
  return text;
}

MapOutputReport writeMapOutputs(const Series& source, const std::string& sourcePath, const ComponentTable& table,
                                const MapRunResult& r) {
  MapOutputReport report;
  const MapOutputNames names = mapOutputNames(sourcePath, table, r.componentCount);
  const std::size_t count = std::size_t(r.matrixSize) * r.matrixSize * r.sliceCount;

  // Copies the source's header fields, then drops its pixels, so every map file carries the
  // source's other settings.
  Series map = source;
  map.pixels.clear();
  map.pixels.shrink_to_fit();
  map.matrixSize = r.matrixSize;
  map.sliceCount = r.sliceCount;
  map.firstImage = 0;
  map.mosaicColumns = 1;
  map.mosaicRows = 1;
  map.colourTableIndex = 2;
  map.windowLower = 1;

  auto write = [&](const std::string& path, const int16_t* values, std::size_t n, int32_t dynamics, MapOutput output) {
    const MapOutputInfo& info = mapOutputInfo(output);
    map.dynamicCount = dynamics;
    // The pyramid and the single run have separate display upper bounds for each output.
    map.windowUpper = r.pyramid ? info.pyramidWindowUpper : info.windowUpper;
    map.pixels.assign(values, values + n);
    const Status st = writeSeriesFile(path, map);
    if (st)
      report.written.push_back(path);
    else
      report.messages.push_back(st.message);
  };

  for (int c = 0; c < r.componentCount; ++c) {
    const std::string* paths[3] = {&names.amplitude[c], &names.frequency[c], &names.width[c]};
    for (int k = 0; k < 3; ++k)
      write(*paths[k], r.parameterMaps.data() + (3 * c + k) * count, count, 1, kParameterMapOutputs[k]);
  }
  write(names.sumOfSquares, r.sumOfSquaresMap.data(), count, 1, MapOutput::SumOfSquares);
  // All components' asymmetry maps go into one series, one dynamic per component.
  write(names.asymmetry, r.asymmetryMaps.data(), count * r.componentCount, r.componentCount, MapOutput::Asymmetry);

  // The results file is written last; a failure only adds its message after the maps.
  const Status st = writeResultsFile(names.results, r.resultsTable);
  if (st)
    report.written.push_back(names.results);
  else
    report.messages.push_back(st.message);
  return report;
}

}  // namespace vorn
