/*
 * Builds a synthetic WASABI series together with its true maps, and writes the protocol text for
 * it. makeWasabiSample fills in default offsets when none are given. For every pixel inside an
 * ellipse it sets rB1, δB0, c and d, stores them as the truth, and writes each dynamic's signal
 * from wasabiModel plus seeded Gaussian noise, with Z = 1 at the M0 offsets. sequenceProtocolText
 * writes the [DEFINITIONS] block that the readers take, and wasabiSampleProtocolText passes it the
 * sample's saturation.
 */
#include "cest/wasabi_sample.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

#include "series/series_file.h"

namespace vorn {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Standard normal numbers (Box-Muller over a fixed 64-bit generator), the same on every
// platform for the same seed.
class Normal {
 public:
  explicit Normal(uint64_t seed) : engine_(seed) {}
  // Box-Muller makes two normals from each pair of uniforms: the sine one is kept as the spare and
  // returned by the next call, so the sequence for a seed depends only on the number of calls.
  double next() {
    if (spare_) {
      spare_ = false;
      return spareValue_;
    }
    double u1;
    // u1 must be above 0 because log(0) is minus infinity, and uniform() can return exactly 0.
    do {
      u1 = uniform();
    } while (u1 <= 0.0);
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = 2.0 * std::numbers::pi * uniform();
    spareValue_ = radius * std::sin(angle);
    spare_ = true;
    return radius * std::cos(angle);
  }

 private:
  // The top 53 bits of the 64-bit draw, scaled by 2^-53, give a double in [0, 1) in which every
  // step is exactly representable.
  double uniform() { return double(engine_() >> 11) * 0x1.0p-53; }
  std::mt19937_64 engine_;
  bool spare_ = false;
  double spareValue_ = 0.0;
};

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

}  // namespace

WasabiSample makeWasabiSample(WasabiSampleOptions o) {
  // Default protocol: the M0 offset first, then 31 offsets at -2 + 4i/30 for i = 0 ... 30; for
  // example i = 15 gives 0 ppm and i = 30 gives +2 ppm.
  if (o.offsets.empty()) {
    o.offsets.push_back(o.m0Offset);
    for (int i = 0; i <= 30; ++i) o.offsets.push_back(-2.0 + 4.0 * i / 30.0);
  }
  WasabiSample sample;
  const int32_t n = o.matrixSize;
  const int32_t slices = o.sliceCount;
  const int32_t d = int32_t(o.offsets.size());
  const int64_t area = int64_t(n) * n;
  sample.series = newSeries(n, slices, d);
  Series& s = sample.series;
  s.spacingX = s.spacingY = float(220.0 / n);
  s.spacingZ = 5.0f;
  setFieldText(s.patientName, "WASABI sample");
  s.windowLower = 0;
  s.windowUpper = int16_t(std::clamp(o.m0 * 1.2, 1.0, 32767.0));
  s.fitMosaicLayout();
  s.pixels.assign(std::size_t(s.valueCount()) + 2, 0);
  for (std::vector<double>* v : {&sample.b0, &sample.rB1, &sample.c, &sample.d})
    v->assign(std::size_t(area * slices), kNaN);

  Normal noise(o.seed);
  const double centre = (n - 1) / 2.0;
  for (int32_t slice = 0; slice < slices; ++slice) {
    for (int32_t r = 0; r < n; ++r) {
      for (int32_t col = 0; col < n; ++col) {
        // An ellipse filling most of the square; the maps reach their ends at its edges.
        const double u = (col - centre) / (0.47 * n), v = (r - centre) / (0.47 * n);
        if (u * u + v * v > 1.0) continue;
        // tu and tv map -1 ... 1 onto 0 ... 1. For example, u = 0 gives tu = 0.5, so δB0 lies
        // midway between b0Low and b0High (0 ppm for the defaults).
        const double tu = std::clamp((u + 1.0) / 2.0, 0.0, 1.0), tv = std::clamp((v + 1.0) / 2.0, 0.0, 1.0);
        double p[4];
        p[kWasabiB0] = o.b0Low + (o.b0High - o.b0Low) * tu;
        p[kWasabiRB1] = o.rB1Low + (o.rB1High - o.rB1Low) * tv;
        // Recovery and inversion vary a little, as T1 does in tissue.
        p[kWasabiC] = 0.92 + 0.06 * std::cos(3.0 * u + slice);
        p[kWasabiD] = 1.9 * p[kWasabiC];
        const std::size_t w = std::size_t(slice * area + int64_t(r) * n + col);
        sample.b0[w] = p[kWasabiB0];
        sample.rB1[w] = p[kWasabiRB1];
        sample.c[w] = p[kWasabiC];
        sample.d[w] = p[kWasabiD];
        // Dynamics run within each slice: the value for (slice, k, r, col) lies at ((slice·D +
        // k)·N + r)·N + col.
        for (int32_t k = 0; k < d; ++k) {
          const double x = o.offsets[std::size_t(k)];
          const double z = std::fabs(x) >= std::fabs(o.m0Offset) ? 1.0 : wasabiModel(x, p, o.saturation);
          // Noise is a fraction of m0, so noise 0.005 at m0 2000 gives a standard deviation of 10
          // stored units.
          const double value = std::round(o.m0 * (z + o.noise * noise.next()));
          // Object pixels stay non-zero so that they are never taken for background.
          s.pixels[std::size_t((int64_t(slice) * d + k) * area + int64_t(r) * n + col)] =
              int16_t(std::clamp(value, 1.0, 32767.0));
        }
      }
    }
  }
  // The options are returned with the offsets filled in, so that wasabiSampleProtocolText
  // describes the offsets the series really has.
  sample.options = std::move(o);
  return sample;
}

std::string wasabiSampleProtocolText(const WasabiSampleOptions& o) {
  SaturationParameters saturation;
  saturation.b1 = o.saturation.b1;
  saturation.tp = o.saturation.tp;
  saturation.freq = o.saturation.freq;
  saturation.b0 = o.b0Field;
  return sequenceProtocolText("wasabi", o.offsets, o.m0Offset, saturation);
}

std::string sequenceProtocolText(const std::string& name, const std::vector<double>& offsets, double m0Offset,
                                 const SaturationParameters& saturation) {
  std::string text = "# Pulseq sequence file\n# Protocol definitions of a simulated CEST acquisition\n\n";
  text += "[VERSION]\nmajor 1\nminor 4\nrevision 1\n\n[DEFINITIONS]\n";
  // A value that is not finite leaves its key out of the file.
  auto line = [&text](const char* key, double v) {
    if (std::isfinite(v)) text += std::string(key) + " " + number(v) + "\n";
  };
  line("B0", saturation.b0);
  line("B1", saturation.b1);
  line("FREQ", saturation.freq);
  line("M0_offset", m0Offset);
  if (!name.empty()) text += "Name " + name + "\n";
  text += "offsets_ppm";
  for (double x : offsets) text += " " + number(x);
  text += "\n";
  line("tp", saturation.tp);
  return text;
}

}  // namespace vorn
