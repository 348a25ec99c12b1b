// vorn-cli wasabi: the B0 shift and relative B1 maps of a WASABI acquisition, fitted per
// pixel.

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "cest/map_run_part.h"
#include "cest/protocol.h"
#include "cest/wasabi.h"
#include "cest/wasabi_outputs.h"
#include "cli/cest_run_options.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"

namespace vorn::cli {
namespace {

// Values read from the command line. The optional b1, tp and freq stay empty unless given, and
// then the protocol's own values are used.
struct WasabiOptions {
  std::string seriesPath;
  ProtocolChoice choice;
  std::optional<double> b1, tp, freq;
  WasabiRunOptions run;
  std::string maskPath;
  // Empty runs the whole series and writes the maps; otherwise only these slices are fitted.
  std::string slices;  // "A:B": fit these slices into a part file
};

// Loads the series and its protocol, settles the saturation parameters and then follows one of two
// paths. With --slices it fits that range and writes one part file; without it, it fits everything
// and writes the map files.
int runWasabi(const WasabiOptions& o) {
  const std::string& seriesPath = o.seriesPath;
  const ProtocolChoice& choice = o.choice;
  WasabiRunOptions options = o.run;
  if (seriesPath.empty()) throw UsageError("expected a series file");

  const Series series = loadSeries(seriesPath);
  // The protocol comes from --offsets, or else from the files found beside the series; the dynamic
  // count lets it be matched to the series.
  Expected<std::shared_ptr<const CestProtocol>> protocol =
      protocolFor(choice, seriesPath, series.dynamicCount, 0.0, 0.0);
  if (!protocol) throw Failure(protocol.message());
  const CestProtocol* p = protocol.value().get();
  // A protocol that succeeded but has no content means neither default file was found, so both
  // paths that were tried are printed before failing.
  if (!p) {
    std::fprintf(stderr, "Protocol: no %s or %s found\n", offsetListPath(seriesPath).c_str(),
                 sequenceProtocolPath(seriesPath).c_str());
    throw Failure("A WASABI fit needs the protocol's offsets: give --offsets FILE (.seq or offset list)");
  }
  std::fprintf(stderr, "Protocol: %s\n", protocolDescription(p, seriesPath, 0.0, 0.0).c_str());

  // A value given on the command line wins over the protocol's. For example, --b1 2 is used even
  // when the .seq file gives another B1.
  const WasabiSaturation saturation{o.b1.value_or(p->saturation.b1), o.tp.value_or(p->saturation.tp),
                                    o.freq.value_or(p->saturation.freq)};
  const char* source = p->sequenceFile ? "the protocol file" : "an offset list";
  // A NaN here means neither the option nor the protocol gave the value; the message names the
  // kind of source that lacked it.
  if (std::isnan(saturation.b1)) throw Failure(std::string("B1 is not given by ") + source + ": give --b1 UT");
  if (std::isnan(saturation.tp)) throw Failure(std::string("tp is not given by ") + source + ": give --tp S");
  if (std::isnan(saturation.freq)) throw Failure(std::string("FREQ is not given by ") + source + ": give --freq MHZ");
  if (Status st = checkWasabiSaturation(saturation); !st) throw Failure(st.message);

  // The fit mask is loaded for the whole series; with --slices it is cut down further below.
  options.fitMask = loadFitMask(o.maskPath, series, seriesPath);
  if (!o.slices.empty()) {
    // The slices of the range only; the part records the whole series and the run, for
    // merge-maps.
    Expected<SliceRange> range = parseSliceRange(o.slices, series.sliceCount);
    if (!range) throw UsageError(range.message());
    WasabiRunOptions sliceOptions = options;
    // The mask must cover the same pixels as the sliced series it is fitted with, so it is reduced
    // to the range's slices too.
    if (options.fitMask)
      sliceOptions.fitMask =
          std::make_shared<const std::vector<uint8_t>>(pixelSlices(*options.fitMask, series.matrixSize, *range));
    const Expected<WasabiMaps> maps = runWasabiMaps(seriesSlices(series, *range), *p, saturation, sliceOptions);
    if (!maps) throw Failure(maps.message());
    SlicePart part = wasabiPart(maps.value());
    // The whole series' slice count, the first slice and the fingerprint let merge-maps place this
    // part and check that all parts come from one series.
    part.sliceTotal = series.sliceCount;
    part.firstSlice = range->first;
    part.fingerprint = seriesFingerprint(series);
    // The description is built from the unsliced options, so every part of one run carries the
    // same text.
    part.description = wasabiRunDescription(*p, saturation, options);
    const std::string partPath = slicePartPath(seriesPath, kWasabiPartKind, *range);
    if (const Status st = writeSlicePart(partPath, part); !st) throw Failure(st.message);
    // Only the part's path goes to stdout.
    std::printf("%s\n", partPath.c_str());
    return 0;
  }
  const Expected<WasabiMaps> maps = runWasabiMaps(series, *p, saturation, options);
  if (!maps) throw Failure(maps.message());
  // The fitted maps are written beside the series, and the exit code follows from what was
  // written.
  const MapOutputReport written = writeWasabiOutputs(series, seriesPath, maps.value());
  return reportWrittenFiles(written);
}

}  // namespace

void addWasabiCommand(CommandTable& table) {
  Subcommand& c = table.add("wasabi", "fit the B0 shift and relative B1 maps of a WASABI series",
                            "Fits every pixel of a WASABI acquisition with\n"
                            "  Z(dw) = | c - d * sin^2(atan(w1 / dw')) * sin^2(pi * tp * sqrt(w1^2 + dw'^2)) |\n"
                            "where Z = S/M0, dw' = (dw - B0) * FREQ in Hz and w1 = rB1 * B1 * 42.5764 Hz/uT, for\n"
                            "the B0 shift (ppm), the relative B1 (rB1), c and d. Each fit starts from the best\n"
                            "points of a grid over rB1 and B0, so it does not stop in one of the model's false\n"
                            "minima. Writes beside the series, NaN where not fitted:\n"
                            "  SERIES---wasabi-B0.nii.gz    B0 shift in ppm: the offset at which the pixel's water\n"
                            "                               resonance lies (positive: the spectrum is shifted to\n"
                            "                               higher offsets); the sign --b0-map of cest-maps takes\n"
                            "  SERIES---wasabi-rB1.nii.gz   the actual B1 over the nominal one\n"
                            "  SERIES---wasabi-c.nii.gz, SERIES---wasabi-d.nii.gz   the model's c and d\n"
                            "  SERIES---wasabi-SumS.nii.gz  sum of squared residuals of Z\n"
                            "and the 16-bit series SERIES---wasabi-B0.img (ppm x 1000, 0 where not fitted; usable\n"
                            "as --b0-map) and SERIES---wasabi-rB1.img (x 1000). Prints one line per file written\n"
                            "and, on stderr, the protocol used.");
  auto o = std::make_shared<WasabiOptions>();
  CLI::App& app = *c.app;
  addArgument(app, "SERIES.img", o->seriesPath);
  const std::string protocol = "Protocol";
  const Bounds positive{0.0, std::nullopt, true, false};
  // The final true makes an empty file name a usage error.
  addText(app, "--offsets", "FILE",
          "the protocol: a Pulseq-CEST .seq file (its [DEFINITIONS]: offsets_ppm, M0_offset, B1, tp, FREQ) or an "
          "offset list (one line per dynamic, an offset in ppm or M0); default: SERIES.offsets, else SERIES.seq",
          o->choice.offsetsPath, true)
      ->group(protocol);
  addNumber(app, "--b1", "UT", "nominal saturation amplitude in uT (default: B1 of the .seq)", positive, o->b1)
      ->group(protocol);
  addNumber(app, "--tp", "S", "saturation time in s (default: tp of the .seq)", positive, o->tp)->group(protocol);
  addNumber(app, "--freq", "MHZ", "water resonance frequency in MHz (default: FREQ of the .seq)", positive, o->freq)
      ->group(protocol);
  const std::string run = "Run";
  // The default text is empty, so the help shows only the bounds: "above 0 and at most 10".
  addNumber(app, "--mask-s0", "F",
            "leave out pixels whose M0 is below F times the mean M0 of the slice's acquired (non-zero) pixels",
            Bounds::aboveAtMost(0, 10), "", o->run.maskS0Fraction)
      ->group(run);
  addFitMaskOption(app, o->maskPath);
  addInt(app, "--threads", "K", "threads to fit on", Bounds::closed(1, 256), "every core", o->run.threads)->group(run);
  addText(app, "--slices", "A:B",
          "fit only slices A to B (numbered from 0, both included) and write their fits to one part file, "
          "---wasabi-slices-A-B.part, instead of the maps; vorn-cli merge-maps joins the parts of every slice into the "
          "outputs of one whole run",
          o->slices, true)
      ->group(run);
  c.run = [o] { return runWasabi(*o); };
}

}  // namespace vorn::cli
