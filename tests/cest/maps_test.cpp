// Parameter maps: masking, scaling and saturation, output files and headers, progress,
// thread-count independence, and the pyramid's levels, bounds and outputs.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>

#include "cest/cest_maps.h"
#include "cest/lorentz_model.h"
#include "cest/sample_series.h"
#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

// A small CEST series: N x N, S slices, D dynamics; pixel (r, c) of every slice holds a
// Lorentzian dip of depth 0.3 + 0.01 r at 0.2 c ppm (offsets -5 ... 5), reference 3000.
Series smallSeries(int32_t n, int32_t s, int32_t d) {
  // Slices are stored slice-major: image slice * d + k. Image 0 of each slice is the reference,
  // and k = 1..d-1 sweep the offsets.
  Series series = test::makeSeries(n, s, d);
  series.pixels.assign(std::size_t(series.valueCount()), 0);
  for (int32_t slice = 0; slice < s; ++slice)
    for (int32_t k = 0; k < d; ++k)
      for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c) {
          const double p[] = {0.3 + 0.01 * r, 0.2 * c, 1.5};
          // Offsets are evenly spaced from -5 (k = 1) to 5 (k = d - 1); with d = 26 the step is 10
          // / 24.
          const double x = -5.0 + 10.0 * (k - 1) / (d - 2);
          // Values are rounded to int16, so the spectra carry rounding noise of up to 0.5 / 3000.
          const double v = k == 0 ? 3000.0 : 3000.0 * (1.0 - lorentzModel(p, 1, x));
          series.image(int64_t(slice) * d + k)[r * n + c] = int16_t(std::lround(v));
        }
  return series;
}

// One component with the frequency bounded to -2 ... 2 ppm, which covers the dips at 0.2 c for c
// up to 5.
ComponentSettings oneFreeComponent(const char* name = "water") {
  ComponentSettings s;
  s.componentCount = 1;
  s.rangeStart = -5.0;
  s.rangeEnd = 5.0;
  s.componentName[0] = name;
  s.amplitude[0] = 0.5;
  s.amplitudeLower[0] = 0.0;
  s.amplitudeUpper[0] = 1.0;
  s.frequency[0] = 0.0;
  s.frequencyLower[0] = -2.0;
  s.frequencyUpper[0] = 2.0;
  s.width[0] = 1.0;
  s.widthLower[0] = 0.3;
  s.widthUpper[0] = 5.0;
  return s;
}

TEST(Maps, RefusedRuns) {
  const ComponentSettings settings = oneFreeComponent();
  MapRunOptions options;
  // Both checks run before any pixel is fitted: no series, then component counts of 0 and 21.
  EXPECT_EQ(checkMapRun(nullptr, 1).message, kNoCestSeries);
  const Series twoDynamics = test::makeSeries(4, 1, 2);
  // Two dynamics are one reference and one offset, which is too few for a run.
  EXPECT_EQ(runParameterMaps(twoDynamics, settings, options).message(), kTooFewDynamics);
  const Series ok = smallSeries(4, 1, 5);
  EXPECT_EQ(checkMapRun(&ok, 0).message, kBadComponentCount);
  EXPECT_EQ(checkMapRun(&ok, 21).message, kBadComponentCount);
  EXPECT_EQ(runPyramidMaps(ok, settings, 4, 0.1, options).message(), kTooManyPyramidSteps);  // 4 >> 3 = 0
  // Three steps on a 4 x 4 matrix leave a smallest level of 4 >> 2 = 1 pixel, which is allowed.
  EXPECT_TRUE(runPyramidMaps(ok, settings, 3, 0.1, options));
}

TEST(Maps, FitsEveryPixelAndMasksZeroReferences) {
  Series series = smallSeries(6, 2, 26);
  // Masked: first saturated value 0, and (sound choice) reference value 0.
  series.image(1)[2 * 6 + 3] = 0;
  // Image 26 is the reference of slice 1, so this masks pixel (4, 1) of slice 1.
  series.image(26 + 0)[4 * 6 + 1] = 0;
  ComponentSettings settings = oneFreeComponent();
  MapRunOptions options;
  options.frequencyCorrection = false;
  const Expected<MapRunResult> run = runParameterMaps(series, settings, options);
  ASSERT_TRUE(run);
  const MapRunResult& r = *run;
  const std::size_t count = 6 * 6 * 2;
  // Component-major: the amplitude map of all 72 pixels, then frequency, then width.
  ASSERT_EQ(r.parameterMaps.size(), 3 * count);
  // The 72 pixels minus the two masked ones.
  EXPECT_EQ(r.pixelFits, int64_t(count) - 2);
  // Pixel (3, 4) of slice 1: depth 0.33 at 0.8 ppm, width 1.5.
  const std::size_t w = 36 + 3 * 6 + 4;
  // Maps are stored times 1000: 0.33 -> 330, 0.8 ppm -> 800, width 1.5 -> 1500.
  EXPECT_NEAR(r.parameterMaps[w], 330, 2);
  EXPECT_NEAR(r.parameterMaps[count + w], 800, 5);
  EXPECT_NEAR(r.parameterMaps[2 * count + w], 1500, 10);
  // A results row holds the 25 offsets, then the 25 spectrum values, then the parameters: row[25 +
  // 12] is offset image 13, and row[50] is the amplitude.
  const double* row = r.resultsTable.row(int64_t(w));
  EXPECT_DOUBLE_EQ(row[0], -5.0);
  EXPECT_NEAR(row[24], 5.0, 1e-12);
  EXPECT_NEAR(row[25 + 12], 1.0 - double(series.image(26 + 13)[3 * 6 + 4]) / 3000.0, 1e-15);
  EXPECT_NEAR(row[50], 0.33, 2e-3);
  // Pixel (2, 3) of slice 0 and pixel (4, 1) of slice 1: all maps and the whole results row are
  // zero, not NaN.
  for (std::size_t masked : {std::size_t(2 * 6 + 3), std::size_t(36 + 4 * 6 + 1)}) {
    for (int b = 0; b < 3; ++b) EXPECT_EQ(r.parameterMaps[b * count + masked], 0);
    EXPECT_EQ(r.sumOfSquaresMap[masked], 0);
    EXPECT_EQ(r.asymmetryMaps[masked], 0);
    const double* m = r.resultsTable.row(int64_t(masked));
    for (int k = 0; k < r.resultsTable.rowLength(); ++k) EXPECT_EQ(m[k], 0.0);
  }
}

TEST(Maps, ScalingSaturationAndSumOfSquares) {
  // Bounds pinned to the start make the fitted values known exactly.
  const Series series = smallSeries(2, 1, 12);
  ComponentSettings s;
  s.componentCount = 2;
  s.rangeStart = -5.0;
  s.rangeEnd = 5.0;
  const double pinned[2][3] = {{40.0, -1.2345, 30.0}, {0.25, 2.5, 0.8}};
  for (int c = 0; c < 2; ++c) {
    s.amplitude[c] = s.amplitudeLower[c] = s.amplitudeUpper[c] = pinned[c][0];
    s.frequency[c] = s.frequencyLower[c] = s.frequencyUpper[c] = pinned[c][1];
    s.width[c] = s.widthLower[c] = s.widthUpper[c] = pinned[c][2];
  }
  MapRunOptions options;
  options.frequencyCorrection = false;
  const Expected<MapRunResult> run = runParameterMaps(series, s, options);
  ASSERT_TRUE(run);
  const std::size_t count = 4;
  // 40 * 1000 = 40000 does not fit in int16, so it is stored as 32767.
  EXPECT_EQ(run->parameterMaps[0 * count + 1], 32767);   // amplitude 40: saturated
  EXPECT_EQ(run->parameterMaps[1 * count + 1], -1234);   // truncated toward zero
  EXPECT_EQ(run->parameterMaps[2 * count + 1], 30000);   // width 30 ppm
  // Index 3 * count is the amplitude of component 2 (0.25 -> 250), and 5 * count its width (0.8 ->
  // 800).
  EXPECT_EQ(run->parameterMaps[3 * count + 1], 250);
  EXPECT_EQ(run->parameterMaps[5 * count + 1], 800);
  const double params[] = {40.0, -1.2345, 30.0, 0.25, 2.5, 0.8};
  const double* row = run->resultsTable.row(1);
  // The view is the 11 offsets followed by the 11 spectrum values of the row; the map stores the
  // sum times 100.
  const double ss = lorentzSumOfSquares(SpectrumView{row, row + 11, 11}, params, 2);
  EXPECT_GT(ss * 100, 32767);  // far beyond the 16-bit range: saturated
  EXPECT_EQ(run->sumOfSquaresMap[1], 32767);
  // Each component's asymmetry is taken at that component's own fitted frequency and stored times
  // 1000, one block of count pixels per component.
  EXPECT_EQ(run->asymmetryMaps[1], storedValue(lorentzAsymmetry(params, 2, -1.2345), 1000.0));
  EXPECT_EQ(run->asymmetryMaps[count + 1], storedValue(lorentzAsymmetry(params, 2, 2.5), 1000.0));
  EXPECT_NE(run->asymmetryMaps[count + 1], 0);
}

TEST(Maps, ResultsFileOfTheDocumentedSizeForAMaskedSeries) {
  // N = 64, S = 2, D = 31, C = 3: 4 + 8 (62 + 9 - 2) 64 64 2 bytes; the first saturated
  // image is all zero, so every map and every parameter entry is zero.
  EXPECT_EQ(resultsFileSize(64, 2, 31, 3), 4521988);
  Series series = test::makeSeries(64, 2, 31, [](int64_t i) { return int16_t(100 + i % 7); });
  // Image s * 31 + 1 is the first saturated image of slice s, so every pixel of both slices is
  // masked.
  for (int32_t s = 0; s < 2; ++s) std::fill_n(series.image(s * 31 + 1), 64 * 64, int16_t(0));
  ComponentSettings settings;  // the initial table of a new analysis
  settings.componentName = {"a", "b", "c"};
  for (int c = 0; c < 3; ++c) {
    settings.amplitudeUpper[c] = 1.0;
    settings.frequencyLower[c] = -5.0;
    settings.frequencyUpper[c] = 5.0;
    settings.widthUpper[c] = 10.0;
  }
  const Expected<MapRunResult> run = runParameterMaps(series, settings, MapRunOptions());
  ASSERT_TRUE(run);
  test::TempDir dir;
  const std::string path = dir.file("masked.img");
  const MapOutputReport report = writeMapOutputs(series, path, settings, *run);
  ASSERT_TRUE(report.messages.empty());
  const std::string results = dir.file("masked---res.cfl");
  EXPECT_EQ(std::filesystem::file_size(results), 4521988u);
  const std::vector<uint8_t> bytes = test::readBytes(results);
  // The first header byte is 3, matching the 3 components; everything after the 4-byte header is
  // zero.
  EXPECT_EQ(bytes[0], 3);
  EXPECT_TRUE(std::all_of(bytes.begin() + 4, bytes.end(), [](uint8_t b) { return b == 0; }));
  const Expected<Series> ampl = readSeriesFile(dir.file("masked---b-ampl.img"));
  ASSERT_TRUE(ampl);
  EXPECT_TRUE(std::all_of(ampl->pixels.begin(), ampl->pixels.end(), [](int16_t v) { return v == 0; }));
}

TEST(Maps, OutputFilesNamesAndHeaders) {
  Series source = smallSeries(4, 2, 12);
  // Patient name and spacing must come through into the maps, while the window, colour table,
  // first image and mosaic fields are replaced with the map values checked below.
  setFieldText(source.patientName, "Header Kept");
  source.spacingX = 1.75f;
  source.windowUpper = 2500;
  source.colourTableIndex = 4;
  source.firstImage = 7;
  source.mosaicColumns = 5;
  ComponentSettings settings = oneFreeComponent();
  settings.componentCount = 3;
  settings.componentName = {"water", "amide", "MT"};
  for (int c = 1; c < 3; ++c) {
    settings.amplitude[c] = 0.05;
    settings.amplitudeUpper[c] = 0.2;
    settings.frequency[c] = c == 1 ? 3.5 : -2.5;
    settings.frequencyLower[c] = settings.frequency[c] - 0.5;
    settings.frequencyUpper[c] = settings.frequency[c] + 0.5;
    settings.width[c] = c == 1 ? 1.0 : 10.0;
    settings.widthLower[c] = 0.5;
    settings.widthUpper[c] = 20.0;
  }
  const Expected<MapRunResult> run = runParameterMaps(source, settings, MapRunOptions());
  ASSERT_TRUE(run);
  test::TempDir dir;
  // Only the last extension is cut, so the base keeps ".v2".
  const std::string path = dir.file("study.v2.img");
  const MapOutputReport report = writeMapOutputs(source, path, settings, *run);
  ASSERT_TRUE(report.messages.empty());
  const std::string base = dir.file("study.v2");
  // For each component in table order: amplitude, frequency and width maps, then the sum of
  // squares, the asymmetry series and the results file.
  const std::vector<std::string> expected = {
      base + "---water-ampl.img", base + "---water-freq.img", base + "---water-width.img",
      base + "---amide-ampl.img", base + "---amide-freq.img", base + "---amide-width.img",
      base + "---MT-ampl.img",    base + "---MT-freq.img",    base + "---MT-width.img",
      base + "---SumS.img",       base + "---perc.img",       base + "---res.cfl"};
  EXPECT_EQ(report.written, expected);

  const std::size_t count = 4 * 4 * 2;
  // The first 11 outputs are series files; the results file is not read back as a series.
  for (std::size_t i = 0; i < 11; ++i) {
    const Expected<Series> map = readSeriesFile(expected[i]);
    ASSERT_TRUE(map) << expected[i];
    EXPECT_EQ(map->matrixSize, 4);
    EXPECT_EQ(map->sliceCount, 2);
    // The asymmetry series has one image per component.
    EXPECT_EQ(map->dynamicCount, i == 10 ? 3 : 1);
    EXPECT_EQ(map->windowLower, 1);
    // The window tops match the scales: 100 for the sum of squares, 1000 for the other maps.
    EXPECT_EQ(map->windowUpper, i == 9 ? 100 : 1000);
    EXPECT_EQ(map->colourTableIndex, 2);
    EXPECT_EQ(map->firstImage, 0);
    EXPECT_EQ(map->mosaicColumns, 1);
    EXPECT_EQ(map->mosaicRows, 1);
    EXPECT_EQ(fieldText(map->patientName), "Header Kept");
    EXPECT_EQ(map->spacingX, 1.75f);
    const int16_t* want = i < 9    ? run->parameterMaps.data() + i * count
                          : i == 9 ? run->sumOfSquaresMap.data()
                                   : run->asymmetryMaps.data();
    EXPECT_TRUE(std::equal(want, want + (i == 10 ? 3 * count : count), map->pixels.begin())) << expected[i];
  }
  // The asymmetry series: the S images of component 1, then those of component 2, ...
  EXPECT_EQ(run->asymmetryMaps[count + 16 + 5],
            storedValue(lorentzAsymmetry(run->resultsTable.row(21) + 22, 3, run->resultsTable.row(21)[22 + 4]), 1000));

  // The reopen list with the initial choices, and names without a "." in the path.
  EXPECT_EQ(mapReopenList(path, settings, 3, true, false, false, true),
            (std::vector<std::string>{expected[0], expected[3], expected[6], expected[9], path}));
  // With one component, the list holds its amplitude, frequency and width maps, then the path.
  EXPECT_EQ(mapReopenList(path, settings, 1, true, true, true, false),
            (std::vector<std::string>{expected[0], expected[1], expected[2], path}));
  // With no "." in the path, each name is just the suffix, without any path before it.
  const MapOutputNames bare = mapOutputNames("/data/nodot/series", settings, 1);
  EXPECT_EQ(bare.amplitude[0], "---water-ampl.img");
  EXPECT_EQ(bare.results, "---res.cfl");
}

TEST(Maps, FailedResultsFileIsReportedAndMapsStay) {
  const Series source = smallSeries(2, 1, 6);
  const ComponentSettings settings = oneFreeComponent();
  const Expected<MapRunResult> run = runParameterMaps(source, settings, MapRunOptions());
  ASSERT_TRUE(run);
  test::TempDir dir;
  // A folder already at the results path makes creating that file fail.
  std::filesystem::create_directory(dir.file("s---res.cfl"));  // a folder in the way
  const MapOutputReport report = writeMapOutputs(source, dir.file("s.img"), settings, *run);
  ASSERT_EQ(report.messages.size(), 1u);
  EXPECT_EQ(report.messages[0], "Failed to create results file " + dir.file("s---res.cfl"));
  // The five files of one component are still written: three maps, the sum of squares and the
  // asymmetry series. The results file is not listed.
  EXPECT_EQ(report.written.size(), 5u);
}

// Every pixel's order of steps: the spectrum is extracted, shifted by the frequency
// correction, stored in the results row, and only then fitted; the maps, asymmetries and
// sums of squares all come from that stored (corrected) spectrum and its fit.
TEST(Maps, CorrectedSpectrumIsStoredAndEveryMapComesFromIt) {
  const int32_t n = 5, d = 22;
  Series series = smallSeries(n, 1, d);  // dip of pixel (r, c) at 0.2 c ppm
  series.image(1)[4 * n + 4] = 0;        // one masked pixel
  const ComponentSettings settings = oneFreeComponent();
  MapRunOptions options;
  options.frequencyCorrection = true;
  options.threads = 2;
  // 20 intervals over 10 ppm: 0.5 ppm per offset.
  const double step = 10.0 / (d - 2);
  // Both a plain run and a 2-level pyramid with tolerance 0.2 must keep this order of steps.
  for (int steps : {0, 2}) {
    const Expected<MapRunResult> run =
        steps ? runPyramidMaps(series, settings, steps, 0.2, options) : runParameterMaps(series, settings, options);
    ASSERT_TRUE(run);
    const std::size_t count = std::size_t(n) * n;
    const int points = d - 1;
    for (int32_t r = 0; r < n; ++r)
      for (int32_t c = 0; c < n; ++c) {
        const std::size_t w = std::size_t(r) * n + c;
        if (w == 4 * n + 4) continue;
        const double* row = run->resultsTable.row(int64_t(w));
        // Offsets shifted as a whole, towards the dip at 0.2 c ppm (the six-line estimate
        // of a single dip is not exact, so only the direction is certain).
        const double shift = -5.0 - row[0];
        // Only pixels with the dip at 0.4 ppm or more are checked, since smaller dips give too
        // small a shift.
        if (c >= 2) {
          EXPECT_GT(shift, 0.05) << steps << " " << w;
        }
        // The offsets move as a whole, so their span stays 20 * 0.5 = 10 ppm.
        EXPECT_NEAR(row[points - 1] - row[0], (points - 1) * step, 1e-9);
        for (int k = 1; k < d; ++k)
          EXPECT_DOUBLE_EQ(row[points + k - 1], 1.0 - double(series.image(k)[w]) / double(series.image(0)[w]));
        const double* p = row + 2 * points;
        EXPECT_NEAR(p[1], 0.2 * c - shift, 0.01) << steps << " " << w;  // fitted on the corrected offsets
        for (int b = 0; b < 3; ++b) EXPECT_EQ(run->parameterMaps[b * count + w], storedValue(p[b], 1000.0));
        EXPECT_EQ(run->asymmetryMaps[w], storedValue(lorentzAsymmetry(p, 1, p[1]), 1000.0));
        const SpectrumView stored{row, row + points, points};
        // The sum of squares is taken over the stored (corrected) row and the fit, times 100.
        EXPECT_EQ(run->sumOfSquaresMap[w], storedValue(lorentzSumOfSquares(stored, p, 1), 100.0));
      }
  }
}

TEST(Maps, ProgressCounterStopTokenAndBar) {
  // 40 * 40 pixels on one slice, so both done and total reach 1600.
  const Series series = smallSeries(40, 1, 6);  // 1600 pixels
  std::atomic<int64_t> done{0}, total{0};
  std::atomic<bool> stop{false};
  MapRunOptions options;
  options.frequencyCorrection = false;
  options.threads = 2;
  options.control = {&done, &total, &stop};
  const Expected<MapRunResult> full = runParameterMaps(series, oneFreeComponent(), options);
  ASSERT_TRUE(full);
  EXPECT_EQ(done.load(), 1600);
  EXPECT_EQ(total.load(), 1600);

  // A stop token set between pixels ends the run without a result; a stop during the
  // run (set by the job after the 100th pixel here) stops the workers between pixels.
  done = 0;
  // Set before the run starts, the stop token leaves no pixel done and no result.
  stop = true;
  const Expected<MapRunResult> stopped = runParameterMaps(series, oneFreeComponent(), options);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.message(), kMapRunStopped);
  EXPECT_EQ(done.load(), 0);
  stop = false;
  std::atomic<int> calls{0};
  // 1600 pixels on 2 threads; the callback raises the stop token itself on its 100th call.
  const bool completed = forEachPixel(
      1600, 2,
      [&](int, int64_t) {
        if (++calls == 100) stop = true;
      },
      options.control);
  // forEachPixel returns false when stopped early.
  EXPECT_FALSE(completed);
  EXPECT_LT(calls.load(), 120);  // each thread finishes at most the pixel it was on
  // done counts only the pixels whose callback ran.
  EXPECT_EQ(done.load(), calls.load());

  // Pixels divided by 1000, truncated: 64 * 64 * 2 = 8192 -> 8, and 256 * 256 * 3 = 196608 -> 196.
  EXPECT_EQ(mapProgressRange(64, 2), 8);
  EXPECT_EQ(mapProgressRange(256, 3), 196);
  EXPECT_EQ(pyramidProgressRange(128, 1, 5), 21);  // 16384 * 1.33203125 / 1000
  // Also truncated: 7999 -> 7.
  EXPECT_EQ(progressPosition(7999), 7);
  EXPECT_EQ(progressStatusText(3, 8), "running... 37.5%");
  // With a total of 0 the text shows 100%, with no division by zero.
  EXPECT_EQ(progressStatusText(0, 0), "running... 100.0%");
}

TEST(Pyramid, LevelSizes) {
  struct Case {
    int32_t n;
    int steps;
    std::vector<int32_t> levels;
  };
  // Levels double from n >> (steps - 1). When doubling misses n, the full size is added: 100 with
  // 4 steps gives 12, 24, 48, 96 and then 100. A smallest level of 0 (8 >> 4) gives no levels at
  // all, as do 0 steps.
  const Case cases[] = {
      {128, 5, {8, 16, 32, 64, 128}},
      {100, 3, {25, 50, 100}},
      {100, 4, {12, 24, 48, 96, 100}},
      {64, 1, {64}},
      {8, 4, {1, 2, 4, 8}},
      {8, 5, {}},   // a level of size 0
      {64, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(pyramidLevelSizes(c.n, c.steps), c.levels) << c.n << " " << c.steps;
}

TEST(Pyramid, BoundsFromTheEnlargedLevel) {
  const double enlarged[] = {0.5, 1.0, 2.0,    // ordinary
                             0.0, -3.0, 0.0,   // zero amplitude and width
                             -0.2, 2.0, -1.0}; // negative values keep ordered bounds
  double start[9], bounds[18];
  // With tolerance 0.1: amplitude 0.5 -> 0.45 ... 0.55, frequency 1.0 -> 0.5 ... 1.5, width 2.0 ->
  // 1.8 ... 2.2. A zero amplitude gets 0 ... 0.1 and a zero width 0.1 ... 30.
  pyramidPixelStart(enlarged, 3, 0.1, 10.0, start, bounds);
  // The start values are the enlarged values unchanged.
  EXPECT_EQ(std::vector<double>(start, start + 9), std::vector<double>(enlarged, enlarged + 9));
  const double expected[] = {0.45, 0.55, 0.5, 1.5, 1.8, 2.2,
                             0.0, 0.1, -3.5, -2.5, 0.1, 30.0,
                             -0.22, -0.18, 1.5, 2.5, -1.1, -0.9};
  for (int k = 0; k < 18; ++k) EXPECT_NEAR(bounds[k], expected[k], 1e-12) << k;
  // A tolerance of 0 pins every non-zero value.
  pyramidPixelStart(enlarged, 1, 0.0, 10.0, start, bounds);
  EXPECT_EQ(bounds[0], 0.5);
  EXPECT_EQ(bounds[1], 0.5);
  EXPECT_EQ(bounds[2], 1.0);
  EXPECT_EQ(bounds[3], 1.0);
}

TEST(Pyramid, ResizingOfSeriesAndMaps) {
  Series s = test::makeSeries(4, 1, 2);
  const int16_t values[16] = {-100, -300, 10, 20, 500, 700, 30, 40, 1, 3, 5, 7, -8, -8, 9, 11};
  for (int i = 0; i < 16; ++i) s.pixels[i] = values[i];
  for (int i = 0; i < 16; ++i) s.pixels[16 + i] = int16_t(1000 + i);
  // Each 2 x 2 block is averaged, halving 4 x 4 to 2 x 2 per image; two images give 8 values.
  const std::vector<int16_t> small = downsampleSeries(s, 2);
  ASSERT_EQ(small.size(), 8u);
  EXPECT_EQ(small[0], 200);  // (-100 - 300 + 500 + 700) / 4
  // (10 + 20 + 30 + 40) / 4 = 25.
  EXPECT_EQ(small[1], 25);
  EXPECT_EQ(small[2], -3);   // (1 + 3 - 8 - 8) / 4
  // (5 + 7 + 9 + 11) / 4 = 8.
  EXPECT_EQ(small[3], 8);
  EXPECT_EQ(small[4], 1003);  // image 1: 1000 + (0 + 1 + 4 + 5) / 4 = 1002.5, rounded up

  const double map[8] = {0.0, 1.0, 2.0, 3.0, 10.0, 10.0, 10.0, 10.0};
  // Two 2 x 2 maps (slices) are scaled to 4 x 4 each, 32 values in all.
  const std::vector<double> big = upsampleMap(map, 2, 2, 4);
  ASSERT_EQ(big.size(), 32u);
  EXPECT_DOUBLE_EQ(big[0], 0.0);
  EXPECT_DOUBLE_EQ(big[1], 0.25);  // bilinear, half-pixel centres
  // Row 1, column 1 weighs 0, 1, 2 and 3 by 0.5625, 0.1875, 0.1875 and 0.0625, which gives 0.75.
  // Edge pixels are clamped, so big[15] is 3.
  EXPECT_DOUBLE_EQ(big[5], 0.75);
  EXPECT_DOUBLE_EQ(big[15], 3.0);
  // The constant second map stays 10 everywhere.
  EXPECT_DOUBLE_EQ(big[16 + 7], 10.0);
}

TEST(Pyramid, OutputsAndSingleLevel) {
  const Series series = smallSeries(8, 1, 20);
  MapRunOptions options;
  options.frequencyCorrection = false;
  std::atomic<int64_t> lastDone{0}, lastTotal{0};
  options.control.done = &lastDone;
  options.control.total = &lastTotal;
  const Expected<MapRunResult> run = runPyramidMaps(series, oneFreeComponent(), 3, 0.1, options);
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->pyramid);
  EXPECT_EQ(run->matrixSize, 8);
  // Three levels of 2, 4 and 8 pixels per side: 4 + 16 + 64 = 84 fitted pixels.
  EXPECT_EQ(lastTotal.load(), 4 + 16 + 64);
  EXPECT_EQ(lastDone.load(), lastTotal.load());
  EXPECT_EQ(run->pixelFits, 84);
  // Pixel (5, 6): depth 0.35 at 1.2 ppm; the narrow later bounds still reach it.
  EXPECT_NEAR(run->parameterMaps[5 * 8 + 6], 350, 15);
  // Frequency 1.2 ppm is stored as 1200, the amplitude block being the first 64 values.
  EXPECT_NEAR(run->parameterMaps[64 + 5 * 8 + 6], 1200, 60);

  test::TempDir dir;
  const MapOutputReport report = writeMapOutputs(series, dir.file("p.img"), oneFreeComponent(), *run);
  ASSERT_TRUE(report.messages.empty());
  const Expected<Series> perc = readSeriesFile(dir.file("p---perc.img"));
  const Expected<Series> ampl = readSeriesFile(dir.file("p---water-ampl.img"));
  const Expected<Series> sums = readSeriesFile(dir.file("p---SumS.img"));
  ASSERT_TRUE(perc && ampl && sums);
  // A pyramid run's asymmetry series gets a window top of 10000, where the plain run's gets 1000.
  EXPECT_EQ(perc->windowUpper, 10000);
  EXPECT_EQ(ampl->windowUpper, 1000);
  EXPECT_EQ(sums->windowUpper, 100);

  // One level: the full size from the table's start, like the plain run but 500/500.
  const Expected<MapRunResult> single = runPyramidMaps(series, oneFreeComponent(), 1, 0.1, options);
  ASSERT_TRUE(single);
  // One level fits only the 64 full-size pixels.
  EXPECT_EQ(single->pixelFits, 64);
  EXPECT_NEAR(single->parameterMaps[5 * 8 + 6], 350, 2);
}

// Outputs of a run with `threads` threads, as file bytes.
std::vector<std::vector<uint8_t>> outputBytes(const Series& series, const ComponentSettings& settings, int threads,
                                              int pyramidSteps) {
  MapRunOptions options;
  options.frequencyCorrection = true;
  options.threads = threads;
  const Expected<MapRunResult> run = pyramidSteps ? runPyramidMaps(series, settings, pyramidSteps, 0.1, options)
                                                  : runParameterMaps(series, settings, options);
  EXPECT_TRUE(run);
  test::TempDir dir;
  const MapOutputReport report = writeMapOutputs(series, dir.file("t.img"), settings, *run);
  std::vector<std::vector<uint8_t>> bytes;
  for (const std::string& path : report.written) bytes.push_back(test::readBytes(path));
  return bytes;
}

TEST(Maps, OutputsAreIdenticalForOneAndTwoThreads) {
  SampleOptions o;
  o.matrixSize = 16;
  o.sliceCount = 2;
  const SampleTruth truth = sampleTruth(o);
  const Series series = makeSampleSeries(truth);
  ComponentSettings settings;
  parseComponents(sampleComponentsText(truth), settings);
  for (int steps : {0, 3}) {
    const auto one = outputBytes(series, settings, 1, steps);
    const auto two = outputBytes(series, settings, 2, steps);
    // Both runs must write the same list of files and the same bytes, for the plain run and for
    // the 3-level pyramid.
    ASSERT_EQ(one.size(), 18u);
    EXPECT_TRUE(one == two) << "pyramid steps " << steps;
  }
}

}  // namespace
}  // namespace vorn
