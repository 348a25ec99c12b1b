#pragma once
// The CEST map runs ("Create maps", "Pyramid maps", vorn-cli cest-maps) as a background
// job: the plain or pyramid run fits the pixels on threads of its own, progress comes
// from the job's one monitor thread, and a stop request ends the run between pixels
// without any output (the caller writes the outputs only from a completed run).

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "app/background_job.h"
#include "cest/cest_analysis.h"
#include "cest/cest_maps.h"

namespace vorn {

// What a run needs, copied when it starts, so that edits of the dialog during the run
// cannot reach it: the series and the run's settings. The series must stay alive and
// unchanged until the run has ended, unless the request holds its own copy of it
// (`seriesCopy`, which `series` then points to). The protocol and B0 map of the settings
// are shared, not copied, and never changed once made; the job sets the options'
// progress counters and stop token.
struct MapRunRequest {
  const Series* series = nullptr;
  std::shared_ptr<const Series> seriesCopy;
  MapRunSettings run;
};

// The request for a run of `analysis` on `series` with the analysis' current settings.
MapRunRequest mapRunRequest(const CestAnalysis& analysis, const Series& series, bool pyramid, int threads = 0);
// The same on a copy of the series taken now: the open series may be edited or closed
// while the run goes on without reaching it.
MapRunRequest mapRunRequestOnCopy(const CestAnalysis& analysis, const Series& series, bool pyramid, int threads = 0);

class MapRunJob {
 public:
  explicit MapRunJob(std::chrono::milliseconds interval = std::chrono::milliseconds(100)) : job_(interval) {}

  // Starts the run; false while a run is going. Progress counts fitted pixels of all
  // levels against their total; the completion tells how the run ended, and after a
  // successful run takeResult() holds its buffers.
  bool start(MapRunRequest request, BackgroundJob::Progress progress, BackgroundJob::Completion completion);

  void requestStop() { job_.requestStop(); }
  bool stopRequested() const { return job_.stopRequested(); }
  bool running() const { return job_.running(); }
  bool waitFor(std::chrono::milliseconds timeout) { return job_.waitFor(timeout); }
  void wait() { job_.wait(); }

  // The buffers of the last completed run (once; empty after a stop or failure).
  std::optional<MapRunResult> takeResult();

 private:
  std::mutex mutex_;
  std::optional<MapRunResult> result_;
  BackgroundJob job_;  // last: its destructor stops and joins before the rest goes
};

}  // namespace vorn
