/*
 * Hands pixel indices to a pool of threads through an atomic counter that advances 16 at a time,
 * so faster threads simply take more chunks. The calling thread works as thread 0 alongside the
 * spawned ones. A job exception sets a shared flag, and the other workers quit when they reach
 * their next chunk. The first exception is rethrown only after every thread has been joined.
 */
#include "cest/parallel_pixels.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vorn {

int pixelThreadCount(int requested) {
  if (requested > 0) return requested;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : int(cores);
}

bool forEachPixel(int64_t count, int threads, const std::function<void(int, int64_t)>& job,
                  const PixelRunControl& control) {
  if (count <= 0) return !control.stopRequested();
  // The pool never exceeds the pixel count: 3 pixels with 8 threads requested start 3 workers, and
  // a zero or negative request still yields one.
  threads = std::max(1, int(std::min<int64_t>(threads, count)));
  constexpr int64_t kChunk = 16;
  std::atomic<int64_t> nextPixel{0};
  std::atomic<int64_t> finished{0};
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  std::exception_ptr error;

  auto worker = [&](int thread) {
    try {
      for (;;) {
        if (failed.load(std::memory_order_relaxed)) return;
        const int64_t first = nextPixel.fetch_add(kChunk);
        if (first >= count) return;
        const int64_t last = std::min(count, first + kChunk);
        for (int64_t w = first; w < last; ++w) {
          if (control.stopRequested()) return;
          job(thread, w);
          finished.fetch_add(1, std::memory_order_relaxed);
          if (control.done) control.done->fetch_add(1, std::memory_order_relaxed);
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(errorMutex);
      if (!error) error = std::current_exception();
      failed = true;
    }
  };

  if (threads == 1) {
    worker(0);
  } else {
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker, t);
    worker(0);
    for (std::thread& t : pool) t.join();
  }
  if (error) std::rethrow_exception(error);
  // Compares pixels actually finished with count, so a stop between pixels makes the result false.
  return finished.load() == count;
}

}  // namespace vorn
