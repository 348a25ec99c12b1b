#include "io/nifti/open_nifti.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include <strings.h>

#include <nifti1_io.h>
#include <zlib.h>

namespace vorn {

namespace {

namespace fs = std::filesystem;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using CString = std::unique_ptr<char, FreeDeleter>;

// Upper bound of the bytes a reader can get out of `path`: its length, or for a
// gzipped file its length times deflate's largest expansion (1032:1).
int64_t readableBytes(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return -1;
  if (nifti_is_gzfile(path.c_str())) return int64_t(size) * 1032 + 1024;
  return int64_t(size);
}

// Size in bytes of a written file, decompressed for a gzipped name; -1 if unreadable.
int64_t writtenBytes(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return -1;
  if (!nifti_is_gzfile(path.c_str())) {
    const auto size = fs::file_size(path, ec);
    return ec ? -1 : int64_t(size);
  }
  gzFile gz = gzopen(path.c_str(), "rb");
  if (!gz) return -1;
  std::vector<char> buffer(1 << 16);
  int64_t total = 0;
  for (;;) {
    const int n = gzread(gz, buffer.data(), unsigned(buffer.size()));
    if (n < 0) {
      gzclose(gz);
      return -1;
    }
    if (n == 0) break;
    total += n;
  }
  return gzclose(gz) == Z_OK ? total : -1;
}

int32_t bytesPerVoxel(int32_t datatype) {
  switch (datatype) {
    case nifti_datatype::uint8: return 1;
    case nifti_datatype::int16: return 2;
    case nifti_datatype::int32: return 4;
    case nifti_datatype::float32: return 4;
    case nifti_datatype::float64: return 8;
    case nifti_datatype::uint16: return 2;
    case nifti_datatype::uint32: return 4;
    default: return 0;
  }
}

// 10000 / range computed in double precision from the range as single precision.
// A range of zero (every voxel equal) would give an infinite scale that turns every
// value into 0; such a volume keeps its values (scale 1).
float scaleForRange(float range) {
  const float scale = float(10000.0 / double(range));
  return std::isfinite(scale) ? scale : 1.0f;
}

// Folds every voxel into a running minimum and maximum that start at the given values.
template <class Voxel, class Value>
void foldRange(const void* data, int64_t count, Value& min, Value& max) {
  const auto* v = static_cast<const Voxel*>(data);
  for (int64_t i = 0; i < count; ++i) {
    if (v[i] > max) max = v[i];
    if (v[i] < min) min = v[i];
  }
}

float computeScale(int32_t datatype, const void* data, int64_t count) {
  switch (datatype) {
    case nifti_datatype::int32: {
      int32_t max = -2147483647;
      int32_t min = 2147483647;
      foldRange<int32_t>(data, count, min, max);
      const auto range = int32_t(uint32_t(max) - uint32_t(min));  // 32-bit wrap-around
      return scaleForRange(float(range));
    }
    case nifti_datatype::float32: {
      float max = -1e8f;
      float min = 1e14f;
      foldRange<float>(data, count, min, max);
      return scaleForRange(max - min);
    }
    case nifti_datatype::uint8: {
      int max = 0;
      int min = 255;
      foldRange<uint8_t>(data, count, min, max);
      return scaleForRange(float(max - min));
    }
    case nifti_datatype::uint16: {
      int32_t max = 0;
      int32_t min = 65535;
      foldRange<uint16_t>(data, count, min, max);
      return scaleForRange(float(max - min));
    }
    case nifti_datatype::uint32: {
      uint32_t max = 0;
      uint32_t min = 4294967295u;
      foldRange<uint32_t>(data, count, min, max);
      return scaleForRange(float(max - min));
    }
    case nifti_datatype::float64: {
      // The float rule: start values -1e8 and 1e14, the range in single precision.
      double max = -1e8;
      double min = 1e14;
      foldRange<double>(data, count, min, max);
      return scaleForRange(float(max - min));
    }
    default: return 1.0f;
  }
}

// Reads and checks the 348-byte header the way the library will, but quietly (the
// library prints its complaints to stderr whatever its debug level). The header comes
// back in this machine's byte order.
bool readHeaderQuietly(const char* headerName, nifti_1_header& header) {
  znzFile file = znzopen(headerName, "rb", nifti_is_gzfile(headerName));
  if (znz_isnull(file)) return false;
  const std::size_t got = znzread(&header, 1, sizeof header, file);
  znzclose(file);
  if (got != sizeof header) return false;
  if (header.sizeof_hdr != int(sizeof header)) {
    int size = header.sizeof_hdr;
    nifti_swap_4bytes(1, &size);
    if (size != int(sizeof header)) return false;
    swap_nifti_header(&header, NIFTI_VERSION(header));
  }
  return nifti_hdr_looks_good(&header) != 0;
}

// Reads the voxel block from exactly the record's image file into `into`. (The
// library's own loader may take the voxels of an uncompressed sibling, "x.nii" for
// "x.nii.gz", and fills a short gzipped block with zeros without failing.)
// nifti_read_buffer swaps the bytes of a foreign byte order and reports a short read.
bool readVoxels(nifti_image* image, void* into, std::size_t bytes) {
  znzFile file = znzopen(image->iname, "rb", nifti_is_gzfile(image->iname));
  if (znz_isnull(file)) return false;
  const bool ok = znzseek(file, image->iname_offset, SEEK_SET) >= 0 &&
                  nifti_read_buffer(file, into, bytes, image) == bytes;
  znzclose(file);
  return ok;
}

// The image file the library reads the voxels of a header from: a header named ".nii"
// (also ".nii.gz", any case) is a single file whatever its magic says, any other header
// (".hdr") has its image in a separate ".img" the library looks up.
CString imageFileOf(const char* headerName) {
  const char* ext = nifti_find_file_extension(headerName);
  if (ext && (strcasecmp(ext, ".nii") == 0 || strcasecmp(ext, ".nii.gz") == 0)) return CString(strdup(headerName));
  return CString(nifti_findimgname(headerName, NIFTI_FTYPE_NIFTI1_2));
}

// The library turns the header's float voxel offset into an int and then reads the
// extensions (single file) or seeks the image file by it. Before it sees a header, the
// offset must be a finite position in the int range from which the image file can hold
// the voxel block: for a single ".nii" the file itself, otherwise (magic "ni1" inside a
// ".hdr", Analyze without magic, each also gzipped) the separate image file. This depends
// on the layout only, not on which datatypes the import accepts.
bool voxelOffsetFits(const nifti_1_header& header, const char* headerName, int64_t voxelBytes) {
  const double offset = header.vox_offset;
  if (!(offset >= 0.0 && offset <= double(std::numeric_limits<int32_t>::max()))) return false;
  // A single-file magic puts the voxels after the header at least.
  int64_t start = int64_t(offset);
  if (NIFTI_ONEFILE(header)) start = std::max<int64_t>(start, int64_t(sizeof header));
  const CString imageName = imageFileOf(headerName);
  return imageName && start + voxelBytes <= readableBytes(imageName.get());
}

void freeRecord(void* p) { nifti_image_free(static_cast<nifti_image*>(p)); }

std::string folderOf(const std::string& path) {
  const fs::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

std::string fileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

std::string lastChars(const std::string& s, std::size_t n) { return s.size() >= n ? s.substr(s.size() - n) : s; }

std::string withoutLastChars(const std::string& s, std::size_t n) {
  return s.size() >= n ? s.substr(0, s.size() - n) : std::string();
}

// A private folder beside the target, removed with everything left in it.
class TempFolder {
 public:
  explicit TempFolder(const std::string& besidePath) {
    std::string pattern = (fs::path(folderOf(besidePath)) / ".vorn-nifti-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  bool ok() const { return !path_.empty(); }
  std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }

 private:
  std::string path_;
};

}  // namespace

std::string niftiCreateFailedText(const std::string& path) {
  std::string text = kNiftiCreateFailed;
  return text.replace(text.find("%s"), 2, path);
}

COpenNifti::~COpenNifti() = default;

void COpenNifti::release() {
  record_.reset();
  int16Voxels_ = {};
  data = nullptr;
}

std::vector<int16_t> COpenNifti::takeInt16Voxels() {
  std::vector<int16_t> voxels = std::move(int16Voxels_);
  int16Voxels_ = {};
  if (!voxels.empty()) data = nullptr;
  return voxels;
}

Status COpenNifti::read(const std::string& path) {
  release();
  *this = COpenNifti();
  const Status unreadable = Status::failure("");
  nifti_set_debug_level(0);  // the library would print its complaints to stderr

  const CString headerName(nifti_findhdrname(path.c_str()));
  if (!headerName) return unreadable;
  nifti_1_header header;
  if (!readHeaderQuietly(headerName.get(), header)) return unreadable;

  const short* dim = header.dim;
  if (dim[0] < 1 || dim[0] > 7) return unreadable;
  for (int c = 1; c <= dim[0]; ++c) {
    if (dim[c] < 1) return unreadable;
  }
  const auto extent = [&](int c) { return c <= dim[0] ? int64_t(dim[c]) : int64_t(1); };
  const int32_t type = header.datatype;
  if (bytesPerVoxel(type) == 0) return Status::failure(kNiftiDatatypeError);
  if (extent(5) * extent(6) * extent(7) > 1) return Status::failure(kNiftiDimensionError);

  // Every extent is at most 32767, so these products fit in 64 bits.
  const int64_t voxels = extent(1) * extent(2) * extent(3) * extent(4);
  const int64_t voxelBytes = voxels * bytesPerVoxel(type);
  const int64_t side = std::max(extent(1), extent(2));
  if (side * side * extent(3) * extent(4) * 2 > std::numeric_limits<int32_t>::max()) return unreadable;
  // In a single ".nii" file the extensions lie between the header and the voxels: an
  // offset beyond the file would let the library read (and allocate) extensions by it;
  // one that is not a number or beyond the int range breaks its conversion to int.
  if (!voxelOffsetFits(header, headerName.get(), voxelBytes)) return unreadable;

  // Header (and extensions, bounded by the offset checked above) only; the voxels are
  // loaded after the image file was found long enough to hold them.
  nifti_image* image = nifti_image_read(path.c_str(), 0);
  if (!image) return unreadable;
  record_.reset(image, freeRecord);
  // The library keeps a 0 in dim[c] beyond dim[0] (nz = 0 or nt = 0 for many 2-D and
  // 3-D files); those extents are 1, so only the dimensions in use must agree.
  bool sameDims = image->ndim == dim[0];
  for (int c = 1; c <= dim[0] && sameDims; ++c) sameDims = image->dim[c] == dim[c];
  if (!sameDims || image->datatype != type || int64_t(image->nvox) != voxels ||
      image->nbyper != bytesPerVoxel(type) || !image->iname || image->iname_offset < 0) {
    release();
    return unreadable;
  }
  if (int64_t(image->iname_offset) + voxelBytes > readableBytes(image->iname)) {
    release();
    return unreadable;
  }
  // 16-bit voxels go into a vector the converter can take over; others into a block
  // the record releases.
  if (type == nifti_datatype::int16) {
    int16Voxels_.resize(std::size_t(voxels));
    if (!readVoxels(image, int16Voxels_.data(), std::size_t(voxelBytes))) {
      release();
      return unreadable;
    }
    data = int16Voxels_.data();
  } else {
    void* block = std::malloc(std::size_t(voxelBytes));
    if (!block || !readVoxels(image, block, std::size_t(voxelBytes))) {
      std::free(block);
      release();
      return unreadable;
    }
    image->data = block;  // released with the record
    data = block;
  }

  ndim = image->ndim;
  nx = int32_t(extent(1));
  ny = int32_t(extent(2));
  nz = int32_t(extent(3));
  nt = int32_t(extent(4));
  datatype = image->datatype;
  nbyper = image->nbyper;
  dx = image->dx;
  dy = image->dy;
  dz = image->dz;
  scale = datatype == nifti_datatype::int16 ? 1.0f : computeScale(datatype, data, voxelCount());
  return Status::success();
}

float niftiSlopeFromDescription(const std::string& description) {
  if (description.compare(0, 7, "scale =") != 0) return 1.0f;
  const std::string number = description.size() > 8 ? description.substr(8) : std::string();
  char* end = nullptr;
  const float v = std::strtof(number.c_str(), &end);
  if (end == number.c_str() || !std::isfinite(v) || v == 0.0f) return 1.0f;
  const float slope = float(1.0 / double(v));
  return std::isfinite(slope) && slope != 0.0f ? slope : 1.0f;
}

Status COpenNifti::write(const std::string& path) const {
  if (nx == 1 || ny == 1) return Status::failure(kNiftiWriteError);
  const Status failed = Status::failure(niftiCreateFailedText(path));
  if (nx < 1 || ny < 1 || nz < 1 || nt < 1 || !data || bytesPerVoxel(datatype) != nbyper || nx > 32767 ||
      ny > 32767 || nz > 32767 || nt > 32767) {
    return failed;
  }
  nifti_set_debug_level(0);

  const std::string ending = lastChars(path, 3);
  const bool analyzePair = ending == "hdr";
  const std::string imagePath = withoutLastChars(path, 4) + ".img";
  // The library writes under the targets' own names inside a private folder beside
  // them, so the names (and a ".gz" ending) mean the same to it.
  TempFolder temp(path);
  if (!temp.ok()) return failed;
  const std::string tempHeader = temp.file(fileNameOf(path));
  const std::string tempImage = temp.file(fileNameOf(imagePath));
  if (fileNameOf(path).empty() || (analyzePair && fileNameOf(imagePath) == fileNameOf(path))) return failed;

  std::unique_ptr<nifti_image, void (*)(nifti_image*)> image(nifti_simple_init_nim(), nifti_image_free);
  if (!image) return failed;
  nifti_image* nim = image.get();
  std::free(nim->fname);
  std::free(nim->iname);
  nim->fname = nifti_strdup(tempHeader.c_str());
  nim->iname = nifti_strdup(tempImage.c_str());

  const int32_t dims = nt > 1 ? 4 : (nz > 1 ? 3 : 2);
  nim->ndim = nim->dim[0] = dims;
  nim->nx = nim->dim[1] = nx;
  nim->ny = nim->dim[2] = ny;
  nim->nz = nim->dim[3] = nz;
  nim->nt = nim->dim[4] = nt;
  nim->nu = nim->dim[5] = 1;
  nim->nv = nim->dim[6] = 1;
  nim->nw = nim->dim[7] = 1;
  nim->nvox = std::size_t(voxelCount());
  nim->datatype = datatype;
  nim->nbyper = nbyper;
  nim->dx = nim->pixdim[1] = dx;
  nim->dy = nim->pixdim[2] = dy;
  nim->dz = nim->pixdim[3] = dz;
  nim->dt = nim->pixdim[4] = dt;
  nim->du = nim->pixdim[5] = 1.0f;
  nim->dv = nim->pixdim[6] = 1.0f;
  nim->dw = nim->pixdim[7] = 1.0f;
  nim->scl_slope = niftiSlopeFromDescription(description);
  if (ending == "nii") nim->nifti_type = NIFTI_FTYPE_NIFTI1_1;
  if (analyzePair) nim->nifti_type = NIFTI_FTYPE_ANALYZE;

  nim->data = data;
  nifti_image_write(nim);
  nim->data = nullptr;

  // The library reports nothing: the files must be there with their full sizes.
  const int64_t voxelBytes = voxelCount() * nbyper;
  if (nim->nifti_type == NIFTI_FTYPE_NIFTI1_1) {
    if (writtenBytes(tempHeader) != int64_t(nim->iname_offset) + voxelBytes) return failed;
  } else {
    if (writtenBytes(tempHeader) != int64_t(sizeof(nifti_1_header))) return failed;
    if (writtenBytes(tempImage) != voxelBytes) return failed;
  }

  std::error_code ec;
  if (nim->nifti_type != NIFTI_FTYPE_NIFTI1_1) {
    fs::rename(tempImage, imagePath, ec);
    if (ec) return failed;
  }
  fs::rename(tempHeader, path, ec);
  if (ec) return failed;
  return Status::success();
}

}  // namespace vorn
