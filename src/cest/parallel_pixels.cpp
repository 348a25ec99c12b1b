#include "cest/parallel_pixels.h"

#include <algorithm>
#include <atomic>
#include <limits>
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

void forEachPixel(int64_t count, int threads, const std::function<void(int, int64_t)>& job,
                  const PixelProgress& progress, int64_t doneBefore, int64_t total) {
  if (count <= 0) return;
  threads = std::max(1, int(std::min<int64_t>(threads, count)));
  constexpr int64_t kChunk = 16;
  std::atomic<int64_t> nextPixel{0};
  std::atomic<int64_t> done{0};
  std::atomic<bool> failed{false};
  std::mutex reportMutex;
  int64_t reported = -1;  // last done/1000 reported, guarded by reportMutex
  std::exception_ptr error;

  auto report = [&](int64_t finished) {
    if (!progress) return;
    const int64_t all = doneBefore + finished;
    std::lock_guard<std::mutex> lock(reportMutex);
    if (all / 1000 <= reported && finished != count) return;
    if (all / 1000 > reported) reported = all / 1000;
    if (finished == count) reported = std::numeric_limits<int64_t>::max();
    progress(all, total);
  };

  auto worker = [&](int thread) {
    try {
      for (;;) {
        if (failed.load(std::memory_order_relaxed)) return;
        const int64_t first = nextPixel.fetch_add(kChunk);
        if (first >= count) return;
        const int64_t last = std::min(count, first + kChunk);
        for (int64_t w = first; w < last; ++w) {
          job(thread, w);
          const int64_t finished = done.fetch_add(1) + 1;
          if ((doneBefore + finished) % 1000 == 0 || finished == count) report(finished);
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(reportMutex);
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
}

}  // namespace vorn
