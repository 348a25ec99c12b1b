/*
 * Builds map-run requests from an analysis' current settings, either pointing at the caller's
 * series or at a private shared copy, and runs them on a BackgroundJob. start() clears the
 * previous result under the mutex and then hands the job a lambda that owns the request. The
 * lambda wires the job context's counters and stop token into the run, runs the maps and stores
 * the result under the same mutex. takeResult() hands that result over once.
 */
#include "app/map_run_job.h"

#include <utility>

namespace vorn {

MapRunRequest mapRunRequest(const CestAnalysis& analysis, const Series& series, bool pyramid, int threads) {
  MapRunRequest request;
  request.series = &series;
  request.run = analysis.mapRunSettings(pyramid, threads);
  return request;
}

MapRunRequest mapRunRequestOnCopy(const CestAnalysis& analysis, const Series& series, bool pyramid, int threads) {
  MapRunRequest request = mapRunRequest(analysis, series, pyramid, threads);
  // The request shares ownership of the copy, and `series` is repointed at it, so the run reads
  // the copy and never the caller's series.
  request.seriesCopy = std::make_shared<const Series>(series);
  request.series = request.seriesCopy.get();
  return request;
}

bool MapRunJob::start(MapRunRequest request, BackgroundJob::Progress progress,
                      BackgroundJob::Completion completion) {
  // A start while a run is going is refused before anything is touched, so the running job's
  // result slot stays as it is.
  if (job_.running()) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    result_.reset();
  }
  auto work = [this, request = std::move(request)](JobContext& context) mutable -> Status {
    if (Status st = checkMapRun(request.series, request.run.settings.componentCount); !st) return st;
    PixelRunControl& control = request.run.options.control;
    control.done = &context.doneCounter();
    control.total = &context.totalCounter();
    control.stop = &context.stopToken();
    Expected<MapRunResult> run = runMaps(*request.series, request.run);
    if (!run) return run.status();
    // The lock is taken only after runMaps, so takeResult() is never blocked for the length of a
    // run.
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = std::move(run.value());
    return Status::success();
  };
  return job_.start(std::move(work), std::move(progress), std::move(completion));
}

std::optional<MapRunResult> MapRunJob::takeResult() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<MapRunResult> out = std::move(result_);
  result_.reset();
  return out;
}

}  // namespace vorn
