#pragma once
// The 3x3 binomial smoothing filter, run in place over each image as one linear pass.

#include <cstdint>

#include "series/series.h"

namespace vorn {

// Smooths one N x N image in place. The image is treated as one array p of N*N values
// and p[k] is replaced, for k = N+1 ... N*N-N-2 in increasing order, by the weighted
// sum (1 2 1 / 2 4 2 / 1 2 1) of its linear neighbours divided by 16, truncating toward
// zero. The pass has no second buffer: the neighbours above and to the left already
// hold their new values. Rows 0 and N-1, pixel k = N and pixel k = N*N-N-1 never change;
// the left neighbour of column 0 is the last pixel of the row above and the right
// neighbour of column N-1 the first pixel of the row below.
void gaussFilterImage(int16_t* image, int32_t matrixSize);

// Smooths every image of the series (S*D images) in place. Images are independent, so
// they are spread over the available cores; the result equals the image-by-image pass.
// The stored range (seriesMinimum/seriesMaximum) is not updated.
void gaussFilterSeries(Series& series);

}  // namespace vorn
