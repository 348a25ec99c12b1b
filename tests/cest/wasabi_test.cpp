// The WASABI fit: the model at known points, recovery of known B0 and rB1 maps from a
// noisy simulated acquisition without false minima, results independent of the thread
// count, the mask, refused settings, and the simulated protocol file read back.

#include "cest/wasabi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cest/protocol.h"
#include "cest/wasabi_sample.h"

namespace vorn {
namespace {

// Builds the protocol from the sample's own text through the same parser a .seq file goes through.
CestProtocol protocolOf(const WasabiSample& sample) {
  const std::string text = wasabiSampleProtocolText(sample.options);
  const Expected<OffsetList> list = parseSequenceProtocol(text, "sample.seq");
  EXPECT_TRUE(list) << list.message();
  return makeProtocol(list.value(), std::nullopt, false).value();
}

// Sorts a copy; for an even count it takes the upper middle value, and it gives NaN when empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

TEST(Wasabi, ModelAtKnownPoints) {
  const WasabiSaturation s{3.7, 0.005, 127.7292};
  // The parameters are, in order, rB1, δB0 in ppm, c and d, as the kWasabi indices read them
  // below.
  const double w = 1.1 * 3.7 * kProtonGyromagneticRatio;  // Hz
  const double p[4] = {1.1, 0.3, 0.95, 1.8};
  // On resonance the first factor is 1: |c - d sin²(π tp ω1)|.
  const double s0 = std::sin(std::numbers::pi * 0.005 * w);
  EXPECT_NEAR(wasabiModel(0.3, p, s), std::fabs(0.95 - 1.8 * s0 * s0), 1e-12);
  // Off resonance, with the atan form written out.
  const double x = (1.5 - 0.3) * 127.7292;
  const double a = std::sin(std::atan(w / x)), b = std::sin(std::numbers::pi * 0.005 * std::hypot(w, x));
  EXPECT_NEAR(wasabiModel(1.5, p, s), std::fabs(0.95 - 1.8 * a * a * b * b), 1e-12);
  // Symmetric about δB0; far off resonance it is c.
  EXPECT_NEAR(wasabiModel(0.3 - 0.7, p, s), wasabiModel(0.3 + 0.7, p, s), 1e-12);
  // At 300 ppm, x ≈ 38 kHz dwarfs ω1, so the saturation term nearly vanishes and the model is
  // within 1e-3 of c.
  EXPECT_NEAR(wasabiModel(300.0, p, s), 0.95, 1e-3);
}

TEST(Wasabi, RecoversB0AndRB1WithoutFalseMinima) {
  WasabiSampleOptions options;
  options.matrixSize = 48;
  options.sliceCount = 2;
  const WasabiSample sample = makeWasabiSample(options);
  const CestProtocol protocol = protocolOf(sample);
  WasabiRunOptions run;
  run.threads = 2;
  const Expected<WasabiMaps> maps = runWasabiMaps(sample.series, protocol, options.saturation, run);
  ASSERT_TRUE(maps) << maps.message();

  std::vector<double> b0Error, rB1Error;
  int64_t falseMinima = 0, object = 0;
  for (std::size_t w = 0; w < sample.b0.size(); ++w) {
    if (std::isnan(sample.b0[w])) {
      EXPECT_TRUE(std::isnan(maps->b0[w])) << "background pixel " << w << " was fitted";
      continue;
    }
    ++object;
    ASSERT_FALSE(std::isnan(maps->b0[w])) << "object pixel " << w << " was not fitted";
    const double eB0 = std::fabs(maps->b0[w] - sample.b0[w]), eRB1 = std::fabs(maps->rB1[w] - sample.rB1[w]);
    b0Error.push_back(eB0);
    rB1Error.push_back(eRB1);
    // An error above 0.1 in either map is counted as a false minimum; only the first five are
    // reported, to keep the output short.
    if (eB0 > 0.1 || eRB1 > 0.1) {
      ++falseMinima;
      if (falseMinima <= 5)
        ADD_FAILURE() << "false minimum at pixel " << w << ": B0 " << maps->b0[w] << " (true " << sample.b0[w]
                      << "), rB1 " << maps->rB1[w] << " (true " << sample.rB1[w] << ")";
    }
  }
  // Every object pixel was fitted and no background pixel was.
  EXPECT_EQ(maps->fittedCount, object);
  EXPECT_EQ(falseMinima, 0);
  const double b0Median = median(b0Error), rB1Median = median(rB1Error);
  std::printf("%lld pixels: median error B0 %.4f ppm, rB1 %.4f; largest %.4f ppm, %.4f\n", (long long)object, b0Median,
              rB1Median, *std::max_element(b0Error.begin(), b0Error.end()),
              *std::max_element(rB1Error.begin(), rB1Error.end()));
  EXPECT_LE(b0Median, 0.005);
  EXPECT_LE(rB1Median, 0.005);

  // The same maps, bit for bit, on one thread.
  run.threads = 1;
  const Expected<WasabiMaps> single = runWasabiMaps(sample.series, protocol, options.saturation, run);
  ASSERT_TRUE(single);
  for (std::size_t w = 0; w < sample.b0.size(); ++w) {
    if (std::isnan(maps->b0[w])) continue;
    ASSERT_EQ(single->b0[w], maps->b0[w]);
    ASSERT_EQ(single->rB1[w], maps->rB1[w]);
    ASSERT_EQ(single->sumOfSquares[w], maps->sumOfSquares[w]);
  }
}

TEST(Wasabi, NoiseFreeFitsAreExactAtTheEndsOfTheRangesAt3And7Tesla) {
  // 31 offsets from -2 to +2 ppm; the common 3 T saturation and a 7 T one.
  std::vector<double> offsets;
  // 31 offsets: i = 0 gives -2 ppm and i = 30 gives +2 ppm.
  for (int i = 0; i <= 30; ++i) offsets.push_back(-2.0 + 4.0 * i / 30.0);
  const WasabiSaturation saturations[] = {{3.7, 0.005, 127.7292}, {3.7, 0.005, 297.2}};
  // The first four rows sit at the corners rB1 0.6 or 1.4 and B0 ±1 ppm; the last two are the
  // centre and an interior point with lower c and d.
  const double corners[][4] = {{0.6, -1.0, 0.95, 1.8},  {1.4, 1.0, 0.9, 1.7},   {0.6, 1.0, 1.0, 1.9},
                               {1.4, -1.0, 0.93, 1.77}, {1.0, 0.0, 0.96, 1.82}, {0.8, 0.37, 0.5, 1.2}};
  for (const WasabiSaturation& saturation : saturations) {
    const WasabiFitter fitter(offsets, saturation);
    // One scratch buffer is reused for every fit with this fitter.
    WasabiFitter::Scratch scratch;
    for (const auto& truth : corners) {
      std::vector<double> z;
      for (double x : offsets) z.push_back(wasabiModel(x, truth, saturation));
      WasabiFit fit;
      ASSERT_TRUE(fitter.fit(z.data(), fit, scratch));
      const std::string where = "FREQ " + std::to_string(saturation.freq) + ", rB1 " + std::to_string(truth[0]) +
                                ", B0 " + std::to_string(truth[1]);
      EXPECT_NEAR(fit.parameters[kWasabiRB1], truth[0], 1e-5) << where;
      EXPECT_NEAR(fit.parameters[kWasabiB0], truth[1], 1e-5) << where;
      EXPECT_NEAR(fit.parameters[kWasabiC], truth[2], 1e-5) << where;
      EXPECT_NEAR(fit.parameters[kWasabiD], truth[3], 1e-5) << where;
      EXPECT_LT(fit.sumOfSquares, 1e-12) << where;
    }
    // A single NaN sample makes the fit return false.
    std::vector<double> bad(offsets.size(), 0.5);
    bad[3] = NAN;
    WasabiFit fit;
    EXPECT_FALSE(fitter.fit(bad.data(), fit, scratch));
  }
}

TEST(Wasabi, MaskAndRefusals) {
  WasabiSampleOptions options;
  options.matrixSize = 16;
  WasabiSample sample = makeWasabiSample(options);
  const CestProtocol protocol = protocolOf(sample);
  // Darken the left half of the object: the mask over the acquired pixels leaves it out.
  const int32_t n = 16, d = sample.series.dynamicCount;
  for (int32_t k = 0; k < d; ++k)
    for (int32_t r = 0; r < n; ++r)
      for (int32_t c = 0; c < n / 2; ++c) {
        int16_t& v = sample.series.pixels[std::size_t((k * n + r) * n + c)];
        // Dividing by 4, but not below 1, keeps object pixels nonzero while their S0 falls below
        // half.
        if (v != 0) v = int16_t(std::max(1, v / 4));
      }
  WasabiRunOptions run;
  run.maskS0Fraction = 0.5;
  const Expected<WasabiMaps> maps = runWasabiMaps(sample.series, protocol, options.saturation, run);
  ASSERT_TRUE(maps) << maps.message();
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c) {
      const std::size_t w = std::size_t(r * n + c);
      if (std::isnan(sample.b0[w])) continue;
      // Within the object, the map is NaN exactly on the darkened columns.
      EXPECT_EQ(std::isnan(maps->b0[w]), c < n / 2) << r << " " << c;
    }

  EXPECT_EQ(runWasabiMaps(sample.series, protocol, {3.7, 0.0, 127.7}).message(),
            "The saturation time tp must be above 0 s");
  // A NaN amplitude is refused with the same "above 0" message as a nonpositive one.
  EXPECT_EQ(runWasabiMaps(sample.series, protocol, {NAN, 0.005, 127.7}).message(),
            "The saturation amplitude B1 must be above 0 uT");
  Series shorter = sample.series;
  // The protocol holds 31 saturated and 1 M0 dynamic; one dynamic fewer makes 31.
  shorter.dynamicCount -= 1;
  EXPECT_EQ(runWasabiMaps(shorter, protocol, options.saturation).message(),
            "The protocol has 32 dynamics, but the series has 31 dynamics per slice");
}

}  // namespace
}  // namespace vorn
