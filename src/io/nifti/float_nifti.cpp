/*
 * Writes float volumes as single-file NIfTI-1, gzipped when the path ends in ".gz", and reads
 * NIfTI header geometry and voxels for use with a series. Every read goes first through
 * COpenNifti, which supplies dimensions, datatype and voxel data. nifti_image_read is then called
 * without data, only for fields such as scaling, the image file name and the byte order.
 * readNiftiImages turns voxels into scaled doubles, flips rows and orders images slice by slice.
 * readNiftiOnSeriesPixels instead places one 3D map, centred by NiftiPlacement::imported, in the
 * series' square matrix.
 */
#include "io/nifti/float_nifti.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include <nifti1_io.h>
#include <zlib.h>

#include "io/nifti/open_nifti.h"
#include "series/atomic_file.h"

namespace vorn {

namespace {

// Zero-fills the whole field and copies at most size - 1 bytes, so the text always ends in a NUL
// and longer text is cut: an 80-byte descrip keeps 79 characters.
void copyText(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// The gzip stream of `bytes`; empty on failure.
std::string gzipped(const std::string& bytes) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // A window of 15 + 16 asks zlib for a gzip wrapper rather than a zlib one; level 6, memory level
  // 8.
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // The output is sized for the whole stream, so a single deflate call with Z_FINISH must reach
  // Z_STREAM_END; anything else yields an empty result.
  std::string out(deflateBound(&z, uLong(bytes.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = uInt(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  const std::size_t written = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return {};
  out.resize(written);
  return out;
}

NiftiGeometry geometryOf(const nifti_image* image) {
  NiftiGeometry g;
  g.dx = image->dx;
  g.dy = image->dy;
  g.dz = image->dz;
  g.qformCode = int16_t(image->qform_code);
  g.sformCode = int16_t(image->sform_code);
  g.quaternB = image->quatern_b;
  g.quaternC = image->quatern_c;
  g.quaternD = image->quatern_d;
  g.qoffsetX = image->qoffset_x;
  g.qoffsetY = image->qoffset_y;
  g.qoffsetZ = image->qoffset_z;
  // Only the sign of qfac is kept, as -1 or +1.
  g.qfac = image->qfac < 0 ? -1.0f : 1.0f;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) g.srow[r][c] = image->sto_xyz.m[r][c];
  // Units of 0 (unknown) become millimetres.
  g.xyztUnits = uint8_t(NIFTI_UNITS_MM);
  if (image->xyz_units != 0) g.xyztUnits = uint8_t(image->xyz_units);
  return g;
}

}  // namespace

// Centres the smaller dimension in a square of the larger one, rounding the offset down. For nx =
// 256 and ny = 192, rowOffset is (256 - 192) / 2 = 32 and columnOffset stays 0; a square image
// gets both offsets 0.
NiftiPlacement NiftiPlacement::imported(int32_t nx, int32_t ny) {
  NiftiPlacement p{nx, ny, 0, 0};
  if (nx > ny) p.rowOffset = (nx - ny) / 2;
  if (ny > nx) p.columnOffset = (ny - nx) / 2;
  return p;
}

Status writeFloatNifti(const std::string& path, const FloatVolume& v) {
  const Status failed = Status::failure(niftiCreateFailedText(path));
  const int64_t count = int64_t(v.nx) * v.ny * v.nz * v.nt;
  // Dimensions are stored as shorts, hence the limit of 32767; the voxel vector must hold exactly
  // nx*ny*nz*nt values, or nothing is written.
  if (v.nx < 1 || v.ny < 1 || v.nz < 1 || v.nt < 1 || v.nx > 32767 || v.ny > 32767 || v.nz > 32767 ||
      v.nt > 32767 || int64_t(v.voxels.size()) != count)
    return failed;

  nifti_1_header h;
  std::memset(&h, 0, sizeof h);
  h.sizeof_hdr = 348;
  // A single time point gives a 3D header, more than one a 4D header.
  h.dim[0] = short(v.nt > 1 ? 4 : 3);
  h.dim[1] = short(v.nx);
  h.dim[2] = short(v.ny);
  h.dim[3] = short(v.nz);
  h.dim[4] = short(v.nt);
  for (int i = 5; i < 8; ++i) h.dim[i] = 1;
  h.datatype = NIFTI_TYPE_FLOAT32;
  h.bitpix = 32;
  const NiftiGeometry& g = v.geometry;
  // pixdim[0] carries qfac, the sign that tells the handedness of the quaternion transform.
  h.pixdim[0] = g.qfac;
  h.pixdim[1] = g.dx;
  h.pixdim[2] = g.dy;
  h.pixdim[3] = g.dz;
  for (int i = 4; i < 8; ++i) h.pixdim[i] = 1.0f;
  // The data starts at 352: the 348-byte header plus 4 extension bytes left at zero.
  h.vox_offset = 352.0f;
  h.scl_slope = 1.0f;
  h.scl_inter = 0.0f;
  h.xyzt_units = char(g.xyztUnits);
  // cal_min and cal_max come from the non-NaN voxels: for {NaN, 2, -1} they are -1 and 2. If every
  // voxel is NaN, or an infinity occurs, both stay 0.
  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  for (float f : v.voxels)
    if (!std::isnan(f)) {
      lo = std::min(lo, f);
      hi = std::max(hi, f);
    }
  if (lo <= hi && std::isfinite(lo) && std::isfinite(hi)) {
    h.cal_min = lo;
    h.cal_max = hi;
  }
  copyText(h.descrip, sizeof h.descrip, v.description);
  copyText(h.intent_name, sizeof h.intent_name, v.intentName);
  h.qform_code = g.qformCode;
  h.sform_code = g.sformCode;
  h.quatern_b = g.quaternB;
  h.quatern_c = g.quaternC;
  h.quatern_d = g.quaternD;
  h.qoffset_x = g.qoffsetX;
  h.qoffset_y = g.qoffsetY;
  h.qoffset_z = g.qoffsetZ;
  std::memcpy(h.srow_x, g.srow[0], sizeof h.srow_x);
  std::memcpy(h.srow_y, g.srow[1], sizeof h.srow_y);
  std::memcpy(h.srow_z, g.srow[2], sizeof h.srow_z);
  // "n+1" marks header and data in one file.
  std::memcpy(h.magic, "n+1\0", 4);

  // The header and raw native-order floats go into one buffer, so gzip and the final write each
  // handle a single block.
  std::string bytes(352 + std::size_t(count) * 4, '\0');
  std::memcpy(bytes.data(), &h, sizeof h);  // then 4 zero bytes: no extensions
  std::memcpy(bytes.data() + 352, v.voxels.data(), std::size_t(count) * 4);
  if (path.ends_with(".gz")) {
    bytes = gzipped(bytes);
    if (bytes.empty()) return failed;
  }
  if (!writeFileAtomically(path, bytes.data(), bytes.size())) return failed;
  return Status::success();
}

Expected<NiftiHeaderInfo> readNiftiHeaderInfo(const std::string& path) {
  // The checked reader first, so that a malformed header never reaches the library alone.
  COpenNifti check;
  // A failed check returns the checker's message, or the generic read error when that message is
  // empty.
  if (Status st = check.read(path); !st)
    return Expected<NiftiHeaderInfo>::failure(st.message.empty() ? std::string(kNiftiReadError) : st.message);
  check.release();
  nifti_set_debug_level(0);
  // The second argument 0 reads the header only; the voxels are not loaded.
  std::unique_ptr<nifti_image, void (*)(nifti_image*)> image(nifti_image_read(path.c_str(), 0), nifti_image_free);
  if (!image) return Expected<NiftiHeaderInfo>::failure(kNiftiReadError);
  NiftiHeaderInfo info;
  info.nx = image->nx;
  // ny, nz and nt are at least 1 for images of fewer dimensions; nx is taken as stored.
  info.ny = std::max(1, image->ny);
  info.nz = std::max(1, image->nz);
  info.nt = std::max(1, image->nt);
  info.geometry = geometryOf(image.get());
  return info;
}

// The imported series is named "<input minus its last four characters>-vorn.img". So
// "scan.ni-vorn.img" gives base "scan.ni", and candidates are tried in order: "scan.ni.nii",
// "scan.ni.hdr", then "scan.nii.gz", which is found. The first that is a regular file wins; no
// match gives empty.
std::string importedNiftiSource(const std::string& seriesPath) {
  const std::string suffix = "-vorn.img";
  if (!seriesPath.ends_with(suffix)) return {};
  const std::string base = seriesPath.substr(0, seriesPath.size() - suffix.size());
  // The import drops the input's last four characters: ".nii", ".hdr", or "i.gz" of ".nii.gz".
  for (const char* ending : {".nii", ".hdr", "i.gz"}) {
    const std::string candidate = base + ending;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return {};
}

Expected<NiftiImages> readNiftiImages(const std::string& path) {
  using Result = Expected<NiftiImages>;
  COpenNifti vol;
  if (Status st = vol.read(path); !st)
    return Result::failure(st.message.empty() ? std::string(kNiftiReadError) : st.message + "\n" + kNiftiReadError);
  nifti_set_debug_level(0);
  std::unique_ptr<nifti_image, void (*)(nifti_image*)> image(nifti_image_read(path.c_str(), 0), nifti_image_free);
  if (!image || !image->iname) return Result::failure(kNiftiReadError);
  float slope = 1.0f, inter = 0.0f;
  // Scaling applies only when the slope is non-zero and slope and intercept are both finite;
  // otherwise values pass unscaled.
  if (image->scl_slope != 0.0f && std::isfinite(image->scl_slope) && std::isfinite(image->scl_inter)) {
    slope = image->scl_slope;
    inter = image->scl_inter;
  }
  const int64_t count = vol.voxelCount();
  std::vector<double> raw(static_cast<std::size_t>(count));
  const auto* data = vol.data;
  for (int64_t i = 0; i < count; ++i) {
    switch (vol.datatype) {
      case nifti_datatype::uint8: raw[i] = static_cast<const uint8_t*>(data)[i]; break;
      case nifti_datatype::int16: raw[i] = static_cast<const int16_t*>(data)[i]; break;
      case nifti_datatype::int32: raw[i] = static_cast<const int32_t*>(data)[i]; break;
      case nifti_datatype::float32: raw[i] = static_cast<const float*>(data)[i]; break;
      case nifti_datatype::float64: raw[i] = static_cast<const double*>(data)[i]; break;
      case nifti_datatype::uint16: raw[i] = static_cast<const uint16_t*>(data)[i]; break;
      case nifti_datatype::uint32: raw[i] = static_cast<const uint32_t*>(data)[i]; break;
      // Datatypes other than these seven become NaN.
      default: raw[i] = std::nan("");
    }
  }
  // The loader turned non-finite floats into 0: read float voxels again as stored.
  const int bytes = vol.datatype == nifti_datatype::float32 ? 4 : vol.datatype == nifti_datatype::float64 ? 8 : 0;
  // The float bytes are read from the image file at its data offset and swapped when the stored
  // byte order differs from the machine's, so infinities and NaNs survive.
  if (bytes) {
    znzFile file = znzopen(image->iname, "rb", nifti_is_gzfile(image->iname));
    if (znz_isnull(file)) return Result::failure(kNiftiReadError);
    std::vector<unsigned char> block(std::size_t(count) * bytes);
    const bool ok = znzseek(file, image->iname_offset, SEEK_SET) >= 0 &&
                    znzread(block.data(), 1, block.size(), file) == block.size();
    znzclose(file);
    if (!ok) return Result::failure(kNiftiReadError);
    if (image->byteorder != nifti_short_order()) {
      if (bytes == 4) nifti_swap_4bytes(std::size_t(count), block.data());
      if (bytes == 8) nifti_swap_8bytes(std::size_t(count), block.data());
    }
    for (int64_t i = 0; i < count; ++i) {
      if (bytes == 4) {
        float f;
        std::memcpy(&f, block.data() + i * 4, 4);
        raw[i] = f;
      } else {
        std::memcpy(&raw[i], block.data() + i * 8, 8);
      }
    }
  }
  NiftiImages out;
  out.nx = vol.nx;
  out.ny = vol.ny;
  out.nz = vol.nz;
  out.nt = vol.nt;
  out.values.resize(static_cast<std::size_t>(count));
  // The input has time slowest, at (t*nz + z)*area; the output puts the time points of each slice
  // next to each other, at (z*nt + t)*area. With nz = 2 and nt = 3, output image 1 is z = 0, t =
  // 1, taken from input image 2. Rows are flipped, so file row 0 becomes the last row.
  const int64_t area = int64_t(vol.nx) * vol.ny;
  for (int64_t z = 0; z < vol.nz; ++z)
    for (int64_t t = 0; t < vol.nt; ++t) {
      const double* in = raw.data() + (t * vol.nz + z) * area;
      double* image2 = out.values.data() + (z * vol.nt + t) * area;
      for (int64_t y = 0; y < vol.ny; ++y)
        for (int64_t x = 0; x < vol.nx; ++x)
          image2[(vol.ny - 1 - y) * vol.nx + x] = double(slope) * in[y * vol.nx + x] + double(inter);
    }
  return out;
}

Expected<std::vector<double>> readNiftiOnSeriesPixels(const std::string& path, int32_t n, int32_t slices) {
  using Result = Expected<std::vector<double>>;
  COpenNifti vol;
  if (Status st = vol.read(path); !st)
    return Result::failure(st.message.empty() ? std::string(kNiftiReadError) : st.message + "\n" + kNiftiReadError);
  // The larger in-plane dimension must equal the series matrix n, the slices must match, and there
  // must be one time point.
  if (std::max(vol.nx, vol.ny) != n || vol.nz != slices || vol.nt != 1)
    return Result::failure("The B0 map " + path + " does not match the matrix and slices of the series");
  float slope = 1.0f, inter = 0.0f;
  {
    nifti_set_debug_level(0);
    std::unique_ptr<nifti_image, void (*)(nifti_image*)> image(nifti_image_read(path.c_str(), 0), nifti_image_free);
    // If the library cannot read the header here, the map is used unscaled rather than refused.
    if (image && image->scl_slope != 0.0f && std::isfinite(image->scl_slope) && std::isfinite(image->scl_inter)) {
      slope = image->scl_slope;
      inter = image->scl_inter;
    }
  }
  const auto voxel = [&](int64_t i) -> double {
    switch (vol.datatype) {
      case nifti_datatype::uint8: return static_cast<const uint8_t*>(vol.data)[i];
      case nifti_datatype::int16: return static_cast<const int16_t*>(vol.data)[i];
      case nifti_datatype::int32: return static_cast<const int32_t*>(vol.data)[i];
      case nifti_datatype::float32: return static_cast<const float*>(vol.data)[i];
      case nifti_datatype::float64: return static_cast<const double*>(vol.data)[i];
      case nifti_datatype::uint16: return static_cast<const uint16_t*>(vol.data)[i];
      case nifti_datatype::uint32: return static_cast<const uint32_t*>(vol.data)[i];
      default: return std::nan("");
    }
  };
  // Pixels outside the placed image stay NaN. For n = 256, nx = 256, ny = 192: rowOffset is 32,
  // file row y lands on row 32 + 191 - y, so rows 32 to 223 are filled and the rest are NaN.
  std::vector<double> out(std::size_t(n) * n * slices, std::nan(""));
  const NiftiPlacement p = NiftiPlacement::imported(vol.nx, vol.ny);
  for (int64_t z = 0; z < slices; ++z)
    for (int64_t y = 0; y < vol.ny; ++y)
      for (int64_t x = 0; x < vol.nx; ++x) {
        const int64_t row = p.rowOffset + vol.ny - 1 - y;
        const int64_t column = p.columnOffset + x;
        out[std::size_t((z * n + row) * n + column)] =
            double(slope) * voxel((z * vol.ny + y) * vol.nx + x) + double(inter);
      }
  return out;
}

}  // namespace vorn
