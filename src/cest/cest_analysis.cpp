/*
 * Implements CestAnalysis. The region or live-pixel signal lands in roiSignal, and
 * computeZSpectrum turns it into offsets and 1 - S/S0 values. Those come from the protocol when
 * one is set; otherwise they use an even grid from rangeStart to rangeEnd with S0 in dynamic 0.
 * fitSpectrum rebuilds that spectrum, optionally frequency-corrects it and fits it with the
 * component table. A results file is loaded into resultsTable and read back one pixel at a time by
 * takeStoredFit. Map runs copy the current settings into MapRunSettings for runMaps, and
 * writeRunOutputs writes a finished run.
 */
#include "cest/cest_analysis.h"

#include <algorithm>
#include <cmath>

#include "cest/cest_nifti_maps.h"
#include "cest/frequency_correction.h"
#include "cest/lorentz_model.h"

namespace vorn {

void CestAnalysis::open(const Series& series) {
  dynamicCount = series.dynamicCount;
  roiWanted = 1;
}

void CestAnalysis::setRoiSignal(const std::vector<int32_t>& signal) {
  // The clamp keeps a D above kMaxDynamics from writing past roiSignal; a negative D copies
  // nothing.
  const int d = std::clamp(dynamicCount, 0, kMaxDynamics);
  for (int k = 0; k < d; ++k) roiSignal[k] = k < int(signal.size()) ? signal[k] : 0;
}

void CestAnalysis::setLivePixel(const LivePixelSpectrum& live) {
  // onlinePixel keeps the last valid pixel, while even an invalid live pixel still replaces the
  // signal.
  if (live.valid) onlinePixel = live.pixelIndex;
  setRoiSignal(live.signal);
}

void CestAnalysis::clearSignal() { roiSignal.fill(0); }

int CestAnalysis::spectrumPointCount() const {
  // The protocol's point count is used only when the protocol was made for this D. Otherwise there
  // are D - 1 even-grid points, clamped to 0..kMaxDynamics, so a D of 1 gives 0.
  if (protocol && protocol->dynamicCount == dynamicCount) return protocol->pointCount();
  return std::clamp(dynamicCount - 1, 0, kMaxDynamics);
}

Status CestAnalysis::computeZSpectrum() {
  const int d = dynamicCount;
  if (d < 3) return Status::failure(kTooFewDynamics);
  if (d > kMaxDynamics) return Status::failure(kTooManyDynamics);
  if (!protocolFailure.empty()) return Status::failure(protocolFailure);
  if (protocol) {
    if (protocol->dynamicCount != d) return Status::failure(kNoCestSeries);
    // The listed offsets and 1 - S/M0 with the protocol's M0; a zero M0 keeps the
    // previous values, as a zero S0 does.
    const int n = protocol->pointCount();
    // Scratch for normalise; only its values are kept, and the offsets are taken from
    // protocol->pointOffsets below.
    std::array<double, kMaxDynamics> offsets{}, values{};
    const auto signal = [this](int32_t k) { return roiSignal[std::size_t(k)]; };
    // When normalise fails, spectrumValues keep their previous contents, yet the offsets below are
    // still replaced.
    if (protocol->normalise(signal, offsets.data(), values.data()))
      std::copy(values.begin(), values.begin() + n, spectrumValues.begin());
    std::copy(protocol->pointOffsets.begin(), protocol->pointOffsets.end(), spectrumOffsets.begin());
    // This start equals kNoSpectrum, so with n of 0 spectrumMax stays kNoSpectrum and hasSpectrum
    // stays false.
    double max = -100000000.0;
    double min = 100000000.0;
    for (int i = 0; i < n; ++i) {
      max = std::max(max, spectrumValues[i]);
      min = std::min(min, spectrumValues[i]);
    }
    spectrumMax = max;
    spectrumMin = min;
    return Status::success();
  }
  double max = -100000000.0;
  double min = 100000000.0;
  // On the even grid, dynamic k gives point k-1. With an S0 of 0 the old values stay, but they
  // still enter min and max.
  const int32_t s0 = roiSignal[0];
  for (int k = 1; k < d; ++k) {
    if (s0 != 0) spectrumValues[k - 1] = 1.0 - double(roiSignal[k]) / double(s0);
    max = std::max(max, spectrumValues[k - 1]);
    min = std::min(min, spectrumValues[k - 1]);
  }
  spectrumMax = max;
  spectrumMin = min;
  // Point D-2 lands exactly on rangeEnd. For example, -5..5 with D 12 gives step 1 and offsets -5
  // ... 6; the extra D-th offset lies one step beyond and is not among the D - 1 spectrum points.
  const double step = (rangeEnd - rangeStart) / (d - 2);
  // Starts one step low because the loop adds the step before storing, which puts offset 0 at
  // rangeStart.
  double x = rangeStart - step;
  for (int j = 0; j < d; ++j) {
    x += step;
    spectrumOffsets[j] = x;
  }
  return Status::success();
}

Status CestAnalysis::readComponents(const std::string& path) {
  if (path.empty() || !readComponentsFile(path, *this)) return Status::failure(kNoFileSelected);
  // The count handling of the dialog: a count above 20 becomes 1.
  if (componentCount > kMaxComponents) componentCount = 1;
  return Status::success();
}

Status CestAnalysis::writeComponents(const std::string& path) const {
  if (path.empty() || !writeComponentsFile(path, *this)) return Status::failure(kSavingAborted);
  return Status::success();
}

Status CestAnalysis::correctSpectrumOffsets() {
  if (!hasSpectrum()) return Status::failure(kNoDataSelected);
  if (dynamicCount < 3) return Status::failure(kTooFewDynamics);
  if (dynamicCount > kMaxDynamics) return Status::failure(kTooManyDynamics);
  // Corrects spectrumPointCount points in place, using the analysis' own workspace.
  correctSpectrumFrequency(spectrumOffsets.data(), spectrumValues.data(), spectrumPointCount(), kDialogMainLineBound,
                           workspace_, b0StartAtMinimum ? B0Start::Minimum : B0Start::Fixed);
  return Status::success();
}

Expected<SpectrumFit> CestAnalysis::fitSpectrum() {
  using Result = Expected<SpectrumFit>;
  if (!hasSpectrum()) return Result::failure(kNoDataSelected);
  if (componentCount < 1 || componentCount > kMaxComponents) return Result::failure(kBadComponentCount);
  // The spectrum is always rebuilt from roiSignal first, so a fit never starts from offsets
  // already shifted by an earlier correction.
  if (Status st = computeZSpectrum(); !st) return Result::failure(st.message);
  if (frequencyCorrection)
    if (Status st = correctSpectrumOffsets(); !st) return Result::failure(st.message);
  SpectrumFit fit;
  const int c = componentCount;
  fit.componentCount = c;
  double* x = fit.params.data();
  double b[6 * kMaxComponents];
  // Start and bounds come from the component table; b holds a low and a high bound for each
  // parameter, six per component.
  startingPoint(c, x);
  bounds(c, b);
  const SpectrumView spectrum{spectrumOffsets.data(), spectrumValues.data(), spectrumPointCount()};
  fitLorentzians(spectrum, c, x, b, workspace_, defaultFitOptions());
  fit.sumOfSquares = lorentzSumOfSquares(spectrum, x, c);
  // The fitted values go back into the table, so the next fit starts from them.
  takeFitted(c, x);
  return fit;
}

Status CestAnalysis::readResults(const std::string& path, const Series& activeSeries) {
  Expected<ResultsTable> read =
      readResultsFile(path, activeSeries.matrixSize, activeSeries.sliceCount, activeSeries.dynamicCount);
  if (!read) return read.status();
  // The table and component count are replaced only after a successful read; a failed read leaves
  // the previous table in place.
  resultsTable = std::move(read.value());
  componentCount = resultsTable.componentCount;
  // Marked as owned so that releaseSpectrumAndResults clears it.
  resultsTableOwned = true;
  resultsLoaded = true;
  return Status::success();
}

Expected<StoredFit> CestAnalysis::takeStoredFit(const Series* activeSeries) {
  using Result = Expected<StoredFit>;
  if (!resultsLoaded) return Result::failure(kResultsNotLoaded);
  // A null series gives n of 0, so area is 0 and the next check refuses it.
  const int64_t n = activeSeries ? activeSeries->matrixSize : 0;
  const int d = dynamicCount;
  const int64_t area = n * n;
  if (area * (d - 1) == 0) return Result::failure(kBadPixelPlacement);
  if (d > kMaxDynamics) return Result::failure(kTooManyDynamics);
  // The table must belong to this geometry and the pixel to the table.
  if (d < 2 || resultsTable.matrixSize != n || resultsTable.dynamicCount != d || onlinePixel < 0)
    return Result::failure(kBadPixelPlacement);
  // onlinePixel indexes images of n*n pixels stored as slice*D + dynamic, and image / D is the
  // slice. For example, n 64, D 10 and onlinePixel 50000 give image 12, position 848, slice 1 and
  // w 4944.
  const int64_t image = onlinePixel / area;
  const int64_t position = onlinePixel % area;
  const int64_t w = (image / d) * area + position;
  if (w >= resultsTable.rowCount()) return Result::failure(kBadPixelPlacement);

  StoredFit stored;
  const int c = resultsTable.componentCount;
  const int rowPoints = d - 1;
  // A row holds D-1 offsets, then D-1 values, then 3C parameters.
  const double* row = resultsTable.row(w);
  // A run with an offset list stores its points first and NaN after them.
  int points = rowPoints;
  while (points > 0 && std::isnan(row[points - 1]) && std::isnan(row[rowPoints + points - 1])) --points;
  // With zero points left, the minimum and maximum stay at these start values.
  double min = 1e11;
  double max = -1e11;
  for (int i = 0; i < points; ++i) {
    spectrumOffsets[i] = row[i];
    spectrumValues[i] = row[rowPoints + i];
    min = std::min(min, spectrumValues[i]);
    max = std::max(max, spectrumValues[i]);
  }
  const double* params = row + 2 * rowPoints;
  takeFitted(c, params);
  stored.componentCount = c;
  std::copy(params, params + 3 * c, stored.params.begin());
  stored.pointCount = points;
  stored.minimum = min;
  stored.maximum = max;
  const SpectrumView spectrum{spectrumOffsets.data(), spectrumValues.data(), points};
  // The sum of squares is recomputed over the trimmed points only.
  stored.sumOfSquares = lorentzSumOfSquares(spectrum, params, c);
  return stored;
}

void CestAnalysis::releaseSpectrumAndResults() {
  // spectrumMax is not touched, so hasSpectrum gives the same answer as before.
  spectrumOffsets.fill(0.0);
  spectrumValues.fill(0.0);
  if (resultsTableOwned) {
    resultsTable = ResultsTable();
    resultsTableOwned = false;
    // A stored fit must not read a released table: it asks for a new load instead.
    resultsLoaded = false;
  }
}

MapRunOptions CestAnalysis::mapRunOptions(int threads, const PixelRunControl& control) const {
  MapRunOptions options;
  options.frequencyCorrection = frequencyCorrection != 0;
  options.b0Start = b0StartAtMinimum ? B0Start::Minimum : B0Start::Fixed;
  options.threads = threads;
  options.control = control;
  options.protocol = protocol;
  options.b0Map = b0Map;
  options.maskS0Fraction = maskS0Fraction;
  options.fitMask = fitMask;
  options.acquiredArea = acquiredArea;
  options.b0Spline = b0Spline;
  return options;
}

MapRunSettings CestAnalysis::mapRunSettings(bool pyramid, int threads, const PixelRunControl& control) const {
  MapRunSettings run;
  run.settings = *this;
  run.pyramid = pyramid;
  run.pyramidSteps = pyramidSteps;
  run.pyramidTolerance = pyramidTolerance;
  run.options = mapRunOptions(threads, control);
  return run;
}

Status CestAnalysis::createMaps(const Series& series, int threads, const PixelRunControl& control) {
  Expected<MapRunResult> run = runMaps(series, mapRunSettings(false, threads, control));
  if (!run) return run.status();
  // mapRun is replaced only by a run that succeeded; a stopped or failed run keeps the previous
  // buffers.
  mapRun = std::move(run.value());
  return Status::success();
}

Status CestAnalysis::createPyramidMaps(const Series& series, int threads, const PixelRunControl& control) {
  Expected<MapRunResult> run = runMaps(series, mapRunSettings(true, threads, control));
  if (!run) return run.status();
  mapRun = std::move(run.value());
  return Status::success();
}

MapOutputReport writeRunOutputs(const Series& source, const std::string& sourcePath, const CestAnalysis& analysis,
                                const MapRunResult& result) {
  // Series files and the results file come first, then the NIfTI maps, and both reports are merged
  // in that order. A failure in the first part does not keep the NIfTI maps from being written.
  MapOutputReport written = writeMapOutputs(source, sourcePath, analysis, result);
  if (analysis.niftiMaps) {
    const MapOutputReport more = writeNiftiMaps(source, sourcePath, analysis, result);
    written.written.insert(written.written.end(), more.written.begin(), more.written.end());
    written.messages.insert(written.messages.end(), more.messages.begin(), more.messages.end());
  }
  return written;
}

}  // namespace vorn
