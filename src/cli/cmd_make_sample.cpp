// vorn-cli make-sample: writes the embedded synthetic CEST series, its components
// settings file and its ground truth; optionally with an uneven protocol of its own.

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

#include "cest/aptw_sample.h"
#include "cest/sample_series.h"
#include "cli/cli.h"
#include "io/nifti/float_nifti.h"
#include "series/derived_path.h"

namespace vorn::cli {
namespace {

const char kUsage[] =
    "Usage: vorn-cli make-sample OUT.img [--matrix N] [--slices S] [--seed X] [--noise SIGMA]\n"
    "                            [--uneven [--m0 K]] [--drift F] [--protocol aptw]\n\n"
    "Writes a synthetic CEST series: dynamic 0 unsaturated, then 51 saturation offsets\n"
    "from -5 to +5 ppm (D = 52). Four discs per slice hold water, amide, amine, NOE and\n"
    "MT pools of different sizes on a zero background, with a smooth B0 shift field and\n"
    "Gaussian noise from a fixed seed. Beside it go OUT-components.ini (components\n"
    "settings matching the sample) and OUT-truth.txt (the true pool parameters).\n\n"
    "  --matrix N      matrix size (default 64, at least 8)\n"
    "  --slices S      number of slices (default 2)\n"
    "  --seed X        noise seed (default 1)\n"
    "  --noise SIGMA   noise standard deviation in signal units (default 10)\n"
    "  --uneven        an uneven protocol instead: far reference offsets at +-100, 50, 30,\n"
    "                  20, 15, 10, 8 and 6 ppm and every 0.25 ppm from -5 to +5, in\n"
    "                  ascending order, with interleaved M0 images; also writes the\n"
    "                  offset list OUT.offsets and the true B0 shift map OUT-b0.nii.gz (ppm)\n"
    "  --m0 K          number of M0 images of the uneven protocol (default 5, 1 ... 20)\n"
    "  --drift F       linear signal drift: dynamic k scaled by 1 + F*k/(D-1) (default 0)\n"
    "  --protocol aptw a standard 3 T APTw acquisition instead: one M0 image (-1560 ppm),\n"
    "                  then 33 offsets from -4 to +4 ppm in 0.25 ppm steps (D = 34); water,\n"
    "                  amide, amine, NOE and MT pools of known asymmetry, B0 shifts up to\n"
    "                  +-0.5 ppm in the discs, noise 0.5 %% of M0 unless --noise is given.\n"
    "                  Writes OUT.img, its Pulseq protocol OUT.seq, OUT-components.ini,\n"
    "                  OUT-truth.txt, the true B0 shift OUT-b0.nii.gz (ppm) and the true\n"
    "                  MTRasym at 3.5 ppm OUT-mtrasym.nii.gz (NaN outside the discs)\n";

// A float NIfTI volume of one value per pixel of the sample (placed as an export of the
// series would be).
void writeSampleMap(const std::string& path, const Series& series, const std::string& what,
                    const std::function<double(int32_t, int32_t, int32_t)>& value) {
  const int32_t n = series.matrixSize;
  FloatVolume map;
  map.nx = map.ny = n;
  map.nz = series.sliceCount;
  map.geometry.dx = series.spacingX;
  map.geometry.dy = series.spacingY;
  map.geometry.dz = series.spacingZ;
  map.description = "vorn sample " + what;
  map.intentName = what.substr(0, 15);
  map.voxels = toNiftiOrder(series.sliceCount, n, NiftiPlacement::square(n), value);
  if (Status st = writeFloatNifti(path, map); !st) throw Failure(st.message);
}

std::string baseOf(const std::string& out) {
  std::string base = out;
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".img") == 0) base.resize(base.size() - 4);
  return base;
}

// The APTw sample with its protocol file, settings, truth and true maps.
void writeAptwSample(const std::string& out, const AptwSampleOptions& options, std::optional<double> noise) {
  SampleTruth truth = aptwSampleTruth(options);
  if (noise) truth.options.noise = *noise;
  Series series = makeSampleSeries(truth);
  saveSeries(out, series);
  const std::string base = baseOf(out);
  const std::string sequence = derivedPath(out, ".seq");
  const std::string components = base + "-components.ini";
  const std::string truthPath = base + "-truth.txt";
  const std::string b0Path = base + "-b0.nii.gz";
  const std::string asymmetryPath = base + "-mtrasym.nii.gz";
  writeTextFile(sequence, aptwSequenceText());
  writeTextFile(components, sampleComponentsText(truth));
  writeTextFile(truthPath, sampleTruthText(truth));
  const int32_t n = series.matrixSize;
  writeSampleMap(b0Path, series, "B0 shift ppm",
                 [&](int32_t, int32_t row, int32_t column) { return truth.b0.shiftAt(row, column, n); });
  writeSampleMap(asymmetryPath, series, "MTRasym 3.5 ppm", [&](int32_t slice, int32_t row, int32_t column) {
    const SampleRegion* region = truth.regionAt(slice, row, column);
    return region ? aptwTrueAsymmetry(*region, 3.5) : std::nan("");
  });
  for (const std::string* path : {&out, &sequence, &components, &truthPath, &b0Path, &asymmetryPath})
    std::printf("%s\n", path->c_str());
}

int run(const std::vector<std::string>& args) {
  SampleOptions options;
  std::string protocol;
  bool haveNoise = false;
  bool uneven = false;
  int m0Count = 5;
  bool haveM0 = false;
  const std::string out = scanSingleArg(args, [&](const std::string& opt, ArgReader& in) {
    if (opt == "--matrix") {
      options.matrixSize = in.intValue(opt);
    } else if (opt == "--slices") {
      options.sliceCount = in.intValue(opt);
    } else if (opt == "--seed") {
      options.seed = uint64_t(parseInt64(in.value(opt), opt));
    } else if (opt == "--noise") {
      options.noise = in.doubleValue(opt);
      haveNoise = true;
    } else if (opt == "--protocol") {
      protocol = in.value(opt);
      if (protocol != "aptw") throw UsageError("--protocol must be aptw");
    } else if (opt == "--uneven") {
      uneven = true;
    } else if (opt == "--m0") {
      m0Count = in.intValue(opt);
      haveM0 = true;
    } else if (opt == "--drift") {
      options.drift = in.doubleValue(opt);
    } else {
      return false;
    }
    return true;
  });
  if (out.empty()) throw UsageError("expected an output file");
  if (options.matrixSize < 8 || options.matrixSize > 1024) throw UsageError("--matrix must be 8 ... 1024");
  if (options.sliceCount < 1 || options.sliceCount > 64) throw UsageError("--slices must be 1 ... 64");
  if (!(options.noise >= 0.0)) throw UsageError("--noise must not be negative");
  if (haveM0 && !uneven) throw UsageError("--m0 needs --uneven");
  if (m0Count < 1 || m0Count > 20) throw UsageError("--m0 must be 1 ... 20");
  if (!(options.drift > -0.5 && options.drift < 0.5)) throw UsageError("--drift must lie between -0.5 and 0.5");
  if (!protocol.empty()) {
    if (uneven || haveM0 || options.drift != 0.0) throw UsageError("--protocol takes no --uneven, --m0 or --drift");
    AptwSampleOptions aptw;
    aptw.matrixSize = options.matrixSize;
    aptw.sliceCount = options.sliceCount;
    aptw.seed = options.seed;
    writeAptwSample(out, aptw, haveNoise ? std::optional<double>(options.noise) : std::nullopt);
    return 0;
  }
  if (uneven) options.offsets = unevenSampleOffsets(m0Count);

  const SampleTruth truth = sampleTruth(options);
  Series series = makeSampleSeries(truth);
  saveSeries(out, series);
  std::string base = out;
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".img") == 0) base.resize(base.size() - 4);
  const std::string components = base + "-components.ini";
  const std::string truthPath = base + "-truth.txt";
  writeTextFile(components, sampleComponentsText(truth));
  writeTextFile(truthPath, sampleTruthText(truth));
  std::printf("%s\n%s\n%s\n", out.c_str(), components.c_str(), truthPath.c_str());
  if (uneven) {
    const std::string offsets = derivedPath(out, ".offsets");
    writeTextFile(offsets, offsetListText(options.offsets));
    // The true shift of every pixel, in ppm, placed as an export of the series would be.
    const int32_t n = options.matrixSize;
    FloatVolume b0;
    b0.nx = b0.ny = n;
    b0.nz = options.sliceCount;
    b0.geometry.dx = series.spacingX;
    b0.geometry.dy = series.spacingY;
    b0.geometry.dz = series.spacingZ;
    b0.description = "vorn sample B0 shift (ppm)";
    b0.intentName = "B0 shift ppm";
    b0.voxels = toNiftiOrder(options.sliceCount, n, NiftiPlacement::square(n),
                             [&](int32_t, int32_t row, int32_t column) { return truth.b0.shiftAt(row, column, n); });
    const std::string b0Path = base + "-b0.nii.gz";
    if (Status st = writeFloatNifti(b0Path, b0); !st) throw Failure(st.message);
    std::printf("%s\n%s\n", offsets.c_str(), b0Path.c_str());
  }
  return 0;
}

const CliRegistration reg({"make-sample", "write the synthetic CEST sample series", kUsage, run});

}  // namespace
}  // namespace vorn::cli
