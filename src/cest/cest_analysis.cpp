#include "cest/cest_analysis.h"

#include <algorithm>
#include <cmath>

#include "cest/frequency_correction.h"
#include "cest/lorentz_model.h"

namespace vorn {

void CestAnalysis::open(const Series& series) {
  dynamicCount = series.dynamicCount;
  roiWanted = 1;
}

void CestAnalysis::setRoiSignal(const std::vector<int32_t>& signal) {
  const int d = std::clamp(dynamicCount, 0, kMaxDynamics);
  for (int k = 0; k < d; ++k) roiSignal[k] = k < int(signal.size()) ? signal[k] : 0;
}

void CestAnalysis::setLivePixel(const LivePixelSpectrum& live) {
  if (live.valid) onlinePixel = live.pixelIndex;
  setRoiSignal(live.signal);
}

void CestAnalysis::clearSignal() { roiSignal.fill(0); }

int CestAnalysis::spectrumPointCount() const {
  if (storedPoints_ >= 0) return storedPoints_;
  if (protocol && protocol->dynamicCount == dynamicCount) return protocol->pointCount();
  return std::clamp(dynamicCount - 1, 0, kMaxDynamics);
}

Status CestAnalysis::computeZSpectrum() {
  const int d = dynamicCount;
  if (d < 3) return Status::failure(kTooFewDynamics);
  if (d > kMaxDynamics) return Status::failure(kTooManyDynamics);
  if (protocol) {
    if (protocol->dynamicCount != d) return Status::failure(kNoCestSeries);
    // The listed offsets and 1 - S/M0 with the protocol's M0; a zero M0 keeps the
    // previous values, as a zero S0 does.
    const int n = protocol->pointCount();
    std::array<double, kMaxDynamics> offsets{}, values{};
    const auto signal = [this](int32_t k) { return roiSignal[std::size_t(k)]; };
    if (protocol->normalise(signal, offsets.data(), values.data()))
      std::copy(values.begin(), values.begin() + n, spectrumValues.begin());
    std::copy(protocol->pointOffsets.begin(), protocol->pointOffsets.end(), spectrumOffsets.begin());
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
  const int32_t s0 = roiSignal[0];
  for (int k = 1; k < d; ++k) {
    if (s0 != 0) spectrumValues[k - 1] = 1.0 - double(roiSignal[k]) / double(s0);
    max = std::max(max, spectrumValues[k - 1]);
    min = std::min(min, spectrumValues[k - 1]);
  }
  spectrumMax = max;
  spectrumMin = min;
  const double step = (rangeEnd - rangeStart) / (d - 2);
  double x = rangeStart - step;
  for (int j = 0; j < d; ++j) {
    x += step;
    spectrumOffsets[j] = x;
  }
  return Status::success();
}

namespace {

double axisBottom(double min) { return min < 0.0 ? min - 0.1 : 0.0; }

// A line and a points series over the same points.
void addCurve(ChartPicture& chart, const std::vector<std::pair<double, double>>& points, const std::string& name,
              int lineWidth, int pointSize) {
  ChartSeries line;
  line.kind = ChartSeries::Kind::Line;
  line.name = name;
  line.size = lineWidth;
  line.smoothed = true;
  line.points = points;
  ChartSeries dots;
  dots.kind = ChartSeries::Kind::Points;
  dots.size = pointSize;
  dots.points = points;
  chart.series.push_back(std::move(line));
  chart.series.push_back(std::move(dots));
}

}  // namespace

void CestAnalysis::drawSpectrum() {
  chart.series.clear();
  chart.axisLabel = kSignalAxisLabel;
  chart.title = switchView == 1 ? kTitleNormalised : kTitleInverted;
  const int n = spectrumPointCount();
  std::vector<std::pair<double, double>> points;
  points.reserve(n);
  for (int j = 0; j < n; ++j) {
    const double y = switchView == 1 ? 1.0 - spectrumValues[j] : spectrumValues[j];
    spectrumMax = std::max(spectrumMax, y);
    points.emplace_back(spectrumOffsets[j], y);
  }
  addCurve(chart, points, "Z-spectrum", 4, 8);
  updateAxis();
}

void CestAnalysis::updateAxis() {
  chart.axisMin = axisBottom(spectrumMin);
  chart.axisMax = spectrumMax + 0.1;
}

void CestAnalysis::addModelCurves(const double* params, int components, int which, const std::string& name,
                                  int lineWidth, int pointSize) {
  chart.title = switchView == 1 ? kTitleNormalised : kTitleInverted;
  const int n = spectrumPointCount();
  std::vector<std::pair<double, double>> points;
  points.reserve(n);
  for (int i = 0; i < n; ++i) {
    const double x = spectrumOffsets[i];
    const double m = which < 0 ? lorentzModel(params, components, x) : lorentzComponent(params, which, x);
    const double y = switchView == 1 ? 1.0 - m : m;
    spectrumMax = std::max(spectrumMax, y);
    points.emplace_back(x, y);
  }
  addCurve(chart, points, name, lineWidth, pointSize);
}

void CestAnalysis::drawFit(const double* params) {
  const int c = std::clamp(componentCount, 0, kMaxComponents);
  addModelCurves(params, c, -1, "fit", 2, 5);
  if (showComponents)
    for (int k = 0; k < c; ++k) addModelCurves(params, c, k, componentName[k], 2, 5);
  updateAxis();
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

Status CestAnalysis::correctFrequency() {
  if (!hasSpectrum()) return Status::failure(kNoDataSelected);
  if (dynamicCount < 3) return Status::failure(kTooFewDynamics);
  if (dynamicCount > kMaxDynamics) return Status::failure(kTooManyDynamics);
  correctSpectrumFrequency(spectrumOffsets.data(), spectrumValues.data(), spectrumPointCount(), kDialogMainLineBound,
                           workspace_, b0StartAtMinimum ? B0Start::Minimum : B0Start::Fixed);
  drawSpectrum();
  return Status::success();
}

Status CestAnalysis::doFit() {
  if (!hasSpectrum()) return Status::failure(kNoDataSelected);
  if (componentCount < 1 || componentCount > kMaxComponents) return Status::failure(kBadComponentCount);
  if (Status st = computeZSpectrum(); !st) return st;
  if (frequencyCorrection)
    if (Status st = correctFrequency(); !st) return st;
  const int c = componentCount;
  double x[3 * kMaxComponents];
  double b[6 * kMaxComponents];
  startingPoint(c, x);
  bounds(c, b);
  const SpectrumView spectrum{spectrumOffsets.data(), spectrumValues.data(), spectrumPointCount()};
  fitLorentzians(spectrum, c, x, b, workspace_, defaultFitOptions());
  fitSummary = fitSummaryText(lorentzSumOfSquares(spectrum, x, c));
  takeFitted(c, x);
  resultsText = fitResultText(*this, x, c);
  drawFit(x);
  return Status::success();
}

Status CestAnalysis::keyZ(const Series* activeSeries) {
  if (activeSeries != cestDocument || !activeSeries) return Status::failure(kWrongDocument);
  if (Status st = computeZSpectrum(); !st) return st;
  drawSpectrum();
  return Status::success();
}

Status CestAnalysis::keyY(const Series* activeSeries) {
  if (activeSeries != cestDocument || !activeSeries) return Status::failure(kWrongDocument);
  return showStoredFit(activeSeries);
}

Status CestAnalysis::loadResults(const std::string& path, const Series& activeSeries) {
  Expected<ResultsTable> read =
      readResultsFile(path, activeSeries.matrixSize, activeSeries.sliceCount, activeSeries.dynamicCount);
  if (!read) return read.status();
  resultsTable = std::move(read.value());
  componentCount = resultsTable.componentCount;
  resultsTableOwned = true;
  resultsLoaded = true;
  if (!onlineMode) onlineMode = 1;
  return Status::success();
}

Status CestAnalysis::showStoredFit(const Series* activeSeries) {
  if (!resultsLoaded) return Status::failure(kResultsNotLoaded);
  const int64_t n = activeSeries ? activeSeries->matrixSize : 0;
  const int d = dynamicCount;
  const int64_t area = n * n;
  if (area * (d - 1) == 0) return Status::failure(kBadPixelPlacement);
  if (d > kMaxDynamics) return Status::failure(kTooManyDynamics);
  // The table must belong to this geometry and the pixel to the table.
  if (d < 2 || resultsTable.matrixSize != n || resultsTable.dynamicCount != d || onlinePixel < 0)
    return Status::failure(kBadPixelPlacement);
  const int64_t image = onlinePixel / area;
  const int64_t position = onlinePixel % area;
  const int64_t w = (image / d) * area + position;
  if (w >= resultsTable.rowCount()) return Status::failure(kBadPixelPlacement);

  const int c = resultsTable.componentCount;
  const int rowPoints = d - 1;
  const double* row = resultsTable.row(w);
  // A run with an offset list stores its points first and NaN after them.
  int points = rowPoints;
  while (points > 0 && std::isnan(row[points - 1]) && std::isnan(row[rowPoints + points - 1])) --points;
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

  // The stored spectrum and its fit, with the axis from this pixel's values.
  const double keptMax = spectrumMax;
  const double keptMin = spectrumMin;
  const int keptCount = componentCount;
  spectrumMax = max;
  spectrumMin = min;
  componentCount = c;
  storedPoints_ = points;
  drawSpectrum();
  const SpectrumView spectrum{spectrumOffsets.data(), spectrumValues.data(), points};
  fitSummary = fitSummaryText(lorentzSumOfSquares(spectrum, params, c));
  drawFit(params);
  storedPoints_ = -1;
  resultsText = fitResultText(*this, params, c);
  componentCount = keptCount;
  spectrumMax = keptMax;
  spectrumMin = keptMin;
  return Status::success();
}

void CestAnalysis::closeDialog() {
  spectrumOffsets.fill(0.0);
  spectrumValues.fill(0.0);
  if (resultsTableOwned) {
    resultsTable = ResultsTable();
    resultsTableOwned = false;
    // The Y key must not read a released table: it asks for a new load instead.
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
  return options;
}

Status CestAnalysis::createMaps(const Series& series, int threads, const PixelRunControl& control) {
  Expected<MapRunResult> run = runParameterMaps(series, *this, mapRunOptions(threads, control));
  if (!run) return run.status();
  mapRun = std::move(run.value());
  return Status::success();
}

Status CestAnalysis::createPyramidMaps(const Series& series, int threads, const PixelRunControl& control) {
  Expected<MapRunResult> run =
      runPyramidMaps(series, *this, pyramidSteps, pyramidTolerance, mapRunOptions(threads, control));
  if (!run) return run.status();
  mapRun = std::move(run.value());
  return Status::success();
}

}  // namespace vorn
