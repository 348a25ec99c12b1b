// MTRasym and Z maps: the truth of the APTw sample recovered with the spline's B0 shift and
// with a measured map (and missed without correction), left-out pixels, refused runs and
// the output names.

#include "cest/asymmetry_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "cest/aptw_sample.h"
#include "cest/cest_maps.h"

namespace vorn {
namespace {

// The quiet NaN marks "no value": it is the result of a median over nothing, and it is what the
// runs must leave in the maps of pixels they skip.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The vector is taken by value so that nth_element may reorder this copy. For an even size it
// returns the upper of the two middle values: for {4, 1, 3, 2}, index 4/2 = 2 holds 3. An empty
// input gives NaN, and any EXPECT_LE against NaN fails, so a run that evaluated no disc pixel
// cannot pass the bounds.
double median(std::vector<double> v) {
  if (v.empty()) return kNaN;
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The sample's offsets are written out as offset-list text and parsed back, so the protocol comes
// through the same parser a file would. Parse failures are non-fatal expectations here because the
// helper must return a value.
CestProtocol protocolOf(const SampleTruth& truth) {
  const Expected<OffsetList> list = parseOffsetList(offsetListText(truth.options.offsets), "aptw.offsets");
  EXPECT_TRUE(list) << list.message();
  const Expected<CestProtocol> protocol = makeProtocol(list.value(), std::nullopt, false);
  EXPECT_TRUE(protocol) << protocol.message();
  return protocol.value();
}

// Every error starts as NaN, so a median that is never computed fails any bound it is compared
// with.
struct Errors {
  double mtrAsym = kNaN, b0 = kNaN, zAtZero = kNaN;
  int64_t pixels = 0, background = 0;  // evaluated disc pixels, evaluated background pixels
};

// Median absolute errors over the disc pixels against the sample's truth.
Errors errorsOf(const SampleTruth& truth, const AsymmetryResult& r) {
  // Pixels are flattened slice by slice, then row by row. With n = 48, w = 2400 gives slice 2400 /
  // 2304 = 1, row 2400 / 48 % 48 = 2 and column 2400 % 48 = 0.
  const int32_t n = r.matrixSize;
  const int64_t count = r.pixelCount();
  std::vector<double> mtr, b0;
  Errors e;
  for (int64_t w = 0; w < count; ++w) {
    const int32_t slice = int32_t(w / (int64_t(n) * n)), row = int32_t(w / n % n), column = int32_t(w % n);
    const SampleRegion* region = truth.regionAt(slice, row, column);
    // Skipped pixels count neither as disc nor as background. A background pixel that was
    // evaluated is counted, so the caller can require there be none.
    if (!r.evaluated[std::size_t(w)]) continue;
    if (!region) {
      ++e.background;
      continue;
    }
    ++e.pixels;
    // Only the first plane (index w) is scored, against the truth at 3.5 ppm, which is the first
    // entry the tests put in options.at.
    mtr.push_back(std::abs(r.mtrAsym[std::size_t(w)] - aptwTrueAsymmetry(*region, 3.5)));
    // The true shift depends only on row, column and matrix size, so every slice is held to the
    // same shift.
    b0.push_back(std::abs(r.b0[std::size_t(w)] - truth.b0.shiftAt(row, column, n)));
  }
  e.mtrAsym = median(mtr);
  e.b0 = median(b0);
  return e;
}

TEST(AsymmetryMaps, RecoversTheAptwTruthWithTheSplineShiftOrAMeasuredMap) {
  AptwSampleOptions sample;
  sample.matrixSize = 48;
  const SampleTruth truth = aptwSampleTruth(sample);
  const Series series = makeSampleSeries(truth);
  const CestProtocol protocol = protocolOf(truth);
  AsymmetryOptions options;
  // Two offsets give two MTRasym planes of pixelCount values each, which the size check further
  // down relies on.
  options.at = {3.5, 2.0};

  const Expected<AsymmetryResult> spline = runAsymmetryMaps(series, protocol, options);
  ASSERT_TRUE(spline) << spline.message();
  const Errors e = errorsOf(truth, spline.value());
  EXPECT_GT(e.pixels, 1000);
  EXPECT_EQ(e.background, 0);  // background pixels (signal 0) are left out
  EXPECT_LE(e.mtrAsym, 0.005);
  EXPECT_LE(e.b0, 0.02);
  std::printf("spline: MTRasym median error %.5f, B0 %.5f over %lld pixels\n", e.mtrAsym, e.b0, (long long)e.pixels);
  // The second offset and the Z maps belong together.
  const AsymmetryResult& r = spline.value();
  const int64_t count = r.pixelCount();
  // The planes are stacked offset by offset, so plane k starts at k * count. The second offset's
  // values are read at count + w.
  ASSERT_EQ(r.mtrAsym.size(), std::size_t(2 * count));
  // The corrected Z stack holds 33 planes of count pixels each.
  ASSERT_EQ(r.zCorrected.size(), std::size_t(33 * count));
  for (int64_t w = 0; w < count; ++w) {
    if (!r.evaluated[std::size_t(w)]) {
      EXPECT_TRUE(std::isnan(r.mtrAsym[std::size_t(count + w)]) && std::isnan(r.zCorrected[std::size_t(w)]));
      continue;
    }
    // At the second offset (2 ppm), MTRasym must be the negative-side Z minus the positive-side Z,
    // to within 1e-6.
    EXPECT_NEAR(r.mtrAsym[std::size_t(count + w)],
                r.zNegative[std::size_t(count + w)] - r.zPositive[std::size_t(count + w)], 1e-6);
    // The corrected stack at -3.5 ppm (point 2 of -4, -3.75, -3.5, ...) is the Z map there.
    EXPECT_FLOAT_EQ(r.zCorrected[std::size_t(2 * count + w)], r.zNegative[std::size_t(w)]);
  }

  // The true shifts as a measured map: as good; no correction: far off.
  auto map = std::make_shared<std::vector<double>>(std::size_t(count));
  // The measured map is taken from the truth and repeats the same shift for every slice. w / n % n
  // and w % n drop the slice part of the flat index.
  const int32_t n = series.matrixSize;
  for (int64_t w = 0; w < count; ++w) (*map)[std::size_t(w)] = truth.b0.shiftAt(int32_t(w / n % n), int32_t(w % n), n);
  options.b0 = AsymmetryB0::Map;
  options.b0Map = map;
  const Expected<AsymmetryResult> measured = runAsymmetryMaps(series, protocol, options);
  ASSERT_TRUE(measured);
  EXPECT_LE(errorsOf(truth, measured.value()).mtrAsym, 0.005);
  // With a map, the reported B0 must equal the map's value exactly at every evaluated disc pixel,
  // so the median error is exactly 0.
  EXPECT_EQ(errorsOf(truth, measured.value()).b0, 0.0);
  options.b0 = AsymmetryB0::None;
  const Expected<AsymmetryResult> none = runAsymmetryMaps(series, protocol, options);
  ASSERT_TRUE(none);
  // Without correction the median error must exceed 0.01, twice the bound the two corrected runs
  // meet.
  EXPECT_GT(errorsOf(truth, none.value()).mtrAsym, 0.01);
}

TEST(AsymmetryMaps, LeftOutPixelsAndRefusedRuns) {
  AptwSampleOptions sample;
  sample.matrixSize = 16;
  sample.sliceCount = 1;
  const SampleTruth truth = aptwSampleTruth(sample);
  const Series series = makeSampleSeries(truth);
  const CestProtocol protocol = protocolOf(truth);
  const int64_t count = 16 * 16;
  // For one 16 x 16 slice the flat index is row * 16 + column: inDisc = 85 (row 5, column 5) and
  // other = 69 (row 4, column 5).
  const int64_t inDisc = 5 * 16 + 5, other = 4 * 16 + 5;
  // Both pixels lie in discs. The NaN map entry is then the only reason one of them is left out.
  ASSERT_TRUE(truth.regionAt(0, 5, 5) && truth.regionAt(0, 4, 5));

  AsymmetryOptions options;
  options.at = {3.5};
  options.b0 = AsymmetryB0::Map;
  auto map = std::make_shared<std::vector<double>>(std::size_t(count), 0.1);
  (*map)[std::size_t(inDisc)] = kNaN;  // no B0 value: left out
  options.b0Map = map;
  Expected<AsymmetryResult> r = runAsymmetryMaps(series, protocol, options);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->evaluated[std::size_t(inDisc)]);
  EXPECT_TRUE(std::isnan(r->mtrAsym[std::size_t(inDisc)]) && std::isnan(r->b0[std::size_t(inDisc)]));
  EXPECT_TRUE(r->evaluated[std::size_t(other)]);
  // Every other map entry is 0.1, and that value comes back unchanged as the pixel's B0.
  EXPECT_DOUBLE_EQ(r->b0[std::size_t(other)], 0.1);

  // The M0 mask compares with the mean over the acquired (non-zero) pixels: at 0.9 of it
  // the "white" disc (M0 2600) goes and the "csf" disc (3800) stays; the zero background
  // would have lowered a mean over the whole slice below both.
  options.b0 = AsymmetryB0::Spline;
  options.maskS0Fraction = 0.9;
  r = runAsymmetryMaps(series, protocol, options);
  ASSERT_TRUE(r);
  const SampleRegion* white = truth.regionAt(0, 5, 11);
  const SampleRegion* csf = truth.regionAt(0, 11, 11);
  ASSERT_TRUE(white && csf);
  ASSERT_EQ(white->name, "white");
  ASSERT_EQ(csf->name, "csf");
  // Index 91 is row 5, column 11 (the white disc). Index 187 is row 11, column 11 (the csf disc).
  // Index 0 is the background corner, which has no acquired signal.
  EXPECT_FALSE(r->evaluated[std::size_t(5 * 16 + 11)]);
  EXPECT_TRUE(r->evaluated[std::size_t(11 * 16 + 11)]);
  EXPECT_FALSE(r->evaluated[0]);

  // Each case names itself in a failure message and carries options that must be refused with that
  // exact message text.
  struct Refused {
    const char* what;
    AsymmetryOptions options;
    const char* message;
  };
  // A default AsymmetryOptions has no offsets in at, and that is what the first case relies on.
  AsymmetryOptions noAt;
  AsymmetryOptions badSearch;
  badSearch.at = {3.5};
  // The search runs from 1.0 down to -1.0, so its start lies past its end.
  badSearch.search = {1.0, -1.0, 0.005};
  AsymmetryOptions zeroStep = badSearch;
  zeroStep.search = {-1.0, 1.0, 0.0};
  AsymmetryOptions smallMap;
  smallMap.at = {3.5};
  smallMap.b0 = AsymmetryB0::Map;
  // The map has 255 entries, one fewer than the 256 pixels of the slice.
  smallMap.b0Map = std::make_shared<std::vector<double>>(std::size_t(count - 1), 0.0);
  const Refused refused[] = {{"no offsets", noAt, kAsymmetryNoOffsets},
                             {"search backwards", badSearch, kAsymmetryBadSearch},
                             {"zero step", zeroStep, kAsymmetryBadSearch},
                             {"map of another size", smallMap, kB0MapSizeMismatch}};
  for (const Refused& c : refused)
    EXPECT_EQ(runAsymmetryMaps(series, protocol, c.options).message(), c.message) << c.what;
  // A protocol that declares 16 dynamics does not match this series. The run is refused with
  // kNoCestSeries even though the options themselves are valid.
  CestProtocol other16 = protocol;
  other16.dynamicCount = 16;
  EXPECT_EQ(runAsymmetryMaps(series, other16, options).message(), kNoCestSeries);
}

TEST(AsymmetryMaps, OutputNames) {
  // Each name keeps the input's folder and stem, swaps the .img extension for "---<kind>" plus
  // .nii.gz, and writes each offset in its shortest form (2.0 as "2"). The negative-side Z map
  // gets a leading minus.
  const AsymmetryOutputNames names = asymmetryOutputNames("/d/aptw.img", {3.5, 2.0, 0.25});
  EXPECT_EQ(names.mtrAsym, (std::vector<std::string>{"/d/aptw---MTRasym_3.5ppm.nii.gz", "/d/aptw---MTRasym_2ppm.nii.gz",
                                                     "/d/aptw---MTRasym_0.25ppm.nii.gz"}));
  EXPECT_EQ(names.zPositive[0], "/d/aptw---Z_3.5ppm.nii.gz");
  EXPECT_EQ(names.zNegative[0], "/d/aptw---Z_-3.5ppm.nii.gz");
  EXPECT_EQ(names.b0Spline, "/d/aptw---B0spline.nii.gz");
  EXPECT_EQ(names.zCorrected, "/d/aptw---Zcorr.nii.gz");
}

}  // namespace
}  // namespace vorn
