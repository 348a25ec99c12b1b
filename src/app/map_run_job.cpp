#include "app/map_run_job.h"

#include <utility>

namespace vorn {

MapRunRequest mapRunRequest(const CestAnalysis& analysis, const Series& series, bool pyramid, int threads) {
  MapRunRequest request;
  request.series = &series;
  request.settings = analysis;
  request.pyramid = pyramid;
  request.pyramidSteps = analysis.pyramidSteps;
  request.pyramidTolerance = analysis.pyramidTolerance;
  request.frequencyCorrection = analysis.frequencyCorrection != 0;
  request.b0Start = analysis.b0StartAtMinimum ? B0Start::Minimum : B0Start::Fixed;
  request.threads = threads;
  request.protocol = analysis.protocol;
  request.b0Map = analysis.b0Map;
  request.maskS0Fraction = analysis.maskS0Fraction;
  return request;
}

MapRunRequest mapRunRequestOnCopy(const CestAnalysis& analysis, const Series& series, bool pyramid, int threads) {
  MapRunRequest request = mapRunRequest(analysis, series, pyramid, threads);
  request.seriesCopy = std::make_shared<const Series>(series);
  request.series = request.seriesCopy.get();
  return request;
}

bool MapRunJob::start(MapRunRequest request, BackgroundJob::Progress progress,
                      BackgroundJob::Completion completion) {
  if (job_.running()) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    result_.reset();
  }
  auto work = [this, request = std::move(request)](JobContext& context) -> Status {
    if (Status st = checkMapRun(request.series, request.settings.componentCount); !st) return st;
    MapRunOptions options;
    options.frequencyCorrection = request.frequencyCorrection;
    options.b0Start = request.b0Start;
    options.threads = request.threads;
    options.control.done = &context.doneCounter();
    options.control.total = &context.totalCounter();
    options.control.stop = &context.stopToken();
    options.protocol = request.protocol;
    options.b0Map = request.b0Map;
    options.maskS0Fraction = request.maskS0Fraction;
    options.b0Spline = request.b0Spline;
    options.b0Search = request.b0Search;
    Expected<MapRunResult> run =
        request.pyramid
            ? runPyramidMaps(*request.series, request.settings, request.pyramidSteps, request.pyramidTolerance, options)
            : runParameterMaps(*request.series, request.settings, options);
    if (!run) return run.status();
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
