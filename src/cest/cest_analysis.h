#pragma once
// The CEST analysis proper: the spectrum of a region or pixel and its source, the
// acquisition protocol, the component table, the fit of the spectrum, map runs and a
// loaded results file. Toolkit-free and without anything of a window: operations return
// the message to show (a failed Status) or what they computed. The analysis window adds
// its chart, check boxes, texts and keys on top (CestDialogState, src/app); vorn-cli
// works on this class alone.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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
inline constexpr char kResultsNotLoaded[] = "Results file not loaded!\nAbort...";
inline constexpr char kBadPixelPlacement[] = "Can't get correct pixel placement.\nAbort...";

// A fit of a spectrum: the fitted parameters (amplitude, frequency, width per component)
// and the sum of squares over the fitted points.
struct SpectrumFit {
  int componentCount = 0;
  std::array<double, 3 * kMaxComponents> params{};
  double sumOfSquares = 0.0;
};

// The stored fit of one pixel from a results file: its fit, and the number and value
// range of the stored spectrum's points.
struct StoredFit : SpectrumFit {
  int pointCount = 0;
  double minimum = 0.0;
  double maximum = 0.0;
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
  // This analysis' spectrum: x_j of dynamic j+1 and y_j = 1 - S(j+1)/S0. The fits of the
  // analysis read it through the solver's context; map runs use spectra of their own.
  std::array<double, kMaxDynamics> spectrumOffsets{};
  std::array<double, kMaxDynamics> spectrumValues{};

  // Settings of the fit and of map runs (componentCount, rangeStart, rangeEnd and the
  // table come from the base). 0/1 flags, as the window's check boxes exchange them.
  int frequencyCorrection = 1;
  // Start of the frequency correction's six-line fit: 0 the fixed start, 1 also from the
  // spectrum's minimum (B0Start::Minimum). Opt-in.
  int b0StartAtMinimum = 0;
  int pyramidSteps = 5;
  double pyramidTolerance = 0.1;

  // The acquisition protocol (offset list, M0 images, fit range): null for the even
  // grid of rangeStart ... rangeEnd with S0 in dynamic 0. Map runs also take the B0 map
  // and the M0 mask fraction from here.
  std::shared_ptr<const CestProtocol> protocol;
  std::shared_ptr<const std::vector<double>> b0Map;
  double maskS0Fraction = 0.0;
  std::shared_ptr<const std::vector<uint8_t>> fitMask;  // pixels to fit (null: all)
  AcquiredArea acquiredArea;                            // where the M0 mask's mean is taken
  // Why the series' protocol file cannot be used; while set every spectrum is refused
  // with it instead of falling back to the even grid.
  std::string protocolFailure;
  // Map runs: each pixel's B0 shift from the smoothing spline instead of the six-line
  // correction (a B0 map still comes first), and the maps also as float NIfTI.
  bool b0Spline = false;
  bool niftiMaps = false;
  // Points of the current spectrum: the protocol's fitted points, or D - 1.
  int spectrumPointCount() const;

  // A loaded results file, kept apart from the buffers of a run so that a run never
  // releases or overwrites a table that a stored fit reads.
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

  // Reading and writing the component settings on a chosen path (an empty path is a
  // cancelled dialog): "No file selected!" / "Saving aborted!" when nothing was read or
  // written.
  Status readComponents(const std::string& path);
  Status writeComponents(const std::string& path) const;

  // The frequency correction of the current spectrum: shifts its offsets so that the
  // main line lies at 0 ppm. Fails with "No data selected! Abort..." without a spectrum.
  Status correctSpectrumOffsets();
  // The fit of "Do fit": rebuild the spectrum, correct its offsets if frequencyCorrection
  // is set, fit the table's components and take the fitted values into the table as the
  // next guesses. Fails with "No data selected! Abort..." when there is no spectrum.
  Expected<SpectrumFit> fitSpectrum();

  // Reads a results file for the series (whose N, S, D it must match); on success the
  // table and count are replaced and resultsLoaded is set.
  Status readResults(const std::string& path, const Series& activeSeries);
  // The stored fit of onlinePixel in `activeSeries`: its stored spectrum becomes the
  // first points of the spectrum buffers and its parameters the table's values. The
  // spectrum's range (spectrumMax, spectrumMin) and the component count stay.
  Expected<StoredFit> takeStoredFit(const Series* activeSeries);

  // The spectrum buffers are zeroed and a loaded table released.
  void releaseSpectrumAndResults();

  // Map runs on `series` with a copy of the current settings; the buffers are kept in
  // mapRun. Safe to call on a worker thread while nothing else changes this object.
  // `control` carries the progress counter and the stop token of the run.
  Status createMaps(const Series& series, int threads = 0, const PixelRunControl& control = {});
  Status createPyramidMaps(const Series& series, int threads = 0, const PixelRunControl& control = {});
  // The options of a run with the current settings, and everything a run takes.
  MapRunOptions mapRunOptions(int threads, const PixelRunControl& control) const;
  MapRunSettings mapRunSettings(bool pyramid, int threads, const PixelRunControl& control = {}) const;

 private:
  nl2sol::Workspace workspace_;
};

// The outputs of a finished map run beside the source: the series files and the results
// file, and with `niftiMaps` the float NIfTI maps too, in writing order.
MapOutputReport writeRunOutputs(const Series& source, const std::string& sourcePath, const CestAnalysis& analysis,
                                const MapRunResult& result);

}  // namespace vorn
