#pragma once
// The CEST analysis as the "CEST analysis" window shows it: the analysis proper
// (CestAnalysis) with the window's own fields on top (the chart, the check boxes for the
// view, the components shown, online mode and the maps to open after a run, the texts
// shown, the analysed series and the cell being edited) and the operations of its buttons
// and keys, which run the analysis and then draw and describe the result. Toolkit-free:
// the window (src/desktop/cest) shows `chart`, `fitSummary` and `resultsText`; the view
// owns one for its whole life and feeds it its region and pointer signals. vorn-cli
// works on the analysis proper alone.

#include <string>
#include <utility>
#include <vector>

#include "cest/cest_analysis.h"

namespace vorn {

inline constexpr char kWrongDocument[] = "You are working in wrong document! Please use CEST raw data!\n Abort...";
inline constexpr char kStartValuesQuestion[] = "Have the correct start values been loaded?";
inline constexpr char kSelectRoi[] = "Select ROI within slice \ncorresponding to first time point!";
inline constexpr char kTakeFirstTimePoint[] = "Take slice corresponding to first time point!";
inline constexpr char kSignalAxisLabel[] = "Signal [a.u.]";
inline constexpr char kTitleNormalised[] = "Z-spectrum  -  I/I0";
inline constexpr char kTitleInverted[] = "Z-spectrum  -  1-I/I0";

// One series of the chart.
struct ChartSeries {
  enum class Kind { Line, Points };
  Kind kind = Kind::Line;
  std::string name;  // legend name of a line; empty for points
  int size = 0;      // line width, or the circle diameter of points, in pixels
  bool smoothed = false;
  std::vector<std::pair<double, double>> points;
};

// What the chart shows: its title, its series in creation order and the vertical axis.
struct ChartPicture {
  std::string title = kTitleInverted;
  std::vector<ChartSeries> series;
  double axisMin = 0.0;
  double axisMax = 1.0;
  std::string axisLabel = kSignalAxisLabel;
};

class CestDialogState : public CestAnalysis {
 public:
  const Series* cestDocument = nullptr;  // the series the window analyses

  // Window fields (the analysis' settings come from the base).
  std::string fitSummary;
  int showComponents = 0;
  int onlineMode = 0;
  int switchView = 1;
  int reloadAmplitude = 1;
  int reloadFrequency = 0;
  int reloadWidth = 0;
  int reloadSumOfSquares = 1;
  std::string statusText;
  int editRow = 0;
  int editColumn = 0;
  std::string resultsText;  // the "Results:" box
  std::string protocolText;  // the line under the chart: which protocol the spectrum uses

  // The protocol of the series at `seriesPath` for the current frequency range
  // (windowProtocol): a protocol file beside the series, fitted over the range, or the
  // even grid. A file that cannot be used is named in protocolText and refuses spectra.
  void useSeriesProtocol(const std::string& seriesPath);
  ChartPicture chart;

  // The measured spectrum as chart series (replacing every series).
  void drawSpectrum();
  // The model for `params` at the measured offsets, added to the chart: the sum and, if
  // showComponents is set, every component.
  void drawFit(const double* params);

  // "Do fit": the analysis' fit (spectrum rebuilt, offsets corrected if set), then the
  // corrected spectrum redrawn, the texts of the fit and its curves.
  Status doFit();
  // "Ferq. corr.": the offsets corrected and the spectrum redrawn.
  Status correctFrequency();

  // The Z and Y keys: refused in another series than the analysed one.
  Status keyZ(const Series* activeSeries);
  Status keyY(const Series* activeSeries);

  // "Load results": the file read (readResults) and online mode switched on.
  Status loadResults(const std::string& path, const Series& activeSeries);
  // The stored fit of onlinePixel: spectrum, curves, sum of squares and result text.
  Status showStoredFit(const Series* activeSeries);

  // Closing the window: the spectrum buffers are zeroed and a loaded table released.
  void closeDialog();

 private:
  int drawnPointCount() const;
  void addModelCurves(const double* params, int components, int which, const std::string& name, int lineWidth,
                      int pointSize);
  void updateAxis();
  int storedPoints_ = -1;  // points of the stored spectrum being drawn, or -1
};

}  // namespace vorn
