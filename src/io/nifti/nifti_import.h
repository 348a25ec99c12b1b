#pragma once
// Turning a NIfTI-1 / Analyze volume into a series: voxels to signed 16 bits (scaled or
// not), squared and flipped vertically, the header of the import's direct writer, the
// output name, and the merging of several volumes into one series.

#include <cstdint>
#include <string>
#include <vector>

#include "io/nifti/open_nifti.h"
#include "series/result.h"
#include "series/series.h"

namespace vorn {

// The series file an input becomes: the input path without its last four characters
// followed by "-vorn.img" (C:\d\brain.nii -> C:\d\brain-vorn.img).
std::string niftiImportPath(const std::string& inputPath);

// The name text of an imported series: "scale = %5.3f" with the scale, a NUL, then
// spaces up to 25 bytes (a longer text is cut to 25 bytes).
TextField<25> niftiScaleText(float scale);

// The value a voxel becomes with automatic scaling: trunc(voxel * scale) in single
// precision, of which the low 16 bits are kept. A product outside the 32-bit range
// (or not a number) becomes the 32-bit "integer indefinite" value, whose low 16 bits
// are 0.
int16_t scaledNiftiValue(float voxel, float scale);

// The series of one read volume, as the import writes it: N = max(nx, ny), S = nz,
// D = nt, image z*nt + t; the input's last row on top and the image centred in the
// square (blank rows above and below when nx > ny, blank columns left and right when
// ny > nx). Header: spacings dx/dy/dz, the scale text (scale 1 when scaling is
// disabled), extraInt1/2, the exam and birth dates and times 1, colour table 1, a 1 x 1
// mosaic, window 1 ... 4096, everything else zero.
Series niftiVolumeToSeries(const COpenNifti& volume, bool disableScaling);
// The same, taking over the voxel block of a square 16-bit volume (converted in place,
// no second copy of the volume in memory); other volumes are copied as above.
Series niftiVolumeToSeries(COpenNifti&& volume, bool disableScaling);

// Writes a series as the import's direct writer does: signature, 472 zero bytes, the
// fields, then the N*N*S*D pixels; through a temporary file. No more than
// series.valueCount() pixels are written.
Status writeImportedSeries(const std::string& path, const Series& series);

// Several volumes merged into one series ("Merge selected Nifti's to single file").
// The merged header is that of the latest volume with dynamicCount the sum of the
// volumes' dynamics; the images end up in slice-major order (image s*D + d is slice s
// of dynamic d, the dynamics numbered across the volumes in the order they came).
class NiftiMerge {
 public:
  // Takes a converted volume. Fails with niftiCreateFailedText(outputPath) when the
  // merged series would no longer fit a series file.
  Status append(Series volume, const std::string& outputPath);
  int32_t dynamicCount() const { return dynamicCount_; }
  bool empty() const { return parts_.empty(); }

  // The merged series. Volumes of one matrix size and slice count are interleaved
  // dynamic by dynamic. Volumes that differ (nothing compares them; the user was
  // warned) are handled as the appended pixel block read with the last volume's
  // header: images d*S + s move to s*D + d; a block shorter than that header announces
  // fails with the series reader's message for `outputPath`.
  Expected<Series> finish(const std::string& outputPath);

 private:
  std::vector<Series> parts_;
  int32_t dynamicCount_ = 0;
  int64_t valueCount_ = 0;
};

}  // namespace vorn
