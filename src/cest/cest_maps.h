#pragma once
// Parameter maps of a CEST series: every pixel's Z-spectrum is fitted with the
// multi-Lorentzian model, plainly ("Create maps") or coarse to fine ("Pyramid maps"),
// and the fits become map series and a results file beside the source series.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cest/components.h"
#include "cest/frequency_correction.h"
#include "cest/map_outputs.h"
#include "cest/offset_list.h"
#include "cest/parallel_pixels.h"
#include "cest/results_file.h"
#include "cest/smoothing_spline.h"
#include "series/result.h"
#include "series/series.h"

namespace vorn {

inline constexpr int kMaxDynamics = 2000;

// Messages of refused runs.
inline constexpr char kNoCestSeries[] = "No CEST series selected!\nAbort...";
inline constexpr char kTooFewDynamics[] = "CEST analysis needs at least 3 dynamics per slice!\nAbort...";
inline constexpr char kTooManyDynamics[] = "CEST analysis handles at most 2000 dynamics per slice!\nAbort...";
inline constexpr char kBadComponentCount[] = "Please enter an integer between 1 and 20.";
inline constexpr char kTooManyPyramidSteps[] =
    "Too many pyramid steps for this matrix size!\nThe smallest level would have no pixel.\nAbort...";
inline constexpr char kNotEnoughMemory[] = "Not enough memory for the CEST maps!\nAbort...";
inline constexpr char kMapRunStopped[] = "The map run was stopped; nothing was written.";

struct MapRunOptions {
  bool frequencyCorrection = true;
  B0Start b0Start = B0Start::Fixed;  // start of the per-pixel six-line fit
  int threads = 0;  // 0: every core
  // Progress counter, total and stop token shared with the thread that watches the run.
  // The total is set to the pixel fits of all levels; the counter advances once per pixel.
  PixelRunControl control;
  // The acquisition protocol (offset list, M0 images, fit range); null: dynamic 0 is S0
  // and dynamics 1 ... D-1 lie evenly over the settings' range.
  std::shared_ptr<const CestProtocol> protocol;
  // A measured B0 map (ppm, N*N*S values of the source series' pixels): each pixel's
  // offsets are shifted by its value instead of the six-line correction; a pixel whose
  // value is not a number is left out.
  std::shared_ptr<const std::vector<double>> b0Map;
  // Leaves out pixels whose M0 (the mean of their M0 images) is below this fraction of
  // the slice's mean M0; 0 keeps them all.
  double maskS0Fraction = 0.0;
  // The per-pixel shift from the minimum of a smoothing spline through the pixel's Z
  // values on `b0Search` instead of the six-line correction (a B0 map still comes first).
  bool b0Spline = false;
  B0SearchGrid b0Search;
};

// Message of a B0 map that does not cover the series.
inline constexpr char kB0MapSizeMismatch[] = "The B0 map does not match the matrix and slices of the series";

// The worker buffers of a finished run.
struct MapRunResult {
  int32_t matrixSize = 0;  // of the maps (the pyramid's final level size)
  int32_t sliceCount = 0;
  int32_t dynamicCount = 0;
  int32_t componentCount = 0;
  bool pyramid = false;
  // Stored as their map series store them (storedMapValue):
  std::vector<int16_t> parameterMaps;    // 3C blocks of N*N*S, in the order of kParameterMapOutputs
  std::vector<int16_t> sumOfSquaresMap;  // N*N*S: sum of squares
  std::vector<int16_t> asymmetryMaps;    // C blocks of N*N*S: asym(f_c)
  ResultsTable resultsTable;
  int64_t pixelFits = 0;                 // solver runs of the Lorentzian fits, all levels
  // Per pixel of the maps (N*N*S): whether it was fitted, the shift subtracted from its
  // offsets (frequency correction or B0 map, ppm) and the solver's stop code (0 when
  // not fitted). A results row holds the pointCount fitted points first; with a
  // protocol of fewer points than D - 1 the remaining offsets and values are NaN.
  int32_t pointCount = 0;
  std::vector<uint8_t> fitted;
  std::vector<double> b0Shift;
  std::vector<int16_t> stopReason;
};

// Refuses a run without a series, with D < 3 or D > 2000, or a component count outside
// 1 ... 20; the message says why.
Status checkMapRun(const Series* series, int componentCount);

// The plain run: fits every pixel of every slice with the table's starting point and
// bounds (solver defaults). A pixel whose first saturated value or reference value is 0
// is masked: zero parameters, sums of squares, asymmetries and results row.
// A run whose stop token is set stops between pixels and fails with kMapRunStopped.
Expected<MapRunResult> runParameterMaps(const Series& series, const ComponentSettings& settings,
                                        const MapRunOptions& options);

// Level sizes of a pyramid run over `steps` levels: N / 2^(steps-1), then doubling up to N.
// Empty when a level would have size 0 or steps < 1.
std::vector<int32_t> pyramidLevelSizes(int32_t matrixSize, int steps);

// Every image of the series resized to n x n by area interpolation of its 16-bit values.
std::vector<int16_t> downsampleSeries(const Series& series, int32_t n);
// A stack of `images` m x m double maps reduced to n x n by area interpolation.
std::vector<double> downsampleMap(const double* map, int32_t images, int32_t m, int32_t n);
// A stack of `images` m x m double maps resized to n x n by bilinear interpolation.
std::vector<double> upsampleMap(const double* map, int32_t images, int32_t m, int32_t n);

// Per-pixel starting point (3C) and bounds (6C) of a later pyramid level from the
// enlarged fit of the level before: A +- A t, f +- R t / 2, w +- w t; a zero amplitude
// gets 0 ... 0.1 and a zero width 0.1 ... 30.
void pyramidPixelStart(const double* enlarged, int components, double tolerance, double range, double* start,
                       double* bounds);

// The pyramid run: level 0 from the table, later levels from the enlarged fit before
// within narrow bounds, solver limits 500/500. The table itself is left alone.
Expected<MapRunResult> runPyramidMaps(const Series& series, const ComponentSettings& settings, int steps,
                                      double tolerance, const MapRunOptions& options);

// Everything a map run takes besides the series: the component table and range, the kind
// of run and its options.
struct MapRunSettings {
  ComponentSettings settings;
  bool pyramid = false;
  int pyramidSteps = 5;
  double pyramidTolerance = 0.1;
  MapRunOptions options;
};
// The plain or the pyramid run as `run` says.
Expected<MapRunResult> runMaps(const Series& series, const MapRunSettings& run);

// The progress bar of the dialog: its upper end for a plain run, (N*S*N)/1000 in 16
// bits, and for a pyramid run trunc(N*S*N*scale/1000), scale = sum of 1/4^i over the
// levels; the position after `done` pixels is done/1000 in 16 bits; the status text
// "running... %.1f%%".
int16_t mapProgressRange(int32_t matrixSize, int32_t sliceCount);
int16_t pyramidProgressRange(int32_t matrixSize, int32_t sliceCount, int steps);
int16_t progressPosition(int64_t done);
std::string progressStatusText(int16_t position, int16_t upper);

// What the completion wrote and what it could not.
struct MapOutputReport {
  std::vector<std::string> written;   // in writing order
  std::vector<std::string> messages;  // failures to show, in order
};

// Writes the map series (amplitude, frequency, width of every component in order, the
// sum of squares, the asymmetry series) and the results file, named as mapOutputNames
// says. Every map keeps the source's header but: N (the run's), S, D = 1 (C for the
// asymmetry series), first image 0, mosaic 1 x 1, NIH colour table and the window of its
// output (kMapOutputs). A failed file does not stop the others.
MapOutputReport writeMapOutputs(const Series& source, const std::string& sourcePath, const ComponentTable& table,
                                const MapRunResult& result);

}  // namespace vorn
