// Windowing, colour tables, mosaic rendering, surface and overlay contents.

#include <gtest/gtest.h>

#include <limits>

#include "series/series.h"
#include "viewer/rendering.h"

namespace vorn {
namespace {

TEST(DisplayLevel, FollowsTheSinglePrecisionSteps) {
  struct Case {
    int p, lower, upper, maximum, level;
  };
  const Case cases[] = {
      {500, 0, 1000, 1000, 127},  {1000, 0, 1000, 1000, 255}, {4, 0, 1000, 1000, 1},
      {3, 0, 1000, 1000, 0},      {-10, 0, 1000, 1000, -2},   {2000, 0, 1000, 1000, 510},
      {1000, 1000, 0, 1000, 0},   {0, 1000, 0, 1000, 255},    {500, 1000, 0, 1000, 127},
      {32000, 0, 1, 3000, 32767}, {-32000, 0, 1, 3000, -32767},
      // The rounding of the float steps lands one below 255 * (p - L) / (U - L).
      {11446, 547, 9370, 15826, 314}, {21596, 1421, 3546, 29062, 2420}, {23866, 1861, 2626, 15644, 7334},
      {19336, -1138, -1312, 16286, -30004},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(displayLevel(c.p, int16_t(c.lower), int16_t(c.upper), int16_t(c.maximum)), c.level)
        << c.p << " in " << c.lower << ".." << c.upper << " M=" << c.maximum;
  }
}

TEST(ColourTables, EntriesMatchTheTableDefinitions) {
  struct Case {
    int table, index;
    Rgb colour;
  };
  const Case cases[] = {
      {1, 0, {0, 0, 0}},         {1, 77, {77, 77, 77}},       {1, 255, {255, 255, 255}},
      {2, 0, {0, 0, 0}},         {2, 7, {39, 0, 79}},         {2, 15, {85, 0, 170}},
      {2, 20, {58, 0, 143}},  // floor, not truncation, on falling components
      {2, 63, {0, 0, 255}},      {2, 100, {0, 196, 170}},     {2, 159, {255, 255, 0}},
      {2, 217, {255, 0, 0}},     {2, 237, {210, 0, 0}},       {2, 238, {208, 0, 0}},
      {2, 239, {205, 0, 0}},     {2, 242, {199, 0, 0}},       {2, 246, {190, 0, 0}},
      {2, 250, {181, 0, 0}},     {2, 253, {174, 0, 0}},       {2, 254, {173, 0, 0}},
      {2, 255, {173, 0, 0}},     {3, 100, {200, 0, 0}},       {3, 127, {254, 0, 0}},
      {3, 128, {255, 0, 0}},     {3, 191, {255, 126, 0}},     {3, 192, {255, 128, 4}},
      {3, 254, {255, 252, 252}}, {3, 255, {255, 255, 255}},   {4, 0, {0, 0, 0}},
      {4, 1, {1, 0, 254}},       {4, 200, {200, 0, 55}},      {4, 255, {255, 0, 0}},
      {5, 0, {255, 255, 255}},   {5, 1, {255, 0, 255}},       {5, 2, {255, 0, 255}},
      {5, 3, {240, 0, 255}},     {5, 51, {0, 0, 255}},        {5, 52, {0, 5, 255}},
      {5, 100, {0, 245, 255}},   {5, 101, {0, 251, 255}},     {5, 102, {0, 255, 255}},
      {5, 153, {0, 255, 0}},     {5, 154, {5, 255, 0}},       {5, 204, {255, 255, 0}},
      {5, 205, {255, 250, 0}},   {5, 255, {255, 0, 0}},
  };
  for (const Case& c : cases) {
    const ColourTable t = colourTableFor(c.table);
    const Rgb got = t[std::size_t(c.index)];
    EXPECT_EQ(got, c.colour) << "table " << c.table << " entry " << c.index << ": " << int(got.red) << ","
                             << int(got.green) << "," << int(got.blue);
  }
}

TEST(ColourTables, NihSegmentsInterpolateWithFloorDivision) {
  // Independent recomputation of every entry between the control points.
  const int points[][4] = {{0, 0, 0, 0},       {15, 85, 0, 170},   {31, 0, 0, 85},    {63, 0, 0, 255},
                           {79, 0, 85, 255},   {95, 0, 170, 170},  {111, 0, 255, 170}, {127, 0, 255, 0},
                           {143, 85, 255, 85}, {159, 255, 255, 0}, {191, 255, 85, 0}, {217, 255, 0, 0},
                           {253, 174, 0, 0}};
  const ColourTable t = colourTableFor(2);
  auto floorDiv = [](long a, long b) { return (a - ((a % b) + b) % b) / b; };
  for (int k = 0; k < 12; ++k) {
    for (int i = points[k][0]; i <= points[k + 1][0]; ++i) {
      if (i == 238 || i == 242 || i == 246 || i == 250) continue;
      const int span = points[k + 1][0] - points[k][0], d = i - points[k][0];
      for (int comp = 0; comp < 3; ++comp) {
        const int a = points[k][comp + 1], b = points[k + 1][comp + 1];
        const int expected = a + int(floorDiv(long(b - a) * d, span));
        const Rgb c = t[std::size_t(i)];
        const int got = comp == 0 ? c.red : comp == 1 ? c.green : c.blue;
        ASSERT_EQ(got, expected) << "entry " << i << " component " << comp;
      }
    }
  }
}

TEST(ColourTables, UnknownIndexLeavesTheTable) {
  ColourTable t = colourTableFor(3);
  const ColourTable before = t;
  EXPECT_FALSE(buildColourTable(0, t));
  EXPECT_FALSE(buildColourTable(6, t));
  EXPECT_FALSE(buildColourTable(-1, t));
  EXPECT_EQ(t, before);
  EXPECT_TRUE(buildColourTable(4, t));
  EXPECT_EQ(t[1], (Rgb{1, 0, 254}));
}

TEST(ComposeSurface, ClampsLevelsIntoTheTable) {
  Canvas canvas;
  const int16_t levels[] = {-32767, -2, 0, 1, 127, 254, 255, 510, 32767};
  for (int i = 0; i < 9; ++i) canvas.at(100 + i, 700) = levels[i];
  const ColourTable hot = colourTableFor(3);
  Surface surface;
  composeSurface(canvas, hot, surface);
  const int entries[] = {0, 0, 0, 1, 127, 254, 255, 255, 255};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(surface.at(100 + i, 700), hot[std::size_t(entries[i])]) << i;
  // Uncovered canvas (level 0): black with tables 1-4, white with the spectrum table.
  EXPECT_EQ(surface.at(0, 0), (Rgb{0, 0, 0}));
  composeSurface(canvas, colourTableFor(5), surface);
  EXPECT_EQ(surface.at(1023, 767), (Rgb{255, 255, 255}));
  // Row-major, 3 bytes per pixel, top row first.
  EXPECT_EQ(surface.rgb[std::size_t(700) * 3072 + 104 * 3 + 1], 255);  // spectrum entry 127: (0, 255, 130)
  EXPECT_EQ(surface.rgb[std::size_t(700) * 3072 + 104 * 3 + 2], 130);
}

Series rampSeries(int32_t n, int32_t s, int32_t d) {
  Series series;
  series.matrixSize = n;
  series.sliceCount = s;
  series.dynamicCount = d;
  series.pixels.resize(std::size_t(n) * n * s * d);
  // Value = 100 * image + row + column, so every canvas element names its source.
  for (int64_t k = 0; k < s * d; ++k)
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) series.pixels[std::size_t((k * n + r) * n + c)] = int16_t(100 * k + r + c);
  return series;
}

MosaicSource sourceFor(const Series& s, int32_t first, int32_t columns, int32_t rows, int16_t lower = 0,
                       int16_t upper = 255, int16_t maximum = 255) {
  MosaicSource m;
  m.pixels = s.pixels.data();
  m.pixelCount = int64_t(s.pixels.size());
  m.matrixSize = s.matrixSize;
  m.imageCount = s.imageCount();
  m.firstImage = first;
  m.mosaicColumns = columns;
  m.mosaicRows = rows;
  m.windowLower = lower;
  m.windowUpper = upper;
  m.seriesMaximum = maximum;
  return m;
}

TEST(RenderMosaic, PlacesTilesLeftToRightThenTopToBottom) {
  // Window 0 ... 255 makes the level equal to the value.
  const Series s = rampSeries(8, 2, 5);  // 10 images
  Canvas canvas;
  canvas.at(1000, 700) = 77;  // not covered: keeps its value
  renderMosaic(canvas, sourceFor(s, 3, 4, 2));
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 4; ++j) {
      const int image = 3 + i * 4 + j;
      // Image 10 does not exist: its tile stays clear.
      EXPECT_EQ(canvas.at(j * 8 + 5, i * 8 + 2), image < 10 ? 100 * image + 7 : 0) << i << "," << j;
    }
  EXPECT_EQ(canvas.at(1000, 700), 77);
  EXPECT_EQ(canvas.at(32, 0), 0);  // right of the mosaic
}

TEST(RenderMosaic, SkipsMissingImagesAndPixelsOffTheCanvas) {
  // N = 300: the fourth column of tiles starts at 900 and is cut at 1024; the third row
  // starts at 600 and is cut at 768. Image 10 and later do not exist.
  const Series s = rampSeries(300, 1, 10);
  Canvas canvas;
  for (int16_t& v : canvas.levels) v = -9;
  renderMosaic(canvas, sourceFor(s, 0, 4, 3));
  EXPECT_EQ(canvas.at(1023, 0), 100 * 3 + 123);   // image 3, column 123
  EXPECT_EQ(canvas.at(1023, 767), -9);  // image 11 does not exist: untouched
  EXPECT_EQ(canvas.at(899, 767), -9);   // image 10 neither
  EXPECT_EQ(canvas.at(599, 767), 100 * 9 + 167 + 299);
  EXPECT_EQ(canvas.at(5, 605), 100 * 8 + 5 + 5);
}

TEST(RenderMosaic, AnyStoredLayoutCostsAtMostOneCanvas) {
  // Layouts a file may hold: only the tiles that reach the canvas are visited, so each
  // of these returns at once; image indices are formed in 64 bits.
  struct Case {
    const char* name;
    int32_t n, first, columns, rows;
    int32_t x, y;        // a canvas element to look at
    int16_t expected;    // its level (ramp value 100 * image + r + c), -9 when untouched
  };
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const Case cases[] = {
      {"2^31 - 1 x 2^31 - 1 one-pixel tiles", 1, 0, kMax, kMax, 1, 0, 100},
      {"65536 x 65536 tiles", 8, 0, 65536, 65536, 8 + 3, 2, 100 + 5},
      {"second tile row lies 65536 images on", 8, 0, 65536, 65536, 3, 8 + 2, -9},
      {"one column of 2^31 - 1 rows", 8, 1, 1, kMax, 3, 8 + 2, 200 + 5},
      {"first image 2^31 - 1", 8, kMax, kMax, kMax, 3, 2, -9},
      {"negative first image", 8, -1, 4, 1, 8 + 3, 2, 5},
  };
  const Series s = rampSeries(8, 1, 10);
  const Series one = rampSeries(1, 1, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    for (int16_t& v : canvas.levels) v = -9;
    renderMosaic(canvas, sourceFor(c.n == 1 ? one : s, c.first, c.columns, c.rows, 0, 2000, 2000));
    EXPECT_EQ(canvas.at(c.x, c.y), c.expected == -9 ? -9 : displayLevel(c.expected, 0, 2000, 2000));
  }
}

TEST(RenderMosaic, DoesNothingForAnEmptyWindowOrZeroMaximum) {
  const Series s = rampSeries(8, 1, 2);
  Canvas canvas;
  canvas.at(3, 3) = 42;
  renderMosaic(canvas, sourceFor(s, 0, 2, 1, 500, 500));
  EXPECT_EQ(canvas.at(3, 3), 42);
  renderMosaic(canvas, sourceFor(s, 0, 2, 1, 0, 255, 0));
  EXPECT_EQ(canvas.at(3, 3), 42);
  clearCanvas(canvas);
  EXPECT_EQ(canvas.at(3, 3), 0);
}

TEST(RenderMosaic, FirstTileOnlyAndTablePathAgreesWithDirectPath) {
  const Series s = rampSeries(64, 4, 8);  // 32 images: large enough for the level table
  Canvas full, first;
  const MosaicSource src = sourceFor(s, 2, 16, 2, -37, 2913, 3141);
  renderMosaic(full, src);
  renderFirstTile(first, src);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 1024; ++x) {
      const int64_t image = 2 + (y / 64) * 16 + x / 64;
      if (image >= 32) {  // the last two tiles have no image
        ASSERT_EQ(full.at(x, y), 0);
        continue;
      }
      const int16_t v = s.pixels[std::size_t((image * 64 + y % 64) * 64 + x % 64)];
      ASSERT_EQ(full.at(x, y), displayLevel(v, -37, 2913, 3141)) << x << "," << y;
      ASSERT_EQ(first.at(x, y), (x < 64 && y < 64) ? full.at(x, y) : 0) << x << "," << y;
    }
}

Series headerSeries(int32_t hour, int32_t minute) {
  Series s;
  setFieldText(s.patientName, "Doe^Jane");
  s.birthDate = {1971, 4, 23};
  s.examDate = {13, 12, 2026};
  s.examHour = hour;
  s.examMinute = minute;
  setFieldText(s.fovText, "22");
  setFieldText(s.slText, "5.0");
  s.repetitionTime = 2.5f;
  s.echoTime = 0.00278f;
  return s;
}

TEST(Overlays, HeaderLines) {
  const auto lines = headerLines(headerSeries(14, 5));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], (OverlayText{"Doe^Jane  *4-23-1971", 60, 10}));
  EXPECT_EQ(lines[1], (OverlayText{"exam. date: 12-13-2026  14:05", 60, 30}));
  EXPECT_EQ(lines[2], (OverlayText{"FOV= 22 SL=    5.0", 60, 50}));
  EXPECT_EQ(lines[3], (OverlayText{"TR=2.50000 TE=0.00278", 60, 70}));
  EXPECT_EQ(headerLines(headerSeries(14, 30))[1].text, "exam. date: 12-13-2026  14:30");
  EXPECT_EQ(headerLines(headerSeries(9, 10))[1].text, "exam. date: 12-13-2026  9:10");
  // A negative minute counts as a large unsigned number: no leading zero.
  EXPECT_EQ(headerLines(headerSeries(9, -3))[1].text, "exam. date: 12-13-2026  9:-3");
}

TEST(Overlays, ColourBar) {
  const ColourBar bar = colourBar(0, 255, 255);
  ASSERT_TRUE(bar.shown);
  for (int j = 0; j < 256; ++j) ASSERT_EQ(bar.levels[std::size_t(j)], 255 * j / 256) << j;
  ASSERT_EQ(bar.labels.size(), 6u);
  const char* texts[] = {"0", "51", "102", "153", "204", "255"};
  const int ys[] = {0, 51, 102, 153, 204, 255};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(bar.labels[std::size_t(k)], (OverlayText{texts[k], 15, ys[k]}));

  // Inverted window: d and U - L are both negative; the labels count down.
  const ColourBar inverted = colourBar(1000, 200, 3000);
  EXPECT_EQ(inverted.levels[0], 0);
  EXPECT_EQ(inverted.levels[255], 253);  // d = -796, (3000 * -796 / -800) * 255 / 3000
  EXPECT_EQ(inverted.labels[1].text, "841");  // 1000 + (-799 * 51) / 256, truncated

  // Integer steps: d = 100 * 37 / 256 = 14, v = (3000 * 14 / 100) * 255 / 3000 = 35.
  EXPECT_EQ(colourBar(500, 600, 3000).levels[37], 35);
  EXPECT_FALSE(colourBar(7, 7, 3000).shown);
}

TEST(Overlays, ImageNumbersFollowZoomAndScroll) {
  const auto numbers = imageNumbers(64, 10, 3, 2, 2.0f, 5, 7);
  ASSERT_EQ(numbers.size(), 6u);
  EXPECT_EQ(numbers[0], (OverlayText{"11", 128 - 20 - 5, 128 - 20 - 7}));
  EXPECT_EQ(numbers[2], (OverlayText{"13", 384 - 25, 101}));
  EXPECT_EQ(numbers[5], (OverlayText{"16", 359, 256 - 27}));
  const auto small = imageNumbers(100, 0, 1, 1, 1.1f, 0, 0);
  EXPECT_EQ(small[0].x, 90);  // trunc(110.00000238 - 20)
}

TEST(Overlays, ImageNumbersOnlyForTilesOnTheCanvas) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // 1 x 2^31 - 1 tiles of 8 pixels: one number per tile row that reaches row 767.
  EXPECT_EQ(imageNumbers(8, 0, 1, kMax, 1.0f, 0, 0).size(), 96u);
  // 2^31 - 1 x 2^31 - 1 tiles of 300 pixels: 4 x 3 tiles reach the canvas.
  const auto big = imageNumbers(300, 0, kMax, kMax, 1.0f, 0, 0);
  ASSERT_EQ(big.size(), 12u);
  EXPECT_EQ(big[4].text, "2147483648");  // row 2, column 1: 1 * (2^31 - 1) + 0 + 1
  // One-pixel tiles fill the canvas: 1024 x 768 numbers at most.
  EXPECT_EQ(imageNumbers(1, 0, kMax, kMax, 1.0f, 0, 0).size(), std::size_t(1024 * 768));
  // A first image of 2^31 - 1 numbers its tile 2^31.
  const auto last = imageNumbers(64, kMax, 1, 1, 1.0f, 0, 0);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].text, "2147483648");
  // A tile far off at a large zoom keeps its position at the 32-bit end.
  EXPECT_EQ(imageNumbers(1000, 0, 2, 1, 1.0e7f, 0, 0).at(1).x, kMax);
}

TEST(Overlays, PaintedSize) {
  EXPECT_EQ(paintedSize(0.5f).width, 512);
  EXPECT_EQ(paintedSize(0.5f).height, 384);
  EXPECT_EQ(paintedSize(float(1.0 + 0.1)).width, 1126);
  EXPECT_EQ(paintedSize(float(1.0 + 0.1)).height, 844);
  EXPECT_EQ(paintedSize(4.0f).width, 4096);
}

}  // namespace
}  // namespace vorn
