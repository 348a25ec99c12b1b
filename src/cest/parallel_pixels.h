#pragma once
// Runs a per-pixel job over many threads. Pixels are handed out in small chunks from a
// shared counter; every pixel writes only its own output slots, so the outputs do not
// depend on the number of threads or on the order in which pixels finish.

#include <cstdint>
#include <functional>

namespace vorn {

// Progress of a run: pixels done so far and the total. Called with the granularity of
// 1000 pixels (whenever done/1000 changes) and once at the end, never concurrently and
// never with a smaller count than before.
using PixelProgress = std::function<void(int64_t done, int64_t total)>;

// Threads to use: `requested` if positive, otherwise every core (at least 1).
int pixelThreadCount(int requested);

// Calls job(thread, pixel) for every pixel 0 ... count-1, on `threads` threads (thread is
// 0 ... threads-1, for per-thread scratch memory). `doneBefore` and `total` place this run
// inside a longer one for the progress reports. The first exception thrown by a job is
// rethrown on the calling thread after all threads have stopped.
void forEachPixel(int64_t count, int threads, const std::function<void(int, int64_t)>& job,
                  const PixelProgress& progress, int64_t doneBefore, int64_t total);

}  // namespace vorn
