#pragma once
// The non-local-means filter: OpenCV's fastNlMeansDenoising on each image of a series,
// with the signed 16-bit pixels handed over as their unsigned bit patterns.

#include <cstdint>
#include <functional>

#include "series/result.h"
#include "series/series.h"

namespace vorn {

inline constexpr float kNlmDefaultStrength = 2.0f;
inline constexpr int kNlmTemplateWindow = 7;
inline constexpr int kNlmSearchWindow = 21;

// Denoises one N x N row-major image in place with the given strength (template window
// 7, search window 21, L1 norm). The values go in as unsigned 16-bit bit patterns (-1
// enters as 65535) and come back the same way (40000 is stored as -25536). The strength
// is passed to OpenCV unchanged, whatever its value. Fails only when OpenCV refuses the
// call; the image is then left unchanged.
Status denoiseImage(int16_t* image, int32_t matrixSize, float strength);

// How the images of a series are spread over the cores.
enum class NlmThreading {
  // One image after the other; each OpenCV call runs on OpenCV's own worker threads.
  InsideEachImage,
  // Several images at once, one per core, each OpenCV call on a single thread; the
  // faster way (about 1.35x on two cores) and the default.
  ImagePerCore,
};

// Denoises every image of the series (S*D images, each on its own) in place.
// `imageDone` is called once per filtered image on the calling thread (the per-image
// beep, a progress count). `stopRequested` is asked before each image (each round of
// images with ImagePerCore); when it answers true the run ends there, successfully, with
// the images not yet reached unchanged. The stored range is not updated. On a failure
// the images filtered so far keep their new values and the message is returned.
Status nlmFilterSeries(Series& series, float strength, const std::function<void()>& imageDone = {},
                       NlmThreading threading = NlmThreading::ImagePerCore,
                       const std::function<bool()>& stopRequested = {});

}  // namespace vorn
