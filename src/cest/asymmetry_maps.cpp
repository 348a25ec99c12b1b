/*
 * Computes B0-corrected MTRasym and Z maps of a CEST series, pixel by pixel. runAsymmetryMaps
 * validates the series, protocol, offsets, search grid and optional B0 map. It then allocates
 * NaN-filled result blocks, builds an optional M0 mask and runs a per-pixel job on several
 * threads. Each job takes the pixel's spectrum from the protocol and passes it to
 * correctedSpectrum for the spline fit and shift. It then writes only its own slots of the shared
 * result. asymmetryOutputNames builds the file names that go with the maps.
 */
#include "cest/asymmetry_maps.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "cest/cest_maps.h"
#include "cest/map_outputs.h"
#include "cest/smoothing_spline.h"

namespace vorn {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// One per thread, indexed by the thread number the job receives; its buffers are sized once before
// the run.
struct Scratch {
  SmoothingSpline spline;
  std::vector<double> offsets, values, at, corrected;
};

// Pixels left out by the M0 mask: M0 below `fraction` of the mean M0 of the slice's
// acquired pixels (those with a non-zero M0; the zero padding of a squared matrix is no
// part of the image).
std::vector<uint8_t> m0Mask(const Series& series, const CestProtocol& protocol, double fraction) {
  std::vector<uint8_t> out;
  // A fraction of zero, below zero or NaN returns an empty mask, which the job reads as nothing
  // excluded.
  if (!(fraction > 0.0)) return out;
  const int64_t area = int64_t(series.matrixSize) * series.matrixSize;
  const int64_t d = series.dynamicCount;
  out.assign(std::size_t(area * series.sliceCount), 0);
  std::vector<double> m0(static_cast<std::size_t>(area));
  for (int64_t slice = 0; slice < series.sliceCount; ++slice) {
    double sum = 0.0;
    int64_t acquired = 0;
    for (int64_t position = 0; position < area; ++position) {
      // A slice holds dynamicCount images of area values each, so dynamic k of this position lies
      // k*area further on.
      const int16_t* base = series.pixels.data() + slice * d * area + position;
      m0[std::size_t(position)] = protocol.meanM0([&](int32_t k) { return base[k * area]; });
      if (m0[std::size_t(position)] != 0.0) {
        sum += m0[std::size_t(position)];
        ++acquired;
      }
    }
    // Example: fraction 0.2 and a mean of 500 give a limit of 100. Zero-padding pixels (M0 0) fall
    // below it and are masked too.
    const double limit = acquired > 0 ? fraction * sum / double(acquired) : 0.0;
    for (int64_t position = 0; position < area; ++position)
      out[std::size_t(slice * area + position)] = m0[std::size_t(position)] < limit ? 1 : 0;
  }
  return out;
}

}  // namespace

double correctedSpectrum(const double* offsets, const double* z, int count, AsymmetryB0 source, double givenShift,
                         const B0SearchGrid& search, const double* evaluateAt, int evaluateCount, double* out,
                         SmoothingSpline& spline) {
  double shift = kNaN;
  // If the fit fails, shift stays NaN and every output value is NaN.
  if (spline.fit(offsets, z, count, kB0SplineSmoothing)) {
    switch (source) {
      case AsymmetryB0::Spline:
        shift = spline.gridMinimum(search.from, search.to, search.step);
        break;
      case AsymmetryB0::None:
        shift = 0.0;
        break;
      case AsymmetryB0::Map:
        shift = givenShift;
        break;
    }
  }
  // Example: with shift 0.1 the value at +3.5 ppm is f(3.6), the measured point that belongs to
  // true +3.5.
  for (int i = 0; i < evaluateCount; ++i) out[i] = std::isnan(shift) ? kNaN : spline(evaluateAt[i] + shift);
  return shift;
}

double correctedSpectrum(const double* offsets, const double* z, int count, AsymmetryB0 source, double givenShift,
                         const B0SearchGrid& search, const double* evaluateAt, int evaluateCount, double* out) {
  // A fresh spline per call; runAsymmetryMaps uses the other overload to reuse one spline per
  // thread.
  SmoothingSpline spline;
  return correctedSpectrum(offsets, z, count, source, givenShift, search, evaluateAt, evaluateCount, out, spline);
}

Expected<AsymmetryResult> runAsymmetryMaps(const Series& series, const CestProtocol& protocol,
                                           const AsymmetryOptions& options) {
  using Result = Expected<AsymmetryResult>;
  // Fewer than three dynamics, or fewer pixel values than the header counts, is refused as no CEST
  // series.
  if (series.matrixSize < 1 || series.sliceCount < 1 || series.dynamicCount < 3 ||
      int64_t(series.pixels.size()) < series.valueCount())
    return Result::failure(kNoCestSeries);
  if (protocol.dynamicCount != series.dynamicCount || protocol.pointCount() < 1) return Result::failure(kNoCestSeries);
  if (options.at.empty()) return Result::failure(kAsymmetryNoOffsets);
  const B0SearchGrid& search = options.search;
  // The negated comparisons also refuse NaN bounds or steps. More than a million steps is refused;
  // -1 to +1 in 0.005 steps is 400.
  if (!(search.from < search.to) || !(search.step > 0.0) || (search.to - search.from) / search.step > 1e6)
    return Result::failure(kAsymmetryBadSearch);
  const int64_t area = int64_t(series.matrixSize) * series.matrixSize;
  const int64_t count = area * series.sliceCount;
  const double* b0Map = nullptr;
  if (options.b0 == AsymmetryB0::Map) {
    if (!options.b0Map || int64_t(options.b0Map->size()) != count) return Result::failure(kB0MapSizeMismatch);
    b0Map = options.b0Map->data();
  }

  // A bad_alloc while allocating or running becomes the not-enough-memory failure.
  try {
    AsymmetryResult r;
    r.matrixSize = series.matrixSize;
    r.sliceCount = series.sliceCount;
    r.at = options.at;
    r.pointOffsets = protocol.pointOffsets;
    const int points = protocol.pointCount();
    const int ats = int(options.at.size());
    // Everything starts as left out (evaluated 0, values NaN), so skipped pixels need no writes.
    r.evaluated.assign(std::size_t(count), 0);
    r.b0.assign(std::size_t(count), kNaN);
    // Blocks are offset-major: value i of pixel w sits at i*count + w.
    r.zCorrected.assign(std::size_t(count) * points, kNaNf);
    r.mtrAsym.assign(std::size_t(count) * ats, kNaNf);
    r.zNegative.assign(std::size_t(count) * ats, kNaNf);
    r.zPositive.assign(std::size_t(count) * ats, kNaNf);
    const std::vector<uint8_t> excluded = m0Mask(series, protocol, options.maskS0Fraction);

    // Every pixel evaluates its spline at the saturated offsets, then at -a and +a of each
    // chosen offset.
    std::vector<double> evaluateAt(protocol.pointOffsets);
    // Values at -a follow the points, then values at +a. With 33 points and at {3.5}, index 33 is
    // -3.5 and 34 is +3.5.
    for (double a : options.at) evaluateAt.push_back(-a);
    for (double a : options.at) evaluateAt.push_back(a);
    const int evaluations = int(evaluateAt.size());

    // At least one thread and never more threads than pixels.
    const int threads = std::max(1, int(std::min<int64_t>(pixelThreadCount(options.threads), count)));
    std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
    for (Scratch& s : scratch) {
      s.offsets.resize(std::size_t(points));
      s.values.resize(std::size_t(points));
      s.corrected.resize(std::size_t(evaluations));
    }
    const int64_t d = series.dynamicCount;
    auto pixelJob = [&](int thread, int64_t w) {
      if (!excluded.empty() && excluded[std::size_t(w)]) return;
      const double given = b0Map ? b0Map[w] : 0.0;
      // A NaN map value leaves the pixel out; without a map, given is 0 and only the Map source
      // would use it.
      if (std::isnan(given)) return;
      Scratch& s = scratch[std::size_t(thread)];
      const int16_t* base = series.pixels.data() + (w / area) * d * area + (w % area);
      if (!protocol.spectrum([&](int32_t k) { return base[k * area]; }, s.offsets.data(), s.values.data())) return;
      for (double& v : s.values) v = 1.0 - v;  // the protocol gives 1 - S/M0
      const double shift = correctedSpectrum(s.offsets.data(), s.values.data(), points, options.b0, given, search,
                                             evaluateAt.data(), evaluations, s.corrected.data(), s.spline);
      if (std::isnan(shift)) return;
      // Each pixel writes only index w of each block, so threads share the result without locking.
      r.evaluated[std::size_t(w)] = 1;
      r.b0[std::size_t(w)] = shift;
      for (int i = 0; i < points; ++i) r.zCorrected[std::size_t(i * count + w)] = float(s.corrected[i]);
      for (int j = 0; j < ats; ++j) {
        const double negative = s.corrected[points + j], positive = s.corrected[points + ats + j];
        r.zNegative[std::size_t(j * count + w)] = float(negative);
        r.zPositive[std::size_t(j * count + w)] = float(positive);
        r.mtrAsym[std::size_t(j * count + w)] = float(negative - positive);
      }
    };
    options.control.setTotal(count);
    // A stopped run returns a failure and drops the partial result.
    if (!forEachPixel(count, threads, pixelJob, options.control)) return Result::failure(kAsymmetryRunStopped);
    return r;
  } catch (const std::bad_alloc&) {
    return Result::failure(kNotEnoughMemory);
  }
}

AsymmetryOutputNames asymmetryOutputNames(const std::string& sourcePath, const std::vector<double>& at) {
  AsymmetryOutputNames names;
  for (double a : at) {
    // Each offset gives three names; the Z names use +a and -a.
    names.mtrAsym.push_back(mapOutputPath(sourcePath, MapOutput::MTRasym, offsetNameText(a), kMapNiftiExtension));
    names.zPositive.push_back(mapOutputPath(sourcePath, MapOutput::OffsetZ, offsetNameText(a), kMapNiftiExtension));
    names.zNegative.push_back(mapOutputPath(sourcePath, MapOutput::OffsetZ, offsetNameText(-a), kMapNiftiExtension));
  }
  // Both names are built every time; the caller decides which files to write.
  names.b0Spline = mapOutputPath(sourcePath, MapOutput::B0Spline, {}, kMapNiftiExtension);
  names.zCorrected = mapOutputPath(sourcePath, MapOutput::CorrectedZ, {}, kMapNiftiExtension);
  return names;
}

}  // namespace vorn
