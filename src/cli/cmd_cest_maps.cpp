// vorn-cli cest-maps: the parameter maps of a CEST series, plain or coarse to fine, with
// exactly the outputs of the dialog's map runs.

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/map_run_job.h"
#include "cest/cest_maps.h"
#include "cest/cest_nifti_maps.h"
#include "cest/map_run_part.h"
#include "cli/cest_protocol_options.h"
#include "cli/cest_settings_options.h"
#include "cli/cli.h"

namespace vorn::cli {
namespace {

const char kUsage[] =
    "Usage: vorn-cli cest-maps SERIES.img [--components FILE.ini] [--range START END]\n"
    "                          [--no-freq-corr] [--b0-start fixed|minimum]\n"
    "                          [--pyramid STEPS [--tolerance T]]\n"
    "                          [--threads K] [--progress] [--offsets FILE]\n"
    "                          [--fit-range A B] [--m0 mean] [--b0-map FILE]\n"
    "                          [--mask-s0 FRACTION] [--nifti] [--slices A:B]\n\n"
    "Fits the Lorentzian components to the Z-spectrum of every pixel and writes, next to\n"
    "the series, the amplitude, frequency and width map of every component\n"
    "(---NAME-ampl.img, ---NAME-freq.img, ---NAME-width.img), the sum of squares\n"
    "(---SumS.img), the asymmetries (---perc.img) and the results file (---res.cfl).\n"
    "Prints one line per file written. Ctrl+C stops the run cleanly: nothing is written.\n\n"
    "  --components FILE  component settings (default: Cest.ini beside the program)\n"
    "  --range START END  frequency range of dynamics 1 ... D-1 in ppm (default: the file's)\n"
    "  --no-freq-corr     no per-pixel frequency correction\n"
    "  --b0-start MODE    start of the per-pixel six-line fit: fixed (default) or minimum\n"
    "                     (also from the spectrum's minimum, the better fit wins; finds B0\n"
    "                     shifts of half a ppm and more, at about twice the time)\n"
    "  --pyramid STEPS    coarse-to-fine run over STEPS levels\n"
    "  --tolerance T      relative bound width of the later pyramid levels (default 0.1)\n"
    "  --threads K        threads to fit on (default: every core)\n"
    "  --progress         progress bar on stderr (default when stderr is a terminal)\n"
    "  --offsets FILE     offset list: one line per dynamic, an offset in ppm or M0\n"
    "                     (default: SERIES.offsets when it exists, else dynamic 0 is S0\n"
    "                     and dynamics 1 ... D-1 lie evenly over the range)\n"
    "  --fit-range A B    fit only the offsets from A to B ppm\n"
    "  --m0 mean          normalise by the mean of the M0 images instead of the M0\n"
    "                     interpolated between the images around each offset\n"
    "  --b0-map FILE      measured B0 shift per pixel in ppm (NIfTI, or a series stored\n"
    "                     as ppm x 1000), used instead of the per-pixel frequency correction\n"
    "  --mask-s0 F        leave out pixels whose M0 is below F times the slice's mean M0\n"
    "  --nifti            also write the maps as gzipped float NIfTI-1 (.nii.gz; NaN where\n"
    "                     not fitted), with the B0 shift (---B0shift) and the solver's\n"
    "                     stop code (---stop) per pixel\n"
    "  --slices A:B       fit only slices A to B (numbered from 0, both included) and write\n"
    "                     their fits to one part file, ---slices-A-B.part; vorn-cli\n"
    "                     merge-maps joins the parts of every slice into the outputs of one\n"
    "                     whole run (so a series can be fitted by several jobs at once)\n";

// Ctrl+C during a run asks the run to stop; the handler only sets this flag.
std::atomic<bool> interrupted{false};
extern "C" void onInterrupt(int) { interrupted.store(true); }

// Installs the Ctrl+C handler for the lifetime of the object.
class InterruptScope {
 public:
  InterruptScope() {
    interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_);
  }
  ~InterruptScope() { sigaction(SIGINT, &previous_, nullptr); }
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  struct sigaction previous_ {};
};

class ProgressBar {
 public:
  explicit ProgressBar(bool on) : on_(on) {}
  void operator()(int64_t done, int64_t total) {
    if (!on_ || total <= 0) return;
    const int width = 40;
    const int filled = int(done * width / total);
    std::fprintf(stderr, "\rrunning... %5.1f%% [%.*s%*s]", 100.0 * double(done) / double(total), filled,
                 "########################################", width - filled, "");
    if (done >= total) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  bool on_;
};

int run(const std::vector<std::string>& args) {
  CestSettingsOptions settings;
  bool progress = ::isatty(2) != 0;
  double tolerance = 0.1;
  int steps = 0, threads = 0;
  bool haveTolerance = false;
  CestProtocolOptions protocol;
  bool nifti = false;
  std::string b0Path;
  double maskS0 = 0.0;
  std::string slices;
  const std::string seriesPath = scanSingleArg(args, [&](const std::string& opt, ArgReader& in) {
    if (settings.take(opt, in) || protocol.take(opt, in)) {
      return true;
    } else if (opt == "--nifti") {
      nifti = true;
    } else if (opt == "--b0-map") {
      b0Path = in.value(opt);
      if (b0Path.empty()) throw UsageError("--b0-map needs a file name");
    } else if (opt == "--mask-s0") {
      maskS0 = in.doubleValue(opt);
      if (!(maskS0 > 0.0 && maskS0 <= 10.0)) throw UsageError("--mask-s0 must be above 0 and at most 10");
    } else if (opt == "--pyramid") {
      steps = in.intValue(opt);
      if (steps < 1) throw UsageError("--pyramid needs at least 1 step");
    } else if (opt == "--tolerance") {
      tolerance = in.doubleValue(opt);
      haveTolerance = true;
    } else if (opt == "--threads") {
      threads = in.intValue(opt);
      if (threads < 1 || threads > 256) throw UsageError("--threads must be 1 ... 256");
    } else if (opt == "--progress") {
      progress = true;
    } else if (opt == "--slices") {
      slices = in.value(opt);
    } else {
      return false;
    }
    return true;
  });
  if (seriesPath.empty()) throw UsageError("expected a series file");
  if (haveTolerance && steps == 0) throw UsageError("--tolerance needs --pyramid");
  if (!slices.empty() && nifti)
    throw UsageError("--slices writes a part file; merge-maps --nifti writes the NIfTI maps of the joined parts");

  const Series series = loadSeries(seriesPath);
  CestAnalysis analysis;
  settings.applyTo(analysis);
  if (steps > 0) {
    analysis.pyramidSteps = steps;
    analysis.pyramidTolerance = tolerance;
  }
  if (Status st = checkMapRun(&series, analysis.componentCount); !st) throw Failure(st.message);
  protocol.applyTo(analysis, seriesPath, series);
  if (!b0Path.empty()) {
    Expected<std::vector<double>> b0 = readB0Map(b0Path, series);
    if (!b0) throw Failure(b0.message());
    analysis.b0Map = std::make_shared<const std::vector<double>>(std::move(b0.value()));
  }
  analysis.maskS0Fraction = maskS0;

  // A slice range fits a series of those slices only, with the B0 map's slices; the part
  // file records what the whole series and the run were, for the join.
  MapRunRequest request = mapRunRequest(analysis, series, steps > 0, threads);
  std::optional<SliceRange> range;
  Series partSeries;
  MapRunPart part;
  if (!slices.empty()) {
    Expected<SliceRange> parsed = parseSliceRange(slices, series.sliceCount);
    if (!parsed) throw UsageError(parsed.message());
    range = parsed.value();
    part.sliceTotal = series.sliceCount;
    part.firstSlice = range->first;
    part.fingerprint = seriesFingerprint(series);
    part.description = mapRunDescription(request.run);
    for (int c = 0; c < analysis.componentCount; ++c) part.componentNames.push_back(analysis.componentName[c]);
    partSeries = seriesSlices(series, *range);
    request.series = &partSeries;
    if (analysis.b0Map)
      request.run.options.b0Map =
          std::make_shared<const std::vector<double>>(pixelSlices(*analysis.b0Map, series.matrixSize, *range));
  }

  // The run on its own threads; progress comes from the job's monitor thread, and this
  // thread only waits and passes a Ctrl+C on as a stop request.
  ProgressBar bar(progress);
  JobCompletion end;
  MapRunJob job;
  {
    InterruptScope interrupt;
    job.start(std::move(request),
              [&bar](int64_t done, int64_t total) { bar(done, total); },
              [&end](const JobCompletion& completion) { end = completion; });
    while (!job.waitFor(std::chrono::milliseconds(50)))
      if (interrupted.load()) job.requestStop();
    job.wait();
  }
  if (progress && end.stopped) std::fputc('\n', stderr);
  if (!end.status) throw Failure(end.status.message);
  analysis.mapRun = job.takeResult();

  if (range) {
    part.result = std::move(*analysis.mapRun);
    const std::string partPath = mapRunPartPath(seriesPath, *range);
    if (const Status st = writeMapRunPart(partPath, part); !st) throw Failure(st.message);
    std::printf("%s\n", partPath.c_str());
    return 0;
  }
  MapOutputReport written = writeMapOutputs(series, seriesPath, analysis, *analysis.mapRun);
  if (nifti) {
    const MapOutputReport more = writeNiftiMaps(series, seriesPath, analysis, *analysis.mapRun);
    written.written.insert(written.written.end(), more.written.begin(), more.written.end());
    written.messages.insert(written.messages.end(), more.messages.begin(), more.messages.end());
  }
  for (const std::string& path : written.written) std::printf("%s\n", path.c_str());
  std::fflush(stdout);
  if (!written.messages.empty()) {
    for (std::size_t i = 0; i + 1 < written.messages.size(); ++i)
      std::fprintf(stderr, "%s\n", written.messages[i].c_str());
    throw Failure(written.messages.back());
  }
  return 0;
}

const CliRegistration reg({"cest-maps", "fit every pixel of a CEST series and write the parameter maps", kUsage, run});

}  // namespace
}  // namespace vorn::cli
