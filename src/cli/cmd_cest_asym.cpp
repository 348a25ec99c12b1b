// vorn-cli cest-asym: MTRasym and Z maps at chosen offsets after B0 correction by the
// minimum of a smoothing spline through every pixel's Z-spectrum, or by a measured B0 map.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/cest_commands.h"
#include "cest/asymmetry_maps.h"
#include "cest/asymmetry_nifti_maps.h"
#include "cest/cest_nifti_maps.h"
#include "cest/protocol.h"
#include "cli/cest_protocol_options.h"
#include "cli/cli.h"

namespace vorn::cli {
namespace {

const char kUsage[] =
    "Usage: vorn-cli cest-asym SERIES.img --at PPM [--at PPM ...] [--offsets FILE]\n"
    "                          [--b0 spline|none] [--b0-map FILE] [--b0-search A B]\n"
    "                          [--mask-s0 F] [--fit-range A B] [--m0 mean]\n"
    "                          [--range START END] [--threads K]\n\n"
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
    "+-A lies beyond the saturated offsets (the spline is extrapolated as a straight line).\n\n"
    "  --at PPM           offset of the asymmetry and Z maps (above 0; repeatable)\n"
    "  --offsets FILE     protocol: an offset list (one line per dynamic, an offset in ppm\n"
    "                     or M0) or a Pulseq .seq file (default: SERIES.offsets, then\n"
    "                     SERIES.seq beside the series, else dynamic 0 is S0 and dynamics\n"
    "                     1 ... D-1 lie evenly over the range)\n"
    "  --b0 MODE          spline (default) or none\n"
    "  --b0-map FILE      measured B0 shift per pixel in ppm (NIfTI, or a series stored as\n"
    "                     ppm x 1000) instead of the spline's; pixels without a value (NaN)\n"
    "                     are left out\n"
    "  --b0-search A B    search the spline's minimum from A to B ppm (default -1 1)\n"
    "  --mask-s0 F        leave out pixels whose M0 is below F times the slice's mean M0\n"
    "  --fit-range A B    use only the saturated offsets from A to B ppm\n"
    "  --m0 mean          normalise by the mean of the M0 images\n"
    "  --range START END  range of the even grid without a protocol file (default: that of\n"
    "                     Cest.ini beside the program)\n"
    "  --threads K        threads to use (default: every core)\n";

int run(const std::vector<std::string>& args) {
  CestProtocolOptions protocolOptions;
  AsymmetryOptions options;
  std::string b0Mode, b0Path;
  bool haveSearch = false, haveRange = false;
  double rangeStart = 0.0, rangeEnd = 0.0;
  const std::string seriesPath = scanSingleArg(args, [&](const std::string& opt, ArgReader& in) {
    if (protocolOptions.take(opt, in)) return true;
    if (opt == "--at") {
      const double a = in.doubleValue(opt);
      if (!(a > 0.0 && a <= 1000.0)) throw UsageError("--at must be above 0 and at most 1000 ppm");
      for (double earlier : options.at)
        if (offsetNameText(earlier) == offsetNameText(a))
          throw UsageError("--at " + offsetNameText(a) + " given twice");
      options.at.push_back(a);
    } else if (opt == "--b0") {
      b0Mode = in.value(opt);
      if (b0Mode != "spline" && b0Mode != "none") throw UsageError("--b0 must be spline or none");
    } else if (opt == "--b0-map") {
      b0Path = in.value(opt);
      if (b0Path.empty()) throw UsageError("--b0-map needs a file name");
    } else if (opt == "--b0-search") {
      options.search.from = in.doubleValue(opt);
      options.search.to = in.doubleValue(opt);
      if (!(options.search.from < options.search.to) || options.search.to - options.search.from > 100.0)
        throw UsageError("--b0-search needs A < B, at most 100 ppm apart");
      haveSearch = true;
    } else if (opt == "--mask-s0") {
      options.maskS0Fraction = in.doubleValue(opt);
      if (!(options.maskS0Fraction > 0.0 && options.maskS0Fraction <= 10.0))
        throw UsageError("--mask-s0 must be above 0 and at most 10");
    } else if (opt == "--range") {
      rangeStart = in.doubleValue(opt);
      rangeEnd = in.doubleValue(opt);
      haveRange = true;
    } else if (opt == "--threads") {
      options.threads = in.intValue(opt);
      if (options.threads < 1 || options.threads > 256) throw UsageError("--threads must be 1 ... 256");
    } else {
      return false;
    }
    return true;
  });
  if (seriesPath.empty()) throw UsageError("expected a series file");
  if (options.at.empty()) throw UsageError("expected at least one --at PPM");
  if (!b0Path.empty() && !b0Mode.empty()) throw UsageError("--b0-map and --b0 exclude each other");
  if (haveSearch && (!b0Path.empty() || b0Mode == "none")) throw UsageError("--b0-search needs the spline's B0");
  options.b0 = !b0Path.empty() ? AsymmetryB0::Map : b0Mode == "none" ? AsymmetryB0::None : AsymmetryB0::Spline;

  const Series series = loadSeries(seriesPath);
  if (series.dynamicCount < 3) throw Failure(kTooFewDynamics);
  if (series.dynamicCount > kMaxDynamics) throw Failure(kTooManyDynamics);
  if (!haveRange && protocolOptions.choice.offsetsPath.empty() && findProtocolFile(seriesPath).empty()) {
    // The even grid's range of the settings beside the program, as the other CEST commands.
    ComponentSettings settings;
    if (Status st = readRunSettings("", currentProgramPath(), settings); !st) throw Failure(st.message);
    rangeStart = settings.rangeStart;
    rangeEnd = settings.rangeEnd;
  }
  Expected<std::shared_ptr<const CestProtocol>> found =
      protocolFor(protocolOptions.choice, seriesPath, series.dynamicCount, rangeStart, rangeEnd);
  if (!found) throw Failure(found.message());
  std::shared_ptr<const CestProtocol> protocol = found.value();
  std::fprintf(stderr, "%s\n", protocolDescription(protocol.get(), seriesPath, rangeStart, rangeEnd).c_str());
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
  if (!b0Path.empty()) {
    Expected<std::vector<double>> b0 = readB0Map(b0Path, series);
    if (!b0) throw Failure(b0.message());
    options.b0Map = std::make_shared<const std::vector<double>>(std::move(b0.value()));
  }

  const Expected<AsymmetryResult> result = runAsymmetryMaps(series, *protocol, options);
  if (!result) throw Failure(result.message());
  const MapOutputReport written =
      writeAsymmetryMaps(series, seriesPath, result.value(), options.b0 == AsymmetryB0::Spline);
  for (const std::string& path : written.written) std::printf("%s\n", path.c_str());
  std::fflush(stdout);
  if (!written.messages.empty()) {
    for (std::size_t i = 0; i + 1 < written.messages.size(); ++i)
      std::fprintf(stderr, "%s\n", written.messages[i].c_str());
    throw Failure(written.messages.back());
  }
  return 0;
}

const CliRegistration reg({"cest-asym", "MTRasym and Z maps at chosen offsets after B0 correction", kUsage, run});

}  // namespace
}  // namespace vorn::cli
