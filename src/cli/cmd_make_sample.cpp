// vorn-cli make-sample: writes the embedded synthetic CEST series, its components
// settings file and its ground truth; optionally with an uneven protocol of its own.

#include <cstdio>
#include <memory>
#include <optional>

#include "cest/sample_series.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "io/nifti/float_nifti.h"
#include "series/derived_path.h"

namespace vorn::cli {
namespace {

struct MakeSampleOptions {
  std::string out;
  SampleOptions sample;
  bool uneven = false;
  int m0Count = 5;
  bool haveM0 = false;
  std::optional<long long> seed;
};

int runMakeSample(MakeSampleOptions o) {
  SampleOptions& options = o.sample;
  const std::string& out = o.out;
  const bool uneven = o.uneven;
  if (o.seed) options.seed = uint64_t(*o.seed);
  if (out.empty()) throw UsageError("expected an output file");
  if (o.haveM0 && !uneven) throw UsageError("--m0 needs --uneven");
  if (uneven) options.offsets = unevenSampleOffsets(o.m0Count);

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

}  // namespace

void addMakeSampleCommand(CommandTable& table) {
  Subcommand& c = table.add("make-sample", "write the synthetic CEST sample series",
                            "Writes a synthetic CEST series: dynamic 0 unsaturated, then 51 saturation offsets\n"
                            "from -5 to +5 ppm (D = 52). Four discs per slice hold water, amide, amine, NOE and\n"
                            "MT pools of different sizes on a zero background, with a smooth B0 shift field and\n"
                            "Gaussian noise from a fixed seed. Beside it go OUT-components.ini (components\n"
                            "settings matching the sample) and OUT-truth.txt (the true pool parameters).");
  auto o = std::make_shared<MakeSampleOptions>();
  CLI::App& app = *c.app;
  SampleOptions& s = o->sample;
  addArgument(app, "OUT.img", o->out);
  addInt(app, "--matrix", "N", "matrix size", Bounds::closed(8, 1024), std::to_string(s.matrixSize), s.matrixSize);
  addInt(app, "--slices", "S", "number of slices", Bounds::closed(1, 64), std::to_string(s.sliceCount), s.sliceCount);
  addValues(app, "--seed", "X", optionHelp("noise seed", Bounds::any(), std::to_string(s.seed)),
            [o](const std::vector<std::string>& v) { o->seed = parseInt64(v[0], "--seed"); });
  addNumber(app, "--noise", "SIGMA", "noise standard deviation in signal units", Bounds::atLeast(0), "10", s.noise);
  addFlag(app, "--uneven",
          "an uneven protocol instead: far reference offsets at +-100, 50, 30, 20, 15, 10, 8 and 6 ppm and every "
          "0.25 ppm from -5 to +5, in ascending order, with interleaved M0 images; also writes the offset list "
          "OUT.offsets and the true B0 shift map OUT-b0.nii.gz (ppm)",
          o->uneven);
  CLI::Option* m0 = addInt(app, "--m0", "K", "number of M0 images of the uneven protocol (with --uneven)",
                           Bounds::closed(1, 20), std::to_string(o->m0Count), o->m0Count);
  addNumber(app, "--drift", "F", "linear signal drift: dynamic k scaled by 1 + F*k/(D-1)", Bounds::between(-0.5, 0.5),
            "0", s.drift);
  c.run = [o, m0] {
    o->haveM0 = m0->count() > 0;
    return runMakeSample(*o);
  };
}

}  // namespace vorn::cli
