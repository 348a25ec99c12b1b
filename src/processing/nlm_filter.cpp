#include "processing/nlm_filter.h"

#include <algorithm>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>
#include <string>
#include <vector>

namespace vorn {

Status denoiseImage(int16_t* image, int32_t n, float strength) {
  if (n <= 0) return Status::success();
  const std::size_t count = std::size_t(n) * std::size_t(n);
  // The signed values are taken as their bit patterns: 0 ... 32767 stay, -32768 ... -1
  // become 32768 ... 65535. The copy keeps the series untouched should OpenCV refuse.
  std::vector<uint16_t> buffer(count);
  std::memcpy(buffer.data(), image, count * sizeof(int16_t));
  const cv::Mat source(n, n, CV_16UC1, buffer.data());
  cv::Mat output(n, n, CV_16UC1);
  try {
    cv::fastNlMeansDenoising(source, output, std::vector<float>{strength}, kNlmTemplateWindow, kNlmSearchWindow,
                             cv::NORM_L1);
  } catch (const cv::Exception& e) {
    return Status::failure("The non-local-means filter failed: " + std::string(e.what()));
  }
  // Back to signed values with the same bit patterns: 32768 and above become negative.
  for (int32_t r = 0; r < n; ++r) std::memcpy(image + std::size_t(r) * n, output.ptr<uint16_t>(r), std::size_t(n) * 2);
  return Status::success();
}

Status nlmFilterSeries(Series& series, float strength, const std::function<void()>& imageDone,
                       NlmThreading threading, const std::function<bool()>& stopRequested) {
  const int64_t images = series.imageCount();
  const int32_t n = series.matrixSize;
  if (images <= 0 || n <= 0 || int64_t(series.pixels.size()) < series.valueCount()) return Status::success();

  if (threading == NlmThreading::InsideEachImage) {
    for (int64_t k = 0; k < images; ++k) {
      if (stopRequested && stopRequested()) break;
      if (Status st = denoiseImage(series.image(k), n, strength); !st) return st;
      if (imageDone) imageDone();
    }
    return Status::success();
  }

  // One image per worker: OpenCV runs a parallel region nested inside another one on
  // the calling worker only, so each call stays on its core. The images go in rounds
  // of one per core (they all cost the same), and after each round its images are
  // reported, so the per-image signal keeps pace with the work.
  const int64_t round = std::max(1, cv::getNumThreads());
  for (int64_t start = 0; start < images; start += round) {
    if (stopRequested && stopRequested()) break;
    const int64_t count = std::min(round, images - start);
    std::vector<Status> results(static_cast<std::size_t>(count));
    cv::parallel_for_(cv::Range(0, int(count)), [&](const cv::Range& range) {
      for (int i = range.start; i < range.end; ++i) results[std::size_t(i)] = denoiseImage(series.image(start + i), n, strength);
    }, double(count));
    for (const Status& st : results) {
      if (!st) return st;
      if (imageDone) imageDone();
    }
  }
  return Status::success();
}

}  // namespace vorn
