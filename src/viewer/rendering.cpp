#include "viewer/rendering.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vorn {

namespace {

std::string format(const char* fmt, auto... args) {
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, fmt, args...);
  if (n < 0) return {};
  return std::string(buffer, std::min<std::size_t>(std::size_t(n), sizeof buffer - 1));
}

// A window position computed in single precision, truncated toward zero; positions beyond
// the 32-bit range (a tile far off at a large zoom) are held at its ends.
int32_t windowCoordinate(float v) {
  if (!(v > -2147483648.0f)) return std::numeric_limits<int32_t>::min();
  if (!(v < 2147483648.0f)) return std::numeric_limits<int32_t>::max();
  return int32_t(v);
}

// Tiles of a layout that can reach the canvas: a row or column of tiles starting at or
// beyond its edge shows nothing, so at most ceil(1024 / N) columns and ceil(768 / N) rows
// (1024 x 768 tiles for N = 1), whatever a file stored as the layout.
struct VisibleTiles {
  int64_t columns = 0;
  int64_t rows = 0;
};

VisibleTiles visibleTiles(int64_t n, int64_t columns, int64_t rows) {
  if (n <= 0) return {};
  return {std::clamp<int64_t>(columns, 0, (kCanvasWidth + n - 1) / n),
          std::clamp<int64_t>(rows, 0, (kCanvasHeight + n - 1) / n)};
}

// Renders the tiles of the layout that reach the canvas, or only tile (0, 0). Large
// renders go through a table of the display level of every 16-bit value, which is
// cheaper than the float steps per pixel.
void renderTiles(Canvas& canvas, const MosaicSource& s, bool firstTileOnly) {
  if (s.windowLower == s.windowUpper || s.seriesMaximum == 0 || s.matrixSize <= 0 || !s.pixels) return;
  const int32_t n = s.matrixSize;
  const int64_t n2 = int64_t(n) * n;
  VisibleTiles visible = visibleTiles(n, s.mosaicColumns, s.mosaicRows);
  if (firstTileOnly) visible = {std::min<int64_t>(visible.columns, 1), std::min<int64_t>(visible.rows, 1)};
  // Images whose whole block lies in the store (a store shorter than the counts claim
  // leaves the missing images undrawn).
  const int64_t storedImages = std::min(s.imageCount, std::max<int64_t>(s.pixelCount, 0) / n2);

  std::vector<int16_t> table;
  if (visible.columns * visible.rows * n2 > 65536) {
    table.resize(65536);
    for (int32_t v = -32768; v <= 32767; ++v)
      table[std::size_t(v + 32768)] = displayLevel(v, s.windowLower, s.windowUpper, s.seriesMaximum);
  }
  for (int64_t i = 0; i < visible.rows; ++i) {
    for (int64_t j = 0; j < visible.columns; ++j) {
      // Layouts of up to 2^31 - 1 columns and a first image up to 2^31 - 1: 64 bits hold it.
      const int64_t image = int64_t(s.firstImage) + i * s.mosaicColumns + j;
      if (image < 0 || image >= storedImages) continue;
      const int64_t top = i * n, left = j * n;
      const int32_t rowEnd = int32_t(std::min<int64_t>(n, kCanvasHeight - top));
      const int32_t colEnd = int32_t(std::min<int64_t>(n, kCanvasWidth - left));
      const int16_t* src = s.pixels + image * n2;
      for (int32_t r = 0; r < rowEnd; ++r) {
        const int16_t* in = src + int64_t(r) * n;
        int16_t* out = canvas.levels.data() + (top + r) * kCanvasWidth + left;
        if (!table.empty()) {
          for (int32_t c = 0; c < colEnd; ++c) out[c] = table[std::size_t(in[c] + 32768)];
        } else {
          for (int32_t c = 0; c < colEnd; ++c)
            out[c] = displayLevel(in[c], s.windowLower, s.windowUpper, s.seriesMaximum);
        }
      }
    }
  }
}

}  // namespace

int16_t displayLevel(int32_t p, int16_t lower, int16_t upper, int16_t seriesMaximum) {
  float a = float(p - lower) * float(seriesMaximum);
  a = a / float(int32_t(upper) - int32_t(lower));
  float b = float(double(a) * 255.0 / double(seriesMaximum));
  b = std::clamp(b, -32767.0f, 32767.0f);
  return int16_t(b);
}

void renderMosaic(Canvas& canvas, const MosaicSource& source) { renderTiles(canvas, source, false); }

void renderFirstTile(Canvas& canvas, const MosaicSource& source) { renderTiles(canvas, source, true); }

void clearCanvas(Canvas& canvas) { std::fill(canvas.levels.begin(), canvas.levels.end(), int16_t(0)); }

// ---------------------------------------------------------------------------
// Colour tables

const char* const kColourTableNames[kColourTableCount] = {"grayscale", "NIH", "hotiron", "bluered", "spectrum"};

namespace {

int floorDiv(int a, int b) {
  const int q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

ColourTable nihTable() {
  struct Point {
    int index, r, g, b;
  };
  static constexpr Point points[] = {{0, 0, 0, 0},       {15, 85, 0, 170},   {31, 0, 0, 85},
                                     {63, 0, 0, 255},    {79, 0, 85, 255},   {95, 0, 170, 170},
                                     {111, 0, 255, 170}, {127, 0, 255, 0},   {143, 85, 255, 85},
                                     {159, 255, 255, 0}, {191, 255, 85, 0},  {217, 255, 0, 0},
                                     {253, 174, 0, 0}};
  ColourTable t{};
  for (std::size_t k = 0; k + 1 < std::size(points); ++k) {
    const Point& a = points[k];
    const Point& b = points[k + 1];
    for (int i = a.index; i <= b.index; ++i) {
      const int d = i - a.index, span = b.index - a.index;
      t[std::size_t(i)] = {uint8_t(a.r + floorDiv((b.r - a.r) * d, span)),
                           uint8_t(a.g + floorDiv((b.g - a.g) * d, span)),
                           uint8_t(a.b + floorDiv((b.b - a.b) * d, span))};
    }
  }
  t[254] = t[255] = {173, 0, 0};
  t[238].red = 208;
  t[242].red = 199;
  t[246].red = 190;
  t[250].red = 181;
  return t;
}

Rgb rgb(int r, int g, int b) { return {uint8_t(r), uint8_t(g), uint8_t(b)}; }

}  // namespace

bool buildColourTable(int32_t index, ColourTable& t) {
  switch (index) {
    case 1:
      for (int i = 0; i < 256; ++i) t[std::size_t(i)] = rgb(i, i, i);
      return true;
    case 2:
      t = nihTable();
      return true;
    case 3:
      for (int i = 0; i < 256; ++i) {
        if (i <= 127) t[std::size_t(i)] = rgb(2 * i, 0, 0);
        else if (i <= 191) t[std::size_t(i)] = rgb(255, 2 * (i - 128), 0);
        else if (i <= 254) t[std::size_t(i)] = rgb(255, 2 * (i - 128), 4 * (i - 191));
        else t[std::size_t(i)] = rgb(255, 255, 255);
      }
      return true;
    case 4:
      t[0] = rgb(0, 0, 0);
      for (int i = 1; i < 256; ++i) t[std::size_t(i)] = rgb(i, 0, 255 - i);
      return true;
    case 5:
      for (int i = 0; i < 256; ++i) {
        if (i == 0) t[0] = rgb(255, 255, 255);
        else if (i <= 2) t[std::size_t(i)] = rgb(255, 0, 255);
        else if (i <= 51) t[std::size_t(i)] = rgb(240 - 5 * (i - 3), 0, 255);
        else if (i <= 100) t[std::size_t(i)] = rgb(0, 5 * (i - 51), 255);
        else if (i == 101) t[std::size_t(i)] = rgb(0, 251, 255);
        else if (i <= 153) t[std::size_t(i)] = rgb(0, 255, 255 - 5 * (i - 102));
        else if (i <= 204) t[std::size_t(i)] = rgb(5 * (i - 153), 255, 0);
        else t[std::size_t(i)] = rgb(255, 255 - 5 * (i - 204), 0);
      }
      return true;
    default:
      return false;
  }
}

ColourTable colourTableFor(int32_t index) {
  ColourTable t{};
  buildColourTable(1, t);
  buildColourTable(index, t);
  return t;
}

void composeSurface(const Canvas& canvas, const ColourTable& table, Surface& surface) {
  const int16_t* in = canvas.levels.data();
  uint8_t* out = surface.rgb.data();
  const std::size_t count = std::size_t(kCanvasWidth) * kCanvasHeight;
  for (std::size_t i = 0; i < count; ++i) {
    const int16_t level = in[i];
    const Rgb c = table[level <= 0 ? 0 : (level >= 255 ? 255 : std::size_t(level))];
    out[3 * i] = c.red;
    out[3 * i + 1] = c.green;
    out[3 * i + 2] = c.blue;
  }
}

// ---------------------------------------------------------------------------
// Overlays

std::vector<OverlayText> headerLines(const Series& s) {
  std::vector<OverlayText> lines;
  lines.push_back({format("%s  *%d-%d-%d", fieldText(s.patientName).c_str(), s.birthDate[1], s.birthDate[2],
                          s.birthDate[0]),
                   60, 10});
  const bool twoDigitMinute = uint32_t(s.examMinute) >= 10u;
  lines.push_back({format(twoDigitMinute ? "exam. date: %d-%d-%d  %d:%d" : "exam. date: %d-%d-%d  %d:0%d",
                          s.examDate[1], s.examDate[0], s.examDate[2], s.examHour, s.examMinute),
                   60, 30});
  lines.push_back({format("FOV=%3.3s SL=%7.7s", fieldText(s.fovText).c_str(), fieldText(s.slText).c_str()), 60, 50});
  lines.push_back({format("TR=%7.5f TE=%5.5f", double(s.repetitionTime), double(s.echoTime)), 60, 70});
  return lines;
}

ColourBar colourBar(int16_t lower, int16_t upper, int16_t seriesMaximum) {
  ColourBar bar;
  if (lower == upper) return bar;
  bar.shown = true;
  const int64_t width = int64_t(upper) - lower;
  const int64_t m = seriesMaximum;
  for (int64_t j = 0; j < 256; ++j) {
    const int64_t d = width * j / 256;
    // With a zero series maximum the level is taken without it (the factor cancels).
    const int64_t v = m != 0 ? (m * d / width) * 255 / m : d * 255 / width;
    bar.levels[std::size_t(j)] = uint8_t(std::clamp<int64_t>(v, 0, 255));
  }
  for (int k : {0, 51, 102, 153, 204, 255})
    bar.labels.push_back({format("%d", int(lower + (width + 1) * k / 256)), 15, k});
  return bar;
}

std::vector<OverlayText> imageNumbers(int32_t n, int32_t firstImage, int32_t columns, int32_t rows, float zoom,
                                      int32_t scrollX, int32_t scrollY) {
  std::vector<OverlayText> numbers;
  // Only tiles that reach the canvas carry a number; the rest of a stored layout (up to
  // 2^31 - 1 x 2^31 - 1 tiles) could never be painted.
  const VisibleTiles visible = visibleTiles(n, columns, rows);
  numbers.reserve(std::size_t(visible.columns * visible.rows));
  for (int64_t i = 1; i <= visible.rows; ++i) {
    for (int64_t j = 1; j <= visible.columns; ++j) {
      const float x = float(j * n) * zoom - 20.0f - float(scrollX);
      const float y = float(i * n) * zoom - 20.0f - float(scrollY);
      const int64_t number = (i - 1) * columns + firstImage + j;
      numbers.push_back({format("%lld", (long long)number), windowCoordinate(x), windowCoordinate(y)});
    }
  }
  return numbers;
}

PaintedSize paintedSize(float zoom) {
  return {int32_t(zoom * float(kCanvasWidth)), int32_t(zoom * float(kCanvasHeight))};
}

}  // namespace vorn
