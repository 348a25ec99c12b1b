// vorn-cli make-sample: writes the embedded synthetic CEST series, its components
// settings file and its ground truth.

#include <cstdio>

#include "cest/sample_series.h"
#include "cli/cli.h"
#include "series/derived_path.h"

namespace vorn::cli {
namespace {

const char kUsage[] =
    "Usage: vorn-cli make-sample OUT.img [--matrix N] [--slices S] [--seed X] [--noise SIGMA]\n\n"
    "Writes a synthetic CEST series: dynamic 0 unsaturated, then 51 saturation offsets\n"
    "from -5 to +5 ppm (D = 52). Four discs per slice hold water, amide, amine, NOE and\n"
    "MT pools of different sizes on a zero background, with a smooth B0 shift field and\n"
    "Gaussian noise from a fixed seed. Beside it go OUT-components.ini (components\n"
    "settings matching the sample) and OUT-truth.txt (the true pool parameters).\n\n"
    "  --matrix N      matrix size (default 64, at least 8)\n"
    "  --slices S      number of slices (default 2)\n"
    "  --seed X        noise seed (default 1)\n"
    "  --noise SIGMA   noise standard deviation in signal units (default 10)\n";

int run(const std::vector<std::string>& args) {
  SampleOptions options;
  const std::string out = scanSingleArg(args, [&](const std::string& opt, ArgReader& in) {
    if (opt == "--matrix") {
      options.matrixSize = in.intValue(opt);
    } else if (opt == "--slices") {
      options.sliceCount = in.intValue(opt);
    } else if (opt == "--seed") {
      options.seed = uint64_t(parseInt64(in.value(opt), opt));
    } else if (opt == "--noise") {
      options.noise = in.doubleValue(opt);
    } else {
      return false;
    }
    return true;
  });
  if (out.empty()) throw UsageError("expected an output file");
  if (options.matrixSize < 8 || options.matrixSize > 1024) throw UsageError("--matrix must be 8 ... 1024");
  if (options.sliceCount < 1 || options.sliceCount > 64) throw UsageError("--slices must be 1 ... 64");
  if (!(options.noise >= 0.0)) throw UsageError("--noise must not be negative");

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
  return 0;
}

const CliRegistration reg({"make-sample", "write the synthetic CEST sample series", kUsage, run});

}  // namespace
}  // namespace vorn::cli
