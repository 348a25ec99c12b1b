// vorn-cli cest-maps: the parameter maps of a CEST series, plain or coarse to fine, with
// exactly the outputs of the dialog's map runs.

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "app/map_run_job.h"
#include "cest/cest_maps.h"
#include "cest/cest_nifti_maps.h"
#include "cest/map_outputs.h"
#include "cest/map_run_part.h"
#include "cli/cest_protocol_options.h"
#include "cli/cest_run_options.h"
#include "cli/cest_settings_options.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "series/atomic_file.h"

namespace vorn::cli {
namespace {

// Ctrl+C during a run asks the run to stop; the handler only sets this flag.
std::atomic<bool> interrupted{false};
// Runs as the SIGINT handler and only stores the flag. The waiting loop in runCestMaps polls the
// flag and turns it into a stop request.
extern "C" void onInterrupt(int) { interrupted.store(true); }

// Installs the Ctrl+C handler for the lifetime of the object.
class InterruptScope {
 public:
  // Clears the flag first, so an earlier Ctrl+C cannot stop a new run. The handler is installed
  // with an empty mask and no flags, and the handler it replaces is saved in previous_.
  InterruptScope() {
    interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_);
  }
  // Puts back whatever SIGINT handler was installed before, so a Ctrl+C after the run no longer
  // just sets the flag.
  ~InterruptScope() { sigaction(SIGINT, &previous_, nullptr); }
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  struct sigaction previous_ {};
};

// Draws the progress on stderr and starts with '\r', so each call overwrites the same line.
class ProgressBar {
 public:
  explicit ProgressBar(bool on) : on_(on) {}
  void operator()(int64_t done, int64_t total) {
    // When the bar is off, or the total is zero or negative, nothing is drawn, and the division
    // below is never reached with a zero total.
    if (!on_ || total <= 0) return;
    const int width = 40;
    // The multiplication is done in int64_t before the division. For example, done 30 of total 120
    // gives filled 30*40/120 = 10 and "25.0%".
    const int filled = int(done * width / total);
    // %.*s prints the first `filled` hashes of the 40-character string, and %*s pads with width -
    // filled spaces. The bracket therefore always stays 40 characters wide.
    std::fprintf(stderr, "\rrunning... %5.1f%% [%.*s%*s]", 100.0 * double(done) / double(total), filled,
                 "########################################", width - filled, "");
    // The line is ended only once done reaches total. When a run stops early, runCestMaps adds the
    // newline itself.
    if (done >= total) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  bool on_;
};

struct CestMapsOptions {
  std::string seriesPath;
  CestSettingsOptions settings;
  CestProtocolOptions protocol;
  CestMaskOptions mask;
  CestThreadOptions run;
  // 0 means no --pyramid. The option's lower bound of 1 keeps a given value above 0.
  int steps = 0;
  double tolerance = 0.1;
  // tolerance always holds 0.1 by default, so this flag, set from the option's count in c.run, is
  // the only way to tell that --tolerance was given.
  bool haveTolerance = false;
  bool nifti = false;
  bool b0Spline = false;
  // Empty unless --b0-search was given; its two values are checked in runCestMaps.
  std::optional<std::pair<double, double>> b0Search;
  std::string slices;  // "A:B": fit these slices into a part file
};

// The stop codes, one indented line each.
std::string stopCodeLegend() {
  // Builds one line per entry of kStopCodeMeanings, with the code right-aligned in two columns.
  std::string text;
  for (const StopCodeMeaning& m : kStopCodeMeanings) {
    char line[160];
    std::snprintf(line, sizeof line, "  %2d  %s\n", m.code, m.meaning);
    text += line;
  }
  // Drops the last '\n' so the legend can end the help text.
  text.pop_back();
  return text;
}

// All usage errors are raised before the series is loaded. The folder check comes before the fit,
// and the stop handling wraps only the run itself.
int runCestMaps(const CestMapsOptions& o) {
  const std::string& seriesPath = o.seriesPath;
  const CestSettingsOptions& settings = o.settings;
  const CestProtocolOptions& protocol = o.protocol;
  const bool progress = o.run.progress, nifti = o.nifti;
  const int steps = o.steps, threads = o.run.threads;
  const double tolerance = o.tolerance;
  const std::string& b0Path = o.mask.b0Path;
  const double maskS0 = o.mask.maskS0;
  if (seriesPath.empty()) throw UsageError("expected a series file");
  if (o.haveTolerance && steps == 0) throw UsageError("--tolerance needs --pyramid");
  if (!o.slices.empty() && nifti)
    throw UsageError("--slices writes a part file; merge-maps --nifti writes the NIfTI maps of the joined parts");
  if (o.b0Search && !o.b0Spline) throw UsageError("--b0-search needs --b0 spline");
  B0SearchGrid b0Search;
  if (o.b0Search) {
    // !(A < B) rejects A == B and A > B, and also a NaN bound. For example, "-1 1" passes, "5 5"
    // fails, and "-60 60" fails for being 120 ppm wide.
    if (!(o.b0Search->first < o.b0Search->second) || o.b0Search->second - o.b0Search->first > 100.0)
      throw UsageError("--b0-search needs A < B, at most 100 ppm apart");
    b0Search.from = o.b0Search->first;
    b0Search.to = o.b0Search->second;
  }

  const Series series = loadSeries(seriesPath);
  CestAnalysis analysis;
  settings.applyTo(analysis);
  // The pyramid fields are changed only with --pyramid; without it the values from the settings
  // stay.
  if (steps > 0) {
    analysis.pyramidSteps = steps;
    analysis.pyramidTolerance = tolerance;
  }
  if (Status st = checkMapRun(&series, analysis.componentCount); !st) throw Failure(st.message);
  // The outputs go beside the series: a folder that takes no files fails now, before the fit.
  if (Status st = checkFolderWritable(std::filesystem::path(seriesPath).parent_path().string()); !st)
    throw Failure(st.message);
  protocol.applyTo(analysis, seriesPath, series);
  if (!b0Path.empty()) {
    // The B0 map is checked against the loaded series and stored as a shared const vector, so the
    // run request can share it.
    Expected<std::vector<double>> b0 = readB0Map(b0Path, series, seriesPath);
    if (!b0) throw Failure(b0.message());
    analysis.b0Map = std::make_shared<const std::vector<double>>(std::move(b0.value()));
  }
  analysis.maskS0Fraction = maskS0;
  // The acquired area is computed only when S0 masking is on (maskS0 > 0).
  if (maskS0 > 0.0) analysis.acquiredArea = acquiredArea(series, seriesPath);
  analysis.fitMask = loadFitMask(o.mask.maskPath, series, seriesPath);
  analysis.b0Spline = o.b0Spline;
  analysis.niftiMaps = nifti;

  // A slice range fits a series of those slices only, with the B0 map's slices; the part
  // file records what the whole series and the run were, for the join.
  MapRunRequest request = mapRunRequest(analysis, series, steps > 0, threads);
  request.run.options.b0Spline = o.b0Spline;
  request.run.options.b0Search = b0Search;
  std::optional<SliceRange> range;
  Series partSeries;
  MapRunPart part;
  // A slice range changes only the request: its series and its B0 and fit masks are cut to the
  // range. The part records the whole series' slice count, the first slice, the fingerprint, the
  // run's description and the component names.
  if (!o.slices.empty()) {
    Expected<SliceRange> parsed = parseSliceRange(o.slices, series.sliceCount);
    if (!parsed) throw UsageError(parsed.message());
    range = parsed.value();
    part.sliceTotal = series.sliceCount;
    part.firstSlice = range->first;
    part.fingerprint = seriesFingerprint(series);
    part.description = mapRunDescription(request.run);
    for (int c = 0; c < analysis.componentCount; ++c) part.componentNames.push_back(analysis.componentName[c]);
    // request.series points at this local partSeries, which lives until the function returns, past
    // the end of the job.
    partSeries = seriesSlices(series, *range);
    request.series = &partSeries;
    // The B0 map and the fit mask are cut with pixelSlices on the same range and matrix size as
    // the series, so their pixels stay aligned with partSeries.
    if (analysis.b0Map)
      request.run.options.b0Map =
          std::make_shared<const std::vector<double>>(pixelSlices(*analysis.b0Map, series.matrixSize, *range));
    if (analysis.fitMask)
      request.run.options.fitMask =
          std::make_shared<const std::vector<uint8_t>>(pixelSlices(*analysis.fitMask, series.matrixSize, *range));
  }

  // The run on its own threads; progress comes from the job's monitor thread, and this
  // thread only waits and passes a Ctrl+C on as a stop request.
  ProgressBar bar(progress);
  // The completion callback copies its result here. It is read only after job.wait() has returned.
  JobCompletion end;
  MapRunJob job;
  {
    // The Ctrl+C handler is in place only for this block, and the destructor restores the previous
    // one once the job has finished.
    InterruptScope interrupt;
    job.start(std::move(request),
              [&bar](int64_t done, int64_t total) { bar(done, total); },
              [&end](const JobCompletion& completion) { end = completion; });
    // Polls every 50 ms. While the flag stays set, requestStop is called again on each pass until
    // the job ends.
    while (!job.waitFor(std::chrono::milliseconds(50)))
      if (interrupted.load()) job.requestStop();
    // Waits for the job to end completely before the scope closes and before end is read.
    job.wait();
  }
  // A stopped run leaves the progress bar line unterminated, so a newline is added here.
  if (progress && end.stopped) std::fputc('\n', stderr);
  // A failing status throws here, before any map or part file is written.
  if (!end.status) throw Failure(end.status.message);
  analysis.mapRun = job.takeResult();

  // With --slices, only the part file is written and its path printed; writeRunOutputs is not
  // reached.
  if (range) {
    part.result = std::move(*analysis.mapRun);
    const std::string partPath = mapRunPartPath(seriesPath, *range);
    if (const Status st = writeMapRunPart(partPath, part); !st) throw Failure(st.message);
    std::printf("%s\n", partPath.c_str());
    return 0;
  }
  const MapOutputReport written = writeRunOutputs(series, seriesPath, analysis, *analysis.mapRun);
  // The exit code comes from the report of the files written.
  return reportWrittenFiles(written);
}

}  // namespace

void addCestMapsCommand(CommandTable& table) {
  Subcommand& c = table.add("cest-maps", "fit every pixel of a CEST series and write the parameter maps",
                            "Fits the Lorentzian components to the Z-spectrum of every pixel and writes, next to\n"
                            "the series, the amplitude, frequency and width map of every component\n"
                            "(---NAME-ampl.img, ---NAME-freq.img, ---NAME-width.img), the sum of squares\n"
                            "(---SumS.img), the asymmetries (---perc.img) and the results file (---res.cfl).\n"
                            "Prints one line per file written. Ctrl+C stops the run cleanly: nothing is written.\n"
                            "The stop code of each pixel's fit (---stop.nii.gz with --nifti; NaN where nothing\n"
                            "was fitted):\n" +
                                stopCodeLegend());
  auto o = std::make_shared<CestMapsOptions>();
  CLI::App& app = *c.app;
  addArgument(app, "SERIES.img", o->seriesPath);
  o->settings.declare(app);
  o->protocol.declare(app);
  o->mask.declare(app);
  // The choice's index is 1 for "spline"; any other choice keeps the six-line correction.
  addChoice(app, "--b0", {"six-line", "spline"},
            "each pixel's B0 shift: the six-line correction (default) or the minimum of a smoothing spline through "
            "its Z-spectrum (p = 0.95, searched on -1 ... +1 ppm in 0.005 ppm steps); --b0-map still comes first",
            [o](std::size_t i) { o->b0Spline = i == 1; })
      ->group("B0 and mask");
  addNumberPair(app, "--b0-search", "A B", "with --b0 spline: search the minimum from A to B ppm (default -1 1)",
                o->b0Search)
      ->group("B0 and mask");
  const std::string group = "Maps";
  // The default "" and the lower bound of 1 mean that steps stays 0 only when --pyramid is absent.
  addInt(app, "--pyramid", "STEPS", "coarse-to-fine run over STEPS levels", Bounds::atLeast(1), "", o->steps)
      ->group(group);
  CLI::Option* tolerance =
      addNumber(app, "--tolerance", "T", "relative bound width of the later pyramid levels (with --pyramid)",
                Bounds::any(), "0.1", o->tolerance);
  tolerance->group(group);
  addFlag(app, "--nifti",
          "also write the maps as gzipped float NIfTI-1 (.nii.gz; NaN where not fitted), with the B0 shift "
          "(---B0shift) and the solver's stop code (---stop) per pixel",
          o->nifti)
      ->group(group);
  addText(app, "--slices", "A:B",
          "fit only slices A to B (numbered from 0, both included) and write their fits to one part file, "
          "---slices-A-B.part, instead of the maps; vorn-cli merge-maps joins the parts of every slice into the "
          "outputs of one whole run (so a series can be fitted by several jobs at once)",
          o->slices, true)
      ->group(group);
  o->run.declare(app);
  // tolerance is captured so that its count is read after parsing, when c.run is called.
  c.run = [o, tolerance] {
    o->haveTolerance = tolerance->count() > 0;
    return runCestMaps(*o);
  };
}

}  // namespace vorn::cli
