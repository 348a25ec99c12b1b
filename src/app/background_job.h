#pragma once
// A long run on threads of its own, watched from one monitor thread.
//
// The work runs on its own thread (and may use many threads inside, for example the
// CEST pixel loop). It only computes: it advances a shared atomic counter of finished
// items (with a total it may set or change at any time) and checks a stop token between
// items. A separate monitor thread reads the counter and reports progress, so reports
// never come from the workers, never run at the same time, never go backwards and come
// at most once per interval (plus a last one when the work ends). When the work has
// ended, the same monitor thread reports the completion: the work's status and whether
// it was stopped. A stopped work must leave everything it would have written untouched;
// it returns a failure, and the completion says `stopped`.
//
// The callbacks run on the monitor thread. They may block (the desktop program hands
// them to its window thread and waits until they are handled); the work goes on
// meanwhile, only the reports wait. The owner must therefore not wait for the job
// (wait(), the destructor) on a thread that has to handle a blocked callback: request a
// stop and let the completion arrive instead.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "series/result.h"

namespace vorn {

// What the work sees of its job: the progress counter, its total and the stop token.
class JobContext {
 public:
  void setTotal(int64_t total) { total_.store(total, std::memory_order_relaxed); }
  void advance(int64_t items = 1) { done_.fetch_add(items, std::memory_order_relaxed); }
  bool stopRequested() const { return stop_.load(std::memory_order_relaxed); }

  // The counters themselves, for loops that advance them from many threads.
  std::atomic<int64_t>& doneCounter() { return done_; }
  std::atomic<int64_t>& totalCounter() { return total_; }
  const std::atomic<bool>& stopToken() const { return stop_; }

 private:
  friend class BackgroundJob;
  std::atomic<int64_t> done_{0};
  std::atomic<int64_t> total_{0};
  std::atomic<bool> stop_{false};
};

// How a job ended: the work's status, and whether it ended because a stop was asked for
// (then nothing was written).
struct JobCompletion {
  Status status;
  bool stopped = false;
};

class BackgroundJob {
 public:
  using Work = std::function<Status(JobContext&)>;
  using Progress = std::function<void(int64_t done, int64_t total)>;
  using Completion = std::function<void(const JobCompletion&)>;

  // `interval`: the shortest time between two progress reports.
  explicit BackgroundJob(std::chrono::milliseconds interval = std::chrono::milliseconds(100));
  // Asks the work to stop and waits for the job to end (see the note above).
  ~BackgroundJob();
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // Starts the work; false (and nothing started) while a previous run has not ended.
  // Either callback may be empty. An exception leaving the work becomes a failed status.
  bool start(Work work, Progress progress, Completion completion);

  // Asks the running work to stop at its next check; does nothing when idle.
  void requestStop();
  bool stopRequested() const { return context_.stopRequested(); }

  // True from start() until the completion callback has returned.
  bool running() const { return running_.load(); }

  // Waits until the job has ended; true if it has within `timeout`.
  bool waitFor(std::chrono::milliseconds timeout);
  // Waits until the job has ended and releases its threads.
  void wait();

 private:
  void monitor(Work work, Progress progress, Completion completion);

  const std::chrono::milliseconds interval_;
  JobContext context_;
  std::thread monitorThread_;
  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool workEnded_ = false;  // guarded by mutex_
  bool jobEnded_ = true;    // guarded by mutex_
};

}  // namespace vorn
