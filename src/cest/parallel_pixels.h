#pragma once
// Runs a per-pixel job over many threads. Pixels are handed out in small chunks from a
// shared counter; every pixel writes only its own output slots, so the outputs do not
// depend on the number of threads or on the order in which pixels finish.
//
// The workers only compute: they advance a shared counter of finished pixels and check
// a stop token between pixels. Whoever runs the loop watches the counter from another
// thread (see app/background_job.h) and reports progress from there.

#include <atomic>
#include <cstdint>
#include <functional>

namespace vorn {

// What a run shares with the thread that watches it; every pointer may be null.
struct PixelRunControl {
  std::atomic<int64_t>* done = nullptr;     // advanced by one after every finished pixel
  std::atomic<int64_t>* total = nullptr;    // set by the run to the pixels it will fit
  const std::atomic<bool>* stop = nullptr;  // once set, the run stops between pixels

  bool stopRequested() const { return stop && stop->load(std::memory_order_relaxed); }
  void setTotal(int64_t count) const {
    if (total) total->store(count, std::memory_order_relaxed);
  }
};

// Threads to use: `requested` if positive, otherwise every core (at least 1).
int pixelThreadCount(int requested);

// Calls job(thread, pixel) for every pixel 0 ... count-1, on `threads` threads (thread is
// 0 ... threads-1, for per-thread scratch memory), advancing control.done after every
// pixel. Returns false when the stop token was set before every pixel had been done; the
// outputs are then incomplete. The first exception thrown by a job is rethrown on the
// calling thread after all threads have stopped.
bool forEachPixel(int64_t count, int threads, const std::function<void(int, int64_t)>& job,
                  const PixelRunControl& control = {});

}  // namespace vorn
