#pragma once
// Writing a series as NIfTI-1 (".nii") or Analyze 7.5 (".hdr" with ".img"): the image
// record filled from the series, the voxels flipped back into NIfTI order, one file
// or one file per dynamic.

#include <cstdint>
#include <string>

#include "io/nifti/open_nifti.h"
#include "series/result.h"
#include "series/series.h"

namespace vorn {

// The file of dynamic `dynamic` in per-dynamic mode: "%s_%d.%s" from the path without
// its last four characters, the dynamic and the path's last three characters
// (C:\out\p1.nii -> C:\out\p1_0.nii); a path of three characters or fewer stands
// whole for the extension.
std::string niftiPerDynamicPath(const std::string& path, int32_t dynamic);

// The image file an export to `path` writes beside its header: the path without its
// last four characters plus ".img" when the path ends in "hdr", otherwise empty.
std::string analyzeImagePath(const std::string& path);

// Writes the series to `path`: every dynamic (dynamic < 0, nt = D) or only the given
// one (nt = 1); 16-bit signed voxels, or equal 32-bit floats with `asFloat`.
// nx = ny = N, nz = S, spacings and repetition time as pixdim[1..4], the slope from
// the name text (COpenNifti::write). Voxel (x, y, z, t) is the pixel at row N-1-y,
// column x of image z*D + t. Failures as COpenNifti::write.
Status writeSeriesAsNifti(const Series& series, const std::string& path, int32_t dynamic, bool asFloat);

}  // namespace vorn
