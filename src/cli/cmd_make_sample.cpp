// vorn-cli make-sample: writes the embedded synthetic CEST series, its components
// settings file and its ground truth; optionally with an uneven protocol of its own.

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "cest/aptw_sample.h"
#include "cest/sample_series.h"
#include "cest/wasabi_sample.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "io/nifti/float_nifti.h"
#include "series/derived_path.h"

namespace vorn::cli {
namespace {

// Everything parsed for make-sample. runMakeSample gets a copy after the run lambda has set haveM0
// and haveNoise from the option counts. The --protocol callback sets wasabi and aptw from one
// index, so at most one of them is true.
struct MakeSampleOptions {
  std::string out;
  SampleOptions sample;
  bool uneven = false;
  // The number of M0 images handed to unevenSampleOffsets. It is used only when uneven is set.
  int m0Count = 5;
  // haveM0 and haveNoise record whether --m0 and --noise were given at all. The stored values
  // alone cannot tell an explicit default from an absent option.
  bool haveM0 = false;
  bool haveNoise = false;
  bool wasabi = false;  // --protocol wasabi
  bool aptw = false;    // --protocol aptw
  // Absent unless --seed is given, so the seed already in SampleOptions is kept otherwise.
  // runMakeSample casts it to uint64_t, so a negative seed wraps to a large unsigned value.
  std::optional<long long> seed;
};

// The size test comes first, so compare never gets a start position beyond the string. For
// example, endsWith("s.nii.gz", ".gz") is true and endsWith("gz", ".nii.gz") is false.
bool endsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The true maps of a simulated sample as float NIfTI volumes.
void writeTruthMap(const std::string& path, const Series& series, const std::vector<double>& values,
                   const std::string& what) {
  // values is laid out slice by slice, then row, then column, so a voxel's index is slice*area +
  // row*n + column. With n = 64, slice 2, row 3 and column 5 the index is 2*4096 + 3*64 + 5 =
  // 8389. area is 64-bit, so the product cannot overflow 32 bits.
  const int32_t n = series.matrixSize;
  const int64_t area = int64_t(n) * n;
  FloatVolume v;
  v.nx = v.ny = n;
  v.nz = series.sliceCount;
  v.geometry.dx = series.spacingX;
  v.geometry.dy = series.spacingY;
  v.geometry.dz = series.spacingZ;
  v.description = "vorn sample: true " + what;
  // The NIfTI-1 intent name field holds 16 bytes with its terminator, so at most 15 characters are
  // kept. "MTRasym 3.5 ppm" is exactly 15.
  v.intentName = what.substr(0, 15);
  v.voxels =
      toNiftiOrder(series.sliceCount, n, NiftiPlacement::square(n), [&](int32_t slice, int32_t row, int32_t column) {
        return values[std::size_t(slice * area + int64_t(row) * n + column)];
      });
  // A failed write becomes a Failure exception carrying the status message. Nothing is returned on
  // error.
  if (Status st = writeFloatNifti(path, v); !st) throw Failure(st.message);
}

// Writes a simulated acquisition as a series file (OUT.img) or a 4-D float NIfTI volume
// (OUT.nii, OUT.nii.gz); returns OUT without its extension.
std::string writeSampleAcquisition(const std::string& out, Series& series, const std::string& protocol) {
  // Strips 7 characters for ".nii.gz" and 4 for ".nii" or ".img", so "run/s.nii.gz" gives base
  // "run/s". Any other ending is a usage error raised before anything is written.
  std::string base = out;
  const bool nifti = endsWith(out, ".nii") || endsWith(out, ".nii.gz");
  if (nifti)
    base.resize(out.size() - (endsWith(out, ".gz") ? 7 : 4));
  else if (endsWith(out, ".img"))
    base.resize(out.size() - 4);
  else
    throw UsageError("--protocol " + protocol + " writes OUT.img, OUT.nii or OUT.nii.gz");
  if (nifti) {
    // NIfTI order: x fastest, then y, slices, time points (dynamics).
    const int32_t n = series.matrixSize, slices = series.sliceCount, d = series.dynamicCount;
    FloatVolume v;
    v.nx = v.ny = n;
    v.nz = slices;
    v.nt = d;
    v.geometry.dx = series.spacingX;
    v.geometry.dy = series.spacingY;
    v.geometry.dz = series.spacingZ;
    v.description = "vorn sample: simulated " + protocol + " acquisition";
    v.intentName = protocol.substr(0, 15);
    // toNiftiOrder numbers the images with the slice fastest (image = dynamic*slices + slice),
    // while the series holds each slice's dynamics together (slice*d + dynamic). With 3 slices and
    // d = 52, image 4 is slice 1, dynamic 1, which is series image 53.
    v.voxels = toNiftiOrder(slices * d, n, NiftiPlacement::square(n), [&](int32_t image, int32_t row, int32_t column) {
      return double(series.image((image % slices) * d + image / slices)[row * n + column]);
    });
    if (Status st = writeFloatNifti(out, v); !st) throw Failure(st.message);
  } else {
    // Any name that is not NIfTI reached here ends in ".img", so it is saved as a series file.
    saveSeries(out, series);
  }
  return base;
}

// Builds the sample, writes the acquisition, then the .seq text and both truth maps beside BASE.
// It prints the four paths one per line, in the order they are listed in the notes.
int runWasabiSample(const std::string& out, const WasabiSampleOptions& options) {
  WasabiSample sample = makeWasabiSample(options);
  Series& series = sample.series;
  const std::string base = writeSampleAcquisition(out, series, "wasabi");
  // The protocol text is built from the options the returned sample carries, not from the ones
  // passed in.
  const WasabiSampleOptions& o = sample.options;
  const std::string seq = base + ".seq";
  writeTextFile(seq, wasabiSampleProtocolText(o));
  const std::string b0Path = base + "-b0.nii.gz", rB1Path = base + "-rB1.nii.gz";
  // The truth maps are always gzipped NIfTI, whatever format OUT has.
  writeTruthMap(b0Path, series, sample.b0, "B0 shift ppm");
  writeTruthMap(rB1Path, series, sample.rB1, "relative B1");
  std::printf("%s\n%s\n%s\n%s\n", out.c_str(), seq.c_str(), b0Path.c_str(), rB1Path.c_str());
  return 0;
}

// The APTw sample with its protocol file, settings, truth and true maps.
int runAptwSample(const std::string& out, const AptwSampleOptions& options, std::optional<double> noise) {
  // The truth keeps its own noise unless --noise was given. The notes give that default as 0.5 %
  // of M0.
  SampleTruth truth = aptwSampleTruth(options);
  if (noise) truth.options.noise = *noise;
  // The series is simulated only after the noise override, so the override reaches the images.
  Series series = makeSampleSeries(truth);
  const std::string base = writeSampleAcquisition(out, series, "aptw");
  const std::string sequence = base + ".seq";
  const std::string components = base + "-components.ini";
  const std::string truthPath = base + "-truth.txt";
  const std::string b0Path = base + "-b0.nii.gz";
  const std::string asymmetryPath = base + "-mtrasym.nii.gz";
  writeTextFile(sequence, aptwSequenceText());
  writeTextFile(components, sampleComponentsText(truth));
  writeTextFile(truthPath, sampleTruthText(truth));
  const int32_t n = series.matrixSize;
  std::vector<double> b0, asymmetry;
  // Pushes in slice, row, column order, the layout writeTruthMap indexes. The B0 shift depends
  // only on row and column, so every slice repeats it. Where regionAt finds no disc the asymmetry
  // is NaN, and inside a disc it is the true value at 3.5 ppm.
  for (int32_t slice = 0; slice < series.sliceCount; ++slice)
    for (int32_t row = 0; row < n; ++row)
      for (int32_t column = 0; column < n; ++column) {
        const SampleRegion* region = truth.regionAt(slice, row, column);
        b0.push_back(truth.b0.shiftAt(row, column, n));
        asymmetry.push_back(region ? aptwTrueAsymmetry(*region, 3.5) : std::nan(""));
      }
  writeTruthMap(b0Path, series, b0, "B0 shift ppm");
  writeTruthMap(asymmetryPath, series, asymmetry, "MTRasym 3.5 ppm");
  // Prints the six paths in this fixed order, one per line.
  for (const std::string* path : {&out, &sequence, &components, &truthPath, &b0Path, &asymmetryPath})
    std::printf("%s\n", path->c_str());
  return 0;
}

int runMakeSample(MakeSampleOptions o) {
  SampleOptions& options = o.sample;
  const std::string& out = o.out;
  const bool uneven = o.uneven;
  // The seed is applied before any branch, so the plain, WASABI and APTw samples all use it.
  if (o.seed) options.seed = uint64_t(*o.seed);
  if (out.empty()) throw UsageError("expected an output file");
  // Checked before the protocol branch, so --m0 without --uneven is always an error.
  if (o.haveM0 && !uneven) throw UsageError("--m0 needs --uneven");
  if (o.wasabi || o.aptw) {
    // Drift is rejected only when non-zero, so an explicit --drift 0 passes with --protocol.
    if (uneven || o.haveM0 || options.drift != 0.0) throw UsageError("--protocol takes no --uneven, --m0 or --drift");
    if (o.aptw) {
      AptwSampleOptions aptw;
      aptw.matrixSize = options.matrixSize;
      aptw.sliceCount = options.sliceCount;
      // Only the matrix size, slice count and seed carry over. Offsets, drift and the default
      // noise of SampleOptions are not used.
      aptw.seed = options.seed;
      return runAptwSample(out, aptw, o.haveNoise ? std::optional<double>(options.noise) : std::nullopt);
    }
    WasabiSampleOptions wasabi;
    wasabi.matrixSize = options.matrixSize;
    wasabi.sliceCount = options.sliceCount;
    wasabi.seed = options.seed;
    // --noise is in signal units, while the WASABI options take it relative to m0. With an m0 of
    // 2000, --noise 10 becomes 0.005.
    if (o.haveNoise) wasabi.noise = options.noise / wasabi.m0;
    return runWasabiSample(out, wasabi);
  }
  // The offsets must be replaced before sampleTruth, which builds the truth from options.
  if (uneven) options.offsets = unevenSampleOffsets(o.m0Count);

  const SampleTruth truth = sampleTruth(options);
  Series series = makeSampleSeries(truth);
  // The file is saved as a series whatever its name ends in. The base below strips only ".img", so
  // "s.dat" gives "s.dat-components.ini".
  saveSeries(out, series);
  std::string base = out;
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".img") == 0) base.resize(base.size() - 4);
  const std::string components = base + "-components.ini";
  const std::string truthPath = base + "-truth.txt";
  writeTextFile(components, sampleComponentsText(truth));
  writeTextFile(truthPath, sampleTruthText(truth));
  std::printf("%s\n%s\n%s\n", out.c_str(), components.c_str(), truthPath.c_str());
  if (uneven) {
    // The offset list is named through derivedPath from OUT, not from base.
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
  c.forms = {
      "OUT.img [--matrix N] [--slices S] [--seed X] [--noise SIGMA]\n"
      "                            [--uneven [--m0 K]] [--drift F]",
      "OUT --protocol wasabi|aptw [--matrix N] [--slices S] [--seed X]\n"
      "                            [--noise SIGMA]"};
  c.notes =
      "With --protocol wasabi it writes a simulated WASABI acquisition instead (3 T: an M0\n"
      "image at -300 ppm, then 31 offsets from -2 to +2 ppm, B1 3.7 uT, tp 5 ms, FREQ\n"
      "127.7292 MHz; M0 signal 2000): an ellipse whose B0 shift runs from -1 to +1 ppm\n"
      "across the columns and whose relative B1 runs from 0.6 to 1.4 down the rows. OUT is\n"
      "a series file (OUT.img) or a 4-D NIfTI volume (OUT.nii or OUT.nii.gz, float). Beside\n"
      "it go the Pulseq protocol file BASE.seq and the true maps BASE-b0.nii.gz (ppm) and\n"
      "BASE-rB1.nii.gz, BASE being OUT without its extension.\n\n"
      "With --protocol aptw it writes a standard 3 T APTw acquisition instead: an M0 image\n"
      "at -1560 ppm, then 33 offsets from -4 to +4 ppm in 0.25 ppm steps (B1 2 uT, tp 2 s),\n"
      "on the four discs per slice with water, amide (+3.5 ppm), amine, NOE (-3.5 ppm) and\n"
      "MT pools of known asymmetry, B0 shifts up to +-0.5 ppm within the discs, and noise\n"
      "of 0.5 % of M0 unless --noise is given. OUT is a series file or a 4-D NIfTI volume\n"
      "as above. Beside it go BASE.seq, BASE-components.ini, BASE-truth.txt, the true B0\n"
      "shift BASE-b0.nii.gz (ppm) and the true MTRasym at 3.5 ppm BASE-mtrasym.nii.gz\n"
      "(NaN outside the discs).";
  // Shared so that the parse callbacks and the run lambda all write to and read one options object
  // after this function returns.
  auto o = std::make_shared<MakeSampleOptions>();
  CLI::App& app = *c.app;
  // s refers into the shared options, so its default values give the defaults shown in the help.
  SampleOptions& s = o->sample;
  addArgument(app, "OUT.img", o->out);
  addInt(app, "--matrix", "N", "matrix size", Bounds::closed(8, 1024), std::to_string(s.matrixSize), s.matrixSize);
  addInt(app, "--slices", "S", "number of slices", Bounds::closed(1, 64), std::to_string(s.sliceCount), s.sliceCount);
  // The seed is parsed as a 64-bit integer and stored as optional. The help shows the
  // SampleOptions default.
  addValues(app, "--seed", "X", optionHelp("noise seed", Bounds::any(), std::to_string(s.seed)),
            [o](const std::vector<std::string>& v) { o->seed = parseInt64(v[0], "--seed"); });
  // The returned option is kept so the run lambda can tell whether --noise was given.
  CLI::Option* noise =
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
  addChoice(app, "--protocol", {"wasabi", "aptw"}, "a simulated acquisition of a standard protocol instead (see below)",
            [o](std::size_t i) {
              // Index 0 is "wasabi" and 1 is "aptw". Both flags are set on every call, so the last
              // --protocol given wins.
              o->wasabi = i == 0;
              o->aptw = i == 1;
            });
  c.run = [o, m0, noise] {
    // The counts are read when the command runs, after parsing.
    o->haveM0 = m0->count() > 0;
    o->haveNoise = noise->count() > 0;
    return runMakeSample(*o);
  };
}

}  // namespace vorn::cli
