#pragma once
// COpenNifti: one NIfTI-1 or Analyze 7.5 volume on its way between the NIfTI reference
// library (nifti1_io) and the series converters. Reading keeps the library's image
// record (and with it the voxel block) until the object is released or destroyed;
// writing hands a caller-owned voxel block to a fresh record.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "series/result.h"

namespace vorn {

// Texts the user sees.
inline constexpr char kNiftiReadError[] = "Nifti read error!\nAbort...";
inline constexpr char kNiftiDatatypeError[] =
    "Error: Can only read Nifti with INT8, INT16, INT32, FLOAT32 data.";
inline constexpr char kNiftiDimensionError[] = "Error: Cannot read Nifti with more than 4 dimensions.";
inline constexpr char kNiftiWriteError[] = "Nifti write error!\nAbort...";
inline constexpr char kNiftiSaveError[] = "Error saving Nifti...";
// printf pattern, filled with the output path.
inline constexpr char kNiftiCreateFailed[] = "Failed to create %s!";

// "Failed to create <path>!"
std::string niftiCreateFailedText(const std::string& path);

// The NIfTI datatype codes the import accepts (2 is unsigned 8-bit in NIfTI-1).
// Unsigned 16-bit, unsigned 32-bit and float64 go through the rules of the other
// integer and float types: scaled by 10000 / (max - min), or cut to their low 16 bits
// (integers) / truncated (floats) when scaling is disabled.
namespace nifti_datatype {
inline constexpr int32_t uint8 = 2;
inline constexpr int32_t int16 = 4;
inline constexpr int32_t int32 = 8;
inline constexpr int32_t float32 = 16;
inline constexpr int32_t float64 = 64;
inline constexpr int32_t uint16 = 512;
inline constexpr int32_t uint32 = 768;
}  // namespace nifti_datatype

class COpenNifti {
 public:
  COpenNifti() = default;
  virtual ~COpenNifti();
  COpenNifti(const COpenNifti&) = delete;
  COpenNifti& operator=(const COpenNifti&) = delete;
  COpenNifti(COpenNifti&&) noexcept = default;
  COpenNifti& operator=(COpenNifti&&) noexcept = default;

  int32_t ndim = 0;
  int32_t nx = 0;  // columns
  int32_t ny = 0;  // rows
  int32_t nz = 0;  // slices
  int32_t nt = 0;  // time points
  int32_t datatype = 0;
  int32_t nbyper = 0;
  float dx = 0.0f;
  float dy = 0.0f;
  float dz = 0.0f;
  float dt = 0.0f;     // time step (written by the export only)
  float scale = 1.0f;  // automatic scale factor of the import
  // nx*ny*nz*nt voxels in NIfTI order (x fastest, then y, z, t). After read: the
  // library's block, valid until release(). For write: the caller's block.
  void* data = nullptr;
  std::string description;  // export only: the series' name text

  int64_t voxelCount() const { return int64_t(nx) * ny * nz * nt; }

  // Reads the header and the voxels of a ".nii", ".hdr"/".img" pair or their gzipped
  // forms (the library swaps foreign byte orders; the scale slope is not applied), and
  // computes `scale`. The header is checked before anything is loaded: datatype 2, 4,
  // 8, 16, 64, 512 or 768, at most four dimensions, positive sizes whose voxel block the file can
  // hold and whose squared series fits a series file (2 GB), so a malformed file never
  // makes the library allocate by its header. The voxels come from exactly the image
  // file the header names, and a short block (also a gzipped one) fails.
  // On failure the message is kNiftiDatatypeError or kNiftiDimensionError, or empty
  // when the file cannot be read at all (the caller then shows kNiftiReadError alone).
  Status read(const std::string& path);

  // Releases the library's image record and the voxel block.
  void release();

  // The voxel block of a read 16-bit volume, handed over (`data` becomes null); empty
  // for other datatypes. Lets the converter reuse it instead of allocating a copy.
  std::vector<int16_t> takeInt16Voxels();

  // Writes `data` (nx*ny*nz*nt voxels of `datatype`/`nbyper`) to `path`: ".nii"
  // (last three characters "nii") as one NIfTI-1 file, "hdr" as an Analyze 7.5 header
  // with the voxels in the path's ".img" (path without its last four characters plus
  // ".img"); other endings as one NIfTI-1 file (gzipped when the name ends in ".gz").
  // The slope is 1/v when `description` starts with "scale =" followed by a finite
  // nonzero number v, otherwise 1. The library writes into a temporary folder beside
  // the target; the files must then exist with their expected sizes before they are
  // renamed over the targets, so a failed write leaves earlier files untouched.
  // Fails with kNiftiWriteError for a one-pixel row or column (nothing written) and
  // with niftiCreateFailedText(path) when the files could not be written.
  Status write(const std::string& path) const;

 private:
  std::shared_ptr<void> record_;  // the library's nifti_image of a read
  std::vector<int16_t> int16Voxels_;  // the voxel block of a read 16-bit volume
};

// The slope the export writes for a series name text (see COpenNifti::write).
float niftiSlopeFromDescription(const std::string& description);

}  // namespace vorn
