// The background job: progress from one monitor thread only (monotonic, throttled,
// never concurrent, a last report at the end), the completion after it, stopping,
// failures, restarts and the destructor of a running job.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/background_job.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

// Runs a BackgroundJob through start with a work function, a progress callback and a completion
// callback, then ends it by wait, waitFor, requestStop or the destructor, and checks what the
// callbacks received. Recorder stores each report and the thread that sent it under one mutex. Its
// inCallback flag is set on entry by exchange and cleared on exit, shared by both callbacks, so
// any two callbacks running at once mark overlapped. completed is set inside the completion, so a
// report arriving later shows up as progressAfterCompletion, and the 1 ms sleep holds each report
// open long enough for an overlap to be caught.
struct Recorder {
  std::mutex mutex;
  std::vector<std::pair<int64_t, int64_t>> reports;
  std::set<std::thread::id> reportThreads;
  std::atomic<bool> inCallback{false};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> completed{false};
  bool progressAfterCompletion = false;
  JobCompletion end;
  std::thread::id completionThread;

  BackgroundJob::Progress progress() {
    return [this](int64_t done, int64_t total) {
      // exchange returns the earlier value, so true means another callback had not yet left.
      if (inCallback.exchange(true)) overlapped = true;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // completed is written by the completion while it holds this same mutex, so this check
        // sees a consistent order.
        if (completed) progressAfterCompletion = true;
        reports.emplace_back(done, total);
        reportThreads.insert(std::this_thread::get_id());
      }
      std::this_thread::sleep_for(1ms);  // a slow receiver, like a blocked window thread
      inCallback = false;
    };
  }
  BackgroundJob::Completion completion() {
    return [this](const JobCompletion& c) {
      if (inCallback.exchange(true)) overlapped = true;
      std::lock_guard<std::mutex> lock(mutex);
      end = c;
      completionThread = std::this_thread::get_id();
      completed = true;
      inCallback = false;
    };
  }
};

TEST(BackgroundJob, ProgressComesFromOneMonitorThreadAndEndsWithTheTotal) {
  Recorder rec;
  std::set<std::thread::id> workThreads;
  std::mutex workMutex;
  BackgroundJob job(5ms);
  ASSERT_TRUE(job.start(
      [&](JobContext& context) {
        // Four workers of 1000 advances each bring done to 4000, which is the pair the last report
        // must carry.
        context.setTotal(4000);
        // Four inner workers advance the shared counter, as the pixel loop does.
        std::vector<std::thread> pool;
        for (int t = 0; t < 4; ++t)
          pool.emplace_back([&] {
            {
              std::lock_guard<std::mutex> lock(workMutex);
              workThreads.insert(std::this_thread::get_id());
            }
            for (int i = 0; i < 1000; ++i) {
              // Each worker sleeps 20 times for 1 ms, so the run lasts at least about 20 ms: long
              // enough for several throttled reports, yet far fewer than 4000.
              if (i % 50 == 0) std::this_thread::sleep_for(1ms);
              context.advance();
            }
          });
        for (std::thread& t : pool) t.join();
        return Status::success();
      },
      rec.progress(), rec.completion()));
  job.wait();
  EXPECT_FALSE(job.running());

  ASSERT_TRUE(rec.completed);
  EXPECT_TRUE(rec.end.status.ok);
  EXPECT_FALSE(rec.end.stopped);
  EXPECT_FALSE(rec.overlapped);
  EXPECT_FALSE(rec.progressAfterCompletion);
  ASSERT_FALSE(rec.reports.empty());
  EXPECT_EQ(rec.reports.back(), (std::pair<int64_t, int64_t>(4000, 4000)));
  EXPECT_LT(rec.reports.size(), 4000u);  // throttled, not one report per item
  for (std::size_t i = 1; i < rec.reports.size(); ++i) EXPECT_GE(rec.reports[i].first, rec.reports[i - 1].first);
  // Each report must come from one thread, which also sends the completion and is neither a worker
  // nor the test thread.
  ASSERT_EQ(rec.reportThreads.size(), 1u);
  const std::thread::id monitor = *rec.reportThreads.begin();
  EXPECT_EQ(rec.completionThread, monitor);
  EXPECT_EQ(workThreads.count(monitor), 0u);
  EXPECT_NE(monitor, std::this_thread::get_id());
}

TEST(BackgroundJob, StopEndsTheWorkAndTheCompletionSaysStopped) {
  Recorder rec;
  BackgroundJob job(2ms);
  std::atomic<bool> started{false};
  ASSERT_TRUE(job.start(
      [&](JobContext& context) {
        context.setTotal(1000000);
        started = true;
        while (!context.stopRequested()) {
          context.advance();
          std::this_thread::sleep_for(100us);
        }
        return Status::failure("stopped");
      },
      rec.progress(), rec.completion()));
  EXPECT_TRUE(job.running());
  // A second start while a run is active returns false, and its empty callbacks are never used.
  EXPECT_FALSE(job.start([](JobContext&) { return Status::success(); }, {}, {}));  // one run at a time
  while (!started) std::this_thread::sleep_for(1ms);
  // The loop ends only on a stop request, so a 20 ms wait must time out.
  EXPECT_FALSE(job.waitFor(20ms));
  job.requestStop();
  EXPECT_TRUE(job.waitFor(10s));
  job.wait();
  EXPECT_TRUE(rec.end.stopped);
  EXPECT_FALSE(rec.end.status.ok);

  // A finished job starts again with fresh counters; a run that ends well after a late
  // stop request is not a stopped run.
  Recorder again;
  ASSERT_TRUE(job.start(
      [&](JobContext& context) {
        context.setTotal(3);
        context.advance(3);
        return Status::success();
      },
      again.progress(), again.completion()));
  job.requestStop();
  job.wait();
  EXPECT_TRUE(again.end.status.ok);
  EXPECT_FALSE(again.end.stopped);
  // The reports from the million-item run do not carry over: the new recorder sees 3 of 3.
  EXPECT_EQ(again.reports.back(), (std::pair<int64_t, int64_t>(3, 3)));
}

TEST(BackgroundJob, ExceptionsBecomeFailuresAndTheDestructorStopsARunningJob) {
  {
    Recorder rec;
    BackgroundJob job;
    // The exception's text becomes the failure message, and stopped stays false because no stop
    // was asked for.
    job.start([](JobContext&) -> Status { throw std::runtime_error("Read failed!"); }, {}, rec.completion());
    job.wait();
    EXPECT_FALSE(rec.end.status.ok);
    EXPECT_EQ(rec.end.status.message, "Read failed!");
    EXPECT_FALSE(rec.end.stopped);
  }
  Recorder rec;
  std::atomic<bool> sawStop{false};
  {
    // The job is still looping when the block ends, so only its destructor can set sawStop.
    BackgroundJob job(1ms);
    job.start(
        [&](JobContext& context) {
          while (!context.stopRequested()) std::this_thread::sleep_for(1ms);
          sawStop = true;
          return Status::failure("stopped");
        },
        rec.progress(), rec.completion());
  }  // the destructor asks for the stop and waits
  EXPECT_TRUE(sawStop);
  EXPECT_TRUE(rec.completed);
  EXPECT_TRUE(rec.end.stopped);
}

}  // namespace
}  // namespace vorn
