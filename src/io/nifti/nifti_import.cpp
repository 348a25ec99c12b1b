/*
 * Turns a read COpenNifti volume into a series of signed 16-bit images. Each datatype goes through
 * its own converter, which truncates or scales, keeps the low 16 bits and flips and centres each
 * row into the square. A square 16-bit volume instead takes over the reader's voxel block and
 * permutes it in place, with no second copy. NiftiMerge collects converted series through append
 * and, in finish, builds one series from them in slice-major order under the last volume's header.
 */
#include "io/nifti/nifti_import.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "series/series_file.h"

namespace vorn {

namespace {

// Truncation toward zero to 32 bits; out of range or NaN gives INT32_MIN, the value
// the x86 conversion instruction produces.
int32_t truncateToInt32(float v) {
  // Converting an out-of-range float to int is undefined in C++, so the range is tested first;
  // 2^31 is exact in float, and NaN fails both comparisons and so falls through.
  if (v >= -2147483648.0f && v < 2147483648.0f) return int32_t(v);
  return std::numeric_limits<int32_t>::min();
}

int32_t truncateToInt32(double v) {
  if (v >= -2147483648.0 && v < 2147483648.0) return int32_t(v);
  return std::numeric_limits<int32_t>::min();
}

// Going through unsigned types wraps instead of overflowing: 70000 gives 4464 and INT32_MIN gives
// 0.
int16_t low16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }


// Copies every row of every image through `convert`, flipping and centring.
template <class Voxel, class Convert>
void convertVolume(const COpenNifti& vol, Series& s, Convert convert) {
  const auto* in = static_cast<const Voxel*>(vol.data);
  const int64_t n = s.matrixSize;
  // For nx = 256 and ny = 200, N is 256 and offRow is 28, so the image fills rows 28 to 227 and
  // the rows around it stay zero.
  const int64_t offRow = vol.nx > vol.ny ? (vol.nx - vol.ny) / 2 : 0;
  const int64_t offCol = vol.ny > vol.nx ? (vol.ny - vol.nx) / 2 : 0;
  for (int64_t z = 0; z < vol.nz; ++z) {
    for (int64_t t = 0; t < vol.nt; ++t) {
      int16_t* image = s.image(z * vol.nt + t);
      // In the input, slice z of time point t is image t*nz + z; in the series it becomes image
      // z*nt + t.
      const Voxel* slice = in + (t * vol.nz + z) * int64_t(vol.ny) * vol.nx;
      for (int64_t y = 0; y < vol.ny; ++y) {
        const Voxel* src = slice + y * vol.nx;
        // Input row y lands on square row ny-1-y plus the offset, so the last input row is on top.
        int16_t* dst = image + ((vol.ny - 1 - y) + offRow) * n + offCol;
        convert(src, dst, int64_t(vol.nx));
      }
    }
  }
}

// Moves image t*nz + z to z*nt + t and flips it vertically, in place: follows the
// cycles of the permutation with two images of scratch space, so every image is read
// once into scratch and written once, flipped, to its place.
void reorderAndFlipInPlace(std::vector<int16_t>& pixels, int64_t n, int64_t nz, int64_t nt) {
  const int64_t imageSize = n * n;
  const int64_t count = nz * nt;
  // Source image i is time i/nz, slice i%nz. With nz = 2 and nt = 3, image 1 (t = 0, z = 1) moves
  // to 3.
  const auto target = [&](int64_t i) { return (i % nz) * nt + i / nz; };
  std::vector<bool> placed(static_cast<std::size_t>(count), false);
  std::vector<int16_t> carry(static_cast<std::size_t>(imageSize));
  std::vector<int16_t> displaced(static_cast<std::size_t>(imageSize));
  const auto image = [&](int64_t k) { return pixels.data() + k * imageSize; };
  for (int64_t start = 0; start < count; ++start) {
    // Images already written by an earlier cycle are skipped, so each image is moved exactly once.
    if (placed[std::size_t(start)]) continue;
    std::copy_n(image(start), imageSize, carry.data());
    int64_t i = start;
    do {
      const int64_t k = target(i);
      // Position `start` was saved at the beginning of the cycle.
      if (k != start) std::copy_n(image(k), imageSize, displaced.data());
      int16_t* dst = image(k);
      // The image waiting in carry is written upside down over k, after k's old contents were
      // saved in displaced.
      for (int64_t r = 0; r < n; ++r) std::copy_n(carry.data() + (n - 1 - r) * n, n, dst + r * n);
      placed[std::size_t(k)] = true;
      // What was displaced from k is the next image to move; when the cycle closes at start, carry
      // holds an unused copy.
      carry.swap(displaced);
      i = k;
    } while (i != start);
  }
}

}  // namespace

std::string niftiImportPath(const std::string& inputPath) {
  // A path shorter than four characters is dropped entirely, giving only "-vorn.img".
  const std::size_t keep = inputPath.size() >= 4 ? inputPath.size() - 4 : 0;
  return inputPath.substr(0, keep) + "-vorn.img";
}

TextField<25> niftiScaleText(float scale) {
  char text[512];
  std::snprintf(text, sizeof text, "scale = %5.3f", double(scale));
  TextField<25> field;
  field.fill(' ');
  const std::size_t len = std::strlen(text);
  // A very large scale formats into many digits, hence the big buffer and the cut to 25 bytes.
  std::memcpy(field.data(), text, std::min<std::size_t>(len, 25));
  // A text of exactly 25 bytes fills the field and carries no NUL.
  if (len < 25) field[len] = '\0';
  return field;
}

// The product is taken in single precision before truncation: voxel 3.7 with scale 2 gives 7.4,
// and then 7.
int16_t scaledNiftiValue(float voxel, float scale) { return low16(truncateToInt32(voxel * scale)); }

namespace {

// The imported series' header, without pixels.
Series importedSeriesHeader(const COpenNifti& vol, float scale) {
  Series s = newSeries(std::max(vol.nx, vol.ny), vol.nz, vol.nt);

  s.spacingX = vol.dx;
  s.spacingY = vol.dy;
  s.spacingZ = vol.dz;
  s.patientName = niftiScaleText(scale);
  s.examDate = {1, 1, 1};
  s.examHour = 1;
  s.examMinute = 1;
  s.examTimeExtra = 1;
  s.birthDate = {1, 1, 1};
  s.windowLower = 1;
  return s;
}

}  // namespace

Series niftiVolumeToSeries(const COpenNifti& vol, bool disableScaling) {
  const float scale = disableScaling ? 1.0f : vol.scale;
  Series s = importedSeriesHeader(vol, scale);
  // Zero fill keeps the centring margins blank; a datatype the switch does not handle leaves every
  // pixel zero.
  s.pixels.assign(std::size_t(s.valueCount()), 0);

  switch (vol.datatype) {
    case nifti_datatype::int16:
      // Scale 1 leaves 16-bit values unchanged in either path.
      convertVolume<int16_t>(vol, s, [](const int16_t* src, int16_t* dst, int64_t n) {
        std::memcpy(dst, src, std::size_t(n) * 2);
      });
      break;
    case nifti_datatype::int32:
      if (disableScaling) {
        convertVolume<int32_t>(vol, s, [](const int32_t* src, int16_t* dst, int64_t n) {
          // Unscaled 32-bit values keep only their low 16 bits: 65537 becomes 1.
          for (int64_t i = 0; i < n; ++i) dst[i] = low16(src[i]);
        });
      } else {
        convertVolume<int32_t>(vol, s, [scale](const int32_t* src, int16_t* dst, int64_t n) {
          for (int64_t i = 0; i < n; ++i) dst[i] = scaledNiftiValue(float(src[i]), scale);
        });
      }
      break;
    case nifti_datatype::float32:
      // Float voxels are always truncated through the scale, which is 1 when scaling is disabled.
      convertVolume<float>(vol, s, [scale](const float* src, int16_t* dst, int64_t n) {
        for (int64_t i = 0; i < n; ++i) dst[i] = scaledNiftiValue(src[i], scale);
      });
      break;
    case nifti_datatype::uint16:
      if (disableScaling) {
        convertVolume<uint16_t>(vol, s, [](const uint16_t* src, int16_t* dst, int64_t n) {
          for (int64_t i = 0; i < n; ++i) dst[i] = low16(int32_t(src[i]));
        });
      } else {
        convertVolume<uint16_t>(vol, s, [scale](const uint16_t* src, int16_t* dst, int64_t n) {
          for (int64_t i = 0; i < n; ++i) dst[i] = scaledNiftiValue(float(src[i]), scale);
        });
      }
      break;
    case nifti_datatype::uint32:
      if (disableScaling) {
        convertVolume<uint32_t>(vol, s, [](const uint32_t* src, int16_t* dst, int64_t n) {
          for (int64_t i = 0; i < n; ++i) dst[i] = low16(int32_t(src[i]));
        });
      } else {
        convertVolume<uint32_t>(vol, s, [scale](const uint32_t* src, int16_t* dst, int64_t n) {
          for (int64_t i = 0; i < n; ++i) dst[i] = scaledNiftiValue(float(src[i]), scale);
        });
      }
      break;
    case nifti_datatype::float64:
      if (disableScaling) {
        convertVolume<double>(vol, s, [](const double* src, int16_t* dst, int64_t n) {
          for (int64_t i = 0; i < n; ++i) dst[i] = low16(truncateToInt32(src[i]));
        });
      } else {
        convertVolume<double>(vol, s, [scale](const double* src, int16_t* dst, int64_t n) {
          for (int64_t i = 0; i < n; ++i) dst[i] = scaledNiftiValue(float(src[i]), scale);
        });
      }
      break;
    case nifti_datatype::uint8:
      if (disableScaling) {
        convertVolume<uint8_t>(vol, s, [](const uint8_t* src, int16_t* dst, int64_t n) {
          for (int64_t i = 0; i < n; ++i) dst[i] = int16_t(src[i]);
        });
      } else {
        convertVolume<uint8_t>(vol, s, [scale](const uint8_t* src, int16_t* dst, int64_t n) {
          for (int64_t i = 0; i < n; ++i) dst[i] = scaledNiftiValue(float(src[i]), scale);
        });
      }
      break;
    default: break;
  }
  s.recomputeRange();
  return s;
}

Series niftiVolumeToSeries(COpenNifti&& vol, bool disableScaling) {
  // Only a square 16-bit volume has images of exactly N x N with no centring, so it alone can be
  // moved in place.
  if (vol.datatype != nifti_datatype::int16 || vol.nx != vol.ny) return niftiVolumeToSeries(vol, disableScaling);
  std::vector<int16_t> voxels = vol.takeInt16Voxels();
  // An empty vector means the voxels are not held in the reader's vector, so the copying path,
  // reading through data, is used.
  if (voxels.empty()) return niftiVolumeToSeries(vol, disableScaling);

  // Scale 1 leaves 16-bit values unchanged: the block only moves, in place.
  Series s = importedSeriesHeader(vol, disableScaling ? 1.0f : vol.scale);
  vol.release();

  // The taken block is in NIfTI order, t*nz + z, and is permuted into the series order z*nt + t.
  reorderAndFlipInPlace(voxels, s.matrixSize, s.sliceCount, s.dynamicCount);
  s.pixels = std::move(voxels);
  s.recomputeRange();
  return s;
}

Status writeImportedSeries(const std::string& path, const Series& s) {
  if (!writeSeriesFileZeroPadded(path, s)) return Status::failure(niftiCreateFailedText(path));
  return Status::success();
}

Status NiftiMerge::append(Series volume, const std::string& outputPath) {
  const int64_t count = volume.valueCount();
  // The merged pixels, at 2 bytes each, and the summed dynamic count must both stay within int32.
  if ((valueCount_ + count) * 2 > std::numeric_limits<int32_t>::max() ||
      int64_t(dynamicCount_) + volume.dynamicCount > std::numeric_limits<int32_t>::max()) {
    return Status::failure(niftiCreateFailedText(outputPath));
  }
  // Pixels beyond the header's count are dropped and a short block is padded with zeros, so each
  // part holds exactly valueCount values.
  volume.pixels.resize(std::size_t(count));
  valueCount_ += count;
  dynamicCount_ += volume.dynamicCount;
  parts_.push_back(std::move(volume));
  return Status::success();
}

Expected<Series> NiftiMerge::finish(const std::string& outputPath) {
  if (parts_.empty()) return Expected<Series>::failure(niftiCreateFailedText(outputPath));
  // The header of the last volume (its pixels stay where they are).
  std::vector<int16_t> lastPixels = std::move(parts_.back().pixels);
  Series merged = parts_.back();
  parts_.back().pixels = std::move(lastPixels);
  merged.dynamicCount = dynamicCount_;
  const int64_t n2 = merged.pixelsPerImage();
  const int64_t slices = merged.sliceCount;
  const int64_t dynamics = dynamicCount_;

  // Each part is compared with the last volume's header, which sizes the merged series.
  const bool alike = std::all_of(parts_.begin(), parts_.end(), [&](const Series& p) {
    return p.matrixSize == merged.matrixSize && p.sliceCount == merged.sliceCount;
  });
  if (alike) {
    merged.pixels.assign(std::size_t(merged.valueCount()), 0);
    int64_t firstDynamic = 0;
    for (Series& part : parts_) {
      for (int64_t z = 0; z < slices; ++z) {
        for (int64_t t = 0; t < part.dynamicCount; ++t) {
          // With S = 2 and parts of 1 and 2 dynamics, D is 3, and slice 1 of the second part's
          // dynamic 0 goes to image 1*3 + 1 + 0 = 4.
          std::memcpy(merged.image(z * dynamics + firstDynamic + t), part.image(z * part.dynamicCount + t),
                      std::size_t(n2) * 2);
        }
      }
      firstDynamic += part.dynamicCount;
      // Each part's pixels are freed once copied, which limits peak memory to about one extra
      // copy.
      part.pixels = {};
    }
  } else {
    // Volumes of different sizes: the appended block, read with the last header.
    if (Status st = checkSeriesCounts(merged.matrixSize, merged.sliceCount, merged.dynamicCount,
                                      int64_t(kSeriesHeaderSize) + valueCount_ * 2, outputPath);
        !st) {
      return Expected<Series>::failure(st.message);
    }
    std::vector<int16_t> appended;
    appended.reserve(std::size_t(valueCount_));
    for (Series& part : parts_) {
      appended.insert(appended.end(), part.pixels.begin(), part.pixels.end());
      part.pixels = {};
    }
    merged.pixels.assign(std::size_t(merged.valueCount()), 0);
    for (int64_t d = 0; d < dynamics; ++d) {
      for (int64_t s = 0; s < slices; ++s) {
        // The appended block is taken as image d*S + s, dynamic-major, and moved to s*D + d.
        std::memcpy(merged.image(s * dynamics + d), appended.data() + (d * slices + s) * n2, std::size_t(n2) * 2);
      }
    }
  }
  // The counters are reset so the same merger can collect a new set of volumes.
  parts_.clear();
  dynamicCount_ = 0;
  valueCount_ = 0;
  merged.recomputeRange();
  return merged;
}

}  // namespace vorn
