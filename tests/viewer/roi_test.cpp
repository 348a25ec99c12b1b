// Regions of interest: geometry, counted points, statistics, erasing, texts and the CEST feeds.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "series/series.h"
#include "viewer/roi.h"

namespace vorn {
namespace {

// The size is formed in std::size_t from the first factor on, so n * n * s * d is not computed in
// int32_t.
Series blankSeries(int32_t n, int32_t s, int32_t d, int16_t fill = 0) {
  Series series;
  series.matrixSize = n;
  series.sliceCount = s;
  series.dynamicCount = d;
  series.pixels.assign(std::size_t(n) * n * s * d, fill);
  return series;
}

// Scroll is left as ViewMapping initialises it. first names the image shown in the top-left tile.
ViewMapping mappingFor(const Series& s, int32_t columns = 1, int32_t rows = 1, float zoom = 1.0f,
                       int32_t first = 0) {
  ViewMapping m;
  m.matrixSize = s.matrixSize;
  m.imageCount = s.imageCount();
  m.firstImage = first;
  m.mosaicColumns = columns;
  m.mosaicRows = rows;
  m.zoomFactor = zoom;
  return m;
}

int64_t countInside(const RoiRegion& r) {
  int64_t count = 0;
  // Spans are half-open [x0, x1), so their widths add up to the number of window points inside.
  // The clip box is wide enough to hold every shape tested here.
  r.forEachSpan({-5000, -5000, 5000, 5000}, [&](int32_t, int32_t x0, int32_t x1) { count += x1 - x0; });
  return count;
}

TEST(RoiGeometry, ShapesHoldTheExpectedPoints) {
  struct Case {
    const char* name;
    RoiRegion region;
    int64_t inside;
    RoiRect box;
  };
  // Each non-empty expected box is the half-open range of the counted pixels. For the triangle,
  // rows 0 to 6 hold 7 + 6 + ... + 1 = 28 pixels in columns 0 to 6, so the box is {0, 0, 7, 7}.
  // Zero-area shapes expect a default box.
  const Case cases[] = {
      {"square polygon", RoiRegion::polygon({{3, 4}, {13, 4}, {13, 14}, {3, 14}}), 100, {3, 4, 13, 14}},
      {"square polygon, reverse order", RoiRegion::polygon({{3, 14}, {13, 14}, {13, 4}, {3, 4}}), 100, {3, 4, 13, 14}},
      {"ellipse 1 x 7 column", RoiRegion::ellipse({5, 2}, {6, 9}), 7, {5, 2, 6, 9}},
      {"ellipse 2 x 2", RoiRegion::ellipse({8, 8}, {6, 6}), 4, {6, 6, 8, 8}},
      {"click without movement", RoiRegion::ellipse({7, 7}, {7, 7}), 0, {}},
      {"flat rectangle", RoiRegion::ellipse({0, 3}, {9, 3}), 0, {}},
      {"two vertices", RoiRegion::polygon({{0, 0}, {10, 10}}), 0, {}},
      {"collinear vertices", RoiRegion::polygon({{0, 0}, {5, 5}, {10, 10}}), 0, {}},
      // Right triangle with legs of 8: row y holds the centres x + 0.5 < 8 - (y + 0.5).
      {"triangle", RoiRegion::polygon({{0, 0}, {8, 0}, {0, 8}}), 28, {0, 0, 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For the 2 x 2 ellipse dragged from (8,8) to (6,6), the pixel centres 6.5 and 7.5 lie 0.5
    // from the centre 7. That gives 0.25 + 0.25 <= 1, so all four pixels count.
    EXPECT_EQ(countInside(c.region), c.inside);
    EXPECT_EQ(c.region.boundingBox(), c.box);
    EXPECT_EQ(c.region.empty(), c.inside == 0);
  }
}

TEST(RoiGeometry, EllipseMatchesThePixelCentreRuleAndIsSymmetric) {
  // The drag from (40,30) to (10,12) gives centre (25,21) and semi-axes 15 and 9, which the loop
  // below writes out by hand.
  const RoiRegion e = RoiRegion::ellipse({40, 30}, {10, 12});  // dragged up and left
  int64_t expected = 0;
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 50; ++x) {
      const double dx = (x + 0.5 - 25.0) / 15.0, dy = (y + 0.5 - 21.0) / 9.0;
      // The test is inclusive, so a pixel centre exactly on the ellipse counts as inside.
      const bool in = dx * dx + dy * dy <= 1.0;
      expected += in;
      ASSERT_EQ(e.contains(x, y), in) << x << "," << y;
      // Mirroring the centre x + 0.5 about 25 gives 49.5 - x, the centre of pixel 49 - x.
      // Mirroring about 21 likewise gives row 41 - y.
      ASSERT_EQ(e.contains(x, y), e.contains(49 - x, 41 - y)) << x << "," << y;
    }
  }
  EXPECT_EQ(countInside(e), expected);
  EXPECT_EQ(e.boundingBox(), (RoiRect{10, 12, 40, 30}));
}

TEST(RoiGeometry, PolygonUsesTheEvenOddRule) {
  // A pentagram: its inner pentagon is crossed twice and lies outside.
  std::vector<WindowPoint> star;
  for (int k = 0; k < 5; ++k) {
    // Stepping 4π/5 from the top joins every second corner of a regular pentagon. This draws the
    // star with radius 80 about (100,100), so its top tip sits at y 20.
    const double a = -M_PI / 2 + k * 4 * M_PI / 5;
    star.push_back({int32_t(std::lround(100 + 80 * std::cos(a))), int32_t(std::lround(100 + 80 * std::sin(a)))});
  }
  const RoiRegion r = RoiRegion::polygon(star);
  EXPECT_FALSE(r.contains(100, 100));  // centre: inner pentagon
  EXPECT_TRUE(r.contains(100, 30));    // inside the top spike
  EXPECT_FALSE(r.contains(100, 15));   // above the tip
  // Spans and contains agree everywhere, and against a plain ray-casting test.
  std::vector<std::vector<bool>> fromSpans(200, std::vector<bool>(200, false));
  r.forEachSpan({0, 0, 200, 200}, [&](int32_t y, int32_t x0, int32_t x1) {
    for (int x = x0; x < x1; ++x) fromSpans[y][x] = true;
  });
  // Every third row is checked, each pixel against an independent crossing count.
  for (int y = 0; y < 200; y += 3) {
    for (int x = 0; x < 200; ++x) {
      bool odd = false;
      const double px = x + 0.5, py = y + 0.5;
      // j trails i, so each edge (j, i) is tested once, including the closing edge from the last
      // vertex back to the first.
      for (std::size_t i = 0, j = star.size() - 1; i < star.size(); j = i++) {
        const double xi = star[i].x, yi = star[i].y, xj = star[j].x, yj = star[j].y;
        // An edge toggles the parity when it straddles the row of the pixel centre and crosses
        // that row to the right of the centre.
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) odd = !odd;
      }
      ASSERT_EQ(r.contains(x, y), odd) << x << "," << y;
      ASSERT_EQ(fromSpans[y][x], odd) << x << "," << y;
    }
  }
}

TEST(RoiGeometry, PolygonKeepsAtMostTenThousandVertices) {
  std::vector<WindowPoint> v;
  // Alternating x between 0 and 50 while y rises gives a zigzag of 12000 vertices.
  for (int i = 0; i < 12000; ++i) v.push_back({i % 2 ? 50 : 0, i});
  const RoiRegion r = RoiRegion::polygon(v);
  // Only the first 10000 vertices remain. The last kept one has index 9999, which is odd, so its x
  // is 50.
  ASSERT_EQ(r.vertices().size(), 10000u);
  EXPECT_EQ(r.vertices().back(), (WindowPoint{50, 9999}));
}

TEST(RoiGeometry, FarAwayVerticesStayCheap) {
  // One vertex lies at y 2000000000, while the membership checks stay near y 0.
  const RoiRegion r = RoiRegion::polygon({{0, 0}, {100, 0}, {100, 2000000000}});
  EXPECT_TRUE(r.contains(50, 5));
  // y -1 lies just above the top edge at y 0.
  EXPECT_FALSE(r.contains(50, -1));
  EXPECT_EQ(r.boundingBox(), (RoiRect{0, 0, 100, 2000000000}));
}

// Three counted pixels 0, 10, 20 in a row of a 16 x 16 image.
struct ThreePixels {
  Series series = blankSeries(16, 1, 1, 0);
  // The right edge at x 7 is exclusive, so the region holds pixels 4, 5 and 6 of row 5 and not
  // pixel 7.
  RoiRegion region = RoiRegion::polygon({{4, 5}, {7, 5}, {7, 6}, {4, 6}});
  ThreePixels() {
    series.pixels[5 * 16 + 4] = 0;
    series.pixels[5 * 16 + 5] = 10;
    series.pixels[5 * 16 + 6] = 20;
    series.pixels[5 * 16 + 7] = 999;  // just outside the region
  }
};

TEST(RoiStatistics, MeanLeavesZerosOutAndDeviationCountsThem) {
  ThreePixels f;
  const RoiStatistics st = measureRegion(f.series, mappingFor(f.series), f.region);
  // Zero values are counted in z and left out of n and the mean: (10 + 20) / 2 = 15. The deviation
  // divides by all three pixels: ((0 - 15)^2 + (10 - 15)^2 + (20 - 15)^2) / 3 = 275 / 3.
  EXPECT_EQ(st.n, 2);
  EXPECT_EQ(st.z, 1);
  EXPECT_DOUBLE_EQ(st.mean, 15.0);
  EXPECT_DOUBLE_EQ(st.deviation, std::sqrt(275.0 / 3.0));
  EXPECT_EQ(st.minimum, 0);
  EXPECT_EQ(st.maximum, 20);
  EXPECT_FALSE(st.erased);
  const auto lines = roiTextLines(st, "Doe^John", {7, 6});
  ASSERT_EQ(lines.size(), 3u);
  // sqrt(275 / 3) is about 9.57, printed with one decimal as 9.6.
  EXPECT_EQ(lines[0].text, "15.0 \u00b1 9.6  (2 px)");
  EXPECT_EQ(lines[1].text, "min= 0 max= 20");
  EXPECT_EQ(lines[2].text, "(1 px-0)");
  // The lines start at the anchor's y of 6 and step down by 11: 6, 17, 28.
  EXPECT_EQ(lines[0].y, 6);
  EXPECT_EQ(lines[1].y, 17);
  EXPECT_EQ(lines[2].y, 28);
  EXPECT_EQ(lines[2].x, 7);
}

TEST(RoiStatistics, EraseInsideZeroesTheRegionAndTheDeviationSeesIt) {
  ThreePixels f;
  const RoiStatistics st = measureRegion(f.series, mappingFor(f.series), f.region, RoiEraseMode::inside);
  EXPECT_TRUE(st.erased);
  // The mean comes from the values before erasing. The deviation sees three zeros: sqrt(3 * 15^2 /
  // 3) = 15.
  EXPECT_DOUBLE_EQ(st.mean, 15.0);
  EXPECT_DOUBLE_EQ(st.deviation, 15.0);
  EXPECT_EQ(f.series.pixels[5 * 16 + 5], 0);
  EXPECT_EQ(f.series.pixels[5 * 16 + 6], 0);
  EXPECT_EQ(f.series.pixels[5 * 16 + 7], 999);
  EXPECT_EQ(roiTextLines(st, "", {0, 0})[0].text, "15.0 \u00b1 15.0  (2 px)");
}

TEST(RoiStatistics, ZoomCountsScreenPixelsAndEraseInsideReadsValuesFirst) {
  // At zoom 2 every image pixel is four window points; the region covers pixels 5 and 6.
  for (RoiEraseMode mode : {RoiEraseMode::none, RoiEraseMode::inside}) {
    ThreePixels f;
    // Window x 10 to 13 and y 10 to 11, halved at zoom 2, are image columns 5 and 6 of row 5.
    // Pixel 4's zero lies outside, so z is 0.
    const RoiRegion r = RoiRegion::polygon({{10, 10}, {14, 10}, {14, 12}, {10, 12}});
    const RoiStatistics st = measureRegion(f.series, mappingFor(f.series, 1, 1, 2.0f), r, mode);
    // Each of the 2 pixels covers 4 window points, so n = 8.
    EXPECT_EQ(st.n, 8);
    EXPECT_EQ(st.z, 0);
    EXPECT_DOUBLE_EQ(st.mean, 15.0);
    EXPECT_EQ(st.minimum, 10);
    // Without erasing, every value lies 5 from the mean of 15. Once erased, all values are 0,
    // which is 15 from it.
    EXPECT_DOUBLE_EQ(st.deviation, mode == RoiEraseMode::inside ? 15.0 : 5.0);
  }
}

TEST(RoiStatistics, EmptyRegionReportsTheStartValues) {
  Series s = blankSeries(8, 1, 1, 7);
  // A drag without movement counts no pixels and leaves the mean and deviation at 0.
  const RoiStatistics st = measureRegion(s, mappingFor(s), RoiRegion::ellipse({3, 3}, {3, 3}));
  const auto lines = roiTextLines(st, "", {3, 3});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "0.0 \u00b1 0.0  (0 px)");
  // No zero line follows, because z is 0.
  EXPECT_EQ(lines[1].text, "min= 35000 max= -35000");
}

TEST(RoiStatistics, ScaledLineFollowsThePatientName) {
  // z keeps its default, which the expected counts of 3 and 2 lines rely on.
  RoiStatistics st;
  st.n = 40;
  st.mean = 1500.0;
  st.deviation = 30.0;
  struct Case {
    const char* name;
    bool shown;
    const char* text;
  };
  // Only the exact lowercase prefix "scale = " with both spaces enables the line. The values are
  // divided by the scale: 1500 / 1000 = 1.500, and 30 / 2.5 = 12.000.
  const Case cases[] = {
      {"scale = 1000.000", true, "Scaled Int. = 1.500 +- 0.030"},
      {"scale = 2.5", true, "Scaled Int. = 600.000 +- 12.000"},
      {"scale=2.5", false, ""},
      {"Scale = 2.5", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = roiTextLines(st, c.name, {100, 200});
    ASSERT_EQ(lines.size(), c.shown ? 3u : 2u);  // no zero line: z = 0
    if (c.shown) {
      EXPECT_EQ(lines[2].text, c.text);
      // 233 = 200 + 3 * 11, which is the third line's slot.
      EXPECT_EQ(lines[2].y, 233);  // keeps its place without the zero line
    }
  }
}

TEST(RoiTextAnchor, EllipseUsesTheLowerRightCornerPolygonTheReleasePoint) {
  // Corners (50,9) and (20,40) span a box whose lower-right corner is (50,40). The polygon instead
  // anchors at the given point (4,7).
  EXPECT_EQ(roiTextAnchor(RoiRegion::ellipse({50, 9}, {20, 40}), {20, 40}), (WindowPoint{50, 40}));
  EXPECT_EQ(roiTextAnchor(RoiRegion::polygon({{0, 0}, {9, 0}, {9, 9}}), {4, 7}), (WindowPoint{4, 7}));
}

TEST(RoiErase, OutsideWithAnEmptyRegionClearsEveryDisplayedTile) {
  // 2 x 1 tiles of 8 x 8 showing images 1 and 2 of 4; images 0 and 3 stay.
  Series s = blankSeries(8, 1, 4, 55);
  // Starting at image 1 with 2 tiles, images 1 and 2 are displayed.
  const ViewMapping m = mappingFor(s, 2, 1, 1.0f, 1);
  // The region holds no points, so erasing outside clears the whole of each displayed tile.
  const RoiStatistics st = measureRegion(s, m, RoiRegion::ellipse({4, 4}, {4, 4}), RoiEraseMode::outside);
  EXPECT_TRUE(st.erased);
  for (int64_t k = 0; k < 4; ++k) {
    int64_t nonZero = 0;
    for (int i = 0; i < 64; ++i) nonZero += s.image(k)[i] != 0;
    EXPECT_EQ(nonZero, (k == 1 || k == 2) ? 0 : 64) << k;
  }
}

TEST(RoiErase, OutsideKeepsTheRegionAndIgnoresTheScrolledOffPart) {
  Series s = blankSeries(8, 1, 2, 55);
  // Zoom 2 makes the 8-pixel tile 16 window points wide.
  ViewMapping m = mappingFor(s, 1, 1, 2.0f);
  m.scrollX = 4;  // window x 0 is mosaic x 4, image column 2
  // Window square 0..3 is mosaic 4..7: image columns 2 and 3, rows 0 and 1.
  const RoiRegion r = RoiRegion::polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  measureRegion(s, m, r, RoiEraseMode::outside);
  // Every pixel of image 0 outside the kept rows and columns becomes 0, including columns 0 and 1
  // to the left of the scrolled view.
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 8; ++col)
      EXPECT_EQ(s.image(0)[row * 8 + col], (row < 2 && (col == 2 || col == 3)) ? 55 : 0) << row << "," << col;
  for (int i = 0; i < 64; ++i) ASSERT_EQ(s.image(1)[i], 55);  // not displayed
}

TEST(RoiCounting, PointsOutsideTheMosaicOrWithoutAnImageAreNotCounted) {
  // One row of 3 tiles over 2 images: the third tile has no image.
  Series s = blankSeries(4, 1, 2, 9);
  const ViewMapping m = mappingFor(s, 3, 1);
  // The polygon covers every window point of the 12 x 4 mosaic. Only tiles 0 and 1 have images, 2
  // * 16 = 32 pixels, and the fill 9 leaves z at 0.
  const RoiRegion r = RoiRegion::polygon({{-6, -6}, {30, -6}, {30, 30}, {-6, 30}});
  const RoiStatistics st = measureRegion(s, m, r);
  EXPECT_EQ(st.n, 32);
  EXPECT_EQ(st.z, 0);
}

TEST(RoiCest, RegionSpectrumAveragesNonZeroValuesPerDynamic) {
  // D = 31, two slices; the region is drawn on slice 1 (image 31) in a 1 x 1 layout.
  const int32_t n = 8, d = 31;
  Series s = blankSeries(n, 2, d);
  for (int32_t k = 0; k < d; ++k) {
    int16_t* img = s.image(d + k);
    // Region pixels (2,2), (3,2) and (2,3) vary with the dynamic. Pixel (3,3) stays 0 and is never
    // averaged.
    img[2 * n + 2] = int16_t(100 + k);
    img[2 * n + 3] = int16_t(203 + 2 * k);
    img[3 * n + 2] = k % 3 == 0 ? 0 : 50;  // zero in every third dynamic
    img[6 * n + 6] = 3000;                 // outside the region
    s.image(k)[2 * n + 2] = 7777;          // slice 0: never read
  }
  // First image d is dynamic 0 of slice 1, so the spectrum reads images d to 2d - 1 and never the
  // 7777 of slice 0.
  const ViewMapping m = mappingFor(s, 1, 1, 1.0f, d);
  const RoiRegion r = RoiRegion::polygon({{2, 2}, {4, 2}, {4, 4}, {2, 4}});
  const std::vector<int32_t> signal = regionSpectrum(s, m, r, d);
  ASSERT_EQ(signal.size(), std::size_t(d));
  for (int32_t k = 0; k < d; ++k) {
    // For example, k = 1 gives (101 + 205 + 50) / 3 = 118.67, cast to 118. k = 0 gives (100 + 203)
    // / 2 = 151.5, cast to 151.
    const double sum = (100 + k) + (203 + 2 * k) + (k % 3 == 0 ? 0 : 50);
    const int count = k % 3 == 0 ? 2 : 3;
    EXPECT_EQ(signal[k], int32_t(sum / count)) << k;
  }
}

TEST(RoiCest, RegionSpectrumOnImageCoordinatesAndOnlyTheStartTile) {
  // The region reaches past the tile of image 0 into the tile of image 1 (a 2 x 1 layout);
  // only image 0's part is averaged.
  Series s = blankSeries(4, 1, 2);
  for (int i = 0; i < 16; ++i) {
    s.image(0)[i] = 40;
    s.image(1)[i] = 81;
  }
  // Window x 2 to 5 reaches x 4 and 5, which lie in tile 1. Only image 0's columns 2 and 3 are
  // averaged, at 40 for dynamic 0 and at 81 for dynamic 1 in the same positions.
  const RoiRegion r = RoiRegion::polygon({{2, 0}, {6, 0}, {6, 4}, {2, 4}});
  EXPECT_EQ(regionSpectrum(s, mappingFor(s, 2, 1), r, 0), (std::vector<int32_t>{40, 81}));
  // With this mapping the region's points are taken directly as image coordinates.
  const ViewMapping single = ViewMapping::singleImage(s, 0);
  EXPECT_EQ(regionSpectrum(s, single, RoiRegion::ellipse({0, 0}, {4, 4}), 0), (std::vector<int32_t>{40, 81}));
  // A drag without movement holds no pixels, so every dynamic reports 0.
  EXPECT_EQ(regionSpectrum(s, single, RoiRegion::ellipse({1, 1}, {1, 1}), 0), (std::vector<int32_t>{0, 0}));
}

TEST(RoiCest, LivePixelSpectrumOnlyOnFirstDynamics) {
  const int32_t n = 4, d = 3;
  Series s = blankSeries(n, 2, d);
  // Each pixel holds its own index, image * 16 + row * 4 + column, so a value reveals where it was
  // read.
  for (std::size_t i = 0; i < s.pixels.size(); ++i) s.pixels[i] = int16_t(i);
  // 3 x 2 tiles from image 0: tile (row 1, column 0) is image 3, the first dynamic of slice 1.
  const ViewMapping m = mappingFor(s, 3, 2, 2.0f);
  // At zoom 2 the tiles are 8 wide. (3,13) is tile column 0, row 1, which is image 3; within it
  // the pixel is column 3 / 2 = 1 and row 5 / 2 = 2.
  const LivePixelSpectrum on = livePixelSpectrum(s, m, {3, 8 + 5});  // column 1, row 2 of image 3
  ASSERT_TRUE(on.valid);
  EXPECT_EQ(on.pixelIndex, 3 * 16 + 2 * 4 + 1);
  // These are images 3, 4 and 5 at pixel 9 of each: 48 + 9, 64 + 9 and 80 + 9.
  EXPECT_EQ(on.signal, (std::vector<int32_t>{57, 73, 89}));
  // Image 1 is dynamic 1 rather than a first dynamic, yet the result still holds d zeros.
  const LivePixelSpectrum off = livePixelSpectrum(s, m, {8 + 3, 5});  // image 1
  EXPECT_FALSE(off.valid);
  EXPECT_EQ(off.signal, (std::vector<int32_t>{0, 0, 0}));
  // x 30 lies past the 3 * 8 = 24 points of the mosaic.
  EXPECT_FALSE(livePixelSpectrum(s, m, {30, 5}).valid);  // right of the mosaic
}

}  // namespace
}  // namespace vorn
