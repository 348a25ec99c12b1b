// The map run as a background job: a finished run hands over exactly the buffers of the
// core run; a stopped run hands over nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/map_run_job.h"
#include "cest/sample_series.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

struct SampleRun {
  SampleTruth truth;
  Series series;
  CestAnalysis analysis;
  explicit SampleRun(int32_t n) {
    SampleOptions options;
    options.matrixSize = n;
    options.sliceCount = 1;
    truth = sampleTruth(options);
    series = makeSampleSeries(truth);
    parseComponents(sampleComponentsText(truth), analysis);
    analysis.frequencyCorrection = 0;
  }
};

// Each pass of the loop runs the same series, first as a plain parameter-map run and then as a
// pyramid run, and compares both with a direct call.
TEST(MapRunJob, AFinishedRunHandsOverTheCoreRunsBuffers) {
  SampleRun s(16);
  for (const bool pyramid : {false, true}) {
    MapRunJob job(1ms);
    JobCompletion end;
    int64_t lastDone = -1, lastTotal = -1;
    ASSERT_TRUE(job.start(
        mapRunRequest(s.analysis, s.series, pyramid, 2),
        [&](int64_t done, int64_t total) {
          lastDone = done;
          lastTotal = total;
        },
        [&](const JobCompletion& c) { end = c; }));
    job.wait();
    ASSERT_TRUE(end.status.ok) << end.status.message;
    EXPECT_FALSE(end.stopped);
    const int64_t total = pyramid ? 4 * 4 + 8 * 8 + 16 * 16 : 16 * 16;  // 5 steps from 16: 1, 2, 4, 8, 16
    // The reported total counts every pyramid level: 1 + 4 + 16 + 64 + 256 = 341, while `total`
    // holds only the three largest levels (336); the plain run reports 16 * 16 = 256.
    EXPECT_EQ(lastTotal, pyramid ? 1 + 4 + total : total);
    EXPECT_EQ(lastDone, lastTotal);

    std::optional<MapRunResult> result = job.takeResult();
    ASSERT_TRUE(result);
    EXPECT_FALSE(job.takeResult());  // handed over once
    // The same run on one thread, directly: identical buffers whatever the thread count.
    MapRunOptions options;
    options.frequencyCorrection = false;
    // The job was started with 2 as the last request argument, and the direct run uses one thread,
    // so equal buffers show that the results do not depend on that setting.
    options.threads = 1;
    const Expected<MapRunResult> direct =
        pyramid ? runPyramidMaps(s.series, s.analysis, s.analysis.pyramidSteps, s.analysis.pyramidTolerance, options)
                : runParameterMaps(s.series, s.analysis, options);
    ASSERT_TRUE(direct);
    EXPECT_EQ(result->parameterMaps, direct->parameterMaps);
    EXPECT_EQ(result->sumOfSquaresMap, direct->sumOfSquaresMap);
    EXPECT_EQ(result->asymmetryMaps, direct->asymmetryMaps);
    EXPECT_EQ(result->resultsTable.values, direct->resultsTable.values);
  }
}

TEST(MapRunJob, AStoppedRunHandsOverNothingAndRefusalsCarryTheirMessage) {
  // A 64 by 64 series with frequency correction on gives the run enough pixels for the stop
  // request to arrive while it is still working.
  SampleRun s(64);
  s.analysis.frequencyCorrection = 1;
  MapRunJob job(1ms);
  JobCompletion end;
  std::atomic<int64_t> seen{0};
  ASSERT_TRUE(job.start(
      mapRunRequest(s.analysis, s.series, false, 1), [&](int64_t done, int64_t) { seen = done; },
      [&](const JobCompletion& c) { end = c; }));
  while (seen.load() == 0 && job.running()) std::this_thread::sleep_for(1ms);
  // The loop above waits for a first progress report, so the stop comes after pixels have begun.
  job.requestStop();
  job.wait();
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(end.status.message, kMapRunStopped);
  EXPECT_FALSE(job.takeResult());

  Series tooShort = s.series;
  tooShort.dynamicCount = 2;
  // Start still succeeds with only two dynamics, and the refusal arrives through the completion
  // with its message rather than as a stop; the progress callback is left empty.
  ASSERT_TRUE(job.start(mapRunRequest(s.analysis, tooShort, false), {}, [&](const JobCompletion& c) { end = c; }));
  job.wait();
  EXPECT_FALSE(end.stopped);
  EXPECT_EQ(end.status.message, kTooFewDynamics);
}

}  // namespace
}  // namespace vorn
