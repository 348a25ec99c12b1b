// Acquisition protocols: offset lists (parsing and refusals), M0 interpolation and its
// drift correction, fit ranges, the maps of an uneven protocol against the same data
// forced onto an even grid, B0 maps and the M0 mask.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "cest/cest_analysis.h"
#include "cest/cest_maps.h"
#include "cest/lorentz_model.h"
#include "cest/offset_list.h"
#include "cest/sample_series.h"
#include "support/test_support.h"

namespace vorn {
namespace {

struct RefusalCase {
  const char* name;
  const char* text;
  const char* message;
};

TEST(OffsetList, ParsesOffsetsM0CommentsAndBlankLines) {
  const Expected<OffsetList> list =
      parseOffsetList("# protocol\nM0\n-100\n\n  3.5  # amide\n-0.25\r\nm0\n+7e-1\n", "p.offsets");
  ASSERT_TRUE(list) << list.message();
  ASSERT_EQ(list->size(), 6);
  EXPECT_TRUE(list->m0[0]);
  EXPECT_TRUE(list->m0[4]);
  EXPECT_EQ(list->offsets[1], -100.0);
  EXPECT_EQ(list->offsets[2], 3.5);
  EXPECT_EQ(list->offsets[3], -0.25);
  EXPECT_EQ(list->offsets[5], 0.7);
  EXPECT_EQ(list->lines, (std::vector<int32_t>{2, 3, 5, 6, 7, 8}));
}

TEST(OffsetList, RefusesBadListsNamingFileAndLine) {
  const RefusalCase cases[] = {
      {"word", "M0\n1.0\nabc\n", "Offset list p.offsets, line 3: expected an offset in ppm or M0, found \"abc\""},
      {"trailing text", "M0\n1.0 2.0\n", "Offset list p.offsets, line 2: expected an offset in ppm or M0, found \"1.0 2.0\""},
      {"not finite", "M0\nnan\n", "Offset list p.offsets, line 2: expected an offset in ppm or M0, found \"nan\""},
      {"overflow", "M0\n1e999\n", "Offset list p.offsets, line 2: expected an offset in ppm or M0, found \"1e999\""},
      {"control bytes", "M0\n\x01\x02\n", "Offset list p.offsets, line 2: expected an offset in ppm or M0, found \"??\""},
      {"no M0", "1\n2\n3\n", "Offset list p.offsets has no M0 line: an unsaturated image is needed to normalise the spectrum"},
      {"only M0", "M0\nM0\n", "Offset list p.offsets has no saturation offset"},
      {"empty", "# nothing\n\n", "Offset list p.offsets holds no offset"},
  };
  for (const RefusalCase& c : cases) {
    const Expected<OffsetList> list = parseOffsetList(c.text, "p.offsets");
    EXPECT_FALSE(list) << c.name;
    EXPECT_EQ(list.message(), c.message) << c.name;
  }
  std::string many = "M0\n";
  for (int i = 0; i < 2000; ++i) many += "1\n";
  EXPECT_EQ(parseOffsetList(many, "p.offsets").message(), "Offset list p.offsets, line 2001: more than 2000 dynamics");
  // Arbitrary bytes never crash the reader.
  std::string noise;
  for (int i = 0; i < 5000; ++i) noise += char((i * 7919) % 256);
  EXPECT_FALSE(parseOffsetList(noise, "x"));
}

TEST(OffsetList, LengthMustBeTheDynamicCount) {
  const OffsetList list = parseOffsetList("M0\n1\n\n2\n3\n", "p.offsets").value();
  EXPECT_TRUE(checkOffsetListLength(list, 4));
  EXPECT_EQ(checkOffsetListLength(list, 3).message,
            "Offset list p.offsets, line 5: more entries than the 3 dynamics per slice of the series");
  EXPECT_EQ(checkOffsetListLength(list, 6).message,
            "Offset list p.offsets ends at line 5 with 4 entries, but the series has 6 dynamics per slice");
  test::TempDir dir;
  EXPECT_EQ(readOffsetList(dir.file("none.offsets")).message(), "Cannot read offset list " + dir.file("none.offsets"));
}

TEST(Protocol, InterpolatesM0BetweenTheImagesAroundEachOffset) {
  // M0 at dynamics 1, 4 and 7; offsets before the first and after the last M0.
  const OffsetList list = parseOffsetList("-9\nM0\n-1\n1\nM0\n2\n3\nM0\n9\n", "p").value();
  const CestProtocol p = makeProtocol(list, std::nullopt, false).value();
  EXPECT_EQ(p.pointDynamics, (std::vector<int32_t>{0, 2, 3, 5, 6, 8}));
  // A signal whose M0 drifts linearly: 1000 + 10 k, saturated images at 0.6 of it.
  const auto signal = [](int32_t k) {
    const double m0 = 1000.0 + 10.0 * k;
    return (k == 1 || k == 4 || k == 7) ? m0 : 0.6 * m0;
  };
  double x[9], z[9];
  ASSERT_TRUE(p.spectrum(signal, x, z));
  // Inside the M0 images the drift is removed exactly; outside them the nearest M0 is used.
  EXPECT_NEAR(z[0], 1.0 - 0.6 * 1000.0 / 1010.0, 1e-12);
  for (int i = 1; i < 5; ++i) EXPECT_NEAR(z[i], 0.4, 1e-12) << i;
  EXPECT_NEAR(z[5], 1.0 - 0.6 * 1080.0 / 1070.0, 1e-12);
  EXPECT_EQ(x[3], 2.0);

  // The mean of the M0 images on request, and a fit range that keeps -1 ... 2.
  const CestProtocol mean = makeProtocol(list, std::make_pair(2.0, -1.0), true).value();
  EXPECT_EQ(mean.pointOffsets, (std::vector<double>{-1, 1, 2}));
  ASSERT_TRUE(mean.spectrum(signal, x, z));
  EXPECT_NEAR(z[0], 1.0 - 0.6 * 1020.0 / 1040.0, 1e-12);
  EXPECT_EQ(makeProtocol(list, std::make_pair(20.0, 30.0), false).message(),
            "No offset of p lies in the fit range 20 ... 30 ppm");
  // Zero in an M0 or in the first saturated image masks the pixel.
  EXPECT_FALSE(p.spectrum([&](int32_t k) { return k == 4 ? 0.0 : signal(k); }, x, z));
  EXPECT_FALSE(p.spectrum([&](int32_t k) { return k == 0 ? 0.0 : signal(k); }, x, z));
}

TEST(Protocol, EvenListGivesTheSeedSpectrum) {
  // The even list of a range reproduces computeZSpectrum's offsets and values exactly.
  CestAnalysis seed;
  seed.dynamicCount = 12;
  seed.rangeStart = -4.3;
  seed.rangeEnd = 5.1;
  for (int k = 0; k < 12; ++k) seed.roiSignal[k] = 2900 - 37 * k * (k % 3);
  ASSERT_TRUE(seed.computeZSpectrum());
  CestAnalysis listed = seed;
  listed.protocol = std::make_shared<CestProtocol>(
      makeProtocol(evenOffsetList(12, -4.3, 5.1), std::nullopt, false).value());
  ASSERT_TRUE(listed.computeZSpectrum());
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(listed.spectrumOffsets[i], seed.spectrumOffsets[i]) << i;
    EXPECT_EQ(listed.spectrumValues[i], seed.spectrumValues[i]) << i;
  }
  EXPECT_EQ(listed.spectrumPointCount(), 11);
}

// The uneven sample of make-sample: noise-free, a drift of 6 % over the acquisition.
TEST(Protocol, InterleavedM0RemovesTheDrift) {
  SampleOptions o;
  o.matrixSize = 16;
  o.sliceCount = 1;
  o.noise = 0.0;
  o.drift = 0.06;
  o.offsets = unevenSampleOffsets(5);
  const SampleTruth truth = sampleTruth(o);
  const Series series = makeSampleSeries(truth);
  const OffsetList list = parseOffsetList(offsetListText(o.offsets), "u.offsets").value();
  const CestProtocol interpolated = makeProtocol(list, std::nullopt, false).value();
  const CestProtocol mean = makeProtocol(list, std::nullopt, true).value();
  const int32_t n = o.matrixSize, d = series.dynamicCount;
  double worstInterpolated = 0.0, worstMean = 0.0;
  std::vector<double> x(d), zi(d), zm(d);
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c) {
      const SampleRegion* region = truth.regionAt(0, r, c);
      if (!region) continue;
      const auto signal = [&](int32_t k) { return series.image(k)[r * n + c]; };
      ASSERT_TRUE(interpolated.spectrum(signal, x.data(), zi.data()));
      ASSERT_TRUE(mean.spectrum(signal, x.data(), zm.data()));
      const double shift = truth.b0.shiftAt(r, c, n);
      for (int i = 0; i < interpolated.pointCount(); ++i) {
        double z = 0.0;
        for (const SamplePool& p : region->pools) {
          const double u = (x[i] - p.offset - shift) / p.width;
          z += p.amplitude / (1.0 + 4.0 * u * u);
        }
        worstInterpolated = std::max(worstInterpolated, std::fabs(zi[i] - z));
        worstMean = std::max(worstMean, std::fabs(zm[i] - z));
      }
    }
  std::printf("largest Z error, drift 6 %%: interpolated M0 %.5f, mean M0 %.5f\n", worstInterpolated, worstMean);
  // What is left is the rounding of the pixels to integers (about 1 / S0).
  EXPECT_LT(worstInterpolated, 0.0015);
  EXPECT_GT(worstMean, 0.02);
}

// The same saturated images forced onto the seed's layout: an even grid of 51 offsets
// from -5 to +5 ppm interpolated linearly between the acquired offsets, the far offsets
// dropped, and the first M0 image as S0 (what a user had to do before offset lists).
Series forcedOntoEvenGrid(const Series& series, const std::vector<double>& offsets) {
  Series even = series;
  const int32_t n = series.matrixSize, d = series.dynamicCount;
  const int32_t evenD = 52;
  even.dynamicCount = evenD;
  even.pixels.assign(std::size_t(n) * n * series.sliceCount * evenD, 0);
  std::vector<int32_t> saturated;
  int32_t firstM0 = -1;
  for (int32_t k = 0; k < d; ++k) {
    if (std::isnan(offsets[k])) {
      if (firstM0 < 0) firstM0 = k;
    } else {
      saturated.push_back(k);
    }
  }
  for (int32_t s = 0; s < series.sliceCount; ++s)
    for (int64_t i = 0; i < int64_t(n) * n; ++i) {
      const auto at = [&](int32_t k) { return double(series.image(int64_t(s) * d + k)[i]); };
      even.image(int64_t(s) * evenD)[i] = int16_t(at(firstM0));
      for (int32_t j = 1; j < evenD; ++j) {
        const double x = -5.0 + 10.0 * (j - 1) / (evenD - 2);
        std::size_t b = 1;
        while (b + 1 < saturated.size() && offsets[saturated[b]] < x) ++b;
        const double x0 = offsets[saturated[b - 1]], x1 = offsets[saturated[b]];
        const double t = (x - x0) / (x1 - x0);
        even.image(int64_t(s) * evenD + j)[i] =
            int16_t(std::lround((1.0 - t) * at(saturated[b - 1]) + t * at(saturated[b])));
      }
    }
  return even;
}

struct MapErrors {
  double amplitude[5] = {}, width[5] = {};  // mean absolute error per pool
  double mtWidthAtBound = 0.0;              // fraction of pixels
  int pixels = 0;
};

MapErrors errorsAgainstTruth(const MapRunResult& r, const SampleTruth& truth, const ComponentSettings& settings) {
  MapErrors e;
  const int32_t n = r.matrixSize;
  const int rowPoints = r.dynamicCount - 1;
  for (int32_t row = 0; row < n; ++row)
    for (int32_t column = 0; column < n; ++column) {
      const SampleRegion* region = truth.regionAt(0, row, column);
      if (!region || !r.fitted[std::size_t(row * n + column)]) continue;
      const double* p = r.resultsTable.row(row * n + column) + 2 * rowPoints;
      for (int c = 0; c < 5; ++c) {
        e.amplitude[c] += std::fabs(p[3 * c] - region->pools[c].amplitude);
        e.width[c] += std::fabs(p[3 * c + 2] - region->pools[c].width);
      }
      const double mtWidth = p[3 * 4 + 2];
      if (mtWidth <= settings.widthLower[4] + 1e-6 || mtWidth >= settings.widthUpper[4] - 1e-6)
        e.mtWidthAtBound += 1.0;
      ++e.pixels;
    }
  for (int c = 0; c < 5; ++c) {
    e.amplitude[c] /= e.pixels;
    e.width[c] /= e.pixels;
  }
  e.mtWidthAtBound /= e.pixels;
  return e;
}

TEST(Protocol, UnevenMapsRecoverTheTruthBetterThanAnEvenGrid) {
  SampleOptions o;
  o.matrixSize = 32;
  o.sliceCount = 1;
  o.noise = 10.0;
  o.drift = 0.03;
  o.offsets = unevenSampleOffsets(5);
  const SampleTruth truth = sampleTruth(o);
  const Series series = makeSampleSeries(truth);
  ComponentSettings settings;
  parseComponents(sampleComponentsText(truth), settings);

  MapRunOptions listed;
  listed.threads = 2;
  listed.protocol = std::make_shared<CestProtocol>(
      makeProtocol(parseOffsetList(offsetListText(o.offsets), "u.offsets").value(), std::nullopt, false).value());
  const MapRunResult uneven = runParameterMaps(series, settings, listed).value();
  MapRunOptions plain;
  plain.threads = 2;
  const MapRunResult even = runParameterMaps(forcedOntoEvenGrid(series, o.offsets), settings, plain).value();

  const MapErrors u = errorsAgainstTruth(uneven, truth, settings);
  const MapErrors e = errorsAgainstTruth(even, truth, settings);
  ASSERT_EQ(u.pixels, e.pixels);
  std::printf("mean absolute error over %d disc pixels    offset list   even grid\n", u.pixels);
  const char* names[5] = {"water", "amide", "amine", "NOE", "MT"};
  for (int c = 0; c < 5; ++c)
    std::printf("  %-6s amplitude / width       %7.4f / %6.3f   %7.4f / %6.3f\n", names[c], u.amplitude[c],
                u.width[c], e.amplitude[c], e.width[c]);
  std::printf("  MT width on a bound                   %5.1f %%        %5.1f %%\n", 100 * u.mtWidthAtBound,
              100 * e.mtWidthAtBound);
  // The broad MT pool is what the even grid cannot tell from the water line's tails.
  EXPECT_LT(u.amplitude[4], 0.5 * e.amplitude[4]);
  EXPECT_LT(u.width[4], 0.5 * e.width[4]);
  EXPECT_LT(u.amplitude[0], e.amplitude[0]);
  EXPECT_LE(u.mtWidthAtBound, e.mtWidthAtBound);
  // Results rows hold the 57 fitted points, then NaN up to D - 1.
  EXPECT_EQ(uneven.pointCount, 57);
  const double* row = uneven.resultsTable.row(10 * 32 + 10);
  EXPECT_EQ(row[0], -100.0 - uneven.b0Shift[10 * 32 + 10]);
  EXPECT_TRUE(std::isnan(row[57]));
  EXPECT_TRUE(std::isnan(row[60]));
  EXPECT_FALSE(std::isnan(row[61]));
}

TEST(Protocol, MeasuredB0MapReplacesTheCorrectionAndMasksNaN) {
  SampleOptions o;
  o.matrixSize = 16;
  o.sliceCount = 1;
  o.noise = 0.0;
  o.offsets = unevenSampleOffsets(3);
  const SampleTruth truth = sampleTruth(o);
  const Series series = makeSampleSeries(truth);
  ComponentSettings settings;
  parseComponents(sampleComponentsText(truth), settings);
  MapRunOptions options;
  options.threads = 1;
  options.protocol = std::make_shared<CestProtocol>(
      makeProtocol(parseOffsetList(offsetListText(o.offsets), "u").value(), std::nullopt, false).value());
  auto b0 = std::make_shared<std::vector<double>>(16 * 16);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) (*b0)[r * 16 + c] = truth.b0.shiftAt(r, c, 16);
  const int holeRow = 4, holeColumn = 5;  // inside the first disc
  ASSERT_TRUE(truth.regionAt(0, holeRow, holeColumn));
  (*b0)[holeRow * 16 + holeColumn] = std::nan("");
  options.b0Map = b0;
  const MapRunResult r = runParameterMaps(series, settings, options).value();
  int fitted = 0;
  for (int w = 0; w < 256; ++w) {
    if (!r.fitted[w]) continue;
    ++fitted;
    EXPECT_EQ(r.b0Shift[w], (*b0)[w]);
    // The shifted offsets put the water line at 0 ppm.
    EXPECT_NEAR(r.resultsTable.row(w)[2 * (series.dynamicCount - 1) + 1], 0.0, 0.02) << w;
  }
  EXPECT_GT(fitted, 50);
  EXPECT_FALSE(r.fitted[holeRow * 16 + holeColumn]);

  options.b0Map = std::make_shared<std::vector<double>>(10, 0.0);
  EXPECT_EQ(runParameterMaps(series, settings, options).message(), kB0MapSizeMismatch);
}

TEST(Protocol, M0MaskLeavesOutDarkPixels) {
  SampleOptions o;
  o.matrixSize = 16;
  o.sliceCount = 1;
  o.noise = 0.0;
  const SampleTruth truth = sampleTruth(o);
  Series series = makeSampleSeries(truth);
  ComponentSettings settings;
  parseComponents(sampleComponentsText(truth), settings);
  settings.componentCount = 1;
  MapRunOptions options;
  options.threads = 1;
  const MapRunResult all = runParameterMaps(series, settings, options).value();
  // The slice's mean S0 is about a third of the discs' (background 0): a fraction of
  // 2.5 keeps only the brightest disc ("csf", S0 3800 against 2600 ... 3400).
  options.maskS0Fraction = 2.5;
  const MapRunResult masked = runParameterMaps(series, settings, options).value();
  double mean = 0.0;
  for (int i = 0; i < 256; ++i) mean += series.image(0)[i];
  mean /= 256.0;
  int kept = 0;
  for (int w = 0; w < 256; ++w) {
    const bool bright = series.image(0)[w] >= 2.5 * mean;
    EXPECT_EQ(bool(masked.fitted[w]), bool(all.fitted[w]) && bright) << w;
    kept += masked.fitted[w];
    if (!masked.fitted[w]) {
      EXPECT_EQ(masked.parameterMaps[w], 0);
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, std::count(all.fitted.begin(), all.fitted.end(), 1));

  // A 16 x 8 image squared with zero rows above and below: the mean is taken over the
  // acquired rows only, so the padding does not lower the threshold.
  Series padded = series;
  for (int64_t k = 0; k < padded.imageCount(); ++k)
    for (int w = 0; w < 256; ++w)
      if (w / 16 < 4 || w / 16 >= 12) padded.image(k)[w] = 0;
  double acquiredMean = 0.0, squareMean = 0.0, darkest = 1e9;
  for (int w = 0; w < 256; ++w) {
    const int16_t s0 = padded.image(0)[w];
    squareMean += s0 / 256.0;
    if (w / 16 >= 4 && w / 16 < 12) acquiredMean += s0 / 128.0;
    if (s0 > 0) darkest = std::min(darkest, double(s0));
  }
  // Just above the darkest pixel with the acquired mean; far below it with the square's.
  const double fraction = 1.001 * darkest / acquiredMean;
  options.maskS0Fraction = fraction;
  options.acquiredArea = {4, 0, 8, 16};
  const MapRunResult acquired = runParameterMaps(padded, settings, options).value();
  int differs = 0;
  for (int w = 0; w < 256; ++w) {
    const int16_t s0 = padded.image(0)[w];
    if (s0 == 0) continue;
    EXPECT_EQ(bool(acquired.fitted[w]), bool(all.fitted[w]) && s0 >= fraction * acquiredMean) << w;
    differs += bool(all.fitted[w]) && s0 >= fraction * squareMean && s0 < fraction * acquiredMean;
  }
  EXPECT_GT(differs, 0);  // the whole square's mean would have kept these
}

}  // namespace
}  // namespace vorn
