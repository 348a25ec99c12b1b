#pragma once
// The pixel work of the commands that turn a series into a derived series: maximum
// intensity projection, b0 extraction and the correction of unsigned values.

#include <cstdint>

#include "series/result.h"
#include "series/series.h"

namespace vorn {

inline constexpr char kMipSuffix[] = "---MIP.img";
inline constexpr char kB0Suffix[] = "---B0.img";
inline constexpr char kCorrectionSuffix[] = "---corr.img";
inline constexpr char kT2PrimeSuffix[] = "---T2'.img";
inline constexpr char kNotDwiData[] = "Active document seems not to be DWI data!\nAbort!";

// Maximum over the slices, per position, starting from -32767 (so a position that is
// -32768 in every slice gives -32767). For each dynamic d the maximum of images
// s*D + d over all slices s goes into image d; sliceCount becomes 1. With one dynamic
// this is the projection of the whole volume.
void maximumIntensityProjection(Series& series);

// Keeps the first image of every group of four consecutive images (0, 4, 8, ...):
// S' = S/4 slices, grayscale colour table, a fitted mosaic, display window 0 to
// 4 x centralMean (at most 32767), first image 0. Refused with "Active document seems
// not to be DWI data!\nAbort!" when the series has more than one dynamic or fewer than
// four images; nothing is changed then.
Status extractB0(Series& series);

// Reads every value as an unsigned 16-bit number and halves it: -1 -> 32767,
// -32768 -> 16384, 1000 -> 500.
void correctUnsigned(Series& series);

}  // namespace vorn
