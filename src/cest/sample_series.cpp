/*
 * Builds a synthetic CEST series with known ground truth. sampleTruth lays out four discs per
 * slice, each with its own mix of Lorentzian pools, plus a linear B0 field. makeSampleSeries
 * renders every dynamic from that truth with drift and seeded Gaussian noise. The text helpers
 * write out the truth, matching component starting guesses and offset lists. Offsets come either
 * from an explicit list, where NaN marks an M0, or from an even grid with dynamic 0 as M0;
 * dynamicCount, isM0 and offsetOfDynamic hide which of the two applies.
 */
#include "cest/sample_series.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "cest/components.h"
#include "series/series_file.h"

namespace vorn {

namespace {

// Five pools typical of brain CEST at 3 T, scaled per region.
std::vector<SamplePool> poolsFor(double amideScale, double amineScale, double noeScale, double mtScale) {
  // Entries are name, amplitude, offset in ppm and width; the region scales multiply only the
  // amplitudes.
  return {
      {"water", 0.80, 0.0, 1.4},
      {"amide", 0.05 * amideScale, 3.5, 1.2},
      {"amine", 0.04 * amineScale, 2.0, 1.5},
      {"NOE", 0.06 * noeScale, -3.5, 2.5},
      {"MT", 0.10 * mtScale, -2.5, 12.0},
  };
}

// Standard normal numbers from a fixed generator (Box-Muller), identical on every
// platform for the same seed.
class GaussianNoise {
 public:
  explicit GaussianNoise(uint64_t seed) : engine_(seed) {}
  // Box-Muller yields two normals per pair of uniforms. The sine value is cached and returned by
  // the next call, so calls alternate between fresh draws and the spare.
  double next() {
    if (hasSpare_) {
      hasSpare_ = false;
      return spare_;
    }
    double u1;
    // u1 must be positive, since log(0) would make the radius infinite.
    do {
      u1 = uniform();
    } while (u1 <= 0.0);
    const double u2 = uniform();
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = 2.0 * M_PI * u2;
    spare_ = radius * std::sin(angle);
    hasSpare_ = true;
    return radius * std::cos(angle);
  }

 private:
  // The top 53 bits of the 64-bit draw, scaled by 2^-53, give a uniform value in [0, 1) without
  // relying on the library's distribution classes.
  double uniform() { return double(engine_() >> 11) * 0x1.0p-53; }
  std::mt19937_64 engine_;
  double spare_ = 0.0;
  bool hasSpare_ = false;
};

}  // namespace

bool SampleRegion::contains(int32_t row, int32_t column) const {
  const double dr = row - centerRow;
  const double dc = column - centerColumn;
  return dr * dr + dc * dc <= radius * radius;
}

double SampleB0Field::shiftAt(int32_t row, int32_t column, int32_t n) const {
  // Row and column are measured from the image centre and divided by n, so each gradient term
  // contributes at most about half its coefficient in magnitude.
  const double half = (n - 1) / 2.0;
  return constant + perColumn * (column - half) / n + perRow * (row - half) / n;
}

int32_t SampleTruth::dynamicCount() const {
  // An even grid has offsetCount saturated dynamics plus the M0 at dynamic 0.
  return options.offsets.empty() ? options.offsetCount + 1 : int32_t(options.offsets.size());
}

bool SampleTruth::isM0(int32_t dynamic) const {
  if (options.offsets.empty()) return dynamic == 0;
  return std::isnan(options.offsets[std::size_t(dynamic)]);
}

std::vector<double> unevenSampleOffsets(int m0Count) {
  std::vector<double> saturated;
  const double far[] = {100, 50, 30, 20, 15, 10, 8, 6};
  for (double f : far) saturated.push_back(-f);
  // The saturated set is 8 far negative offsets, 41 steps of 0.25 from -5 to 5, and the same far
  // offsets mirrored positive: 57 in all.
  for (int i = 0; i <= 40; ++i) saturated.push_back(-5.0 + 0.25 * i);
  for (int i = 7; i >= 0; --i) saturated.push_back(far[i]);
  const int m = std::max(1, m0Count);
  const int total = int(saturated.size()) + m;
  // M0 j at dynamic round(j * (total - 1) / (m - 1)); a single M0 comes first.
  std::vector<bool> m0(std::size_t(total), false);
  for (int j = 0; j < m; ++j) {
    // M0 images are spread evenly, both ends included. With m0Count 3 the total is 60, so M0s fall
    // at 0, round(29.5)=30 and 59. Because total-1 is at least m-1 they never collide, and m0Count
    // 0 or less still gives one.
    const int at = m == 1 ? 0 : int(std::lround(double(j) * (total - 1) / (m - 1)));
    m0[std::size_t(at)] = true;
  }
  std::vector<double> offsets;
  std::size_t next = 0;
  // Saturated offsets fill the non-M0 slots in order, so the values stay ascending around the M0
  // markers.
  for (int k = 0; k < total; ++k) offsets.push_back(m0[std::size_t(k)] ? NAN : saturated[next++]);
  return offsets;
}

std::string offsetListText(const std::vector<double>& offsets) {
  std::string text;
  char line[64];
  for (double x : offsets) {
    if (std::isnan(x))
      text += "M0\n";
    else {
      // %.10g keeps values like -0.25 and 100 short; NaN entries are written as the word M0
      // instead.
      std::snprintf(line, sizeof line, "%.10g\n", x);
      text += line;
    }
  }
  return text;
}

double SampleTruth::offsetOfDynamic(int32_t dynamic) const {
  if (!options.offsets.empty()) return options.offsets[std::size_t(dynamic)];
  const int32_t count = options.offsetCount;
  if (count <= 1) return options.rangeStart;
  // Dynamic 1 maps to rangeStart and dynamic count to rangeEnd, so -5 to 5 with 41 offsets spaces
  // them 0.25 apart. A count of 1 or less puts every dynamic at rangeStart.
  return options.rangeStart + (options.rangeEnd - options.rangeStart) * (dynamic - 1) / (count - 1);
}

const SampleRegion* SampleTruth::regionAt(int32_t slice, int32_t row, int32_t column) const {
  // When discs overlap, the first matching region wins.
  for (const SampleRegion& r : regions)
    if (r.slice == slice && r.contains(row, column)) return &r;
  return nullptr;
}

SampleTruth sampleTruth(const SampleOptions& options) {
  SampleTruth truth;
  truth.options = options;
  truth.b0 = {0.05, 0.4, -0.2};  // up to about +-0.3 ppm over the image
  const double n = options.matrixSize;
  const double radius = 0.16 * n;
  struct Disc {
    const char* name;
    double row, column, s0, amide, amine, noe, mt;
  };
  // Four vial- or tissue-like discs per slice with different pool contents.
  const Disc discs[] = {
      {"grey", 0.30, 0.30, 3000.0, 1.0, 1.0, 1.0, 1.0},
      {"white", 0.30, 0.70, 2600.0, 0.8, 0.7, 1.4, 1.6},
      {"tumour", 0.70, 0.30, 3400.0, 2.0, 1.2, 0.6, 0.6},
      {"csf", 0.70, 0.70, 3800.0, 0.3, 0.3, 0.2, 0.1},
  };
  for (int32_t s = 0; s < options.sliceCount; ++s) {
    // Amide and amine amplitudes cycle 1.0, 1.15, 1.3 over slices 0, 1, 2 and repeat from slice 3.
    const double sliceScale = 1.0 + 0.15 * (s % 3);
    for (const Disc& d : discs) {
      SampleRegion region;
      region.slice = s;
      region.name = d.name;
      // Centres are rounded to the nearest half pixel: with n=64, the grey disc sits at
      // 0.3*64=19.2 → 19.0 with radius 10.24.
      region.centerRow = std::round(d.row * n * 2) / 2;
      region.centerColumn = std::round(d.column * n * 2) / 2;
      region.radius = radius;
      region.s0 = d.s0;
      region.pools = poolsFor(d.amide * sliceScale, d.amine * sliceScale, d.noe, d.mt);
      truth.regions.push_back(region);
    }
  }
  return truth;
}

Series makeSampleSeries(const SampleTruth& truth) {
  const SampleOptions& o = truth.options;
  Series s = newSeries(o.matrixSize, o.sliceCount, truth.dynamicCount());
  s.spacingX = s.spacingY = 3.4375f;
  s.spacingZ = 5.0f;
  s.repetitionTime = 3.5f;
  s.echoTime = 0.00278f;
  setFieldText(s.patientName, "CEST sample");
  s.birthDate = {1980, 1, 1};
  s.examDate = {13, 12, 2026};
  s.examHour = 9;
  s.examMinute = 5;
  setFieldText(s.fovText, "220");
  setFieldText(s.slText, "5.0");
  s.fitMosaicLayout();

  const int32_t n = o.matrixSize;
  const int32_t d = s.dynamicCount;
  // Two extra zero values follow the image data, and pixels outside every region stay zero.
  s.pixels.assign(size_t(s.valueCount()) + 2, 0);
  GaussianNoise noise(o.seed);
  for (int32_t slice = 0; slice < o.sliceCount; ++slice) {
    for (int32_t dyn = 0; dyn < d; ++dyn) {
      // Images are ordered slice-major, at index slice*d + dyn.
      int16_t* img = s.image(int64_t(slice) * d + dyn);
      const bool m0 = truth.isM0(dyn);
      const double x = m0 ? 0.0 : truth.offsetOfDynamic(dyn);
      // Drift scales the signal linearly, from 1 at the first dynamic to 1 + drift at the last.
      const double drift = d > 1 ? 1.0 + o.drift * dyn / (d - 1) : 1.0;
      for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < n; ++c) {
          const SampleRegion* region = truth.regionAt(slice, r, c);
          if (!region) continue;
          double z = 0.0;
          if (!m0) {
            const double shift = truth.b0.shiftAt(r, c, n);
            for (const SamplePool& p : region->pools) {
              // Each pool subtracts a Lorentzian amplitude/(1+4u²) around its B0-shifted offset.
              // At the centre it removes its full amplitude, and half of that at half a width
              // away, so width is the full width at half maximum.
              const double u = (x - p.offset - shift) / p.width;
              z += p.amplitude / (1.0 + 4.0 * u * u);
            }
          }
          // M0 dynamics have z=0, so they carry s0 times drift plus noise.
          double value = region->s0 * (1.0 - z) * drift + o.noise * noise.next();
          value = std::round(value);
          // Keep region pixels non-zero so that they are never mistaken for background.
          value = std::clamp(value, 1.0, 32767.0);
          img[r * n + c] = int16_t(value);
        }
      }
    }
  }
  s.recomputeRange();
  return s;
}

std::string sampleComponentsText(const SampleTruth& truth) {
  struct Guess {
    const char* name;
    double aLow, a, aHigh, fLow, f, fHigh, wLow, w, wHigh;
  };
  // Starting values equal the unscaled pools of poolsFor, bracketed by lower and upper bounds.
  const Guess guesses[] = {
      {"water", 0.5, 0.8, 1.0, -1.0, 0.0, 1.0, 0.5, 1.4, 4.0},
      {"amide", 0.0, 0.05, 0.3, 3.0, 3.5, 4.0, 0.5, 1.2, 3.0},
      {"amine", 0.0, 0.04, 0.3, 1.5, 2.0, 2.5, 0.5, 1.5, 3.0},
      {"NOE", 0.0, 0.06, 0.3, -4.5, -3.5, -2.5, 1.0, 2.5, 5.0},
      {"MT", 0.0, 0.1, 0.5, -4.0, -2.5, -1.0, 5.0, 12.0, 30.0},
  };
  ComponentSettings settings;
  settings.componentCount = int(sizeof(guesses) / sizeof(guesses[0]));
  settings.rangeStart = truth.options.rangeStart;
  settings.rangeEnd = truth.options.rangeEnd;
  for (int c = 0; c < settings.componentCount; ++c) {
    const Guess& g = guesses[c];
    settings.componentName[c] = g.name;
    settings.amplitudeLower[c] = g.aLow;
    settings.amplitude[c] = g.a;
    settings.amplitudeUpper[c] = g.aHigh;
    settings.frequencyLower[c] = g.fLow;
    settings.frequency[c] = g.f;
    settings.frequencyUpper[c] = g.fHigh;
    settings.widthLower[c] = g.wLow;
    settings.width[c] = g.w;
    settings.widthUpper[c] = g.wHigh;
  }
  return formatComponents(settings);
}

std::string sampleTruthText(const SampleTruth& truth) {
  const SampleOptions& o = truth.options;
  std::string text;
  char line[512];
  text += "# vorn sample ground truth\n";
  std::snprintf(line, sizeof line, "matrix %d\nslices %d\ndynamics %d\n", o.matrixSize, o.sliceCount,
                truth.dynamicCount());
  text += line;
  // The drift line is written only when drift is non-zero.
  if (o.drift != 0.0) {
    std::snprintf(line, sizeof line, "drift %.6f\n", o.drift);
    text += line;
  }
  std::snprintf(line, sizeof line, "range %.6f %.6f\nnoise %.6f\nseed %llu\n", o.rangeStart, o.rangeEnd, o.noise,
                static_cast<unsigned long long>(o.seed));
  text += line;
  std::snprintf(line, sizeof line, "b0 %.6f %.6f %.6f\n", truth.b0.constant, truth.b0.perColumn, truth.b0.perRow);
  text += line;
  // Each region line is followed by one pool line per pool of that region.
  for (const SampleRegion& r : truth.regions) {
    std::snprintf(line, sizeof line, "region %d %s %.2f %.2f %.2f %.1f\n", r.slice, r.name.c_str(), r.centerRow,
                  r.centerColumn, r.radius, r.s0);
    text += line;
    for (const SamplePool& p : r.pools) {
      std::snprintf(line, sizeof line, "pool %s %.6f %.6f %.6f\n", p.name.c_str(), p.amplitude, p.offset, p.width);
      text += line;
    }
  }
  return text;
}

}  // namespace vorn
