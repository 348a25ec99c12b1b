#pragma once
// One MR series in memory: square signed 16-bit images counted as slices x dynamics,
// the acquisition header and the display state that travel with it in its file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

// Fixed-width text field of the series file: raw bytes, not necessarily NUL-terminated.
template <std::size_t Width>
using TextField = std::array<char, Width>;

// The text of a fixed-width field up to its first NUL (or the whole width).
template <std::size_t Width>
std::string fieldText(const TextField<Width>& field) {
  std::size_t n = 0;
  while (n < Width && field[n] != '\0') ++n;
  return std::string(field.data(), n);
}

// Copies text into a field, NUL-padding the rest; longer text is cut at the width.
template <std::size_t Width>
void setFieldText(TextField<Width>& field, const std::string& text) {
  field.fill('\0');
  for (std::size_t i = 0; i < Width && i < text.size(); ++i) field[i] = text[i];
}

inline constexpr int kCanvasWidth = 1024;
inline constexpr int kCanvasHeight = 768;

struct Series {
  // Geometry and pixels.
  int32_t matrixSize = 0;    // N: rows = columns of every image
  int32_t sliceCount = 0;    // S
  int32_t dynamicCount = 0;  // D
  // N*N*S*D values (a freshly read series holds two more); image k = slice*D + dynamic,
  // pixel (r, c) of image k at k*N*N + r*N + c, row 0 at the top.
  std::vector<int16_t> pixels;
  int16_t seriesMinimum = 0;  // derived by recomputeRange
  int16_t seriesMaximum = 1;  // derived by recomputeRange, never 0

  // Acquisition header.
  float spacingX = 0.0f;
  float spacingY = 0.0f;
  float spacingZ = 0.0f;
  float repetitionTime = 0.0f;
  float echoTime = 0.0f;
  TextField<25> patientName{};
  std::array<int32_t, 3> birthDate{};
  std::array<int32_t, 3> examDate{};
  int32_t examHour = 0;
  int32_t examMinute = 0;
  int32_t examTimeExtra = 0;
  TextField<3> fovText{};
  TextField<7> slText{};
  int32_t extraInt1 = 0;
  int32_t extraInt2 = 0;
  float extraFloat = 0.0f;
  TextField<5> extraText5{};
  TextField<7> extraText7{};

  // Display state.
  int16_t windowLower = 0;     // 0: a starting view uses seriesMinimum
  int16_t windowUpper = 4096;  // 4096: a starting view uses seriesMaximum
  int16_t colourTableIndex = 1;
  int32_t firstImage = 0;
  int32_t mosaicColumns = 1;
  int32_t mosaicRows = 1;

  // Run-time fields, never stored.
  bool ownsPixels = false;
  int32_t thresholdLower = 0;
  int32_t thresholdUpper = 0;
  int32_t thresholdMaskMode = 0;
  int32_t filterKind = 0;
  TextField<10> seriesSignature{};

  // Number of images S*D and of pixel values N*N*S*D.
  int64_t imageCount() const { return int64_t(sliceCount) * dynamicCount; }
  int64_t pixelsPerImage() const { return int64_t(matrixSize) * matrixSize; }
  int64_t valueCount() const { return pixelsPerImage() * imageCount(); }

  int16_t* image(int64_t k) { return pixels.data() + k * pixelsPerImage(); }
  const int16_t* image(int64_t k) const { return pixels.data() + k * pixelsPerImage(); }

  // seriesMinimum/seriesMaximum over the N*N*S*D values: the minimum starts at 10000
  // and the maximum at 0, and a maximum still 0 at the end becomes 1.
  void recomputeRange();
  // Mean of the central half of image 0 (rows and columns N - 3N/4 ... N - N/4 - 1).
  // Returns 0 when that region is empty (N = 1).
  int32_t centralMean() const;
  // mosaicColumns/mosaicRows for the 1024 x 768 canvas; at least 1 x 1.
  void fitMosaicLayout();
};

// The mosaic layout rule for N-pixel tiles and T images, as {columns, rows}.
struct MosaicLayout {
  int32_t columns = 1;
  int32_t rows = 1;
};
MosaicLayout computeMosaicLayout(int32_t matrixSize, int64_t imageCount);

}  // namespace vorn
