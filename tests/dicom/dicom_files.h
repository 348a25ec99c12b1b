#pragma once
// DICOM files written with DCMTK for the tests: MR images with chosen patient, study,
// series, geometry and pixels, in any transfer syntax the encoders offer, and enhanced
// (multi-frame) MR images.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::test {

enum class Syntax { implicitLittle, explicitLittle, explicitBig, deflated, rle, jpegLossless, jpegLs, jpegBaseline };

struct MrImage {
  std::string patientName = "Doe^Jane";
  std::string patientId = "P1";
  std::string birthDate = "19600415";
  std::string studyUid = "1.2.826.0.1.3680043.9.7777.1";
  std::string studyDate = "20241224";
  std::string studyTime = "130509";
  std::string studyDescription = "CEST head";
  std::string seriesUid = "1.2.826.0.1.3680043.9.7777.1.1";
  std::string seriesNumber = "7";
  std::string seriesDescription = "cest offsets";
  std::string modality = "MR";
  long instanceNumber = 1;
  long acquisitionNumber = 1;
  std::string acquisitionTime;  // empty: none
  std::array<double, 3> position{0, 0, 0};
  std::array<double, 6> orientation{1, 0, 0, 0, 1, 0};
  bool withGeometry = true;
  int rows = 4;
  int columns = 4;
  int bitsAllocated = 16;
  int bitsStored = 16;
  bool isSigned = false;
  std::string slope;  // empty: no rescale attributes
  std::string intercept;
  std::string repetitionTime = "3000";
  std::string echoTime = "12.5";
  std::string pixelSpacing = "0.9\\0.8";  // row, column
  std::string sliceThickness = "5";
  bool mosaic = false;
  std::vector<int32_t> pixels;  // rows*columns values (16-bit or 8-bit patterns)
};

// Writes `image` to `path` in `syntax`; the SOP instance UID comes from the series UID
// and the instance number.
void writeMrImage(const std::string& path, const MrImage& image, Syntax syntax = Syntax::explicitLittle);

// An enhanced MR image: `frames` frames at `positions` (one per frame), each frame's
// pixels given; temporal order from FrameAcquisitionDateTime in `frameTimes`.
struct EnhancedFrame {
  std::array<double, 3> position{};
  std::string acquisitionDateTime;
  std::vector<int32_t> pixels;
};
void writeEnhancedMr(const std::string& path, const MrImage& common, const std::vector<EnhancedFrame>& frames);

// An MR image whose meta header names JPEG 2000 with one opaque fragment.
void writeJpeg2000Image(const std::string& path, const MrImage& image);

// The fragments of an encapsulated pixel data element (the offset table left out), and
// the file written again with fragment `index` (0-based) replaced by `bytes`.
std::vector<std::vector<uint8_t>> pixelFragments(const std::string& path);
void replacePixelFragment(const std::string& path, std::size_t index, const std::vector<uint8_t>& bytes);

// A 4 x 4 image's pixels: base + index.
std::vector<int32_t> ramp(int count, int32_t base);

}  // namespace vorn::test
