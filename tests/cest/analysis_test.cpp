// The analysis state: Z-spectrum extraction, the chart as data, the fit of the dialog,
// the frequency correction and the keys.

#include <gtest/gtest.h>

#include <cmath>

#include "app/cest_dialog_state.h"
#include "cest/frequency_correction.h"
#include "cest/lorentz_model.h"

namespace vorn {
namespace {

// An analysis whose signal follows 1 - M(x) for the given components on D dynamics from
// -5 to +5 ppm, with a reference of 10^6 so that rounding stays below 1e-6.
CestDialogState analysisWithSignal(int d, const std::vector<double>& truth, double shift = 0.0) {
  CestDialogState a;
  a.dynamicCount = d;
  a.rangeStart = -5.0;
  a.rangeEnd = 5.0;
  const int c = int(truth.size() / 3);
  a.roiSignal[0] = 1000000;
  for (int k = 1; k < d; ++k) {
    const double x = -5.0 + 10.0 * (k - 1) / (d - 2) - shift;
    a.roiSignal[k] = int32_t(std::lround(1e6 * (1.0 - lorentzModel(truth.data(), c, x))));
  }
  return a;
}

TEST(ZSpectrum, ValuesOffsetsAndRange) {
  CestDialogState a;
  a.dynamicCount = 5;
  a.rangeStart = -3.0;
  a.rangeEnd = 3.0;
  const int32_t signal[] = {2000, 1500, 500, 2100, 1000};
  for (int k = 0; k < 5; ++k) a.roiSignal[k] = signal[k];
  EXPECT_FALSE(a.hasSpectrum());
  ASSERT_TRUE(a.computeZSpectrum());
  EXPECT_TRUE(a.hasSpectrum());
  EXPECT_DOUBLE_EQ(a.spectrumValues[0], 0.25);
  EXPECT_DOUBLE_EQ(a.spectrumValues[1], 0.75);
  EXPECT_DOUBLE_EQ(a.spectrumValues[2], 1.0 - 2100.0 / 2000.0);
  EXPECT_DOUBLE_EQ(a.spectrumValues[3], 0.5);
  EXPECT_DOUBLE_EQ(a.spectrumMax, 0.75);
  EXPECT_DOUBLE_EQ(a.spectrumMin, 1.0 - 2100.0 / 2000.0);
  const double expected[] = {-3.0, -1.0, 1.0, 3.0, 5.0};  // x_4 belongs to no image
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(a.spectrumOffsets[j], expected[j], 1e-12);

  // A zero reference keeps the previous values, which are folded in again.
  a.roiSignal.fill(0);
  a.spectrumMax = 9.0;
  ASSERT_TRUE(a.computeZSpectrum());
  EXPECT_DOUBLE_EQ(a.spectrumValues[1], 0.75);
  EXPECT_DOUBLE_EQ(a.spectrumMax, 0.75);

  // A decreasing range gives decreasing offsets, unsorted.
  a.rangeStart = 4.0;
  a.rangeEnd = -2.0;
  ASSERT_TRUE(a.computeZSpectrum());
  EXPECT_NEAR(a.spectrumOffsets[0], 4.0, 1e-12);
  EXPECT_NEAR(a.spectrumOffsets[3], -2.0, 1e-12);
}

TEST(ZSpectrum, FullBuffersAndRefusedDynamicCounts) {
  CestDialogState a;
  a.dynamicCount = 2000;
  a.rangeStart = -10.0;
  a.rangeEnd = 10.0;
  a.roiSignal.fill(1000);
  a.roiSignal[0] = 1250;
  ASSERT_TRUE(a.computeZSpectrum());
  EXPECT_NEAR(a.spectrumOffsets[1998], 10.0, 1e-9);
  EXPECT_DOUBLE_EQ(a.spectrumValues[1998], 0.2);

  for (int d : {0, 1, 2, 2001}) {
    CestDialogState b;
    b.dynamicCount = d;
    const Status st = b.computeZSpectrum();
    EXPECT_FALSE(st) << d;
    EXPECT_FALSE(b.hasSpectrum());
  }
}

TEST(ZSpectrum, SignalFeeds) {
  CestDialogState a;
  a.dynamicCount = 4;
  a.roiSignal.fill(77);
  a.setRoiSignal({10, 20});
  EXPECT_EQ(a.roiSignal[0], 10);
  EXPECT_EQ(a.roiSignal[1], 20);
  EXPECT_EQ(a.roiSignal[2], 0);
  EXPECT_EQ(a.roiSignal[3], 0);
  EXPECT_EQ(a.roiSignal[4], 77);  // beyond D: untouched

  LivePixelSpectrum live;
  live.valid = true;
  live.pixelIndex = 1234;
  live.signal = {5, 6, 7, 8};
  a.setLivePixel(live);
  EXPECT_EQ(a.onlinePixel, 1234);
  EXPECT_EQ(a.roiSignal[3], 8);
  live.valid = false;
  live.pixelIndex = 99;
  live.signal = {0, 0, 0, 0};
  a.setLivePixel(live);
  EXPECT_EQ(a.onlinePixel, 1234);
  EXPECT_EQ(a.roiSignal[0], 0);
}

TEST(Chart, SpectrumAndFitSeries) {
  CestDialogState a;
  a.dynamicCount = 4;
  a.rangeStart = -1.0;
  a.rangeEnd = 1.0;
  a.roiSignal[0] = 1000;
  a.roiSignal[1] = 900;
  a.roiSignal[2] = 300;
  a.roiSignal[3] = 800;
  ASSERT_TRUE(a.computeZSpectrum());  // Z = 0.1, 0.7, 0.2
  a.drawSpectrum();
  ASSERT_EQ(a.chart.series.size(), 2u);
  EXPECT_EQ(a.chart.title, "Z-spectrum  -  I/I0");
  const ChartSeries& line = a.chart.series[0];
  EXPECT_EQ(line.kind, ChartSeries::Kind::Line);
  EXPECT_EQ(line.name, "Z-spectrum");
  EXPECT_EQ(line.size, 4);
  EXPECT_TRUE(line.smoothed);
  EXPECT_EQ(a.chart.series[1].kind, ChartSeries::Kind::Points);
  EXPECT_EQ(a.chart.series[1].size, 8);
  ASSERT_EQ(line.points.size(), 3u);
  EXPECT_NEAR(line.points[1].first, 0.0, 1e-12);
  EXPECT_NEAR(line.points[1].second, 0.3, 1e-12);  // I/I0
  // spectrumMax keeps the larger of the Z values and the plotted I/I0 values.
  EXPECT_NEAR(a.spectrumMax, 0.9, 1e-12);
  EXPECT_NEAR(a.chart.axisMin, 0.0, 1e-12);
  EXPECT_NEAR(a.chart.axisMax, 1.0, 1e-12);
  EXPECT_EQ(a.chart.axisLabel, "Signal [a.u.]");

  a.switchView = 0;
  a.spectrumMin = -0.25;
  a.drawSpectrum();
  EXPECT_EQ(a.chart.title, "Z-spectrum  -  1-I/I0");
  EXPECT_NEAR(a.chart.series[0].points[1].second, 0.7, 1e-12);
  EXPECT_NEAR(a.chart.axisMin, -0.35, 1e-12);

  a.showComponents = 1;
  a.componentCount = 2;
  a.componentName[0] = "water";
  a.componentName[1] = "MT";
  const double p[] = {0.5, 0.0, 1.0, 0.1, -2.0, 8.0};
  a.drawFit(p);
  ASSERT_EQ(a.chart.series.size(), 8u);
  EXPECT_EQ(a.chart.series[2].name, "fit");
  EXPECT_EQ(a.chart.series[2].size, 2);
  EXPECT_EQ(a.chart.series[3].size, 5);
  EXPECT_EQ(a.chart.series[4].name, "water");
  EXPECT_EQ(a.chart.series[6].name, "MT");
  EXPECT_NEAR(a.chart.series[2].points[1].second, lorentzModel(p, 2, 0.0), 1e-12);
  EXPECT_NEAR(a.chart.series[6].points[0].second, lorentzComponent(p, 1, -1.0), 1e-12);
}

TEST(DoFit, RefusedWithoutSpectrumOrInOtherSeries) {
  CestDialogState a;
  a.dynamicCount = 10;
  Status st = a.doFit();
  EXPECT_EQ(st.message, "No data selected! Abort...");
  st = a.correctFrequency();
  EXPECT_EQ(st.message, "No data selected! Abort...");
  EXPECT_TRUE(a.fitSummary.empty());

  Series s, other;
  a.cestDocument = &s;
  EXPECT_EQ(a.keyZ(&other).message, "You are working in wrong document! Please use CEST raw data!\n Abort...");
  EXPECT_EQ(a.keyY(&other).message, "You are working in wrong document! Please use CEST raw data!\n Abort...");
  EXPECT_EQ(a.keyY(&s).message, "Results file not loaded!\nAbort...");
}

TEST(DoFit, FitsRegionSpectrumWithTextsAndTenChartSeries) {
  const std::vector<double> truth = {0.75, 0.4, 1.6, 0.08, 3.5, 1.4, 0.12, -2.5, 10.0};
  CestDialogState a = analysisWithSignal(52, truth, 0.0);
  a.componentCount = 3;
  const double table[3][9] = {{0.5, 0.8, 1.0, -1.0, 0.0, 1.0, 0.5, 1.0, 4.0},
                              {0.0, 0.05, 0.3, 3.0, 3.5, 4.0, 0.5, 1.2, 3.0},
                              {0.0, 0.1, 0.5, -4.0, -2.0, -1.0, 5.0, 8.0, 30.0}};
  const char* names[] = {"water", "amide", "MT"};
  for (int c = 0; c < 3; ++c) {
    a.componentName[c] = names[c];
    a.amplitudeLower[c] = table[c][0];
    a.amplitude[c] = table[c][1];
    a.amplitudeUpper[c] = table[c][2];
    a.frequencyLower[c] = table[c][3];
    a.frequency[c] = table[c][4];
    a.frequencyUpper[c] = table[c][5];
    a.widthLower[c] = table[c][6];
    a.width[c] = table[c][7];
    a.widthUpper[c] = table[c][8];
  }
  a.frequencyCorrection = 0;
  a.showComponents = 1;
  ASSERT_TRUE(a.computeZSpectrum());
  ASSERT_TRUE(a.doFit());
  EXPECT_EQ(a.fitSummary, "Sum of squares: 0.000");
  EXPECT_NEAR(a.amplitude[0], 0.75, 2e-3);
  EXPECT_NEAR(a.frequency[0], 0.4, 2e-3);
  EXPECT_NEAR(a.width[0], 1.6, 5e-3);
  EXPECT_NEAR(a.frequency[1], 3.5, 0.02);
  EXPECT_NEAR(a.width[2], 10.0, 0.2);
  EXPECT_EQ(a.resultsText.substr(0, 37), "water:\tampl=0.75\tfreq=0.40\twidth=1.60");
  // Without a correction the spectrum is not redrawn: the curves join an empty chart.
  EXPECT_EQ(a.chart.series.size(), 8u);

  // With the correction the spectrum is redrawn first: ten series, and the main line sits
  // at 0 ppm after the fit.
  a.frequencyCorrection = 1;
  ASSERT_TRUE(a.doFit());
  EXPECT_EQ(a.chart.series.size(), 10u);
  EXPECT_EQ(a.chart.series[0].name, "Z-spectrum");
  EXPECT_EQ(a.chart.series[2].name, "fit");
  EXPECT_EQ(a.chart.series[4].name, "water");
  EXPECT_NEAR(a.frequency[0], 0.0, 0.02);
  EXPECT_NEAR(a.spectrumOffsets[0], -5.4, 0.02);
  // A second fit starts again from the rebuilt spectrum: no accumulated shift.
  ASSERT_TRUE(a.doFit());
  EXPECT_NEAR(a.spectrumOffsets[0], -5.4, 0.02);
}

TEST(FrequencyCorrection, SixLineSpectrumShiftedToZero) {
  double start[18], bounds[36];
  frequencyCorrectionModel(kDialogMainLineBound, start, bounds);
  EXPECT_EQ(bounds[2], -3.0);
  EXPECT_EQ(bounds[3], 3.0);
  EXPECT_TRUE(std::signbit(bounds[6 * 3 + 3]));  // -0.0 upper frequency bound of line 4
  EXPECT_EQ(start[15 + 2], 20.0);
  frequencyCorrectionModel(kPixelMainLineBound, start, bounds);
  EXPECT_EQ(bounds[2], -2.5);

  // An exact six-line spectrum with the main line at +0.4 ppm.
  const std::vector<double> truth = {0.7, 0.4, 1.2, 0.05, -3.0, 1.0, 0.06, 3.0, 1.0,
                                     0.04, -1.6, 0.6, 0.03, 1.7, 0.6, 0.15, -2.0, 15.0};
  CestDialogState a = analysisWithSignal(60, truth);
  ASSERT_TRUE(a.computeZSpectrum());
  const double before = a.spectrumOffsets[10];
  ASSERT_TRUE(a.correctFrequency());
  EXPECT_NEAR(before - a.spectrumOffsets[10], 0.4, 0.01);
  EXPECT_EQ(a.chart.series.size(), 2u);  // the spectrum is redrawn

  // The shift is bounded by the main line's frequency bounds.
  const std::vector<double> far = {0.7, 3.4, 1.2};
  CestDialogState b = analysisWithSignal(60, far);
  ASSERT_TRUE(b.computeZSpectrum());
  nl2sol::Workspace ws;
  std::vector<double> x(b.spectrumOffsets.begin(), b.spectrumOffsets.begin() + 59);
  const double shift = correctPixelFrequency(x.data(), b.spectrumValues.data(), 59, ws);
  EXPECT_LE(std::abs(shift), 2.5);
  EXPECT_NEAR(x[0], b.spectrumOffsets[0] - shift, 1e-12);
}

// The deepest point of a spectrum refined by a parabola, on sorted and on shuffled offsets.
TEST(FrequencyCorrection, MinimumOfTheSpectrumByParabola) {
  struct Case {
    std::vector<double> x, y;
    double expected;
  };
  const Case cases[] = {
      {{-1.0, 0.0, 1.0, 2.0}, {0.0, 0.75, 1.0, 0.75}, 1.0},           // symmetric around the deepest
      {{-1.0, 0.0, 1.0}, {0.5, 0.9, 0.7}, 0.2 / 1.2},                  // vertex between 0 and 1
      {{2.0, -2.0, 0.5, 0.0, -0.5}, {0.1, 0.2, 0.3, 0.5, 0.4}, 0.5 * 0.1 / (2.0 * -0.3)},  // shuffled
      {{-1.0, 0.0, 1.0}, {0.9, 0.5, 0.1}, -1.0},                        // at the edge: the point itself
      {{-1.0, 0.0}, {std::nan(""), std::nan("")}, 0.0},                 // nothing finite
  };
  for (const Case& c : cases) {
    const double m = spectrumMinimumOffset(SpectrumView{c.x.data(), c.y.data(), int(c.x.size())});
    EXPECT_NEAR(m, c.expected, 1e-12) << c.x.size();
  }
}

// With B0Start::Minimum the six-line fit also starts from the spectrum's minimum and keeps
// the better fit: a whole spectrum moved by -1.25 ppm, where the fixed start ends in a
// local minimum at the main line's bound, is corrected to its shift.
TEST(FrequencyCorrection, StartAtTheMinimumFindsALargeShift) {
  double truth[18], bounds[36];
  frequencyCorrectionModel(kPixelMainLineBound, truth, bounds);
  for (int c = 0; c < 6; ++c) truth[3 * c + 1] -= 1.25;
  std::vector<double> x(61), y(61);
  for (int i = 0; i < 61; ++i) {
    x[i] = -6.0 + 0.2 * i;
    y[i] = lorentzModel(truth, 6, x[i]);
  }
  const SpectrumView view{x.data(), y.data(), 61};
  nl2sol::Workspace ws;
  EXPECT_GT(std::abs(fitMainLineCentre(view, kPixelMainLineBound, ws, B0Start::Fixed) + 1.25), 0.05);
  const MainLineFit fit = fitMainLine(view, kPixelMainLineBound, ws, B0Start::Minimum);
  EXPECT_NEAR(fit.centre, -1.25, 1e-4);
  EXPECT_LT(fit.sumOfSquares, 1e-12);
  // Through the analysis: the field that a check box of the dialog sets.
  std::vector<double> offsets = x;
  const double shift = correctPixelFrequency(offsets.data(), y.data(), 61, ws, B0Start::Minimum);
  EXPECT_NEAR(shift, -1.25, 1e-4);
  EXPECT_NEAR(offsets[0], x[0] + 1.25, 1e-4);
}

}  // namespace
}  // namespace vorn
