/*
 * Fills a COpenNifti record from a series's extents, spacings, repetition time and name text, then
 * calls its write. niftiVoxels builds the voxel block by turning the slice-major series images
 * into NIfTI's order with rows flipped. The path helpers only cut a fixed number of characters;
 * they do not parse extensions.
 */
#include "io/nifti/nifti_export.h"

#include <cstdio>
#include <vector>

namespace vorn {

std::string niftiPerDynamicPath(const std::string& path, int32_t dynamic) {
  // With "p1.nii" and dynamic 3 the stem is "p1" and the ending "nii", giving "p1_3.nii"; "abc"
  // has an empty stem and gives "_3.abc".
  const std::string stem = path.size() >= 4 ? path.substr(0, path.size() - 4) : std::string();
  const std::string ending = path.size() > 3 ? path.substr(path.size() - 3) : path;
  return stem + "_" + std::to_string(dynamic) + "." + ending;
}

std::string analyzeImagePath(const std::string& path) {
  if (path.size() < 3 || path.compare(path.size() - 3, 3, "hdr") != 0) return {};
  return (path.size() >= 4 ? path.substr(0, path.size() - 4) : std::string()) + ".img";
}

namespace {

// The voxels of images z*D + t (t over `first` ... `first + count - 1`) in NIfTI order.
template <class Voxel>
std::vector<Voxel> niftiVoxels(const Series& s, int32_t first, int32_t count) {
  const int64_t n = s.matrixSize;
  std::vector<Voxel> voxels(std::size_t(n * n * s.sliceCount * count));
  Voxel* out = voxels.data();
  for (int64_t t = 0; t < count; ++t) {
    for (int64_t z = 0; z < s.sliceCount; ++z) {
      // Output runs t outer and z inner, as NIfTI orders them, while the series keeps slice z of
      // dynamic t at z*D + t.
      const int16_t* image = s.image(z * s.dynamicCount + first + t);
      for (int64_t y = 0; y < n; ++y) {
        const int16_t* row = image + (n - 1 - y) * n;
        for (int64_t x = 0; x < n; ++x) *out++ = Voxel(row[x]);
      }
    }
  }
  return voxels;
}

}  // namespace

Status writeSeriesAsNifti(const Series& s, const std::string& path, int32_t dynamic, bool asFloat) {
  COpenNifti record;
  record.nx = s.matrixSize;
  record.ny = s.matrixSize;
  record.nz = s.sliceCount;
  record.nt = dynamic < 0 ? s.dynamicCount : 1;
  record.ndim = record.nt > 1 ? 4 : (record.nz > 1 ? 3 : 2);
  record.datatype = asFloat ? nifti_datatype::float32 : nifti_datatype::int16;
  record.nbyper = asFloat ? 4 : 2;
  record.dx = s.spacingX;
  record.dy = s.spacingY;
  record.dz = s.spacingZ;
  record.dt = s.repetitionTime;
  record.description = fieldText(s.patientName);
  if (record.nx == 1 || record.ny == 1) return record.write(path);  // refused before any voxel is built
  // A dynamic at or beyond D, or fewer stored pixels than N*N*S*D, would make niftiVoxels read
  // past the pixels, so these are refused before allocating.
  if (s.matrixSize < 1 || s.sliceCount < 1 || s.dynamicCount < 1 || dynamic >= s.dynamicCount ||
      int64_t(s.pixels.size()) < s.valueCount()) {
    return Status::failure(niftiCreateFailedText(path));
  }
  const int32_t first = dynamic < 0 ? 0 : dynamic;
  if (asFloat) {
    std::vector<float> voxels = niftiVoxels<float>(s, first, record.nt);
    // record.data points into this local vector, so the write must run inside the branch while the
    // vector is alive.
    record.data = voxels.data();
    return record.write(path);
  }
  std::vector<int16_t> voxels = niftiVoxels<int16_t>(s, first, record.nt);
  record.data = voxels.data();
  return record.write(path);
}

}  // namespace vorn
