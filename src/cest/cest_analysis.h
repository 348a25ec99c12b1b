#pragma once
// The CEST analysis of one view: the spectrum and its source, the fields the dialog
// edits, the component table and the worker buffers, and the operations the dialog calls.
// Everything here is toolkit-free: operations return the message to show (a failed
// Status) and leave what the dialog displays in fields (`chart`, `fitSummary`,
// `resultsText`).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cest/cest_maps.h"
#include "cest/components.h"
#include "cest/results_file.h"
#include "numerics/nl2sol.h"
#include "series/result.h"
#include "series/series.h"
#include "viewer/roi.h"

namespace vorn {

// `spectrumMax` while no spectrum exists.
inline constexpr double kNoSpectrum = -100000000.0;

inline constexpr char kNoDataSelected[] = "No data selected! Abort...";
inline constexpr char kWrongDocument[] = "You are working in wrong document! Please use CEST raw data!\n Abort...";
inline constexpr char kResultsNotLoaded[] = "Results file not loaded!\nAbort...";
inline constexpr char kBadPixelPlacement[] = "Can't get correct pixel placement.\nAbort...";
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
  std::string name;   // legend name of a line; empty for points
  int size = 0;       // line width, or the circle diameter of points, in pixels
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

class CestAnalysis : public ComponentSettings {
 public:
  // Spectrum and its source.
  int dynamicCount = 0;                     // D of the series
  std::array<int32_t, kMaxDynamics> roiSignal{};
  double spectrumMax = kNoSpectrum;
  double spectrumMin = 0.0;
  int roiWanted = 0;
  int64_t onlinePixel = 0;
  const Series* cestDocument = nullptr;     // the series the analysis works on
  // This analysis' spectrum: x_j of dynamic j+1 and y_j = 1 - S(j+1)/S0. The fits of the
  // dialog read it through the solver's context; map runs use spectra of their own.
  std::array<double, kMaxDynamics> spectrumOffsets{};
  std::array<double, kMaxDynamics> spectrumValues{};

  // Dialog fields (componentCount, rangeStart, rangeEnd and the table come from the base).
  std::string fitSummary;
  int showComponents = 0;
  int pyramidSteps = 5;
  double pyramidTolerance = 0.1;
  int onlineMode = 0;
  int switchView = 1;
  int frequencyCorrection = 1;
  // Start of the frequency correction's six-line fit: 0 the fixed start, 1 also from the
  // spectrum's minimum (B0Start::Minimum). Opt-in; a check box of the dialog may set it.
  int b0StartAtMinimum = 0;
  int reloadAmplitude = 1;
  int reloadFrequency = 0;
  int reloadWidth = 0;
  int reloadSumOfSquares = 1;
  std::string statusText;
  int editRow = 0;
  int editColumn = 0;
  std::string resultsText;  // the "Results:" box
  ChartPicture chart;

  // The acquisition protocol (offset list, M0 images, fit range): null for the even
  // grid of rangeStart ... rangeEnd with S0 in dynamic 0. Map runs also take the B0 map
  // and the M0 mask fraction from here.
  std::shared_ptr<const CestProtocol> protocol;
  std::shared_ptr<const std::vector<double>> b0Map;
  double maskS0Fraction = 0.0;
  // Points of the current spectrum: the protocol's fitted points, or D - 1.
  int spectrumPointCount() const;

  // A loaded results file, kept apart from the buffers of a run so that a run never
  // releases or overwrites a table the Y key reads.
  ResultsTable resultsTable;
  bool resultsTableOwned = false;
  bool resultsLoaded = false;
  // The buffers of the last finished map or pyramid run.
  std::optional<MapRunResult> mapRun;

  bool hasSpectrum() const { return spectrumMax != kNoSpectrum; }

  // Opening the analysis on a view showing `series`: D copied, region wanted.
  void open(const Series& series);

  // Region feed (regionSpectrum of the viewer): element k of the signal belongs to
  // dynamic k; at most D elements are taken, missing ones are 0.
  void setRoiSignal(const std::vector<int32_t>& signal);
  // Live-pixel feed (livePixelSpectrum of the viewer): over a reference image the pixel's
  // global index becomes onlinePixel; the D signal values are taken either way (all 0
  // off a reference image).
  void setLivePixel(const LivePixelSpectrum& live);
  void clearSignal();

  // Z-spectrum from roiSignal, rangeStart, rangeEnd and D. Refuses D < 3 (the offset step
  // divides by D - 2) and D > 2000.
  Status computeZSpectrum();
  // The measured spectrum as chart series (replacing every series).
  void drawSpectrum();
  // The model for `params` at the measured offsets, added to the chart: the sum and, if
  // showComponents is set, every component.
  void drawFit(const double* params);

  // "Load comp." and "Save comp." on a chosen path (an empty path is a cancelled
  // dialog): "No file selected!" / "Saving aborted!" when nothing was read or written.
  Status readComponents(const std::string& path);
  Status writeComponents(const std::string& path) const;

  // "Do fit": rebuild the spectrum, correct the frequency axis if set, fit the table,
  // report. Fails with "No data selected! Abort..." when there is no spectrum.
  Status doFit();
  // "Ferq. corr.": shifts the current offsets so that the main line lies at 0 ppm.
  Status correctFrequency();

  // The Z and Y keys: refused in another series than the analysis'.
  Status keyZ(const Series* activeSeries);
  Status keyY(const Series* activeSeries);

  // Reads a results file for the series (whose N, S, D it must match); on success the
  // table and count are replaced, resultsLoaded is set, and online mode switched on.
  Status loadResults(const std::string& path, const Series& activeSeries);
  // The stored fit of onlinePixel: spectrum, curves, sum of squares and result text.
  Status showStoredFit(const Series* activeSeries);

  // Closing the dialog: the spectrum buffers are zeroed and a loaded table released.
  void closeDialog();

  // Map runs on `series` with a copy of the current settings; the buffers are kept in
  // mapRun. Safe to call on a worker thread while nothing else changes this object.
  // `control` carries the progress counter and the stop token of the run.
  Status createMaps(const Series& series, int threads = 0, const PixelRunControl& control = {});
  Status createPyramidMaps(const Series& series, int threads = 0, const PixelRunControl& control = {});
  // The options of a run with the current settings.
  MapRunOptions mapRunOptions(int threads, const PixelRunControl& control) const;

 private:
  void addModelCurves(const double* params, int components, int which, const std::string& name, int lineWidth,
                      int pointSize);
  void updateAxis();
  nl2sol::Workspace workspace_;
  int storedPoints_ = -1;  // points of the stored spectrum being drawn, or -1
};

}  // namespace vorn
