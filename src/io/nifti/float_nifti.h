#pragma once
// Float NIfTI-1 volumes of computed maps: written in one piece (".nii", or gzipped when
// the name ends in ".gz") through a temporary file, with the geometry (voxel size and
// orientation) of the series or of the NIfTI file the series was imported from.
// Also reads a NIfTI volume as doubles (a measured B0 map) and places its voxels on the
// pixels of a series the way the import does (last row on top, centred in the square).

#include <cstdint>
#include <string>
#include <vector>

#include "series/result.h"

namespace vorn {

// Voxel size and orientation as NIfTI-1 stores them.
struct NiftiGeometry {
  float dx = 1.0f, dy = 1.0f, dz = 1.0f;
  int16_t qformCode = 0, sformCode = 0;
  float quaternB = 0.0f, quaternC = 0.0f, quaternD = 0.0f;
  float qoffsetX = 0.0f, qoffsetY = 0.0f, qoffsetZ = 0.0f;
  float qfac = 1.0f;
  float srow[3][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  uint8_t xyztUnits = 2;  // millimetres
};

// The geometry of a voxel-to-world matrix in NIfTI's patient coordinates (millimetres,
// +x right, +y anterior, +z superior): voxel (i, j, k) lies at affine * (i, j, k, 1).
// Both the sform and the qform are set, as scanner coordinates; the voxel sizes are the
// lengths of the matrix's columns.
NiftiGeometry niftiGeometryFromAffine(const double affine[3][4]);

// Where the image of a series lies in its NIfTI volume: an nx x ny image placed in the
// N x N square at (rowOffset, columnOffset), its rows flipped (NIfTI row y is series row
// rowOffset + ny - 1 - y). A series of its own has nx = ny = N and no offsets.
struct NiftiPlacement {
  int32_t nx = 0, ny = 0, rowOffset = 0, columnOffset = 0;
  static NiftiPlacement square(int32_t n) { return {n, n, 0, 0}; }
  // The import's placement of an nx x ny image in a max(nx, ny) square.
  static NiftiPlacement imported(int32_t nx, int32_t ny);
};

struct FloatVolume {
  int32_t nx = 0, ny = 0, nz = 0, nt = 1;
  std::vector<float> voxels;  // NIfTI order: x fastest, then y, z, t
  NiftiGeometry geometry;
  std::string description;    // up to 79 characters
  std::string intentName;     // up to 15 characters (the map's meaning)
};

// Writes the volume as NIfTI-1 (gzipped for a name ending in ".gz") through a temporary
// file; the failure names the path.
Status writeFloatNifti(const std::string& path, const FloatVolume& volume);

// The header of a NIfTI-1 / Analyze file: its geometry and its extents (nx, ny, nz).
struct NiftiHeaderInfo {
  int32_t nx = 0, ny = 0, nz = 0, nt = 0;
  NiftiGeometry geometry;
};
Expected<NiftiHeaderInfo> readNiftiHeaderInfo(const std::string& path);

// The NIfTI file an imported series came from ("X-vorn.img" from "X.nii", "X.hdr" or
// "X.nii.gz"), when one of them exists; empty otherwise.
std::string importedNiftiSource(const std::string& seriesPath);

// Images of a series (`images` images of N x N values, `value(image, row, column)`)
// in NIfTI order for `placement`.
template <class Value>
std::vector<float> toNiftiOrder(int32_t images, int32_t n, const NiftiPlacement& p, const Value& value) {
  std::vector<float> out(std::size_t(images) * p.nx * p.ny);
  std::size_t i = 0;
  (void)n;
  for (int32_t k = 0; k < images; ++k)
    for (int32_t y = 0; y < p.ny; ++y)
      for (int32_t x = 0; x < p.nx; ++x) out[i++] = float(value(k, p.rowOffset + p.ny - 1 - y, p.columnOffset + x));
  return out;
}

// The images of a NIfTI volume as doubles, as a series shows them (row 0 is the
// volume's last row): nz*nt images of nx x ny, image z*nt + t. Float voxels are taken as
// stored, NaN included (the library's loader would make them 0); the scale slope and
// intercept are applied when the slope is set.
struct NiftiImages {
  int32_t nx = 0, ny = 0, nz = 0, nt = 0;
  std::vector<double> values;  // image by image, row by row
};
Expected<NiftiImages> readNiftiImages(const std::string& path);

// A NIfTI volume read as doubles on the pixels of a series of N x N images and S slices
// (N*N*S values, image = slice), placed as the import places an image: `acquired` gives
// the image's matrix (nx x ny) and where it lies in the square, rows flipped. The volume
// must have S slices, one time point and either exactly the acquired matrix or the full
// N x N square; anything else (a transposed matrix too) is refused with a message that
// starts with `what` ("The B0 map"). Pixels outside the image are NaN; float voxels are
// taken as stored, NaN included; integer and float datatypes of the import, the scale
// slope and intercept applied when the slope is set.
Expected<std::vector<double>> readNiftiOnSeriesPixels(const std::string& path, int32_t matrixSize, int32_t sliceCount,
                                                      const NiftiPlacement& acquired, const std::string& what);

}  // namespace vorn
