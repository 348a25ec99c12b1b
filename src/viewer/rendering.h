#pragma once
// From series values to the picture of a view: the display window (series value ->
// display level), the mosaic canvas of display levels, the five colour tables, the
// 1024 x 768 RGB surface, and the overlay contents (header text, colour bar, image
// numbers) as plain data for whatever draws them.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "series/series.h"

namespace vorn {

// Display level of series value p for the window L ... U and series maximum M:
//   a = float(p - L) * float(M); a = a / float(U - L)      (single precision)
//   b = float(double(a) * 255.0 / double(M))               (double, then single)
// clamped to -32767 ... 32767 and truncated toward zero. Requires U != L and M != 0.
int16_t displayLevel(int32_t p, int16_t lower, int16_t upper, int16_t seriesMaximum);

// 768 rows x 1024 columns of display levels; row 0 at the top.
struct Canvas {
  std::vector<int16_t> levels = std::vector<int16_t>(std::size_t(kCanvasWidth) * kCanvasHeight, 0);
  int16_t at(int32_t x, int32_t y) const { return levels[std::size_t(y) * kCanvasWidth + x]; }
  int16_t& at(int32_t x, int32_t y) { return levels[std::size_t(y) * kCanvasWidth + x]; }
};

// What the render operations read: the mosaic layout, the display window and the pixels.
struct MosaicSource {
  const int16_t* pixels = nullptr;
  int64_t pixelCount = 0;  // values available at `pixels`
  int32_t matrixSize = 0;
  int64_t imageCount = 0;
  int32_t firstImage = 0;
  int32_t mosaicColumns = 1;
  int32_t mosaicRows = 1;
  int16_t windowLower = 0;
  int16_t windowUpper = 0;
  int16_t seriesMaximum = 1;
};

// Tile (i, j) shows image firstImage + i * columns + j; pixel (r, c) lands on canvas row
// i * N + r, column j * N + c. Tiles without an image and pixels off the canvas are not
// drawn. Only the tiles that reach the canvas are visited (at most ceil(1024 / N) x
// ceil(768 / N)), so any layout costs at most one canvas of work. Nothing happens when
// L = U; with M = 0 no element is written.
void renderMosaic(Canvas& canvas, const MosaicSource& source);
// The same for tile (0, 0) only.
void renderFirstTile(Canvas& canvas, const MosaicSource& source);
void clearCanvas(Canvas& canvas);

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
using ColourTable = std::array<Rgb, 256>;

// 1 grayscale, 2 NIH, 3 hotiron, 4 bluered, 5 spectrum.
inline constexpr int kColourTableCount = 5;
extern const char* const kColourTableNames[kColourTableCount];  // "grayscale", ...

// Fills `table` for index 1 ... 5 and returns true; any other index leaves it as it was.
bool buildColourTable(int32_t index, ColourTable& table);
// The table of an index 1 ... 5 (grayscale for any other index).
ColourTable colourTableFor(int32_t index);

// 1024 x 768 pixels, 3 bytes (red, green, blue) each, rows top-down, 3072 bytes per row.
struct Surface {
  static constexpr int32_t kBytesPerRow = kCanvasWidth * 3;
  std::vector<uint8_t> rgb = std::vector<uint8_t>(std::size_t(kBytesPerRow) * kCanvasHeight, 0);
  Rgb at(int32_t x, int32_t y) const {
    const uint8_t* p = rgb.data() + std::size_t(y) * kBytesPerRow + std::size_t(x) * 3;
    return {p[0], p[1], p[2]};
  }
};

// Colours the whole canvas: level <= 0 -> entry 0, level >= 255 -> entry 255.
void composeSurface(const Canvas& canvas, const ColourTable& table, Surface& surface);

// ---------------------------------------------------------------------------
// Overlays, in window pixels of the painted picture.

struct OverlayText {
  std::string text;
  int32_t x = 0;
  int32_t y = 0;  // top of the text cell
  friend bool operator==(const OverlayText&, const OverlayText&) = default;
};

// The four header lines at x = 60, y = 10, 30, 50, 70 ("Courier", height 18, bold, red).
std::vector<OverlayText> headerLines(const Series& series);

// The colour bar: 10 columns x 256 rows at (5, 10), row j coloured with entry levels[j],
// and six labels at (15, k) ("Courier", height 10, bold, yellow). Absent when L = U.
struct ColourBar {
  static constexpr int32_t kLeft = 5;
  static constexpr int32_t kTop = 10;
  static constexpr int32_t kWidth = 10;
  static constexpr int32_t kHeight = 256;
  bool shown = false;
  std::array<uint8_t, 256> levels{};
  std::vector<OverlayText> labels;
};
ColourBar colourBar(int16_t lower, int16_t upper, int16_t seriesMaximum);

// The 1-based image number of every tile that reaches the canvas (at most ceil(1024 / N)
// x ceil(768 / N) of them), 20 pixels in from its lower right corner, in window
// coordinates for the given zoom and scroll position (yellow, default font). Numbers are
// computed in 64 bits, so a first image near 2^31 still gets its true number.
std::vector<OverlayText> imageNumbers(int32_t matrixSize, int32_t firstImage, int32_t mosaicColumns,
                                      int32_t mosaicRows, float zoomFactor, int32_t scrollX, int32_t scrollY);

// Size of the painted surface at a zoom: trunc(zoom * 1024) x trunc(zoom * 768).
struct PaintedSize {
  int32_t width = 0;
  int32_t height = 0;
};
PaintedSize paintedSize(float zoomFactor);

}  // namespace vorn
