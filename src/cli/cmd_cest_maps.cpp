// vorn-cli cest-maps: the parameter maps of a CEST series, plain or coarse to fine, with
// exactly the outputs of the dialog's map runs.

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "app/map_run_job.h"
#include "cest/cest_maps.h"
#include "cli/cest_settings_options.h"
#include "cli/cli.h"

namespace vorn::cli {
namespace {

const char kUsage[] =
    "Usage: vorn-cli cest-maps SERIES.img [--components FILE.ini] [--range START END]\n"
    "                          [--no-freq-corr] [--pyramid STEPS [--tolerance T]]\n"
    "                          [--threads K] [--progress]\n\n"
    "Fits the Lorentzian components to the Z-spectrum of every pixel and writes, next to\n"
    "the series, the amplitude, frequency and width map of every component\n"
    "(---NAME-ampl.img, ---NAME-freq.img, ---NAME-width.img), the sum of squares\n"
    "(---SumS.img), the asymmetries (---perc.img) and the results file (---res.cfl).\n"
    "Prints one line per file written. Ctrl+C stops the run cleanly: nothing is written.\n\n"
    "  --components FILE  component settings (default: Cest.ini beside the program)\n"
    "  --range START END  frequency range of dynamics 1 ... D-1 in ppm (default: the file's)\n"
    "  --no-freq-corr     no per-pixel frequency correction\n"
    "  --pyramid STEPS    coarse-to-fine run over STEPS levels\n"
    "  --tolerance T      relative bound width of the later pyramid levels (default 0.1)\n"
    "  --threads K        threads to fit on (default: every core)\n"
    "  --progress         progress bar on stderr (default when stderr is a terminal)\n";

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
  const std::string seriesPath = scanSingleArg(args, [&](const std::string& opt, ArgReader& in) {
    if (settings.take(opt, in)) {
      return true;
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
    } else {
      return false;
    }
    return true;
  });
  if (seriesPath.empty()) throw UsageError("expected a series file");
  if (haveTolerance && steps == 0) throw UsageError("--tolerance needs --pyramid");

  const Series series = loadSeries(seriesPath);
  CestAnalysis analysis;
  settings.applyTo(analysis);
  if (steps > 0) {
    analysis.pyramidSteps = steps;
    analysis.pyramidTolerance = tolerance;
  }
  if (Status st = checkMapRun(&series, analysis.componentCount); !st) throw Failure(st.message);

  // The run on its own threads; progress comes from the job's monitor thread, and this
  // thread only waits and passes a Ctrl+C on as a stop request.
  ProgressBar bar(progress);
  JobCompletion end;
  MapRunJob job;
  {
    InterruptScope interrupt;
    job.start(mapRunRequest(analysis, series, steps > 0, threads),
              [&bar](int64_t done, int64_t total) { bar(done, total); },
              [&end](const JobCompletion& completion) { end = completion; });
    while (!job.waitFor(std::chrono::milliseconds(50)))
      if (interrupted.load()) job.requestStop();
    job.wait();
  }
  if (progress && end.stopped) std::fputc('\n', stderr);
  if (!end.status) throw Failure(end.status.message);
  analysis.mapRun = job.takeResult();

  const MapOutputReport written = writeMapOutputs(series, seriesPath, analysis, *analysis.mapRun);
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
