/*
 * Runs the work on a worker thread spawned inside monitor, which start launches on monitorThread_.
 * The monitor polls the shared counters for progress until the worker sets workEnded_, then
 * reports the completion and sets jobEnded_ last. start, wait and waitFor look only at jobEnded_.
 */
#include "app/background_job.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

namespace vorn {

namespace {
constexpr char kOutOfMemory[] = "Not enough memory!\nAbort...";
}

BackgroundJob::BackgroundJob(std::chrono::milliseconds interval) : interval_(interval) {}

BackgroundJob::~BackgroundJob() {
  requestStop();
  wait();
}

bool BackgroundJob::start(Work work, Progress progress, Completion completion) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Claiming the run under the lock lets only one of two racing start calls succeed.
    if (!jobEnded_) return false;
    jobEnded_ = false;
    workEnded_ = false;
  }
  // The previous monitor may still be returning after setting jobEnded_, and assigning over a
  // joinable std::thread would terminate.
  if (monitorThread_.joinable()) monitorThread_.join();
  context_.done_.store(0);
  context_.total_.store(0);
  context_.stop_.store(false);
  running_.store(true);
  monitorThread_ = std::thread(&BackgroundJob::monitor, this, std::move(work), std::move(progress),
                               std::move(completion));
  return true;
}

void BackgroundJob::requestStop() {
  if (running_.load()) context_.stop_.store(true);
}

bool BackgroundJob::waitFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return jobEnded_; });
}

void BackgroundJob::wait() {
  // From a callback the job cannot end while we wait for it.
  if (monitorThread_.get_id() == std::this_thread::get_id()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return jobEnded_; });
  }
  if (monitorThread_.joinable()) monitorThread_.join();
}

void BackgroundJob::monitor(Work work, Progress progress, Completion completion) {
  Status status;
  std::thread worker([&] {
    Status result;
    try {
      result = work(context_);
    } catch (const std::bad_alloc&) {
      result = Status::failure(kOutOfMemory);
    } catch (const std::exception& e) {
      result = Status::failure(e.what());
    } catch (...) {
      result = Status::failure("Unknown failure.");
    }
    // status is published under mutex_ with workEnded_, and monitor reads it only after joining
    // the worker.
    std::lock_guard<std::mutex> lock(mutex_);
    status = std::move(result);
    workEnded_ = true;
    changed_.notify_all();
  });

  // Progress: only from this thread, at most once per interval, never backwards.
  int64_t reportedDone = -1;
  int64_t reportedTotal = -1;
  auto report = [&] {
    const int64_t total = context_.total_.load(std::memory_order_relaxed);
    // If done_ reads 30 after 40 was reported, 40 is kept, and the unchanged pair is then not
    // reported again.
    const int64_t done = std::max(reportedDone, context_.done_.load(std::memory_order_relaxed));
    if (done == reportedDone && total == reportedTotal) return;
    reportedDone = done;
    reportedTotal = total;
    if (progress) progress(done, total);
  };
  for (;;) {
    bool ended;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ended = changed_.wait_for(lock, interval_, [this] { return workEnded_; });
    }
    if (ended) break;
    report();
  }
  worker.join();
  report();

  JobCompletion end;
  end.status = std::move(status);
  // A work that succeeds despite a late stop request counts as completed, not stopped.
  end.stopped = !end.status.ok && context_.stopRequested();
  if (completion) completion(end);

  // jobEnded_ is set only after the completion returns, so start refuses and wait keeps waiting
  // while the callback runs.
  std::lock_guard<std::mutex> lock(mutex_);
  running_.store(false);
  jobEnded_ = true;
  changed_.notify_all();
}

}  // namespace vorn
