#pragma once
// NIfTI-1 and Analyze files for the tests: written by nifticlib itself, or built byte
// by byte for the cases the library would not write (big-endian, broken headers).

#include <nifti1_io.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vorn::test {

struct NiftiShape {
  int nx = 8;
  int ny = 8;
  int nz = 1;
  int nt = 1;
  int datatype = 4;
  float dx = 1.25f;
  float dy = 1.75f;
  float dz = 4.5f;
  float slope = 0.0f;
};

inline int64_t voxelCount(const NiftiShape& s) { return int64_t(s.nx) * s.ny * s.nz * s.nt; }

inline bool endsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Writes `data` with nifticlib: ".nii" / ".nii.gz" as one file, ".hdr" / ".hdr.gz" as
// an Analyze 7.5 pair with ".img" / ".img.gz".
inline void writeLibraryNifti(const std::string& path, const NiftiShape& s, const void* data) {
  nifti_set_debug_level(0);
  nifti_image* nim = nifti_simple_init_nim();
  const bool gz = endsWith(path, ".gz");
  const std::string plain = gz ? path.substr(0, path.size() - 3) : path;
  const bool pair = endsWith(plain, ".hdr");
  nim->fname = nifti_strdup(path.c_str());
  nim->iname = nifti_strdup(pair ? (plain.substr(0, plain.size() - 4) + ".img" + (gz ? ".gz" : "")).c_str()
                                 : path.c_str());
  nim->nifti_type = pair ? NIFTI_FTYPE_ANALYZE : NIFTI_FTYPE_NIFTI1_1;
  const int dims = s.nt > 1 ? 4 : (s.nz > 1 ? 3 : 2);
  nim->ndim = nim->dim[0] = dims;
  nim->nx = nim->dim[1] = s.nx;
  nim->ny = nim->dim[2] = s.ny;
  nim->nz = nim->dim[3] = s.nz;
  nim->nt = nim->dim[4] = s.nt;
  nim->nu = nim->nv = nim->nw = nim->dim[5] = nim->dim[6] = nim->dim[7] = 1;
  nim->nvox = size_t(voxelCount(s));
  nim->datatype = s.datatype;
  int swapsize = 0;
  nifti_datatype_sizes(s.datatype, &nim->nbyper, &swapsize);
  nim->dx = nim->pixdim[1] = s.dx;
  nim->dy = nim->pixdim[2] = s.dy;
  nim->dz = nim->pixdim[3] = s.dz;
  nim->scl_slope = s.slope;
  nim->data = const_cast<void*>(data);
  nifti_image_write(nim);
  nim->data = nullptr;
  nifti_image_free(nim);
}

// A NIfTI-1 header built field by field; `bigEndian` stores every field and voxel
// byte-swapped, as a big-endian machine writes them.
inline nifti_1_header handHeader(const NiftiShape& s) {
  nifti_1_header h;
  std::memset(&h, 0, sizeof h);
  h.sizeof_hdr = 348;
  h.dim[0] = short(s.nt > 1 ? 4 : 3);
  h.dim[1] = short(s.nx);
  h.dim[2] = short(s.ny);
  h.dim[3] = short(s.nz);
  h.dim[4] = short(s.nt);
  for (int i = 5; i < 8; ++i) h.dim[i] = 1;
  h.datatype = short(s.datatype);
  int nbyper = 0;
  int swapsize = 0;
  nifti_datatype_sizes(s.datatype, &nbyper, &swapsize);
  h.bitpix = short(8 * nbyper);
  h.pixdim[0] = 1.0f;
  h.pixdim[1] = s.dx;
  h.pixdim[2] = s.dy;
  h.pixdim[3] = s.dz;
  h.vox_offset = 352.0f;
  h.scl_slope = s.slope;
  std::memcpy(h.magic, "n+1", 4);
  return h;
}

// The bytes of a single-file NIfTI: header, four zero extension bytes, voxels.
inline std::vector<uint8_t> handNiftiBytes(nifti_1_header h, const void* data, std::size_t dataBytes,
                                           int voxelSize, bool bigEndian) {
  std::vector<uint8_t> bytes(352 + dataBytes, 0);
  std::memcpy(bytes.data() + 352, data, dataBytes);
  if (bigEndian) {
    swap_nifti_header(&h, 1);
    if (voxelSize > 1) nifti_swap_Nbytes(dataBytes / std::size_t(voxelSize), voxelSize, bytes.data() + 352);
  }
  std::memcpy(bytes.data(), &h, sizeof h);
  return bytes;
}

inline void writeGzip(const std::string& path, const std::vector<uint8_t>& bytes) {
  gzFile gz = gzopen(path.c_str(), "wb");
  gzwrite(gz, bytes.data(), unsigned(bytes.size()));
  gzclose(gz);
}

}  // namespace vorn::test
