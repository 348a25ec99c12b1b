/*
 * Checks the range, central mean and mosaic layout helpers of Series, and derivedPath, against
 * hand-worked cases. withValues builds a single-slice series and appends two out-of-range spare
 * values after the real pixels, so each test also proves that only the first valueCount entries
 * are read. The table-driven tests stream the case name or inputs into each failure message.
 */
#include "series/series.h"

#include <gtest/gtest.h>

#include "series/derived_path.h"

namespace vorn {
namespace {

Series withValues(int32_t n, std::vector<int16_t> values) {
  Series s;
  s.matrixSize = n;
  s.sliceCount = 1;
  // Four values with n = 2 give one dynamic; a list that is not a multiple of n*n loses its
  // remainder to the integer division.
  s.dynamicCount = int32_t(values.size() / size_t(n * n));
  s.pixels = values;
  s.pixels.push_back(12345);  // spare values must not count
  s.pixels.push_back(-12345);
  return s;
}

TEST(RecomputeRange, Cases) {
  struct Case {
    const char* name;
    std::vector<int16_t> values;
    int16_t minimum, maximum;
  } cases[] = {
      {"mixed", {-40, 7, 2300, 15}, -40, 2300},
      {"all non-positive", {-3, -9, 0, -1}, -9, 1},
      {"all zero", {0, 0, 0, 0}, 0, 1},
      {"all above 10000", {12000, 15000, 10001, 30000}, 10000, 30000},
      {"extremes", {-32768, 32767, 5, 6}, -32768, 32767},
  };
  // The expected minimum starts at 10000 and the maximum at 1, so "all above 10000" keeps a
  // minimum of 10000 and "all non-positive" keeps a maximum of 1.
  for (const Case& c : cases) {
    Series s = withValues(2, c.values);
    s.recomputeRange();
    EXPECT_EQ(s.seriesMinimum, c.minimum) << c.name;
    EXPECT_EQ(s.seriesMaximum, c.maximum) << c.name;
  }
}

TEST(RecomputeRange, EmptySeriesKeepsStartValues) {
  Series s;
  s.recomputeRange();
  EXPECT_EQ(s.seriesMinimum, 10000);
  EXPECT_EQ(s.seriesMaximum, 1);
}

TEST(CentralMean, FourByFourUsesRowsAndColumnsOneToTwo) {
  // Central 2x2 = 10, 20, 30, 41 -> sum 101, trunc(101) / 4 = 25; the border is large
  // so that using it would show.
  Series s = withValues(4, {900, 900, 900, 900,  //
                            900, 10, 20, 900,    //
                            900, 30, 41, 900,    //
                            900, 900, 900, 900});
  EXPECT_EQ(s.centralMean(), 25);
}

// For n = 256 the central block is rows and columns 64 to 191, 128 x 128 = 16384 pixels; the 5000
// border and the two spare values must stay out of the mean.
TEST(CentralMean, Matrix256UsesRows64To191AndNegativeTruncatesTowardZero) {
  Series s;
  s.matrixSize = 256;
  s.sliceCount = s.dynamicCount = 1;
  s.pixels.assign(256 * 256 + 2, 5000);
  for (int r = 64; r < 192; ++r)
    for (int c = 64; c < 192; ++c) s.pixels[r * 256 + c] = -7;
  s.pixels[64 * 256 + 64] = -8;  // sum = -7*16384 - 1 -> trunc(-114689)/16384 = -7
  EXPECT_EQ(s.centralMean(), -7);
}

// Following the n/4 to 3n/4 - 1 pattern of the other cases, n = 1 selects no pixel, and the mean
// is expected to be 0.
TEST(CentralMean, SinglePixelImageGivesZero) {
  Series s = withValues(1, {77});
  EXPECT_EQ(s.centralMean(), 0);
}

TEST(MosaicLayout, Examples) {
  struct Case {
    int32_t n;
    int64_t images;
    int32_t columns, rows;
  } cases[] = {
      {256, 1, 1, 1},  {256, 2, 1, 2},   {256, 3, 1, 2},   {256, 4, 2, 2},    {256, 5, 2, 2},
      {256, 12, 4, 3}, {256, 400, 4, 3}, {128, 10, 5, 2},  {128, 47, 8, 2},   {128, 48, 8, 6},
      {128, 500, 8, 6}, {64, 191, 16, 2}, {64, 192, 16, 12}, {64, 1000, 16, 12}, {1024, 3, 1, 1},
      {800, 4, 1, 1},
  };
  for (const Case& c : cases) {
    // Large counts settle on a fixed layout: 400 images of 256 give the same 4 x 3 as 12 images,
    // and 500 images of 128 give the same 8 x 6 as 48.
    const MosaicLayout layout = computeMosaicLayout(c.n, c.images);
    EXPECT_EQ(layout.columns, c.columns) << "N=" << c.n << " T=" << c.images;
    EXPECT_EQ(layout.rows, c.rows) << "N=" << c.n << " T=" << c.images;
  }
}

TEST(MosaicLayout, FitStoresIntoSeries) {
  Series s;
  s.matrixSize = 128;
  s.sliceCount = 1;
  s.dynamicCount = 47;
  // fitMosaicLayout is expected to count sliceCount * dynamicCount = 47 images, which matches the
  // 128 / 47 case of 8 x 2 above.
  s.fitMosaicLayout();
  EXPECT_EQ(s.mosaicColumns, 8);
  EXPECT_EQ(s.mosaicRows, 2);
}

TEST(DerivedPath, Cases) {
  struct Case {
    const char* path;
    const char* suffix;
    const char* expected;
  } cases[] = {
      {"C:\\data\\p1.img", "---B0.img", "C:\\data\\p1---B0.img"},
      {"D:\\a.b\\scan", "---corr.img", "D:\\a---corr.img"},
      {"/home/u/scan", "---MIP.img", "---MIP.img"},
      {"/data/run.1/cest.img", "---water-ampl.img", "/data/run.1/cest---water-ampl.img"},
      {"/data/x.tar.img", "---res.cfl", "/data/x.tar---res.cfl"},
  };
  // The extension is cut at the last dot anywhere in the path. So D:\a.b\scan loses ".b\scan",
  // x.tar.img keeps ".tar", and a path with no dot gives the suffix alone.
  for (const Case& c : cases) EXPECT_EQ(derivedPath(c.path, c.suffix), c.expected) << c.path;
}

}  // namespace
}  // namespace vorn
