// vorn-cli cest-asym: MTRasym and Z maps at chosen offsets after B0 correction by the
// minimum of a smoothing spline through every pixel's Z-spectrum, or by a measured B0 map.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/cest_commands.h"
#include "cest/asymmetry_maps.h"
#include "cest/asymmetry_nifti_maps.h"
#include "cest/cest_nifti_maps.h"
#include "cest/map_outputs.h"
#include "cest/map_run_part.h"
#include "cest/protocol.h"
#include "cli/cest_protocol_options.h"
#include "cli/cest_run_options.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"

namespace vorn::cli {
namespace {

// The command line as parsed. runCestAsym checks it and turns it into AsymmetryOptions.
struct CestAsymOptions {
  std::string seriesPath;
  CestProtocolOptions protocol;
  std::vector<double> at;
  int b0Choice = -1;  // --b0: 0 spline, 1 none; -1 not given
  std::string b0Path;
  // search holds --b0-search and range holds --range; either is empty when its option was not
  // given.
  std::optional<std::pair<double, double>> search, range;
  double maskS0 = 0.0;
  std::string maskPath;
  int threads = 0;
  std::string slices;  // "A:B": these slices into a part file
};

// Checks the usage first and only then loads the series, so a wrong command line fails without
// reading any files. It then resolves the protocol, reads the optional B0 map and fit mask, and
// either runs the whole series into NIfTI maps or runs a slice range into a part file.
int runCestAsym(CestAsymOptions& o) {
  const std::string& seriesPath = o.seriesPath;
  AsymmetryOptions options;
  options.at = o.at;
  options.maskS0Fraction = o.maskS0;
  options.threads = o.threads;
  if (seriesPath.empty()) throw UsageError("expected a series file");
  if (options.at.empty()) throw UsageError("expected at least one --at PPM");
  // Values are compared by their offsetNameText, so two numbers that print the same would name the
  // same output files and are refused, not just equal ones.
  for (std::size_t i = 0; i < options.at.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (offsetNameText(options.at[i]) == offsetNameText(options.at[j]))
        throw UsageError("--at " + offsetNameText(options.at[i]) + " given twice");
  // --b0-map and --b0 cannot be used together, even when --b0 spline names the default.
  if (!o.b0Path.empty() && o.b0Choice >= 0) throw UsageError("--b0-map and --b0 exclude each other");
  if (o.search) {
    // The search range only moves the spline's minimum, so it is refused together with a measured
    // map or with --b0 none.
    if (!o.b0Path.empty() || o.b0Choice == 1) throw UsageError("--b0-search needs the spline's B0");
    // The negated test also refuses NaN bounds. For example, -2 3 passes (5 ppm apart), while 3 -2
    // and -60 60 are refused.
    if (!(o.search->first < o.search->second) || o.search->second - o.search->first > 100.0)
      throw UsageError("--b0-search needs A < B, at most 100 ppm apart");
    options.search.from = o.search->first;
    options.search.to = o.search->second;
  }
  // A map path gives Map, --b0 none gives None, and anything else gives Spline, including no --b0
  // at all.
  options.b0 = !o.b0Path.empty() ? AsymmetryB0::Map : o.b0Choice == 1 ? AsymmetryB0::None : AsymmetryB0::Spline;

  const Series series = loadSeries(seriesPath);
  // The dynamic count must lie between 3 and kMaxDynamics before any protocol is looked for.
  if (series.dynamicCount < 3) throw Failure(kTooFewDynamics);
  if (series.dynamicCount > kMaxDynamics) throw Failure(kTooManyDynamics);
  double rangeStart = 0.0, rangeEnd = 0.0;
  // An explicit --range wins. Without it, the settings file is read only when neither --offsets
  // nor a protocol file beside the series exists, because only the even grid uses the range;
  // otherwise the range stays 0 to 0.
  if (o.range) {
    rangeStart = o.range->first;
    rangeEnd = o.range->second;
  } else if (o.protocol.choice.offsetsPath.empty() && findProtocolFile(seriesPath).empty()) {
    // The even grid's range of the settings beside the program, as the other CEST commands.
    ComponentSettings settings;
    if (Status st = readRunSettings("", currentProgramPath(), settings); !st) throw Failure(st.message);
    rangeStart = settings.rangeStart;
    rangeEnd = settings.rangeEnd;
  }
  Expected<std::shared_ptr<const CestProtocol>> found =
      protocolFor(o.protocol.choice, seriesPath, series.dynamicCount, rangeStart, rangeEnd);
  if (!found) throw Failure(found.message());
  std::shared_ptr<const CestProtocol> protocol = found.value();
  // The description is printed before the fallback below, so it reflects what protocolFor found,
  // including the case where it found nothing.
  std::fprintf(stderr, "%s\n", protocolDescription(protocol.get(), seriesPath, rangeStart, rangeEnd).c_str());
  // When protocolFor gives no protocol, one is built here from the even grid over the range, so
  // the code below can always dereference the protocol.
  if (!protocol) {
    Expected<CestProtocol> even =
        makeProtocol(evenOffsetList(series.dynamicCount, rangeStart, rangeEnd), std::nullopt, false);
    if (!even) throw Failure(even.message());
    protocol = std::make_shared<const CestProtocol>(std::move(even.value()));
  }
  // Beyond the outermost offsets the spline is a straight line: say so for such an offset.
  const auto [lowest, highest] = std::minmax_element(protocol->pointOffsets.begin(), protocol->pointOffsets.end());
  for (double a : options.at)
    if (-a < *lowest || a > *highest)
      std::fprintf(stderr, "MTRasym at %s ppm lies beyond the saturated offsets (%g ... %g ppm): extrapolated\n",
                   offsetNameText(a).c_str(), *lowest, *highest);
  if (!o.b0Path.empty()) {
    // The map is read against the series, so its values line up with the series' pixels.
    Expected<std::vector<double>> b0 = readB0Map(o.b0Path, series, o.seriesPath);
    if (!b0) throw Failure(b0.message());
    options.b0Map = std::make_shared<const std::vector<double>>(std::move(b0.value()));
  }
  options.fitMask = loadFitMask(o.maskPath, series, seriesPath);

  if (!o.slices.empty()) {
    // The slices of the range only, with the B0 map's slices; the part records the whole
    // series and the run, for merge-maps.
    Expected<SliceRange> range = parseSliceRange(o.slices, series.sliceCount);
    if (!range) throw UsageError(range.message());
    AsymmetryOptions partOptions = options;
    // Both per-pixel inputs are cut to the same slice range as seriesSlices, so their pixel
    // indices stay aligned with the part's pixels.
    if (options.b0Map)
      partOptions.b0Map =
          std::make_shared<const std::vector<double>>(pixelSlices(*options.b0Map, series.matrixSize, *range));
    if (options.fitMask)
      partOptions.fitMask =
          std::make_shared<const std::vector<uint8_t>>(pixelSlices(*options.fitMask, series.matrixSize, *range));
    const Expected<AsymmetryResult> result = runAsymmetryMaps(seriesSlices(series, *range), *protocol, partOptions);
    if (!result) throw Failure(result.message());
    // The Spline flag makes the part carry the spline's B0 map, just as the whole run writes
    // B0spline only with --b0 spline.
    SlicePart part = asymmetryPart(result.value(), options.b0 == AsymmetryB0::Spline);
    part.sliceTotal = series.sliceCount;
    // firstSlice and sliceTotal place this part within the whole series, together with the
    // fingerprint of the whole series.
    part.firstSlice = range->first;
    part.fingerprint = seriesFingerprint(series);
    part.description = asymmetryRunDescription(*protocol, options);
    const std::string partPath = slicePartPath(seriesPath, kAsymmetryPartKind, *range);
    if (const Status st = writeSlicePart(partPath, part); !st) throw Failure(st.message);
    std::printf("%s\n", partPath.c_str());
    return 0;
  }
  // Whole-series run: the same options without slicing, written as NIfTI maps and reported path by
  // path.
  const Expected<AsymmetryResult> result = runAsymmetryMaps(series, *protocol, options);
  if (!result) throw Failure(result.message());
  const MapOutputReport written =
      writeAsymmetryMaps(series, seriesPath, result.value(), options.b0 == AsymmetryB0::Spline);
  return reportWrittenFiles(written);
}

}  // namespace

void addCestAsymCommand(CommandTable& table) {
  Subcommand& c = table.add("cest-asym", "MTRasym and Z maps at chosen offsets after B0 correction",
                            "MTRasym and Z maps after B0 correction. Every pixel's Z = S/M0 (M0 interpolated\n"
                            "between the M0 images) goes through a smoothing spline f over the saturated offsets\n"
                            "(p * sum (Z - f)^2 + (1 - p) * integral f''^2, p = 0.95). Its B0 shift dB0 is the\n"
                            "minimum of f on -1 ... +1 ppm in 0.005 ppm steps (--b0 spline, the default), the\n"
                            "value of a measured map (--b0-map) or 0 (--b0 none), and the corrected spectrum is\n"
                            "Z_corr(x) = f(x + dB0). dB0 is the offset at which the water line appears: positive\n"
                            "when the measured spectrum is moved to higher offsets, the sign --b0-map takes and\n"
                            "the wasabi and cest-maps B0 maps have. Writes beside the series, as float NIfTI-1\n"
                            "(NaN where a pixel was left out), and prints one line per file:\n"
                            "  SERIES---MTRasym_Appm.nii.gz  Z_corr(-A) - Z_corr(+A), for every --at A\n"
                            "  SERIES---Z_Appm.nii.gz, SERIES---Z_-Appm.nii.gz  Z_corr(+A) and Z_corr(-A)\n"
                            "  SERIES---B0spline.nii.gz      the spline's dB0 in ppm (with --b0 spline)\n"
                            "  SERIES---Zcorr.nii.gz         4-D: Z_corr at every saturated offset of the\n"
                            "                                protocol, one volume per offset in acquisition order\n"
                            "On stderr one line says which protocol was used, and one more for an offset whose\n"
                            "+-A lies beyond the saturated offsets (the spline is extrapolated as a straight line).");
  auto o = std::make_shared<CestAsymOptions>();
  CLI::App& app = *c.app;
  addArgument(app, "SERIES.img", o->seriesPath);
  // The option's callback discards its values; the run collects them from usesInOrder instead, so
  // each repeated --at is kept in the order it was given.
  CLI::Option* at = addValues(
      app, "--at", "PPM",
      optionHelp("offset A of the asymmetry and Z maps; give it once per offset", Bounds::aboveAtMost(0, 1000), ""),
      [](const std::vector<std::string>&) {});
  at->group("Maps");
  // Listing --at as needed makes the command refuse to run without at least one offset.
  c.needed.push_back(at);
  o->protocol.declare(app);
  addNumberPair(app, "--range", "START END",
                "range of the even grid without a protocol file (default: that of Cest.ini beside the program)",
                o->range)
      ->group("Protocol");
  const std::string group = "B0 and mask";
  addChoice(app, "--b0", {"spline", "none"}, "each pixel's B0 shift: the spline's minimum (default) or none",
            [o](std::size_t i) { o->b0Choice = int(i); })
      ->group(group);
  addText(app, "--b0-map", "FILE",
          "measured B0 shift per pixel in ppm (NIfTI, or a series stored as ppm x 1000) instead of the spline's; "
          "pixels without a value (NaN) are left out",
          o->b0Path, true)
      ->group(group);
  addNumberPair(app, "--b0-search", "A B", "search the spline's minimum from A to B ppm (default -1 1)", o->search)
      ->group(group);
  addNumber(app, "--mask-s0", "F",
            "leave out pixels whose M0 is below F times the mean M0 of the slice's acquired (non-zero) pixels",
            Bounds::aboveAtMost(0, 10), "", o->maskS0)
      ->group(group);
  addFitMaskOption(app, o->maskPath);
  addInt(app, "--threads", "K", "threads to use", Bounds::closed(1, 256), "every core", o->threads)->group("Run");
  addText(
      app, "--slices", "A:B",
      "only slices A to B (numbered from 0, both included), written to one part file, ---cest-asym-slices-A-B.part, "
      "instead of the maps; vorn-cli merge-maps joins the parts of every slice into the outputs of one whole run",
      o->slices, true)
      ->group("Run");
  // The lambda keeps a pointer to the app so that it can read back, at run time, the option uses
  // the parser recorded.
  CLI::App* declared = &app;
  c.run = [o, declared] {
    // The list is cleared first so that running the command again does not add to earlier values.
    o->at.clear();
    for (const OptionUse& use : usesInOrder(*declared)) {
      if (use.option != "--at") continue;
      const double a = parseDouble(use.values.at(0), "--at");
      // The check is repeated here on the parsed number; the negated test also refuses NaN, and it
      // refuses 0.
      if (!(a > 0.0 && a <= 1000.0)) throw UsageError("--at must be above 0 and at most 1000");
      o->at.push_back(a);
    }
    return runCestAsym(*o);
  };
}

}  // namespace vorn::cli
