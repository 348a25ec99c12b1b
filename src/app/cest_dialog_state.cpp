/*
 * Turns the analysis results into chart series and texts for the CEST window. drawSpectrum
 * replaces every series with the measured spectrum, and drawFit appends the model sum and,
 * optionally, each component. Both only ever raise spectrumMax before updateAxis sets the vertical
 * axis from spectrumMin and spectrumMax. The button and key handlers run the base analysis step
 * first and draw only when it succeeded; otherwise they return its failure unchanged.
 * showStoredFit draws a stored pixel fit by temporarily swapping in that pixel's extremes,
 * component count and point count, then restores them.
 */
#include "app/cest_dialog_state.h"

#include <algorithm>

#include "cest/lorentz_model.h"
#include "cest/protocol.h"

namespace vorn {

namespace {

double axisBottom(double min) { return min < 0.0 ? min - 0.1 : 0.0; }

// A line and a points series over the same points.
void addCurve(ChartPicture& chart, const std::vector<std::pair<double, double>>& points, const std::string& name,
              int lineWidth, int pointSize) {
  // Each curve becomes two series over the same points: a named, smoothed line that the legend
  // shows, followed by unnamed dots.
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

// While a stored spectrum is being drawn, storedPoints_ is 0 or more and sets the count; otherwise
// the analysis' own spectrum count is used.
int CestDialogState::drawnPointCount() const { return storedPoints_ >= 0 ? storedPoints_ : spectrumPointCount(); }

void CestDialogState::drawSpectrum() {
  chart.series.clear();
  chart.axisLabel = kSignalAxisLabel;
  chart.title = switchView == 1 ? kTitleNormalised : kTitleInverted;
  const int n = drawnPointCount();
  std::vector<std::pair<double, double>> points;
  points.reserve(n);
  for (int j = 0; j < n; ++j) {
    // With switchView 1 each value is drawn as 1 minus it, so 0.2 is drawn as 0.8; spectrumMax is
    // raised here but never lowered.
    const double y = switchView == 1 ? 1.0 - spectrumValues[j] : spectrumValues[j];
    spectrumMax = std::max(spectrumMax, y);
    points.emplace_back(spectrumOffsets[j], y);
  }
  addCurve(chart, points, "Z-spectrum", 4, 8);
  updateAxis();
}

void CestDialogState::updateAxis() {
  chart.axisMin = axisBottom(spectrumMin);
  chart.axisMax = spectrumMax + 0.1;
}

void CestDialogState::addModelCurves(const double* params, int components, int which, const std::string& name,
                                     int lineWidth, int pointSize) {
  chart.title = switchView == 1 ? kTitleNormalised : kTitleInverted;
  const int n = drawnPointCount();
  std::vector<std::pair<double, double>> points;
  points.reserve(n);
  for (int i = 0; i < n; ++i) {
    const double x = spectrumOffsets[i];
    // A negative `which` draws the sum of all `components`; any other value draws component
    // `which` alone.
    const double m = which < 0 ? lorentzModel(params, components, x) : lorentzComponent(params, which, x);
    const double y = switchView == 1 ? 1.0 - m : m;
    spectrumMax = std::max(spectrumMax, y);
    points.emplace_back(x, y);
  }
  addCurve(chart, points, name, lineWidth, pointSize);
}

void CestDialogState::drawFit(const double* params) {
  // Clamping keeps a count above kMaxComponents, which the field may still hold, from indexing
  // past the component names and parameters.
  const int c = std::clamp(componentCount, 0, kMaxComponents);
  addModelCurves(params, c, -1, "fit", 2, 5);
  if (showComponents)
    for (int k = 0; k < c; ++k) addModelCurves(params, c, k, componentName[k], 2, 5);
  updateAxis();
}

Status CestDialogState::correctFrequency() {
  // On failure the chart keeps the curves it had.
  if (Status st = correctSpectrumOffsets(); !st) return st;
  drawSpectrum();
  return Status::success();
}

Status CestDialogState::doFit() {
  Expected<SpectrumFit> fit = fitSpectrum();
  if (!fit) return fit.status();
  // The corrected spectrum replaces the chart; without a correction the curves join it.
  if (frequencyCorrection) drawSpectrum();
  // The results text uses the fit's own component count, while drawFit draws with the analysis'
  // clamped componentCount.
  fitSummary = fitSummaryText(fit->sumOfSquares);
  resultsText = fitResultText(*this, fit->params.data(), fit->componentCount);
  drawFit(fit->params.data());
  return Status::success();
}

Status CestDialogState::keyZ(const Series* activeSeries) {
  // The null check is needed because, with no analysed series and no active one, both pointers
  // would be null and compare equal.
  if (activeSeries != cestDocument || !activeSeries) return Status::failure(kWrongDocument);
  if (Status st = computeZSpectrum(); !st) return st;
  drawSpectrum();
  return Status::success();
}

Status CestDialogState::keyY(const Series* activeSeries) {
  if (activeSeries != cestDocument || !activeSeries) return Status::failure(kWrongDocument);
  return showStoredFit(activeSeries);
}

Status CestDialogState::loadResults(const std::string& path, const Series& activeSeries) {
  if (Status st = readResults(path, activeSeries); !st) return st;
  // Online mode is set to 1 only when it was 0; any other non-zero value stays.
  if (!onlineMode) onlineMode = 1;
  return Status::success();
}

Status CestDialogState::showStoredFit(const Series* activeSeries) {
  Expected<StoredFit> stored = takeStoredFit(activeSeries);
  if (!stored) return stored.status();
  const double* params = stored->params.data();
  const int c = stored->componentCount;
  // The stored spectrum and its fit, with the axis from this pixel's values.
  const double keptMax = spectrumMax;
  const double keptMin = spectrumMin;
  const int keptCount = componentCount;
  spectrumMax = stored->maximum;
  spectrumMin = stored->minimum;
  componentCount = c;
  storedPoints_ = stored->pointCount;
  drawSpectrum();
  fitSummary = fitSummaryText(stored->sumOfSquares);
  drawFit(params);
  // Reset to -1 right after drawing, so later spectra use the analysis' own point count again.
  storedPoints_ = -1;
  resultsText = fitResultText(*this, params, c);
  componentCount = keptCount;
  spectrumMax = keptMax;
  spectrumMin = keptMin;
  return Status::success();
}

void CestDialogState::useSeriesProtocol(const std::string& seriesPath) {
  // On failure the protocol is dropped and the message is kept both in protocolFailure and in the
  // line under the chart; on success the failure is cleared.
  Expected<std::shared_ptr<const CestProtocol>> found = windowProtocol(seriesPath, dynamicCount, rangeStart, rangeEnd);
  if (!found) {
    protocol.reset();
    protocolFailure = found.message();
    protocolText = "protocol: " + found.message();
    return;
  }
  protocol = found.value();
  protocolFailure.clear();
  protocolText = protocolLine(protocol.get(), rangeStart, rangeEnd);
}

void CestDialogState::closeDialog() { releaseSpectrumAndResults(); }

}  // namespace vorn
